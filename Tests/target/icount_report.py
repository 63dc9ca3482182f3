#!/usr/bin/env python3
"""Instruction counts of the firmware's hot paths on the Cortex-M4.

    python3 Tests/target/icount_report.py TARGET_BUILD_DIR [--markdown]

Runs TARGET_BUILD_DIR/icount.elf under qemu-system-arm -M mps2-an386 with -icount shift=0 (one
nanosecond of virtual time per executed instruction, timed by SysTick; see icount_main.cpp) and
prints each path's instructions, its share of one second of the chip's 64 MHz core, the budget
where there is one, and the CPU load of a minute of walking that follows from them: the paths'
mean counts times how often each runs in that minute. The core is counted at one instruction per
cycle; loads, taken branches, divisions and the flash wait states make the real cycle count
higher.

Rows without a measurement yet are printed as open slots. Exits 1 when the run fails or the
stopwatch's calibration loop is off by more than 0.1 %, 2 on bad arguments.
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
QEMU = os.environ.get("QEMU", "qemu-system-arm")
CORE_HZ = 64_000_000
SAMPLE_HZ = 50

# name, what it is, budget (instructions) or None, runs per minute of walking
ROWS = [
    ("hr_window", "one heart-rate window through the whole chain (DC filter, moving mean, beat "
     "search)", 100_000, 60 * SAMPLE_HZ / 240),
    ("step_pass", "one step-detection pass (30 positions)", 5_000, 60 * SAMPLE_HZ / 30),
    ("fifo_burst", "one FIFO burst's conversion (32 sample reads on a fake bus)", None,
     60 * SAMPLE_HZ / 32),
    ("hourly_frame", "building one hourly frame of the phone link", None, 1 / 60),
    ("face_minute", "one minute's refresh of the home face, down to the panel's byte path", None,
     1),
]


def panel_byte_cycles():
    """The panel byte path's cycles per byte, as the simulated board charges them."""
    with open(os.path.join(ROOT, "Sim/board/spi_tim.h"), encoding="utf-8") as f:
        text = f.read()
    return sum(int(re.search(rf"{k} = (\d+);", text).group(1))
               for k in ("kPost", "kEntry", "kToData", "kAfterData"))


def run(elf):
    """The program's output lines as {name: [numbers]}."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "icount.out")
        # Semihosting output goes to a file of its own, apart from QEMU's console.
        cmd = [QEMU, "-M", "mps2-an386", "-nographic", "-monitor", "none", "-icount", "shift=0",
               "-chardev", f"file,id=out,path={out}",
               "-semihosting-config", "enable=on,target=native,chardev=out", "-kernel", elf]
        done = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=int(os.environ.get("QEMU_TIMEOUT", "120")))
        text = open(out, encoding="utf-8").read() if os.path.exists(out) else ""
    if done.returncode != 0:
        sys.exit(f"icount_report: {elf} under QEMU exited with {done.returncode}:\n"
                 f"{text}{done.stdout}{done.stderr}")
    values = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0] == "icount":
            parts = parts[1:]
        if parts:
            values[parts[0]] = [int(p) for p in parts[1:] if p.isdigit()]
    if "calibration" not in values:
        sys.exit(f"icount_report: no calibration line in the output:\n{text}")
    return values


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    markdown = "--markdown" in sys.argv
    if len(args) != 1:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    elf = os.path.join(args[0], "icount.elf")
    if not os.path.isfile(elf):
        print(f"icount_report: {elf} not found", file=sys.stderr)
        return 2
    values = run(elf)
    expected, measured, _ = values["calibration"]
    calibration_ok = abs(measured - expected) <= expected / 1000

    byte_cycles = panel_byte_cycles()
    table = []
    load = 0.0
    for name, what, budget, per_minute in ROWS:
        if name not in values:
            table.append((name, what, None, None, None, budget, per_minute, None))
            continue
        runs, total, worst = values[name]
        mean = total / runs
        extra = 0
        if name == "face_minute" and "face_bytes" in values:
            fruns, fbytes = values["face_bytes"][:2]
            extra = fbytes / fruns * byte_cycles  # the per-byte interrupt path, apart
        share = (mean + extra) / CORE_HZ
        load += (mean + extra) * per_minute
        table.append((name, what, runs, mean, worst, budget, per_minute, share))
    minute_share = load / (CORE_HZ * 60)
    open_slots = [t[0] for t in table if t[2] is None]

    if markdown:
        print("| path | runs | instructions (mean) | worst run | share of a 64 MHz second | "
              "budget | per walking minute |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        for name, what, runs, mean, worst, budget, per_minute, share in table:
            b = f"{budget:,}" if budget else "-"
            if runs is None:
                print(f"| {what} | | open slot | | | {b} | {per_minute:.4g} |")
                continue
            over = " (over)" if budget and mean > budget else ""
            print(f"| {what} | {runs} | {mean:,.0f}{over} | {worst:,} | {share * 100:.3f} % | {b} "
                  f"| {per_minute:.4g} |")
        print(f"| **a minute of walking** | | {load:,.0f} | | **{minute_share * 100:.3f} %** of "
              f"the core | | |")
    else:
        print(f"instruction counts on the Cortex-M4 (QEMU mps2-an386, -icount shift=0); "
              f"calibration loop {measured} of {expected}")
        for name, what, runs, mean, worst, budget, per_minute, share in table:
            if runs is None:
                print(f"  {name:13s} open slot ({what})")
                continue
            b = f", budget {budget}" + (" EXCEEDED" if mean > budget else " met") if budget \
                else ""
            print(f"  {name:13s} {mean:10.0f} instructions (worst {worst}, {runs} runs) "
                  f"= {share * 100:.3f} % of a 64 MHz second{b}")
        print(f"  walking minute: {load:.0f} instructions = {minute_share * 100:.3f} % CPU load"
              + (f" (without {', '.join(open_slots)})" if open_slots else ""))
        stages = [k for k in ("hr_dc_filter", "hr_moving_mean", "hr_beat_search") if k in values]
        if stages:
            print("  heart-rate window by step: " + ", ".join(
                f"{k[3:]} {values[k][1] / values[k][0]:.0f}" for k in stages))
        if "hr_estimates" in values:
            print(f"  (checks: heart-rate estimates {values['hr_estimates'][0]}, last "
                  f"{values['hr_estimates'][1]} bpm for 72; steps {values['steps'][0]} "
                  f"in {values['steps'][1]} samples)")
    if not calibration_ok:
        print(f"icount_report: the calibration loop measured {measured} instructions, "
              f"expected {expected}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
