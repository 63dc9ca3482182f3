#!/usr/bin/env python3
"""Worst-case stack of the wristcore image.

    python3 Tests/target/stack_report.py TARGET_BUILD_DIR [--markdown]

The bound is the deepest call path from Reset_Handler (through main) plus, for every pre-emption
level the interrupt priorities allow to nest on top of it, the deepest handler of that level and
its exception frame. Interrupts of equal priority never pre-empt each other, so each level counts
once; a fault handler (HardFault and the like) may still come on top of all of them.

Frame sizes and calls of our own code come from the compiler's call graph (-fcallgraph-info=su,
one .ci file per object, with the -fstack-usage figure of each function). Functions the compiler
did not see (the C library, the start-up code) are read from the image's disassembly: every
push, vpush and stack-pointer subtraction of the function is added up, and every bl/b to a
function symbol is a call. Whatever cannot be bounded that way (calls through pointers that the
table below does not resolve, recursion, a stack that grows by a run-time amount) is listed with
the bound assumed for it.

Priorities are read from the firmware's HAL_NVIC_SetPriority / NVIC_SetPriority calls. Exits 1
when the bound exceeds the stack the linker script reserves (_Min_Stack_Size), 2 on bad input.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OBJDUMP = os.environ.get("OBJDUMP", "arm-none-eabi-objdump")
NM = os.environ.get("NM", "arm-none-eabi-nm")

# Exception entry with the FPU in use: R0-R3, R12, LR, PC, xPSR and the lazily stacked S0-S15,
# FPSCR and a reserved word (26 words), plus up to 4 bytes the core inserts to 8-align the frame.
EXCEPTION_FRAME = 104
FRAME_ALIGN_PAD = 4

# Calls through pointers whose targets are known, by calling function: the function pointers of
# the paint library are set once to the panel driver's primitives, the C library's stream and
# float-conversion hooks to its own functions. __libc_init_array's targets are read from the
# image's .init_array.
INDIRECT_TARGETS = {
    "Paint_SetPixel": ["LCD_1IN28_DrawPaint"],
    # The DMA channel's callbacks are only ever the UART reception's (hal_uart.cpp sets them when
    # it starts a reception to the idle line; no other DMA transfer exists).
    "HAL_DMA_IRQHandler": ["hal_uart.cpp:rx_dma_complete", "hal_uart.cpp:rx_dma_half",
                           "hal_uart.cpp:rx_dma_error"],
    "Paint_Clear": ["LCD_1IN28_Clear"],
    # printf's conversions write through the output function __sfputs_r they are handed.
    "_printf_float": ["__sfputs_r"],
    "_printf_common": ["__sfputs_r"],
    "_printf_i": ["__sfputs_r"],
    # Streams write, seek, read and close through their hooks, here always the stdio ones.
    "__sflush_r": ["__swrite", "__sseek"],
    "__sfvwrite_r": ["__swrite"],
    "_fwalk": ["_fflush_r", "__fp_lock", "__fp_unlock"],
    "_fwalk_reent": ["_fflush_r", "__fp_lock", "__fp_unlock"],
    # The C locale's character conversions.
    "_mbtowc_r": ["__ascii_mbtowc"],
    "_wctomb_r": ["__ascii_wctomb"],
    # No signal handler is ever installed, and no transactional-memory clone table exists.
    "_raise_r": [],
    "raise": [],
    "__sigtramp_r": [],
    "__sigtramp": [],
    "register_tm_clones": [],
    "deregister_tm_clones": [],
    "__libc_fini_array": [],
}
# Bound assumed for a call through a pointer that the table does not resolve.
ASSUMED_INDIRECT = 256
# Bound assumed for a function found nowhere (neither compiled by us nor in the image).
ASSUMED_UNKNOWN = 64
# Handlers of faults and system exceptions that can nest on top of any interrupt.
FAULT_HANDLERS = ["NMI_Handler", "HardFault_Handler", "MemManage_Handler", "BusFault_Handler",
                  "UsageFault_Handler"]


class Func:
    def __init__(self, name, stack, origin):
        self.name = name
        self.stack = stack
        self.origin = origin  # "compiler" or "disassembly"
        self.calls = []  # names
        self.indirect = False
        self.dynamic = False


def parse_ci(path):
    """Nodes with their stack figure and edges of one .ci file (VCG)."""
    nodes, edges = {}, []
    node_re = re.compile(r'node: \{ title: "([^"]+)" label: "([^"]*)"')
    edge_re = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = node_re.search(line)
            if m:
                size = re.search(r"\\n(\d+) bytes \(([^)]*)\)", m.group(2))
                if size:
                    nodes[m.group(1)] = (int(size.group(1)), "dynamic" in size.group(2))
                continue
            m = edge_re.search(line)
            if m:
                edges.append((m.group(1), m.group(2)))
    return nodes, edges


def parse_disassembly(elf):
    out = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", elf], check=True,
                         capture_output=True, text=True).stdout
    funcs = {}
    current = None
    head = re.compile(r"^[0-9a-f]+ <([^>]+)>:$")
    ins = re.compile(r"^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$")
    for line in out.splitlines():
        m = head.match(line)
        if m:
            current = Func(m.group(1), 0, "disassembly")
            funcs[current.name] = current
            continue
        m = ins.match(line)
        if not m or current is None:
            continue
        op, args = m.group(1), m.group(2)
        base = op.split(".")[0]
        if base in ("push", "stmdb") and (base == "push" or args.startswith("sp!")):
            regs = re.search(r"\{([^}]*)\}", args)
            if regs:
                current.stack += 4 * count_regs(regs.group(1))
        elif base == "vpush":
            regs = re.search(r"\{([^}]*)\}", args)
            if regs:
                width = 8 if "d" in regs.group(1) else 4
                current.stack += width * count_regs(regs.group(1))
        elif base in ("sub", "subw") and re.match(r"sp,\s*(sp,\s*)?#", args):
            current.stack += int(re.search(r"#(\d+)", args).group(1))
        elif base in ("sub", "subw") and re.match(r"sp,\s*(sp,\s*)?r", args):
            current.dynamic = True
        elif base == "str" and re.search(r"\[sp, #-(\d+)\]!", args):
            current.stack += int(re.search(r"\[sp, #-(\d+)\]!", args).group(1))
        elif base in ("bl", "b", "blx") and "<" in args:
            target = re.search(r"<([^>+]+)(\+0x[0-9a-f]+)?>", args)
            if target and not target.group(2) and target.group(1) != current.name:
                current.calls.append(target.group(1))
        elif base == "blx" or (base == "bx" and args.strip() != "lr"):
            current.indirect = True
    return funcs


def count_regs(text):
    n = 0
    for part in text.split(","):
        part = part.strip()
        r = re.match(r"([a-z]+)(\d+)-[a-z]+(\d+)", part)
        n += (int(r.group(3)) - int(r.group(2)) + 1) if r else (1 if part else 0)
    return n


def read_priorities():
    """Pre-emption priority of each handler, from the firmware's NVIC set-up calls."""
    sources = []
    # The firmware's rooms (Core/Src/<room>, Core/Inc/<room>) and the chip's HAL; the build
    # options' alternatives set no priorities.
    options = ("steps", "hr", "face", "idle")
    rooms = sorted(d for d in os.listdir(os.path.join(ROOT, "Core/Src")) if d not in options)
    source_dirs = ["Core/Src/" + room for room in rooms] + ["Platform/Target"]
    header_dirs = ["Core/Inc/" + room for room in sorted(os.listdir(os.path.join(ROOT, "Core/Inc")))]
    for d in source_dirs:
        for name in sorted(os.listdir(os.path.join(ROOT, d))):
            if name.endswith(".cpp"):
                with open(os.path.join(ROOT, d, name), encoding="utf-8") as f:
                    sources.append(f.read())
    for d in header_dirs + ["Platform/Inc"]:
        for name in sorted(os.listdir(os.path.join(ROOT, d))):
            with open(os.path.join(ROOT, d, name), encoding="utf-8") as f:
                sources.append(f.read())
    text = "\n".join(sources)
    constants = {}
    for m in re.finditer(r"(?:constexpr\s+\w+\s+(\w+)\s*=|#define\s+(\w+))\s*\(?(\d+)U?\)?", text):
        constants[m.group(1) or m.group(2)] = int(m.group(3))
    calls = re.findall(r"HAL_NVIC_SetPriority\(\s*(\w+)_IRQn\s*,\s*(\w+)", text)
    calls += re.findall(r"\bNVIC_SetPriority\(\s*(\w+)_IRQn\s*,\s*NVIC_EncodePriority\([^,]+,\s*(\w+)",
                        text)
    prio = {}
    for irq, value in calls:
        if irq == "SysTick":
            value = "TICK_INT_PRIORITY"  # the tick's priority is passed down from HAL_Init
        number = int(value) if value.isdigit() else constants.get(value.rstrip("U"))
        if number is None:
            sys.exit(f"stack_report: cannot read the priority of {irq} ({value})")
        handler = "SysTick_Handler" if irq == "SysTick" else f"{irq}_IRQHandler"
        prio[handler] = number
    return prio


def min_stack_size():
    with open(os.path.join(ROOT, "Platform/Target/stm32f303cctx_flash.ld"), encoding="utf-8") as f:
        m = re.search(r"_Min_Stack_Size\s*=\s*(0x[0-9a-fA-F]+|\d+)", f.read())
    return int(m.group(1), 0)


def weak_title(title):
    """The call graph titles a weak default (the HAL's callbacks) with its unit's path, as it
    does a local function, while the firmware's override is titled by its name alone: an
    unmangled name after the path is such a default, and goes by its plain name, so the calls the
    HAL makes reach the override (local functions carry mangled names)."""
    unit, sep, name = title.rpartition(":")
    if sep and "/" in unit and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name) and \
            not name.startswith("_Z"):
        return name
    return title


def build_graph(target_dir, elf):
    funcs = {}
    ci_files = []
    for dirpath, _, files in os.walk(os.path.join(target_dir, "Platform", "Target")):
        ci_files += [os.path.join(dirpath, f) for f in files if f.endswith(".ci")]
    if not ci_files:
        sys.exit("stack_report: no .ci files: build the image with -fcallgraph-info=su")
    ours = {}
    for path in sorted(ci_files):
        nodes, edges = parse_ci(path)
        nodes = {weak_title(n): v for n, v in nodes.items()}
        edges = [(weak_title(a), weak_title(b)) for a, b in edges]
        for name, (size, dynamic) in nodes.items():
            f = ours.get(name)
            # A weak default and its override share a name: the larger counts.
            if f is None or size > f.stack:
                f = Func(name, size, "compiler")
                f.calls = [] if name not in ours else ours[name].calls
                ours[name] = f
            f.dynamic = f.dynamic or dynamic
        for src, dst in edges:
            if src in ours:
                if dst == "__indirect_call":
                    ours[src].indirect = True
                elif dst not in ours[src].calls:
                    ours[src].calls.append(dst)
    disasm = parse_disassembly(elf)
    # objdump names each address once; its other names (__aeabi_dadd for __adddf3, printf for
    # iprintf) are aliases of the same code.
    by_address, names = {}, {}
    for line in subprocess.run([NM, elf], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TtWw":
            by_address.setdefault(int(parts[0], 16) & ~1, []).append(parts[2])
            names[parts[2]] = int(parts[0], 16) & ~1
    for name in list(disasm):
        for alias in by_address.get(names.get(name, -1), []):
            disasm.setdefault(alias, disasm[name])
    funcs.update(disasm)
    funcs.update(ours)
    # The start-up's constructor calls go to the entries of .init_array.
    table = subprocess.run([OBJDUMP, "-s", "-j", ".init_array", elf], capture_output=True,
                           text=True).stdout
    ctors = []
    for line in table.splitlines():
        m = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{8} ?)+)", line)
        if m:
            for word in m.group(1).split():
                address = int.from_bytes(bytes.fromhex(word), "little") & ~1
                ctors += by_address.get(address, [f"0x{address:08x}"])[:1]
    INDIRECT_TARGETS["__libc_init_array"] = ctors
    return funcs, ours, disasm


class Analysis:
    def __init__(self, funcs):
        self.funcs = funcs
        self.memo = {}
        self.unbounded = {}  # name -> (reason, assumed bytes)
        self.on_path = set()
        self.resolved = {}  # pointer calls on the paths, resolved by the table

    def local_name(self, target):
        """A table entry "unit.cpp:function" names a function local to that unit: its title in
        the call graph carries the unit's path and the mangled name."""
        if target in self.funcs or ":" not in target:
            return target
        unit, _, local = target.partition(":")
        for title in self.funcs:
            base = title.rsplit("/", 1)[-1]
            if base.startswith(unit + ":") and local in base:
                return title
        return target

    def note(self, name, reason, assumed):
        self.unbounded.setdefault(name, (reason, assumed))

    def deepest(self, name):
        """(bytes, path) of the deepest call chain that starts in name."""
        if name in self.memo:
            return self.memo[name]
        f = self.funcs.get(name)
        if f is None:
            # A complete-object constructor or destructor (C1, D1) is emitted as an alias of
            # the base-object one (C2, D2), which carries the node.
            f = self.funcs.get(re.sub(r"([CD])1E", r"\g<1>2E", name))
        if f is None:
            self.note(name, "not found in the call graph or the image", ASSUMED_UNKNOWN)
            return ASSUMED_UNKNOWN, [name + "?"]
        if name in self.on_path:
            self.note(name, "recursion: each cycle counted once", 0)
            return 0, [name + " (again)"]
        self.on_path.add(name)
        best, best_path = 0, []
        callees = list(f.calls)
        if f.indirect:
            if name in INDIRECT_TARGETS:
                targets = [self.local_name(t) for t in INDIRECT_TARGETS[name]]
                callees += targets
                self.resolved[name] = INDIRECT_TARGETS[name]
            else:
                self.note(name, "calls through a pointer", ASSUMED_INDIRECT)
                best, best_path = ASSUMED_INDIRECT, ["(pointer call)"]
        if f.dynamic:
            self.note(name, "stack grows by a run-time amount; counted at its static part", 0)
        for c in callees:
            size, path = self.deepest(c)
            if size > best:
                best, best_path = size, path
        self.on_path.discard(name)
        result = (f.stack + best, [name] + best_path)
        self.memo[name] = result
        return result


def display_names(names):
    """Readable names: demangled, and a local function's title without its directory."""
    short = [n.rsplit("/", 1)[-1] for n in names]
    try:
        out = subprocess.run(["arm-none-eabi-c++filt"], input="\n".join(short), check=True,
                             capture_output=True, text=True).stdout.splitlines()
        return out if len(out) == len(short) else short
    except (OSError, subprocess.CalledProcessError):
        return short


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    markdown = "--markdown" in sys.argv
    if len(args) != 1:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    target_dir = args[0]
    elf = os.path.join(target_dir, "wristcore.elf")
    if not os.path.isfile(elf):
        print(f"stack_report: {elf} not found", file=sys.stderr)
        return 2
    funcs, ours, _ = build_graph(target_dir, elf)
    prio = read_priorities()
    analysis = Analysis(funcs)
    rows = []
    thread, thread_path = analysis.deepest("Reset_Handler")
    rows.append(("thread", "Reset_Handler", thread_path, 0, thread))
    levels = sorted(set(prio.values()), reverse=True)
    for level in levels:
        best = None
        for handler in sorted(h for h, p in prio.items() if p == level):
            size, path = analysis.deepest(handler)
            if best is None or size > best[0]:
                best = (size, path, handler)
        frame = EXCEPTION_FRAME + FRAME_ALIGN_PAD
        rows.append((f"priority {level}", best[2], best[1], frame, best[0] + frame))
    fault = max((analysis.deepest(h) + (h,) for h in FAULT_HANDLERS if h in funcs),
                key=lambda t: t[0])
    frame = EXCEPTION_FRAME + FRAME_ALIGN_PAD
    rows.append(("fault", fault[2], fault[1], frame, fault[0] + frame))
    total = sum(r[4] for r in rows)
    reserve = min_stack_size()

    if markdown:
        print("| level | deepest entry | path | frame | bytes |")
        print("|---|---|---|---:|---:|")
        for level, entry, path, frame, size in rows:
            print(f"| {level} | `{display_names([entry])[0]}` | {' → '.join(display_names(path))} "
                  f"| {frame} | {size} |")
        print(f"| **total** | | | | **{total}** of {reserve} |")
        if analysis.unbounded:
            print()
            print("| not bounded by the analysis | why | bound assumed |")
            print("|---|---|---:|")
            for name, (reason, assumed) in sorted(analysis.unbounded.items()):
                print(f"| `{display_names([name])[0]}` | {reason} | {assumed} |")
            for name, targets in sorted(analysis.resolved.items()):
                print(f"| `{name}` | calls through a pointer, taken as calls of "
                      f"{', '.join(targets) or 'nothing'} | their depth |")
    else:
        print(f"stack bound of {elf} (exception frame {EXCEPTION_FRAME} + {FRAME_ALIGN_PAD} "
              f"alignment per level)")
        for level, entry, path, frame, size in rows:
            print(f"  {level:12s} {size:5d} bytes  {entry}"
                  + (f" (+{frame} frame)" if frame else ""))
            sizes = [f"{n} {funcs[raw].stack}" if raw in funcs else n
                     for n, raw in zip(display_names(path), path)]
            print(f"  {'':12s}              {' -> '.join(sizes)}")
        print(f"  {'total':12s} {total:5d} bytes of the {reserve} reserved")
        print(f"  {len(ours)} functions from the compiler's call graph, "
              f"{len(funcs) - len(ours)} more from the disassembly")
        for name, (reason, assumed) in sorted(analysis.unbounded.items()):
            print(f"  unbounded: {display_names([name])[0]}: {reason}; assumed {assumed} bytes")
        for name, targets in sorted(analysis.resolved.items()):
            print(f"  pointer calls of {name} taken as calls of {', '.join(targets) or 'nothing'}")
    if total > reserve:
        print(f"stack_report: the bound {total} exceeds the {reserve} bytes reserved",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
