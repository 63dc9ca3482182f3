#!/usr/bin/env bash
# The main job: builds the simulated watch and runs it. Without arguments it runs the demo
# morning (Sim/scenarios/demo.json: three virtual hours of walking, a run, the pulse, the
# screens and a phone that goes away and comes back) with screenshots, and prints the run's
# report; the outputs go to out/. Arguments given go to wristsim in place of the demo's
# scenario and screenshots, the outputs still to out/ unless they name another --out.
# `--face cells` first runs the watch whose face draws only the changed cells (wristsim_cells).
# `--compare` first runs the demo (or the arguments given) on the default watch (wristsim) and on
# the improved one (wristsim_improved: every build option that measured better), into
# out/default/ and out/improved/, and prints their figures side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $HOST_PACKAGES
cmake --preset host >/dev/null
program=wristsim
if [ "${1:-}" = "--compare" ]; then
    shift
    cmake --build --preset host --target wristsim wristsim_improved -j"$(nproc)" >/dev/null
    if [ $# -eq 0 ]; then
        set -- --scenario Sim/scenarios/demo.json --screenshots
    fi
    # Both watches at once; each run's own report goes to its folder's report.txt.
    pids=()
    for build in default improved; do
        [ $build = default ] && p=wristsim || p=wristsim_improved
        mkdir -p out/$build
        build/host/Sim/app/$p --out out/$build "$@" >out/$build/report.txt 2>&1 &
        pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do
        wait "$pid" || status=$?
    done
    if [ $status -ne 0 ]; then
        echo "run-watch.sh: a run failed; see out/default/report.txt and out/improved/report.txt" >&2
        exit $status
    fi
    echo "The demo on the default watch (out/default/) and the improved one (out/improved/):"
    echo
    bash cmake/compare-summaries.sh out/default/summary.json out/improved/summary.json
    echo
    echo "Timelines: out/default/timeline.png, out/improved/timeline.png"
    exit 0
fi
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
