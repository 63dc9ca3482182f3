#!/usr/bin/env bash
# The side-by-side table of `run-watch.sh --compare` on small summaries whose figures are known:
# every row's two values, the heart rate's error from the trace, the rounding, a summary without
# a power section or a trace, and a missing summary refused.
# Usage: check_compare_table.sh COMPARE_TOOL FIXTURE_DIR
set -euo pipefail
tool=$1
fixtures=$2
failed=0

# expect LEFT RIGHT LABELS ROWS...: each row "name|left|right" is in the table, values in order.
expect() {
    local left=$1 right=$2 labels=$3
    shift 3
    local table
    table=$(bash "$tool" "$fixtures/$left" "$fixtures/$right" $labels)
    # One space between fields, so a row reads "name value value".
    local squeezed
    squeezed=$(echo "$table" | sed -E 's/ {2,}/|/g; s/^\|//')
    local row
    for row in "$@"; do
        if ! grep -qxF "$row" <<<"$squeezed"; then
            echo "FAIL: $left vs $right: no row '$row' in:"
            echo "$table"
            failed=1
        fi
    done
}

# Heart-rate error: |0-72|, |70-72|, |80-72| -> 82/3; |72-72|, |74-73|, |73-74| -> 2/3.
expect default.json improved.json "" \
    "default|improved" \
    "step detector|default|validated" \
    "heart-rate estimator|default|validated" \
    "face|default|cells" \
    "idle|default|wfi" \
    "steps walked|1200|1200" \
    "steps counted|1010|0" \
    "heart rate error (bpm)|27.3|0.7" \
    "panel bytes|9437184|115200" \
    "processor load (%)|18.4|5.0" \
    "mean current (mA)|88.5|61.0" \
    "battery life (h)|2.3|3.3"

# A summary without power figures or heart-rate trace shows dashes, not zeros; labels given.
expect no_power.json default.json "quiet busy" \
    "quiet|busy" \
    "idle|-|default" \
    "heart rate error (bpm)|-|27.3" \
    "processor load (%)|-|18.4" \
    "mean current (mA)|-|88.5" \
    "battery life (h)|-|2.3" \
    "steps counted|0|1010"

if bash "$tool" "$fixtures/missing.json" "$fixtures/default.json" >/dev/null 2>&1; then
    echo "FAIL: a missing summary gave a table"
    failed=1
fi
exit $failed
