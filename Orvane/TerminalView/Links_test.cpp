/*
 * Checks the word and link helpers on rows made by feeding text to a real Terminal, so wide
 * characters, spacers and OSC 8 link data come out as the emulator builds them. Each test walks a
 * table of cases; safeToOpen is tried against real files in a temporary directory, so the
 * executable and launcher rules see actual permissions and suffixes.
 */
#include "Links.h"

#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace orvane;

namespace {

VTRow rowOf(const std::string& text)
{
    Terminal t(120, 1);
    t.feed(text);
    // Returned by value, so the row outlives the 120-column Terminal that built it; every case
    // here fits on its one row.
    return t.line(0);
}

}  // namespace

TEST(Links, TrailingPunctuationAndParentheses)
{
    // A missing url means no link may cover that column; expected URLs are compared in fully
    // encoded form, so a non-ASCII path character appears percent-encoded.
    struct Case {
        std::string text;
        int col;
        std::optional<std::string> url;
    } cases[] = {
        {"see https://example.com/a.", 10, "https://example.com/a"},
        {"see https://example.com/a. next", 26, std::nullopt},  // the period is not part of it
        {"https://en.wikipedia.org/wiki/Foo_(bar) x", 0, "https://en.wikipedia.org/wiki/Foo_(bar)"},
        {"(see https://example.com/x)", 6, "https://example.com/x"},
        {"[https://example.com/y]", 3, "https://example.com/y"},
        {"https://example.com/z]", 0, "https://example.com/z"},
        {"mailto:someone@example.com, x", 3, "mailto:someone@example.com"},
        {"ftp://files.example.org/pub", 5, "ftp://files.example.org/pub"},
        {"file:///etc/hosts", 2, "file:///etc/hosts"},
        {"<http://a.b/c>", 1, "http://a.b/c"},
        {"say \"https://q.example/path\"!", 8, "https://q.example/path"},
        {"no link here", 3, std::nullopt},
        {"http:// nothing", 2, std::nullopt},
        {"first http://one.example then http://two.example", 35, "http://two.example"},
        {"\xe4\xb8\xad\xe6\x96\x87 https://x.example/\xe6\x96\x87", 7, "https://x.example/%E6%96%87"},
    };
    for (const auto& c : cases) {
        const auto link = linkAt(rowOf(c.text), c.col);
        if (!c.url) {
            EXPECT_FALSE(link) << c.text;
            continue;
        }
        ASSERT_TRUE(link) << c.text;
        EXPECT_EQ(link->url.toString(QUrl::FullyEncoded).toStdString(), *c.url) << c.text;
    }
    // The double-width character fills columns 0 and 1 and the space column 2, so the 19-character
    // URL runs from 3 to 21.
    const auto wide = linkAt(rowOf("\xe4\xb8\xad https://x.example/a"), 3);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->first, 3);
    EXPECT_EQ(wide->last, 21);
}

TEST(Links, WordRanges)
{
    // Columns: foo.bar 0 to 6, '(' 7, baz 8 to 10, ')' 11, a space at 12, 'a' at 13, a space at
    // 14, then two cells for each double-width character from 15.
    const VTRow row = rowOf("foo.bar(baz) a \xe4\xb8\xad\xe6\x96\x87x");
    EXPECT_EQ(wordRange(row, 2), std::make_pair(0, 6));   // foo.bar
    EXPECT_EQ(wordRange(row, 8), std::make_pair(8, 10));  // baz
    EXPECT_EQ(wordRange(row, 7), std::make_pair(7, 7));   // a delimiter alone
    EXPECT_EQ(wordRange(row, 12), std::make_pair(12, 12));
    EXPECT_EQ(wordRange(row, 15), std::make_pair(15, 15));  // double-width characters end words
}

// A hyperlink spans the cells around the click that are in the same link (same URI and id,
// whatever their colours), wide characters included; neighbours in other links are apart.
TEST(Links, HyperlinkSpans)
{
    Terminal t(40, 1);
    // Cells: ab at 0 and 1 outside any link; cd at 2 and 3, a wide character at 4 and 5 and e at 6
    // in a link without an id; fg at 7 and 8 in a link to the same URI with id 2; h at 9 after the
    // link is closed. From the wide character on, cells are underlined in their own colour.
    t.feed("ab\x1b]8;;http://a.example/\x07"
           "cd\x1b[4;58;5;1m\xe4\xb8\xad"
           "e\x1b]8;id=2;http://a.example/\x07"
           "fg\x1b]8;;\x07"
           "h");
    const VTRow& row = t.line(0);
    struct Case {
        int col;
        std::optional<std::pair<int, int>> span;
    } cases[] = {{0, std::nullopt},    {2, std::pair(2, 6)}, {4, std::pair(2, 6)},
                 {5, std::pair(2, 6)}, {6, std::pair(2, 6)}, {7, std::pair(7, 8)},
                 {9, std::nullopt},    {-1, std::nullopt},   {40, std::nullopt}};
    for (const auto& c : cases) {
        const auto link = hyperlinkAt(t, row, c.col);
        ASSERT_EQ(link.has_value(), c.span.has_value()) << c.col;
        if (!link)
            continue;
        EXPECT_EQ(std::pair(link->first, link->last), *c.span) << c.col;
        EXPECT_EQ(link->url.toString().toStdString(), "http://a.example/") << c.col;
    }
}

TEST(Links, OnlySafeLinksOpen)
{
    QTemporaryDir dir;
    const QString program = dir.filePath("run.sh"), launcher = dir.filePath("app.desktop"),
                  text = dir.filePath("notes.txt");
    // Every file gets the same script text, so only the suffix and the permission bits set next
    // decide the outcome.
    for (const QString& f : {program, launcher, text})
        std::ofstream(f.toStdString()) << "#!/bin/sh\n";
    ::chmod(program.toLocal8Bit().constData(), 0755);
    const QString here = QUrl::fromLocalFile(dir.path()).toString();
    struct Case {
        QString url;
        bool safe;
    } cases[] = {
        {"https://example.com/a?b=c#d", true},
        {"http://127.0.0.1:8080/", true},
        {"ftp://files.example.org/pub", true},
        {"mailto:someone@example.com", true},
        {here + "/notes.txt", true},
        {here, true},  // a folder opens in the file manager
        {"file://localhost" + dir.path() + "/notes.txt", true},
        {"file://" + QSysInfo::machineHostName() + dir.path() + "/notes.txt", true},
        {"file://elsewhere.example" + dir.path() + "/notes.txt", false},  // a path on another machine
        {here + "/run.sh", false},
        {here + "/app.desktop", false},
        {here + "/APP.DESKTOP", false},
        {"file:", false},
        {"https://", false},
        {"mailto:", false},
        {"javascript:alert(1)", false},
        {"ssh://host.example", false},
        {"vscode://file/etc/passwd", false},
        {"smb://server/share", false},
        {"data:text/html,<script>", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeToOpen(QUrl(c.url, QUrl::StrictMode)), c.safe) << c.url.toStdString();
}
