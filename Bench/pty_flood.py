#!/usr/bin/env python3
"""A peer that floods `wristsim --pty` for a minute of virtual time, then sets the watch's clock.

Run by hand:
    python3 Bench/pty_flood.py build/host/Sim/app/wristsim [--speed 1] [--mode line|unrestrained]

line         writes at the link's full rate, 960 bytes a second of virtual time (9600 baud 8N1)
unrestrained writes as fast as the pseudo-terminal takes them

After the flood the peer is quiet for `--quiet` virtual seconds (the pseudo-terminal's own buffer
of about 20 KB and the module's must drain before the set-time frame can start a frame of its
own), sends a set-time frame for 24-06-15 09:30:00, waits ten seconds and ends the run with
SIGINT. It prints what it wrote, wristsim's resident memory (VmRSS each second, VmHWM at the end),
the module's figures from summary.json, when the set-time reached the watch and what the clock
read at the end, and the report's pacing line.
"""
import argparse
import json
import os
import shutil
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty

LINE_RATE = 960  # bytes per second at 9600 baud, 10 bits a character


def memory(pid, key):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1])  # kB
    except OSError:
        pass
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wristsim")
    parser.add_argument("--speed", type=float, default=1.0)
    parser.add_argument("--mode", choices=["line", "unrestrained"], default="line")
    parser.add_argument("--flood", type=float, default=60.0, help="virtual seconds of flood")
    parser.add_argument("--quiet", type=float, default=None,
                        help="virtual seconds of quiet before the set-time (default: 2 for line, "
                             "25 for unrestrained)")
    args = parser.parse_args()
    quiet = args.quiet if args.quiet is not None else (2.0 if args.mode == "line" else 25.0)

    out = tempfile.mkdtemp(prefix="pty_flood_")
    sim = subprocess.Popen([args.wristsim, "--pty", "--speed", str(args.speed), "--duration",
                            "1d", "--out", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
    path = None
    while path is None:
        line = sim.stderr.readline()
        if not line:
            sys.exit("wristsim ended without a phone link")
        if line.startswith("phone link: "):
            path = line.split(": ", 1)[1].strip()
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    start = time.monotonic()

    def virtual():
        return (time.monotonic() - start) * args.speed

    # The watch's start-up runs before the bridge looks at the terminal: the flood starts at the
    # watch's first live frame, as a phone's talk should.
    pending = b""
    while True:
        if select.select([fd], [], [], 1.0)[0]:
            try:
                pending += os.read(fd, 256)
            except BlockingIOError:
                pass
        if 3 in pending:
            break
    junk = bytes([0xA5]) * 512
    written = 0
    rss = []
    next_sample = 1.0
    set_time_at = None
    flood_start = virtual()
    flood_end = flood_start + args.flood
    while True:
        v = virtual()
        if v >= next_sample:
            rss.append(memory(sim.pid, "VmRSS"))
            next_sample += 1.0
        flooding = flood_start <= v < flood_end
        want = select.POLLIN
        budget = len(junk)
        if flooding and args.mode == "line":
            budget = int((v - flood_start) * LINE_RATE) - written
        if flooding and budget > 0:
            want |= select.POLLOUT
        poller = select.poll()
        poller.register(fd, want)
        for _, events in poller.poll(2):
            if events & select.POLLIN:
                try:
                    os.read(fd, 4096)
                except BlockingIOError:
                    pass
            if events & select.POLLOUT and flooding and budget > 0:
                try:
                    written += os.write(fd, junk[:min(budget, len(junk))])
                except BlockingIOError:
                    pass
        if set_time_at is None and v >= flood_end + quiet:
            os.write(fd, bytes([0, 24, 6, 15, 6, 9, 30, 0]))
            set_time_at = v
        if set_time_at is not None and v >= set_time_at + 10:
            break
    hwm = memory(sim.pid, "VmHWM")
    os.close(fd)
    sim.send_signal(signal.SIGINT)
    report, _ = sim.communicate(timeout=120)

    with open(os.path.join(out, "summary.json")) as f:
        summary = json.load(f)
    set_time = None
    with open(os.path.join(out, "phone.jsonl")) as f:
        for line in f:
            entry = json.loads(line)
            if entry.get("dir") == "phone_to_watch" and entry.get("type") == "set_time":
                set_time = entry
    bt = summary.get("bluetooth", {})
    print(f"mode {args.mode}, speed {args.speed:g}, flood {args.flood:g} s of virtual time")
    print(f"  peer wrote                   {written} bytes ({written / args.flood:.0f} a second)")
    print(f"  wristsim VmRSS               {min(rss or [0])} .. {max(rss or [0])} kB, VmHWM {hwm} kB")
    for key in ("buffer_bytes", "buffer_peak", "phone_bytes_delivered",
                "phone_bytes_lost_buffer_full"):
        print(f"  {key:28} {bt.get(key, '-')}")
    if set_time:
        print(f"  set-time written at          ~{set_time_at:.1f} s (peer's estimate of virtual time)")
        print(f"  set-time received at         {set_time['t']:.3f} s (read from the terminal at "
              f"{set_time.get('sent', set_time['t']):.3f} s), delivered {set_time['delivered']}")
    else:
        print("  set-time                     never reached the watch")
    print(f"  clock at the end             {summary.get('rtc')}, halted {summary.get('halted')}")
    for line in report.splitlines():
        if line.startswith("  paced"):
            print(line)
    shutil.rmtree(out)


if __name__ == "__main__":
    main()
