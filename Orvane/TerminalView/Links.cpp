/*
 * Finds words and links in a row of cells and decides which links a click may open. linkAt
 * flattens the row into a QString, recording each code unit's column, runs a URL pattern over it
 * and maps the trimmed match back to cells; hyperlinkAt instead follows the link data the terminal
 * attached to cells, and safeToOpen then vets either result.
 */
#include "Links.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QSysInfo>

#include <vector>

namespace orvane {

namespace {

bool isDelimiter(char32_t c)
{
    static constexpr std::u32string_view delimiters = U" \t()[]{}<>\"'`,;|";
    return delimiters.find(c) != std::u32string_view::npos;
}

bool isWordCell(const VTRow& row, int col)
{
    // A column outside the row counts as no word cell, which is what stops the walks in wordRange
    // at both edges; the spacer half of a wide character also ends a word.
    return col >= 0 && size_t(col) < row.size() && !row[size_t(col)].spacer && !isDelimiter(row[size_t(col)].ch);
}

const QRegularExpression& linkPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"((?:https?|ftp)://[^\s<>\"'`|\\^{}]+|file://[^\s<>\"'`|\\^{}]+|mailto:[^\s<>\"'`|\\^{}]+)"));
    return pattern;
}

}  // namespace

std::pair<int, int> wordRange(const VTRow& row, int col)
{
    if (!isWordCell(row, col))
        return {col, col};
    int start = col, end = col;
    while (isWordCell(row, start - 1))
        --start;
    while (isWordCell(row, end + 1))
        ++end;
    return {start, end};
}

std::optional<Link> linkAt(const VTRow& row, int col)
{
    QString text;
    std::vector<int> columns;  // the column of each UTF-16 code unit
    for (size_t c = 0; c < row.size(); ++c) {
        if (row[c].spacer)
            continue;
        // A cluster stands in as one character that no link contains.
        const char32_t scalar = row[c].ch > 0x10FFFF ? U' ' : char32_t(row[c].ch);
        const QString piece = QString::fromUcs4(&scalar, 1);
        text += piece;
        // A character outside the BMP yields two code units, both mapped to its cell, and spacers
        // add none, so any text index leads back to the right column even after wide characters.
        for (qsizetype k = 0; k < piece.size(); ++k)
            columns.push_back(int(c));
    }
    auto matches = linkPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        qsizetype start = m.capturedStart(), end = m.capturedEnd();
        while (end - start > 1) {
            const QChar last = text[end - 1];
            if (!QStringLiteral(".,;:!?)]").contains(last))
                break;
            if (last == u')') {
                const QStringView part = QStringView(text).mid(start, end - start);
                if (part.count(u'(') >= part.count(u')'))
                    break;
            }
            --end;
        }
        const int first = columns[size_t(start)], last = columns[size_t(end - 1)];
        // A match that does not cover the clicked column is passed over so a later one can be
        // tried, as with the second of two URLs on a row.
        if (col < first || col > last)
            continue;
        const QUrl url(text.mid(start, end - start), QUrl::TolerantMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return Link{url, first, last};
    }
    return std::nullopt;
}

std::optional<Link> hyperlinkAt(const Terminal& term, const VTRow& row, int col)
{
    if (col < 0 || size_t(col) >= row.size())
        return std::nullopt;
    const VTExtra* here = term.extra(row[size_t(col)]);
    if (!here || here->link.empty())
        return std::nullopt;
    auto inLink = [&](int c) {
        if (c < 0 || size_t(c) >= row.size())
            return false;
        const VTExtra* e = term.extra(row[size_t(c)]);
        return e && e->sameLink(*here);
    };
    int first = col, last = col;
    while (inLink(first - 1))
        --first;
    while (inLink(last + 1))
        ++last;
    return Link{QUrl(QString::fromStdString(here->link), QUrl::StrictMode), first, last};
}

bool safeToOpen(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"ftp")
        return !url.host().isEmpty();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    if (scheme != u"file")
        return false;
    // A file elsewhere (a remote host's listing) is not the file of that name here.
    const QString host = url.host().toLower();
    if (!host.isEmpty() && host != u"localhost" && host != QSysInfo::machineHostName().toLower())
        return false;
    if (url.path().isEmpty())
        return false;
    const QFileInfo file(url.path());
    if (file.suffix().compare(u"desktop", Qt::CaseInsensitive) == 0)
        return false;
    // A directory passes even with its execute bit set; a file passes only without it, so a script
    // marked 0755 is refused.
    return file.isDir() || !file.isExecutable();
}

}  // namespace orvane
