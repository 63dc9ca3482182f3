#!/usr/bin/env bash
# Regenerates docs/timeline.png, the README's picture of a run: runs wristsim on SCENARIO
# (default: the demo scenario Sim/scenarios/demo.json when it exists, else
# Bench/scenarios/timeline_morning.json) and copies the run's timeline.png there.
# Usage: Bench/timeline_image.sh [SCENARIO]
set -euo pipefail
cd "$(dirname "$0")/.."
scenario=${1:-}
if [ -z "$scenario" ]; then
    if [ -f Sim/scenarios/demo.json ]; then
        scenario=Sim/scenarios/demo.json
    else
        scenario=Bench/scenarios/timeline_morning.json
    fi
fi
cmake --preset host >/dev/null
cmake --build --preset host --target wristsim >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/host/Sim/app/wristsim --scenario "$scenario" --out "$out" >/dev/null
mkdir -p docs
cp "$out/timeline.png" docs/timeline.png
echo "docs/timeline.png from $scenario"
