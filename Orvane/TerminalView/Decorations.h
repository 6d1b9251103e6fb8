// The lines drawn with a cell's text: underline styles and strikethrough.
#pragma once

#include "VTCell.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace orvane {

// Draws the underline and strikethrough of `attrs` across `cell` (one or two cells of a
// row, x at a whole pixel), whose text's baseline is `ascent` below its top: the underline
// in `underlineColor`, the strikethrough in the text's `color`. Every line stays inside the
// cell and a pattern starts anew in each cell, so neighbours join up.
void drawDecorations(QPainter& p, const VTAttrs& attrs, const QRectF& cell, qreal cellWidth, qreal ascent,
                     const QColor& color, const QColor& underlineColor);

}  // namespace orvane
