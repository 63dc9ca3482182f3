#!/usr/bin/env python3
"""Writes a seeded chain of wristsim scenarios that together cover DAYS days on a wrist.

Each segment is one power-on of the watch: it starts from the memory chip's image that the
previous segment left (DIR/seg_NNN/eeprom.bin) and the phone's store (DIR/phone_store.json), and
the phone sets the calendar to where the last segment ended plus the outage. Within a segment:
the phone comes and goes, loses a third of the acknowledgements, answers late in some segments,
sends disconnect notices, set-time frames good and bad and raw noise; the serial line sees
receiver errors, the memory chip NACK bursts and slow write cycles, the accelerometer, the pulse
sensor, the charger and the touch controller bus errors; the charger raises faults, the wearer
touches the glass, walks and rests with a changing pulse, and the LSI drifts.

usage: soak_gen.py DAYS SEED DIR   (writes DIR/plan.json and DIR/seg_NNN.json)
"""
import datetime
import json
import math
import os
import random
import sys

LSI_CYCLES_PER_SECOND = 39936  # the calendar's prescalers: 128 x 312
BOOT_S = 12  # the watch talks about 7 s after power-on; the phone sets the clock after that
SECOND_SET_S = 40  # a second set-time, in case the first was lost on the line
QUIET_S = 3  # no other frame or line error this close to a set-time frame
FAULT_START_S = 30  # bus faults after start-up (an absent accelerometer at start-up is fatal)
START = datetime.datetime(2024, 6, 10, 6, 25, 0)

BAD_SET_TIMES = [
    [0, 24, 13, 1, 1, 10, 0, 0],  # month 13
    [0, 24, 2, 30, 5, 10, 0, 0],  # 30 February
    [0, 23, 2, 29, 3, 10, 0, 0],  # 29 February outside a leap year
    [0, 24, 6, 15, 6, 24, 0, 0],  # hour 24
    [0, 24, 6, 15, 6, 10, 60, 0],  # minute 60
    [0, 24, 6, 15, 8, 10, 0, 0],  # weekday 8
    [0, 24, 6, 15],  # cut short
    [0],
]
# Acknowledgements and set-time frames are not noise: a stray 03/04/06 would acknowledge a frame
# the phone never received, a stray 00 could set the clock.
NOT_NOISE = {0x00, 0x03, 0x04, 0x06}


def t(seconds):
    return "%.3fs" % seconds


def weekday(d):
    return d.isoweekday()


def set_time_frame_text(d):
    return d.strftime("%y-%m-%d %H:%M:%S")


class WatchClock:
    """The watch's calendar as a function of segment time, piecewise after each set-time."""

    def __init__(self, rate):
        self.rate = rate
        self.pieces = []  # (from_s, value at from_s)

    def set(self, at_s, value):
        self.pieces.append((at_s, value))

    def at(self, s):
        base_s, value = self.pieces[0]
        for from_s, v in self.pieces:
            if from_s <= s:
                base_s, value = from_s, v
        return value + datetime.timedelta(seconds=(s - base_s) * self.rate)


def seconds_into_hour(d):
    return d.minute * 60 + d.second + d.microsecond / 1e6


def near_full_hour(d, before_s, after_s):
    s = seconds_into_hour(d)
    return s < after_s or s > 3600 - before_s


def log_uniform(rng, lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def windows(rng, duration_s, count, lo_s, hi_s, earliest_s):
    """Up to `count` disjoint (from, to) windows of lo..hi seconds after earliest, in order."""
    out = []
    for _ in range(count):
        start = rng.uniform(earliest_s, max(earliest_s, duration_s - hi_s))
        out.append((start, start + rng.uniform(lo_s, hi_s)))
    out.sort()
    merged = []
    for w in out:
        if merged and w[0] <= merged[-1][1] + 0.1:
            continue
        merged.append(w)
    return merged


def make_segment(rng, index, true_start, duration_s, image, store, faults):
    lsi_hz = round(rng.uniform(39600, 40400), 1)
    clock = WatchClock(lsi_hz / LSI_CYCLES_PER_SECOND)
    clock.set(0, datetime.datetime(2024, 5, 21, 14, 40, 20))
    quiet = []  # times that other phone frames and line errors keep away from

    def true_at(s):
        return true_start + datetime.timedelta(seconds=s)

    set_times = []
    for at in (BOOT_S, SECOND_SET_S):
        value = true_at(at).replace(microsecond=0)
        set_times.append(
            {"at": t(at), "time": set_time_frame_text(value), "weekday": weekday(value)})
        clock.set(at, value)
        quiet.append(at)
    # Good set-times later on, where neither the watch's clock nor the true time is near a full
    # hour and no full hour lies between them (an hour lived twice would carry one label twice).
    for at in sorted(rng.uniform(600, max(601, duration_s - 600)) for _ in range(rng.randint(0, 2))):
        before, after = clock.at(at), true_at(at).replace(microsecond=0)
        lo, hi = min(before, after), max(before, after)
        if (near_full_hour(before, 300, 300) or near_full_hour(after, 300, 300)
                or lo.replace(minute=0, second=0, microsecond=0)
                != hi.replace(minute=0, second=0, microsecond=0)):
            continue
        set_times.append(
            {"at": t(at), "time": set_time_frame_text(after), "weekday": weekday(after)})
        clock.set(at, after)
        quiet.append(at)
        faults["set_time_good"] += 1
    faults["set_time_good"] += 2
    set_times.sort(key=lambda s: float(s["at"][:-1]))

    def is_quiet(s):
        return all(abs(s - q) > QUIET_S for q in quiet)

    # The phone: in range at power-on (it sets the clock), then away and back.
    connected = []
    s = 0.0
    in_range = True
    while s < duration_s:
        length = log_uniform(rng, 300, 4 * 3600) if in_range else log_uniform(rng, 120, 3 * 3600)
        if s == 0.0:
            length = max(length, SECOND_SET_S + 20)
        if in_range:
            connected.append({"from": t(s), "to": t(min(s + length, duration_s + 1))})
        else:
            faults["phone_away"] += 1
        s += length
        in_range = not in_range

    late = rng.random() < 0.4
    ack = {"live": 0.67, "hourly": 0.67, "backlog": 0.67,
           "delay_ms": rng.choice([1200, 1800, 2500]) if late else 50}
    if late:
        faults["late_ack_segments"] += 1

    hours = duration_s / 3600
    disconnects = []
    for _ in range(rng.randint(0, int(2 * hours) + 1)):
        at = rng.uniform(FAULT_START_S, duration_s)
        if is_quiet(at):
            disconnects.append(t(at))
    disconnects.sort(key=lambda x: float(x[:-1]))
    faults["disconnect_notice"] += len(disconnects)

    sends = []
    for _ in range(rng.randint(0, int(hours) + 1)):
        at = rng.uniform(FAULT_START_S, duration_s)
        if is_quiet(at):
            sends.append({"at": t(at), "bytes": rng.choice(BAD_SET_TIMES)})
            faults["set_time_bad"] += 1
    for _ in range(rng.randint(0, int(2 * hours) + 1)):
        at = rng.uniform(FAULT_START_S, duration_s)
        if is_quiet(at):
            first = rng.choice([b for b in range(256) if b not in NOT_NOISE])
            sends.append({"at": t(at),
                          "bytes": [first] + [rng.randrange(256) for _ in range(rng.randint(0, 20))]})
            faults["phone_noise"] += 1
    sends.sort(key=lambda x: float(x["at"][:-1]))

    line_errors = []
    for _ in range(rng.randint(0, int(3 * hours) + 1)):
        at = rng.uniform(FAULT_START_S, duration_s)
        if is_quiet(at):
            line_errors.append({"at": t(at), "kind": rng.choice(["framing", "noise", "overrun"])})
    line_errors.sort(key=lambda x: float(x["at"][:-1]))
    faults["serial_line_error"] += len(line_errors)

    def bus_faults(name, count, lo_s, hi_s):
        out = []
        for a, b in windows(rng, duration_s, count, lo_s, hi_s, FAULT_START_S):
            out.append({"kind": rng.choice(["nack", "bus_error", "timeout"]), "from": t(a), "to": t(b)})
        faults[name] += len(out)
        return out

    eeprom = {"write_cycle_ms": rng.choice([5, 5, 5, 8, 12, 15])}
    if eeprom["write_cycle_ms"] > 5:
        faults["eeprom_slow_segments"] += 1
    if image:
        eeprom["image"] = image
    nacks = []
    for a, b in windows(rng, duration_s, rng.randint(0, int(hours) + 1), 0.01, 0.3, FAULT_START_S):
        nacks.append({"kind": "nack", "from": t(a), "to": t(b)})
    eeprom["faults"] = nacks
    faults["eeprom_nack_burst"] += len(nacks)

    # Activity: walks of minutes to an hour between rests, now and then a run.
    activity = []
    s = rng.uniform(20, 600)
    while s < duration_s - 60:
        length = min(log_uniform(rng, 120, 3600), duration_s - s)
        kind = "run" if rng.random() < 0.1 else "walk"
        cadence = round(rng.uniform(2.4, 3.0) if kind == "run" else rng.uniform(1.5, 2.1), 2)
        activity.append({"kind": kind, "from": t(s), "to": t(s + length), "cadence": cadence})
        s += length + log_uniform(rng, 300, 3 * 3600)
    profile = []
    s = 0.0
    while s < duration_s + 600:
        profile.append({"at": t(s), "bpm": round(rng.uniform(55, 130), 1)})
        s += rng.uniform(300, 3600)

    charger_events = []
    for _ in range(rng.randint(0, 2)):
        charger_events.append({"at": t(rng.uniform(FAULT_START_S, duration_s)),
                               "fault": rng.randrange(1, 256)})
    charger_events.sort(key=lambda x: float(x["at"][:-1]))
    faults["charger_fault"] += len(charger_events)

    gestures = []
    kinds = ["up", "down", "left", "right", "click", "double_click", "long_press"]
    for _ in range(rng.randint(0, int(4 * hours) + 2)):
        gestures.append({"at": t(rng.uniform(FAULT_START_S, duration_s)),
                         "gesture": rng.choice(kinds),
                         "x": rng.randrange(240), "y": rng.randrange(240)})
    gestures.sort(key=lambda x: float(x["at"][:-1]))
    faults["touch_gesture"] += len(gestures)

    sensor_faults = rng.random() < 0.5
    scenario = {
        "duration": t(duration_s),
        "lsi_hz": lsi_hz,
        "accelerometer": {"activity": activity, "seed": rng.randrange(1 << 31),
                          "faults": bus_faults("accelerometer_bus_fault", rng.randint(0, 2) if sensor_faults else 0, 0.02, 1.0)},
        "pulse_sensor": {"profile": profile, "seed": rng.randrange(1 << 31),
                         "faults": bus_faults("pulse_sensor_bus_fault", rng.randint(0, 2) if sensor_faults else 0, 0.02, 1.0)},
        "eeprom": eeprom,
        "charger": {"events": charger_events,
                    "faults": bus_faults("charger_bus_fault", rng.randint(0, 1), 0.02, 1.0)},
        "touch": {"gestures": gestures,
                  "faults": bus_faults("touch_bus_fault", rng.randint(0, 1), 0.02, 1.0)},
        "bluetooth": {"line_errors": line_errors},
        "phone": {"store": store, "connected": connected, "ack": ack,
                  "seed": rng.randrange(1 << 31), "set_time": set_times,
                  "disconnect_notice": disconnects, "send": sends},
    }
    return scenario, clock


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    days, seed, out = float(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    if not days > 0:
        sys.exit("DAYS must be positive")
    rng = random.Random(seed)
    os.makedirs(out, exist_ok=True)
    store = os.path.abspath(os.path.join(out, "phone_store.json"))
    total_s = days * 86400
    faults = {k: 0 for k in [
        "power_cut", "phone_away", "late_ack_segments", "disconnect_notice", "set_time_good",
        "set_time_bad", "phone_noise", "serial_line_error", "eeprom_nack_burst",
        "eeprom_slow_segments", "accelerometer_bus_fault", "pulse_sensor_bus_fault",
        "charger_bus_fault", "touch_bus_fault", "charger_fault", "touch_gesture"]}
    segments = []
    elapsed = 0.0
    true_start = START + datetime.timedelta(seconds=rng.uniform(0, 3600))
    image = None
    index = 0
    while elapsed < total_s:
        duration = min(rng.uniform(2 * 3600, 10 * 3600), max(total_s - elapsed, 600))
        segment_seed = rng.randrange(1 << 32)
        while True:
            seg_faults = dict.fromkeys(faults, 0)
            scenario, clock = make_segment(random.Random(segment_seed), index, true_start,
                                           duration, image, store, seg_faults)
            # A power cut at the full hour may take the record being closed with it.
            if not near_full_hour(clock.at(duration), 60, 120):
                break
            duration += 180
        for k, v in seg_faults.items():
            faults[k] += v
        name = "seg_%03d" % index
        path = os.path.join(out, name + ".json")
        with open(path, "w") as f:
            json.dump(scenario, f, indent=1)
        outage = log_uniform(rng, 10, 3600)
        segments.append({"name": name, "scenario": path, "out": os.path.join(out, name),
                         "start": true_start.isoformat(), "duration_s": duration,
                         "outage_after_s": outage,
                         "sensor_faults": bool(scenario["accelerometer"]["faults"]
                                               or scenario["pulse_sensor"]["faults"])})
        image = os.path.abspath(os.path.join(out, name, "eeprom.bin"))
        elapsed += duration + outage
        true_start += datetime.timedelta(seconds=duration + outage)
        index += 1
    faults["power_cut"] = len(segments)
    with open(os.path.join(out, "plan.json"), "w") as f:
        json.dump({"days": days, "seed": seed, "segments": segments, "faults": faults}, f, indent=1)


if __name__ == "__main__":
    main()
