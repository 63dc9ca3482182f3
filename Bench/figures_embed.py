#!/usr/bin/env python3
"""Puts the generated figure tables into the pages that show them.

    python3 Bench/figures_embed.py FIGURES_DIR [--check] PAGE...

A page shows a table of docs/figures between two marker lines:

    <!-- figure: NAME -->
    ...
    <!-- /figure -->

and the lines between them are replaced with the body of FIGURES_DIR/NAME.md (the file less its
first line, the note that it is generated). With --check nothing is written: each block that
differs from its table is named, and the exit status is 1. A marker naming no table, or one left
open, is an error (status 2).
"""
import os
import re
import sys

OPEN = re.compile(r"^<!-- figure: ([A-Za-z0-9_-]+) -->$")
CLOSE = "<!-- /figure -->"


def body(figures, name):
    path = os.path.join(figures, name + ".md")
    if not os.path.isfile(path):
        raise ValueError(f"no table {path}")
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    return lines[1:]


def embed(page, figures):
    """The page with every block filled, and the names of the blocks that changed."""
    with open(page, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out, changed, i = [], [], 0
    while i < len(lines):
        m = OPEN.match(lines[i])
        out.append(lines[i])
        i += 1
        if not m:
            continue
        start = i
        while i < len(lines) and lines[i] != CLOSE:
            i += 1
        if i == len(lines):
            raise ValueError(f"{page}: block '{m.group(1)}' has no {CLOSE}")
        fresh = body(figures, m.group(1))
        if lines[start:i] != fresh:
            changed.append(m.group(1))
        out.extend(fresh)
        out.append(CLOSE)
        i += 1
    return out, changed


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    check = "--check" in sys.argv[1:]
    if len(args) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    figures, pages = args[0], args[1:]
    status = 0
    for page in pages:
        try:
            lines, changed = embed(page, figures)
        except ValueError as e:
            print(f"figures: {e}", file=sys.stderr)
            return 2
        if not changed:
            continue
        if check:
            for name in changed:
                print(f"figures: {page}: the table '{name}' differs from what the code gives now")
            status = 1
        else:
            with open(page, "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
