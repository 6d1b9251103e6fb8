// Characters the view draws itself instead of taking them from the font: box drawing, block
// elements, braille, the powerline separators and the scan lines of the DEC line-drawing set. Drawn by code they fill their cell exactly,
// so lines and blocks join their neighbours at any font size and cell height.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace orvane {

bool isDrawnByCode(char32_t ch);

// Paints ch into cell, whose edges lie on device pixels, in color. lineWidth is the font's
// line width: the width of a light line, which heavy and double lines are built from.
void drawByCode(QPainter& p, char32_t ch, const QRectF& cell, const QColor& color, double lineWidth);

}  // namespace orvane
