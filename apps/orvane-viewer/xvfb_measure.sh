# The viewer's measure mode under Xvfb (sourced by viewer_xvfb_test.sh, with its helpers): the
# measure line starts at the centre, a click adds a point, a drag moves the last one, M switches
# to an area and then off; each step is seen on the screen and in the figures printed with the
# view.
measure_line() { grep '^measure ' "$work/viewer.log" | tail -1; }
# The viewer prints its figures with each screenshot; waits until the last ones match $1.
measure_is() {
  for _ in $(seq 50); do measure_line | grep -Eq "$1" && return 0; sleep 0.1; done
  fail "measure: expected /$1/, the viewer printed \"$(measure_line)\""
}

start --zoom 12 --lat 45 --lng 5 --tiles none --no-companions --measure distance
sleep 1
shot measure0
measure_is '^measure distance [0-9.]+ (m|km) points 2$'
first="$(measure_line)"
if command -v convert >/dev/null && command -v python3 >/dev/null; then
  # The dashed line of the first side, from the centre (320, 240) 100 pixels to the north-east.
  [ "$(dark "$work/measure0.png" 340 205 30 30)" -gt 10 ] || fail "measure: no line north-east of the centre"
fi
# A click south-west of the centre adds the third point.
xdotool mousemove --window "$win" 150 380 click 1
sleep 0.5
d="$(shot_changed measure1 measure0)"
measure_is 'points 3$'
[ "$(measure_line)" != "$first" ] || fail "measure: the length did not change with a new point"
if command -v convert >/dev/null && command -v python3 >/dev/null; then
  # The new side runs from (391, 169) to (150, 380): its middle is near (270, 275).
  [ "$(dark "$work/measure1.png" 255 260 30 30)" -gt 10 ] || fail "measure: no new side to the clicked point"
fi
second="$(measure_line)"
# The last handle dragged back near the centre: the line gets shorter, still three points.
xdotool mousemove --window "$win" 150 380
sleep 0.2
xdotool mousedown 1
for p in "152 378" "170 360" "200 330" "230 300" "250 280"; do
  # shellcheck disable=SC2086
  xdotool mousemove --window "$win" $p; sleep 0.08
done
xdotool mouseup 1
sleep 0.5
shot_changed measure2 measure1 >/dev/null
measure_is 'points 3$'
[ "$(measure_line)" != "$second" ] || fail "measure: dragging the last handle did not change the length"
# M: an area (a triangle at the centre), then M again: off.
xdotool key --window "$win" m
sleep 0.5
shot measure3
measure_is '^measure area [0-9.]+ (m²|Km²) around [0-9.]+ (m|km) points 3$'
xdotool key --window "$win" m
sleep 0.5
shot measure4
measure_is '^measure off$'
kill -INT "$pid"
ends_cleanly "SIGINT after measuring"
echo "measure mode: a click changed $d of the pixels"
