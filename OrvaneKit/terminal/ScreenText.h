// Helpers for tests that look at a terminal's screen as text.
#pragma once

#include "Terminal.h"
#include "Utf8.h"

#include <string>
#include <vector>

namespace orvane::test {

// Every screen row's text, joined by "|".
inline std::string screen(const Terminal& t)
{
    std::string s;
    for (int r = 0; r < t.rows(); ++r) {
        if (r)
            s += '|';
        s += t.rowText(r);
    }
    return s;
}

inline std::string take(Terminal& t)
{
    const auto bytes = t.takeResponses();
    return std::string(bytes.begin(), bytes.end());
}

inline VTCell cellAt(const Terminal& t, int row, int col)
{
    return t.line(row)[size_t(col)];
}

// A row's text with its hyperlinks shown as [URI|text] or [URI id=ID|text], a run of cells
// of one link at a time; trailing unlinked spaces left out.
inline std::string linkedText(const Terminal& t, const VTRow& row)
{
    std::string out;
    size_t c = 0;
    while (c < row.size()) {
        const VTExtra* e = t.extra(row[c]);
        const bool linked = e && !e->link.empty();
        size_t end = c + 1;
        while (end < row.size()) {
            const VTExtra* next = t.extra(row[end]);
            const bool nextLinked = next && !next->link.empty();
            if (nextLinked != linked || (linked && !next->sameLink(*e)))
                break;
            ++end;
        }
        VTRow run(row.begin() + std::ptrdiff_t(c), row.begin() + std::ptrdiff_t(end));
        std::string text;
        for (const VTCell& cell : run)
            if (!cell.spacer)
                for (const char32_t ch : t.clusters().scalars(cell.ch))
                    appendUtf8(text, ch);
        if (linked)
            out += "[" + e->link + (e->linkId.empty() ? "" : " id=" + e->linkId) + "|" + text + "]";
        else
            out += text;
        c = end;
    }
    const auto last = out.find_last_not_of(' ');
    out.resize(last == std::string::npos ? 0 : last + 1);
    return out;
}

}  // namespace orvane::test
