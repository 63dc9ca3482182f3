#!/usr/bin/env python3
"""The soak's checks on a small hand-made chain of two power-ons: a sound chain passes, and each
kind of fault the checks exist for is caught (or, for what the design allows, counted)."""
import copy
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak_check  # noqa: E402


def rec(day, hour, steps, bpm):
    return {"month": 6, "day": day, "hour": hour, "steps": steps, "bpm": bpm}


def hour_line(day, hour, steps, bpm, day_steps):
    line = {"year": 24, "month": 6, "day": day, "hour": hour}
    line.update({"record": rec(day, hour, steps, bpm), "day_steps": day_steps})
    return line


def summary(hours, records):
    return {"virtual_seconds": 7200.0, "halted": False, "halt_reason": "", "steps_true": 900,
            "steps_counted": 890,
            "heap": {"allocations": 2400, "frees": 2400, "in_use_bytes": 0, "peak_bytes": 1920,
                     "allocating_passes": 1200, "passes_left_in_use": 0,
                     "worst_after_pass_bytes": 0},
            "phone": {"hours_passed": hours, "records": records}}


def image(read, write, records):
    """A memory image whose ring holds `records` from byte `read` on (wrapping at the end)."""
    data = bytearray(b"\x00" * 1024)
    data[0:4] = bytes([read & 0xFF, read >> 8, write & 0xFF, write >> 8])
    i = read
    for r in records:
        for b in (r["month"], r["day"], r["hour"], r["bpm"], r["steps"] & 0xFF, r["steps"] >> 8):
            data[i] = b
            i = 16 if i + 1 >= 1024 else i + 1
    return bytes(data)


# Two power-ons: 22:00 and 23:00 on the 10th, then midnight and 01:00; 01:00 never reached the
# phone and waits in the memory, stored across the ring's end.
SOUND = {
    "seg_000": summary([hour_line(10, 22, 500, 70, 4000), hour_line(10, 23, 300, 72, 4300)],
                       [rec(10, 22, 500, 70), rec(10, 23, 300, 72), rec(10, 23, 300, 72)]),
    "seg_001": summary([hour_line(11, 0, 250, 66, 2), hour_line(11, 1, 90, 61, 92)],
                       [rec(11, 0, 250, 66)]),
}
WAITING = [rec(11, 1, 90, 61)]


class SoakCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="soak_check_")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def chain(self, summaries, console=None, waiting=None, store=None, pulse_faults=False):
        segments = []
        for name, s in summaries.items():
            out = os.path.join(self.dir, name)
            os.makedirs(out)
            with open(os.path.join(out, "summary.json"), "w") as f:
                json.dump(s, f)
            with open(os.path.join(out, "console.txt"), "w") as f:
                f.write((console or {}).get(name, "DEBUG: STEP NUM 1\r\n"))
            scenario = {d: {"faults": []} for d in ("pulse_sensor", "touch")}
            if pulse_faults:
                scenario["pulse_sensor"]["faults"] = [{"kind": "nack", "from": "1s", "to": "2s"}]
            path = os.path.join(self.dir, name + ".json")
            with open(path, "w") as f:
                json.dump(scenario, f)
            segments.append({"name": name, "scenario": path, "out": out})
        with open(os.path.join(segments[-1]["out"], "eeprom.bin"), "wb") as f:
            f.write(image(1018, 1018 + 6 - 1008, WAITING if waiting is None else waiting))
        if store is None:
            store = [r for s in summaries.values() for r in s["phone"]["records"]]
        with open(os.path.join(self.dir, "phone_store.json"), "w") as f:
            json.dump(store, f)
        with open(os.path.join(self.dir, "plan.json"), "w") as f:
            json.dump({"days": 0.2, "seed": 1, "segments": segments, "faults": {}}, f)
        return soak_check.check(self.dir)

    def test_a_sound_chain_passes_with_its_duplicate_counted(self):
        _, figures, failures = self.chain(SOUND)
        self.assertEqual(failures, [])
        self.assertEqual(figures["hours_lived"], 4)
        self.assertEqual(figures["records_delivered"], 3)
        self.assertEqual(figures["waiting_in_memory"], 1)
        self.assertEqual(figures["duplicates"], 1)
        self.assertEqual(figures["midnight_restarts"], 1)

    def test_each_fault_is_caught(self):
        def lose_waiting(s):
            return {"waiting": []}

        def corrupt(s):
            s["seg_000"]["phone"]["records"][1]["steps"] = 301

        def invent(s):
            s["seg_001"]["phone"]["records"].append(rec(12, 5, 1, 1))

        def leak(s):
            s["seg_001"]["heap"].update({"passes_left_in_use": 3, "worst_after_pass_bytes": 960})

        def halt(s):
            s["seg_000"].update({"halted": True, "halt_reason": "Error_Handler"})

        def no_midnight_restart(s):
            s["seg_001"]["phone"]["hours_passed"][0]["day_steps"] = 4301

        def relabel(s):
            s["seg_001"]["phone"]["hours_passed"][1]["record"]["hour"] = 2

        cases = [
            ("lost", lose_waiting, {}, "reached neither the phone nor the memory"),
            ("corrupted", corrupt, {}, "the phone got"),
            ("invented", invent, {}, "never closed"),
            ("heap", leak, {}, "heap not given back"),
            ("halt", halt, {}, "halted: Error_Handler"),
            ("midnight", no_midnight_restart, {}, "just after midnight"),
            ("label", relabel, {}, "labelled"),
            ("error", None, {"console": {"seg_001": "ERROR: Cannot read from MAX Sensor.\r\n"}},
             "no fault explains"),
            ("store", None, {"store": [rec(10, 22, 500, 70), rec(10, 23, 300, 71),
                                       rec(11, 0, 250, 66)]}, "stores"),
        ]
        for name, change, extra, message in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                summaries = copy.deepcopy(SOUND)
                kwargs = dict(extra)
                if change is not None:
                    kwargs.update(change(summaries) or {})
                _, _, failures = self.chain(summaries, **kwargs)
                self.assertTrue(any(message in f for f in failures), failures)

    def test_an_error_the_injected_faults_explain_passes(self):
        _, figures, failures = self.chain(
            SOUND, console={"seg_001": "ERROR: Cannot read from MAX Sensor.\r\n"},
            pulse_faults=True)
        self.assertEqual(failures, [])
        self.assertEqual(figures["errors_explained"], 1)

    def test_the_ring_is_read_across_its_end_and_refused_outside_it(self):
        records = [rec(1, h, 100 * h, 60 + h) for h in range(4)]
        self.assertEqual(soak_check.ring_records(image(1012, 1012 + 24 - 1008, records)), records)
        self.assertEqual(soak_check.ring_records(image(16, 16, [])), [])
        self.assertIsNone(soak_check.ring_records(b"\x00\x00\x10\x00"))


if __name__ == "__main__":
    unittest.main()
