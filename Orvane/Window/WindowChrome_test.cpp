#include "WindowChrome.h"
#include "TestCard.h"

#include <Look.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::TestCard;
using orvane::testing::blankImage;
using orvane::testing::hex;
using orvane::testing::near;

namespace {

const TestCard kWindow{{900, 500}};

TabStripInputs strip(QStringList titles, int active, bool light, const TestCard& card = kWindow)
{
    TabStripInputs in;
    in.trafficLights = card.trafficLights();
    in.palette = card.palette();
    in.number = 4;
    in.glowIndex = 0;  // aurora, accent #3FD8FF
    in.light = light;
    in.titles = std::move(titles);
    in.active = active;
    return in;
}

// The most opaque pixel in `r`: where text covers a whole pixel, its own colour.
QColor strongest(const QImage& image, QRectF r)
{
    QColor best(0, 0, 0, 0);
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
        for (int x = int(r.left()); x < int(r.right()); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    return best;
}

qreal cw()
{
    return QFontMetricsF(stripFonts().regular).horizontalAdvance(QLatin1Char('M'));
}

}  // namespace

TEST(TabStrip, TextColoursInDarkAndLightLooks)
{
    const QColor accent = rgbColor(0x3FD8FF), grey = rgbColor(0xA9B0BD), black(0, 0, 0);
    struct Case {
        bool light;
        QColor number, active, inactive, inactiveMark;
    };
    const Case cases[] = {
        {false, accent, accent, grey, rgbColor(0xA9B0BD, 0.7)},
        {true, black, black, rgbColor(0, 0.6), rgbColor(0, 0.7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light ? "light" : "dark");
        QImage image = blankImage(kWindow.view);
        QPainter painter(&image);
        const TabStripLayout layout = drawTabStrip(painter, strip({"zsh", "vim notes"}, 0, c.light));
        painter.end();
        ASSERT_EQ(layout.tabRects.size(), 2u);
        const QRectF numberArea(kWindow.trafficLights().right() + 10, kWindow.trafficLights().top(), 2 * cw(), 26);
        // Labels without their close marks; the marks alone.
        auto labelArea = [&](size_t i) {
            const QRectF t = layout.tabRects[i];
            return QRectF(t.left() + 2, t.top(), layout.closeRects[i].left() - t.left() - 2, t.height());
        };
        EXPECT_TRUE(near(strongest(image, numberArea), c.number, 4)) << hex(strongest(image, numberArea));
        EXPECT_TRUE(near(strongest(image, labelArea(0)), c.active, 4)) << hex(strongest(image, labelArea(0)));
        EXPECT_TRUE(near(strongest(image, labelArea(1)), c.inactive, 4)) << hex(strongest(image, labelArea(1)));
        const QColor mark = strongest(image, layout.closeRects[1]);
        EXPECT_TRUE(near(mark, c.inactiveMark, 8)) << hex(mark);
        // The active tab sits on an accent plate at 0.18; the others have none.
        const QPointF plate(layout.tabRects[0].left() + 3, layout.tabRects[0].top() + 3);
        EXPECT_TRUE(near(image.pixelColor(plate.toPoint()), rgbColor(0x3FD8FF, 0.18), 3))
            << hex(image.pixelColor(plate.toPoint()));
        EXPECT_EQ(image.pixelColor((layout.tabRects[1].topLeft() + QPointF(3, 3)).toPoint()).alpha(), 0);
    }
}

TEST(TabStrip, LayoutCutsLabelsAndStopsBeforeThePaletteButton)
{
    const qreal m = cw();
    const TabStripLayout wide = layoutTabStrip(strip({"zsh", "a title much longer than eighteen"}, 0, false));
    ASSERT_EQ(wide.tabRects.size(), 2u);
    const QRectF first = wide.tabRects[0];
    EXPECT_DOUBLE_EQ(first.left(), kWindow.trafficLights().right() + 14 + 3 * m);
    EXPECT_DOUBLE_EQ(first.top(), kWindow.trafficLights().top());
    EXPECT_DOUBLE_EQ(first.height(), 26);
    EXPECT_DOUBLE_EQ(first.width(), (5 + 4) * m);  // "1 zsh"
    EXPECT_DOUBLE_EQ(wide.tabRects[1].left(), first.right() + 6);
    EXPECT_DOUBLE_EQ(wide.tabRects[1].width(), (18 + 4) * m);  // cut to 18 characters
    EXPECT_EQ(wide.closeRects[0], QRectF(first.right() - 2.2 * m, first.top(), 2.2 * m, 26));

    // A cut label ends in an ellipsis, so it reads as cut.
    EXPECT_EQ(tabLabel(1, "a title much longer than eighteen"), "2 a title much lo\u2026");
    EXPECT_EQ(tabLabel(1, "sixteen letters!"), "2 sixteen letters!");
    // Characters as seen: an accented letter made of two code points counts once.
    EXPECT_EQ(tabLabel(0, QString("e\u0301").repeated(20)), "1 " + QString("e\u0301").repeated(15) + "\u2026");

    // At the minimum width the tabs shrink to fit before the palette button.
    const TestCard narrow{{420, 280}};
    const TabStripLayout cut = layoutTabStrip(strip({"zsh", "zsh", "a long long name", "x"}, 0, false, narrow));
    ASSERT_EQ(cut.tabRects.size(), 4u);
    EXPECT_LE(cut.tabRects.back().right(), narrow.palette().left() - 10);
    EXPECT_EQ(cut.closeRects.size(), 4u);
}

namespace {

// The tabs' area: from after the window number to before the palette button.
std::pair<qreal, qreal> tabArea(const TestCard& card)
{
    return {card.trafficLights().right() + 14 + 3 * cw(), card.palette().left() - 10};
}

QStringList titles(int n)
{
    const QStringList names = {"zsh",      "vim notes.md", "htop", "ssh build-server-eu-west",
                               "make -j8", "python3"};
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << names[i % names.size()];
    return out;
}

// The shown tabs: each inside the area, in order without overlaps, one run from `first`; the
// rest hidden with empty rectangles.
void expectWellFormed(const TabStripLayout& layout, const TestCard& card, int n)
{
    ASSERT_EQ(int(layout.tabRects.size()), n);
    ASSERT_EQ(int(layout.closeRects.size()), n);
    const auto [left, right] = tabArea(card);
    int shown = 0;
    qreal x = left;
    for (int i = 0; i < n; ++i) {
        const QRectF r = layout.tabRects[size_t(i)];
        if (r.isEmpty()) {
            EXPECT_TRUE(layout.closeRects[size_t(i)].isEmpty()) << i;
            continue;
        }
        EXPECT_EQ(i, layout.first + shown) << "shown tabs are one run";
        EXPECT_GE(r.left(), x) << i;
        EXPECT_LE(r.right(), right + 1e-9) << i;
        EXPECT_TRUE(r.contains(layout.closeRects[size_t(i)])) << i;
        x = r.right();
        ++shown;
    }
    EXPECT_EQ(layout.hiddenBefore, layout.first);
    EXPECT_EQ(layout.hiddenAfter, n - layout.first - shown);
    EXPECT_EQ(layout.markBefore.isEmpty(), layout.hiddenBefore == 0);
    EXPECT_EQ(layout.markAfter.isEmpty(), layout.hiddenAfter == 0);
    for (const QRectF& mark : {layout.markBefore, layout.markAfter})
        if (!mark.isEmpty()) {
            EXPECT_GE(mark.left(), left - 1e-9);
            EXPECT_LE(mark.right(), right + 1e-9);
        }
}

} // namespace

// Tabs that do not fit at their labels' width shrink alike, never below the minimum, and
// all stay shown while they can.
TEST(TabStrip, TabsShrinkBeforeTheyScroll)
{
    const QStringList long6 = QStringList(6, "a title much longer than eighteen");
    const TabStripLayout layout = layoutTabStrip(strip(long6, 0, false));
    expectWellFormed(layout, kWindow, 6);
    EXPECT_EQ(layout.hiddenBefore + layout.hiddenAfter, 0);
    const qreal w = layout.tabRects[0].width();
    EXPECT_LT(w, 22 * cw()); // narrower than the full label
    EXPECT_GE(w, kMinTabCharacters * cw());
    for (const QRectF& r : layout.tabRects)
        EXPECT_DOUBLE_EQ(r.width(), w);
    // Short labels keep their width while the long ones shrink.
    const TabStripLayout mixed = layoutTabStrip(strip(long6.mid(0, 5) << "x", 0, false));
    expectWellFormed(mixed, kWindow, 6);
    EXPECT_EQ(mixed.hiddenBefore + mixed.hiddenAfter, 0);
    EXPECT_DOUBLE_EQ(mixed.tabRects[5].width(), (3 + 4) * cw());
}

// Fifteen tabs: the strip shows a run of minimum-width tabs with a mark for the hidden ones
// on either side; whichever tab becomes active is brought in whole, moving the strip least.
TEST(TabStrip, ManyTabsScrollAndTheActiveOneIsShown)
{
    const int n = 15;
    TabStripInputs in = strip(titles(n), 0, false);
    const TabStripLayout start = layoutTabStrip(in);
    expectWellFormed(start, kWindow, n);
    EXPECT_EQ(start.first, 0);
    EXPECT_GT(start.hiddenAfter, 0);
    EXPECT_EQ(start.tabRects[3].width(), kMinTabCharacters * cw()); // "4 ssh build-se..." cut

    for (int active : {14, 0, 7, 13, 1}) {
        in.active = active;
        in.firstTab = firstTabShowing(in, active);
        const TabStripLayout layout = layoutTabStrip(in);
        SCOPED_TRACE(active);
        expectWellFormed(layout, kWindow, n);
        EXPECT_FALSE(layout.tabRects[size_t(active)].isEmpty());
        // Nothing moves for a tab already shown.
        EXPECT_EQ(firstTabShowing(in, active), in.firstTab);
    }
    // To the last tab the strip scrolls to its end, the last tab at the right; back to the first, to
    // its start.
    in.firstTab = 0;
    in.firstTab = firstTabShowing(in, 14);
    EXPECT_EQ(layoutTabStrip(in).hiddenAfter, 0);
    EXPECT_GT(layoutTabStrip(in).hiddenBefore, 0);
    in.firstTab = firstTabShowing(in, 0);
    EXPECT_EQ(in.firstTab, 0);
    // A first tab past the end shows the last full run, never blank space.
    in.firstTab = 100;
    EXPECT_EQ(layoutTabStrip(in).hiddenAfter, 0);
    EXPECT_EQ(layoutTabStrip(in).first, firstTabShowing(strip(titles(n), 14, false), 14));
    in.firstTab = -3;
    EXPECT_EQ(layoutTabStrip(in).first, 0);
}

// The marks show the number of hidden tabs in the label's grey; a hidden tab draws nothing.
TEST(TabStrip, MarksOfHiddenTabsAreDrawn)
{
    TabStripInputs in = strip(titles(15), 7, false);
    in.firstTab = 5;
    QImage image = blankImage(kWindow.view);
    QPainter painter(&image);
    const TabStripLayout layout = drawTabStrip(painter, in);
    painter.end();
    ASSERT_EQ(layout.first, 5);
    ASSERT_GT(layout.hiddenAfter, 0);
    for (const QRectF& mark : {layout.markBefore, layout.markAfter})
        EXPECT_TRUE(near(strongest(image, mark), rgbColor(0xA9B0BD), 8)) << hex(strongest(image, mark));
    // Between the left mark and the first shown tab nothing is drawn.
    const QRectF gap(layout.markBefore.right(), layout.markBefore.top(),
                     layout.tabRects[5].left() - layout.markBefore.right(), 26);
    EXPECT_EQ(strongest(image, gap).alpha(), 0);
}

// A tab whose pane is zoomed gets a magnifier before its label, in the label's colour, and is
// two characters wider for it; the tabs after it move along.
TEST(TabStrip, AZoomedTabHasAMarkBeforeItsLabel)
{
    const qreal m = cw();
    TabStripInputs in = strip({"zsh", "vim", "top"}, 2, false);
    const TabStripLayout plain = layoutTabStrip(in);
    in.zoomed = {false, true};  // shorter than the tabs: the rest are not zoomed
    QImage image = blankImage(kWindow.view);
    QPainter painter(&image);
    const TabStripLayout marked = drawTabStrip(painter, in);
    painter.end();
    ASSERT_EQ(marked.tabRects.size(), 3u);
    EXPECT_EQ(marked.tabRects[0], plain.tabRects[0]);
    EXPECT_DOUBLE_EQ(marked.tabRects[1].width(), plain.tabRects[1].width() + 2 * m);
    EXPECT_DOUBLE_EQ(marked.tabRects[2].left(), plain.tabRects[2].left() + 2 * m);
    // The mark sits where the plain tab's number would start, the label two characters later.
    const QRectF tab = marked.tabRects[1];
    const QRectF mark(tab.left() + m - 1, tab.top() + 4, m + 2, tab.height() - 8);
    EXPECT_TRUE(near(strongest(image, mark), rgbColor(0xA9B0BD), 40)) << hex(strongest(image, mark));
    const QRectF unmarked(marked.tabRects[0].left() + 2, tab.top() + 4, 0.5 * m, tab.height() - 8);
    EXPECT_EQ(strongest(image, unmarked).alpha(), 0) << hex(strongest(image, unmarked));
}

TEST(Border, DrawnInTheAccentThroughTheMiddleOfItsCells)
{
    const QRectF row(52, 262, 796, 16), column(400, 82, 8, 180);
    QImage image = blankImage(kWindow.view);
    QPainter painter(&image);
    drawBorder(painter, row, false, 5);  // gold
    drawBorder(painter, column, true, 5);
    painter.end();
    const QColor across = image.pixelColor(200, 270), down = image.pixelColor(404, 150);
    EXPECT_TRUE(near(across, rgbColor(0xFFE27A, 0.35), 2)) << hex(across);
    EXPECT_TRUE(near(down, rgbColor(0xFFE27A, 0.35), 2)) << hex(down);
    EXPECT_EQ(image.pixelColor(200, 269).alpha(), 0);
    EXPECT_EQ(image.pixelColor(200, 271).alpha(), 0);
    EXPECT_EQ(image.pixelColor(403, 150).alpha(), 0);
}

TEST(WindowButtons, HitCirclesAroundLightsAndPalette)
{
    const QRectF tl = kWindow.trafficLights(), pal = kWindow.palette();
    const qreal cy = tl.center().y();
    struct Case {
        QPointF p;
        std::optional<int> button;
    };
    const Case cases[] = {
        {{tl.left() + 16, cy}, CloseButton},
        {{tl.left() + 16 + 7, cy}, CloseButton},
        {{tl.left() + 16 + 7.2, cy}, std::nullopt},
        {{tl.left() + 37, cy - 6.9}, MinimiseButton},
        {{tl.left() + 58 + 4, cy + 4}, FullScreenButton},
        {{tl.left() + 58 + 6, cy + 6}, std::nullopt},
        {pal.center() + QPointF(11.9, 0), PaletteButton},
        {pal.center() + QPointF(9, 9), std::nullopt},
        {{tl.left() + 26.5, cy}, std::nullopt},  // between two lights
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowButton(c.p, tl, pal), c.button) << c.p.x() << "," << c.p.y();
}

TEST(WindowEdges, CornersFirstThenEdgesNoneInFullScreen)
{
    const QRectF card = kWindow.card();  // (26, 26, 848, 434)
    using E = ResizeEdges;
    struct Case {
        QPointF p;
        std::optional<E> edges;
    };
    const Case cases[] = {
        {{10, 10}, E{true, false, true, false}},
        {{card.left() + 29, card.top() + 29}, E{true, false, true, false}},
        {{card.right() - 29, card.top() + 1}, E{false, true, true, false}},
        {{card.left() + 1, card.bottom() - 1}, E{true, false, false, true}},
        {{card.right() + 20, card.bottom() + 35}, E{false, true, false, true}},
        {{card.left() + 4, 200}, E{true, false, false, false}},
        {{card.left() - 20, 200}, E{true, false, false, false}},
        {{card.right() - 4, 200}, E{false, true, false, false}},
        {{400, card.top() + 4}, E{false, false, true, false}},
        {{400, card.bottom() + 30}, E{false, false, false, true}},
        {{card.left() + 6, 200}, std::nullopt},
        {{400, 250}, std::nullopt},
        {{400, card.bottom() + 41}, std::nullopt},  // beyond the margin below
        {{card.left() - 27, 200}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p.x()) + "," + std::to_string(c.p.y()));
        EXPECT_EQ(resizeEdges(c.p, card, false), c.edges);
    }
    const TestCard screen{{900, 500}, true};
    EXPECT_EQ(resizeEdges({1, 1}, screen.card(), true), std::nullopt);
    EXPECT_EQ(resizeEdges({899, 250}, screen.card(), true), std::nullopt);
    EXPECT_EQ(qtEdges(E{true, false, false, true}), Qt::LeftEdge | Qt::BottomEdge);
}

TEST(WindowEdges, DraggingKeepsTheOppositeSidesAndTheMinimumSize)
{
    using E = ResizeEdges;
    const QRect start(100, 200, 800, 500);  // right edge at 900, bottom at 700
    struct Case {
        E edges;
        QPoint delta;
        QRect expected;
    };
    const Case cases[] = {
        {E{false, true, false, false}, {50, 30}, {100, 200, 850, 500}},
        {E{true, false, false, false}, {-50, 0}, {50, 200, 850, 500}},
        {E{false, false, true, false}, {0, -40}, {100, 160, 800, 540}},
        {E{false, false, false, true}, {0, 40}, {100, 200, 800, 540}},
        // bottom-left corner dragged right past the minimum width: 420 wide, right edge kept
        {E{true, false, false, true}, {600, 10}, {480, 200, 420, 510}},
        // top edge dragged down past the minimum height: 280 high, bottom kept
        {E{false, false, true, false}, {0, 400}, {100, 420, 800, 280}},
        {E{false, true, false, true}, {-1000, -1000}, {100, 200, 420, 280}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resizedFrame(start, c.edges, c.delta), c.expected);
}

TEST(WindowEdges, CursorAreas)
{
    const QRectF card = kWindow.card();
    const auto areas = cursorAreas(card, kWindow.view, false, QRectF(52, 260, 796, 14));
    ASSERT_EQ(areas.size(), 9u);
    EXPECT_EQ(areas[1], (CursorArea{{0, 0, 56, 56}, Qt::SizeFDiagCursor}));
    EXPECT_EQ(areas[5], (CursorArea{{0, 56, 31, 500 - 26 - 60}, Qt::SizeHorCursor}));
    EXPECT_EQ(areas[8], (CursorArea{{56, card.bottom() - 5, 900 - 52 - 60, 45}, Qt::SizeVerCursor}));
    EXPECT_EQ(cursorAt({60, 265}, areas), Qt::SizeVerCursor);           // divider
    EXPECT_EQ(cursorAt({card.right() + 5, 10}, areas), Qt::SizeBDiagCursor);
    EXPECT_EQ(cursorAt({card.left() - 10, 200}, areas), Qt::SizeHorCursor);
    EXPECT_EQ(cursorAt({card.left() - 10, card.bottom() - 10}, areas), Qt::SizeBDiagCursor);  // corner wins
    EXPECT_EQ(cursorAt({400, 200}, areas), std::nullopt);

    const TestCard screen{{900, 500}, true};
    EXPECT_TRUE(cursorAreas(screen.card(), screen.view, true).empty());
    EXPECT_EQ(cursorAreas(screen.card(), screen.view, true, QRectF(0, 240, 900, 14)).size(), 1u);
}
