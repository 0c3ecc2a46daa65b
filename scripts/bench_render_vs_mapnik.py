#!/usr/bin/python3
"""The renderer against Mapnik, run by run: every run of each, not only the median.

The bundled world map at zoom 1 (the renderer's default view, centre 20,0), drawn and written as
a PNG file at 4096x2048 and smaller sizes, RUNS times (21 by default). The runs are interleaved:
run r draws every size with every program before run r+1 starts, so that both meet the same load
on the machine, and run r of the renderer is compared with run r of Mapnik.

  orvane-render   the whole process, from its start to its exit with the PNG written (wall time
                  around it; user and system time of the child)
  Mapnik          mapnik.render and Image.save ('png32': RGBA, as ours) timed inside a fresh Python
                  process: the first call, as a program that draws one picture makes it. Python's
                  start-up, the import and the building of the map are not counted (the style and
                  the tiles are those of scripts/render_vs_mapnik.py)

Several builds of the renderer may be compared in the same runs (--renderer LABEL=PATH, repeated),
for instance with and without a change; PATH may be preceded by environment settings
(--renderer 'small=LD_PRELOAD=/tmp/x.so build/bin/orvane-render'). Prints, per size and program, the median and the worst of
the wall time and of the system time in milliseconds, and per renderer the ratios to Mapnik's wall
time: the median, the worst run (run r against run r) and how many runs were slower than Mapnik's;
then, for each run slower than Mapnik's and for the median run, its user and system time, its small
page faults and the kernel's compaction and huge-page counters during it.

Usage: scripts/bench_render_vs_mapnik.py [--runs N] [--sizes WxH,...] [--renderer LABEL=PATH ...]
                                         [--out DIR]
Default renderer: build-release/bin/orvane-render. Needs python3-mapnik (and GDAL's MVT driver).
"""
import argparse
import os
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ARCHIVE = os.path.join(ROOT, "apps", "orvane-render", "world", "world.zip")
SIZES = ["512x256", "1024x512", "2048x1024", "4096x2048"]


def mapnik_once(out, size):
    """One render-and-save in this fresh process; prints 'wall user sys' in seconds."""
    sys.path.insert(0, HERE)
    import mapnik
    import render_vs_mapnik as peer

    mapnik.register_fonts("/usr/share/fonts/truetype/dejavu")
    xml = peer.style_xml(peer.extract_tiles(ARCHIVE, os.path.join(out, "mapnik-tiles")))
    width, height = (int(v) for v in size.split("x"))
    m = mapnik.Map(width, height)
    mapnik.load_map_from_string(m, xml)
    m.zoom_to_box(peer.view(width, height))
    before, start = os.times(), time.perf_counter()
    image = mapnik.Image(width, height)
    mapnik.render(m, image)
    image.save(os.path.join(out, "mapnik-%s.png" % size), "png32")
    wall, after = time.perf_counter() - start, os.times()
    print("%.6f %.6f %.6f" % (wall, after.user - before.user, after.system - before.system))


def run_mapnik(out, size):
    answer = subprocess.run([sys.executable, os.path.abspath(__file__), "--mapnik-once", out, size],
                            check=True, capture_output=True, text=True).stdout.split()
    return tuple(float(v) for v in answer)


def split_command(command):
    """'NAME=VALUE ... PATH': the environment's additions and the program."""
    words = shlex.split(command)
    env = dict(w.split("=", 1) for w in words[:-1])
    return dict(os.environ, **env), words[-1]


# Counters of the kernel that tell what a slow run waited for: direct compaction (gathering free
# huge pages), huge pages taken at a fault and falls back to small pages. System-wide, so other
# programs' faults count too; read around the run all the same.
VMSTAT = ("compact_stall", "thp_fault_alloc", "thp_fault_fallback")


def vmstat():
    values = {}
    try:
        with open("/proc/vmstat") as f:
            for line in f:
                name, value = line.split()
                if name in VMSTAT:
                    values[name] = int(value)
    except OSError:
        pass
    return values


def vmstat_delta(before):
    after = vmstat()
    return {k: after[k] - before[k] for k in after if k in before}


def run_renderer(command, out, size, label):
    env, exe = split_command(command)
    stats = vmstat()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([exe, "--quiet", "--size", size, "-o", os.path.join(out, "%s-%s.png" % (label, size))],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime,
            after.ru_minflt - before.ru_minflt, vmstat_delta(stats))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--mapnik-once":
        mapnik_once(sys.argv[2], sys.argv[3])
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--sizes", default=",".join(SIZES))
    parser.add_argument("--renderer", action="append", default=[], metavar="LABEL=PATH")
    parser.add_argument("--out", help="keep the pictures in this folder")
    args = parser.parse_args()
    renderers = [r.split("=", 1) for r in args.renderer] or [["orvane", os.path.join(ROOT, "build-release/bin/orvane-render")]]
    for label, command in renderers:
        exe = split_command(command)[1]
        if not os.access(exe, os.X_OK):
            sys.exit("no %s: build it first (cmake --build BUILD --target orvane-render)" % exe)
    sizes = args.sizes.split(",")
    out = args.out or tempfile.mkdtemp(prefix="render-vs-mapnik-")
    os.makedirs(out, exist_ok=True)
    programs = [label for label, _ in renderers] + ["Mapnik"]
    times = {(p, s): [] for p in programs for s in sizes}  # [(wall, user, sys)] in run order
    for run in range(args.runs):
        for size in sizes:
            # The order of the programs turns from run to run, so that none always goes first.
            order = renderers[run % len(renderers):] + renderers[:run % len(renderers)]
            steps = [("Mapnik", None)] + order if run % 2 else order + [("Mapnik", None)]
            for label, exe in steps:
                t = run_mapnik(out, size) if exe is None else run_renderer(exe, out, size, label)
                times[(label, size)].append(t)
        print("run %d of %d done" % (run + 1, args.runs), file=sys.stderr, flush=True)

    def ms(v):
        return "%.1f" % (v * 1000)

    print("%d interleaved runs, milliseconds (%d cores, load %s)" %
          (args.runs, os.cpu_count(), open("/proc/loadavg").read().split()[0]))
    print("%-10s %-12s %9s %9s %9s %9s %9s %9s %7s %7s %6s" %
          ("size", "program", "wall med", "wall max", "user med", "sys med", "sys max", "", "ratio", "worst", "slower"))
    for size in sizes:
        peer = times[("Mapnik", size)]
        for p in programs:
            t = times[(p, size)]
            wall, user, system = ([x[i] for x in t] for i in range(3))
            line = "%-10s %-12s %9s %9s %9s %9s %9s %9s" % (
                size, p, ms(statistics.median(wall)), ms(max(wall)), ms(statistics.median(user)),
                ms(statistics.median(system)), ms(max(system)), "")
            if p != "Mapnik":
                ratios = [a[0] / b[0] for a, b in zip(t, peer)]
                line += " %7.2f %7.2f %3d/%-2d" % (statistics.median(wall) / statistics.median(x[0] for x in peer),
                                                   max(ratios), sum(r > 1 for r in ratios), len(ratios))
            print(line)
    print("ratio: median wall over Mapnik's median wall; worst: the largest of run r's wall over Mapnik's "
          "run r; slower: runs in which the renderer took longer than Mapnik")
    # The slow runs beside the median one: where their time went.
    for size in sizes:
        peer = times[("Mapnik", size)]
        for p in programs[:-1]:
            t = times[(p, size)]
            slow = [r for r in range(len(t)) if t[r][0] > peer[r][0]]
            if not slow:
                continue
            median_run = sorted(range(len(t)), key=lambda r: t[r][0])[len(t) // 2]
            print("%s %s: runs slower than Mapnik's, and the median run (wall, user, sys ms; small faults; "
                  "kernel counters during the run)" % (size, p))
            for r in slow + [median_run]:
                wall, user, system, faults, stats = t[r]
                print("  run %2d%s wall %7s user %7s sys %7s faults %6d  Mapnik %7s  %s" % (
                    r + 1, " (median)" if r == median_run else "", ms(wall), ms(user), ms(system), faults,
                    ms(peer[r][0]), " ".join("%s %d" % kv for kv in sorted(stats.items()))))
    if not args.out:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
