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
tmux -f /dev/null new-session -d -s bench -x 200 -y 50
tmux split-window -h -t bench
tmux select-pane -t bench:0.0
# The prompt typed at moves down, into the middle of the pane.
tmux send-keys -t bench:0.0 "printf '\\n%.0s' 1 2 3 4 5 6 7 8 9 10" Enter
start_orvane ORVANE_CONNECT=
wait_for 20 panes_shown 2 || fail "the tmux window did not show two panes"
win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
[ -n "$win" ] || fail "no window of the application"
eval "$(xdotool getwindowgeometry --shell "$win")"
tmux send-keys -t bench:0.1 'yes' Enter
sleep 1
# The left half of the window holds the pane typed into; watch the middle of it, clear of the
# chrome above and of the divider.
[ -n "${SHOT:-}" ] && (sleep 6 && import -window root "$SHOT") &
echo_line=$("$work/echolat" -w "$win" -x $((WIDTH * 1 / 100)) -y $((HEIGHT * 20 / 100)) \
  -W $((WIDTH * 43 / 100)) -H $((HEIGHT * 65 / 100)) -n "$KEYS" 2>>"$work/echolat.log")
flooding=$(pgrep -x yes -P "$(tmux display -p -t bench:0.1 '#{pane_pid}')" >/dev/null && echo yes || echo no)
# Ctrl+C typed into the flooding pane (tmux makes it the active pane; the window follows): the
# time to the first change on its screen, the prompt coming back. Three times.
interrupts=()
for _ in 1 2 3; do
  tmux send-keys -t bench:0.1 'yes' Enter
  tmux select-pane -t bench:0.1
  sleep 1.5
  interrupts+=("$("$work/echolat" -c -w "$win" -x $((WIDTH * 52 / 100)) -y $((HEIGHT * 10 / 100)) \
    -W $((WIDTH * 46 / 100)) -H $((HEIGHT * 85 / 100)) 2>>"$work/echolat.log")")
  sleep 0.5
done
stop_orvane
tmux kill-server
[ -n "$echo_line" ] || { cat "$work/echolat.log" >&2; fail "echolat measured nothing"; }
p99=$(sed -n 's/.*p99=\([0-9.]*\).*/\1/p' <<<"$echo_line")
verdict=$(awk -v p="$p99" 'BEGIN { print (p < 50 ? "met" : "NOT met") }')
echo "tmux echo beside yes (flood running at the end: $flooding), ms: $echo_line"
echo "  goal: p99 under 50 ms during the flood: $verdict"
echo "Ctrl+C in the flooding pane to the prompt, ms: ${interrupts[*]}"
slowest=$(printf '%s\n' "${interrupts[@]}" | sed -n 's/ctrl-c=\([0-9.]*\).*/\1/p' | sort -n | tail -1)
[ -n "$slowest" ] || fail "the Ctrl+C measurement measured nothing"
echo "  goal: under 200 ms: $(awk -v p="$slowest" 'BEGIN { print (p < 200 ? "met" : "NOT met") }')"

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
