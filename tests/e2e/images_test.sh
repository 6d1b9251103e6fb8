#!/usr/bin/env bash
# End-to-end: images drawn by real programs (img2sixel, chafa with the graphics protocol) show
# in the window at their colours and sizes.
#   tests/e2e/images_test.sh build/bin/orvane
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

for tool in img2sixel chafa convert; do
  command -v "$tool" >/dev/null || { echo "SKIP $tool is not installed (scripts/setup)"; exit 0; }
done

. "$(dirname "$0")/private_session.sh"
unset ORVANE_CONNECT ORVANE_PLAIN ORVANE_ACTIONS ORVANE_SNAPSHOT ORVANE_INPUT ORVANE_DUMP TMUX
mkdir -p "$XDG_CONFIG_HOME/Orvane"
printf '[General]\nrestoreSession=false\n' > "$XDG_CONFIG_HOME/Orvane/Orvane.conf"

check() {  # check NAME CONDITION-RESULT DETAILS
  if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi
}

# Red and blue halves for the sixel, green and yellow halves for the graphics protocol.
convert -size 80x40 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 40,0 79,39' "$work/sixel.png"
convert -size 64x32 xc:'#00ff00' -fill '#ffff00' -draw 'rectangle 32,0 63,31' "$work/kitty.png"

env ORVANE_INPUT="clear; img2sixel $work/sixel.png; chafa -f kitty --size 12x3 $work/kitty.png; echo; echo images-done" \
  ORVANE_SNAPSHOT="$work/shot.png" ORVANE_DUMP="$work/dump.txt" timeout 8 "$orvane" >"$work/out.log" 2>&1
grep -q '^images-done' "$work/dump.txt" 2>/dev/null
check "both programs ran" $? "$(cat "$work/dump.txt" 2>/dev/null | head -20)"

# The box "WxH+X+Y" of the pixels within 10% of a colour in the snapshot, and their count.
box() {
  convert "$work/shot.png" -alpha off -fuzz 10% -fill black +opaque "$1" -fill white -opaque "$1" \
    -format '%@ %[fx:int(mean*w*h+0.5)]' info: 2>/dev/null
}
# A solid rectangle of at least W by H pixels: its box is filled, and no wider than MAXW.
# Leaves its box in $geometry.
solid() {  # solid NAME COLOUR MINW MINH MAXW
  local count
  read -r geometry count <<< "$(box "$2")"
  local w=${geometry%%x*} rest=${geometry#*x}
  local h=${rest%%+*}
  [ -n "$count" ] && [ "$w" -ge "$3" ] && [ "$h" -ge "$4" ] && [ "$w" -le "$5" ] && [ "$count" -ge $((w * h * 95 / 100)) ]
  check "$1" $? "box $geometry, $count pixels"
}
solid "the sixel's red half is drawn at its size" '#ff0000' 40 40 40
red=$geometry
solid "the sixel's blue half is drawn at its size" '#0000ff' 40 40 40
blue=$geometry
solid "the graphics protocol's green half is drawn" '#00ff00' 20 20 400
green=$geometry
solid "the graphics protocol's yellow half is drawn" '#ffff00' 20 20 400
yellow=$geometry
xof() { local r=${1#*+}; echo "${r%%+*}"; }
yof() { echo "${1##*+}"; }
[ "$(xof "$blue")" -eq $(( $(xof "$red") + 40 )) ] && [ "$(yof "$blue")" -eq "$(yof "$red")" ]
check "the sixel's halves sit side by side" $? "red $red, blue $blue"
[ "$(xof "$yellow")" -gt "$(xof "$green")" ] && [ "$(yof "$green")" -gt "$(yof "$red")" ]
check "the second image is below the first, its halves side by side" $? "red $red, green $green, yellow $yellow"

[ -n "${IMAGES_SNAPSHOT:-}" ] && cp "$work/shot.png" "$IMAGES_SNAPSHOT"
[ "$failures" = 0 ] || { cp "$work/shot.png" /tmp/orvane-images-failed.png 2>/dev/null; echo "snapshot: /tmp/orvane-images-failed.png"; }
exit $((failures > 0))
