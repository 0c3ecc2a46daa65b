# The viewer's measure mode under Xvfb (sourced by viewer_xvfb_test.sh, with its helpers): the
# measure line starts at the centre, a click adds a point, a drag moves the last one, M switches
# to an area and then off; each step is seen on the screen and in the figures printed with the
# view.
measure_line() { last_said measure; }
# Takes the screenshot $1 until the figures printed with it match $2 (and are not the line $3).
measure_is() { shows "$1" measure "$2" "${3:-}"; }

start --zoom 12 --lat 45 --lng 5 --tiles none --no-companions --measure distance
steady measure0
measure_is measure0 '^measure distance [0-9.]+ (m|km) points 2$'
first="$(measure_line)"
if [ -n "$probe" ]; then
  # The dashed line of the first side, from the centre (320, 240) 100 pixels to the north-east.
  [ "$(dark "$work/measure0.png" 340 205 30 30)" -gt 10 ] || fail "measure: no line north-east of the centre"
fi
# A click south-west of the centre adds the third point.
xdotool mousemove --window "$win" 150 380 click 1
measure_is measure1 'points 3$' "$first"
d="$(shot_changed measure1 measure0 0.005)"
steady measure1
if [ -n "$probe" ]; then
  # The new side runs from (391, 169) to (150, 380): its middle is near (270, 275).
  [ "$(dark "$work/measure1.png" 255 260 30 30)" -gt 10 ] || fail "measure: no new side to the clicked point"
fi
second="$(measure_line)"
# The last handle dragged back near the centre: the line gets shorter, still three points. The
# press comes more than half a second after the click that made the point: sooner, the window
# system makes the two a double click, which takes the point away.
sleep 0.6
drag 1 150,380 160,370 170,360 200,330 230,300 250,280
measure_is measure2 'points 3$' "$second"
# M: an area (a triangle at the centre), then M again: off.
xdotool key --window "$win" m
measure_is measure3 '^measure area [0-9.]+ (m²|Km²) around [0-9.]+ (m|km) points 3$'
xdotool key --window "$win" m
measure_is measure4 '^measure off$'
kill -INT "$pid"
ends_cleanly "SIGINT after measuring"
echo "measure mode: a click changed $d of the pixels"
