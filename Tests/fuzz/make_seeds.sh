#!/usr/bin/env bash
# Writes the seed corpora of the whole-watch and database targets into Tests/fuzz/corpus (they are
# committed; run this only to make them again). The memory-chip image comes from a wristsim run
# (build/host), the databases from the sqlite3 shell with wristlink's own layouts.
set -euo pipefail
cd "$(dirname "$0")/../.."
corpus=Tests/fuzz/corpus
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz_seeds.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- the phone link: the first byte sets where the line goes idle (after every n-th byte).
d=$corpus/phone_link
mkdir -p "$d"
printf '\x08\x00\x18\x06\x0f\x06\x09\x1e\x00' > "$d/set_time"                 # 24-06-15 09:30:00
printf '\x08\x00\x18\x02\x1e\x06\x09\x1e\x00' > "$d/set_time_feb30"           # no such day
printf '\x08\x00\x17\x0d\x01\x06\x19\x3c\x3c' > "$d/set_time_out_of_range"
printf '\x08\x00\x18\x0d\x0f\x06\x09\x1e\x00' > "$d/set_time_month13"
printf '\x01\x03\x04\x06\x06\x01\x02' > "$d/acknowledgements"                  # one frame a byte
printf '\x04OK\r\nOK\r\nOK\r\nOK\r\nOK\r\n' > "$d/module_replies"
printf '\x00\x00\x18\x06\x0f\x06\x09\x1e' > "$d/set_time_short"                # one byte short
head -c 200 /dev/zero | tr '\0' '\006' | sed 's/^/\x00/' > "$d/overlong_frame" # past the buffer

# --- the memory chip at start-up: a real image, its indices wrapped, off the grid, and erased.
d=$corpus/eeprom_image
mkdir -p "$d"
cat > "$work/records.json" <<'JSON'
{"duration": "200s",
 "phone": {"ack": {"live": 1.0, "hourly": 0.0, "backlog": 0.0},
           "set_time": [{"at": "2s", "time": "26-12-30 08:59:50"},
                        {"at": "17s", "time": "26-12-30 09:59:52"},
                        {"at": "32s", "time": "26-12-30 10:59:52"},
                        {"at": "47s", "time": "26-12-30 11:59:52"},
                        {"at": "62s", "time": "26-12-30 12:59:52"}]},
 "accelerometer": {"activity": [{"kind": "walk", "from": "1s", "to": "199s", "cadence": 1.8}]}}
JSON
build/host/Sim/app/wristsim --scenario "$work/records.json" --out "$work/run" >/dev/null
cp "$work/run/eeprom.bin" "$d/records"
python3 - "$d" <<'PY'
import sys
d = sys.argv[1]
real = bytearray(open(d + "/records", "rb").read())
def with_indices(read, write):
    img = bytearray(real)
    img[0:4] = bytes([read & 0xFF, read >> 8, write & 0xFF, write >> 8])
    return img
open(d + "/wrapped", "wb").write(with_indices(1018, 40))
open(d + "/off_grid", "wb").write(with_indices(17, 46))
open(d + "/beyond_chip", "wb").write(with_indices(16, 1030))
open(d + "/full_ring", "wb").write(with_indices(22, 16))
open(d + "/erased", "wb").write(b"")
PY

# --- the chips' answers: the first byte's low bit chooses from when they are the input's (0: after
# the start-up, 1: from power-on). The real chip models' answers over a run from either point,
# their first 1000 bytes (the models answer the rest), and buses stuck high and low.
d=$corpus/device_answers
mkdir -p "$d"
rm -f "$d"/*
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_device_answers >/dev/null
for from in 0 1; do
    printf "\\x0$from" > "$work/mode"
    FUZZ_RECORD_ANSWERS="$work/answers" build/fuzz/fuzz_device_answers "$work/mode" >/dev/null 2>&1
    cat "$work/mode" "$work/answers" > "$d/recorded_$from"
    head -c 1000 "$d/recorded_$from" > "$d/recorded_head_$from"
done
{ printf '\x00'; head -c 512 /dev/zero | tr '\0' '\377'; } > "$d/stuck_high"
{ printf '\x00'; head -c 512 /dev/zero; } > "$d/stuck_low"
{ printf '\x01'; head -c 512 /dev/zero; } > "$d/stuck_low_from_power_on"

# --- the database: wristlink's layouts 2 and 1, a newer one, a foreign SQLite file, a damaged
# one and a text.
d=$corpus/database
mkdir -p "$d"
layout1="PRAGMA page_size=512;
CREATE TABLE hours (hour_start TEXT PRIMARY KEY NOT NULL, steps INTEGER NOT NULL CHECK (steps >= 0),
 bpm INTEGER CHECK (bpm IS NULL OR bpm > 0), via TEXT NOT NULL CHECK (via IN ('live', 'backlog')),
 received_at TEXT NOT NULL);
PRAGMA application_id = 1465011275; PRAGMA user_version = 1;
INSERT INTO hours VALUES ('2026-12-30T09:00:00', 412, 74, 'live', '2026-12-30T09:00:03');
INSERT INTO hours VALUES ('2026-12-30T10:00:00', 0, NULL, 'backlog', '2026-12-30T12:01:10');"
layout2="CREATE TABLE watch_clock (id INTEGER PRIMARY KEY CHECK (id = 1),
 watch_time TEXT NOT NULL, set_at_unix INTEGER NOT NULL);
PRAGMA user_version = 2;
INSERT INTO watch_clock VALUES (1, '2026-12-30 08:59:50', 1798621190);"
# Every file but lost_index_rows, which the fuzzer found (a wristlink database whose key index
# lacks the table's rows) and which is kept as it came.
find "$d" -type f ! -name lost_index_rows -delete
sqlite3 "$d/layout1" "$layout1"
sqlite3 "$d/layout2" "$layout1 $layout2"
sqlite3 "$d/newer" "$layout1 $layout2 PRAGMA user_version = 3;"
sqlite3 "$d/negative_layout" "$layout1 PRAGMA user_version = -3;"
sqlite3 "$d/foreign" "PRAGMA page_size=512; CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);
 INSERT INTO notes VALUES (1, 'not a watch');"
head -c 700 "$d/layout2" > "$d/truncated"
printf 'hour_start,steps,bpm\n2026-12-30T09:00:00,412,74\n' > "$d/text"
echo "seeds written to $corpus"
