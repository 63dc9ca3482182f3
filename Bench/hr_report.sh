#!/usr/bin/env bash
# The heart-rate estimator measured against the truth: synthetic pulses through the whole
# simulated watch (wristsim: pulse source -> simulated MAX30100 -> I2C -> firmware), and the
# recordings in Tests/data/ppg through the firmware's own driver and estimation chain (wristlab).
# Prints Markdown tables; Bench/figures.sh puts them into the docs.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $HOST_PACKAGES jq
cmake --preset host >/dev/null
cmake --build --preset host --target wristsim wristlab >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Synthetic pulses, 5 minutes each at a steady rate (default pulse shape, noise and seed);"
echo "'mean shown' averages the watch's heart rate sampled every 5 s after the first minute:"
echo
echo "| true rate (bpm) | mean shown | last shown |"
echo "|---|---|---|"
for bpm in 45 60 72 90 105 120 135 150 165 180; do
    echo "{\"duration\": \"300s\", \"pulse_sensor\": {\"heart_rate\": $bpm}}" > "$work/pulse.json"
    build/host/Sim/app/wristsim --scenario "$work/pulse.json" --out "$work/out" >/dev/null
    jq -r --arg b "$bpm" \
        '"| \($b) | \([.heart_rate_trace[] | select(.t > 60) | .heart_rate_shown] | add / length * 10 | round / 10) | \(.heart_rate_shown * 10 | round / 10) |"' \
        "$work/out/summary.json"
done

echo
echo "Recordings (Tests/data/ppg, reference: mean of a chest strap's RR intervals); 'mean shown'"
echo "averages the estimates of all windows but the first (which starts from 0):"
echo
echo "| recording | windows | mean shown | hourly mean | reference (bpm) |"
echo "|---|---|---|---|---|"
for csv in Tests/data/ppg/*.csv; do
    name=$(basename "$csv" .csv)
    result=$(build/host/Tools/wristlab/wristlab hr "$csv")
    jq -r --arg n "$name" --argjson r "$result" \
        '"| \($n) | \($r.windows | length) | \([$r.windows[1:][] | .heart_rate] | add / length * 10 | round / 10) | \(if $r.hourly_counter > 0 then ($r.hourly_avg / $r.hourly_counter * 10 | round / 10) else "-" end) | \(.[$n].heart_rate_mean_ref) |"' \
        Tests/data/ppg/truth.json
done
