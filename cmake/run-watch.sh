#!/usr/bin/env bash
# The main job: builds the simulated watch and runs it (default 60 s of virtual time), printing its
# console and writing console.txt and summary.json to out/. Extra arguments go to wristsim.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $HOST_PACKAGES
cmake --preset host >/dev/null
cmake --build --preset host --target wristsim >/dev/null
exec build/host/Sim/app/wristsim --out out "$@"
