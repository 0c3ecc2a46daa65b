# The zoom bar and the legend of layers, with the mouse (sourced by viewer_xvfb_test.sh, whose
# helpers it uses): a click on the zoom bar's "+" zooms the map in, a press held on its "-" zooms
# out progressively, and a click on the legend's check box of the grid shows the grid. Each
# changes the window; --no-companions shows neither.

# The zoom the viewer printed with its last screenshot.
companions_zoom() { sed -n 's/^view zoom \([0-9.]*\) .*/\1/p' "$work/viewer.log" | tail -1; }
# Takes the screenshot $1 until the zoom printed is below $2.
companions_zoomed_out() {
  shot "$1"
  awk -v z="$(companions_zoom)" -v was="$2" 'BEGIN { exit !(z < was) }'
}

start
steady companions_before
if [ -n "$probe" ]; then
  # The zoom bar in the top-right corner (its buttons' glyphs), the legend in the top-left one.
  [ "$(dark "$work/companions_before.png" 606 4 30 30)" -gt 5 ] || fail "no zoom bar in the top-right corner"
  [ "$(dark "$work/companions_before.png" 4 4 60 20)" -gt 5 ] || fail "no legend title in the top-left corner"
fi
# The "+" of the zoom bar (640 wide: the bar's 32-pixel buttons end 3 pixels from the right).
xdotool mousemove --window "$win" 621 19 click 1
z1="$(shot_changed companions_zoomed companions_before)"
awk -v a="$z1" 'BEGIN { exit !(a > 0.02) }' || fail "a click on the zoom bar's + did not change the map ($z1)"
steady companions_zoomed
# The "-" held until the map has zoomed out: it zooms in steps while it is held.
zoom_in="$(companions_zoom)"
xdotool mousemove --window "$win" 621 52 mousedown 1
within "$patience" companions_zoomed_out companions_holding "$zoom_in" ||
  fail "holding the zoom bar's - did not zoom out (zoom $(companions_zoom) after $zoom_in)"
xdotool mouseup 1
z2="$(shot_changed companions_held companions_zoomed)"
awk -v a="$z2" 'BEGIN { exit !(a > 0.02) }' || fail "holding the zoom bar's - did not change the map ($z2)"
steady companions_held
# The grid's check box: the first row of the legend, under its title.
xdotool mousemove --window "$win" 17 33 click 1
g="$(shot_changed companions_grid companions_held 0.003)"
awk -v a="$g" 'BEGIN { exit !(a > 0.003) }' || fail "the legend's check box of the grid did not change the map ($g)"
kill -INT "$pid"
ends_cleanly "SIGINT after the companions"
echo "zoom bar click changed $z1 of the pixels, held $z2; legend check box $g"

start --no-companions
steady companions_none
if [ -n "$probe" ]; then
  [ "$(dark "$work/companions_none.png" 606 4 30 30)" -eq 0 ] || fail "--no-companions still shows a zoom bar"
fi
kill -INT "$pid"
ends_cleanly "SIGINT without the companions"
