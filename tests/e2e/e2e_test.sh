#!/usr/bin/env bash
# End-to-end tests of the whole application under Xvfb, driven by its automation variables.
#   tests/e2e/e2e_test.sh build/bin/orvane
set -u
orvane=$(realpath "$1")
work=$(mktemp -d)
failures=0
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  pkill -f "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server, a private home, shell and runtime folder for every start.
. "$(dirname "$0")/private_session.sh"
printf '. ~/.bashrc\n' > "$HOME/.bash_profile"
unset ORVANE_CONNECT ORVANE_PLAIN ORVANE_ACTIONS ORVANE_SNAPSHOT ORVANE_INPUT ORVANE_DUMP TMUX
# Every start here begins afresh, without the windows of the one before (restore_test.sh).
mkdir -p "$XDG_CONFIG_HOME/Orvane"
printf '[General]\nrestoreSession=false\n' > "$XDG_CONFIG_HOME/Orvane/Orvane.conf"

check() {  # check NAME CONDITION-RESULT DETAILS
  if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi
}

# run SECONDS VAR=VALUE...: one Orvane run with these variables, ended after SECONDS.
run() {
  local seconds=$1
  shift
  env "$@" timeout "$seconds" "$orvane" >"$work/out.log" 2>&1
}

# Typed input reaches the shell and its output the dump file.
run 5 ORVANE_INPUT='echo e2e-$((6*7))' ORVANE_DUMP="$work/dump.txt"
grep -q '^e2e-42$' "$work/dump.txt" 2>/dev/null
check "typed command shows in the dump" $? "$(cat "$work/dump.txt" 2>/dev/null)"
[ "$(wc -l < "$work/dump.txt")" -ge 10 ]
check "the dump holds every screen row" $? "$(wc -l < "$work/dump.txt") lines"

count() { cat /tmp/orvane-count 2>/dev/null; }
cases=(
  "tab,split,count|1 min=false"
  "window, window,count|2 min=false"
  "window,quit,count|1 min=false"
  "window,window,window,window,window,window,count|6 min=false"
  "tab,select0,select9,select,count|1 min=false"
)
for c in "${cases[@]}"; do
  actions=${c%%|*}
  expected=${c#*|}
  rm -f /tmp/orvane-count
  n=$(tr -cd ',' <<< "$actions" | wc -c)
  run "$(( 3 + (n * 6 + 9) / 10 ))" ORVANE_ACTIONS="$actions"
  [ "$(count)" = "$expected" ]
  check "actions '$actions'" $? "count file holds '$(count)'"
done

# A snapshot is a PNG of the window's content.
run 6 ORVANE_SNAPSHOT="$work/shot.png"
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
[ "$(head -c 8 "$work/shot.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
check "snapshot is a PNG" $? "$(ls -la "$work/shot.png" 2>&1)"
[ "$(png_size "$work/shot.png")" = 1080x700 ]
check "snapshot has the window's size" $? "$(png_size "$work/shot.png")"

# The help window's snapshot shows the page with its version.
run 8 ORVANE_HELPSHOT="$work/help.png"
[ "$(head -c 8 "$work/help.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
check "help snapshot is a PNG" $? "$(ls -la "$work/help.png" 2>&1)"
[ "$(png_size "$work/help.png")" = 860x720 ]
check "help snapshot has the help window's size" $? "$(png_size "$work/help.png")"

# Without OpenGL (the toolkit told to use none) the help page is drawn in software.
run 8 ORVANE_HELPSHOT="$work/help-nogl.png" QT_XCB_GL_INTEGRATION=none
[ "$(png_size "$work/help-nogl.png" 2>/dev/null)" = 860x720 ]
check "the help window shows without OpenGL" $? "$(ls -la "$work/help-nogl.png" 2>&1; tail -3 "$work/out.log")"

# A start loads neither the help's web engine nor an OpenGL driver: they come with the help
# window, when it is first asked for (the snapshot above loaded them in a start of its own).
ORVANE_DUMP="$work/lean.txt" "$orvane" >"$work/lean.log" 2>&1 &
lean=$!
for _ in $(seq 100); do grep -q '[^[:space:]]' "$work/lean.txt" 2>/dev/null && break; sleep 0.1; done
sleep 1
loaded=$(grep -oE 'libQt6WebEngine[A-Za-z]*|[A-Za-z0-9_]+_dri\.so|libLLVM[^ ]*' "/proc/$lean/maps" 2>/dev/null | sort -u | tr '\n' ' ')
grep -q '[^[:space:]]' "$work/lean.txt" 2>/dev/null && [ -z "$loaded" ]
check "a start loads neither the web engine nor OpenGL" $? "loaded: '$loaded', screen: $(head -c 200 "$work/lean.txt" 2>/dev/null)"
kill "$lean" 2>/dev/null
wait "$lean" 2>/dev/null

# Variables the application sets for itself (a folder from the command line, the web view's
# sandbox switch as root) are not inherited by its shells.
ORVANE_HELPSHOT="$work/help2.png" ORVANE_DUMP="$work/env.txt" \
  ORVANE_INPUT='echo "own=[${ORVANE_TEST_FOLDER_SERVICE-}|${ORVANE_TEST_FOLDER_SERVICE_TAB-}|${QTWEBENGINE_DISABLE_SANDBOX-}]"' \
  timeout 8 "$orvane" /usr/share >"$work/out.log" 2>&1
grep -q '^own=\[||\]$' "$work/env.txt" 2>/dev/null
check "the application's own variables stay out of its shells" $? "$(grep own= "$work/env.txt" 2>/dev/null)"

# Folder requests: a second start hands them to the running instance.
ORVANE_INPUT=pwd ORVANE_DUMP="$work/folder.txt" "$orvane" >"$work/first.log" 2>&1 &
first=$!
sleep 2
"$orvane" --tab /usr/share
check "a second start hands over its folder" $? "exit status $?"
sleep 2
grep -q '^/usr/share$' "$work/folder.txt" 2>/dev/null
check "the handed-over folder opens as a tab" $? "$(cat "$work/folder.txt" 2>/dev/null)"
# The launcher's "Open as Tab" without a folder: a tab in the home folder.
"$orvane" --tab
check "a tab without a folder is handed over" $? "exit status $?"
sleep 2
grep -qx "$HOME" "$work/folder.txt" 2>/dev/null
check "a tab without a folder opens in the home folder" $? "$(cat "$work/folder.txt" 2>/dev/null)"
msg=$("$orvane" /no/such/folder 2>&1)
status=$?
[ "$status" = 1 ] && [ "$msg" = "Orvane couldn't find that folder." ]
check "a missing folder is refused" $? "status $status, '$msg'"
kill "$first" 2>/dev/null
wait "$first" 2>/dev/null

# Selections under X: selecting sets the primary selection only, drags after a double or
# triple click take whole words or lines, Ctrl+Shift+C copies to the clipboard, a middle click
# pastes the primary selection, and copyOnSelect copies selections to the clipboard as well.
words="w0000000 w1111111 w2222222 w3333333 w4444444 w5555555 w6666666 w7777777 w8888888 w9999999"
primary() { xclip -o -selection primary 2>/dev/null; }
# Each gesture starts after the double-click interval, so its first click is a new one.
pause() { sleep 0.6; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
# start_filled: Orvane with every row of its pane showing $words; sets pid, win and the point
# (x, y) over a word a third of the way along a row.
start_filled() {
  ORVANE_DUMP="$work/select.txt" ORVANE_INPUT="clear; for i in \$(seq 80); do echo $words; done" \
    "$orvane" >"$work/select.log" 2>&1 &
  pid=$!
  win=$(timeout 10 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  for _ in $(seq 50); do [ "$(grep -c "^$words\$" "$work/select.txt" 2>/dev/null)" -ge 20 ] && break; sleep 0.1; done
  eval "$(xdotool getwindowgeometry --shell "$win")"
  x=$((X + WIDTH / 3)) y=$((Y + HEIGHT / 2))
  # Words are eight cells and spaces one: of two points ten pixels apart, one is on a word.
  xdotool mousemove "$x" "$y" click --repeat 2 --delay 60 1
  primary | grep -Eqx 'w[0-9]{7}' || x=$((x + 10))
  pause
}
stop_filled() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }

start_filled
xdotool mousemove "$x" "$y" click --repeat 2 --delay 60 1
word=$(primary)
printf '%s\n' "$word" | grep -Eqx 'w([0-9])\1{6}' && [ -z "$(clipboard)" ]
check "a double click selects a word into the primary selection only" $? "primary '$word', clipboard '$(clipboard)'"
pause
xdotool mousemove "$x" "$y" mousedown 1 mouseup 1 mousedown 1 mousemove $((x + 160)) "$y" sleep 0.2 mouseup 1
got=$(primary)
[[ $got == "$word "* ]] && printf '%s\n' "$got" | grep -Eqx '(w[0-9]{7} )+w[0-9]{7} ?' && [ -z "$(clipboard)" ]
check "a drag after a double click extends by whole words" $? "primary '$got'"
pause
xdotool mousemove "$x" "$y" click --repeat 3 --delay 60 1
[ "$(primary)" = "$words" ] && [ -z "$(clipboard)" ]
check "a triple click selects the line" $? "primary '$(primary)'"
xdotool windowfocus --sync "$win" key ctrl+shift+c
sleep 0.3
[ "$(clipboard)" = "$words" ]
check "Ctrl+Shift+C copies the selection to the clipboard" $? "clipboard '$(clipboard)'"
pause
xdotool mousemove "$x" "$y" mousedown 1 mousemove $((x + 100)) "$y" sleep 0.2 mouseup 1
got=$(primary)
[ -n "$got" ] && [ "$got" != "$words" ] && [ "$(clipboard)" = "$words" ]
check "a plain drag changes the primary selection, not the clipboard" $? "primary '$got', clipboard '$(clipboard)'"
pause
xdotool mousemove "$x" "$y" click 2
sleep 0.5
last=$(grep -v '^ *$' "$work/select.txt" | tail -n1)
[[ $last == "e2e\$ $got"* ]]
check "a middle click pastes the primary selection" $? "last row '$last'"
stop_filled

printf '[General]\nrestoreSession=false\ncopyOnSelect=true\n' > "$XDG_CONFIG_HOME/Orvane/Orvane.conf"
start_filled
xdotool mousemove "$x" "$y" click --repeat 2 --delay 60 1
sleep 0.3
word=$(primary)
[ -n "$word" ] && [ "$(clipboard)" = "$word" ]
check "copyOnSelect copies a selection to the clipboard too" $? "primary '$word', clipboard '$(clipboard)'"
stop_filled
printf '[General]\nrestoreSession=false\n' > "$XDG_CONFIG_HOME/Orvane/Orvane.conf"

[ "$failures" = 0 ]
