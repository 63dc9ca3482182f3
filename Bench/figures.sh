#!/usr/bin/env bash
# The measured, deterministic figures of the docs, written by one command from the current code:
#
#   bash Bench/figures.sh              builds what the reports need, writes docs/figures/*.md and
#                                      fills the tables the pages show from them
#   bash Bench/figures.sh --check      the same into a scratch folder, compared with the committed
#                                      tables and with the pages' copies of them: exit 1 naming
#                                      each one that differs (the test command runs this)
#   --no-build                         takes build/host and the build/target* chip images
#                                      as they are (the test command, after its own builds)
#   --soak-log FILE                    also the short soak's figures (docs/figures/soak.md), from
#                                      FILE, the output of `bash Tests/soak/soak.sh 1`
#   --soak                             the same from a run of `Tests/soak/soak.sh 1` here (about
#                                      three minutes on one core)
# Without --soak-log or --soak, docs/figures/soak.md is left as it is and not compared.
#
# The tables come from the existing report commands: Platform/Target/size_report.sh (image
# sizes), Tests/target/stack_report.py (stack bound), Tests/target/icount_report.py and
# Bench/step_cost.sh (instruction counts), Bench/step_report.sh and Bench/hr_report.sh (accuracy
# on recordings and synthetic runs), Bench/panel_cost and Bench/screen_cost (panel bytes), and
# the demo morning's own report. A page shows a table between the lines
# "<!-- figure: NAME -->" and "<!-- /figure -->" (Bench/figures_embed.py fills them).
# Host timings vary from machine to machine: docs/figures/host-timings.md holds them, labelled
# with the machine, and is never compared.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
build=1
soak_log=
run_soak=0
while [ $# -gt 0 ]; do
    case $1 in
    --check) check=1 ;;
    --no-build) build=0 ;;
    --soak) run_soak=1 ;;
    --soak-log)
        soak_log=${2:?--soak-log needs a file}
        shift
        ;;
    *)
        echo "usage: bash Bench/figures.sh [--check] [--no-build] [--soak | --soak-log FILE]" >&2
        exit 2
        ;;
    esac
    shift
done
if [ -n "$soak_log" ] && [ ! -s "$soak_log" ]; then
    echo "figures: $soak_log: no soak log there" >&2
    exit 2
fi
. cmake/packages.sh
ensure_packages $HOST_PACKAGES $TARGET_PACKAGES jq
jobs=${FIGURES_JOBS:-$(nproc)}

if [ $build -eq 1 ]; then
    echo "figures: building" >&2
    cmake --preset host >/dev/null
    cmake --build --preset host -j"$jobs" --target wristsim wristsim_validated wristlab \
        panel_cost screen_cost walk_minute >/dev/null
    cmake --preset target >/dev/null
    cmake --build --preset target -j"$jobs" >/dev/null
    cmake --preset target-validated >/dev/null
    cmake --build --preset target-validated -j"$jobs" --target wristcore >/dev/null
    cmake --preset target-validated-hr >/dev/null
    cmake --build --preset target-validated-hr -j"$jobs" --target wristcore icount >/dev/null
    cmake --preset target-wfi >/dev/null
    cmake --build --preset target-wfi -j"$jobs" --target wristcore >/dev/null
fi
for f in build/host/Sim/app/wristsim build/host/Bench/panel_cost build/target/wristcore.elf \
    build/target/icount.elf build/target-validated/wristcore.elf \
    build/target-validated-hr/wristcore.elf build/target-validated-hr/icount.elf \
    build/target-wfi/wristcore.elf; do
    if [ ! -e "$f" ]; then
        echo "figures: $f is missing (run without --no-build)" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/figures.XXXXXX")
trap 'rm -rf "$work"' EXIT
fig=$work/figures
mkdir -p "$fig"
note='<!-- Written by `bash Bench/figures.sh` from the current code; do not edit by hand. -->'

# Image sizes of both chip images.
image_table() {
    echo "$note"
    echo "| image | flash used (bytes) | flash (bytes) | static RAM, .data + .bss (bytes) | RAM for it: 40 KB less the 2.5 KB stack and 1 KB heap reserves (bytes) |"
    echo "|---|---:|---:|---:|---:|"
    for dir in target target-validated target-validated-hr target-wfi; do
        case $dir in
        target) what='`build/target/wristcore.elf` (the watch as built by default)' ;;
        target-validated) what='`build/target-validated/wristcore.elf` (`WRIST_STEPS=validated`)' ;;
        target-validated-hr) what='`build/target-validated-hr/wristcore.elf` (`WRIST_HR=validated`)' ;;
        *) what='`build/target-wfi/wristcore.elf` (`WRIST_IDLE=wfi`)' ;;
        esac
        sh Platform/Target/size_report.sh "build/$dir/wristcore.elf" | awk -v what="$what" '
            /^flash:/ { flash = $2; fb = $4 }
            /^ram:/ { ram = $2; rb = $4 }
            END { printf "| %s | %d | %d | %d | %d |\n", what, flash, fb, ram, rb }'
    done
}

chip_figures() {
    image_table >"$fig/image.md"
    { echo "$note"; python3 Tests/target/stack_report.py build/target --markdown; } >"$fig/stack.md"
    { echo "$note"; python3 Tests/target/icount_report.py build/target --markdown --walk=build/host; } \
        >"$fig/icount.md"
    { echo "$note"; python3 Tests/target/icount_report.py build/target --markdown --profile; } \
        >"$fig/icount-profile.md"
    { echo "$note"; python3 Tests/target/icount_report.py build/target-validated-hr --markdown; } \
        >"$fig/icount-hr.md"
    { echo "$note"; echo '```'; bash Bench/step_cost.sh; echo '```'; } >"$fig/step-cost.md"
    {
        echo "$note"
        echo '```'
        build/host/Bench/panel_cost
        echo
        build/host/Bench/screen_cost
        echo '```'
    } >"$fig/panel.md"
}

accuracy_figures() {
    { echo "$note"; bash Bench/step_report.sh; } >"$fig/steps.md"
    { echo "$note"; bash Bench/hr_report.sh; } >"$fig/heart-rate.md"
}

# The demo morning, as `bash cmake/run-watch.sh` runs it. Its report's first line goes on with
# the host time, which is kept apart.
demo_figures() {
    mkdir -p "$work/demo"
    (cd "$work/demo" && "$OLDPWD/build/host/Sim/app/wristsim" --scenario "$OLDPWD/Sim/scenarios/demo.json" \
        --screenshots --out out >report.txt)
    local first
    first=$(head -1 "$work/demo/report.txt")
    {
        echo "$note"
        echo '```'
        echo "${first%% in *}"
        tail -n +2 "$work/demo/report.txt"
        echo '```'
        echo
        echo "| output of the demo | size |"
        echo "|---|---|"
        echo "| \`out/console.txt\` | $(wc -l <"$work/demo/out/console.txt") lines |"
        find "$work/demo/out/screens" -type f -printf '%s\n' | awk '
            { n++; b += $1 } END { printf "| `out/screens/` | %d images, %.1f MB |\n", n, b / 1e6 }'
        jq -r '"| `out/summary.json` | hours missing at the phone: \(.phone.hours_missing | length), halted: \(.halted) |"' \
            "$work/demo/out/summary.json"
    } >"$fig/demo.md"
    echo "$first" >"$work/demo-host-time.txt"
}

# The short soak's figures as its checker prints them, less the host time.
soak_figures() {
    if [ $run_soak -eq 1 ]; then
        soak_log=$work/soak.log
        WRISTSIM=build/host/Sim/app/wristsim SOAK_DIR=$work/soak bash Tests/soak/soak.sh 1 \
            >"$soak_log" 2>&1
    fi
    {
        echo "$note"
        echo '```'
        sed -n '/^soak figures (/,/^soak passed$/p' "$soak_log" | grep -v '^  host_seconds '
        echo '```'
    } >"$fig/soak.md"
    if ! grep -q '^soak passed$' "$fig/soak.md"; then
        echo "figures: the soak log holds no passed soak" >&2
        return 1
    fi
}

echo "figures: running the reports" >&2
pids=()
chip_figures & pids+=($!)
accuracy_figures & pids+=($!)
demo_figures & pids+=($!)
if [ $run_soak -eq 1 ] || [ -n "$soak_log" ]; then
    soak_figures & pids+=($!)
fi
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
if [ $failed -ne 0 ]; then
    echo "figures: a report failed" >&2
    exit 1
fi

# A table not measured in this run is compared as committed.
if [ ! -e "$fig/soak.md" ] && [ -e docs/figures/soak.md ]; then
    cp docs/figures/soak.md "$fig/soak.md"
fi
shopt -s nullglob
pages=(README.md docs/*.md)
shopt -u nullglob
if [ $check -eq 1 ]; then
    status=0
    for f in "$fig"/*.md; do
        name=$(basename "$f")
        if ! diff -u "docs/figures/$name" "$f" >"$work/diff.txt" 2>&1; then
            echo "figures: docs/figures/$name differs from what the current code gives:"
            cat "$work/diff.txt"
            status=1
        fi
    done
    for f in docs/figures/*.md; do
        name=$(basename "$f")
        if [ "$name" != host-timings.md ] && [ "$name" != soak.md ] && [ ! -e "$fig/$name" ]; then
            echo "figures: docs/figures/$name is no longer written by Bench/figures.sh"
            status=1
        fi
    done
    python3 Bench/figures_embed.py "$fig" --check "${pages[@]}" || status=1
    if [ $status -ne 0 ]; then
        echo "figures: run 'bash Bench/figures.sh' and commit what it writes"
        exit 1
    fi
    echo "figures: every table in docs/figures and the pages matches the current code"
    exit 0
fi

mkdir -p docs/figures
cp "$fig"/*.md docs/figures/
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "<!-- Written by \`bash Bench/figures.sh\`; host timings, never compared by --check. -->"
    echo "Measured on $(date -u '+%Y-%m-%d') on $cpu, $(nproc) cores, load average" \
        "$(cut -d' ' -f1 /proc/loadavg) at the end of the run:"
    echo
    echo '```'
    cat "$work/demo-host-time.txt"
    echo '```'
} >docs/figures/host-timings.md
python3 Bench/figures_embed.py docs/figures "${pages[@]}"
echo "figures: docs/figures/*.md written, the pages' tables filled"
