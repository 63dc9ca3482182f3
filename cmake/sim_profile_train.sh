#!/usr/bin/env bash
# The training runs of the profile-guided build (cmake/sim_profile.cmake): the instrumented
# wristsim and wristsim_cells in BIN_DIR run a mix of what the simulated watch spends its time on
# (the face redrawn at rest, a walk with touch gestures, the phone's link and a charger fault),
# and their branch counts are left in PROFILE_DIR. About ten seconds.
# Usage: cmake/sim_profile_train.sh BIN_DIR PROFILE_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$1
profile=$2
rm -rf "$profile"
mkdir -p "$profile"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for program in wristsim wristsim_cells; do
    "$bin/$program" --scenario Bench/scenarios/quiet_day.json --duration 300s --out "$out/q" >/dev/null
    "$bin/$program" --scenario Bench/scenarios/busy_day.json --duration 900s --out "$out/b" >/dev/null
done
echo "sim profile: $(find "$profile" -name '*.gcda' | wc -l) files of branch counts in $profile"
