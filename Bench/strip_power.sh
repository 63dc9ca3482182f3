#!/usr/bin/env bash
# Takes the power model's outputs out of a wristsim output directory, so that two binaries whose
# only difference is the power model compare byte for byte on the rest: summary.json loses its
# `power` section, timeline_power.csv goes, the timeline's PNG is replaced by the pixels of its
# part above the power lane (its first 900 rows) and the SVG, which carries the lane in its
# drawing, goes. A report file given after the directory loses its "power" line.
# Usage: Bench/strip_power.sh OUT_DIR [REPORT_FILE]
set -euo pipefail
dir=$1
if [ -f "$dir/summary.json" ]; then
    jq --indent 2 'del(.power)' "$dir/summary.json" >"$dir/summary.json.tmp"
    mv "$dir/summary.json.tmp" "$dir/summary.json"
fi
rm -f "$dir/timeline_power.csv" "$dir/timeline.svg"
if [ -f "$dir/timeline.png" ]; then
    convert "$dir/timeline.png" ppm:- | python3 -c '
import hashlib, sys
data = sys.stdin.buffer.read()
fields, pos = [], 0
while len(fields) < 4:  # P6, width, height, maximum, each ended by white space
    while data[pos:pos + 1].isspace():
        pos += 1
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
width, rows = int(fields[1]), min(int(fields[2]), 900)
pixels = data[pos + 1:pos + 1 + width * rows * 3]
print(width, rows, hashlib.sha1(pixels).hexdigest())' >"$dir/timeline.png.pixels"
    rm "$dir/timeline.png"
fi
if [ $# -ge 2 ] && [ -f "$2" ]; then
    grep -v '^  power       ' "$2" >"$2.tmp" || true
    mv "$2.tmp" "$2"
fi
