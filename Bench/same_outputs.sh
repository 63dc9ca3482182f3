#!/usr/bin/env bash
# Checks that two wristsim binaries give byte-identical outputs (console.txt, summary.json,
# eeprom.bin, the timeline) on a set of scenarios: every scenario of the system tests, the speed benchmark's
# quiet and busy days over their active hours, and a few mixes of bus faults, drifting clocks,
# recordings and interrupts close together. A change to the simulator's speed must pass it
# against the binary from before the change. The power model's outputs are left out of the
# comparison (Bench/strip_power.sh): summary.json's `power`, timeline_power.csv, the timeline's
# power lane and its SVG.
# Usage: Bench/same_outputs.sh OLD_WRISTSIM NEW_WRISTSIM
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1")
new=$(realpath "$2")
root=$(pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sc"

cat > "$work/sc/faults_mix.json" <<JSON
{"duration": "40m", "lsi_hz": 39321,
 "accelerometer": {"seed": 4, "noise": 0.2,
   "activity": [{"kind": "walk", "from": "1m", "to": "12m", "cadence": 2.1},
                {"kind": "run", "from": "15m", "to": "25m", "cadence": 2.9}],
   "faults": [{"kind": "nack", "from": "5m", "to": "310s"},
              {"kind": "timeout", "from": "16m", "to": "963s"},
              {"kind": "bus_error", "from": "30m", "to": "1801s"}]},
 "pulse_sensor": {"seed": 9, "noise": 40,
   "profile": [{"at": "0s", "bpm": 60}, {"at": "20m", "bpm": 170}, {"at": "40m", "bpm": 65}],
   "motion": [{"from": "15m", "to": "25m", "amplitude": 900, "frequency": 2.9}],
   "faults": [{"kind": "nack", "from": "8m", "to": "482s"}, {"kind": "timeout", "from": "22m", "to": "1321s"}]},
 "eeprom": {"write_cycle_ms": 7, "faults": [{"kind": "nack", "from": "10m", "to": "630s"}]},
 "charger": {"events": [{"at": "3m", "fault": 8}, {"at": "3m", "fault": 2}, {"at": "33m", "fault": 1}],
   "faults": [{"kind": "nack", "from": "33m", "to": "1981s"}]}}
JSON
step_recordings=(Tests/data/steps/*.csv) # the first one, without a pipe that pipefail could trip
cat > "$work/sc/recordings.json" <<JSON
{"duration": "6m",
 "accelerometer": {"csv": "$root/${step_recordings[0]}"},
 "pulse_sensor": {"csv": "$root/Tests/data/ppg/welltory_subject_01.csv"}}
JSON
cat > "$work/sc/fast_lsi_no_debugger.json" <<JSON
{"duration": "2h", "lsi_hz": 41000, "debugger_attached": false,
 "pulse_sensor": {"heart_rate": 110, "seed": 3},
 "eeprom": {"stuck_busy": true}}
JSON

# name|scenario|extra arguments
cases=()
for s in Tests/system/scenarios/*.json; do
    cases+=("$(basename "$s" .json)|$root/$s|")
done
cases+=("quiet_day_3h|$root/Bench/scenarios/quiet_day.json|--duration 3h")
cases+=("busy_day_to_13h|$root/Bench/scenarios/busy_day.json|--duration 13h")
cases+=("default_65s||--duration 65s")
for s in "$work"/sc/*.json; do
    cases+=("$(basename "$s" .json)|$s|")
done

failed=0
for c in "${cases[@]}"; do
    IFS='|' read -r name scenario extra <<<"$c"
    args=()
    [ -n "$scenario" ] && args+=(--scenario "$scenario")
    # shellcheck disable=SC2206
    [ -n "$extra" ] && args+=($extra)
    for side in old new; do
        bin=$old
        [ "$side" = new ] && bin=$new
        mkdir -p "$work/$side/$name"
        set +e
        "$bin" "${args[@]}" --out "$work/$side/$name" >/dev/null 2>"$work/$side.$name.err"
        echo $? >"$work/$side/$name.status"
        set -e
        # The power model's outputs are new: the rest must not move (Bench/strip_power.sh).
        Bench/strip_power.sh "$work/$side/$name"
    done
    if diff -r -q "$work/old/$name" "$work/new/$name" >/dev/null &&
        cmp -s "$work/old/$name.status" "$work/new/$name.status" &&
        cmp -s "$work/old.$name.err" "$work/new.$name.err"; then
        echo "same       $name (exit $(cat "$work/new/$name.status"): $(ls "$work/new/$name" | tr '\n' ' '))"
    else
        echo "DIFFERENT  $name"
        diff -r -q "$work/old/$name" "$work/new/$name" || true
        failed=1
    fi
done
exit $failed
