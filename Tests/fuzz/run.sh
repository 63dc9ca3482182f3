#!/usr/bin/env bash
# Builds the libFuzzer targets of the inputs from outside (scenario files, recorded CSV) with
# clang under AddressSanitizer and UBSan, and fuzzes each for a while from the repository's own
# examples. Usage: Tests/fuzz/run.sh [SECONDS_PER_TARGET] (default 30).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
out=build/fuzz
mkdir -p "$out"

flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -ffp-contract=off -ICore/Inc -IPlatform/Inc -ISim -ISim/devices -ISim/app -ITools/linkproto)
clang++ "${flags[@]}" Tests/fuzz/fuzz_scenario.cpp Sim/app/scenario.cpp Tools/linkproto/linkproto.cpp \
    -o "$out/fuzz_scenario"
clang++ "${flags[@]}" Tests/fuzz/fuzz_link_frames.cpp Tools/linkproto/linkproto.cpp \
    -o "$out/fuzz_link_frames"
clang++ "${flags[@]}" Tests/fuzz/fuzz_recordings.cpp Sim/devices/accel_csv.cpp \
    Sim/devices/ppg_csv.cpp Sim/devices/recording_csv.cpp -o "$out/fuzz_recordings"

# Seed corpora: the scenarios the tests use, and the heads of the recordings.
rm -rf "$out/corpus_scenario" "$out/corpus_recordings" "$out/corpus_link_frames"
mkdir -p "$out/corpus_scenario" "$out/corpus_recordings" "$out/corpus_link_frames"
cp Tests/system/scenarios/*.json "$out/corpus_scenario/"
for f in Tests/data/steps/*.csv Tests/data/ppg/*.csv; do
    head -c 2000 "$f" > "$out/corpus_recordings/$(basename "$f")"
done

# The watch's frames back to back, and a set-time frame.
printf '\x03\x00\x10\x00\x48\x04\x01\x18\x05\x15\x0f\x10\x00\x48\x06\x00' \
    > "$out/corpus_link_frames/frames"
printf '\x06\x01\x05\x15\x0f\x48\x10\x00' > "$out/corpus_link_frames/backlog"
printf '\x00\x18\x06\x0f\x06\x09\x1e\x00' > "$out/corpus_link_frames/set_time"

for target in scenario recordings link_frames; do
    echo "fuzzing $target for ${seconds}s"
    log="$out/fuzz_$target.log"
    if ! "$out/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus_$target" >"$log" 2>&1; then
        grep -E "^(==|SUMMARY|    #)" "$log" | head -40
        echo "fuzz: $target failed; the input is in $out/crash-* (log: $log)"
        exit 1
    fi
    grep -E "^stat::(number_of_executed_units|new_units_added)" "$log"
done
echo "fuzz: no crash"
