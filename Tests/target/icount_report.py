#!/usr/bin/env python3
"""Instruction counts of the firmware's hot paths on the Cortex-M4.

    python3 Tests/target/icount_report.py TARGET_BUILD_DIR [--markdown] [--profile]
                                          [--walk=HOST_BUILD_DIR]

Runs TARGET_BUILD_DIR/icount.elf under qemu-system-arm -M mps2-an386 with -icount shift=0 (one
nanosecond of virtual time per executed instruction, timed by SysTick; see icount_main.cpp) and
prints each path's instructions, its share of one second of the chip's 64 MHz core, the budget
where there is one, and the CPU load of a minute of walking that follows from them: the paths'
mean counts times how often each runs in that minute. The core is counted at one instruction per
cycle; loads, taken branches, divisions and the flash wait states make the real cycle count
higher.

The watch face's rows also count the panel bytes their drawing posts; the per-byte SPI2
interrupt is not run there but charged per byte at the simulated board's cycles from the
interrupt's entry to its return (Sim/board/buses/spi_tim.h), and measured once by taking the same
bytes through a real exception. Exits 1 when the run fails or a measurement is broken (the
stopwatch's calibration loop off by more than 0.1 %, a path that did not do its work: no
estimate, no step, a wrong hourly frame, no panel bytes, an interrupt that missed a byte); the
budgets are reported, never failed. 2 on bad arguments.

--walk=HOST_BUILD_DIR takes the runs per walking minute from the simulated watch
(HOST_BUILD_DIR/Bench/walk_minute over 3 virtual minutes) instead of the firmware's nominal
timing (a window per 240 pulse samples at 50 Hz, a pass per 30 and a burst per 32 accelerometer
samples at 50 Hz, a face refresh per pass and per window, a minute tick, an hour).

--profile instead splits the heart-rate window and the step pass by function: the program runs a
few of each under QEMU's per-instruction execution log, and every instruction is counted for the
function that holds it (see profile()).
"""
import bisect
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
QEMU = os.environ.get("QEMU", "qemu-system-arm")
CORE_HZ = 64_000_000


def firmware_define(header, name):
    """A number #defined in one of the device drivers' headers (Core/Inc/drivers)."""
    with open(os.path.join(ROOT, "Core/Inc/drivers", header), encoding="utf-8") as f:
        return int(re.search(rf"#define {name} (\d+)", f.read()).group(1))


# How often each path runs in a minute of walking, from the firmware's own timing: the pulse
# sensor's window of SAMPLE_SIZE samples at SAMPLE_RATE, the accelerometer's DATA_RATE read in
# bursts of FIFO_SAMPLES and examined PEAK_DETECT_WINDOW positions a pass, the tick's minute and
# hour. The loop's refresh block draws the step count after every pass and the heart rate after
# every window (the flags App_RunPass raises), the time once a minute.
HR_WINDOWS = 60 * firmware_define("MAX30100.h", "SAMPLE_RATE") / firmware_define("MAX30100.h",
                                                                               "SAMPLE_SIZE")
STEP_PASSES = 60 * firmware_define("ADXL345.h", "DATA_RATE") / firmware_define(
    "ADXL345.h", "PEAK_DETECT_WINDOW")
FIFO_BURSTS = 60 * firmware_define("ADXL345.h", "DATA_RATE") / firmware_define(
    "ADXL345.h", "FIFO_SAMPLES")

# name, what it is, budget (instructions) or None, runs per minute of walking
ROWS = [
    ("hr_window", "one heart-rate window through the whole chain (DC filter, moving mean, beat "
     "search)", 100_000, HR_WINDOWS),
    ("step_pass", "one step-detection pass (30 positions)", 5_000, STEP_PASSES),
    ("fifo_burst", "one FIFO burst's conversion (32 sample reads on a fake bus)", None,
     FIFO_BURSTS),
    ("hourly_frame", "building one hourly frame of the phone link (the hour's close and the "
     "frame)", None, 1 / 60),
    ("face_minute", "one minute's refresh of the home face (the time), down to the panel's byte "
     "path", None, 1),
    ("face_steps", "one refresh of the face's step count (after every step pass)", None,
     STEP_PASSES),
    ("face_bpm", "one refresh of the face's heart rate (after every window)", None, HR_WINDOWS),
]


def panel_irq_cycles():
    """The cycles of the panel's per-byte interrupt, from its entry to the return into the writer,
    as the simulated board charges them (the writer's own part, kPost, runs in the program)."""
    with open(os.path.join(ROOT, "Sim/board/buses/spi_tim.h"), encoding="utf-8") as f:
        text = f.read()
    return sum(int(re.search(rf"{k} = (\d+);", text).group(1))
               for k in ("kEntry", "kToData", "kAfterData"))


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
        elif len(parts) >= 2 and parts[0] == "bytes":
            parts = ["bytes_" + parts[1]] + parts[2:]
        if parts:
            values[parts[0]] = [int(p) for p in parts[1:] if p.isdigit()]
    if "calibration" not in values:
        sys.exit(f"icount_report: no calibration line in the output:\n{text}")
    return values


NM = os.environ.get("NM", "arm-none-eabi-nm")
PROFILE_REGIONS = {"icount_region_hr_window": "hr_window", "icount_region_step_pass": "step_pass"}


def profile(elf):
    """Instructions per run of each profiled path, by the function they lie in:
    {path: (runs, {function: instructions})}. The program runs with the argument "profile" under
    QEMU's per-instruction execution log (-singlestep -d exec,nochain); each logged instruction's
    address is placed in the function that holds it (the image's symbol table), and counted for
    the path whose region marker ran last."""
    symbols = []
    for line in subprocess.run([NM, "-n", "-C", elf], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        parts = line.split(maxsplit=2)
        if len(parts) == 3 and parts[1] in "TtWw":
            symbols.append((int(parts[0], 16) & ~1, parts[2]))
    starts = [a for a, _ in symbols]
    markers = {a: n for a, n in symbols if n in PROFILE_REGIONS or n == "icount_region_none"}
    counts = {path: {} for path in PROFILE_REGIONS.values()}
    entries = {path: 0 for path in PROFILE_REGIONS.values()}
    pc_re = re.compile(r"\[[0-9a-f]+/([0-9a-f]+)/")
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "exec.log")
        out = os.path.join(work, "out")
        cmd = [QEMU, "-M", "mps2-an386", "-nographic", "-monitor", "none", "-singlestep", "-d",
               "exec,nochain", "-D", log, "-chardev", f"file,id=out,path={out}",
               "-semihosting-config", "enable=on,target=native,chardev=out,arg=profile",
               "-kernel", elf]
        done = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=int(os.environ.get("QEMU_TIMEOUT", "120")))
        if done.returncode != 0 or not os.path.exists(log):
            sys.exit(f"icount_report: the profile run failed ({done.returncode}): {done.stderr}")
        region = None
        cache = {}
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = pc_re.search(line)
                if not m:
                    continue
                pc = int(m.group(1), 16)
                if pc in markers:
                    region = PROFILE_REGIONS.get(markers[pc])
                    if region:
                        entries[region] += 1
                    continue
                if region is None:
                    continue
                name = cache.get(pc)
                if name is None:
                    i = bisect.bisect_right(starts, pc) - 1
                    name = symbols[i][1] if i >= 0 else f"0x{pc:08x}"
                    cache[pc] = name
                counts[region][name] = counts[region].get(name, 0) + 1
    return {path: (entries[path], counts[path]) for path in counts}


def print_profile(elf, markdown):
    for path, (runs, by_function) in profile(elf).items():
        if runs == 0:
            continue
        total = sum(by_function.values()) / runs
        ranked = sorted(by_function.items(), key=lambda kv: -kv[1])
        if markdown:
            print(f"\n{path}: {total:,.0f} instructions a run ({runs} runs)\n")
            print("| function | instructions a run | share |")
            print("|---|---:|---:|")
            for name, n in ranked:
                if n / runs >= total / 1000:
                    print(f"| `{name}` | {n / runs:,.0f} | {n / runs / total * 100:.1f} % |")
        else:
            print(f"  {path} by function ({runs} runs, {total:.0f} instructions a run):")
            for name, n in ranked:
                if n / runs >= total / 1000:
                    print(f"    {n / runs:9.0f}  {n / runs / total * 100:5.1f} %  {name}")


def simulated_rates(host_dir, minutes=3):
    """Runs per minute of walking as the simulated watch counts them (Bench/walk_minute), by the
    report's row names; the face's step and heart-rate refreshes follow the passes and windows."""
    exe = os.path.join(host_dir, "Bench", "walk_minute")
    done = subprocess.run([exe, str(minutes)], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=600)
    if done.returncode != 0:
        sys.exit(f"icount_report: {exe} exited with {done.returncode}: {done.stderr}")
    rates = {}
    for line in done.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "rate":
            rates[parts[1]] = float(parts[2])
        elif len(parts) == 2 and parts[0] == "panel_bytes":
            rates["panel_bytes"] = float(parts[1])
    rates["face_steps"] = rates["step_pass"]
    rates["face_bpm"] = rates["hr_window"]
    rates["hourly_frame"] = rates["face_minute"] / 60
    return rates, done.stdout.splitlines()[0]


def broken_measurements(values):
    """What says a path did not do its work, so its count measures nothing."""
    problems = []
    expected, measured, _ = values["calibration"]
    if abs(measured - expected) > expected / 1000:
        problems.append(f"the calibration loop measured {measured} instructions, expected "
                        f"{expected}")
    for name, *_ in ROWS:
        if name not in values or values[name][0] == 0:
            problems.append(f"no runs of {name}")
    estimates = values.get("hr_estimates", [0, 0])
    if estimates[0] == 0 or not 60 <= estimates[1] <= 85:
        problems.append(f"heart-rate windows gave {estimates[0]} estimates, last {estimates[1]} "
                        "bpm for a 72 bpm pulse")
    steps = values.get("steps", [0, 0])
    if steps[0] == 0:
        problems.append("the walk counted no steps")
    good, hours = values.get("hourly_frames_good", [0, 1])
    if good != hours:
        problems.append(f"{hours - good} of {hours} hourly frames were wrong")
    for name in ("face_minute", "face_steps", "face_bpm"):
        if values.get("bytes_" + name, [0, 0])[1] == 0:
            problems.append(f"{name} posted no panel bytes")
    irq_bytes, _, irq_sent = values.get("panel_irq", [0, 0, 0])
    if irq_bytes == 0 or irq_sent != irq_bytes:
        problems.append(f"the panel interrupt sent {irq_sent} of {irq_bytes} posted bytes")
    return problems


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
    if "--profile" in sys.argv:
        print_profile(elf, markdown)
        return 0
    values = run(elf)
    expected, measured, _ = values["calibration"]
    problems = broken_measurements(values)
    rates, rate_source = {}, "the firmware's nominal timing"
    walk = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--walk=")]
    if walk:
        rates, rate_source = simulated_rates(walk[0])

    irq_cycles = panel_irq_cycles()
    table = []
    load = 0.0
    for name, what, budget, per_minute in ROWS:
        per_minute = rates.get(name, per_minute)
        if name not in values or values[name][0] == 0:
            continue
        runs, total, worst = values[name]
        mean = total / runs
        nbytes = None
        irq = 0.0
        if "bytes_" + name in values:
            bruns, btotal = values["bytes_" + name][:2]
            nbytes = btotal / bruns
            irq = nbytes * irq_cycles  # the per-byte interrupt, apart from the program's count
        cost = mean + irq
        load += cost * per_minute
        table.append(dict(name=name, what=what, runs=runs, mean=mean, worst=worst, bytes=nbytes,
                          irq=irq, cost=cost, share=cost / CORE_HZ, budget=budget,
                          per_minute=per_minute, minute=cost * per_minute))
    minute_share = load / (CORE_HZ * 60)
    irq_bytes, irq_extra, _ = values.get("panel_irq", [0, 0, 0])
    irq_measured = irq_extra / irq_bytes if irq_bytes else 0.0

    def stage(name):
        return values[name][1] / values[name][0] if name in values and values[name][0] else 0.0

    if markdown:
        print("| path | runs | instructions (mean) | worst run | panel bytes | with the byte "
              "interrupt | share of a 64 MHz second | budget | per walking minute | share of "
              "the walking minute's load |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for r in table:
            b = f"{r['budget']:,}" if r["budget"] else "-"
            over = " (over)" if r["budget"] and r["mean"] > r["budget"] else ""
            nb = f"{r['bytes']:,.0f}" if r["bytes"] is not None else "-"
            wi = f"{r['cost']:,.0f}" if r["bytes"] is not None else "-"
            print(f"| {r['what']} | {r['runs']} | {r['mean']:,.0f}{over} | {r['worst']:,} | {nb} "
                  f"| {wi} | {r['share'] * 100:.3f} % | {b} | {r['per_minute']:.4g} | "
                  f"{r['minute'] / load * 100:.1f} % |")
        print(f"| **a minute of walking** | | | | | {load:,.0f} | **{minute_share * 100:.2f} %** "
              f"of the core | | | |")
    else:
        print(f"instruction counts on the Cortex-M4 (QEMU mps2-an386, -icount shift=0); "
              f"calibration loop {measured} of {expected}")
        for r in table:
            b = ""
            if r["budget"]:
                b = f", budget {r['budget']}" + (" EXCEEDED" if r["mean"] > r["budget"]
                                                  else " met")
            irq = ""
            if r["bytes"] is not None:
                irq = (f" + {r['bytes']:.0f} panel bytes x {irq_cycles} interrupt cycles "
                       f"= {r['cost']:.0f}")
            print(f"  {r['name']:13s} {r['mean']:10.0f} instructions (worst {r['worst']}, "
                  f"{r['runs']} runs){irq} = {r['share'] * 100:.3f} % of a 64 MHz second{b}")
        print(f"  walking minute, rates from {rate_source}: " + ", ".join(
            f"{r['name']} {r['per_minute']:.4g}" for r in table))
        print(f"  walking minute: {load:.0f} cycles = {minute_share * 100:.2f} % CPU load; "
              "by path: " + ", ".join(f"{r['name']} {r['minute'] / load * 100:.1f} %"
                                      for r in table))
        if "panel_bytes" in rates:
            rows_bytes = sum(r["bytes"] * r["per_minute"] for r in table if r["bytes"])
            print(f"  panel bytes a walking minute: {rates['panel_bytes']:.0f} on the simulated "
                  f"watch, {rows_bytes:.0f} from the face rows' bytes at those rates")
        print(f"  heart-rate window by step: dc_filter {stage('hr_dc_filter'):.0f}, moving_mean "
              f"{stage('hr_moving_mean'):.0f}, beat_search {stage('hr_beat_search'):.0f}")
        smoothing = stage("step_smoothing")
        print(f"  step pass by step: smoothing {smoothing:.0f}, maxima search and step tests "
              f"{stage('step_pass') - smoothing:.0f}")
        print(f"  hourly frame by step: hour's close {stage('hourly_frame') - stage('hourly_frame_build'):.0f}, "
              f"frame build and hand-off {stage('hourly_frame_build'):.0f}")
        minute_bytes = values.get("bytes_face_minute", [1, 0])
        per_byte = stage("face_minute") / (minute_bytes[1] / minute_bytes[0]) \
            if minute_bytes[1] else 0.0
        print(f"  panel byte path: drawing code {per_byte:.1f} instructions per byte at thread "
              f"level; the interrupt's handler {irq_measured:.1f} instructions per byte measured "
              f"(QEMU counts no entry or exit), {irq_cycles} cycles per byte charged from entry "
              f"to return")
        print(f"  (checks: heart-rate estimates {values.get('hr_estimates', [0, 0])[0]}, last "
              f"{values.get('hr_estimates', [0, 0])[1]} bpm for 72; steps "
              f"{values.get('steps', [0, 0])[0]} in {values.get('steps', [0, 0])[1]} samples; "
              f"hourly frames right {values.get('hourly_frames_good', [0, 0])[0]} of "
              f"{values.get('hourly_frames_good', [0, 0])[1]})")
    for p in problems:
        print(f"icount_report: broken measurement: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
