#!/usr/bin/env bash
# A seeded soak of DAYS virtual days: a chain of wristsim runs, each a fresh power-on of the
# watch that carries over the memory chip's image and the phone's store, with faults of every
# kind; then the checks over the whole chain (soak_check.py), printed as figures.
#
#   bash Tests/soak/soak.sh DAYS [SEED]
#
# Environment: WRISTSIM (the program, default build/host/Sim/app/wristsim, built when missing),
# SOAK_DIR (where the segments go, default a new directory under TMPDIR, kept and printed).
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
python3 "$here/soak_gen.py" "$days" "$seed" "$dir"
start=$(date +%s)
: >"$dir/wall_times.txt"
for scenario in "$dir"/seg_*.json; do
    name="$(basename "$scenario" .json)"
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
