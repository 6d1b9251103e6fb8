#include "Contrast.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// sRGB channel values 0 to 255 in linear light.
const std::array<double, 256>& linearTable()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const double c = double(i) / 255.0;
            t[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double ratio(double a, double b)
{
    return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05);
}

// Text moved along a path from its colour (t = 0) to white or black (t = 1). Darker: every
// channel scaled down. Lighter: first scaled up until the largest channel is full (t up to
// 1/2), which keeps the colour as saturated as it was, then mixed with white.
uint32_t along(uint32_t c, bool lighter, double t)
{
    const double r = double(c >> 16 & 0xFF), g = double(c >> 8 & 0xFF), b = double(c & 0xFF);
    const double top = std::max({r, g, b});
    const double full = top > 0 ? 255 / top : 1;  // the scale that fills the largest channel
    auto channel = [&](double v) {
        if (!lighter) {
            v *= 1 - t;
        } else {
            v *= 1 + (full - 1) * std::min(2 * t, 1.0);
            v += (255 - v) * std::max(2 * t - 1, 0.0);
        }
        return uint32_t(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace

double relativeLuminance(uint32_t rgb)
{
    const auto& lin = linearTable();
    return 0.2126 * lin[rgb >> 16 & 0xFF] + 0.7152 * lin[rgb >> 8 & 0xFF] + 0.0722 * lin[rgb & 0xFF];
}

double contrastRatio(uint32_t a, uint32_t b)
{
    return ratio(relativeLuminance(a), relativeLuminance(b));
}

uint32_t withMinimumContrast(uint32_t text, uint32_t background, double minimum)
{
    text &= 0xFFFFFF;
    background &= 0xFFFFFF;
    const double lt = relativeLuminance(text), lb = relativeLuminance(background);
    if (text == background || ratio(lt, lb) >= minimum)
        return text;
    const double withWhite = ratio(1.0, lb), withBlack = ratio(0.0, lb);
    bool lighter = lt > lb || (lt == lb && withWhite >= withBlack);
    if (lighter && withWhite < minimum && withBlack > withWhite)
        lighter = false;
    else if (!lighter && withBlack < minimum && withWhite > withBlack)
        lighter = true;
    // Along the way the contrast first falls (when the text crosses the background's
    // luminance) and then only rises, so the least mix that reaches the minimum is found by
    // halving; `best` always reaches it, or is the extreme.
    uint32_t best = lighter ? 0xFFFFFF : 0x000000;
    double lo = 0, hi = 1;
    for (int i = 0; i < 16; ++i) {
        const double mid = (lo + hi) / 2;
        const uint32_t c = along(text, lighter, mid);
        if (ratio(relativeLuminance(c), lb) >= minimum) {
            hi = mid;
            best = c;
        } else {
            lo = mid;
        }
    }
    return best;
}

uint32_t ContrastCache::operator()(uint32_t text, uint32_t background, double minimum)
{
    if (minimum != minimum_) {
        entries_.fill(Entry{});
        minimum_ = minimum;
    }
    text &= 0xFFFFFF;
    background &= 0xFFFFFF;
    const uint64_t key = uint64_t(text) << 24 | background;
    const uint32_t hash = (text * 0x9E3779B1u) ^ (background * 0x85EBCA77u);
    Entry& e = entries_[hash >> (32 - kBits)];
    if (e.key != key) {
        e.key = key;
        e.color = withMinimumContrast(text, background, minimum);
    }
    return e.color;
}

}  // namespace orvane
