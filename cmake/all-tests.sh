#!/usr/bin/env bash
# Builds and runs every test: the host tests, the same under AddressSanitizer and UBSan, the
# static checks, a short fuzzing of the inputs from outside, then the chip image with its checks
# and the Cortex-M4 cross-check under QEMU, the chip images with the validated step detector and
# with the validated heart-rate estimator against the same budgets, and the chip image whose loop
# waits for interrupts with its checks. A three-day soak (Tests/soak/soak.sh 3) runs beside all of it, from a
# build of its own, and its figures close the run.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $HOST_PACKAGES $WINDOW_TEST_PACKAGES $LINT_PACKAGES $FUZZ_PACKAGES $TARGET_PACKAGES

# The soak's segments follow one another, so it starts first and runs beside the rest, on a copy
# of wristsim that the builds below leave alone; its log and segments go to a directory of their
# own. Should a step below fail, the soak is stopped with the script.
echo "== soak: build"
cmake --preset host
cmake --build --preset host --target wristsim
soak_dir="$(mktemp -d "${TMPDIR:-/tmp}/all-tests-soak.XXXXXX")"
soak_log="$soak_dir/soak.log"
cp build/host/Sim/app/wristsim "$soak_dir/wristsim"
WRISTSIM="$soak_dir/wristsim" SOAK_DIR="$soak_dir/chain" bash Tests/soak/soak.sh 3 >"$soak_log" 2>&1 &
soak_pid=$!
stop_soak() {
    if kill -0 "$soak_pid" 2>/dev/null; then
        kill $(ps -o pid= --ppid "$soak_pid") "$soak_pid" 2>/dev/null || true
    fi
}
trap stop_soak EXIT
echo "== soak: 3 days in the background, log $soak_log"

for preset in host asan; do
    echo "== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

echo "== lint"
bash cmake/lint.sh build/host

echo "== fuzz"
bash Tests/fuzz/run.sh 30

echo "== target"
cmake --preset target
cmake --build --preset target
ctest --preset target

echo "== target, validated step detector"
cmake --preset target-validated
cmake --build --preset target-validated --target wristcore
sh Platform/Target/size_report.sh build/target-validated/wristcore.elf

echo "== target, validated heart-rate estimator"
cmake --preset target-validated-hr
cmake --build --preset target-validated-hr --target wristcore icount
sh Platform/Target/size_report.sh build/target-validated-hr/wristcore.elf
python3 Tests/target/icount_report.py build/target-validated-hr

echo "== target, loop waiting for interrupts"
cmake --preset target-wfi
cmake --build --preset target-wfi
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
bash Bench/figures.sh --check --no-build --soak-log "$soak_log"
rm -rf "$soak_dir"
echo "all tests passed"
