#!/usr/bin/env bash
# The windows of the last session under Xvfb: local windows with their tabs, folders and a split,
# and a window on a private local tmux server, come back on the next plain start; a bad session
# file is replaced; closing the last window leaves nothing to restore; restoreSession=false
# restores nothing.
#   tests/e2e/restore_test.sh build/bin/orvane
set -u
orvane=$(realpath "$1")
work=$(mktemp -d)
failures=0
xvfb_pid=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  TMUX= tmux kill-server 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  pkill -f "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/private_session.sh"
printf '. ~/.bashrc\n' > "$HOME/.bash_profile"
unset ORVANE_CONNECT ORVANE_PLAIN ORVANE_ACTIONS ORVANE_SNAPSHOT ORVANE_INPUT ORVANE_DUMP ORVANE_PANES TMUX
# The application's local tmux and the checks here use a private tmux server.
export TMUX_TMPDIR="$work/tmux"
mkdir -p "$TMUX_TMPDIR" "$work/a" "$work/b" "$work/c" "$work/d" "$XDG_CONFIG_HOME/Orvane"
chmod 700 "$TMUX_TMPDIR"
session="$XDG_DATA_HOME/Orvane/session.json"

check() {  # check NAME CONDITION-RESULT DETAILS
  if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi
}
window_of() {  # window_of PID: the newest visible window of the process
  timeout 10 xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | tail -1
}
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
wait_windows() {  # wait_windows PID N
  for _ in $(seq 100); do [ "$(windows_of "$1")" -ge "$2" ] && return 0; sleep 0.1; done
  return 1
}
stop_app() {  # stop_app SIGNAL
  kill -s "$1" "$app" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  wait "$app" 2>/dev/null
  app=
}

# First session: a window in a with a second tab in b, a window in c split with its second pane
# in d, and a window on local tmux; it ends with SIGTERM, as a desktop session does.
"$orvane" "$work/a" >"$work/first.log" 2>&1 &
app=$!
window_of "$app" >/dev/null
"$orvane" --tab "$work/b"
"$orvane" "$work/c"
wait_windows "$app" 2
win=$(window_of "$app")
xdotool windowfocus --sync "$win" key ctrl+shift+d
sleep 1
xdotool type --delay 30 "cd $work/d"
xdotool key Return
xdotool key ctrl+shift+s
sleep 1
xdotool key Return
wait_windows "$app" 3
for _ in $(seq 100); do TMUX= tmux list-sessions >/dev/null 2>&1 && break; sleep 0.1; done
sleep 3
stop_app TERM
grep -q '"kind": "tmux"' "$session" 2>/dev/null && [ "$(grep -c '"kind": "local"' "$session")" = 2 ] \
  && grep -q "\"$work/b\"" "$session" && grep -q "\"$work/d\"" "$session"
check "the session ending saves its windows" $? "$(cat "$session" 2>&1)"
cp "$session" "$work/first.json" 2>/dev/null
tmux_session=$(TMUX= tmux list-sessions -F '#{session_name}' 2>/dev/null | head -1)
grep -q "\"session\": \"$tmux_session\"" "$session" 2>/dev/null
check "the tmux window's session is saved" $? "tmux has '$tmux_session'; $(grep session "$session" 2>&1)"

# A plain start brings them back: three windows, the shells in their folders, the tmux window
# attached to the same session. Quit All ends it and saves the same windows again.
"$orvane" >"$work/second.log" 2>&1 &
app=$!
wait_windows "$app" 3
sleep 3
[ "$(windows_of "$app")" = 3 ]
check "the windows come back" $? "$(windows_of "$app") windows"
clients=$(TMUX= tmux list-clients -F '#{client_session}' 2>/dev/null)
[ "$clients" = "$tmux_session" ]
check "the tmux window attaches to its session again" $? "clients: '$clients'"
[ "$(TMUX= tmux list-sessions 2>/dev/null | wc -l)" = 1 ]
check "no other tmux session is made" $? "$(TMUX= tmux list-sessions 2>&1)"
[ -n "${ORVANE_RESTORE_SHOT-}" ] && import -window root "$ORVANE_RESTORE_SHOT"
xdotool windowfocus --sync "$(window_of "$app")" key ctrl+alt+shift+q
stop_app 0
grep -v '"front"' "$work/first.json" > "$work/first.cmp"
grep -v '"front"' "$session" > "$work/second.cmp" 2>/dev/null
cmp -s "$work/first.cmp" "$work/second.cmp"
check "the restored windows have the same frames, tabs and folders" $? "$(diff "$work/first.cmp" "$work/second.cmp" 2>&1)"

# restoreSession=false: a plain start opens one fresh window and leaves the file alone.
printf '[General]\nrestoreSession=false\n' > "$XDG_CONFIG_HOME/Orvane/Orvane.conf"
"$orvane" >"$work/off.log" 2>&1 &
app=$!
window_of "$app" >/dev/null
sleep 2
[ "$(windows_of "$app")" = 1 ] && cmp -s "$work/second.cmp" <(grep -v '"front"' "$session")
check "restoreSession=false restores nothing" $? "$(windows_of "$app") windows"
stop_app TERM
rm -f "$XDG_CONFIG_HOME/Orvane/Orvane.conf"

# A file that is no session is ignored with a warning, and replaced.
printf '{"version": 1, "windows": [' > "$session"
"$orvane" >"$work/bad.log" 2>&1 &
app=$!
window_of "$app" >/dev/null
sleep 2
[ "$(windows_of "$app")" = 1 ] && grep -q 'could not be read' "$work/bad.log"
check "a bad session file opens one window with a warning" $? "$(windows_of "$app") windows, $(cat "$work/bad.log")"
stop_app TERM
[ "$(grep -c '"kind": "local"' "$session")" = 1 ]
check "the bad file is replaced" $? "$(cat "$session")"

# Closing the last window quits with nothing left to restore.
"$orvane" >"$work/close.log" 2>&1 &
app=$!
xdotool windowfocus --sync "$(window_of "$app")" key ctrl+shift+w
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$app" 2>/dev/null && tr -d ' \n' < "$session" | grep -q '"windows":\[\]'
check "closing the last window leaves no window to restore" $? "$(cat "$session")"
stop_app TERM

# A window opened for a target of its own (ORVANE_CONNECT) comes back for that target, not as
# the server on the first line of the list. Nothing listens at the target: the window stays open
# with ssh's answer, which is enough here.
mkdir -p "$XDG_DATA_HOME/Orvane"
printf 'first = someone@127.0.0.1:2\n' > "$XDG_DATA_HOME/Orvane/servers"
ORVANE_CONNECT=nobody@127.0.0.1:9 "$orvane" >"$work/connect.log" 2>&1 &
app=$!
window_of "$app" >/dev/null
sleep 2
stop_app TERM
grep -q '"server": "connect"' "$session" && grep -q '"target": "nobody@127.0.0.1:9"' "$session"
check "an ORVANE_CONNECT window is saved by its target" $? "$(cat "$session")"
"$orvane" >"$work/connect2.log" 2>&1 &
app=$!
wait_windows "$app" 1
sleep 2
stop_app TERM
[ "$(grep -c '"kind"' "$session")" = 1 ] && grep -q '"target": "nobody@127.0.0.1:9"' "$session" \
  && ! grep -q '"kind": "local"' "$session"
check "an ORVANE_CONNECT window comes back for its target" $? "$(cat "$session")"
[ "$failures" = 0 ]
