/*
 * Saves and restores window frames in the INI user defaults, keyed by window number and by a
 * signature of the current screen layout, so a frame saved on one arrangement of monitors is not
 * picked up on another. The overloads taking a QSettings and a screen list do the work; the plain
 * ones bind them to the live screens, writing through userDefaultsToChange and reading from
 * userDefaultsPath. A restored frame must be four numbers within bounds, at least the minimum
 * window size, and overlapping some screen far enough to be reached.
 */
#include "WindowFrames.h"

#include <UserDefaults.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// The frame's right edge must lie at least this far right of a screen's left edge and its left
// edge at least this far left of that screen's right edge, and likewise vertically.
constexpr double kReachable = 80;
// Larger than any desktop; keeps corrupt values from overflowing the integer rectangle.
constexpr double kLargest = 1'000'000;

// Example: window 2 with one 1920×1080 screen at the origin gives the key "frame2@0,0,1920,1080".
QString frameKey(int number, const QList<QRect>& screens)
{
    return QStringLiteral("frame") + QString::number(number) + QLatin1Char('@') + screenSignature(screens);
}

}  // namespace

QList<QRect> screenGeometries()
{
    QList<QRect> out;
    for (const QScreen* s : QGuiApplication::screens())
        out.append(s->geometry());
    return out;
}

QString screenSignature()
{
    return screenSignature(screenGeometries());
}

QString screenSignature(const QList<QRect>& screens)
{
    QStringList parts;
    for (const QRect& s : screens)
        parts.append(QStringLiteral("%1,%2,%3,%4").arg(s.x()).arg(s.y()).arg(s.width()).arg(s.height()));
    // Sorting makes the signature independent of the order in which Qt lists the screens, so the
    // same set of monitors always yields the same key.
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char(';'));
}

void saveFrame(const QRect& frame, int number)
{
    QSettings settings(userDefaultsToChange(), QSettings::IniFormat);
    saveFrame(settings, frame, number, screenGeometries());
}

void saveFrame(QSettings& settings, const QRect& frame, int number, const QList<QRect>& screens)
{
    settings.setValue(frameKey(number, screens), QVariantList{frame.x(), frame.y(), frame.width(), frame.height()});
}

std::optional<QRect> savedFrame(int number)
{
    const QSettings settings(userDefaultsPath(), QSettings::IniFormat);
    return savedFrame(settings, number, screenGeometries());
}

std::optional<QRect> savedFrame(const QSettings& settings, int number, const QList<QRect>& screens)
{
    QString key = frameKey(number, screens);
    // Only window 1 falls back to the plain "frame" key when no layout-specific entry exists; any
    // other number without a key gets nothing.
    if (!settings.contains(key)) {
        if (number != 1 || !settings.contains(QStringLiteral("frame")))
            return std::nullopt;
        key = QStringLiteral("frame");
    }
    const auto v = numberArray(settings.value(key));
    if (!v || v->size() != 4)
        return std::nullopt;
    // The negated comparison also rejects NaN, because every comparison with NaN is false.
    if (std::any_of(v->begin(), v->end(), [](double d) { return !(std::abs(d) <= kLargest); }))
        return std::nullopt;
    const QRectF frame((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
    if (frame.width() < kMinimumWindowWidth || frame.height() < kMinimumWindowHeight)
        return std::nullopt;
    if (!frameReachable(frame, screens))
        return std::nullopt;
    // The earlier bound of one million keeps each rounded value within int range.
    return QRect(int(std::lround(frame.x())), int(std::lround(frame.y())), int(std::lround(frame.width())),
                 int(std::lround(frame.height())));
}

bool frameReachable(const QRectF& frame, const QList<QRect>& screens)
{
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& s) {
        const double left = s.x(), top = s.y(), right = left + s.width(), bottom = top + s.height();
        // Example: on a screen at 0,0,1920,1080, a frame at x=1850 fails because 1850 > 1920-80 =
        // 1840, while one at x=1840 passes this side.
        return frame.x() + frame.width() >= left + kReachable && frame.x() <= right - kReachable &&
               frame.y() + frame.height() >= top + kReachable && frame.y() <= bottom - kReachable;
    });
}

}  // namespace orvane
