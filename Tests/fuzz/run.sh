#!/usr/bin/env bash
# Builds the libFuzzer targets of the inputs from outside with clang under AddressSanitizer and
# UBSan (the fuzz preset, Tests/fuzz/CMakeLists.txt), and fuzzes each for a while, the targets
# side by side:
#   scenario, recordings, link_frames   scenario files, recorded CSV, the phone's frame codec
#   database                            the file wristlink opens as its database
#   phone_link                          bytes from the phone on a running watch's serial line
#   eeprom_image                        the memory chip's contents at the watch's start-up
#   device_answers                      what the touch controller, accelerometer, pulse sensor and
#                                       charger answer on their buses
# Seeds: the repository's scenarios and recordings, and the committed corpora of Tests/fuzz/corpus
# (copied, so what the fuzzer adds stays in build/fuzz).
# Usage: Tests/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...] (default 30, every target).
# FUZZ_FORK=N runs each of the three whole-watch targets in N worker processes (libFuzzer's
# -fork), for long runs on a machine with the cores: a watch input costs about a second.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
shift || true
out=build/fuzz
all_targets=(scenario recordings link_frames database phone_link eeprom_image device_answers)
targets=("${@:-${all_targets[@]}}")
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target $(printf "fuzz_%s " "${targets[@]}") >/dev/null

# Seed corpora of the readers: the scenarios the tests use, and the heads of the recordings.
rm -rf "$out"/corpus_*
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
for t in database phone_link eeprom_image device_answers; do
    cp -r "Tests/fuzz/corpus/$t" "$out/corpus_$t"
done

max_len() {
    case $1 in
    database) echo 20000 ;;   # SQLite files of a few pages
    phone_link) echo 1025 ;;  # the idle byte and 1 KB from the phone
    eeprom_image) echo 1024 ;; # the chip's size
    *) echo 4096 ;;
    esac
}

fork_option() {
    case $1 in
    phone_link | eeprom_image | device_answers)
        if [ "${FUZZ_FORK:-0}" -gt 1 ]; then echo "-fork=$FUZZ_FORK"; fi ;;
    esac
}

for target in "${targets[@]}"; do
    "$out/fuzz_$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=20 \
        $(fork_option "$target") -print_final_stats=1 -artifact_prefix="$out/$target-" \
        "$out/corpus_$target" >"$out/fuzz_$target.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    log="$out/fuzz_$target.log"
    if ! wait "${pids[$i]}"; then
        grep -E "^(==|SUMMARY|fuzz:|    #)" "$log" | head -40
        echo "fuzz: $target failed; the input is in $out/$target-* (log: $log)"
        failed=1
        continue
    fi
    # Edges: those instrumented in the program, and the most any report of the run covered.
    edges=$( (grep -oE "\([0-9]+ inline" "$log" || true) | head -1 | tr -dc '0-9')
    cov=$( (grep -oE "cov: [0-9]+" "$log" || true) | tr -dc '0-9\n' | sort -n | tail -1)
    runs=$( (grep -E "^stat::number_of_executed_units" "$log" || true) | tr -dc '0-9')
    if [ -z "$runs" ]; then # fork mode reports only its running total
        runs=$( (grep -oE "^#[0-9]+" "$log" || true) | tr -d '#' | sort -n | tail -1)
    fi
    corpus=$(find "$out/corpus_$target" -type f | wc -l)
    echo "fuzz: $target: ${runs:-?} runs in ${seconds}s, corpus $corpus inputs," \
        "edges covered ${cov:-?} of ${edges:-?}"
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: no crash"
