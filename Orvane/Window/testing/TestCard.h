// For tests: the glass geometry a view of a given size uses, and pixel helpers.
#pragma once

#include "GlassDrawing.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <string>

namespace orvane::testing {

// Rebuilds the glass layout from a view size: a 26-pixel margin on the top and sides and 40 at the
// bottom, with no margins when full screen.
struct TestCard {
    QSizeF view;
    bool fullScreen = false;

    QRectF card() const
    {
        const qreal b = fullScreen ? 0 : 26, e = fullScreen ? 0 : 40;
        // Example: a windowed 800×600 view gives the card 26,26,748,534; the floor of 1 keeps it
        // non-empty for views smaller than the margins.
        return {b, b, std::max<qreal>(1, view.width() - 2 * b), std::max<qreal>(1, view.height() - b - e)};
    }
    qreal radius() const
    {
        // For the 748×534 card this is 36; a card under 72 pixels on a side gets half its smaller
        // side instead.
        return fullScreen ? 0 : std::min({qreal(36), card().width() / 2, card().height() / 2});
    }
    QRectF trafficLights() const { return {card().left() + 20, card().top() + 20, 74, 26}; }
    QRectF palette() const { return {card().right() - 60, card().top() + 20, 40, 26}; }
    // Inset 26 on each side, 56 from the top and 16 from the bottom, since 72 - 56 = 16.
    QRectF content() const
    {
        return {card().left() + 26, card().top() + 56, card().width() - 52, card().height() - 72};
    }

    GlassInputs glass() const
    {
        GlassInputs in;
        in.card = card();
        in.radius = radius();
        in.trafficLights = trafficLights();
        in.palette = palette();
        in.fullScreen = fullScreen;
        return in;
    }
};

// A transparent image of the view's size.
inline QImage blankImage(QSizeF size)
{
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // Premultiplied ARGB filled transparent, so any pixel with alpha above zero was painted by the
    // drawing under test.
    image.fill(Qt::transparent);
    return image;
}

inline QImage renderGlass(const TestCard& c, const GlassInputs& in)
{
    // The card supplies only the image size; the geometry drawn comes from `in`, which tests may
    // set apart from c.glass().
    QImage image = blankImage(c.view);
    QPainter painter(&image);
    drawGlass(painter, in);
    return image;
}

// Whether two colours match channel by channel within `tolerance` (alpha included).
inline bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

inline std::string hex(QColor c)
{
    // HexArgb puts alpha first, as #AARRGGBB, so failure messages also show transparency.
    return c.name(QColor::HexArgb).toStdString();
}

}  // namespace orvane::testing
