/*
 * Draws a cell's text decorations with 1-pixel fills: one of five underline styles in the
 * underline colour, then strikethrough and overline in the text colour. The curly underline is an
 * antialiased path, the others are whole-pixel rectangles. Every position is clamped to the cell's
 * last row, so a short cell still holds its lines.
 */
#include "Decorations.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

void drawDecorations(QPainter& p, const VTAttrs& attrs, const QRectF& cell, qreal cellWidth, qreal ascent,
                     const QColor& color, const QColor& underlineColor)
{
    const qreal x = cell.left();
    const qreal w = cell.width();
    const qreal bottom = cell.top() + cell.height() - 1;  // the last row of pixels
    // Two pixels below the baseline, but never past the last row. For example, top 0, ascent 14
    // and height 17 give under 16 and bottom 16.
    const qreal under = std::min(cell.top() + ascent + 2, bottom);
    switch (attrs.underlineStyle()) {
    case VTUnderline::None:
        break;
    case VTUnderline::Single:
        p.fillRect(QRectF(x, under, w, 1), underlineColor);
        break;
    case VTUnderline::Double: {
        // The lower line sits one row below the single underline and the upper one two rows above
        // it, leaving a one-pixel gap. Clamping the lower line to the bottom lifts both lines
        // together.
        const qreal second = std::min(under + 1, bottom);
        p.fillRect(QRectF(x, second - 2, w, 1), underlineColor);
        p.fillRect(QRectF(x, second, w, 1), underlineColor);
        break;
    }
    case VTUnderline::Curly: {
        // One period of a wave per cell, its crests a pixel and a half either side.
        const qreal amplitude = 1.5;
        // Lowered half a pixel for the pen, but raised enough that the trough at mid + 1.5 stays
        // above the last row.
        const qreal mid = std::min(under + 0.5, bottom - amplitude);
        QPainterPath wave(QPointF(x, mid));
        // One point per pixel, and the last step is clamped to w so the path ends at the right
        // edge. The phase runs over cellWidth, so a two-cell span gets two periods, and each cell
        // edge falls at sin 0, where a neighbour's wave starts.
        const int steps = int(std::ceil(w));
        for (int i = 1; i <= steps; ++i) {
            const qreal dx = std::min(qreal(i), w);
            wave.lineTo(x + dx, mid - amplitude * std::sin(2 * std::numbers::pi * dx / cellWidth));
        }
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(underlineColor, 1));
        p.drawPath(wave);
        p.restore();
        break;
    }
    case VTUnderline::Dotted:
        // Every other pixel from the left edge; a dot is only drawn while it fits whole.
        for (qreal dx = 0; dx + 1 <= w; dx += 2)
            p.fillRect(QRectF(x + dx, under, 1, 1), underlineColor);
        break;
    case VTUnderline::Dashed:
        // A dash over the middle half of each cell.
        for (qreal left = 0; left + cellWidth / 2 <= w + 0.5; left += cellWidth)
            p.fillRect(QRectF(std::round(x + left + cellWidth / 4), under, std::round(cellWidth / 2), 1),
                       underlineColor);
        break;
    }
    if (attrs.strike)
        p.fillRect(QRectF(x, std::round(cell.top() + ascent * 0.65), w, 1), color);
    if (attrs.overline)
        p.fillRect(QRectF(x, cell.top(), w, 1), color);
}

}  // namespace orvane
