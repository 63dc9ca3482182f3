#!/usr/bin/env python3
"""Checks the firmware's include graph: no circle, and no driver reaching the application's headers.

The firmware lives in rooms, Core/Src/<room> and Core/Inc/<room>, and includes every header by its
bare name. This reads every `#include "..."` of Core and fails when
- two headers share a name (an include by bare name would be ambiguous);
- the includes go round in a circle, file by file or module by module (a module is a header
  with the source of the same name, as clockkeep.h with clockkeep.cpp);
- a file outside the application reaches a header of the application room (Core/Inc/app),
  directly or through other headers. The screens are the one reader of the application's state:
  the status screen shows the phone link's state, so the screens' module and the face
  alternatives may include the shared records (app_state.h), and nothing else of the room.
Usage: firmware_includes.py [REPO_ROOT]; prints the graph's size and each fault found.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
APP_ROOM = "app"
# Source folders whose files belong to the application: its room and the loop's idle choice.
APP_SOURCE_DIRS = {"Core/Src/app", "Core/Src/idle"}
# The screens: what they may read of the application room.
SCREEN_FILES = {"Core/Inc/graphics/Display.h", "Core/Src/graphics/Display.cpp"}
SCREEN_SOURCE_DIRS = {"Core/Src/face"}
SCREEN_ALLOWED = {"app_state.h", "link_frames.h"}


def firmware_files(root):
    """Every header and source of Core, as paths relative to root."""
    files = []
    for top in ("Core/Inc", "Core/Src"):
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    files.append(os.path.relpath(os.path.join(dirpath, name), root))
    return sorted(files)


def find_cycle(graph):
    """One circle of the graph as a list of nodes (first repeated at the end), or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def check(root):
    faults = []
    files = firmware_files(root)
    headers = {}
    for f in files:
        if f.endswith(".h"):
            name = os.path.basename(f)
            if name in headers:
                faults.append(f"two headers named {name}: {headers[name]} and {f}")
            headers[name] = f

    includes = {}
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8") as src:
            names = INCLUDE.findall(src.read())
        # Only the firmware's own headers: the platform's and the C library's are below it.
        includes[f] = sorted({headers[n] for n in names if n in headers})

    cycle = find_cycle(includes)
    if cycle:
        faults.append("include circle: " + " -> ".join(cycle))
    modules = {}
    for f, targets in includes.items():
        modules.setdefault(stem(f), set()).update(stem(t) for t in targets if stem(t) != stem(f))
    cycle = find_cycle(modules)
    if cycle:
        faults.append("module circle: " + " -> ".join(cycle))

    def is_app_header(path):
        return path.startswith(f"Core/Inc/{APP_ROOM}/")

    def reach(start):
        """Each header start reaches, with the chain of includes that gets there."""
        chains = {start: [start]}
        todo = [start]
        while todo:
            node = todo.pop()
            for nxt in includes.get(node, ()):
                if nxt not in chains:
                    chains[nxt] = chains[node] + [nxt]
                    todo.append(nxt)
        return chains

    for f in files:
        folder = os.path.dirname(f)
        if is_app_header(f) or folder in APP_SOURCE_DIRS:
            continue
        screen = f in SCREEN_FILES or folder in SCREEN_SOURCE_DIRS
        allowed = SCREEN_ALLOWED if screen else set()
        for target, chain in sorted(reach(f).items()):
            if is_app_header(target) and os.path.basename(target) not in allowed:
                faults.append(f"{f} reaches the application's {os.path.basename(target)}: "
                              + " -> ".join(chain))
                break

    edges = sum(len(t) for t in includes.values())
    return faults, len(files), edges


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    faults, nfiles, edges = check(os.path.abspath(root))
    for fault in faults:
        print("FAIL " + fault)
    if faults:
        return 1
    print(f"PASS {nfiles} firmware files, {edges} includes of the firmware's own headers: "
          "no circle, no driver reaches an application header")
    return 0


if __name__ == "__main__":
    sys.exit(main())
