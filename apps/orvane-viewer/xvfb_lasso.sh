# The lasso mode, with the mouse (sourced by viewer_xvfb_test.sh, whose helpers it uses): with
# --lasso a grid of grey points lies over the view; a stroke of the right button round the middle
# of the window turns the points inside it red (and only those), and the viewer prints how many
# it selected. L switches the mode off: a second stroke then selects nothing more.

# Red pixels (red above 180, green and blue below 90) of the screenshot $1 in the box x y w h.
lasso_red() { pixels_where "$1" "$2" "$3" "$4" "$5" "r > 180 and g < 90 and b < 90"; }
# The right button held along the points given as "x,y" pairs.
lasso_stroke() {
  local first="$1"
  shift
  xdotool mousemove --window "$win" "${first%,*}" "${first#*,}" mousedown 3
  sleep 0.2
  for p in "$@"; do xdotool mousemove --window "$win" "${p%,*}" "${p#*,}"; sleep 0.05; done
  sleep 0.2
  xdotool mouseup 3
}

start --lasso
sleep 1
shot lasso_before
# A loop round the middle of the window (640 x 480), drawn in small steps.
lasso_stroke 200,150 260,140 320,135 380,140 440,150 450,200 450,250 445,300 440,330 380,340 320,345 260,340 \
  200,330 190,280 190,230 195,180 200,155
selected=""
for _ in $(seq 100); do
  selected="$(sed -n 's/^lasso selection \([0-9]*\) of .*/\1/p' "$work/viewer.log" | tail -1)"
  [ -n "$selected" ] && break
  sleep 0.1
done
[ -n "$selected" ] || fail "the lasso stroke selected nothing: $(cat "$work/viewer.log")"
[ "$selected" -gt 0 ] || fail "the lasso selected no point: $(cat "$work/viewer.log")"
sleep 0.5
shot lasso_after
d="$("$viewer" --compare "$work/lasso_before.png" "$work/lasso_after.png")"
awk -v a="$d" 'BEGIN { exit !(a > 0.001) }' || fail "the selected points did not change the window ($d)"
if command -v convert >/dev/null && command -v python3 >/dev/null; then
  # Inside the loop the points turned red; left of it (where the map may hold red of its own)
  # nothing changed.
  inside0="$(lasso_red "$work/lasso_before.png" 215 165 215 160)"
  inside="$(lasso_red "$work/lasso_after.png" 215 165 215 160)"
  outside0="$(lasso_red "$work/lasso_before.png" 0 60 160 420)"
  outside="$(lasso_red "$work/lasso_after.png" 0 60 160 420)"
  [ "$inside" -gt $((inside0 + 20)) ] || fail "no red point inside the lasso ($inside0 then $inside red pixels)"
  [ "$outside" -eq "$outside0" ] || fail "red points outside the lasso ($outside0 then $outside red pixels)"
fi
# L: the mode goes off, and a second stroke selects nothing more.
xdotool key --window "$win" l
sleep 0.5
before="$(grep -c '^lasso selection' "$work/viewer.log")"
lasso_stroke 60,60 120,60 120,120 60,120 60,65
sleep 1
after="$(grep -c '^lasso selection' "$work/viewer.log")"
[ "$before" -eq "$after" ] || fail "a stroke selected points with the lasso mode off"
kill -INT "$pid"
ends_cleanly "SIGINT after the lasso"
echo "lasso selected $selected points; the window changed $d of the pixels"
