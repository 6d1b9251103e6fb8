#!/usr/bin/env bash
# tmux windows under Xvfb, with a private tmux server and the real application:
#  - echo: the time from a key to its echo on the screen in one tmux pane while the pane beside
#    it, in the same tmux window, runs `yes` (median, p90, p99 over a few hundred keys);
#  - cat: 20 MB of text through a tmux pane, next to the same through a local pane.
#   bench/tmux_e2e_bench.sh build/bin/orvane
# Environment: DISP (the Xvfb display number, 84), KEYS (keys typed, 500), SHOT (a file: a
# picture of the screen taken while the keys are typed).
set -u
[ $# -eq 1 ] || { echo "usage: $0 ORVANE_BINARY" >&2; exit 2; }
orvane=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
DISP=${DISP:-84}
KEYS=${KEYS:-500}

# A missing tool skips the bench; anything that goes wrong once it runs fails it, loudly: a
# measurement that measured nothing must not pass for one.
skip() { echo "tmux end to end: skipped, $*"; exit 0; }
fail() { echo "tmux end to end: FAILED, $*" >&2; [ -f "$work/orvane.log" ] && tail -20 "$work/orvane.log" >&2; exit 1; }
for tool in Xvfb xdpyinfo xdotool tmux cc awk; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup installs it)"
done
[ -x "$orvane" ] || skip "no application binary at $1"
[ -e "/tmp/.X$DISP-lock" ] && skip "display :$DISP is taken (set DISP to a free number)"

work=$(mktemp -d)
started=()
cleanup() {
  local p
  for p in "${started[@]}"; do kill "$p" 2>/dev/null; done
  TMUX_TMPDIR="$work/tmux" tmux kill-server 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -o "$work/echolat" "$here/echolat.c" -lX11 -lXext -lXtst 2>"$work/cc.log" ||
  skip "echolat does not build (needs libx11-dev libxext-dev libxtst-dev)"

Xvfb ":$DISP" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
started+=($!)
export DISPLAY=":$DISP"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start on :$DISP"

# Everything private: no start-up file of the account runs, and tmux has a server of its own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" TMUX_TMPDIR="$work/tmux" SHELL=/bin/sh \
  QT_QPA_PLATFORM=xcb
unset TMUX ENV
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMUX_TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR" "$TMUX_TMPDIR"
# Each start on its own, without the windows of the one before.
# A steady cursor: a blink in the watched strip would read as an echo.
mkdir -p "$XDG_CONFIG_HOME/Orvane" && printf '[General]\nrestoreSession=false\ncursorBlink=false\n' > "$XDG_CONFIG_HOME/Orvane/Orvane.conf"

now() { date +%s.%N; }
# panes_shown N: the ORVANE_PANES dump lists at least N panes.
panes_shown() { [ "$(grep -o '"id"' "$work/panes.json" 2>/dev/null | wc -l)" -ge "$1" ]; }
# start_orvane [VAR=VALUE...]: the application with ORVANE_PANES; sets pid.
start_orvane() {
  rm -f "$work/panes.json"
  env ORVANE_PANES="$work/panes.json" "$@" "$orvane" >>"$work/orvane.log" 2>&1 &
  pid=$!
  started+=("$pid")
}
stop_orvane() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND is
  local end=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -ge "$end" ] && return 1
    sleep 0.05
  done
}

# ---- echo latency beside a flood
# flood_echo LABEL LAYOUT [VAR=VALUE...]: a session "bench" with the pane typed into and a pane
# running `yes` beside it (-h) or below it (-v), in the same tmux window, and the window opened
# with the variables given. Prints the echo figures and Ctrl+C's in the flooding pane.
flood_echo() {
  local label=$1 layout=$2
  shift 2
  tmux -f /dev/null new-session -d -s bench -x 200 -y 50
  tmux split-window "$layout" -t bench
  tmux select-pane -t bench:0.0
  # The prompt typed at moves down, into the middle of the pane.
  tmux send-keys -t bench:0.0 "printf '\\n%.0s' 1 2 3 4 5 6 7 8 9 10" Enter
  start_orvane "$@"
  wait_for 30 panes_shown 2 || fail "$label: the tmux window did not show two panes"
  win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  [ -n "$win" ] || fail "$label: no window of the application"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  tmux send-keys -t bench:0.1 'yes' Enter
  sleep 1
  # The pane typed into: the left half, or the top half; watch the middle of it, clear of the
  # chrome above and of the divider. Ctrl+C goes to the other half.
  local typed flood
  if [ "$layout" = -h ]; then
    typed=(-x $((WIDTH * 1 / 100)) -y $((HEIGHT * 20 / 100)) -W $((WIDTH * 43 / 100)) -H $((HEIGHT * 65 / 100)))
    flood=(-x $((WIDTH * 52 / 100)) -y $((HEIGHT * 10 / 100)) -W $((WIDTH * 46 / 100)) -H $((HEIGHT * 85 / 100)))
  else
    typed=(-x $((WIDTH * 1 / 100)) -y $((HEIGHT * 8 / 100)) -W $((WIDTH * 95 / 100)) -H $((HEIGHT * 38 / 100)))
    flood=(-x $((WIDTH * 1 / 100)) -y $((HEIGHT * 55 / 100)) -W $((WIDTH * 95 / 100)) -H $((HEIGHT * 40 / 100)))
  fi
  [ -n "${SHOT:-}" ] && (sleep 6 && import -window root "${SHOT%.png}-${label// /-}.png") &
  local line
  if [ "$layout" = -v ] && [ -x "$work/keylat" ]; then
    # The shared key-latency tool on the whole window: the flood below must not disturb it.
    line=$("$work/keylat" -w "$win" -n "$KEYS" -l "stacked" 2>>"$work/echolat.log" | grep -E ' all +N=' | head -1)
  else
    line=$("$work/echolat" -w "$win" "${typed[@]}" -n "$KEYS" 2>>"$work/echolat.log")
  fi
  local flooding
  flooding=$(pgrep -x yes -P "$(tmux display -p -t bench:0.1 '#{pane_pid}')" >/dev/null && echo yes || echo no)
  # Ctrl+C typed into the flooding pane (tmux makes it the active pane; the window follows): the
  # time to the first change on its screen, the prompt coming back. Three times.
  local interrupts=()
  for _ in 1 2 3; do
    tmux send-keys -t bench:0.1 'yes' Enter
    tmux select-pane -t bench:0.1
    sleep 1.5
    interrupts+=("$("$work/echolat" -c -w "$win" "${flood[@]}" 2>>"$work/echolat.log")")
    sleep 0.5
  done
  stop_orvane
  tmux kill-server
  [ -n "$line" ] || { cat "$work/echolat.log" >&2; fail "$label: the echo measured nothing"; }
  local p99 median slowest
  p99=$(sed -n 's/.*p99=\([0-9.]*\).*/\1/p' <<<"$line")
  median=$(sed -n 's/.*median=\([0-9.]*\).*/\1/p' <<<"$line")
  [ -n "$p99" ] && [ -n "$median" ] || fail "$label: no figures in '$line'"
  echo "tmux echo, $label (flood running at the end: $flooding), ms: $line"
  echo "  goal: median at most 10, p99 at most 50: $(awk -v m="$median" -v p="$p99" 'BEGIN { print (m <= 10 && p <= 50 ? "met" : "NOT met") }')"
  slowest=$(printf '%s\n' "${interrupts[@]}" | sed -n 's/ctrl-c=\([0-9.]*\).*/\1/p' | sort -n | tail -1)
  [ -n "$slowest" ] || fail "$label: the Ctrl+C measurement measured nothing"
  echo "  Ctrl+C in the flooding pane to its first change, ms: ${interrupts[*]}; goal under 200: $(awk -v p="$slowest" 'BEGIN { print (p < 200 ? "met" : "NOT met") }')"
}

# The shared key-latency tool, where the checkout has it beside it, measures the stacked case.
shared_keylat="$here/../../shared/tools/keylat/keylat.c"
[ -f "$shared_keylat" ] && cc -O2 -o "$work/keylat" "$shared_keylat" -lX11 -lXext -lXtst 2>>"$work/cc.log"

flood_echo "local, side by side" -h ORVANE_CONNECT=
flood_echo "local, stacked" -v ORVANE_CONNECT=

# Over ssh on loopback: a private sshd, and the system ssh with a private configuration; tmux
# on the far side is the same private server (sshd passes TMUX_TMPDIR on).
for tool in /usr/sbin/sshd ssh-keygen python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing for the ssh measurement (scripts/setup installs it)"
done
mkdir -p "$work/ssh" && { [ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd; }
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host" && ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/client" ||
  fail "ssh-keygen failed"
cp "$work/ssh/client.pub" "$work/ssh/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '%s\n' "ListenAddress 127.0.0.1" "Port $port" "HostKey $work/ssh/host" "PidFile $work/ssh/sshd.pid" \
  "AuthorizedKeysFile $work/ssh/authorized_keys" "PermitRootLogin yes" "PasswordAuthentication no" \
  "KbdInteractiveAuthentication no" "UsePAM no" "StrictModes no" "PrintMotd no" \
  "SetEnv TMUX_TMPDIR=$TMUX_TMPDIR HOME=$HOME" >"$work/ssh/sshd_config"
printf '%s\n' "Host *" "  IdentityFile $work/ssh/client" "  IdentitiesOnly yes" "  UserKnownHostsFile /dev/null" \
  "  GlobalKnownHostsFile /dev/null" "  StrictHostKeyChecking no" "  BatchMode yes" "  LogLevel ERROR" \
  >"$work/ssh/ssh_config"
printf '#!/bin/sh\nexec /usr/bin/ssh -F %s "$@"\n' "$work/ssh/ssh_config" >"$work/ssh/ssh"
chmod 755 "$work/ssh/ssh"
/usr/sbin/sshd -D -f "$work/ssh/sshd_config" -E "$work/ssh/sshd.log" &
started+=($!)
sshd_up() { (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
wait_for 10 sshd_up || fail "sshd did not start: $(cat "$work/ssh/sshd.log")"
flood_echo "over ssh, side by side" -h ORVANE_CONNECT="$(id -un)@127.0.0.1:$port" ORVANE_SSH="$work/ssh/ssh" \
  ORVANE_SESSION=bench

# ---- cat throughput: a tmux pane, then a local pane
awk 'BEGIN { srand(11); while (n < 20000000) { line = sprintf("%06d", r++);
       for (i = 0; i < 10; i++) line = line " " substr("alphabetagammadeltaepsilonzetaeta", 1 + int(rand() * 20), 3 + int(rand() * 6)) int(rand() * 1000);
       print line; n += length(line) + 1 } }' >"$work/big.txt"
size=$(stat -c %s "$work/big.txt")
# The shell writes the start time; the end is the marker's line on the screen, seen in the dump
# (rewritten at most ten times a second). The typed command shows $((6*7)), never its value.
command="date +%s.%N >$work/t0; cat $work/big.txt; echo END-\$((6*7))"
shows_end() { grep -q '"END-42' "$work/panes.json" 2>/dev/null; }
measure() {  # prints seconds, or nothing after two minutes
  wait_for 120 shows_end || return
  awk -v a="$(cat "$work/t0")" -v b="$(now)" 'BEGIN { print b - a }'
}

tmux -f /dev/null new-session -d -s cat -x 200 -y 50
start_orvane ORVANE_CONNECT=
wait_for 20 panes_shown 1 || fail "the tmux window did not show"
sleep 1
rm -f "$work/t0"
tmux send-keys -t cat "$command" Enter
tmux_s=$(measure)
stop_orvane
tmux kill-server

rm -f "$work/t0"
start_orvane ORVANE_INPUT="$command"
local_s=$(measure)
stop_orvane

# tmux's own ceiling: the same cat through a control-mode client that only discards what it reads.
# Control mode ends when its input does; a sleep holds it open.
exec {hold}< <(exec sleep 120)
holder=$!
t0=$(now)
tmux -f /dev/null -C new-session -s ceiling -x 200 -y 50 "cat $work/big.txt" <&$hold >/dev/null 2>&1
ceiling_s=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')
exec {hold}<&-
kill "$holder" 2>/dev/null

rate() { [ -n "$1" ] && awk -v s="$size" -v t="$1" 'BEGIN { printf "%.1f MB/s (%.2f s)", s / t / 1e6, t }' || echo "unfinished after 120 s"; }
printf '%-28s %-28s %s\n' "cat of $((size / 1000000)) MB" "tmux pane" "local pane"
printf '%-28s %-28s %s\n' "" "$(rate "$tmux_s")" "$(rate "$local_s")"
if [ -n "$tmux_s" ] && [ -n "$local_s" ]; then
  ratio=$(awk -v a="$local_s" -v b="$tmux_s" 'BEGIN { printf "%.2f", a / b }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r >= 0.5 ? "met" : "NOT met") }')
  echo "  tmux / local throughput: $ratio; goal: at least 0.5: $verdict"
fi
echo "  tmux alone to a control-mode reader that discards everything: $(rate "$ceiling_s")"
