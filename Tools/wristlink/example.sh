#!/bin/sh
# The companion against the simulated watch, start to end, as the documentation shows it.
#
# Builds wristsim and wristlink, runs the example day (Tools/wristlink/example/day.json, eight
# virtual hours) with the watch's Bluetooth module on a pseudo-terminal at 200 times real time, and
# starts `wristlink sync` on that port at once, which sets the watch's clock to 2024-05-21 06:00:30
# at the first frame it hears: within the first virtual minute, long before the watch's first
# full hour, however fast this machine is. The day's walks lie well inside its hours, so the hours'
# figures do not depend on the moment the clock was set. When wristsim ends, its pseudo-terminal
# hangs up and the sync ends with it. Then the stored hours are printed and charted.
#
#   sh Tools/wristlink/example.sh [OUT]      (from the repository; OUT defaults to example-day)
#
# OUT holds day.sqlite, day.png, the simulator's outputs in sim/ and both programs' messages.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-example-day}
build="$root/build/host"
wristsim="$build/Sim/app/wristsim"
wristlink="$build/Tools/wristlink/wristlink"

echo "building wristsim and wristlink (log in $out/build.log) ..."
rm -rf "$out"
mkdir -p "$out"
{ cmake --preset host -S "$root" && cmake --build "$build" -j "$(nproc)" --target wristsim wristlink; } \
    > "$out/build.log" 2>&1 || { tail -n 20 "$out/build.log"; exit 1; }

"$wristsim" --scenario "$root/Tools/wristlink/example/day.json" --pty --speed 200 \
    --out "$out/sim" > "$out/wristsim.txt" 2> "$out/wristsim.err" &
sim=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/^phone link: //p' "$out/wristsim.err")
    [ -n "$port" ] && break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "wristsim printed no phone link:" >&2
    cat "$out/wristsim.err" >&2
    kill "$sim" 2> /dev/null
    exit 1
fi
echo "wristsim runs the day on $port; wristlink sync follows it (about 2.5 minutes) ..."
"$wristlink" sync --port "$port" --db "$out/day.sqlite" --set-time "2024-05-21 06:00:30" \
    --no-status > "$out/sync.txt" 2> "$out/sync.err" &
sync=$!
wait "$sim" || { echo "wristsim failed:" >&2; cat "$out/wristsim.err" >&2; exit 1; }
wait "$sync" || { echo "wristlink sync failed:" >&2; cat "$out/sync.err" >&2; exit 1; }

echo
echo "wristlink history --db $out/day.sqlite, as hour, steps and heart rate:"
counted=$(sed -n 's/.*"steps_counted": *\([0-9]*\).*/\1/p' "$out/sim/summary.json")
"$wristlink" history --db "$out/day.sqlite" --format json |
    python3 -c '
import json, sys
rows = json.load(sys.stdin)
for r in rows:
    print("  %s  %5d steps  %3s bpm" % (r["hour_start"][:16].replace("T", " "), r["steps"], r["bpm"]))
total = sum(r["steps"] for r in rows)
conflicts = sum(len(r["conflicts"]) for r in rows)
print("%d hours stored, %d conflicting records, %d steps: %s the watch counted (%s)"
      % (len(rows), conflicts, total, "the same as" if str(total) == sys.argv[1] else "NOT what",
         sys.argv[1]))' "$counted"
"$wristlink" chart --day 2024-05-21 --db "$out/day.sqlite" --out "$out/day.png"
echo "chart: $out/day.png"
