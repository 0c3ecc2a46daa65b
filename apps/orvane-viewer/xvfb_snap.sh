# The snap drag, with the mouse (sourced by viewer_xvfb_test.sh, whose helpers it uses): with
# --snap a point of the --file data dropped 8 pixels from the file's line lands on it (the viewer
# prints where, on the line's latitude); dropped far from it, it stays where it was dropped
# ("snap none"). S switches it off.

# A line along the equator from 0.75 W to 0.75 E and a point at 0.4 N, 0.25 W; at zoom 8 about
# (0, 0) (182 pixels a degree) the line runs from (183, 240) to (457, 240) and the point stands
# at (274, 167).
printf '%s\n' '{"type":"FeatureCollection","features":[' \
  '{"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[-0.75,0],[0.75,0]]}},' \
  '{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[-0.25,0.4]}}]}' >"$work/snap.geojson"

start --tiles none --no-companions --zoom 8 --lat 0 --lng 0 --file "$work/snap.geojson" --snap
steady snap0
shows snap0 snap '^snap on markers 1 guides 1$'
mark
press_alone=1 drag 1 274,167 276,170 280,190 290,210 300,225 300,232
said '^snap (none|-?[0-9.]+,-?[0-9.]+)$'
landed="$(grep -E '^snap (none|-?[0-9.]+,-?[0-9.]+)$' "$work/viewer.log" | tail -1)"
# On the line below the drop (x 300: 0.11 W).
awk -v s="${landed#snap }" 'BEGIN { split(s, p, ","); exit !(p[1] > -0.001 && p[1] < 0.001 && p[2] > -0.14 && p[2] < -0.08) }' ||
  fail "snap: the point dropped 8 pixels above the line did not land on it ($landed)"
mark
press_alone=1 drag 1 300,240 300,220 300,180 300,120
said '^snap none$'
xdotool key --window "$win" s
shows snap1 snap '^snap off$'
kill -INT "$pid"
ends_cleanly "SIGINT after the snap drag"
echo "snap: the point landed at ${landed#snap }"
