#!/usr/bin/env python3
"""How the validated step detector holds up on movement a little unlike its shared recordings.

The recordings of Tests/data/steps are what the detector was tuned on; recordings of the same
kinds that are not shared judge it. This stands in for them: every recording replayed slower and
faster (wristlab --speed 0.8, 0.9, 1.1, 1.25: the same movement at another pace) and with weaker
and stronger movement (--scale 0.7, 1.3: each axis's movement about its mean), and the normal and
fast wrist walks slowed to 0.6, 0.7 and 0.85 steps/s as extra slow walks with known truth (their
steps stay the same, their cadence is the slower one). Prints Markdown tables.

usage: step_robustness.py WRISTLAB [DETECTOR]   (DETECTOR: validated unless given)
"""
import json
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

DATA = Path(__file__).resolve().parent.parent / "Tests" / "data" / "steps"
SPEEDS = [0.8, 0.9, 1.1, 1.25]
SCALES = [0.7, 1.3]
SLOW_CADENCES = [0.6, 0.7, 0.85]
DESK_LIMIT, DAILY_LIMIT = 1.0, 5.0  # false steps per minute: desk and computer work, the rest


def is_walk(name):
    return "walking" in name or name.startswith("oxford_")


def is_desk(name):
    return "pc-working" in name or "desk" in name


def main():
    wristlab = sys.argv[1]
    detector = sys.argv[2] if len(sys.argv) > 2 else "validated"
    truth = json.loads((DATA / "truth.json").read_text())
    names = sorted(truth)

    def run(job):
        name, speed, scale = job
        out = subprocess.run([wristlab, "steps", str(DATA / (name + ".csv")), "--detector",
                              detector, "--speed", str(speed), "--scale", str(scale)],
                             check=True, capture_output=True, text=True).stdout
        r = json.loads(out)
        return job, (r["steps"], r["samples"])

    perturbations = [(1.0, 1.0)] + [(s, 1.0) for s in SPEEDS] + [(1.0, a) for a in SCALES]
    jobs = [(n, s, a) for n in names for s, a in perturbations]
    slow = [n for n in names if n.startswith("wrist_") and
            ("normal-walking" in n or "fast-walking" in n)]
    cadence = {n: truth[n]["steps_true"] / (truth[n]["samples"] / 50.0) for n in names}
    jobs += [(n, round(c / cadence[n], 4), 1.0) for n in slow for c in SLOW_CADENCES]
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = dict(pool.map(run, jobs))

    def cell(name, speed, scale):
        steps, samples = results[(name, speed, scale)]
        t = truth[name]["steps_true"]
        if is_walk(name):
            return steps, "%d (%+.1f %%)" % (steps, (steps - t) / t * 100)
        false = max(0, steps - t) / (samples / 50.0 / 60.0)
        return false, "%d (%.1f/min)" % (steps, false)

    labels = ["as recorded"] + ["speed %g" % s for s in SPEEDS] + ["scale %g" % a for a in SCALES]
    print("Detector %s on the shared recordings, perturbed (walks: steps and error; "
          "daily life: steps and false steps per minute):" % detector)
    print()
    print("| recording | true | " + " | ".join(labels) + " |")
    print("|---" * (len(labels) + 2) + "|")
    for n in names:
        print("| %s | %d | " % (n, truth[n]["steps_true"]) +
              " | ".join(cell(n, s, a)[1] for s, a in perturbations) + " |")

    print()
    print("Summary per perturbation (the goals: wrist walks together within 5 %, each wrist walk "
          "at 0.6 steps/s or faster within 10 %, arm-band and hand walks within 10 %, "
          "false steps per minute at most 1 at desk work and 5 in the rest):")
    print()
    print("| | " + " | ".join(labels) + " |")
    print("|---" * (len(labels) + 1) + "|")
    wrist_walks = [n for n in names if n.startswith("wrist_") and "walking" in n]
    rows = {"wrist walks together": [], "wrist walks >= 0.6/s off by > 10 %": [],
            "arm-band, hand walks off by > 10 %": [], "worst desk false/min": [],
            "worst other daily-life false/min": [], "daily-life recordings over the goal": []}
    for s, a in perturbations:
        t = sum(truth[n]["steps_true"] for n in wrist_walks)
        c = sum(results[(n, s, a)][0] for n in wrist_walks)
        rows["wrist walks together"].append("%+.1f %%" % ((c - t) / t * 100))

        def off(n):
            tt = truth[n]["steps_true"]
            return abs(results[(n, s, a)][0] - tt) / tt > 0.10
        fast_enough = [n for n in wrist_walks if cadence[n] * s >= 0.6]
        bad = [n for n in fast_enough if off(n)]
        rows["wrist walks >= 0.6/s off by > 10 %"].append("%d of %d" % (len(bad), len(fast_enough)))
        oxford = [n for n in names if n.startswith("oxford_")]
        rows["arm-band, hand walks off by > 10 %"].append(
            "%d of %d" % (sum(off(n) for n in oxford), len(oxford)))
        daily = [n for n in names if not is_walk(n)]
        desk = [cell(n, s, a)[0] for n in daily if is_desk(n)]
        other = [cell(n, s, a)[0] for n in daily if not is_desk(n)]
        rows["worst desk false/min"].append("%.1f" % max(desk))
        rows["worst other daily-life false/min"].append("%.1f" % max(other))
        over = sum(v > DESK_LIMIT for v in desk) + sum(v > DAILY_LIMIT for v in other)
        rows["daily-life recordings over the goal"].append("%d of %d" % (over, len(daily)))
    for label, values in rows.items():
        print("| %s | " % label + " | ".join(values) + " |")
    print()
    daily = [n for n in names if not is_walk(n)]
    perturbed = perturbations[1:]
    false_total = sum(max(0, results[(n, s, a)][0] - truth[n]["steps_true"])
                      for n in daily for s, a in perturbed)
    over_total = sum(cell(n, s, a)[0] > (DESK_LIMIT if is_desk(n) else DAILY_LIMIT)
                     for n in daily for s, a in perturbed)
    walk_cases = [(n, s, a) for n in wrist_walks for s, a in perturbed if cadence[n] * s >= 0.6]
    walk_within = sum(abs(results[j][0] - truth[j[0]]["steps_true"]) / truth[j[0]]["steps_true"]
                      <= 0.10 for j in walk_cases)
    print("Perturbed (the six columns after the first): %d false steps on daily life, %d of %d "
          "daily-life cases over the goal, %d of %d wrist-walk cases at 0.6 steps/s or faster "
          "within 10 %%" % (false_total, over_total, len(daily) * len(perturbed), walk_within,
                           len(walk_cases)))
    slow_walks = [n for n in wrist_walks if "slow-walking" in n]
    slow_cases = [(n, s, a) for n in slow_walks for s, a in perturbed]
    print()
    print("The slow wrist walks over the six perturbed replays: %d of %d steps, %d of %d cases "
          "within 10 %%" % (sum(results[j][0] for j in slow_cases),
                           sum(truth[j[0]]["steps_true"] for j in slow_cases),
                           sum(abs(results[j][0] - truth[j[0]]["steps_true"]) /
                               truth[j[0]]["steps_true"] <= 0.10 for j in slow_cases),
                           len(slow_cases)))

    print()
    print("Wrist walks slowed to a slower cadence (their true steps; steps counted and error):")
    print()
    print("| recording | cadence | true | " +
          " | ".join("at %g/s" % c for c in SLOW_CADENCES) + " |")
    print("|---" * (len(SLOW_CADENCES) + 3) + "|")
    total_t, total_c, within = 0, 0, 0
    for n in slow:
        cells = []
        t = truth[n]["steps_true"]
        for c in SLOW_CADENCES:
            steps = results[(n, round(c / cadence[n], 4), 1.0)][0]
            total_t += t
            total_c += steps
            within += abs(steps - t) / t <= 0.10
            cells.append("%d (%+.1f %%)" % (steps, (steps - t) / t * 100))
        print("| %s | %.2f | %d | " % (n, cadence[n], t) + " | ".join(cells) + " |")
    print()
    print("Slowed walks together: %d of %d (%+.1f %%), %d of %d within 10 %%" %
          (total_c, total_t, (total_c - total_t) / total_t * 100, within,
           len(slow) * len(SLOW_CADENCES)))


if __name__ == "__main__":
    main()
