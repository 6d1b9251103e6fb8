#!/usr/bin/env bash
# Texts a user reads name keys as Linux does: no Mac key glyphs and no "Meta" in the
# application's strings, the help page or the README.
#   tests/linux_texts_test.sh SOURCE-DIR
set -u
cd "$1" || exit 2
failures=0
report() {  # report WHAT MATCHES
  if [ -n "$2" ]; then echo "FAIL $1:"; echo "$2"; failures=$((failures + 1)); else echo "ok   $1"; fi
}
sources=$(find Orvane OrvaneKit \( -name '*.cpp' -o -name '*.h' \) ! -name '*_test.cpp' | sort)
pages="Orvane/Help/resources/Help.html README.md"
# The command, shift and option glyphs, written out or as escapes.
report "no key glyphs" "$(grep -nP '\x{2318}|\x{21E7}|\x{2325}|\\u2318|\\u21[eE]7|\\u2325' $sources $pages)"
# "Meta" inside a string literal of the application (comments and Qt's own key names, marked
# "Qt's name", aside), or as a word of the pages.
report "no Meta in strings" "$(grep -nP '"[^"]*\bMeta\b[^"]*"' $sources | grep -vP '^[^:]+:\d+:\s*//' | grep -v "Qt's name")"
report "no Meta in the pages" "$(grep -nwP 'Meta' $pages)"
[ "$failures" = 0 ]
