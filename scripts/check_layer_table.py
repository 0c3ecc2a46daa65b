#!/usr/bin/env python3
"""Compares the layer table of docs/architecture.md with the includes the library's files use.

The build refuses an include the table does not allow (cmake/OrvaneLayers.cmake); this script
finds the other way round: table entries that no file uses, which would let a new climb in
unnoticed, and includes the table lacks. Run from anywhere; exits 1 when the two differ.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "docs", "architecture.md")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([a-z]+)/', re.MULTILINE)


def read_table():
    rows = {}
    for line in open(TABLE, encoding="utf-8"):
        m = re.match(r"^\| ([a-z]+) \|([^|]*)\|([^|]*)\|", line)
        if m and m.group(1) != "folder":
            rows[m.group(1)] = (m.group(2).split(), m.group(3).split())
    return rows


def used_edges(folder, folders):
    """Folders included by the folder's headers, and by its sources only."""
    headers, sources = set(), set()
    for base, _, files in os.walk(os.path.join(ROOT, folder)):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(base, name), encoding="utf-8", errors="replace") as f:
                found = {g for g in INCLUDE.findall(f.read()) if g in folders}
            (headers if name.endswith(".h") else sources).update(found)
    return headers | {folder}, sources - headers - {folder}


def main():
    rows = read_table()
    order = list(rows)
    differ = False
    for folder in order:
        want_h, want_s = (set(x) for x in rows[folder])
        used_h, used_s = used_edges(folder, rows)
        for what, want, used in (("headers", want_h, used_h), ("sources", want_s, used_s)):
            unused = sorted(want - used, key=order.index)
            missing = sorted(used - want, key=order.index)
            if unused:
                print(f"{folder}: the table lets its {what} include {' '.join(unused)}, which none does")
            if missing:
                print(f"{folder}: its {what} include {' '.join(missing)}, which the table does not list")
            differ = differ or bool(unused or missing)
    if not differ:
        print(f"{len(order)} rows: the table lists exactly the includes in use")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
