#!/usr/bin/env bash
# Static checks on our own code: clang-tidy's bug-prone checks on the firmware, with the host
# build's compile commands, and cppcheck's warnings on the firmware, the simulator and the tools.
# Usage: cmake/lint.sh HOST_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}

checks='-*,bugprone-*,-bugprone-easily-swappable-parameters,-bugprone-reserved-identifier'
checks+=',-bugprone-narrowing-conversions,-bugprone-implicit-widening-of-multiplication-result'
mapfile -t firmware < <(ls Core/Src/*/*.cpp)
clang-tidy -p "$build" --quiet --warnings-as-errors='*' --checks="$checks" "${firmware[@]}" \
    2> >(grep -v -E '^[0-9]+ warnings? generated|^Suppressed|^Use -header-filter' >&2)

cppcheck --quiet --std=c++17 --language=c++ --enable=warning,portability --inline-suppr \
    --error-exitcode=1 \
    --suppress=preprocessorErrorDirective:Sim/board/vectors.cpp \
    --suppress=memsetClassFloat \
    $(printf -- '-I %s ' Core/Inc/*) -I Platform/Inc -I Sim -I Sim/devices -I Sim/stimuli -I Sim/common \
    Core/Src Sim Tools Platform/Target
echo "lint: clean"
