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
# A click at x y that the tool takes as the path's point $3.
draw_click() {
  mark
  click_at "$1" "$2"
  said "^draw on points $3 ready 1$"
}

start --draw straight
steady draw_before
if [ -n "$probe" ]; then
  [ "$(draw_blue "$work/draw_before.png" 296 216 48 48)" -gt 30 ] || fail "no target cursor at the centre"
  [ "$(draw_blue "$work/draw_before.png" 120 330 280 20)" -eq 0 ] || fail "path colour before any click"
fi
draw_click 140 340 1
draw_click 380 340 2
draw_click 380 150 3
steady draw_after
if [ -n "$probe" ]; then
  # The segment from (140, 340) to (380, 340) and the one up to (380, 150).
  [ "$(draw_changed "$work/draw_before.png" "$work/draw_after.png" 170 334 180 12)" -gt 100 ] ||
    fail "no path along the first segment"
  [ "$(draw_changed "$work/draw_before.png" "$work/draw_after.png" 374 180 12 130)" -gt 100 ] ||
    fail "no path along the second segment"
fi
mark
xdotool key --window "$win" u
said "^draw on points 2 ready 1$"
steady draw_undone
if [ -n "$probe" ]; then
  [ "$(draw_changed "$work/draw_before.png" "$work/draw_undone.png" 374 180 12 130)" -lt 20 ] ||
    fail "the undone segment is still drawn"
  [ "$(draw_changed "$work/draw_before.png" "$work/draw_undone.png" 170 334 180 12)" -gt 100 ] ||
    fail "undo took the first segment too"
fi
mark
xdotool key --window "$win" Return
said "^draw path 2 points$"
mark
xdotool key --window "$win" d
said "^draw on points 0 ready 1$"
kill -INT "$pid"
ends_cleanly "SIGINT in draw mode"
