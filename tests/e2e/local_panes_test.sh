#!/usr/bin/env bash
# A local tab split into four panes of a shape two stacked panes could not make, as a user
# does it under Xvfb (keys through xdotool, a divider dragged with the mouse): each pane's shell in
# its own folder, zoom and back, a fifth pane closed; after a restart the tab comes back with the
# same panes at the same cells, the same focus, and every shell in its folder.
#   tests/e2e/local_panes_test.sh build/bin/orvane
set -u
orvane=$(realpath "$1")
work=$(mktemp -d)
failures=0
xvfb_pid=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  pkill -f "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/private_session.sh"
unset ORVANE_CONNECT ORVANE_PLAIN ORVANE_ACTIONS ORVANE_SNAPSHOT ORVANE_INPUT ORVANE_DUMP TMUX
export ORVANE_PANES="$work/panes.json"
mkdir -p "$work/a" "$work/b" "$work/c" "$work/d" "$work/e"
session="$XDG_DATA_HOME/Orvane/session.json"

check() {  # check NAME CONDITION-RESULT DETAILS
  if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi
}
# panes FIELD...: one line per shown pane of the dump, "x,y colsxrows [*]" (* the focused one),
# sorted; "grid" prints the grid's place; "zoomed" true or false.
panes() {
  python3 - "$ORVANE_PANES" "$@" <<'EOF' 2>/dev/null
import json, sys
d = json.load(open(sys.argv[1]))
what = sys.argv[2] if len(sys.argv) > 2 else "cells"
if what == "grid":
    g = d["grid"]; print(g["left"], g["top"], g["cellWidth"], g["cellHeight"])
elif what == "zoomed":
    print("true" if d["zoomed"] else "false")
elif what == "cells":
    print("\n".join(sorted(f'{p["x"]},{p["y"]} {p["cols"]}x{p["rows"]}' + (" *" if p["focused"] else "") for p in d["panes"])))
else:  # the pane at a cell: its x, y, cols, rows
    x, y = map(int, what.split(","))
    for p in d["panes"]:
        if p["x"] <= x < p["x"] + p["cols"] and p["y"] <= y < p["y"] + p["rows"]:
            print(p["x"], p["y"], p["cols"], p["rows"])
EOF
}
count() { panes | grep -c x; }
# The first window's tabs as the session file holds them.
saved_tabs() {
  python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["windows"][0]["tabs"], sort_keys=True))' "$session"
}
wait_for() {  # wait_for COMMAND...: up to 10 s
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  return 1
}
has_panes() { [ "$(count)" = "$1" ]; }
key() { xdotool key --clearmodifiers "$@"; sleep 0.3; }
in_folder() {  # in_folder DIR: the focused shell goes there
  xdotool type --delay 20 "cd $1"
  key Return
}
stop_app() {
  kill -TERM "$app" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  wait "$app" 2>/dev/null
  app=
}

"$orvane" "$work/a" >"$work/first.log" 2>&1 &
app=$!
win=$(timeout 10 xdotool search --sync --onlyvisible --pid "$app" 2>/dev/null | tail -1)
xdotool windowfocus --sync "$win"
wait_for has_panes 1
check "a window opens with one pane" $? "$(cat "$ORVANE_PANES" 2>&1)"

# Beside, below the new one, beside that: a | (b / (c | d)). A fifth pane below c is made and
# closed again.
key ctrl+shift+r; wait_for has_panes 2; in_folder "$work/b"
key ctrl+shift+d; wait_for has_panes 3; in_folder "$work/c"
key ctrl+shift+r; wait_for has_panes 4; in_folder "$work/d"
key ctrl+shift+Left
key ctrl+shift+d; wait_for has_panes 5
key ctrl+shift+w; wait_for has_panes 4
shape=$(panes)
read -r left_x _ left_cols left_rows <<<"$(panes 0,0)"
read -r right_x _ _ _ <<<"$(panes "$((left_cols + 1)),0")"
[ "$(panes | wc -l)" = 4 ] && [ "$left_x" = 0 ] && [ "$right_x" = "$((left_cols + 1))" ] \
  && [ "$(panes | cut -d' ' -f1 | cut -d, -f1 | sort -u | wc -l)" = 3 ] \
  && [ "$(panes | cut -d' ' -f1 | cut -d, -f2 | sort -u | wc -l)" = 2 ] \
  && panes | grep -q "^0,0 ${left_cols}x${left_rows}\$"
check "four panes: one whole column, and a row split again beside it" $? "$shape"

# The divider between the columns, dragged ten cells to the left with the mouse.
read -r gx gy cw ch <<<"$(panes grid)"
eval "$(xdotool getwindowgeometry --shell "$win")"
px=$(python3 -c "print(int($X + $gx + ($left_cols + 0.5) * $cw))")
py=$(python3 -c "print(int($Y + $gy + 3.5 * $ch))")
target=$(python3 -c "print(int($X + $gx + ($left_cols - 9.5) * $cw))")
xdotool mousemove "$px" "$py" mousedown 1 mousemove "$((px - 10))" "$py" mousemove "$target" "$py" mouseup 1
sleep 0.5
read -r _ _ dragged_cols _ <<<"$(panes 0,0)"
[ "$dragged_cols" = "$((left_cols - 10))" ]
check "the divider drags" $? "left column $left_cols -> $dragged_cols cells; $(panes)"

key ctrl+shift+z
wait_for test "$(panes zoomed)" = true && [ "$(count)" = 1 ] && panes | grep -q '^0,0 .* \*$'
check "zoom shows the focused pane alone at the whole grid" $? "$(panes; panes zoomed)"
key ctrl+shift+z
wait_for test "$(panes zoomed)" = false && [ "$(count)" = 4 ]
check "zoom back shows every pane" $? "$(panes)"
before=$(panes)

# The session ends; the next start brings the tab back.
sleep 1.5
stop_app
saved_tabs >"$work/first.tab"
grep -q '"layout"' "$session" && grep -q "\"$work/d\"" "$session"
check "the session file keeps the tab's shape and folders" $? "$(cat "$session" 2>&1)"

rm -f "$ORVANE_PANES"
"$orvane" >"$work/second.log" 2>&1 &
app=$!
timeout 10 xdotool search --sync --onlyvisible --pid "$app" >/dev/null 2>&1
wait_for has_panes 4
after=$(panes)
[ "$after" = "$before" ]
check "the panes come back at the same cells with the same focus" $? "before:
$before
after:
$after"
# The restored shells' folders, as read from the processes, saved again.
sleep 2.5
stop_app
saved_tabs >"$work/second.tab"
cmp -s "$work/first.tab" "$work/second.tab"
check "every shell comes back in its folder" $? "$(diff "$work/first.tab" "$work/second.tab")"
[ "$failures" = 0 ]
