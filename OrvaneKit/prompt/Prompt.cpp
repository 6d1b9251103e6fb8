/*
 * Finds where a shell prompt of the form user@host, optionally followed by a path, then a prompt
 * sign and a space, ends on a terminal row, counted in columns. It turns the row's cells into
 * UTF-16 text and keeps a map from each code unit back to its cell column, so that a regex match
 * on the text can be reported in columns.
 */
#include "Prompt.h"

#include <QRegularExpression>
#include <QString>

#include <array>

namespace orvane {

namespace {

constexpr int kMaxUnits = 120;

const QRegularExpression& promptPattern()
{
    // Function-local static: built once, thread-safe, only read afterwards.
    static const QRegularExpression pattern(QStringLiteral(R"(^[\w.\-]+@[\w.\-]+(?:[: ]\S*)? ?[%$#] )"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

}  // namespace

int promptColumns(const VTRow& row)
{
    // Rows that start with a blank, control or non-ASCII cell cannot hold a prompt. This check is
    // cheaper than the regex.
    if (row.empty() || row[0].ch < 0x21 || row[0].ch > 0x7F)
        return 0;

    // The row's text as UTF-16, with the column of every code unit.
    std::array<char16_t, kMaxUnits + 2> units{};
    // The arrays have two extra slots because a supplementary character read at n = 119 writes two
    // units and leaves n at 121.
    std::array<int, kMaxUnits + 2> columns{};
    int n = 0;
    bool at = false;
    for (size_t c = 0; c < row.size() && n < kMaxUnits; ++c) {
        const VTCell& cell = row[c];
        if (cell.spacer)
            continue;
        const char32_t ch = cell.ch > 0x10FFFF ? U'\uFFFD' : char32_t(cell.ch);  // a cluster
        if (ch == U'@')
            at = true;
        if (ch >= 0x10000) {
            // For example, U+1F600 gives 0xD83D and 0xDE00. Both halves map to the same column c.
            units[size_t(n)] = char16_t(0xD800 + ((ch - 0x10000) >> 10));
            columns[size_t(n++)] = int(c);
            units[size_t(n)] = char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
            units[size_t(n)] = char16_t(ch);
        }
        columns[size_t(n++)] = int(c);
    }
    // Without an '@' the pattern cannot match, so the regex is skipped.
    if (!at)
        return 0;

    const QString text = QString::fromUtf16(units.data(), n);
    const QRegularExpressionMatch match = promptPattern().match(text);
    if (!match.hasMatch())
        return 0;
    const qsizetype end = match.capturedEnd(0);
    if (end < 1)
        return 0;
    // For "me@h:~$ ls" the match ends at unit 8, so columns[7] + 1 = 8 columns. Spacer cells of
    // wide characters are counted through the column map.
    return columns[size_t(end - 1)] + 1;
}

}  // namespace orvane
