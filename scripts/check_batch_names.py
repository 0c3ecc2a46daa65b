#!/usr/bin/env python3
"""Finds helpers that two sources of one batch-compiled folder keep under the same name.

The build compiles the sources of a library folder (shapes/ and groups/ together, as they are one
object library) and those of a test folder (tests/<folder>, one test program) in batches: several
sources become one translation unit. What
a source keeps to itself (its anonymous namespace, its file-level `static` functions) is then seen
by the sources after it in the batch. Two definitions of one name with the same signature fail to
compile; with different parameters they become overloads, and a call in one source may silently
take the other source's function. This script lists every such name, so that none is left to
chance. A type alias declared alike in several sources (`using TGuard = std::lock_guard<...>;`)
redeclares the same type and is allowed.

Run from anywhere; exits 1 and prints the names when there are any.
"""
import collections
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIBRARY = ["platform", "core", "tiles", "rendering", "shapes", "groups", "formats", "osm", "routing",
           "services", "layers", "furniture", "tools", "companions", "control", "vcl"]
ONE_LIBRARY = {"shapes": "model", "groups": "model"}

OPEN = re.compile(r"^namespace \{")
CLOSE = re.compile(r"^\}\s*//\s*namespace\s*$")
FUNCTION = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:(?:inline|constexpr|static|\[\[nodiscard\]\])\s+)*"
                      r"[A-Za-z_][\w:<>,\*&\s]*?[\s\*&](\w+)\s*\(")
STATIC_FUNCTION = re.compile(r"^static\s+(?:(?:inline|constexpr)\s+)*[A-Za-z_][\w:<>,\*&\s]*?[\s\*&](\w+)\s*\(")
TYPE = re.compile(r"^(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)")
ALIAS = re.compile(r"^using\s+(\w+)\s*=\s*(.*?);")
VALUE = re.compile(r"^(?:(?:inline|constexpr|const|static|thread_local)\s+)+[\w:<>,\*&\s]*?\s\**(\w+)\s*(?:=|\[|\{)")
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "operator"}


def names_of(path):
    """(name, alias target or None) of what the source keeps to itself, at its top level."""
    found = []
    anonymous = False
    for line in open(path, encoding="utf-8", errors="replace"):
        if OPEN.match(line):
            anonymous = True
            continue
        if CLOSE.match(line):
            anonymous = False
            continue
        if not anonymous:
            m = STATIC_FUNCTION.match(line)
            if m and m.group(1) not in KEYWORDS:
                found.append((m.group(1), None))
            continue
        m = ALIAS.match(line)
        if m:
            found.append((m.group(1), " ".join(m.group(2).split())))
            continue
        for pattern in (TYPE, FUNCTION, VALUE):
            m = pattern.match(line)
            if m and m.group(1) not in KEYWORDS:
                found.append((m.group(1), None))
                break
    return found


def batches():
    """Each library folder's sources, by the object library they build, and each test folder's
    sources, by the test program they build (the test support is a library compiled alone)."""
    groups = collections.defaultdict(list)
    for folder in LIBRARY:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if name.endswith(".cpp"):
                    groups[ONE_LIBRARY.get(folder, folder)].append(os.path.join(base, name))
    tests = os.path.join(ROOT, "tests")
    for folder in sorted(os.listdir(tests)):
        if folder in ("support", "data") or not os.path.isdir(os.path.join(tests, folder)):
            continue
        for name in sorted(os.listdir(os.path.join(tests, folder))):
            if name.endswith(".cpp"):
                groups["tests/" + folder].append(os.path.join(tests, folder, name))
    return groups


def main():
    clashes = []
    for group, sources in sorted(batches().items()):
        seen = collections.defaultdict(dict)
        for source in sources:
            for name, alias in names_of(source):
                seen[name].setdefault(os.path.relpath(source, ROOT), alias)
        for name, where in sorted(seen.items()):
            if len(where) < 2:
                continue
            aliases = set(where.values())
            if None not in aliases and len(aliases) == 1:
                continue  # the same type alias, declared again
            clashes.append(f"{group}: {name}: {' '.join(sorted(where))}")
    for line in clashes:
        print(line)
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())
