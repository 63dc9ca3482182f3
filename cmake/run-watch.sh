#!/usr/bin/env bash
# The main job: builds the simulated watch and runs it. Without arguments it runs the demo
# morning (Sim/scenarios/demo.json: three virtual hours of walking, a run, the pulse, the
# screens and a phone that goes away and comes back) with screenshots, and prints the run's
# report; the outputs go to out/. Arguments given go to wristsim in place of the demo's
# scenario and screenshots, the outputs still to out/ unless they name another --out.
# `--face cells` first runs the watch whose face draws only the changed cells (wristsim_cells).
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $HOST_PACKAGES
cmake --preset host >/dev/null
program=wristsim
if [ "${1:-}" = "--face" ]; then
    case "${2:-}" in
    default) ;;
    cells) program=wristsim_cells ;;
    *) echo "run-watch.sh: --face takes default or cells" >&2; exit 2 ;;
    esac
    shift 2
fi
cmake --build --preset host --target $program -j"$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
    set -- --scenario Sim/scenarios/demo.json --screenshots
fi
exec build/host/Sim/app/$program --out out "$@"
