#!/usr/bin/env bash
# The heart-rate estimators measured against the truth, the watch's own (default) beside the
# validated one: synthetic pulses through the whole simulated watch (wristsim and
# wristsim_validated_hr: pulse source -> simulated MAX30100 -> I2C -> firmware), at rest, walking
# and running with motion on the light signal, a pulse that steps 70 -> 140 -> 70, and no pulse;
# then the recordings in Tests/data/ppg through the firmware's own driver and each estimator
# (wristlab hr --estimator). Prints Markdown tables; Bench/figures.sh puts them into the docs.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $HOST_PACKAGES jq
cmake --preset host >/dev/null
cmake --build --preset host --target wristsim wristsim_validated_hr wristlab >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# wristsim links the estimator the host build selects (WRIST_HR, `default` unless set);
# wristsim_validated_hr always links the validated one.
default_sim=build/host/Sim/app/wristsim
validated_sim=build/host/Sim/app/wristsim_validated_hr

# run NAME SCENARIO_JSON: both watches on one scenario, summaries in $work/NAME.{default,validated}
run() {
    echo "$2" > "$work/$1.json"
    "$default_sim" --scenario "$work/$1.json" --out "$work/$1.default" >/dev/null
    "$validated_sim" --scenario "$work/$1.json" --out "$work/$1.validated" >/dev/null
}

# The shown rate's mean, lowest and highest after the first minute, as "mean (low-high)".
shown='[.heart_rate_trace[] | select(.t > 60) | .heart_rate_shown] as $v
       | "\($v | add / length * 10 | round / 10) (\($v | min * 10 | round / 10)-\($v | max * 10 | round / 10))"'
# The mean's error against the true rate, to a tenth.
error='[.heart_rate_trace[] | select(.t > 60) | .heart_rate_shown] | add / length - $b | . * 10 | round / 10'

echo "Synthetic pulses at rest, 5 minutes each at a steady rate (default pulse shape, noise and"
echo "seed); 'shown' is the watch's heart rate sampled every 5 s after the first minute: mean"
echo "(lowest-highest), and the mean's error:"
echo
echo "| true rate (bpm) | default shown | default error | validated shown | validated error |"
echo "|---|---|---|---|---|"
for bpm in 40 50 60 72 90 97 100 120 135 150 165 180 200; do
    run "rest$bpm" "{\"duration\": \"300s\", \"pulse_sensor\": {\"heart_rate\": $bpm}}"
    d="$work/rest$bpm.default/summary.json"
    v="$work/rest$bpm.validated/summary.json"
    echo "| $bpm | $(jq -r "$shown" "$d") | $(jq --argjson b "$bpm" "$error" "$d") |" \
         "$(jq -r "$shown" "$v") | $(jq --argjson b "$bpm" "$error" "$v") |"
done

echo
echo "Walking and running with motion on the light signal: 5 minutes, the wearer moving from the"
echo "start at the cadence (steps per second), the light level swinging 300 counts at the same"
echo "frequency; 'steps' is what the default step detector counted:"
echo
echo "| true rate (bpm) | activity | cadence | steps | default shown | default error | validated shown | validated error |"
echo "|---|---|---|---|---|---|---|---|"
for c in "80 walk 1.5" "80 walk 1.8" "100 walk 1.5" "120 walk 2.0" "80 run 3.0" "150 run 2.5" \
         "150 run 2.7" "160 run 3.0" "170 run 2.8"; do
    read -r bpm kind cadence <<<"$c"
    run "move$bpm$kind$cadence" "{\"duration\": \"300s\",
        \"accelerometer\": {\"activity\": [{\"kind\": \"$kind\", \"from\": \"0s\", \"to\": \"300s\", \"cadence\": $cadence}]},
        \"pulse_sensor\": {\"heart_rate\": $bpm,
            \"motion\": [{\"from\": \"0s\", \"to\": \"300s\", \"amplitude\": 300, \"frequency\": $cadence}]}}"
    d="$work/move$bpm$kind$cadence.default/summary.json"
    v="$work/move$bpm$kind$cadence.validated/summary.json"
    echo "| $bpm | $kind | $cadence | $(jq .steps_counted "$d") | $(jq -r "$shown" "$d") |" \
         "$(jq --argjson b "$bpm" "$error" "$d") | $(jq -r "$shown" "$v") | $(jq --argjson b "$bpm" "$error" "$v") |"
done

echo
echo "A pulse that steps from 70 to 140 bpm at 2 min and back to 70 at 5 min (7 minutes at rest):"
echo "the seconds from each change until the shown rate stays within 5 bpm of the new rate"
echo "(sampled every 5 s), and the mean shown over the last two minutes of each level:"
echo
echo "| estimator | 70 -> 140 follows in (s) | mean at 140 | 140 -> 70 follows in (s) | mean at 70 |"
echo "|---|---|---|---|---|"
run step '{"duration": "420s", "pulse_sensor": {"profile": [{"at": "0s", "bpm": 70}, {"at": "120s", "bpm": 70},
    {"at": "120001ms", "bpm": 140}, {"at": "300s", "bpm": 140}, {"at": "300001ms", "bpm": 70}]}}'
for e in default validated; do
    jq -r --arg e "$e" '
        def follows($from; $to; $rate):
            [.heart_rate_trace[] | select(.t > $from and .t <= $to)] as $p
            | ([$p | to_entries[] | select(.value.heart_rate_shown - $rate | fabs > 5) | .key] | max) as $last
            | if $last == null then ($p[0].t - $from)
              elif $last + 1 < ($p | length) then ($p[$last + 1].t - $from)
              else "never" end
            | if type == "number" then round else . end;
        def mean($from; $to): [.heart_rate_trace[] | select(.t > $from and .t <= $to) | .heart_rate_shown]
            | add / length * 10 | round / 10;
        "| \($e) | \(follows(120; 300; 140)) | \(mean(180; 300)) | \(follows(300; 420; 70)) | \(mean(360; 420)) |"' \
        "$work/step.$e/summary.json"
done

echo
echo "No pulse: 5 minutes with no pulse in the light, only the breathing wander and the sensor's"
echo "noise ('noise'), or the breathing wander alone ('flat'): the share of the 5-s samples that"
echo "show a rate, and the highest rate shown:"
echo
echo "| signal | default showing | default highest | validated showing | validated highest |"
echo "|---|---|---|---|---|"
run noise '{"duration": "300s", "pulse_sensor": {"pulse_amplitude": 0}}'
run flat '{"duration": "300s", "pulse_sensor": {"pulse_amplitude": 0, "noise": 0}}'
nopulse='[.heart_rate_trace[] | .heart_rate_shown] as $v
    | "\([$v[] | select(. > 0)] | length) of \($v | length) | \($v | max * 10 | round / 10)"'
for s in noise flat; do
    echo "| $s | $(jq -r "$nopulse" "$work/$s.default/summary.json") |" \
         "$(jq -r "$nopulse" "$work/$s.validated/summary.json") |"
done

echo
echo "Recordings (Tests/data/ppg, reference: mean of a chest strap's RR intervals). 'mean' averages"
echo "the rates of the windows that gave an estimate (the validated estimator gives none while the"
echo "recording shows no confident pulse; the default's first window starts from 0 and is left out):"
echo
echo "| recording | reference (bpm) | default mean | default error | validated windows | validated mean | validated error |"
echo "|---|---|---|---|---|---|---|"
for csv in Tests/data/ppg/*.csv; do
    name=$(basename "$csv" .csv)
    d=$(build/host/Tools/wristlab/wristlab hr "$csv" --estimator default)
    v=$(build/host/Tools/wristlab/wristlab hr "$csv" --estimator validated)
    jq -r --arg n "$name" --argjson d "$d" --argjson v "$v" '
        .[$n].heart_rate_mean_ref as $r
        | ([$d.windows[1:][] | .heart_rate] | add / length) as $dm
        | ([$v.windows[] | .heart_rate | select(. > 0)]) as $vw
        | (if ($vw | length) > 0 then ($vw | add / length) else 0 end) as $vm
        | "| \($n) | \($r) | \($dm * 10 | round / 10) | \(($dm - $r) * 10 | round / 10) | \($vw | length) of \($v.windows | length) | \($vm * 10 | round / 10) | \(($vm - $r) * 10 | round / 10) |"' \
        Tests/data/ppg/truth.json
done > "$work/recordings.md"
cat "$work/recordings.md"
awk -F'|' '{d += ($5 < 0 ? -$5 : $5); v += ($8 < 0 ? -$8 : $8); n++}
    END {printf "\nMean absolute error of the recording means: default %.2f bpm, validated %.2f bpm\n", d / n, v / n}' \
    "$work/recordings.md"
