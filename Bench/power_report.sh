#!/usr/bin/env bash
# The watch's current by part and its battery life, from the power model of wristsim
# (summary.json `power`), for a quiet day, the demo, a busy day (eight hours walking) and a day
# with the phone away, on the default build and on each build option that changes the figure:
# WRIST_IDLE=wfi (wristsim_wfi), WRIST_FACE=cells (wristsim_cells), and the improved watch with
# every option that measured better (wristsim_improved). The step detector's option changes
# nothing here: the polling loop runs the processor all the time whatever a pass costs. A report,
# not a test.
# Usage: Bench/power_report.sh [BUILD_DIR]   (default build/host; its wristsim, wristsim_wfi,
#        wristsim_cells and wristsim_improved are built when missing). Environment: POWER_JOBS
#        (runs at once, default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
programs="wristsim wristsim_wfi wristsim_cells wristsim_improved"
for program in $programs; do
    if [ ! -x "$build/Sim/app/$program" ]; then
        cmake --build "$build" --target $programs -j4 >/dev/null
        break
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scenarios=("quiet day|Bench/scenarios/quiet_day.json"
           "demo (3 h)|Sim/scenarios/demo.json"
           "busy day|Bench/scenarios/busy_day.json"
           "phone away all day|Bench/scenarios/phone_away_day.json")
builds=("default|wristsim" "wfi|wristsim_wfi" "cells|wristsim_cells" "improved|wristsim_improved")

# Every run in the background, POWER_JOBS at a time.
jobs_max=${POWER_JOBS:-4}
for s in "${!scenarios[@]}"; do
    for b in "${!builds[@]}"; do
        IFS='|' read -r _ file <<<"${scenarios[$s]}"
        IFS='|' read -r _ program <<<"${builds[$b]}"
        while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do
            wait -n
        done
        "$build/Sim/app/$program" --scenario "$file" --out "$work/$s-$b" >/dev/null 2>&1 &
    done
done
wait

parts="processor accelerometer pulse_sensor touch panel backlight bluetooth eeprom charger"
echo "Mean current by part (mA) and battery life, from wristsim's power model"
echo "(battery: the scenario's battery.capacity_mah, 200 mAh unless it says otherwise)"
for s in "${!scenarios[@]}"; do
    IFS='|' read -r name file <<<"${scenarios[$s]}"
    echo
    printf '%s (%s)\n' "$name" "$file"
    printf '  %-16s' "part"
    for b in "${!builds[@]}"; do
        IFS='|' read -r label _ <<<"${builds[$b]}"
        printf ' %12s' "$label"
    done
    echo
    for part in $parts total; do
        printf '  %-16s' "$part"
        for b in "${!builds[@]}"; do
            summary="$work/$s-$b/summary.json"
            if [ "$part" = total ]; then
                v=$(jq '.power.total_ma' "$summary")
            else
                v=$(jq ".power.parts.$part.mean_ma" "$summary")
            fi
            printf ' %12.3f' "$v"
        done
        echo
    done
    printf '  %-16s' "battery life (h)"
    for b in "${!builds[@]}"; do
        printf ' %12.1f' "$(jq '.power.battery_life_hours' "$work/$s-$b/summary.json")"
    done
    echo
    printf '  %-16s' "largest"
    for b in "${!builds[@]}"; do
        printf ' %12s' "$(jq -r '.power.parts | to_entries | max_by(.value.mean_ma) | .key' \
            "$work/$s-$b/summary.json")"
    done
    echo
done
