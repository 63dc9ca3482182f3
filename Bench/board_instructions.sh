#!/usr/bin/env bash
# Host instructions a wristsim binary spends inside the simulated board's run (sim::Board::run),
# counted by callgrind over the first SECONDS (default 60) of the speed benchmark's quiet day.
# The count is the same on every run of the same binary, so two binaries compare exactly where
# host times would need many runs. OUT, if given, keeps callgrind's file for callgrind_annotate.
# Usage: Bench/board_instructions.sh WRISTSIM [SECONDS [OUT]]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "$1")
seconds=${2:-60}
keep=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$work/cg" \
    --toggle-collect='sim::Board::run(unsigned long)' \
    "$bin" --scenario Bench/scenarios/quiet_day.json --duration "${seconds}s" --out "$work/out" \
    >/dev/null 2>"$work/err"
callgrind_annotate "$work/cg" 2>/dev/null | grep "PROGRAM TOTALS"
if [ -n "$keep" ]; then
    cp "$work/cg" "$keep"
fi
