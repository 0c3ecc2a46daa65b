# The cell grid, with the mouse (sourced by viewer_xvfb_test.sh, whose helpers it uses): --cells
# 4x3 lays 4 x 3 cells over the view, and a click on a cell prints its column and row (from 0 at
# the north-west); C takes the grid away (a click then prints no cell) and lays it again.

start --tiles none --no-companions --zoom 6 --lat 0 --lng 0 --cells 4x3
steady cells0
shows cells0 cells '^cells 4x3$'
# Each cell of the 640 x 480 view is 160 pixels a side: the third column, second row is around
# (400, 240).
mark
click_at 400 240
said '^cell 2 1$'
mark
click_at 70 420
said '^cell 0 2$'
xdotool key --window "$win" c
shows cells1 cells '^cells off$'
d="$(shot_changed cells1 cells0 0.001)"
awk -v a="$d" 'BEGIN { exit !(a > 0.001) }' || fail "cells: the grid still shows after C ($d)"
mark
click_at 400 240
shot cells2
shot cells2
printed '^cell ' && fail "cells: a click printed a cell with the grid off"
xdotool key --window "$win" c
shows cells3 cells '^cells 4x3$'
kill -INT "$pid"
ends_cleanly "SIGINT after the cells"
