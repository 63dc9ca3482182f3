#!/usr/bin/env bash
# The step detectors' cost on the Cortex-M4, in instructions per FIFO burst of 32 samples: the
# target build's steps_cost_default.elf and steps_cost_validated.elf run ten minutes of a synthetic
# walk under QEMU (mps2-an386) with -icount shift=0, where SysTick ticks count instructions.
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/packages.sh
ensure_packages $TARGET_PACKAGES
cmake --preset target >/dev/null
cmake --build --preset target --target steps_cost_default steps_cost_validated >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for detector in default validated; do
    timeout 300 qemu-system-arm -M mps2-an386 -nographic -monitor none -icount shift=0 \
        -chardev file,id=out,path="$work/$detector.txt" \
        -semihosting-config enable=on,target=native,chardev=out \
        -kernel "build/target/steps_cost_$detector.elf" </dev/null >/dev/null
    cat "$work/$detector.txt"
done
