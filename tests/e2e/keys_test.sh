#!/usr/bin/env bash
# Keys typed on a real X keyboard reach the program in the pane as xterm sends them, with the
# US layout, a Russian layout beside a Latin one, and a Russian layout alone.
#   tests/e2e/keys_test.sh build/bin/orvane
set -u
orvane=$(realpath "$1")
work=$(mktemp -d)
failures=0
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for tool in xdotool setxkbmap Xvfb; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 0; }
done

. "$(dirname "$0")/private_session.sh"
unset ORVANE_CONNECT ORVANE_PLAIN ORVANE_ACTIONS ORVANE_SNAPSHOT TMUX
setxkbmap -layout us

check() {  # check NAME EXPECTED-TEXT
  # The screen's rows joined, as cat -v wrote them across the line ends.
  local shown
  shown=$(tr -d '\n' 2>/dev/null < "$work/dump.txt")
  if [[ "$shown" == *"$2"* ]]; then echo "ok   $1"; else echo "FAIL $1: no '$2' in '$shown'"; failures=$((failures + 1)); fi
}
keys() {  # keys MARK KEY...: types the keys, then the mark, and waits for the mark to show
  local mark=$1
  shift
  # One at a time: keys missing from the keymap (F13, F20) borrow a spare key code, which the
  # next such key takes over.
  for k in "$@"; do xdotool key "$k" 2>/dev/null; sleep 0.3; done
  xdotool type --delay 80 "$mark" 2>/dev/null
  for _ in $(seq 50); do tr -d '\n' 2>/dev/null < "$work/dump.txt" | grep -qF "$mark" && return; sleep 0.1; done
}

# The shell turns the keypad to application mode (ESC =), then cat -v shows every byte.
ORVANE_DUMP="$work/dump.txt" ORVANE_INPUT='stty raw -echo; printf "\033=<%s>" ready; cat -v' \
  timeout 60 "$orvane" >"$work/out.log" 2>&1 &
app_pid=$!
for _ in $(seq 100); do tr -d '\n' 2>/dev/null < "$work/dump.txt" | grep -qF '<ready>' && break; sleep 0.1; done
xdotool mousemove 500 400
# A mark alone first: the keys below go out only once the window takes keys (on a loaded
# machine the first ones could leave before it had the focus).
keys 00

keys 11 F13 F20 Insert alt+BackSpace alt+Return
check "F13, F20, Insert, Alt+Backspace, Alt+Enter" '^[[1;2P^[[19;2~^[[2~^[^?^[^M11'
keys 22 KP_Enter KP_Add KP_Subtract KP_Multiply KP_Divide
check "the keypad in application mode" '^[OM^[Ok^[Om^[Oj^[Oo22'
keys 33 ctrl+c ctrl+a
check "Ctrl+C and Ctrl+A on the US layout" '^C^A33'
keys 66 shift+F5 ctrl+F5 alt+F1 ctrl+Delete ctrl+BackSpace ctrl+semicolon
check "modifiers on function and editing keys, Ctrl+Backspace, Ctrl+;" '^[[15;2~^[[15;5~^[[1;3P^[[3;5~^H;66'

# The progressive keyboard protocol, turned on and off by writing to the pane's terminal as
# the program in it would.
descends() {  # descends PID ANCESTOR
  local p=$1
  while [ -n "$p" ] && [ "$p" -gt 1 ]; do
    [ "$p" = "$2" ] && return 0
    p=$(awk '{print $4}' "/proc/$p/stat" 2>/dev/null)
  done
  return 1
}
tty=
for pid in $(pgrep -x cat); do
  descends "$pid" "$app_pid" && tty=$(readlink "/proc/$pid/fd/0")
done
if [ -z "$tty" ]; then
  echo "FAIL the keyboard protocol: no terminal of cat -v found"; failures=$((failures + 1))
else
  # Each change goes out with a mark, and the keys wait until the mark shows.
  say() {  # say SEQUENCE MARK
    printf '%s%s' "$1" "$2" >"$tty"
    for _ in $(seq 50); do tr -d '\n' 2>/dev/null < "$work/dump.txt" | grep -qF "$2" && return; sleep 0.1; done
  }
  say $'\033[>1u' '<p1>'
  keys 77 ctrl+c Escape shift+Return alt+a F3
  check "disambiguated keys" '^[[99;5u^[[27u^[[13;2u^[[97;3u^[[13~77'
  say $'\033[=3u' '<p2>'
  xdotool key a
  for _ in $(seq 50); do tr -d '\n' 2>/dev/null < "$work/dump.txt" | grep -qF 'a^[[97;1:3u' && break; sleep 0.1; done
  say $'\033[<u' '<p3>'
  keys 88 ctrl+c
  check "a press and its release, then xterm's keys again" 'a^[[97;1:3u<p3>^C88'
fi

setxkbmap -layout ru,us
keys 44 ctrl+Cyrillic_es ctrl+Cyrillic_ef
check "Ctrl+С and Ctrl+Ф with Russian and US layouts" '^C^A44'
setxkbmap -layout ru
keys 55 ctrl+Cyrillic_es Cyrillic_es
check "Ctrl+С with the Russian layout alone, С itself" '^CM-QM-^A55'
setxkbmap -layout us

[ "$failures" = 0 ]
