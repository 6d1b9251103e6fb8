/*
 * Searches a terminal's absolute lines for a UTF-8 query and reports each hit as a range of cells.
 * The query is decoded to scalars and, unless it holds a letter that foldCase changes, folded
 * along with the text. Each logical line (a row plus the soft-wrapped rows after it, up to the
 * range end) is flattened into one scalar string, with parallel tables mapping every scalar back
 * to its cell. A hit counts only if it starts and ends on cell boundaries, and scanning resumes
 * past it, so hits never overlap.
 */
#include "TextSearch.h"

#include <algorithm>

namespace orvane {

namespace {

std::u32string decodeUtf8(std::string_view s)
{
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = uint8_t(s[i]);
        // The lead byte gives the number of continuation bytes; a bad lead byte gets -1.
        int need = b < 0x80             ? 0
                   : (b & 0xE0) == 0xC0 ? 1
                   : (b & 0xF0) == 0xE0 ? 2
                   : (b & 0xF8) == 0xF0 ? 3
                                        : -1;
        char32_t c = need == 0 ? b : need == 1 ? b & 0x1F : need == 2 ? b & 0x0F : b & 0x07;
        size_t j = i + 1;
        for (int k = 0; k < need && j < s.size() && (uint8_t(s[j]) & 0xC0) == 0x80; ++k, ++j)
            c = c << 6 | (uint8_t(s[j]) & 0x3F);
        // A bad lead byte, or fewer continuation bytes than it promised, gives U+FFFD. Decoding
        // resumes at the first unconsumed byte, so a lone "\xC3" followed by "a" yields U+FFFD and
        // then 'a'.
        if (need < 0 || int(j - i) != need + 1)
            c = 0xFFFD;
        out += c;
        i = j;
    }
    return out;
}

// Pairs of upper and lower case next to each other: the upper one at an even (or odd) code.
bool inPairs(char32_t c, char32_t first, char32_t last)
{
    return c >= first && c <= last && (c - first) % 2 == 0;
}

// One cell of a logical line as the search sees it.
struct CellRef {
    int line;
    int col;
    int width;
};

} // namespace

char32_t foldCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // In these ranges the lower case letter sits 32 above the capital; × (0xD7) and 0x3A2 are left
    // out.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
        return c + 32;
    if (c == 0x178)
        return 0xFF;
    // Capital at an even offset from the range start, lower case right after it: 0x141 is 8 past
    // 0x139, so it gives 0x142.
    if (inPairs(c, 0x100, 0x136) || inPairs(c, 0x139, 0x147) || inPairs(c, 0x14A, 0x176) ||
        inPairs(c, 0x179, 0x17D) || inPairs(c, 0x3D8, 0x3EE) || inPairs(c, 0x460, 0x480) ||
        inPairs(c, 0x48A, 0x4BE) || inPairs(c, 0x4D0, 0x52E) || inPairs(c, 0x1E00, 0x1E94) ||
        inPairs(c, 0x1EA0, 0x1EFE))
        return c + 1;
    // For example, 0x401 plus 80 gives 0x451.
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    if (c >= 0x531 && c <= 0x556)
        return c + 48;
    switch (c) {
    case 0x386:
        return 0x3AC;
    case 0x388:
    case 0x389:
    case 0x38A:
        return c + 37;
    case 0x38C:
        return 0x3CC;
    case 0x38E:
    case 0x38F:
        return c + 63;
    default:
        return c;
    }
}

bool matchesCase(std::u32string_view query)
{
    return std::any_of(query.begin(), query.end(), [](char32_t c) { return foldCase(c) != c; });
}

std::vector<TextMatch> findText(const Terminal& term, std::string_view query, int from, int to)
{
    std::vector<TextMatch> matches;
    std::u32string needle = decodeUtf8(query);
    if (needle.empty())
        return matches;
    // Without a changeable letter in the query, both the needle and the line are folded, so "foo"
    // finds "FOO".
    const bool exact = matchesCase(needle);
    if (!exact)
        std::transform(needle.begin(), needle.end(), needle.begin(), foldCase);
    const int end = to < 0 ? term.totalLines() : std::min(to, term.totalLines());

    std::u32string hay;       // the logical line's scalars
    std::vector<int> cellOf;  // for each scalar, its cell in `cells`
    std::vector<bool> starts; // for each scalar, whether it begins its cell
    std::vector<CellRef> cells;
    for (int n = std::max(from, 0); n < end;) {
        hay.clear();
        cellOf.clear();
        starts.clear();
        cells.clear();
        // The row and the rows it wrapped into.
        int k = n;
        for (;; ++k) {
            const VTRow& row = term.absLine(k);
            // A wrap is followed only while the next row is inside the range, so a line never
            // reaches past `to`.
            const bool wrapsOn = row.wrapped && k + 1 < end;
            for (size_t c = 0; c < row.size(); ++c) {
                const VTCell& cell = row[c];
                if (cell.spacer)
                    continue;
                // A wide character that did not fit at the margin left a blank there.
                if (wrapsOn && c + 1 == row.size() && cell.ch == U' ' && term.absLine(k + 1)[0].wide)
                    continue;
                const std::u32string scalars = term.clusters().scalars(cell.ch);
                for (size_t s = 0; s < scalars.size(); ++s) {
                    hay += exact ? scalars[s] : foldCase(scalars[s]);
                    cellOf.push_back(int(cells.size()));
                    starts.push_back(s == 0);
                }
                // The cell is pushed after its scalars, so their cellOf entries equal this cell's
                // index.
                cells.push_back({k, int(c), cell.wide ? 2 : 1});
            }
            if (!wrapsOn)
                break;
        }
        n = k + 1;
        // Only the scalar tables shrink; the trimmed cells stay in `cells` but no scalar points to
        // them any more.
        while (!hay.empty() && hay.back() == U' ') {
            hay.pop_back();
            cellOf.pop_back();
            starts.pop_back();
        }
        for (size_t at = hay.find(needle); at != std::u32string::npos;) {
            const size_t after = at + needle.size();
            if (starts[at] && (after == hay.size() || starts[after])) {
                const CellRef& a = cells[size_t(cellOf[at])];
                const CellRef& b = cells[size_t(cellOf[after - 1])];
                // Adding width-1 makes the last position cover the right half of a wide character.
                matches.push_back({{a.line, a.col}, {b.line, b.col + b.width - 1}});
                at = hay.find(needle, after);
            } else {
                at = hay.find(needle, at + 1);
            }
        }
    }
    return matches;
}

} // namespace orvane
