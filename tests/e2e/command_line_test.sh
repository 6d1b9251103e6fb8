#!/usr/bin/env bash
# The command line without any display: usage, version and usage errors answer on their own.
#   tests/e2e/command_line_test.sh build/bin/orvane VERSION
set -u
orvane=$1
version=$2
failures=0
check() {  # check NAME CONDITION-RESULT DETAILS
  if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi
}
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$orvane" "$@"; }

for option in --help -h; do
  out=$(nodisplay "$option" 2>&1)
  status=$?
  [ "$status" = 0 ] && grep -q '^Usage: orvane \[--tab\] \[FOLDER\]$' <<< "$out" \
    && grep -q -- '--tab' <<< "$out" && grep -q 'ORVANE_SSH' <<< "$out" && grep -q 'XDG_CONFIG_HOME' <<< "$out"
  check "$option shows the usage" $? "status $status, '$out'"
done

for option in --version -V; do
  out=$(nodisplay "$option" 2>&1)
  status=$?
  [ "$status" = 0 ] && [ "$out" = "orvane $version" ]
  check "$option shows the version" $? "status $status, '$out'"
done

out=$(nodisplay --tab /tmp --help 2>/dev/null)
check "--help wins over the other arguments" $? "'$out'"

for args in "--bogus" "/a /b"; do
  # shellcheck disable=SC2086
  err=$(nodisplay $args 2>&1 >/dev/null)
  status=$?
  [ "$status" = 2 ] && grep -q '^usage: orvane' <<< "$err"
  check "'$args' is a usage error" $? "status $status, '$err'"
done

# A start without a display to reach says so and fails; it does not abort.
# :97 is a display nobody runs here (checked).
for display in unset :97; do
  [ "$display" = :97 ] && [ -e /tmp/.X11-unix/X97 ] && continue
  if [ "$display" = unset ]; then
    err=$(nodisplay 2>&1 >/dev/null)
  else
    err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" timeout 10 "$orvane" 2>&1 >/dev/null)
  fi
  status=$?
  [ "$status" = 1 ] && grep -q "^Orvane: no window can be opened: .*(DISPLAY=$display," <<< "$err"
  check "a start with DISPLAY $display fails plainly" $? "status $status, '$err'"
done

[ "$failures" = 0 ]
