// Finding text in a terminal's lines: the search behind the pane's find bar.
#pragma once

#include "Terminal.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A match by its cells, first and last inclusive; the last is the right half of a wide
// character that ends the match.
struct TextMatch {
    VTPos first;
    VTPos last;
    friend bool operator==(const TextMatch&, const TextMatch&) = default;
};

// A scalar's lower-case form for Latin, Greek, Cyrillic, Armenian and full-width Latin
// letters; any other scalar as it is.
char32_t foldCase(char32_t c);

// The usual rule of search tools: a query that holds a capital letter matches case exactly,
// any other ignores case.
bool matchesCase(std::u32string_view query);

// Every match of `query` (UTF-8) in the absolute lines [from, to) of `term`, in reading
// order and not overlapping. A line the program soft-wrapped is searched with its
// continuation rows as one, so text broken at the right margin is found; a match covers
// whole cells (a character with its marks, an emoji sequence, both halves of a wide
// character); blanks after the end of a line are not text. `to` < 0 means the last line.
// An empty query matches nothing.
std::vector<TextMatch> findText(const Terminal& term, std::string_view query, int from = 0, int to = -1);

} // namespace orvane
