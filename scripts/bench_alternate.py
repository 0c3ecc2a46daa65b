#!/usr/bin/env python3
"""Rows of the benchmark programs that are judged against a baseline row of the same program
(bench_animations' animated frames against the still ones, bench_places' reader against the bare
expat pass, bench_routing's decoders and OSRM reading against their bare loops and RapidJSON,
bench_csv's import against the bare split of the same file),
each row in a fresh process of its own, row and baseline alternated (the order turned every
round), so that a change of the machine's load between two rows of one run cannot make or break
a ratio. Prints per round the row's real time over its baseline's, then the minimum, median and
maximum over the rounds.

Usage: bench_alternate.py BENCH_DIR [--rounds N] [--cores LIST] [--only SUBSTRING]
  BENCH_DIR  the folder of the benchmark programs (build-release/bench)
  --cores    pins every process with taskset (default: not pinned)"""
import json
import os
import statistics
import subprocess
import sys

# (program, row, baseline)
PAIRS = [
    ("bench_animations", "BM_AnimatedShapesFrame", "BM_StillShapesFrame"),
    ("bench_animations", "BM_AnimatedMixFrame", "BM_StillShapesFrame"),
    ("bench_animations", "BM_AnimatedMarkersFrame", "BM_StillMarkersFrame"),
    ("bench_animations", "BM_AnimatedMarkersMixFrame", "BM_StillMarkersFrame"),
    ("bench_animations", "BM_AnimatedMixFirstFrame", "BM_StillShapesFirstFrame"),
    ("bench_places", "BM_PlaceResults", "BM_ExpatBare"),
    ("bench_routing", "FlexiblePolyline/Ours", "FlexiblePolyline/Bare"),
    ("bench_routing", "Polyline6/Ours", "Polyline6/Bare"),
    ("bench_routing", "OsrmAnswer/Route", "OsrmAnswer/RapidJson"),
    ("bench_routing", "OsrmAnswer/Route/Pretty", "OsrmAnswer/RapidJson/Pretty"),
    ("bench_csv", "BM_CsvIntoGroup/process_time/real_time", "BM_CsvBareSplit/process_time/real_time"),
]


def main(argv):
    if not argv or argv[0].startswith("-"):
        sys.exit(__doc__)
    folder, rest = argv[0], argv[1:]
    rounds, cores, only = 5, None, ""
    while rest:
        flag = rest.pop(0)
        if flag == "--rounds":
            rounds = int(rest.pop(0))
        elif flag == "--cores":
            cores = rest.pop(0)
        elif flag == "--only":
            only = rest.pop(0)
        else:
            sys.exit("unknown option %s\n%s" % (flag, __doc__))

    def real_ms(program, row):
        cmd = ([] if cores is None else ["taskset", "-c", cores]) + [
            os.path.join(folder, program), "--benchmark_filter=^%s$" % row, "--benchmark_format=json"]
        done = subprocess.run(cmd, capture_output=True, text=True)
        rows = [b for b in json.loads(done.stdout or "{}").get("benchmarks", [])
                if b.get("run_type", "iteration") == "iteration"]
        if done.returncode != 0 or not rows:
            raise RuntimeError("%s %s gave no result (exit %d)" % (program, row, done.returncode))
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[rows[0].get("time_unit", "ns")]
        return rows[0]["real_time"] * scale

    for program, row, base in PAIRS:
        if only not in "%s %s %s" % (program, row, base):
            continue
        if not os.path.exists(os.path.join(folder, program)):
            print("%s: not built, left out" % program)
            continue
        times = {row: [], base: []}
        try:
            for r in range(rounds):
                for name in ((row, base) if r % 2 == 0 else (base, row)):
                    times[name].append(real_ms(program, name))
        except RuntimeError as e:
            print("%s: %s" % (program, e))
            continue
        ratios = [a / b for a, b in zip(times[row], times[base])]
        print("%s %s / %s, %d rounds: %s ms / %s ms; per-round ratio min %.2f median %.2f max %.2f" % (
            program, row, base, rounds, " ".join("%.2f" % t for t in times[row]),
            " ".join("%.2f" % t for t in times[base]), min(ratios), statistics.median(ratios), max(ratios)))


if __name__ == "__main__":
    main(sys.argv[1:])
