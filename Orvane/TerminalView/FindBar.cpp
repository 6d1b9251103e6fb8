/*
 * A translucent panel that paints a rounded glass field with a magnifier, the query and its caret,
 * and a match count at the right. The query, count and accent are public fields set from outside.
 * edit() changes the query from a key event, and place() sets the geometry. Each change calls
 * update(), so the next paintEvent shows it.
 */
#include "FindBar.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace orvane {

namespace {

// The picker's colours: the same dark glass, text and dim text.
constexpr uint32_t kPanelFill = 0x10141C;
constexpr uint32_t kText = 0xD7DBE3;
constexpr uint32_t kDim = 0xA9B0BD;

// QColor::fromRgb ignores the top byte of a QRgb, so the alpha is set on its own.
QColor rgb(uint32_t v, qreal alpha = 1.0)
{
    QColor c = QColor::fromRgb(QRgb(v));
    c.setAlphaF(float(alpha));
    return c;
}

// Built once, on first use, at 13 pixels; the system's fixed-width font is used when that family
// is missing.
const QFont& barFont()
{
    static const QFont font = [] {
        const QString family = QStringLiteral("DejaVu Sans Mono");
        QFont f = QFontDatabase::hasFamily(family) ? QFont(family)
                                                   : QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(13);
        return f;
    }();
    return font;
}

// The text without its last character as seen (a grapheme cluster).
QString withoutLastCharacter(const QString& text)
{
    // A grapheme boundary removes a base letter together with its combining marks.
    // toPreviousBoundary gives -1 when there is none, hence the clamp to 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype at = finder.toPreviousBoundary();
    return text.left(std::max<qsizetype>(at, 0));
}

// The text without its last word and the blanks after it.
QString withoutLastWord(const QString& text)
{
    // First the trailing blanks, then the word before them; "foo bar  " becomes "foo ", keeping
    // the blank before the word.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    while (end > 0 && !text[end - 1].isSpace())
        --end;
    return text.left(end);
}

} // namespace

FindBar::FindBar(QWidget* parent) : QWidget(parent)
{
    // The translucent background lets the area outside the rounded corners show what lies beneath.
    // NoFocus keeps the keyboard with the parent.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

bool FindBar::edit(const QKeyEvent& key)
{
    // Shift is left out, so Shift with a letter still types.
    const auto mods = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key.key() == Qt::Key_Backspace) {
        query = mods & Qt::ControlModifier ? withoutLastWord(query) : withoutLastCharacter(query);
        update();
        return true;
    }
    if (key.key() == Qt::Key_U && mods == Qt::ControlModifier) {
        query.clear();
        update();
        return true;
    }
    // Control and Super combinations are commands, never typing.
    const QString text = key.text();
    // This rejects keys with no text (arrows, bare modifiers) and non-printable text such as what
    // Return or Escape carry. Alt alone is let through when it yields printable text.
    if ((mods & (Qt::ControlModifier | Qt::MetaModifier)) || text.isEmpty() || !text[0].isPrint())
        return false;
    query += text;
    update();
    return true;
}

void FindBar::place(QSize parent)
{
    // The bar shrinks when the parent is narrow, and never goes below zero width. A parent 250
    // wide gives w = 234 at x = 8.
    const int w = std::min(kWidth, parent.width() - 2 * kMargin);
    setGeometry(parent.width() - kMargin - w, kMargin, std::max(w, 0), kHeight);
}

void FindBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(panel, 9, 9);
    p.fillPath(shape, rgb(kPanelFill, 0.96));
    p.setPen(QPen(rgb(accent, 0.6), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // A magnifier, then the query (or a dim word asking for one) and the caret after it.
    const qreal mid = height() / 2.0;
    p.setPen(QPen(rgb(kDim), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(14, mid - 1.5), 4.5, 4.5);
    p.drawLine(QPointF(17.3, mid + 1.8), QPointF(20.5, mid + 5));

    const QFontMetricsF metrics(barFont());
    p.setFont(barFont());
    // The count takes its advance plus a 12-pixel gap from the text box. The box starts at 28,
    // after the magnifier, and stops 10 pixels before the right edge.
    const qreal countWidth = count.isEmpty() ? 0 : metrics.horizontalAdvance(count) + 12;
    const QRectF textBox(28, 0, width() - 28 - 10 - countWidth, height());
    // Centres the span from ascent to descent on the middle row.
    const qreal baseline = mid + (metrics.ascent() - metrics.descent()) / 2;
    qreal caretX = textBox.left();
    if (query.isEmpty()) {
        p.setPen(rgb(kDim, 0.7));
        p.drawText(QPointF(textBox.left() + 2, baseline), QStringLiteral("Find"));
    } else {
        // A long query shows its end, where the typing is.
        const QString shown = metrics.horizontalAdvance(query) > textBox.width() - 4
                                  ? metrics.elidedText(query, Qt::ElideLeft, textBox.width() - 4)
                                  : query;
        p.setPen(rgb(kText));
        p.drawText(QPointF(textBox.left(), baseline), shown);
        // The caret stands one pixel after the shown text, or at the box's left edge when the
        // query is empty.
        caretX += metrics.horizontalAdvance(shown) + 1;
    }
    p.fillRect(QRectF(std::round(caretX), mid - metrics.height() / 2 + 1, 1.5, metrics.height() - 2),
               rgb(accent));
    if (!count.isEmpty()) {
        p.setPen(rgb(kDim));
        // Right-aligned, 10 pixels from the edge, on the same baseline as the query.
        p.drawText(QPointF(width() - 10 - metrics.horizontalAdvance(count), baseline), count);
    }
}

} // namespace orvane
