#!/usr/bin/env bash
# The validated step detector on the shared recordings replayed slower, faster, weaker and
# stronger, and on the normal and fast wrist walks slowed to slow-walk cadences: a stand-in for
# recordings of the same kinds that are not shared (see Bench/step_robustness.py). Prints
# Markdown tables. WRISTLAB=path measures another wristlab build.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${WRISTLAB:-}" ]; then
    cmake --preset host >/dev/null
    cmake --build --preset host --target wristlab >/dev/null
fi
exec python3 Bench/step_robustness.py "${WRISTLAB:-build/host/Tools/wristlab/wristlab}" "$@"
