#include "FittedGlyph.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Text drawn at its natural size with room around it, and where its ink landed; all in
// device pixels.
struct Drawn {
    QImage image;
    QRect ink;  // empty when nothing was drawn
    QPointF origin;
    qreal advance = 0;
};

QRect inkBounds(const QImage& image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

Drawn draw(const QString& text, const QFont& font, const QColor& color, qreal dpr, bool emoji)
{
    const QFontMetricsF metrics(font);
    const qreal em = font.pixelSize() > 0 ? font.pixelSize() : metrics.height();
    qreal advance = metrics.horizontalAdvance(text);
    // Some fonts have only spacing forms of a mark, which would land beside its base: those
    // marks are drawn apart, each centred over the base.
    QString base;
    QStringList marks;
    if (!emoji) {
        for (const uint scalar : text.toUcs4()) {
            const char32_t c = scalar;
            if (isMark(c) && !base.isEmpty())
                marks.append(QString::fromUcs4(&c, 1));
            else
                base += QString::fromUcs4(&c, 1);
        }
        const qreal baseAdvance = metrics.horizontalAdvance(base);
        if (marks.isEmpty() || advance <= baseAdvance + 0.5)
            marks.clear();
        else
            advance = baseAdvance;
    }
    // Fallback fonts may reach further above and below than the text font: two ems of room
    // on every side.
    const QPointF origin(2 * em, 3 * em);
    const QSizeF logical(advance + 4 * em, 5 * em);
    QImage image((logical * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(color);
    if (marks.isEmpty()) {
        p.drawText(origin, text);
    } else {
        p.drawText(origin, base);
        for (const QString& mark : marks)
            p.drawText(origin + QPointF((advance - metrics.horizontalAdvance(mark)) / 2, 0), mark);
    }
    p.end();
    image.setDevicePixelRatio(1);
    return {image, inkBounds(image), origin * dpr, advance * dpr};
}

bool fits(const QRect& ink, QSize box)
{
    return ink.width() <= box.width() && ink.height() <= box.height();
}

}  // namespace

QString emojiFamily()
{
    static const QString family = [] {
        for (const char* name : {"Noto Color Emoji", "Twemoji", "JoyPixels", "EmojiOne Color", "Noto Emoji"})
            if (QFontDatabase::hasFamily(QString::fromLatin1(name)))
                return QString::fromLatin1(name);
        return QString();
    }();
    return family;
}

QImage fittedGlyph(const QString& text, const QFont& font, const QColor& color, QSize box, qreal baseline,
                   bool emoji, qreal dpr)
{
    const QSize out = (QSizeF(box) * dpr).toSize();
    QImage result(out, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    result.setDevicePixelRatio(dpr);
    Drawn d = draw(text, font, color, dpr, emoji);
    if (d.ink.isEmpty() || out.isEmpty())
        return result;

    // Too large: smaller sizes of the same fonts, which stay as crisp as the text beside them.
    QFont smaller = font;
    for (int tries = 0; tries < 4 && !fits(d.ink, out) && smaller.pixelSize() > 1; ++tries) {
        const qreal scale =
            std::min(qreal(out.width()) / d.ink.width(), qreal(out.height()) / d.ink.height());
        smaller.setPixelSize(
            std::clamp(int(std::floor(smaller.pixelSize() * scale)), 1, smaller.pixelSize() - 1));
        Drawn next = draw(text, smaller, color, dpr, emoji);
        if (next.ink.isEmpty())
            break;
        d = std::move(next);
    }
    // A font that has no smaller sizes (a bitmap one): its pixels scaled.
    const QSize inkSize = fits(d.ink, out) ? d.ink.size() : d.ink.size().scaled(out, Qt::KeepAspectRatio);

    int x, y;
    if (emoji) {
        x = (out.width() - inkSize.width()) / 2;
        y = (out.height() - inkSize.height()) / 2;
    } else {
        x = int(std::lround((out.width() - d.advance) / 2 + (d.ink.left() - d.origin.x())));
        y = int(std::lround(baseline * dpr - (d.origin.y() - d.ink.top())));
    }
    x = std::clamp(x, 0, out.width() - inkSize.width());
    y = std::clamp(y, 0, out.height() - inkSize.height());

    result.setDevicePixelRatio(1);
    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(x, y), inkSize), d.image, d.ink);
    p.end();
    result.setDevicePixelRatio(dpr);
    return result;
}

}  // namespace orvane
