#!/usr/bin/env bash
# Two runs' summaries side by side: the build options each watch was built with, the steps
# walked and counted, the heart rate's mean absolute error against the true pulse, the panel's
# bytes, the processor's load, the mean current and the battery life. `run-watch.sh --compare`
# prints it for the demo on the default and the improved build.
# Usage: cmake/compare-summaries.sh LEFT_SUMMARY RIGHT_SUMMARY [LEFT_LABEL RIGHT_LABEL]
#
# The heart rate's error is the mean of |shown - true| over every point of `heart_rate_trace`
# (the watch's rate sampled about 200 times over the run), the points before the watch shows a
# rate included: a watch that takes longer to show one pays for it. The processor's load is the
# share of the run its core was busy (`power.core.busy_share`): passes that did work and
# handlers, not the passes that found nothing to do.
set -euo pipefail
if [ $# -ne 2 ] && [ $# -ne 4 ]; then
    echo "usage: $0 LEFT_SUMMARY RIGHT_SUMMARY [LEFT_LABEL RIGHT_LABEL]" >&2
    exit 2
fi
left=$1
right=$2
left_label=${3:-default}
right_label=${4:-improved}

# One line of figures per row, tab-separated: the row's name, then its value in each summary.
figures='
def one: if . == null then null
         else (. * 10 | round) as $t | "\($t / 10 | floor).\($t % 10)" end;
def mae: if (.heart_rate_trace // [] | length) == 0 then null
         else [.heart_rate_trace[] | (.heart_rate_shown - .heart_rate_true) | fabs]
              | add / length | one end;
[["step detector", .step_detector],
 ["heart-rate estimator", .heart_rate_estimator],
 ["face", .face],
 ["idle", .power.idle],
 ["steps walked", .steps_true],
 ["steps counted", .steps_counted],
 ["heart rate error (bpm)", mae],
 ["panel bytes", .display.panel_bytes],
 ["processor load (%)", (.power.core.busy_share | if . == null then null else . * 100 end | one)],
 ["mean current (mA)", (.power.total_ma | one)],
 ["battery life (h)", (.power.battery_life_hours | one)]]
| .[] | [.[0], (.[1] // "-" | tostring)] | @tsv'

left_rows=$(jq -r "$figures" "$left")
right_rows=$(jq -r "$figures" "$right" | cut -f2)
paste <(echo "$left_rows") <(echo "$right_rows") |
    awk -F'\t' -v l="$left_label" -v r="$right_label" '
        BEGIN { printf "%-24s %14s %14s\n", "", l, r }
        { printf "%-24s %14s %14s\n", $1, $2, $3 }'
