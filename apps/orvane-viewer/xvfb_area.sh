# The selection area, with the mouse (sourced by viewer_xvfb_test.sh, whose helpers it uses):
# --area rectangle shows the zone over the middle half of the view, its figures printed with the
# view; a drag of its south-east handle makes it larger; A switches to a circle, then off.

# The width and height (km) the viewer printed last.
area_size() { last_said area | sed -n 's/^area [a-z]* width \([0-9.]*\) km height \([0-9.]*\) km .*/\1 \2/p'; }

start --tiles none --no-companions --zoom 5 --lat 45 --lng 5 --area rectangle
steady area0
shows area0 area '^area rectangle width [0-9.]+ km height [0-9.]+ km area [0-9.]+ km²$'
read -r w0 h0 <<<"$(area_size)"
before="$(last_said area)"
# The zone's grey outline (every channel below 185, over the map's 224 and the zone's 202 inside).
area_outline() { pixels_where "$1" "$2" "$3" "$4" "$5" "max(r, g, b) < 185"; }
if [ -n "$probe" ]; then
  # The zone: the middle half of the view's degrees, from (160, 132) to (480, 371) in the 640 x
  # 480 view.
  [ "$(area_outline "$work/area0.png" 200 126 240 12)" -gt 150 ] || fail "area: no north edge over the middle of the view"
  [ "$(area_outline "$work/area0.png" 154 170 12 160)" -gt 100 ] || fail "area: no west edge over the middle of the view"
fi
# The south-east handle dragged 80 pixels right and 60 down: a larger zone.
drag 1 480,371 490,378 500,385 520,400 540,415 560,431
shows area1 area '^area rectangle ' "$before"
read -r w1 h1 <<<"$(area_size)"
awk -v a="$w0" -v b="$w1" -v c="$h0" -v d="$h1" 'BEGIN { exit !(b > a * 1.1 && d > c * 1.1) }' ||
  fail "area: the drag of the south-east handle did not make the zone larger ($w0 x $h0 km, then $w1 x $h1 km)"
xdotool key --window "$win" a
shows area2 area '^area circle width [0-9.]+ km '
xdotool key --window "$win" a
shows area3 area '^area off$'
d="$(shot_changed area3 area0 0.001)"
awk -v a="$d" 'BEGIN { exit !(a > 0.001) }' || fail "area: the zone is still shown after A switched it off ($d)"
kill -INT "$pid"
ends_cleanly "SIGINT after the selection area"
echo "area: the zone grew from $w0 x $h0 km to $w1 x $h1 km"
