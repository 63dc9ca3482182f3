#!/usr/bin/env python3
"""Checks a soak chain written by soak_gen.py and run by soak.sh, and prints its figures.

Per segment (DIR/seg_NNN: summary.json, console.txt, eeprom.bin) and over the chain:
  - no halt; no ERROR: console line that the segment's injected faults do not explain;
  - every full hour the watch lived through, with the record it closed (the firmware's own
    record, as wristsim logged it half a second after the hour), reached the phone (the phone
    store, carried across segments, and the records received in each segment), or is still
    waiting in the final memory image; distinct labels; duplicates counted; none lost, none
    invented, none corrupted (steps and heart rate equal to the watch's record);
  - the firmware's heap: nothing held at the end of any loop pass that allocated (a heart-rate
    window runs within one pass), peak and end figures;
  - the day's step count restarts at midnight.

usage: soak_check.py DIR      exit status 0 when every check passed
"""
import json
import os
import sys

EEPROM_SIZE = 1024
DATA_OFFSET = 16
DATA_LENGTH = 6
# Steps the day's count can gather between midnight and the record's reading half a second on.
MIDNIGHT_SLACK_STEPS = 5
# A healthy pulse sensor gives a heart-rate window every few seconds (some 600 an hour).
HEALTHY_WINDOWS_PER_HOUR = 300
# An ERROR: line and the injected faults that explain it.
EXPLAINED_ERRORS = {
    "ERROR: Cannot read from MAX Sensor.": "pulse_sensor",
    "ERROR: PULSE SENSOR INIT FAILED": "pulse_sensor",
    "ERROR: TOUCH INIT FAILED": "touch",
}


def read_json(path):
    with open(path) as f:
        return json.load(f)


def read_lines(path):
    with open(path, errors="replace") as f:
        return f.read().splitlines()


def label(r):
    return (r["month"], r["day"], r["hour"])


def content(r):
    return (r["steps"], r["bpm"])


def ring_records(image):
    """The records waiting in a memory image: from the stored read index to the write index."""
    if len(image) < EEPROM_SIZE:
        image = image + b"\xff" * (EEPROM_SIZE - len(image))
    read = image[0] | image[1] << 8
    write = image[2] | image[3] << 8
    if not (DATA_OFFSET <= read < EEPROM_SIZE and DATA_OFFSET <= write < EEPROM_SIZE):
        return None
    out = []
    i = read
    while i != write and len(out) <= (EEPROM_SIZE - DATA_OFFSET) // DATA_LENGTH:
        b = [image[(i + k - DATA_OFFSET) % (EEPROM_SIZE - DATA_OFFSET) + DATA_OFFSET]
             for k in range(DATA_LENGTH)]
        out.append({"month": b[0], "day": b[1], "hour": b[2], "bpm": b[3],
                    "steps": b[4] | b[5] << 8})
        i += DATA_LENGTH
        if i >= EEPROM_SIZE:
            i = DATA_OFFSET + (i - EEPROM_SIZE)
    return out


def check(directory):
    plan = read_json(os.path.join(directory, "plan.json"))
    failures = []
    figures = {"segments": 0, "halts": 0, "virtual_hours": 0.0, "hours_lived": 0,
               "records_received": 0, "records_delivered": 0, "duplicates": 0,
               "records_lost": 0, "records_invented": 0, "records_corrupted": 0,
               "waiting_in_memory": 0, "errors_explained": 0, "errors_unexplained": 0,
               "heart_rate_windows": 0, "heap_peak_bytes": 0, "heap_left_after_window_bytes": 0,
               "heap_in_use_at_end_bytes": 0, "midnights": 0, "midnight_restarts": 0,
               "steps_true": 0, "steps_counted_in_hours": 0,
               "heart_rate_stalled_segments": 0, "step_count_stalled_segments": 0}
    lived = {}  # label -> the watch's record (the last closing of that label)
    lived_twice = 0
    received = {}  # label -> list of (steps, bpm) as the phone got them
    wall = {}
    times_path = os.path.join(directory, "wall_times.txt")
    if os.path.exists(times_path):
        for line in read_lines(times_path):
            name, seconds = line.split()
            wall[name] = float(seconds)

    for seg in plan["segments"]:
        name, out = seg["name"], seg["out"]
        scenario = read_json(seg["scenario"])
        try:
            s = read_json(os.path.join(out, "summary.json"))
        except OSError:
            failures.append("%s: no summary (the segment did not run)" % name)
            continue
        figures["segments"] += 1
        figures["virtual_hours"] += s["virtual_seconds"] / 3600
        figures["steps_true"] += s["steps_true"]
        # Not failed, shown: a heart-rate chain or a step count that stopped within the segment.
        hours = s["virtual_seconds"] / 3600
        if hours > 1 and s["heap"]["allocating_passes"] < HEALTHY_WINDOWS_PER_HOUR * hours:
            figures["heart_rate_stalled_segments"] += 1
        closed = [h for h in s["phone"]["hours_passed"] if "record" in h]
        counted = s["steps_counted"]
        if closed:
            counted += sum(h["record"]["steps"] for h in closed) - closed[-1]["day_steps"]
        if s["steps_true"] > 1000 and counted < s["steps_true"] / 2:
            figures["step_count_stalled_segments"] += 1
        if s["halted"]:
            figures["halts"] += 1
            failures.append("%s: halted: %s" % (name, s["halt_reason"]))
        # Console errors and what explains them.
        for line in read_lines(os.path.join(out, "console.txt")):
            line = line.rstrip("\r")
            if not line.startswith("ERROR:"):
                continue
            device = next((d for text, d in EXPLAINED_ERRORS.items() if line.startswith(text)), None)
            if device is not None and scenario[device]["faults"]:
                figures["errors_explained"] += 1
            else:
                figures["errors_unexplained"] += 1
                failures.append("%s: console error no fault explains: %s" % (name, line))
        # The heap.
        heap = s["heap"]
        figures["heart_rate_windows"] += heap["allocating_passes"]
        figures["heap_peak_bytes"] = max(figures["heap_peak_bytes"], heap["peak_bytes"])
        figures["heap_left_after_window_bytes"] = max(figures["heap_left_after_window_bytes"],
                                                      heap["worst_after_pass_bytes"])
        figures["heap_in_use_at_end_bytes"] = max(figures["heap_in_use_at_end_bytes"],
                                                  heap["in_use_bytes"])
        if heap["passes_left_in_use"] or heap["in_use_bytes"]:
            failures.append("%s: heap not given back: %d windows left %d bytes in use, %d at the end"
                            % (name, heap["passes_left_in_use"], heap["worst_after_pass_bytes"],
                               heap["in_use_bytes"]))
        # The hours the watch lived and the records it closed them with.
        phone = s["phone"]
        previous_day_steps = None
        for h in phone["hours_passed"]:
            if "record" not in h:
                continue  # the run ended within half a second of the hour
            figures["hours_lived"] += 1
            r = h["record"]
            if label(r) != (h["month"], h["day"], h["hour"]):
                failures.append("%s: record labelled %s at the full hour %s"
                                % (name, label(r), (h["month"], h["day"], h["hour"])))
            if label(r) in lived:
                lived_twice += 1
            lived[label(r)] = r
            figures["steps_counted_in_hours"] += r["steps"]
            if h["hour"] == 0:
                figures["midnights"] += 1
                if h["day_steps"] <= MIDNIGHT_SLACK_STEPS:
                    figures["midnight_restarts"] += 1
                else:
                    failures.append("%s: the day's steps read %d just after midnight %s (before: %s)"
                                    % (name, h["day_steps"], label(r), previous_day_steps))
            previous_day_steps = h["day_steps"]
        for r in phone["records"]:
            figures["records_received"] += 1
            received.setdefault(label(r), []).append(content(r))

    if lived_twice:
        failures.append("%d hour labels were lived twice (the clock went back over a full hour)"
                        % lived_twice)
    # The phone's store at the end holds what every segment delivered.
    store_path = os.path.join(directory, "phone_store.json")
    store = {}
    if os.path.exists(store_path):
        for r in read_json(store_path):
            store[label(r)] = content(r)
    last = plan["segments"][-1]
    image_path = os.path.join(last["out"], "eeprom.bin")
    waiting = []
    if os.path.exists(image_path):
        with open(image_path, "rb") as f:
            waiting = ring_records(f.read())
    if waiting is None:
        failures.append("the final memory image holds indices outside the ring")
        waiting = []
    waiting_by_label = {}
    for r in waiting:
        waiting_by_label.setdefault(label(r), []).append(content(r))

    for lab, r in sorted(lived.items()):
        want = content(r)
        got = received.get(lab, [])
        if got:
            figures["records_delivered"] += 1
            figures["duplicates"] += len(got) - 1
            if any(g != want for g in got) or store.get(lab) != want:
                figures["records_corrupted"] += 1
                failures.append("hour %s: the watch closed it with steps, bpm %s; the phone got %s"
                                " and stores %s" % (lab, want, got, store.get(lab)))
        elif lab in waiting_by_label:
            figures["waiting_in_memory"] += 1
            if any(w != want for w in waiting_by_label[lab]):
                figures["records_corrupted"] += 1
                failures.append("hour %s: the watch closed it with %s; the memory holds %s"
                                % (lab, want, waiting_by_label[lab]))
        else:
            figures["records_lost"] += 1
            failures.append("hour %s (steps, bpm %s) reached neither the phone nor the memory"
                            % (lab, want))
    for lab, got in sorted(received.items()):
        if lab not in lived:
            figures["records_invented"] += len(got)
            failures.append("the phone got a record for %s, an hour the watch never closed: %s"
                            % (lab, got))
    for lab in sorted(store):
        if lab not in lived:
            failures.append("the phone's store holds %s, an hour the watch never closed" % (lab,))

    figures["virtual_hours"] = round(figures["virtual_hours"], 2)
    figures["host_seconds"] = round(sum(wall.values()), 1)
    return plan, figures, failures


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    plan, figures, failures = check(sys.argv[1])
    print("soak figures (%s days, seed %s):" % (plan["days"], plan["seed"]))
    for key, value in figures.items():
        print("  %-30s %s" % (key, value))
    print("faults injected:")
    for key, value in plan["faults"].items():
        print("  %-30s %s" % (key, value))
    for f in failures:
        print("FAIL: " + f)
    print("soak %s" % ("passed" if not failures else "FAILED (%d checks)" % len(failures)))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
