#!/usr/bin/env bash
# End to end under Xvfb: how fast a 50 MB coloured text file is `cat` inside an Orvane pane, next
# to a plain reader of a pseudo-terminal (ptyread.c: the most any terminal could take) and to
# xterm, alacritty and kitty doing the same (installed here for the measurement only), each at
# Orvane's grid size; the time from start to the first prompt; and the resident memory of Orvane
# and alacritty with one window, at the same moment after start.
#   bench/e2e_bench.sh build/bin/orvane
# Environment: DISP, a display number for Xvfb (else the first free one).
# A terminal that is missing or does not run here is reported as such; the bench goes on.
set -u
[ $# -eq 1 ] || { echo "usage: $0 ORVANE_BINARY" >&2; exit 2; }
orvane=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for p in xterm alacritty kitty; do
  command -v "$p" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null 2>&1
done
# The GL terminals draw with Mesa's software renderer here.
export LIBGL_ALWAYS_SOFTWARE=1

# 50 MB of coloured words and numbers, as a build log or ls --color would print.
awk 'BEGIN { srand(7); while (n < 50000000) { line = "";
       for (i = 0; i < 12; i++) line = line sprintf("\033[%dm%s\033[0m %d ", 31 + int(rand() * 7), "word" i, int(rand() * 100000));
       print line; n += length(line) + 1 } }' > "$work/big.txt"
size=$(stat -c %s "$work/big.txt")

if [ -n "${DISP:-}" ]; then
  Xvfb ":$DISP" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  echo "$DISP" > "$work/display"
  sleep 1
else
  exec 3<> "$work/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
fi
[ -s "$work/display" ] || { echo "end to end: skipped, Xvfb gave no display"; exit 0; }
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" SHELL=/bin/sh
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Each start on its own, without the windows of the one before.
mkdir -p "$XDG_CONFIG_HOME/Orvane" && printf '[General]\nrestoreSession=false\n' > "$XDG_CONFIG_HOME/Orvane/Orvane.conf"

now() { date +%s.%N; }
# The command every terminal runs: the shell inside notes when cat starts and when it is done, so
# no terminal's start-up counts. The end mark appears whole (written, then renamed).
catcmd="date +%s.%N > $work/t0; cat $work/big.txt; date +%s.%N > $work/t1.tmp; mv $work/t1.tmp $work/t1"
elapsed() { awk -v a="$(cat "$work/t0")" -v b="$(cat "$work/t1")" 'BEGIN { printf "%.3f", b - a }'; }
rate() { awk -v s="$size" -v t="$1" 'BEGIN { printf "%.1f MB/s (%.2f s)", s / t / 1e6, t }'; }
share() { [ -n "$reference" ] && awk -v r="$reference" -v t="$1" 'BEGIN { printf ", %.0f%% of the pty reader", 100 * r / t }'; }
rss() { awk '/VmRSS/ { printf "%.0f MB", $2 / 1024 }' "/proc/$1/status" 2>/dev/null; }
# wait_for FILE SECONDS [PID]: true once FILE exists; false after SECONDS or once PID has ended.
wait_for() {
  local i
  for i in $(seq $(($2 * 20))); do
    [ -e "$1" ] && return 0
    [ -n "${3:-}" ] && ! kill -0 "$3" 2>/dev/null && return 1
    sleep 0.05
  done
  return 1
}
# stop PID: ends a program started here and waits for it.
stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; return 0; }

# Orvane: the first prompt, seen through the screen dump (the median of three starts), the grid
# size every terminal then uses, and the resident memory 3 s after start.
prompts=()
for n in 1 2 3; do
  rm -f "$work/dump" "$work/size"
  start=$(now)
  ORVANE_DUMP="$work/dump" ORVANE_INPUT="stty size > $work/size.tmp; mv $work/size.tmp $work/size" \
    "$orvane" >"$work/orvane.log" 2>&1 &
  pid=$!
  for _ in $(seq 1500); do grep -q '[^[:space:]]' "$work/dump" 2>/dev/null && break; sleep 0.02; done
  prompts+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')")
  wait_for "$work/size" 10 "$pid"
  if [ "$n" = 1 ]; then
    sleep "$(awk -v a="$start" -v b="$(now)" 'BEGIN { d = 3 - (b - a); print (d > 0 ? d : 0) }')"
    orvane_rss=$(rss "$pid")
  fi
  stop "$pid"
done
prompt=$(printf '%s\n' "${prompts[@]}" | sort -n | sed -n 2p)
read -r rows cols < "$work/size" 2>/dev/null
if [ -z "${cols:-}" ]; then
  echo "orvane: did not run here"
  cat "$work/orvane.log"
  exit 0
fi
echo "grid: ${cols}x${rows}"

# The yardstick: the same stream drained from a pseudo-terminal by a plain reader; and Orvane,
# whose shell types the command itself (0.8 s after start). Both run ROUNDS times (3 unless set),
# taking turns, and the median of each counts: one run of either swings with the machine's load.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
reader_times=() orvane_times=() after_file=
cc -O2 -o "$work/ptyread" "$here/ptyread.c" -lutil 2>"$work/cc.log" || echo "pty reader: did not build ($(head -n1 "$work/cc.log"))"
for _ in $(seq "${ROUNDS:-3}"); do
  if [ -x "$work/ptyread" ]; then
    rm -f "$work/t0" "$work/t1"
    "$work/ptyread" "$cols" "$rows" sh -c "$catcmd" >/dev/null
    [ -e "$work/t1" ] && reader_times+=("$(elapsed)")
  fi
  rm -f "$work/t0" "$work/t1"
  ORVANE_INPUT="$catcmd" "$orvane" >"$work/orvane.log" 2>&1 &
  pid=$!
  if wait_for "$work/t1" 600 "$pid"; then
    orvane_times+=("$(elapsed)")
    after_file=$(rss "$pid")
  fi
  stop "$pid"
done
reference=$(median "${reader_times[@]}")
if [ -n "$reference" ]; then
  echo "pty reader: $(rate "$reference"), median of ${#reader_times[@]}"
else
  echo "pty reader: did not run here"
fi
if [ ${#orvane_times[@]} -gt 0 ]; then
  t=$(median "${orvane_times[@]}")
  echo "orvane:    $(rate "$t")$(share "$t"), median of ${#orvane_times[@]}; first prompt after $prompt s, resident memory $orvane_rss 3 s after start, $after_file after the file"
else
  echo "orvane:    did not run here"
fi

# run_other NAME COMMAND...: the file in another terminal, which runs `sh -c CATCMD` given last.
run_other() {
  local name=$1 t
  shift
  command -v "$1" >/dev/null || { echo "$name: not installed"; return; }
  rm -f "$work/t0" "$work/t1"
  "$@" sh -c "$catcmd" >"$work/other.log" 2>&1 &
  local p=$!
  if wait_for "$work/t1" 600 "$p"; then
    t=$(elapsed)
    echo "$name: $(rate "$t")$(share "$t")"
  else
    echo "$name: did not run here"
  fi
  stop "$p"
}
run_other "xterm    " xterm -geometry "${cols}x${rows}" -e
run_other "alacritty" alacritty -o "window.dimensions.columns=$cols" -o "window.dimensions.lines=$rows" -e
run_other "kitty    " kitty --config NONE -o "initial_window_width=${cols}c" -o "initial_window_height=${rows}c" \
  -o remember_window_size=no

# Alacritty's resident memory with one window of the same grid, 3 s after start as for Orvane.
if command -v alacritty >/dev/null; then
  alacritty -o "window.dimensions.columns=$cols" -o "window.dimensions.lines=$rows" -e sh -c 'sleep 30' \
    >/dev/null 2>&1 &
  p=$!
  sleep 3
  m=$(rss "$p")
  echo "alacritty: resident memory ${m:-unknown (did not run here)} 3 s after start"
  stop "$p"
else
  echo "alacritty: resident memory unknown (not installed)"
fi
# What ended last (a terminal stopped here) is no failure of the bench.
exit 0
