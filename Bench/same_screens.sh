#!/usr/bin/env bash
# Checks that two wristsim binaries give byte-identical outputs on runs that draw: every file the
# run leaves (console.txt, summary.json, eeprom.bin, screen.png, the screenshots), its exit status
# and its stderr. The runs: every system-test scenario with --screenshots, a quiet stretch, a walk
# with a pulse, touch navigation, line errors on the Bluetooth module's serial line, and the
# default 65 s. A change to the simulator's speed must pass it against the binary from before.
# The power model's outputs are left out (Bench/strip_power.sh): summary.json's `power`, the
# report's power line, timeline_power.csv, the timeline's power lane and its SVG.
# Usage: Bench/same_screens.sh OLD_WRISTSIM NEW_WRISTSIM
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
    echo "usage: $0 OLD_WRISTSIM NEW_WRISTSIM" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
root=$(pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sc"

cat >"$work/sc/quiet.json" <<JSON
{"duration": "5m"}
JSON
cat >"$work/sc/walk_pulse.json" <<JSON
{"duration": "5m",
 "accelerometer": {"seed": 5, "activity": [{"kind": "walk", "from": "20s", "to": "4m", "cadence": 1.9}]},
 "pulse_sensor": {"heart_rate": 84, "seed": 2}}
JSON
cat >"$work/sc/touch_walk.json" <<JSON
{"duration": "70s",
 "accelerometer": {"seed": 2, "activity": [{"kind": "run", "from": "5s", "to": "60s", "cadence": 2.8}]},
 "pulse_sensor": {"heart_rate": 130, "seed": 4},
 "touch": {"gestures": [
   {"at": "6s", "gesture": "down", "x": 120, "y": 60},
   {"at": "9s", "gesture": "click", "x": 168, "y": 165},
   {"at": "13s", "gesture": "up", "x": 120, "y": 180},
   {"at": "20s", "gesture": "left", "x": 200, "y": 120},
   {"at": "24s", "gesture": "right", "x": 40, "y": 120},
   {"at": "30s", "gesture": "click", "x": 120, "y": 120},
   {"at": "31s", "gesture": "click", "x": 120, "y": 120},
   {"at": "45s", "gesture": "down", "x": 120, "y": 60}]}}
JSON
cat >"$work/sc/line_errors.json" <<JSON
{"duration": "2m",
 "bluetooth": {"line_errors": [{"at": "10s", "kind": "framing"}, {"at": "30s", "kind": "noise"},
                               {"at": "50s", "kind": "overrun"}, {"at": "50001ms", "kind": "framing"}]}}
JSON

# name|scenario|extra arguments
cases=()
for s in Tests/system/scenarios/*.json; do
    cases+=("$(basename "$s" .json)|$root/$s|--screenshots")
done
for s in "$work"/sc/*.json; do
    cases+=("$(basename "$s" .json)|$s|--screenshots")
done
cases+=("quiet_plain|$work/sc/quiet.json|")
cases+=("default_65s||--duration 65s")

run_side() { # side name scenario extra
    local bin=$old
    [ "$1" = new ] && bin=$new
    local args=()
    [ -n "$3" ] && args+=(--scenario "$3")
    # shellcheck disable=SC2206
    [ -n "$4" ] && args+=($4)
    mkdir -p "$work/$1/$2"
    set +e
    "$bin" "${args[@]}" --out "$work/$1/$2" >"$work/$1.$2.raw" 2>"$work/$1.$2.err"
    echo $? >"$work/$1.$2.status"
    set -e
    # The report's host time and speed may differ, and it names each side's own directory.
    # The outputs list names the power model's file, which the comparison leaves out.
    sed -E -e 's/ in [0-9.]+ s of host time( \([0-9.]+ times real time\))?$/ in - s of host time/' \
        -e "s#$work/$1/$2/#OUT/#" -e 's/, timeline_power.csv//' "$work/$1.$2.raw" >"$work/$1.$2.out"
    # The power model's outputs are new: the rest must not move (Bench/strip_power.sh).
    Bench/strip_power.sh "$work/$1/$2" "$work/$1.$2.out"
}

failed=0
for c in "${cases[@]}"; do
    IFS='|' read -r name scenario extra <<<"$c"
    start=$(date +%s.%N)
    run_side old "$name" "$scenario" "$extra" &
    run_side new "$name" "$scenario" "$extra" &
    wait
    secs=$(echo "$(date +%s.%N) - $start" | bc)
    if diff -r -q "$work/old/$name" "$work/new/$name" >/dev/null &&
        cmp -s "$work/old.$name.status" "$work/new.$name.status" &&
        cmp -s "$work/old.$name.out" "$work/new.$name.out" &&
        cmp -s "$work/old.$name.err" "$work/new.$name.err"; then
        printf 'same       %-18s exit %s, %3d files, %6.1f s\n' "$name" \
            "$(cat "$work/new.$name.status")" "$(find "$work/new/$name" -type f | wc -l)" "$secs"
    else
        echo "DIFFERENT  $name"
        diff -r -q "$work/old/$name" "$work/new/$name" || true
        for f in status out err; do
            cmp -s "$work/old.$name.$f" "$work/new.$name.$f" || echo "  $f differs"
        done
        failed=1
    fi
done
exit $failed
