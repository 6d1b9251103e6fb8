/*
 * Implements the window chrome: the tab strip's sizing, scrolling and drawing, the pane border,
 * the button hit test, the resize edges, the edge-drag frame and the cursor areas. For the strip,
 * planStrip chooses each tab's width in character units. layoutTabStrip turns that plan into
 * rectangles starting from the requested first tab, firstTabShowing reuses the same plan to choose
 * that first tab, and drawTabStrip paints the layout and returns it for click tests. Every
 * measurement and every glyph goes through the one font pair from stripFonts, so sizes and drawn
 * text agree.
 */
#include "WindowChrome.h"

#include "GlassDrawing.h"

#include <Look.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace orvane {

// ---- Tab strip ----

const StripFonts& stripFonts()
{
    // Built once, on the first call, and shared by all layout and drawing.
    static const StripFonts fonts = [] {
        const QString family = QStringLiteral("DejaVu Sans Mono");
        const bool have = QFontDatabase::hasFamily(family);
        // Without DejaVu, regular stays the bold system fixed font, because only the DejaVu case
        // resets the weight.
        QFont bold = have ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
        bold.setPixelSize(13);
        bold.setStyleHint(QFont::Monospace);
        bold.setWeight(QFont::Bold);
        QFont regular = bold;
        if (have)
            regular.setWeight(QFont::Normal);
        return StripFonts{bold, regular};
    }();
    return fonts;
}

namespace {

constexpr int kLabelCharacters = 18;

// Characters as the user sees them (grapheme clusters), so a cut never splits one.
int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

struct StripMetrics {
    // The unit for every tab width, mark and offset in the strip.
    qreal cw;    // advance of "M" in the regular font
    qreal top;   // top of the strip's text line
};

StripMetrics stripMetrics(const QRectF& trafficLights)
{
    const StripFonts& f = stripFonts();
    // Centres the bold line's height on the traffic lights.
    return {QFontMetricsF(f.regular).horizontalAdvance(QLatin1Char('M')),
            trafficLights.center().y() - QFontMetricsF(f.bold).height() / 2};
}

void drawTextAt(QPainter& p, const QFont& font, qreal x, qreal top, const QString& text)
{
    p.setFont(font);
    // drawText takes a baseline, so the ascent is added to put the text's top at `top`.
    p.drawText(QPointF(x, top + QFontMetricsF(font).ascent()), text);
}

bool zoomedTab(const TabStripInputs& in, qsizetype i)
{
    // `zoomed` may be shorter than `titles`, and missing entries count as not zoomed.
    return i < in.zoomed.size() && in.zoomed[i];
}

// A magnifier one character wide, its lens centred `centre`, in the pen's colour.
void drawMagnifier(QPainter& p, QPointF centre, qreal cw)
{
    // The handle leaves the lens down and to the right at 45 degrees (0.7071 on each axis) and is
    // 0.45 characters long.
    const qreal r = 0.36 * cw;
    QPen pen = p.pen();
    pen.setWidthF(1.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, r, r);
    const QPointF out(0.7071, 0.7071);
    p.drawLine(centre + out * r, centre + out * (r + 0.45 * cw));
}

// The text in at most `n` characters as seen: when it is longer, its first n - 1 and an
// ellipsis, so a cut name reads as cut.
QString cutLabel(const QString& text, int n)
{
    if (n <= 0)
        return {};
    // Collects up to n + 1 grapheme ends. Finding only n or fewer means the text already fits
    // whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::vector<qsizetype> ends;
    for (int k = 0; k <= n; ++k) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        ends.push_back(next);
    }
    if (int(ends.size()) <= n)
        return text;
    // ends[n - 2] ends the (n - 1)th grapheme. With n = 18, "2 a title much longer…" keeps 17
    // characters and adds an ellipsis.
    return n == 1 ? QStringLiteral("\u2026") : text.left(ends[size_t(n - 2)]) + QStringLiteral("\u2026");
}

} // namespace

QString tabLabel(int index, const QString& displayTitle)
{
    // Tabs are numbered from 1, and the number counts toward the 18-character cap.
    return cutLabel(QString::number(index + 1) + QLatin1Char(' ') + displayTitle, kLabelCharacters);
}

namespace {

// Pixels between neighbouring tabs.
constexpr qreal kTabGap = 6;
constexpr qreal kMarkCharacters = 3.5; // "‹12" and some room

// Where the tabs go and how wide each is, in characters of the strip font.
struct StripPlan {
    qreal cw = 0;
    qreal left = 0; // the tabs' area
    qreal right = 0;
    std::vector<int> widths;
    bool scrolls = false;

    // Widths are stored in characters and converted to pixels here.
    qreal width(size_t i) const { return widths[i] * cw; }
    // Whether tabs first..last (inclusive) fit in the area side by side.
    bool fits(int first, int last) const
    {
        // Adds up the widths plus a gap before every tab after the first, starting from `left`.
        qreal x = left;
        for (int i = first; i <= last; ++i)
            x += width(size_t(i)) + (i > first ? kTabGap : 0);
        return x <= right;
    }
    // The last first tab that still fills the area to the end.
    int lastFirst() const
    {
        // Moves the first tab back while the run from it to the last tab still fits. Clamping to
        // the result means a large firstTab shows the last full run and never blank space past the
        // end.
        int f = int(widths.size()) - 1;
        while (f > 0 && fits(f - 1, int(widths.size()) - 1))
            --f;
        return std::max(f, 0);
    }
};

StripPlan planStrip(const TabStripInputs& in)
{
    const StripMetrics m = stripMetrics(in.trafficLights);
    StripPlan plan;
    plan.cw = m.cw;
    // The tabs start after the window number, 14 pixels past the lights plus 3 characters, and end
    // 10 pixels before the palette button.
    plan.left = in.trafficLights.right() + 14 + 3 * m.cw;
    plan.right = in.palette.left() - 10;
    std::vector<int> natural, extra;
    int longest = 0;
    for (int i = 0; i < in.titles.size(); ++i) {
        extra.push_back(zoomedTab(in, i) ? 2 : 0);
        // Label characters plus 4, for the leading space and the close mark, plus 2 for a
        // magnifier. "1 zsh" gives 5 + 4 = 9.
        natural.push_back(characterCount(tabLabel(i, in.titles[i])) + 4 + extra.back());
        longest = std::max(longest, natural.back());
    }
    // The widest cap on the widths at which every tab fits; past the minimum, scrolling.
    auto capped = [&](int cap) {
        std::vector<int> w;
        for (size_t i = 0; i < natural.size(); ++i)
            w.push_back(std::min(natural[i], std::max(cap, kMinTabCharacters) + extra[i]));
        return w;
    };
    // The first cap that fits is the widest one, so tabs shrink as little as possible, and all of
    // them by the same rule. When the longest tab is under the minimum the loop does not run.
    for (int cap = longest; cap >= kMinTabCharacters; --cap) {
        plan.widths = capped(cap);
        if (natural.empty() || plan.fits(0, int(natural.size()) - 1))
            return plan;
    }
    // From here the strip scrolls: minimum widths, and the area narrowed by a mark's width on each
    // side.
    plan.widths = capped(kMinTabCharacters);
    plan.scrolls = true;
    plan.left += kMarkCharacters * m.cw;
    plan.right -= kMarkCharacters * m.cw;
    return plan;
}

} // namespace

TabStripLayout layoutTabStrip(const TabStripInputs& in)
{
    const StripPlan plan = planStrip(in);
    const int n = int(plan.widths.size());
    TabStripLayout layout;
    layout.tabRects.resize(size_t(n));
    layout.closeRects.resize(size_t(n));
    // Without scrolling the strip always starts at tab 0. With it, firstTab is clamped, so 100
    // gives lastFirst and -3 gives 0.
    layout.first = plan.scrolls ? std::clamp(in.firstTab, 0, plan.lastFirst()) : 0;
    qreal x = plan.left;
    // Starting one before `first` makes hiddenAfter count every tab from `first` when none fits.
    int last = layout.first - 1;
    for (int i = layout.first; i < n; ++i) {
        const qreal w = plan.width(size_t(i));
        // Tabs after the first overrun keep default, empty rectangles, which the drawing skips.
        if (x + w > plan.right)
            break;
        const QRectF tab(x, in.trafficLights.top(), w, 26);
        layout.tabRects[size_t(i)] = tab;
        // The close target is the tab's last 2.2 characters at full height.
        layout.closeRects[size_t(i)] = QRectF(tab.right() - 2.2 * plan.cw, tab.top(), 2.2 * plan.cw, 26);
        last = i;
        x += w + kTabGap;
    }
    layout.hiddenBefore = layout.first;
    layout.hiddenAfter = n - 1 - last;
    const qreal markWidth = kMarkCharacters * plan.cw;
    if (layout.hiddenBefore > 0)
        layout.markBefore = QRectF(plan.left - markWidth, in.trafficLights.top(), markWidth, 26);
    if (layout.hiddenAfter > 0)
        layout.markAfter = QRectF(plan.right, in.trafficLights.top(), markWidth, 26);
    return layout;
}

int firstTabShowing(const TabStripInputs& in, int index)
{
    const StripPlan plan = planStrip(in);
    const int n = int(plan.widths.size());
    // Without scrolling, or for an index out of range, the current start is kept, clamped as the
    // layout clamps it.
    if (!plan.scrolls || index < 0 || index >= n)
        return std::clamp(in.firstTab, 0, plan.scrolls ? plan.lastFirst() : 0);
    int first = std::clamp(in.firstTab, 0, plan.lastFirst());
    // A tab before the run becomes the first, the smallest move left.
    if (index < first)
        return index;
    // For a tab after the run, the start moves right until the run first..index fits, which leaves
    // that tab at the right end.
    while (first < index && !plan.fits(first, index))
        ++first;
    return first;
}

TabStripLayout drawTabStrip(QPainter& p, const TabStripInputs& in)
{
    const StripFonts& fonts = stripFonts();
    const StripMetrics m = stripMetrics(in.trafficLights);
    const QColor accent = rgbColor(glowAccent(in.glowIndex));
    const QColor black(0, 0, 0);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(in.light ? black : accent);
    // The window number, drawn in bold where the strip begins.
    drawTextAt(p, fonts.bold, in.trafficLights.right() + 14, m.top, QString::number(in.number));

    // Recomputed from the same inputs, so the rectangles drawn are the ones returned.
    const TabStripLayout layout = layoutTabStrip(in);
    for (size_t i = 0; i < layout.tabRects.size(); ++i) {
        const QRectF tab = layout.tabRects[i];
        if (tab.isEmpty())
            continue;
        const bool active = int(i) == in.active;
        if (active) {
            QPainterPath plate;
            plate.addRoundedRect(tab, 8, 8);
            // The accent at alpha 0.18, behind the active tab only.
            p.fillPath(plate, rgbColor(glowAccent(in.glowIndex), 0.18));
        }
        // Light looks use black at full opacity for the active tab and 0.6 for the others. Dark
        // looks use the accent for the active tab and grey for the others.
        QColor label = in.light ? rgbColor(0x000000, active ? 1.0 : 0.6) : (active ? accent : rgbColor(0xA9B0BD));
        p.setPen(label);
        qreal labelX = tab.left() + m.cw;
        if (zoomedTab(in, qsizetype(i))) {
            drawMagnifier(p, QPointF(labelX + 0.45 * m.cw, tab.center().y() - 0.2 * m.cw), m.cw);
            labelX += 2 * m.cw;
        }
        // A shrunk tab shows as much of its label as its width leaves.
        const int room = int(std::lround(tab.width() / m.cw)) - 4 - (zoomedTab(in, qsizetype(i)) ? 2 : 0);
        drawTextAt(p, fonts.regular, labelX, m.top, cutLabel(tabLabel(int(i), in.titles[int(i)]), room));
        QColor mark = in.light ? black : label;
        mark.setAlphaF(0.7f);
        p.setPen(mark);
        // The × sits 1.7 characters from the right edge, inside the 2.2-character close rectangle.
        drawTextAt(p, fonts.regular, tab.right() - 1.7 * m.cw, m.top, QStringLiteral("\u00D7"));
    }
    // How many tabs are hidden on either side, dim, with a chevron pointing their way.
    QColor markColor = in.light ? rgbColor(0x000000, 0.6) : rgbColor(0xA9B0BD);
    p.setPen(markColor);
    const QFontMetricsF metrics(fonts.regular);
    // "‹N" starts a quarter character into the left mark. "N›" is measured so it ends a quarter
    // character inside the right mark.
    if (layout.hiddenBefore > 0)
        drawTextAt(p, fonts.regular, layout.markBefore.left() + 0.25 * m.cw, m.top,
                   QStringLiteral("\u2039%1").arg(layout.hiddenBefore));
    if (layout.hiddenAfter > 0) {
        const QString text = QStringLiteral("%1\u203A").arg(layout.hiddenAfter);
        drawTextAt(p, fonts.regular, layout.markAfter.right() - 0.25 * m.cw - metrics.horizontalAdvance(text),
                   m.top, text);
    }
    p.restore();
    return layout;
}

// ---- Divider ----

void drawBorder(QPainter& p, const QRectF& cells, bool leftRight, int glowIndex)
{
    // A one-pixel line at the rounded centre. Cells at y 262 with height 16 put it on row 270.
    const QRectF line = leftRight ? QRectF(std::round(cells.center().x()), cells.top(), 1, cells.height())
                                  : QRectF(cells.left(), std::round(cells.center().y()), cells.width(), 1);
    p.fillRect(line, rgbColor(glowAccent(glowIndex), 0.35));
}

// ---- Window buttons ----

std::optional<int> windowButton(QPointF p, const QRectF& trafficLights, const QRectF& palette)
{
    // Euclidean distance, so the targets are circles rather than squares.
    auto within = [&](QPointF c, qreal r) { return std::hypot(p.x() - c.x(), p.y() - c.y()) <= r; };
    // Light indices 0 to 2 match CloseButton, MinimiseButton and FullScreenButton.
    for (int i = 0; i < 3; ++i)
        if (within(trafficLightCenter(trafficLights, i), 7))
            return i;
    if (within(palette.center(), 12))
        return PaletteButton;
    return std::nullopt;
}

// ---- Edges and cursors ----

std::optional<ResizeEdges> resizeEdges(QPointF p, const QRectF& card, bool fullScreen, qreal cornerZone)
{
    // The grab margin reaches 26 beyond the card on three sides and 40 below it.
    if (fullScreen || !card.adjusted(-26, -26, 26, 40).contains(p))
        return std::nullopt;
    const qreal x = p.x(), y = p.y();
    const bool nearLeft = x < card.left() + cornerZone, nearRight = x > card.right() - cornerZone;
    const bool nearTop = y < card.top() + cornerZone, nearBottom = y > card.bottom() - cornerZone;
    // Corners are tested first. Their 30 zone also covers the outer margin, because nothing bounds
    // the comparisons from outside.
    if (nearLeft && nearTop)
        return ResizeEdges{true, false, true, false};
    if (nearRight && nearTop)
        return ResizeEdges{false, true, true, false};
    if (nearLeft && nearBottom)
        return ResizeEdges{true, false, false, true};
    if (nearRight && nearBottom)
        return ResizeEdges{false, true, false, true};
    // Each side counts within 5 inside the card, or anywhere in the margin beyond it.
    const ResizeEdges e{x < card.left() + 5, x > card.right() - 5, y < card.top() + 5, y > card.bottom() - 5};
    // All four false means a point inside the card, away from its sides.
    if (e == ResizeEdges{})
        return std::nullopt;
    return e;
}

Qt::Edges qtEdges(const ResizeEdges& e)
{
    Qt::Edges out;
    if (e.l)
        out |= Qt::LeftEdge;
    if (e.r)
        out |= Qt::RightEdge;
    if (e.t)
        out |= Qt::TopEdge;
    if (e.b)
        out |= Qt::BottomEdge;
    return out;
}

QRect resizedFrame(const QRect& start, const ResizeEdges& e, QPoint delta, QSize minimum)
{
    // x + width rather than QRect::right(), which is one less, so the kept side stays exactly
    // where it was.
    const int right = start.x() + start.width(), bottom = start.y() + start.height();
    int w = start.width(), h = start.height();
    // If both opposite sides are set, right wins over left and bottom over top.
    if (e.r)
        w = start.width() + delta.x();
    else if (e.l)
        w = start.width() - delta.x();
    if (e.b)
        h = start.height() + delta.y();
    else if (e.t)
        h = start.height() - delta.y();
    // The size is clamped before positioning, so a held left or top side stops and the opposite
    // side stays. Dragging left by 600 on an 800-wide frame ending at 900 gives width 420 at x
    // 480.
    w = std::max(w, minimum.width());
    h = std::max(h, minimum.height());
    const int x = e.l ? right - w : start.x();
    const int y = e.t ? bottom - h : start.y();
    return {x, y, w, h};
}

std::vector<CursorArea> cursorAreas(const QRectF& card, const QSizeF& viewSize, bool fullScreen,
                                    std::optional<QRectF> divider)
{
    std::vector<CursorArea> areas;
    // Listed first because cursorAt returns the first match, so the divider wins over the edges.
    if (divider)
        areas.push_back({*divider, Qt::SizeVerCursor});
    if (fullScreen)
        return areas;
    const qreal W = viewSize.width(), H = viewSize.height();
    const qreal minX = card.left(), minY = card.top(), maxX = card.right(), maxY = card.bottom();
    // Corner squares are 56 across: 26 outside the card and 30 inside. The bottom ones are 71 high
    // to reach the 40 margin.
    areas.push_back({{minX - 26, minY - 26, 56, 56}, Qt::SizeFDiagCursor});
    areas.push_back({{maxX - 30, minY - 26, 56, 56}, Qt::SizeBDiagCursor});
    areas.push_back({{minX - 26, maxY - 30, 56, 71}, Qt::SizeBDiagCursor});
    areas.push_back({{maxX - 30, maxY - 30, 56, 71}, Qt::SizeFDiagCursor});
    // Side strips are 31 wide, 26 outside and 5 inside, and run between the corner squares. For a
    // 900 by 500 view with the card at 26, they cover y 56 to 470 and x 56 to 844.
    areas.push_back({{minX - 26, minY + 30, 31, H - minY - 60}, Qt::SizeHorCursor});
    areas.push_back({{maxX - 5, minY + 30, 31, H - minY - 60}, Qt::SizeHorCursor});
    areas.push_back({{minX + 30, minY - 26, W - 2 * minX - 60, 31}, Qt::SizeVerCursor});
    areas.push_back({{minX + 30, maxY - 5, W - 2 * minX - 60, 45}, Qt::SizeVerCursor});
    return areas;
}

std::optional<Qt::CursorShape> cursorAt(QPointF p, const std::vector<CursorArea>& areas)
{
    // The order of areas decides overlaps, so corners, listed before the edges, win over them.
    for (const CursorArea& a : areas)
        if (a.rect.contains(p))
            return a.shape;
    return std::nullopt;
}

}  // namespace orvane
