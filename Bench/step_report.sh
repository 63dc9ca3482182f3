#!/usr/bin/env bash
# Both step detectors measured against the truth, side by side: synthetic walks through the whole
# simulated watch (wristsim: walker -> simulated ADXL345 -> I2C -> firmware), and the recordings
# in Tests/data/steps through the firmware's own driver and each detector (wristlab --detector).
# A recording is a walk when its name says so (`*walking*`) or it comes from the arm-band and
# hand-held set (`oxford_*`); the others are movement that is not walking (desk work, washing up,
# dressing, tying shoe laces), where every step counted beyond the few true ones is a false step.
# Prints Markdown tables; Bench/figures.sh puts them into the docs.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $HOST_PACKAGES jq
cmake --preset host >/dev/null
cmake --build --preset host --target wristsim wristsim_validated wristlab >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# wristsim links the detector the host build selects (WRIST_STEPS, `default` unless set);
# wristsim_validated always links the validated one.
echo "Synthetic walks, 10 minutes each (wrist up, seed 1):"
echo
echo "| cadence (steps/s) | true steps | default | default / true | validated | validated / true |"
echo "|---|---|---|---|---|---|"
for cadence in 1.0 1.2 1.4 1.6 1.8 2.0 2.2 2.4 2.6 2.8 3.0 3.2 3.4; do
    cat > "$work/walk.json" <<JSON
{"duration": "630s",
 "accelerometer": {"activity": [{"kind": "walk", "from": "15s", "to": "615s", "cadence": $cadence}]}}
JSON
    build/host/Sim/app/wristsim --scenario "$work/walk.json" --out "$work/default" >/dev/null
    build/host/Sim/app/wristsim_validated --scenario "$work/walk.json" --out "$work/validated" \
        >/dev/null
    jq -r -s --arg c "$cadence" '
        def pct(n; t): if t > 0 then (n / t * 100 | round | tostring) + " %" else "-" end;
        "| \($c) | \(.[0].steps_true) | \(.[0].steps_counted) | \(pct(.[0].steps_counted; .[0].steps_true)) | \(.[1].steps_counted) | \(pct(.[1].steps_counted; .[1].steps_true)) |"' \
        "$work/default/summary.json" "$work/validated/summary.json"
done

echo
echo "Recordings (Tests/data/steps, ground truth from truth.json):"
echo
echo "| recording | position | samples | true steps | default | validated | validated error |"
echo "|---|---|---|---|---|---|---|"
for csv in Tests/data/steps/*.csv; do
    name=$(basename "$csv" .csv)
    default=$(build/host/Tools/wristlab/wristlab steps "$csv" --detector default)
    validated=$(build/host/Tools/wristlab/wristlab steps "$csv" --detector validated)
    jq -r --arg n "$name" --argjson s "$default" --argjson v "$validated" '
        .[$n] as $t
        | ($n | test("walking|^oxford_")) as $walk
        | (if $v.steps > $t.steps_true then $v.steps - $t.steps_true else 0 end) as $false
        | "| \($n) | \($t.position) | \($s.samples) | \($t.steps_true) | \($s.steps) | \($v.steps) | \(if $walk then ((($v.steps - $t.steps_true) / $t.steps_true * 1000 | round) / 10 | tostring) + " %" else "\($false / ($v.samples / 50 / 60) * 10 | round / 10) false per min" end) |"' \
        Tests/data/steps/truth.json
done

echo
echo "All wrist walks together (true, default, validated):"
for csv in Tests/data/steps/wrist_*walking*.csv; do
    name=$(basename "$csv" .csv)
    truth=$(jq -r --arg n "$name" '.[$n].steps_true' Tests/data/steps/truth.json)
    [ "$truth" -gt 0 ] || continue
    s=$(build/host/Tools/wristlab/wristlab steps "$csv" --detector default | jq .steps)
    v=$(build/host/Tools/wristlab/wristlab steps "$csv" --detector validated | jq .steps)
    echo "$truth $s $v"
done | awk '{t += $1; s += $2; v += $3}
    END {printf "%d true, default %d (%+.1f %%), validated %d (%+.1f %%)\n", t, s, (s - t) / t * 100, v, (v - t) / t * 100}'
