#!/usr/bin/env bash
# Shows that the loop waiting for an interrupt (WRIST_IDLE=wfi) does what the polling loop does:
# on the demo and on a seeded soak chain it compares, run by run, the frames each way on the
# phone link (type and bytes, in order), the hourly records the phone stored, the screens shown
# in order, the steps counted, the heart rate shown and the final picture; and it prints the
# largest shift in time of a frame and both builds' mean current. Exit status 0 when all agree.
# Usage: Bench/idle_same.sh [SOAK_DAYS] [SEED]   (default 1 day, seed 1; build/host's wristsim
#        and wristsim_wfi, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
days=${1:-1}
seed=${2:-1}
build=build/host
if [ ! -x "$build/Sim/app/wristsim" ] || [ ! -x "$build/Sim/app/wristsim_wfi" ]; then
    cmake --build "$build" --target wristsim wristsim_wfi -j4 >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/Sim/app/wristsim" --scenario Sim/scenarios/demo.json --out "$work/demo/default" >/dev/null 2>&1 &
"$build/Sim/app/wristsim_wfi" --scenario Sim/scenarios/demo.json --out "$work/demo/wfi" >/dev/null 2>&1 &
WRISTSIM="$build/Sim/app/wristsim" SOAK_DIR="$work/soak/default" \
    bash Tests/soak/soak.sh "$days" "$seed" >"$work/soak_default.log" 2>&1 &
WRISTSIM="$build/Sim/app/wristsim_wfi" SOAK_DIR="$work/soak/wfi" \
    bash Tests/soak/soak.sh "$days" "$seed" >"$work/soak_wfi.log" 2>&1 &
wait

pairs=("demo|$work/demo/default|$work/demo/wfi")
for seg in "$work"/soak/default/seg_*/; do
    name=$(basename "$seg")
    pairs+=("soak $name|$seg|$work/soak/wfi/$name")
done
failed=0
for p in "${pairs[@]}"; do
    IFS='|' read -r name a b <<<"$p"
    python3 - "$name" "$a" "$b" <<'PY' || failed=1
import json, sys
name, a, b = sys.argv[1:4]
def frames(d):
    out = []
    for line in open(d + "/phone.jsonl"):
        j = json.loads(line)
        out.append((j.pop("t"), json.dumps(j, sort_keys=True)))
    return out
def summary(d):
    return json.load(open(d + "/summary.json"))
fa, fb = frames(a), frames(b)
sa, sb = summary(a), summary(b)
checks = {
    "frames": [f for _, f in fa] == [f for _, f in fb],
    "records": sa.get("phone", {}).get("records") == sb.get("phone", {}).get("records"),
    "screens": [v["screen"] for v in sa["display"]["screens_visited"]]
               == [v["screen"] for v in sb["display"]["screens_visited"]],
    "steps": sa["steps_counted"] == sb["steps_counted"],
    "heart rate": sa["heart_rate_shown"] == sb["heart_rate_shown"],
    "picture": open(a + "/screen.png", "rb").read() == open(b + "/screen.png", "rb").read(),
}
shift = max((abs(x[0] - y[0]) for x, y in zip(fa, fb)), default=0.0)
records = len(sa.get("phone", {}).get("records", []))
bad = [k for k, ok in checks.items() if not ok]
print("%-10s %-26s %5d frames, %3d records, largest shift %.6f s; %6.1f mA -> %6.1f mA" % (
    "DIFFERENT" if bad else "same", name, len(fa), records, shift,
    sa["power"]["total_ma"], sb["power"]["total_ma"]) + (": " + ", ".join(bad) if bad else ""))
sys.exit(1 if bad else 0)
PY
done
for side in default wfi; do
    echo "soak checks, $side: $(grep '^soak \(passed\|FAILED\)' "$work/soak_$side.log" || echo "did not finish")"
    grep -q '^soak passed' "$work/soak_$side.log" || failed=1
done
exit $failed
