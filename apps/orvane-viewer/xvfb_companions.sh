# The zoom bar and the legend of layers, with the mouse (sourced by viewer_xvfb_test.sh, whose
# helpers it uses): a click on the zoom bar's "+" zooms the map in, a press held on its "-" zooms
# out progressively, and a click on the legend's check box of the grid shows the grid. Each
# changes the window; --no-companions shows neither.

# Takes the screenshot $1 until it differs from $2 by more than $3 of the pixels (within 20 s);
# prints the share that differs.
companions_changed() {
  local d=0
  for _ in $(seq 20); do
    shot "$1"
    d="$("$viewer" --compare "$work/$2.png" "$work/$1.png")"
    awk -v a="$d" -v t="$3" 'BEGIN { exit !(a > t) }' && break
    sleep 1
  done
  echo "$d"
}

start
sleep 1
shot companions_before
if command -v convert >/dev/null && command -v python3 >/dev/null; then
  # The zoom bar in the top-right corner (its buttons' glyphs), the legend in the top-left one.
  [ "$(dark "$work/companions_before.png" 606 4 30 30)" -gt 5 ] || fail "no zoom bar in the top-right corner"
  [ "$(dark "$work/companions_before.png" 4 4 60 20)" -gt 5 ] || fail "no legend title in the top-left corner"
fi
# The "+" of the zoom bar (640 wide: the bar's 32-pixel buttons end 3 pixels from the right).
xdotool mousemove --window "$win" 621 19 click 1
z1="$(companions_changed companions_zoomed companions_before 0.02)"
awk -v a="$z1" 'BEGIN { exit !(a > 0.02) }' || fail "a click on the zoom bar's + did not change the map ($z1)"
# The "-" held for half a second: the map zooms out in steps while it is held.
xdotool mousemove --window "$win" 621 52 mousedown 1
sleep 0.5
xdotool mouseup 1
z2="$(companions_changed companions_held companions_zoomed 0.02)"
awk -v a="$z2" 'BEGIN { exit !(a > 0.02) }' || fail "holding the zoom bar's - did not change the map ($z2)"
# The grid's check box: the first row of the legend, under its title.
xdotool mousemove --window "$win" 17 33 click 1
g="$(companions_changed companions_grid companions_held 0.003)"
awk -v a="$g" 'BEGIN { exit !(a > 0.003) }' || fail "the legend's check box of the grid did not change the map ($g)"
kill -INT "$pid"
ends_cleanly "SIGINT after the companions"
echo "zoom bar click changed $z1 of the pixels, held $z2; legend check box $g"

start --no-companions
sleep 1
shot companions_none
if command -v convert >/dev/null && command -v python3 >/dev/null; then
  [ "$(dark "$work/companions_none.png" 606 4 30 30)" -eq 0 ] || fail "--no-companions still shows a zoom bar"
fi
kill -INT "$pid"
ends_cleanly "SIGINT without the companions"
