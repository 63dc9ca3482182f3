#!/usr/bin/env bash
# Builds and runs every test: the host tests, the same under AddressSanitizer and UBSan, the
# static checks, a short fuzzing of the inputs from outside, then the chip image with its checks
# and the Cortex-M4 cross-check under QEMU, and the chip image with the validated step detector
# against the same budgets.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $HOST_PACKAGES $WINDOW_TEST_PACKAGES $LINT_PACKAGES $FUZZ_PACKAGES $TARGET_PACKAGES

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
echo "all tests passed"
