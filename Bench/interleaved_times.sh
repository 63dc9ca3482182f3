#!/usr/bin/env bash
# Host time of wristsim binaries side by side: ROUNDS rounds, each running every binary once in
# turn over the first SECONDS of a scenario (default the speed benchmark's quiet day; SCENARIO
# names another), then the least and the median user time of each. Interleaving keeps the
# machine's other load about the same for all of them; compare only binaries of the same call.
# Usage: [SCENARIO=file.json] Bench/interleaved_times.sh ROUNDS SECONDS WRISTSIM...
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=$1
seconds=$2
shift 2
scenario=$(realpath "${SCENARIO:-Bench/scenarios/quiet_day.json}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for _ in $(seq "$rounds"); do
    for i in $(seq $#); do
        bin=${!i}
        /usr/bin/time -f '%U' -o "$work/t" "$bin" --scenario "$scenario" \
            --duration "${seconds}s" --out "$work/out" >/dev/null 2>&1
        cat "$work/t" >>"$work/times.$i"
    done
done
for i in $(seq $#); do
    sort -n "$work/times.$i" | awk -v bin="${!i}" \
        '{ t[NR] = $1 } END { printf "%s  least %.2f s  median %.2f s\n", bin, t[1], t[int((NR + 1) / 2)] }'
done
