#!/usr/bin/env bash
# The step counter measured against the truth: synthetic walks through the whole simulated watch
# (wristsim: walker -> simulated ADXL345 -> I2C -> firmware), and the recordings in
# Tests/data/steps through the firmware's own driver and detector (wristlab). Prints Markdown
# tables; the figures in the README come from this command.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $HOST_PACKAGES jq
cmake --preset host >/dev/null
cmake --build --preset host --target wristsim wristlab >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Synthetic walks, 10 minutes each (wrist up, seed 1):"
echo
echo "| cadence (steps/s) | true steps | counted | counted / true |"
echo "|---|---|---|---|"
for cadence in 1.2 1.4 1.6 1.8 2.0 2.2 2.4 2.6 2.8; do
    cat > "$work/walk.json" <<JSON
{"duration": "630s",
 "accelerometer": {"activity": [{"kind": "walk", "from": "15s", "to": "615s", "cadence": $cadence}]}}
JSON
    build/host/Sim/app/wristsim --scenario "$work/walk.json" --out "$work/out" >/dev/null
    jq -r --arg c "$cadence" \
        '"| \($c) | \(.steps_true) | \(.steps_counted) | \(if .steps_true > 0 then (.steps_counted / .steps_true * 100 | round | tostring) + " %" else "-" end) |"' \
        "$work/out/summary.json"
done

echo
echo "Recordings (Tests/data/steps, ground truth from truth.json):"
echo
echo "| recording | position | samples | true steps | counted |"
echo "|---|---|---|---|---|"
for csv in Tests/data/steps/*.csv; do
    name=$(basename "$csv" .csv)
    result=$(build/host/Tools/wristlab/wristlab steps "$csv")
    jq -r --arg n "$name" --argjson r "$result" \
        '"| \($n) | \(.[$n].position) | \($r.samples) | \(.[$n].steps_true) | \($r.steps) |"' \
        Tests/data/steps/truth.json
done
