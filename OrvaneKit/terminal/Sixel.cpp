#include "Sixel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane {

namespace {

constexpr uint32_t rgba(int r, int g, int b)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | 0xFF000000u;
}

int percent(uint32_t v)
{
    return int(std::min<uint32_t>(v, 100) * 255 + 50) / 100;
}

// The VT340's first 16 registers; the rest start black.
constexpr std::array<uint32_t, 16> kVt340 = {
    rgba(0, 0, 0),       rgba(51, 51, 204),   rgba(204, 36, 36),   rgba(51, 204, 51),
    rgba(204, 51, 204),  rgba(51, 204, 204),  rgba(204, 204, 51),  rgba(135, 135, 135),
    rgba(66, 66, 66),    rgba(84, 84, 153),   rgba(153, 66, 66),   rgba(84, 153, 84),
    rgba(153, 84, 153),  rgba(84, 153, 153),  rgba(153, 153, 84),  rgba(204, 204, 204),
};

}  // namespace

uint32_t sixelHls(int h, int l, int s)
{
    // The sixel hue circle has blue at 0 and red at 120; the usual one has red at 0.
    const double hue = std::fmod(double(h % 360 + 240), 360.0) / 360.0;
    const double light = std::clamp(l, 0, 100) / 100.0, sat = std::clamp(s, 0, 100) / 100.0;
    if (sat == 0) {
        const int v = int(std::lround(light * 255));
        return rgba(v, v, v);
    }
    const double q = light < 0.5 ? light * (1 + sat) : light + sat - light * sat;
    const double p = 2 * light - q;
    auto channel = [&](double t) {
        t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
        const double v = t < 1.0 / 6 ? p + (q - p) * 6 * t : t < 0.5 ? q : t < 2.0 / 3 ? p + (q - p) * (2.0 / 3 - t) * 6 : p;
        return int(std::lround(v * 255));
    };
    return rgba(channel(hue + 1.0 / 3), channel(hue), channel(hue - 1.0 / 3));
}

void SixelDecoder::begin(bool transparent)
{
    palette_.fill(rgba(0, 0, 0));
    std::copy(kVt340.begin(), kVt340.end(), palette_.begin());
    colour_ = palette_[0];
    transparent_ = transparent;
    pixels_.clear();
    width_ = height_ = usedW_ = usedH_ = rasterH_ = inkBottom_ = 0;
    x_ = y_ = 0;
    cmd_ = 0;
    argCount_ = 0;
    haveDigit_ = false;
    repeat_ = 1;
}

// Makes the raster at least width by height (within the caps); false when that is past them.
bool SixelDecoder::grow(int width, int height)
{
    if (width > kMaxSixelSide || height > kMaxSixelSide)
        return false;
    if (width <= width_ && height <= height_)
        return true;
    // Room for more than asked, so a picture drawn band by band is not copied each band.
    const int w = std::max(width_, std::min(kMaxSixelSide, width <= width_ ? width_ : std::max(width, width_ * 2)));
    const int h = std::max(height_, std::min(kMaxSixelSide, height <= height_ ? height_ : std::max(height, height_ * 2)));
    std::vector<uint32_t> next(size_t(w) * size_t(h), 0);
    for (int r = 0; r < height_; ++r)
        std::memcpy(next.data() + size_t(r) * size_t(w), pixels_.data() + size_t(r) * size_t(width_),
                    size_t(width_) * sizeof(uint32_t));
    pixels_ = std::move(next);
    width_ = w;
    height_ = h;
    return true;
}

void SixelDecoder::draw(uint8_t bits, int count)
{
    const int x = x_;
    x_ = int(std::min<int64_t>(int64_t(x_) + count, kMaxSixelSide + 1));
    if (x >= kMaxSixelSide)
        return;
    const int end = std::min(x + count, kMaxSixelSide);
    const int bottom = std::min(y_ + 6, kMaxSixelSide);
    if (!grow(end, bottom))
        return;
    for (int b = 0; b < 6 && y_ + b < bottom; ++b) {
        if (!(bits >> b & 1))
            continue;
        uint32_t* row = pixels_.data() + size_t(y_ + b) * size_t(width_);
        std::fill(row + x, row + end, colour_);
        inkBottom_ = std::max(inkBottom_, y_ + b + 1);
    }
    // A sixel is six pixels high whichever of its bits are set (but see finish()).
    usedW_ = std::max(usedW_, end);
    usedH_ = std::max(usedH_, bottom);
}

void SixelDecoder::endCommand()
{
    if (haveDigit_ || argCount_ > 0) {
        if (argCount_ < args_.size())
            ++argCount_;
    }
    const auto arg = [&](size_t i) { return i < argCount_ ? args_[i] : 0; };
    switch (cmd_) {
    case '!':
        repeat_ = int(std::clamp<uint32_t>(arg(0), 1, kMaxSixelSide));
        break;
    case '"': {
        // Raster attributes: aspect (taken as 1:1), then the size the background fills.
        // A size past the caps is not taken: the picture is then as big as its sixels reach.
        const int w = int(std::min<uint32_t>(arg(2), kMaxSixelSide + 1));
        const int h = int(std::min<uint32_t>(arg(3), kMaxSixelSide + 1));
        if (w > 0 && h > 0 && grow(w, h)) {
            usedW_ = std::max(usedW_, w);
            rasterH_ = h;
        }
        break;
    }
    case '#': {
        const size_t reg = arg(0) % kSixelRegisters;
        if (argCount_ >= 5 && arg(1) == 2)
            palette_[reg] = rgba(percent(arg(2)), percent(arg(3)), percent(arg(4)));
        else if (argCount_ >= 5 && arg(1) == 1)
            palette_[reg] = sixelHls(int(std::min<uint32_t>(arg(2), 360)), int(arg(3) % 101), int(arg(4) % 101));
        colour_ = palette_[reg];
        break;
    }
    default:
        break;
    }
    cmd_ = 0;
    argCount_ = 0;
    haveDigit_ = false;
    args_.fill(0);
}

void SixelDecoder::command(uint8_t c)
{
    if (cmd_ != 0) {
        if (c >= '0' && c <= '9') {
            if (argCount_ < args_.size())
                args_[argCount_] = std::min<uint32_t>(args_[argCount_] * 10 + (c - '0'), 100000);
            haveDigit_ = true;
            return;
        }
        if (c == ';') {
            if (argCount_ < args_.size())
                ++argCount_;
            haveDigit_ = false;
            return;
        }
        endCommand();
    }
    if (c >= '?' && c <= '~') {
        draw(uint8_t(c - '?'), repeat_);
        repeat_ = 1;
    } else if (c == '!' || c == '"' || c == '#') {
        cmd_ = c;
    } else if (c == '$') {
        x_ = 0;
    } else if (c == '-') {
        x_ = 0;
        y_ = std::min(y_ + 6, kMaxSixelSide);
    }
}

void SixelDecoder::feed(const uint8_t* p, const uint8_t* end)
{
    for (; p < end; ++p) {
        const uint8_t c = *p;
        // The common case first: a sixel with no command under way.
        if (cmd_ == 0 && c >= '?' && c <= '~') {
            draw(uint8_t(c - '?'), repeat_);
            repeat_ = 1;
        } else {
            command(c);
        }
    }
}

ImagePixels SixelDecoder::finish()
{
    if (cmd_ != 0)
        endCommand();
    // With raster attributes the picture is as high as they say, or as its set pixels reach
    // below that: the last band's rows past it are not background.
    if (rasterH_ > 0)
        usedH_ = std::max(rasterH_, inkBottom_);
    ImagePixels out;
    if (usedW_ > 0 && usedH_ > 0) {
        out.width = usedW_;
        out.height = usedH_;
        out.rgba.resize(size_t(usedW_) * size_t(usedH_) * 4);
        const uint32_t background = transparent_ ? 0 : palette_[0];
        for (int r = 0; r < usedH_; ++r) {
            const uint32_t* from = pixels_.data() + size_t(r) * size_t(width_);
            uint8_t* to = out.rgba.data() + size_t(r) * size_t(usedW_) * 4;
            for (int c = 0; c < usedW_; ++c) {
                const uint32_t v = from[c] != 0 ? from[c] : background;
                for (int k = 0; k < 4; ++k)
                    to[size_t(c) * 4 + size_t(k)] = uint8_t(v >> (8 * k));
            }
        }
    }
    begin(false);
    pixels_.shrink_to_fit();
    return out;
}

}  // namespace orvane
