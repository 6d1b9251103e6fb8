// Characters the text font lacks, and emoji, fitted into their cells: whatever font draws
// them, their ink stays inside the one or two cells they take.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

namespace orvane {

// The colour emoji family installed, the first of those known; empty when there is none.
QString emojiFamily();

// `text` drawn with `font` (and the fonts Qt falls back to) into an image of `box` logical
// pixels at device pixel ratio `dpr`. Text sits on the baseline `baseline` below the top with
// its advance centred across the box; an emoji is centred both ways. A glyph whose ink is
// larger than the box is drawn smaller until it fits, and one that would cross an edge is
// moved inside.
QImage fittedGlyph(const QString& text, const QFont& font, const QColor& color, QSize box, qreal baseline,
                   bool emoji, qreal dpr);

}  // namespace orvane
