#!/usr/bin/env bash
# A seeded soak of DAYS virtual days: a chain of wristsim runs, each a fresh power-on of the
# watch that carries over the memory chip's image and the phone's store, with faults of every
# kind; then the checks over the whole chain (soak_check.py), printed as figures.
#
#   bash Tests/soak/soak.sh DAYS [SEED]
#
# Environment: WRISTSIM (the program, default build/host/Sim/app/wristsim, built when missing),
# SOAK_DIR (where the segments go, default a new directory under TMPDIR, kept and printed),
# SOAK_RESUME=1 (go on with the chain already in SOAK_DIR for the same DAYS and SEED: the segments
# that finished are kept, the one cut short and those after it run; for soaks of many hours).
# Exit status 0 when every check passed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: soak.sh DAYS [SEED]" >&2
    exit 2
fi
days="$1"
seed="${2:-1}"
wristsim="${WRISTSIM:-$root/build/host/Sim/app/wristsim}"
if [ ! -x "$wristsim" ]; then
    (cd "$root" && cmake --preset host >/dev/null && cmake --build build/host --target wristsim -j6 >/dev/null)
fi
dir="${SOAK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/soak.XXXXXX")}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
echo "soak: $days days, seed $seed, in $dir"
resume=0
if [ "${SOAK_RESUME:-0}" = 1 ] && [ -f "$dir/plan.json" ] && [ -f "$dir/wall_times.txt" ]; then
    # Only the same chain goes on: the one generated from these DAYS and SEED.
    if ! python3 -c 'import json, sys
p = json.load(open(sys.argv[1]))
sys.exit(0 if (p["days"], p["seed"]) == (float(sys.argv[2]), int(sys.argv[3])) else 1)' \
        "$dir/plan.json" "$days" "$seed"; then
        echo "soak: $dir holds a chain of other days or another seed; not resumed" >&2
        exit 2
    fi
    resume=1
    echo "soak: resuming after $(wc -l <"$dir/wall_times.txt") finished segments"
else
    python3 "$here/soak_gen.py" "$days" "$seed" "$dir"
    : >"$dir/wall_times.txt"
    rm -f "$dir/phone_store.json" # a store left by an earlier chain in SOAK_DIR must not carry over
fi
start=$(date +%s)
for scenario in "$dir"/seg_*.json; do
    name="$(basename "$scenario" .json)"
    if [ "$resume" = 1 ] && grep -q "^$name " "$dir/wall_times.txt"; then
        continue # finished before: its image and the store it left are what the next one reads
    fi
    t0=$(date +%s.%N)
    if ! "$wristsim" --scenario "$scenario" --out "$dir/$name" >/dev/null 2>"$dir/$name.stderr"; then
        echo "soak: $name: wristsim failed:" >&2
        cat "$dir/$name.stderr" >&2
        exit 1
    fi
    t1=$(date +%s.%N)
    echo "$name $(echo "$t1 - $t0" | bc)" >>"$dir/wall_times.txt"
done
end=$(date +%s)
echo "soak: host time $((end - start)) s"
python3 "$here/soak_check.py" "$dir"
