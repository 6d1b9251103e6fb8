// The pane's own keys through real key events: scrolling back by keyboard, and the find bar
// (typing, next and previous, highlights, new output, closing).
#include "FindBar.h"
#include "TerminalView.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::waitUntil;

namespace {

struct View {
    TerminalView view;
    std::string sent;

    View(int cols, int rows)
    {
        view.resize(int(std::ceil(cols * view.cellWidth())), int(std::ceil(rows * view.cellHeight())));
        view.setSession(std::make_shared<ForwardedSession>(
            [this](std::span<const uint8_t> b) { sent.append(b.begin(), b.end()); }));
        view.show();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&view, key, mods); }
    // The screen row a line shows on, or -1 when it is not in view.
    int rowOf(int line) const
    {
        const int row = line - (view.term.scrollbackCount() - view.scrollOffset());
        return row >= 0 && row < view.term.rows() ? row : -1;
    }
    QImage render()
    {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    // The colour over a cell's top left corner, where no glyph reaches.
    QColor cellCorner(const QImage& image, int row, int col) const
    {
        return image.pixelColor(int(std::round(col * view.cellWidth())) + 1,
                                int(row * view.cellHeight()) + 1);
    }
};

bool near(const QColor& a, QRgb b, int tolerance = 8)
{
    return std::abs(a.red() - qRed(b)) <= tolerance && std::abs(a.green() - qGreen(b)) <= tolerance &&
           std::abs(a.blue() - qBlue(b)) <= tolerance;
}

} // namespace

TEST(TerminalViewKeys, ShiftPageKeysScrollTheMainScreenOnly)
{
    View v(20, 5);
    for (int i = 0; i < 30; ++i)
        v.view.receive("line " + std::to_string(i) + "\r\n");
    const int sb = v.view.term.scrollbackCount();
    ASSERT_EQ(sb, 26);
    v.key(Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(v.view.scrollOffset(), 4); // a page less one line
    v.key(Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(v.view.scrollOffset(), 8);
    v.key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(v.view.scrollOffset(), 4);
    v.key(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(v.view.scrollOffset(), sb);
    v.key(Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(v.view.scrollOffset(), sb); // no further than the oldest line
    v.key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(v.view.scrollOffset(), 0);
    v.key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(v.view.scrollOffset(), 0);
    EXPECT_EQ(v.sent, "");

    // The same keys without Shift are the program's, and bring the view back.
    v.key(Qt::Key_PageUp, Qt::ShiftModifier);
    v.key(Qt::Key_PageUp);
    EXPECT_EQ(v.view.scrollOffset(), 0);
    EXPECT_EQ(v.sent, "\x1b[5~");

    // On the alternate screen the program gets them, with their Shift.
    v.sent.clear();
    v.view.receive("\x1b[?1049h");
    v.key(Qt::Key_PageUp, Qt::ShiftModifier);
    v.key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(v.view.scrollOffset(), 0);
    EXPECT_EQ(v.sent, encodeKey({Qt::Key_PageUp, Qt::ShiftModifier, {}}, false) +
                          encodeKey({Qt::Key_End, Qt::ShiftModifier, {}}, false));
    EXPECT_FALSE(v.sent.empty());
}

// Matches in the scrollback and on the screen: the one nearest the bottom is current at
// first; Enter, Shift+Enter, F3, Shift+F3 and Ctrl+Shift+G move it round the ends and scroll
// it into view; Escape closes the bar and returns to the live screen. The program sees none
// of these keys.
TEST(TerminalViewKeys, FindMovesThroughMatchesAndScrollsToThem)
{
    View v(20, 5);
    for (int i = 0; i < 40; ++i)
        v.view.receive((i == 3 || i == 17 || i == 37 ? "a Needle " : "line ") + std::to_string(i) + "\r\n");
    // Lines 0-35 are in the scrollback, 36-40 on the screen.
    ASSERT_EQ(v.view.term.scrollbackCount(), 36);

    v.key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(v.view.finding());
    ASSERT_NE(v.view.findBar(), nullptr);
    EXPECT_TRUE(v.view.findBar()->isVisible());
    QTest::keyClicks(&v.view, "neex");
    EXPECT_EQ(v.view.findCount(), "no matches");
    v.key(Qt::Key_Backspace);
    QTest::keyClicks(&v.view, "dle");
    ASSERT_EQ(v.view.findMatches().size(), 3u);
    EXPECT_EQ(v.view.findMatches()[0], (TextMatch{{3, 2}, {3, 7}}));
    EXPECT_EQ(v.view.findCount(), "3 of 3");
    EXPECT_EQ(v.view.findBar()->count, "3 of 3");
    EXPECT_EQ(v.view.scrollOffset(), 0); // already in view

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int line; // of the current match
    };
    const Step steps[] = {
        {Qt::Key_Return, Qt::NoModifier, 3}, // round the end to the first
        {Qt::Key_Enter, Qt::KeypadModifier, 17},
        {Qt::Key_Return, Qt::ShiftModifier, 3},
        {Qt::Key_F3, Qt::ShiftModifier, 37},
        {Qt::Key_F3, Qt::NoModifier, 3},
        {Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier, 17},
        {Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier, 3},
    };
    for (const Step& s : steps) {
        v.key(s.key, s.mods);
        ASSERT_TRUE(v.view.currentMatch());
        EXPECT_EQ(v.view.findMatches()[*v.view.currentMatch()].first.line, s.line);
        EXPECT_NE(v.rowOf(s.line), -1) << "line " << s.line << " is not in view";
    }
    EXPECT_EQ(v.view.findCount(), "1 of 3");

    v.key(Qt::Key_Escape);
    EXPECT_FALSE(v.view.finding());
    EXPECT_FALSE(v.view.findBar()->isVisible());
    EXPECT_EQ(v.view.scrollOffset(), 0);
    EXPECT_TRUE(v.view.findMatches().empty());
    EXPECT_EQ(v.sent, "");

    // Closed, those keys are the program's again; the next search starts with the last query.
    v.key(Qt::Key_Escape);
    v.key(Qt::Key_F3);
    EXPECT_EQ(v.sent, "\x1b\x1bOR");
    v.key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(v.view.findQuery(), "needle");
    EXPECT_EQ(v.view.findCount(), "3 of 3");
}

// Every match in view is highlighted, the current one in its own colour; a capital in the
// query makes the case count.
TEST(TerminalViewKeys, FindHighlightsMatchesInView)
{
    View v(60, 5);
    v.view.receive("foo bar\r\nFOO\r\nfoo");
    v.key(Qt::Key_F, Qt::MetaModifier);
    QTest::keyClicks(&v.view, "foo");
    ASSERT_EQ(v.view.findCount(), "3 of 3");
    QImage image = v.render();
    QColor other = v.view.highlightColor();
    EXPECT_TRUE(near(v.cellCorner(image, 0, 0), other.rgb()))
        << v.cellCorner(image, 0, 0).name().toStdString();
    EXPECT_TRUE(near(v.cellCorner(image, 1, 2), other.rgb()));
    EXPECT_TRUE(near(v.cellCorner(image, 2, 1), TerminalView::kCurrentMatch));
    EXPECT_EQ(v.cellCorner(image, 0, 4).alpha(), 0); // "bar"
    EXPECT_EQ(v.cellCorner(image, 1, 5).alpha(), 0);

    // The bar sits in the top right corner, on its dark glass.
    const QRect bar = v.view.findBar()->geometry();
    EXPECT_EQ(bar.right(), v.view.width() - 1 - FindBar::kMargin);
    EXPECT_TRUE(near(image.pixelColor(bar.center().x(), bar.bottom() - 3), 0x10141C, 4))
        << image.pixelColor(bar.center().x(), bar.bottom() - 3).name(QColor::HexArgb).toStdString();

    v.key(Qt::Key_Backspace);
    v.key(Qt::Key_Backspace);
    v.key(Qt::Key_Backspace);
    QTest::keyClicks(&v.view, "FOO");
    EXPECT_EQ(v.view.findCount(), "1 of 1");
    image = v.render();
    EXPECT_TRUE(near(v.cellCorner(image, 1, 0), TerminalView::kCurrentMatch));
    EXPECT_EQ(v.cellCorner(image, 0, 0).alpha(), 0);
}

// Output while the bar is open is searched too, shortly after; the current match stays the
// one the user was at. Text the input method commits goes into the query.
TEST(TerminalViewKeys, FindFollowsNewOutputAndInputMethodText)
{
    View v(20, 5);
    v.view.receive("x1\r\nx2\r\n");
    v.view.openFind();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("x"));
    QApplication::sendEvent(&v.view, &commit);
    ASSERT_EQ(v.view.findQuery(), "x");
    EXPECT_EQ(v.view.findCount(), "2 of 2");
    v.key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(v.view.findCount(), "1 of 2");
    v.view.receive("x3\r\nx4\r\nx5\r\nx6 x7\r\n");
    EXPECT_TRUE(waitUntil([&] { return v.view.findMatches().size() == 7; }));
    EXPECT_EQ(v.view.findCount(), "1 of 7");
    EXPECT_EQ(v.sent, "");
}
