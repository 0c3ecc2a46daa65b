# The lasso mode, with the mouse (sourced by viewer_xvfb_test.sh, whose helpers it uses): with
# --lasso and a file of points over the view, a stroke of the right button round the middle of
# the window selects the points inside it, and only those: they turn red, the viewer prints how
# many of the file's points it selected, and nothing changes outside. L switches the mode off: a
# second stroke then selects nothing more.

# A loop round the middle of the window (640 x 480), drawn in small steps.
lasso_loop="200,150 260,140 320,135 380,140 440,150 450,200 450,250 445,300 440,330 380,340 320,345 260,340 200,330
  190,280 190,230 195,180 200,155"
# Points every 10 degrees from 60 W to 60 E and 40 S to 40 N: at zoom 3 about the centre, a grid
# over most of the window, in and out of the loop.
{
  echo "name,latitude,longitude"
  for lat in -40 -30 -20 -10 0 10 20 30 40; do
    for lng in -60 -50 -40 -30 -20 -10 0 10 20 30 40 50 60; do echo "p$lat$lng,$lat,$lng"; done
  done
} >"$work/grid.csv"

start --tiles none --no-companions --zoom 3 --lat 0 --lng 0 --file "$work/grid.csv" --lasso
steady lasso_before
mark
# shellcheck disable=SC2086
drag 3 $lasso_loop
# Inside the loop: the points from 20 W to 20 E (x 206 to 434; 57 pixels a column) and from 10 S
# to 10 N (y 297 to 183), 15 of the file's 117.
said '^lasso selection [0-9]+ of 117$'
selected="$(sed -n 's/^lasso selection \([0-9]*\) of .*/\1/p' "$work/viewer.log" | tail -1)"
[ "$selected" -eq 15 ] || fail "the lasso selected $selected of the file's 117 points, not the 15 inside it"
steady lasso_after
d="$("$viewer" --compare "$work/lasso_before.png" "$work/lasso_after.png")"
awk -v a="$d" 'BEGIN { exit !(a > 0.001) }' || fail "the selected points did not change the window ($d)"
if [ -n "$probe" ]; then
  # Inside the loop the selected points changed; left of it nothing did.
  inside="$(pixels_changed "$work/lasso_before.png" "$work/lasso_after.png" 215 165 215 160 40)"
  outside="$(pixels_changed "$work/lasso_before.png" "$work/lasso_after.png" 0 60 160 420 40)"
  [ "$inside" -gt 100 ] || fail "no selected point drawn inside the lasso ($inside pixels changed)"
  [ "$outside" -eq 0 ] || fail "points outside the lasso changed ($outside pixels)"
fi
# L: the mode goes off, and a second stroke selects nothing more.
xdotool key --window "$win" l
shows lasso_off lasso '^lasso off$'
mark
drag 3 60,60 120,60 120,120 60,120 60,65
shot lasso_stroked
shot lasso_stroked
printed '^lasso selection' && fail "a stroke selected points with the lasso mode off"
kill -INT "$pid"
ends_cleanly "SIGINT after the lasso"
echo "lasso selected $selected of 117 points; the window changed $d of the pixels"
