#!/usr/bin/env bash
# Runs the viewer in a virtual X server: it must open its window, quit cleanly on SIGINT and on
# window close, and (once the control paints) show the world map, which a scripted drag and a
# wheel turn must change. Exit 77 means skipped, with the reason on stdout.
#
# Every wait is for a condition (the viewer's window, a screenshot, a line it prints, a picture
# that changed), bounded by $patience seconds so that a loaded machine or a sanitizer build only
# makes the test slower; nothing assumes how fast the viewer is.
set -u
viewer="$1"
xclose="$2"
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then echo "SKIP: $tool is not installed (scripts/install_deps.sh)"; exit 77; fi
done
patience="${ORVANE_XVFB_PATIENCE:-180}"
# Runs the command given after $1 until it succeeds, for $1 seconds at most; status 1 when it
# never did.
within() {
  local limit=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$limit" ] || return 1
    sleep 0.1
  done
}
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
within "$patience" test -s "$work/display" || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
x_answers() { xdotool getmouselocation >/dev/null 2>&1; }
within "$patience" x_answers || { echo "FAIL: the X server does not answer: $(cat "$work/xvfb.log")"; exit 1; }

# In a sanitizer build, the window system's libraries (loaded and unloaded at run time, so their
# blocks cannot be told apart by LeakSanitizer) leave memory behind at exit; the library's own
# leaks are checked by the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

fail() { echo "FAIL: $*"; exit 1; }

# Starts the viewer and waits for it to name its window, which it does once the window shows
# its first picture; sets $pid and $win.
start() {
  # Emptied here, before the viewer starts: the shell truncates the file for the viewer only once
  # it has forked, and until then a loaded machine would show the last viewer's "window N".
  : >"$work/viewer.log"
  "$viewer" --width 640 --height 480 --zoom 2 --lat 20 --lng 0 --dump "$work/shot.png" "$@" >"$work/viewer.log" 2>&1 &
  pid=$!
  said_from=1
  within "$patience" window_named || fail "no viewer window: $(cat "$work/viewer.log")"
  win="$(sed -n 's/^window \([0-9]*\)$/\1/p' "$work/viewer.log" | head -1)"
}
window_named() {
  grep -q '^window [0-9]*$' "$work/viewer.log" && return 0
  kill -0 "$pid" 2>/dev/null || fail "the viewer ended at start: $(cat "$work/viewer.log")"
  return 1
}
# Waits for the viewer to end with status 0.
ends_cleanly() {
  within "$patience" ended || { kill -9 "$pid"; fail "$1: the viewer did not end"; }
  wait "$pid"
  local rc=$?
  [ "$rc" -eq 0 ] || fail "$1: the viewer ended with status $rc: $(cat "$work/viewer.log")"
}
ended() { ! kill -0 "$pid" 2>/dev/null; }
# Asks the viewer for what its window shows, as $work/$1.png. The viewer answers once it has
# handled every event that came before: a screenshot also tells that the input sent so far has
# reached the map.
shot() {
  rm -f "$work/shot.png"
  kill -USR1 "$pid"
  within "$patience" test -f "$work/shot.png" || fail "no screenshot"
  mv "$work/shot.png" "$work/$1.png"
}
# Takes the screenshot $1 until it differs from $2 by more than the share $3 (default 2%) of the
# pixels; prints the share that differs.
shot_changed() {
  local d=0
  within "$patience" differs "$1" "$2" "${3:-0.02}"
  echo "$d"
}
differs() {
  shot "$1"
  d="$("$viewer" --compare "$work/$2.png" "$work/$1.png")"
  awk -v a="$d" -v t="$3" 'BEGIN { exit !(a > t) }'
}
# Takes the screenshot $1 until the window stands still: two screenshots in a row alike.
steady() {
  rm -f "$work/$1.png"
  within "$patience" alike_twice "$1" || fail "the window never stood still for $1"
}
alike_twice() {
  [ -f "$work/$1.png" ] && mv "$work/$1.png" "$work/$1.last.png"
  shot "$1"
  [ -f "$work/$1.last.png" ] && [ "$("$viewer" --compare "$work/$1.last.png" "$work/$1.png")" = "0.0000" ]
}
# From here on, `said` looks at what the viewer prints next only.
mark() { said_from=$(($(wc -l <"$work/viewer.log") + 1)); }
# Waits for the viewer to print a line matching the extended regular expression $1 (since the
# last mark).
said() { within "$patience" printed "$1" || fail "the viewer did not print /$1/: $(cat "$work/viewer.log")"; }
printed() { tail -n "+$said_from" "$work/viewer.log" | grep -Eq "$1"; }
# The last line the viewer printed that starts with the word $1.
last_said() { grep "^$1 " "$work/viewer.log" | tail -1; }
# Takes the screenshot $1 until the last line starting with the word $2 that the viewer printed
# (with it) matches the extended regular expression $3 and, given $4, is another line than $4.
shows() {
  within "$patience" shows_now "$@" ||
    fail "expected /$3/${4:+ other than \"$4\"}, the viewer printed \"$(last_said "$2")\""
}
shows_now() {
  shot "$1"
  last_said "$2" | grep -Eq "$3" && [ "$(last_said "$2")" != "${4:-}" ]
}
# A click of the left button at x y, once the map has taken the pointer's move there.
click_at() {
  xdotool mousemove --window "$win" "$1" "$2"
  shot step
  xdotool click --window "$win" 1
}
# A drag with the button $1 from the first "x,y" point given through the others, a step at a
# time: each step has reached the map (a screenshot answered) before the next one comes. The
# press and the first step go together, as a hand drags (a press held still is a long press,
# which takes a measure point away): that step goes some pixels at least. With press_alone=1 the
# press reaches the map before the first step (the snap drag takes its shape at the press).
drag() {
  local button="$1" first="$2" second="$3"
  shift 3
  xdotool mousemove --window "$win" "${first%,*}" "${first#*,}"
  shot step
  if [ -n "${press_alone:-}" ]; then
    xdotool mousedown "$button"
    shot step
    xdotool mousemove --window "$win" "${second%,*}" "${second#*,}"
  else
    xdotool mousedown "$button" mousemove --window "$win" "${second%,*}" "${second#*,}"
  fi
  shot step
  for p in "$@"; do
    # The map takes no move within 20 ms of the last one it took: each step comes 30 ms at least
    # after the map has handled the one before (a lower bound, whatever the machine's speed).
    sleep 0.03
    xdotool mousemove --window "$win" "${p%,*}" "${p#*,}"
    shot step
  done
  # The map applies a drag's steps on its own turns: the button is let go once what it drags
  # has caught up with the pointer (the window stands still).
  steady step
  xdotool mouseup "$button"
  shot step
}

start
kill -INT "$pid"
ends_cleanly "SIGINT"

start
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
probe=""
command -v convert >/dev/null && command -v python3 >/dev/null && probe=1

start
steady before
# The scale bar in the bottom-left corner and the compass ring around the centre (radius 220).
if [ -n "$probe" ]; then
  [ "$(dark "$work/before.png" 5 440 80 35)" -gt 20 ] || fail "no scale bar in the bottom-left corner"
  [ "$(dark "$work/before.png" 316 16 9 9)" -gt 0 ] || fail "no compass ring above the centre"
  [ "$(dark "$work/before.png" 536 236 9 9)" -gt 0 ] || fail "no compass ring right of the centre"
else
  echo "no convert or python3: the scale bar and compass probe is left out"
fi
drag 1 320,240 300,240 280,240 260,240 240,240 220,240 200,240
d1="$(shot_changed dragged before)"
steady dragged
xdotool mousemove --window "$win" 320 240 click 4
d2="$(shot_changed zoomed dragged)"
kill -INT "$pid"
ends_cleanly "SIGINT after input"

echo "drag changed $d1 of the pixels, wheel $d2"
awk -v a="$d1" -v b="$d2" 'BEGIN { exit !(a > 0.02 && b > 0.02) }' || fail "the window did not change enough"
# Each interactive mode checks itself in a file of its own (xvfb_<mode>.sh), with the helpers
# above (start, shot, shot_changed, steady, mark, said, last_said, shows, click_at, drag, pixels_where,
# pixels_changed, dark, ends_cleanly, fail, within; $probe is set when convert and python3 are
# there).
for extra in "$(dirname "$0")"/xvfb_*.sh; do
  [ -f "$extra" ] || continue
  # shellcheck source=/dev/null
  . "$extra"
done
echo "PASS"
