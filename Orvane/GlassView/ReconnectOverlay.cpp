/*
 * Draws the reconnect overlay: a translucent black veil over the whole widget and, when there are
 * lines, a rounded card centred on it. The first line uses the bold strip font and the rest the
 * regular one, each elided in the middle to the card's text width. The widget takes no mouse
 * events or focus and paints no system background, so the panes beneath stay visible and
 * clickable. setLines repaints only when the lines really change.
 */
#include "ReconnectOverlay.h"

#include "GlassDrawing.h"
#include "WindowChrome.h"

#include <QFontMetricsF>
#include <QPainter>

namespace orvane {

ReconnectOverlay::ReconnectOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void ReconnectOverlay::setLines(QStringList lines)
{
    if (lines == lines_)
        return;
    lines_ = std::move(lines);
    update();
}

void ReconnectOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 120));
    if (lines_.isEmpty())
        return;
    const StripFonts& fonts = stripFonts();
    const QFontMetricsF bold(fonts.bold), regular(fonts.regular);
    // Every line gets the taller of the two fonts' heights times 1.4, so bold and regular rows are
    // spaced alike.
    const double lineHeight = std::max(bold.height(), regular.height()) * 1.4;
    // The text is at most the widget's width minus 48, but never under 80: a 100-pixel widget
    // gives max(80, 52) = 80.
    const double maxWidth = std::max(80.0, width() - 48.0);
    double textWidth = 0;
    for (qsizetype i = 0; i < lines_.size(); ++i)
        textWidth = std::max(textWidth, (i == 0 ? bold : regular).horizontalAdvance(lines_[i]));
    textWidth = std::min(textWidth, maxWidth);
    // The card pads the text by 20 pixels on each side and 14 above and below, and is centred in
    // the widget.
    const QRectF card(
        QPointF((width() - textWidth) / 2 - 20, (height() - lineHeight * double(lines_.size())) / 2 - 14),
        QSizeF(textWidth + 40, lineHeight * double(lines_.size()) + 28));
    p.setPen(QPen(rgbColor(accent, 0.6), 1));
    p.setBrush(QColor(16, 18, 24, 230));
    p.drawRoundedRect(card, 12, 12);
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QFontMetricsF& m = i == 0 ? bold : regular;
        p.setFont(i == 0 ? fonts.bold : fonts.regular);
        p.setPen(i == 0 ? rgbColor(0xE6E8EE) : rgbColor(0xAEB4C0));
        const QRectF line(card.left() + 20, card.top() + 14 + lineHeight * double(i), textWidth, lineHeight);
        p.drawText(line, Qt::AlignCenter, m.elidedText(lines_[i], Qt::ElideMiddle, textWidth));
    }
}

}  // namespace orvane
