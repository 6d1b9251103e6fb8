#include "BoxDrawing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// U+2500 to U+257F: the weight of each arm in the order left, up, right, down; 0 none,
// 1 light, 2 heavy, 3 double. "...." marks the dashes, arcs and diagonals, drawn apart.
constexpr char kArms[] =
    "1010" "2020" "0101" "0202" "...." "...." "...." "...." "...." "...." "...." "...." "0011" "0021" "0012" "0022"
    "1001" "2001" "1002" "2002" "0110" "0120" "0210" "0220" "1100" "2100" "1200" "2200" "0111" "0121" "0211" "0112"
    "0212" "0221" "0122" "0222" "1101" "2101" "1201" "1102" "1202" "2201" "2102" "2202" "1011" "2011" "1021" "2021"
    "1012" "2012" "1022" "2022" "1110" "2110" "1120" "2120" "1210" "2210" "1220" "2220" "1111" "2111" "1121" "2121"
    "1211" "1112" "1212" "2211" "1221" "2112" "1122" "2221" "2122" "2212" "1222" "2222" "...." "...." "...." "...."
    "3030" "0303" "0031" "0013" "0033" "3001" "1003" "3003" "0130" "0310" "0330" "3100" "1300" "3300" "0131" "0313"
    "0333" "3101" "1303" "3303" "3031" "1013" "3033" "3130" "1310" "3330" "3131" "1313" "3333" "...." "...." "...."
    "...." "...." "...." "...." "1000" "0100" "0010" "0001" "2000" "0200" "0020" "0002" "1020" "0102" "2010" "0201";
static_assert(sizeof kArms == 128 * 4 + 1);

struct Ink {
    QPainter& p;
    QColor color;
    double dpr;
    double snap(double v) const { return std::round(v * dpr) / dpr; }
    void fill(double x0, double y0, double x1, double y1) const
    {
        p.fillRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)), color);
    }
};

// Where the light, heavy and double strokes lie across one axis of the cell.
struct Bands {
    double t;       // light width; a double line is two light lines a light width apart
    double T;       // heavy width
    double light;   // where each starts
    double heavy;
    double dbl;
};

Bands bandsAcross(const Ink& ink, double from, double length, double t, double T)
{
    const double mid = from + length / 2;
    return {t, T, ink.snap(mid - t / 2), ink.snap(mid - T / 2), ink.snap(mid - 1.5 * t)};
}

// Where an arm coming in from one edge stops near the centre, on its own axis. `perp` are the
// bands of the crossing strokes on that axis, pa and pb the weights of the crossing arms on
// the side of the arm's first and second line; line is 0 for a light or heavy arm, 1 or 2
// for a line of a double arm. fromStart: the arm comes from the left or top edge; through:
// the arm on the other side is there too, so a light or heavy line crosses a double one.
double armEnd(const Bands& perp, int pa, int pb, int line, bool fromStart, bool through)
{
    const double t = perp.t;
    const double nearDouble = fromStart ? perp.dbl + t : perp.dbl + 2 * t;
    const double farDouble = fromStart ? perp.dbl + 3 * t : perp.dbl;
    double across = fromStart ? perp.light + t : perp.light;  // over a light stroke, or through
    if (pa == 2 || pb == 2)
        across = fromStart ? std::max(across, perp.heavy + perp.T) : std::min(across, perp.heavy);
    if (line == 0)
        return (pa == 3 || pb == 3) && !through ? nearDouble : across;
    const int same = line == 1 ? pa : pb;
    const int other = line == 1 ? pb : pa;
    if (same == 3)
        return nearDouble;
    if (other == 3)
        return farDouble;
    return across;
}

void drawArms(const Ink& ink, const char* arms, const QRectF& cell, const Bands& xs, const Bands& ys)
{
    const int left = arms[0] - '0', up = arms[1] - '0', right = arms[2] - '0', down = arms[3] - '0';
    // One arm: along its axis from the edge to its end, across it in its weight's bands.
    auto arm = [&](int weight, bool horizontal, bool fromStart, int pa, int pb, int opposite) {
        if (weight == 0)
            return;
        const Bands& along = horizontal ? xs : ys;   // the crossing strokes lie on this axis
        const Bands& across = horizontal ? ys : xs;  // this arm's own strokes
        const double edge = horizontal ? (fromStart ? cell.left() : cell.right())
                                       : (fromStart ? cell.top() : cell.bottom());
        auto stroke = [&](double c0, double c1, int line) {
            const double end = armEnd(along, pa, pb, line, fromStart, opposite != 0);
            if (horizontal)
                ink.fill(std::min(edge, end), c0, std::max(edge, end), c1);
            else
                ink.fill(c0, std::min(edge, end), c1, std::max(edge, end));
        };
        const double t = across.t;
        if (weight == 1)
            stroke(across.light, across.light + t, 0);
        else if (weight == 2)
            stroke(across.heavy, across.heavy + across.T, 0);
        else {
            stroke(across.dbl, across.dbl + t, 1);
            stroke(across.dbl + 2 * t, across.dbl + 3 * t, 2);
        }
    };
    arm(left, true, true, up, down, right);
    arm(right, true, false, up, down, left);
    arm(up, false, true, left, right, down);
    arm(down, false, false, left, right, up);
}

void drawDashes(const Ink& ink, char32_t ch, const QRectF& cell, const Bands& xs, const Bands& ys)
{
    // Triple, quadruple and double dashes, light and heavy, horizontal and vertical.
    const bool low = ch < 0x254C;
    const int i = int(ch - (low ? 0x2504 : 0x254C));
    const int count = low ? (i < 4 ? 3 : 4) : 2;
    const bool heavy = i % 2 == 1;
    const bool horizontal = i % 4 < 2;
    const Bands& across = horizontal ? ys : xs;
    const double c0 = heavy ? across.heavy : across.light;
    const double c1 = c0 + (heavy ? across.T : across.t);
    const double from = horizontal ? cell.left() : cell.top();
    const double length = horizontal ? cell.width() : cell.height();
    const double step = length / count;
    const double gap = std::max(1 / ink.dpr, ink.snap(step * 0.4));
    for (int k = 0; k < count; ++k) {
        const double a0 = ink.snap(from + k * step + gap / 2);
        const double a1 = ink.snap(from + (k + 1) * step - gap / 2);
        if (horizontal)
            ink.fill(a0, c0, a1, c1);
        else
            ink.fill(c0, a0, c1, a1);
    }
}

void drawArcOrDiagonal(const Ink& ink, char32_t ch, const QRectF& cell, const Bands& xs, const Bands& ys)
{
    QPainter& p = ink.p;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(cell);
    QPen pen(ink.color, xs.t);
    pen.setCapStyle(ch <= 0x2570 ? Qt::FlatCap : Qt::SquareCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (ch <= 0x2570) {
        // Rounded corners: the centre lines of │ and ─, joined by a curve.
        const double x = xs.light + xs.t / 2, y = ys.light + ys.t / 2;
        const double sx = ch == 0x256D || ch == 0x2570 ? 1 : -1;
        const double sy = ch <= 0x256E ? 1 : -1;
        const double r = std::min(cell.width(), cell.height()) / 2;
        QPainterPath path(QPointF(x, sy > 0 ? cell.bottom() : cell.top()));
        path.lineTo(x, y + sy * r);
        path.quadTo(x, y, x + sx * r, y);
        path.lineTo(sx > 0 ? cell.right() : cell.left(), y);
        p.drawPath(path);
    } else {
        if (ch != 0x2572)
            p.drawLine(cell.topRight(), cell.bottomLeft());
        if (ch != 0x2571)
            p.drawLine(cell.topLeft(), cell.bottomRight());
    }
    p.restore();
}

void drawBlock(const Ink& ink, char32_t ch, const QRectF& cell)
{
    const double l = cell.left(), t = cell.top(), r = cell.right(), b = cell.bottom();
    const double w = cell.width(), h = cell.height();
    auto x = [&](double eighths) { return ink.snap(l + w * eighths / 8); };
    auto y = [&](double eighths) { return ink.snap(t + h * eighths / 8); };
    if (ch == 0x2580)
        ink.fill(l, t, r, y(4));
    else if (ch <= 0x2588)
        ink.fill(l, y(8 - double(ch - 0x2580)), r, b);  // lower eighths up to the full block
    else if (ch <= 0x258F)
        ink.fill(l, t, x(8 - double(ch - 0x2588)), b);  // left eighths
    else if (ch == 0x2590)
        ink.fill(x(4), t, r, b);
    else if (ch <= 0x2593) {
        QColor shade = ink.color;
        shade.setAlphaF(ink.color.alphaF() * float(ch - 0x2590) / 4);
        ink.p.fillRect(cell, shade);
    } else if (ch == 0x2594)
        ink.fill(l, t, r, y(1));
    else if (ch == 0x2595)
        ink.fill(x(7), t, r, b);
    else {
        // Quadrants: upper left 1, upper right 2, lower left 4, lower right 8.
        static constexpr int kQuadrants[] = {4, 8, 1, 13, 9, 7, 11, 2, 6, 14};
        const int q = kQuadrants[ch - 0x2596];
        const double mx = x(4), my = y(4);
        if (q & 1)
            ink.fill(l, t, mx, my);
        if (q & 2)
            ink.fill(mx, t, r, my);
        if (q & 4)
            ink.fill(l, my, mx, b);
        if (q & 8)
            ink.fill(mx, my, r, b);
    }
}

void drawBraille(const Ink& ink, char32_t ch, const QRectF& cell)
{
    // Dots 1-3 and 7 down the left column, 4-6 and 8 down the right.
    static constexpr int kColumn[] = {0, 0, 0, 1, 1, 1, 0, 1};
    static constexpr int kRow[] = {0, 1, 2, 0, 1, 2, 3, 3};
    const double w = cell.width() / 2, h = cell.height() / 4;
    const double size = std::max(1 / ink.dpr, ink.snap(std::min(w, h) * 0.6));
    for (int dot = 0; dot < 8; ++dot) {
        if (!(ch & (1u << dot)))
            continue;
        const double x = ink.snap(cell.left() + (kColumn[dot] + 0.5) * w - size / 2);
        const double y = ink.snap(cell.top() + (kRow[dot] + 0.5) * h - size / 2);
        ink.fill(x, y, x + size, y + size);
    }
}

void drawPowerline(const Ink& ink, char32_t ch, const QRectF& cell, double lineWidth)
{
    QPainter& p = ink.p;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(cell);
    const bool pointsRight = ch <= 0xE0B1;
    const double tip = pointsRight ? cell.right() : cell.left();
    const double base = pointsRight ? cell.left() : cell.right();
    const QPointF points[] = {{base, cell.top()}, {tip, cell.center().y()}, {base, cell.bottom()}};
    if (ch == 0xE0B0 || ch == 0xE0B2) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink.color);
        p.drawPolygon(points, 3);
    } else {
        p.setPen(QPen(ink.color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPolyline(points, 3);
    }
    p.restore();
}

// U+23BA to U+23BD: the horizontal scan lines 1, 3, 7 and 9 of the DEC line-drawing set, of
// the nine a cell had on a VT100 (scan line 5 is U+2500). Light lines across the whole cell,
// the first at its top, the last at its bottom.
void drawScanLine(const Ink& ink, char32_t ch, const QRectF& cell, double t)
{
    static constexpr int kScan[] = {1, 3, 7, 9};
    const double y = ink.snap(cell.top() + (kScan[ch - 0x23BA] - 1) / 8.0 * (cell.height() - t));
    ink.fill(cell.left(), y, cell.right(), y + t);
}

}  // namespace

bool isDrawnByCode(char32_t ch)
{
    return (ch >= 0x2500 && ch <= 0x259F) || (ch >= 0x2800 && ch <= 0x28FF) || (ch >= 0xE0B0 && ch <= 0xE0B3) ||
           (ch >= 0x23BA && ch <= 0x23BD);
}

void drawByCode(QPainter& p, char32_t ch, const QRectF& cell, const QColor& color, double lineWidth)
{
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const Ink ink{p, color, dpr};
    const double t = std::max(1 / dpr, ink.snap(lineWidth));
    const double T = ink.snap(2 * t);
    if (ch >= 0x2800 && ch <= 0x28FF)
        drawBraille(ink, ch, cell);
    else if (ch >= 0xE0B0 && ch <= 0xE0B3)
        drawPowerline(ink, ch, cell, t);
    else if (ch >= 0x2580 && ch <= 0x259F)
        drawBlock(ink, ch, cell);
    else if (ch >= 0x23BA && ch <= 0x23BD)
        drawScanLine(ink, ch, cell, t);
    else if (ch >= 0x2500 && ch <= 0x257F) {
        const Bands xs = bandsAcross(ink, cell.left(), cell.width(), t, T);
        const Bands ys = bandsAcross(ink, cell.top(), cell.height(), t, T);
        const char* arms = kArms + (ch - 0x2500) * 4;
        if (arms[0] != '.')
            drawArms(ink, arms, cell, xs, ys);
        else if ((ch >= 0x2504 && ch <= 0x250B) || (ch >= 0x254C && ch <= 0x254F))
            drawDashes(ink, ch, cell, xs, ys);
        else
            drawArcOrDiagonal(ink, ch, cell, xs, ys);
    }
}

}  // namespace orvane
