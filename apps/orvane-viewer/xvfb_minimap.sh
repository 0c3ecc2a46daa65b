# The mini map, with the mouse (sourced by viewer_xvfb_test.sh, whose helpers it uses): shown by
# default in the bottom-right corner (its white frame, the map inside it), a drag on it and then
# a click on it each move the map (the view the viewer prints changes, and so does the window
# outside the mini map); --no-minimap leaves it out.
#
# 640 x 480 window: the 185-pixel control stands 3 pixels from the right edge and 20 from the
# bottom (above the attribution line), at 452,275; its own map is inside a 4-pixel frame.

# Pixels of the screenshot $1 in the box x y w h whose channels are all above 235 (white).
minimap_white() { pixels_where "$1" "$2" "$3" "$4" "$5" "min(r, g, b) > 235"; }
# The centre the viewer printed with its last screenshot ("lat,lng").
minimap_centre() { sed -n 's/^view .* centre \([^ ]*\) bounds.*/\1/p' "$work/viewer.log" | tail -1; }
# The share of pixels that differ by more than 16 in a channel between the screenshots $1 and $2
# in the window's top half (clear of the mini map), or in the whole window without convert.
minimap_outside_changed() {
  if [ -n "$probe" ]; then
    awk -v n="$(pixels_changed "$work/$1.png" "$work/$2.png" 0 0 640 260 16)" 'BEGIN { printf "%.4f\n", n / (640 * 260) }'
  else
    "$viewer" --compare "$work/$1.png" "$work/$2.png"
  fi
}
# Takes the screenshot $1 until the centre the viewer prints differs from $2.
minimap_moved() { within "$patience" minimap_elsewhere "$1" "$2" || fail "$3 did not move the map (centre still $2)"; }
minimap_elsewhere() {
  shot "$1"
  [ "$(minimap_centre)" != "$2" ]
}

start
steady minimap_before
c0="$(minimap_centre)"
[ -n "$c0" ] || fail "the viewer printed no view: $(cat "$work/viewer.log")"
if [ -n "$probe" ]; then
  # The frame's left and top bands (4 pixels wide) are white, the map inside is not.
  [ "$(minimap_white "$work/minimap_before.png" 452 290 4 150)" -gt 550 ] || fail "no mini map frame at the bottom right"
  [ "$(minimap_white "$work/minimap_before.png" 470 275 150 4)" -gt 550 ] || fail "no mini map frame's top at the bottom right"
  [ "$(minimap_white "$work/minimap_before.png" 470 300 140 140)" -lt 9800 ] || fail "the mini map shows no map"
fi
# A drag across the mini map, from its middle to the upper left.
drag 1 544,367 536,363 532,361 524,357 516,353 508,349 500,345
minimap_moved minimap_dragged "$c0" "a drag on the mini map"
c1="$(minimap_centre)"
m1="$(minimap_outside_changed minimap_before minimap_dragged)"
awk -v a="$m1" 'BEGIN { exit !(a > 0.02) }' || fail "a drag on the mini map did not change the map outside it ($m1)"
# Once the mini map's coasting has ended, a click on it, left of its middle.
steady minimap_still
c1="$(minimap_centre)"
xdotool mousemove --window "$win" 500 367 click 1
minimap_moved minimap_clicked "$c1" "a click on the mini map"
m2="$(minimap_outside_changed minimap_still minimap_clicked)"
awk -v a="$m2" 'BEGIN { exit !(a > 0.02) }' || fail "a click on the mini map did not change the map outside it ($m2)"
kill -INT "$pid"
ends_cleanly "SIGINT after the mini map"
echo "mini map drag moved the map from $c0 (changed $m1 of the top half), click to $(minimap_centre) ($m2)"

start --no-minimap
steady minimap_none
if [ -n "$probe" ]; then
  [ "$(minimap_white "$work/minimap_none.png" 452 290 4 150)" -lt 300 ] || fail "--no-minimap still shows a mini map frame"
fi
kill -INT "$pid"
ends_cleanly "SIGINT without the mini map"
