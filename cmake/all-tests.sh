#!/usr/bin/env bash
# Builds and runs every test: the host tests, the same under AddressSanitizer and UBSan, the
# static checks, a short fuzzing of the inputs from outside, then the chip image with its checks
# and the Cortex-M4 cross-check under QEMU, the chip images with the validated step detector and
# with the validated heart-rate estimator against the same budgets, and the chip image whose loop
# waits for interrupts with its checks. A one-day soak (Tests/soak/soak.sh 1) runs beside all of
# it, from a copy of the host build's wristsim, and its figures close the run; the longer soaks
# are commands of their own (docs/testing.md).
#
# Builds use every core the script may run on (nproc: the affinity mask, so `taskset -c 0,1`
# gives 2); WRIST_JOBS sets another count, SOAK_DAYS another soak. The test runs take at least 8
# tests at a time however few the cores: the runs paced to real time mostly wait, and the long
# whole-watch runs then start beside the short ones instead of at the end, alone.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $HOST_PACKAGES $WINDOW_TEST_PACKAGES $LINT_PACKAGES $FUZZ_PACKAGES $TARGET_PACKAGES
jobs="${WRIST_JOBS:-$(nproc)}"
test_jobs=$((jobs > 8 ? jobs : 8))
soak_days="${SOAK_DAYS:-1}"

# The soak's segments follow one another, so it starts first and runs beside the rest, on a copy
# of wristsim that the builds below leave alone; its log and segments go to a directory of their
# own. Should a step below fail, the soak is stopped with the script.
echo "== soak: build"
cmake --preset host
cmake --build --preset host --target wristsim -j "$jobs"
soak_dir="$(mktemp -d "${TMPDIR:-/tmp}/all-tests-soak.XXXXXX")"
soak_log="$soak_dir/soak.log"
cp build/host/Sim/app/wristsim "$soak_dir/wristsim"
WRISTSIM="$soak_dir/wristsim" SOAK_DIR="$soak_dir/chain" bash Tests/soak/soak.sh "$soak_days" >"$soak_log" 2>&1 &
soak_pid=$!
stop_soak() {
    if kill -0 "$soak_pid" 2>/dev/null; then
        kill $(ps -o pid= --ppid "$soak_pid") "$soak_pid" 2>/dev/null || true
    fi
}
trap stop_soak EXIT
echo "== soak: $soak_days days in the background, log $soak_log"

for preset in host asan; do
    echo "== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$test_jobs"
done

echo "== lint"
bash cmake/lint.sh build/host

echo "== fuzz"
bash Tests/fuzz/run.sh 30

echo "== target"
cmake --preset target
cmake --build --preset target -j "$jobs"
ctest --preset target

echo "== target, validated step detector"
cmake --preset target-validated
cmake --build --preset target-validated --target wristcore -j "$jobs"
sh Platform/Target/size_report.sh build/target-validated/wristcore.elf

echo "== target, validated heart-rate estimator"
cmake --preset target-validated-hr
cmake --build --preset target-validated-hr --target wristcore icount -j "$jobs"
sh Platform/Target/size_report.sh build/target-validated-hr/wristcore.elf
python3 Tests/target/icount_report.py build/target-validated-hr

echo "== target, loop waiting for interrupts"
cmake --preset target-wfi
cmake --build --preset target-wfi -j "$jobs"
ctest --preset target-wfi

echo "== soak (waiting for it)"
soak_status=0
wait "$soak_pid" || soak_status=$?
trap - EXIT
cat "$soak_log"
if [ "$soak_status" -ne 0 ]; then
    echo "soak failed (log and segments in $soak_dir)"
    exit 1
fi
# The docs' tables of measured figures, the soak's among them, against what the current code
# gives, from the builds above (no rebuild): fails when one differs, naming it.
echo "== figures"
# The soak's table is that of the one-day soak: a longer one (SOAK_DAYS) is not compared.
if [ "$soak_days" = 1 ]; then
    bash Bench/figures.sh --check --no-build --soak-log "$soak_log"
else
    bash Bench/figures.sh --check --no-build
fi
rm -rf "$soak_dir"
echo "all tests passed"
