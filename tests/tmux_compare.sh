#!/usr/bin/env bash
# Plays byte streams into panes of a private tmux server and compares what tmux shows
# (capture-pane) and where its cursor is with what orvane-vt --tmux makes of the same bytes:
# the screen of a tmux pane must be tmux's. The streams are the cases below and the
# recordings of real programs in DIR (NAME.rec, recorded in a 61x12 pane of tmux 3.3a with
# TERM=screen: top there lost the last character of its header rows under xterm's rules).
#   tests/tmux_compare.sh ORVANE_VT DIR
# Exits 77 (skipped) without tmux 3.3a, the version the rules follow.
set -u
vt=$1
dir=$2
version=$(tmux -V 2>/dev/null)
[ "$version" = "tmux 3.3a" ] || { echo "needs tmux 3.3a (have: ${version:-none}): skipped"; exit 77; }
sock="orvane-compare-$$"
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
t() { tmux -L "$sock" -f /dev/null "$@"; }
t start-server \; set-option -g status off \; set-option -g default-terminal screen \
  \; new-session -d -s keep

# An odd width, so that no line of the cases fits it by chance.
cols=61
rows=12
line=$(printf '%061d' 0 | tr 0 =)  # a line exactly as wide as the pane
short=$(printf '%060d' 0 | tr 0 -)  # one column shorter

status=0
count=0
# compare NAME FILE: one pane of cols x rows plays FILE raw.
compare() {
  local name=$1 file=$2
  t new-session -d -s "$name" -x "$cols" -y "$rows" \
    "stty raw -echo; cat '$file'; tmux -L '$sock' wait-for -S '$name'; sleep 600"
  t wait-for "$name"
  sleep 0.2
  { t capture-pane -p -t "$name" | sed 's/ *$//'
    t display-message -p -t "$name" 'cursor #{cursor_y},#{cursor_x}'; } > "$work/tmux.screen"
  t kill-session -t "$name"
  if ! diff -u --label tmux --label orvane "$work/tmux.screen" \
      <("$vt" --tmux --cols "$cols" --rows "$rows" --cursor "$file") > "$work/diff"; then
    echo "FAIL $name: orvane-vt --tmux shows something else than tmux"
    cat "$work/diff"
    status=1
  else
    echo "ok   $name"
  fi
  count=$((count + 1))
}
# case NAME FORMAT [ARG...]: the bytes printf makes of FORMAT and ARGs.
case_() {
  local name=$1
  shift
  printf "$@" > "$work/$name"
  compare "$name" "$work/$name"
}

# The last column: after a character printed there tmux's cursor is one past it.
case_ el-at-last-column '%s\e[K\r\nnext\r\n%s\e[0K\r\n' "$line" "$line"
case_ top-header '%s\e[K\n%s\e[K\n%s\e[K\n\e[K\n%s\e[K\e[H' \
  "top - 12:00:00 up 3 days,  2:01,  1 user,  load average: 0.31" \
  "Tasks: 201 total,   1 running, 200 sleeping,   0 stopped,   0 z" \
  "%Cpu(s):  2.0 us,  1.0 sy,  0.0 ni, 96.9 id,  0.0 wa,  0.0 hi,  " \
  "    PID USER      PR  NI    VIRT    RES    SHR S  %CPU  %MEM   "
case_ ed-ich-dch-ech '%s\e[J\r\n%s\e[@\r\n%s\e[P\r\n%s\e[X\r\n%s\e[2KX' \
  "$line" "$line" "$line" "$line" "$line"
case_ next-character-wraps '%s\e[KA\r\n%s\e[PB\r\n%s\nC\r\n%s\e[2dD' "$line" "$line" "$line" "$line"
case_ bs-cub '%s\bX\r\n%s\e[3DY\r\n%s\r\b\bZ' "$line" "$line" "$short==="
case_ index-reverse '\r\n%s\eMA\e[2;1H%s\eDB' "$line" "$line"
case_ lines-outside-region 'a\r\nb\r\nc\r\nd\r\ne\e[2;3r\e[4;2H\e[LX\e[1;1H\e[MY\e[2;3HZ\e[LW'
case_ rep 'ab\e[3b\r\n\xc3\xa9\e[3b\r\nc\e[m\e[3b\r\n%s\e[9b' "$short"
case_ wide-at-last-column '%s\e[1;%dH\xe4\xb8\xad\r\n%s\xe4\xb8\xad' "$line" "$cols" "$short"
case_ alternate-screen 'abc\e[?1049hxyz\e[?1049lD\r\nefg\e[?1047hxyz\e[3;5H\e[?1047lH'
case_ origin-scroll-region 'a\r\nb\r\nc\e[?6h\e[2;5rX\e[?6l\e[rY'
case_ unknown-sequences 'ab\e[IX\e[2aY\e[eZ\e[?2Kc\r\n\e[3;4r\e[!p\e[12;1HQ\n\nR'

# Widths and clusters: glibc's widths one code point at a time. Each sample is followed by a bar
# in column 16, so that the spaces before the bar tell the width it took.
samples() {
  local name=$1 format="" sample
  shift
  for sample in "$@"; do format+="$sample\\e[16G|\\r\\n"; done
  case_ "$name" "$format"
}
samples emoji-modifiers 'a\U0001F44D\U0001F3FDb' 'a\u2764\uFE0Fb' 'a\U0001F1EB\U0001F1F7b' 'a1\uFE0F\u20E3b' \
  'a\U0001F600\uFE0Eb' 'a\u263A\uFE0Fb' 'a\U0001F1EBb'
samples emoji-zwj 'a\U0001F468\u200D\U0001F469\u200D\U0001F467b' \
  'a\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466b' 'a\U0001F3F3\uFE0F\u200D\U0001F308b' \
  'a\U0001F468\u200Dxy\u4e2dz' 'a\u200D\r\n\u4e2db'
samples combining-and-wide 'e\u0301\u0323x' '\u0301y' 'a\u4e2d\u6587b' 'a\U00017000b' 'a\u2329b' \
  'a\uAC00\u1161b' 'a\u200Bb' 'a\u00ADb'
samples dropped 'a\U0001FAE8b\u2028c' 'a\xe2\xe2\x82\xacb' 'a\x80b\xc3c' 'a\xed\xa0\x80b' 'a\xf0\x9f\x98b'
case_ emoji-at-last-column '%s\U0001F44D\U0001F3FD\r\n%s\u2764\uFE0F\u2764\uFE0F' "$short" "$short"

for rec in "$dir"/*.rec; do
  [ -e "$rec" ] || continue
  compare "$(basename "$rec" .rec)" "$rec"
done
[ "$count" -gt 0 ] || { echo "nothing compared"; exit 1; }
exit $status
