# The draw mode, with the mouse (sourced by viewer_xvfb_test.sh, whose helpers it uses): with
# --draw straight the target cursor shows at the centre in the path's light blue; three clicks
# draw a path of three points (the pixels along both segments change), U takes the last one away
# (its pixels are as before the clicks again), Enter hands the path over as a line of the map, D
# starts drawing again.

# Pixels of the path's colour (98, 188, 255, each within 40) of the screenshot $1 in the box
# x y w h.
draw_blue() { pixels_where "$1" "$2" "$3" "$4" "$5" "abs(r - 98) < 40 and abs(g - 188) < 40 and abs(b - 255) < 40"; }
# Pixels of the box x y w h that differ by more than 24 in a channel between the screenshots $1
# and $2.
draw_changed() { pixels_changed "$1" "$2" "$3" "$4" "$5" "$6" 24; }
# Waits for the line $1 in the viewer's output (10 s).
draw_said() {
  for _ in $(seq 100); do
    grep -qx "$1" "$work/viewer.log" && return 0
    sleep 0.1
  done
  fail "the viewer did not print \"$1\": $(cat "$work/viewer.log")"
}
draw_click() {
  xdotool mousemove --window "$win" "$1" "$2"
  sleep 0.3
  xdotool click --window "$win" 1
  sleep 0.7
}

start --draw straight
sleep 1
shot draw_before
probe=""
command -v convert >/dev/null && command -v python3 >/dev/null && probe=1
if [ -n "$probe" ]; then
  [ "$(draw_blue "$work/draw_before.png" 296 216 48 48)" -gt 30 ] || fail "no target cursor at the centre"
  [ "$(draw_blue "$work/draw_before.png" 120 330 280 20)" -eq 0 ] || fail "path colour before any click"
fi
draw_click 140 340
draw_click 380 340
draw_click 380 150
draw_said "draw on points 3 ready 1"
shot draw_after
if [ -n "$probe" ]; then
  # The segment from (140, 340) to (380, 340) and the one up to (380, 150).
  [ "$(draw_changed "$work/draw_before.png" "$work/draw_after.png" 170 334 180 12)" -gt 100 ] ||
    fail "no path along the first segment"
  [ "$(draw_changed "$work/draw_before.png" "$work/draw_after.png" 374 180 12 130)" -gt 100 ] ||
    fail "no path along the second segment"
fi
xdotool key --window "$win" u
draw_said "draw on points 2 ready 1"
shot draw_undone
if [ -n "$probe" ]; then
  [ "$(draw_changed "$work/draw_before.png" "$work/draw_undone.png" 374 180 12 130)" -lt 20 ] ||
    fail "the undone segment is still drawn"
  [ "$(draw_changed "$work/draw_before.png" "$work/draw_undone.png" 170 334 180 12)" -gt 100 ] ||
    fail "undo took the first segment too"
fi
xdotool key --window "$win" Return
draw_said "draw path 2 points"
xdotool key --window "$win" d
draw_said "draw on points 0 ready 1"
kill -INT "$pid"
ends_cleanly "SIGINT in draw mode"
