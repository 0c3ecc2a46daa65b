#!/usr/bin/env bash
# Runs the viewer in a virtual X server: it must open its window, quit cleanly on SIGINT and on
# window close, and (once the control paints) show the world map, which a scripted drag and a
# wheel turn must change. Exit 77 means skipped, with the reason on stdout.
set -u
viewer="$1"
xclose="$2"
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then echo "SKIP: $tool is not installed (scripts/install_deps.sh)"; exit 77; fi
done
work="$(mktemp -d)"
# The server picks a free display number and writes it on descriptor 3 once it listens, so
# tests running side by side never share a display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
pid=""
# A viewer still running (a failed check) goes with the server.
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# In a sanitizer build, the window system's libraries (loaded and unloaded at run time, so their
# blocks cannot be told apart by LeakSanitizer) leave memory behind at exit; the library's own
# leaks are checked by the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

fail() { echo "FAIL: $*"; exit 1; }

# Starts the viewer and waits for its window; sets $pid and $win.
start() {
  "$viewer" --width 640 --height 480 --zoom 2 --lat 20 --lng 0 --dump "$work/shot.png" "$@" >"$work/viewer.log" 2>&1 &
  pid=$!
  # The window counts once the same one has been found for a second: a renderer may replace the
  # first window it was given, later in a slow (sanitizer) build.
  win=""
  local seen="" same=0
  for _ in $(seq 300); do
    win="$(xdotool search --name '^orvane-viewer$' 2>/dev/null | tail -1)"
    if [ -n "$win" ] && [ "$win" = "$seen" ]; then same=$((same + 1)); else same=0; fi
    [ "$same" -ge 10 ] && break
    seen="$win"
    win=""
    kill -0 "$pid" 2>/dev/null || fail "the viewer ended at start: $(cat "$work/viewer.log")"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no viewer window"
}
# Waits for the viewer to end with status 0 (within 30 s: sanitizer builds on a loaded machine are
# slow).
ends_cleanly() {
  for _ in $(seq 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"; local rc=$?
      [ "$rc" -eq 0 ] || fail "$1: the viewer ended with status $rc: $(cat "$work/viewer.log")"
      return 0
    fi
    sleep 0.1
  done
  kill -9 "$pid"; fail "$1: the viewer did not end"
}
# Asks the viewer for what its window shows.
shot() {
  rm -f "$work/shot.png"
  kill -USR1 "$pid"
  for _ in $(seq 200); do [ -f "$work/shot.png" ] && break; sleep 0.1; done
  [ -f "$work/shot.png" ] || fail "no screenshot"
  mv "$work/shot.png" "$work/$1.png"
}
# Takes the screenshot $1 until it differs from $2 by more than 2% of the pixels (within 20 s);
# prints the share that differs.
shot_changed() {
  local d=0
  for _ in $(seq 20); do
    shot "$1"
    d="$("$viewer" --compare "$work/$2.png" "$work/$1.png")"
    awk -v a="$d" 'BEGIN { exit !(a > 0.02) }' && break
    sleep 1
  done
  echo "$d"
}

start
kill -INT "$pid"
ends_cleanly "SIGINT"

start
sleep 0.5
out="$("$xclose" "$win" 2>&1)" || fail "cannot ask the window $win to close: $out"
ends_cleanly "window close"

colours="$("$viewer" --width 640 --height 480 --zoom 2 --lat 20 --lng 0 --frame-png "$work/frame.png" | sed -n 's/^colours //p')"
if [ "${colours:-0}" -le 2 ]; then
  echo "SKIP: the control draws nothing yet (painting is not built in this tree); the window, SIGINT and close checks passed"
  exit 77
fi

# Pixels of the screenshot $1 in the box x y w h whose channels r, g, b make the Python
# expression $6 true.
pixels_where() {
  python3 - "$@" <<'PY'
import re, subprocess, sys
d = subprocess.run(["convert", sys.argv[1], "ppm:-"], capture_output=True, check=True).stdout
m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+\d+\s", d)
w, px = int(m.group(1)), d[m.end():]
x0, y0, bw, bh = map(int, sys.argv[2:6])
test = eval("lambda r, g, b: " + sys.argv[6])
print(sum(bool(test(*px[3 * (y * w + x):3 * (y * w + x) + 3])) for y in range(y0, y0 + bh) for x in range(x0, x0 + bw)))
PY
}
# Pixels of the box x y w h that differ by more than $7 in a channel between the screenshots $1
# and $2.
pixels_changed() {
  python3 - "$@" <<'PY'
import re, subprocess, sys
def load(path):
    d = subprocess.run(["convert", path, "ppm:-"], capture_output=True, check=True).stdout
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+\d+\s", d)
    return int(m.group(1)), d[m.end():]
(w, a), (_, b) = load(sys.argv[1]), load(sys.argv[2])
x0, y0, bw, bh, limit = map(int, sys.argv[3:8])
print(sum(max(abs(a[3 * (y * w + x) + k] - b[3 * (y * w + x) + k]) for k in range(3)) > limit
          for y in range(y0, y0 + bh) for x in range(x0, x0 + bw)))
PY
}
# Dark pixels (every channel below 60) of the screenshot $1 in the box x y w h.
dark() { pixels_where "$1" "$2" "$3" "$4" "$5" "max(r, g, b) < 60"; }

start
sleep 1
shot before
# The scale bar in the bottom-left corner and the compass ring around the centre (radius 220).
if command -v convert >/dev/null && command -v python3 >/dev/null; then
  [ "$(dark "$work/before.png" 5 440 80 35)" -gt 20 ] || fail "no scale bar in the bottom-left corner"
  [ "$(dark "$work/before.png" 316 16 9 9)" -gt 0 ] || fail "no compass ring above the centre"
  [ "$(dark "$work/before.png" 536 236 9 9)" -gt 0 ] || fail "no compass ring right of the centre"
else
  echo "no convert or python3: the scale bar and compass probe is left out"
fi
xdotool mousemove --window "$win" 320 240 mousedown 1
for x in 300 280 260 240 220 200; do xdotool mousemove --window "$win" "$x" 240; sleep 0.05; done
xdotool mouseup 1
d1="$(shot_changed dragged before)"
xdotool mousemove --window "$win" 320 240 click 4
d2="$(shot_changed zoomed dragged)"
kill -INT "$pid"
ends_cleanly "SIGINT after input"

echo "drag changed $d1 of the pixels, wheel $d2"
awk -v a="$d1" -v b="$d2" 'BEGIN { exit !(a > 0.02 && b > 0.02) }' || fail "the window did not change enough"
# Each interactive mode checks itself in a file of its own (xvfb_<mode>.sh), with the helpers
# above (start, shot, shot_changed, pixels_where, pixels_changed, dark, ends_cleanly, fail).
for extra in "$(dirname "$0")"/xvfb_*.sh; do
  [ -f "$extra" ] || continue
  # shellcheck source=/dev/null
  . "$extra"
done
echo "PASS"
