// A sixel image decoded as its bytes arrive: colour introducers (RGB and HLS), repeats,
// raster attributes, carriage return and next line, with 256 colour registers. The raster
// grows as the picture does and never past kMaxSixelSide pixels either way; what falls
// outside is dropped.
#pragma once

#include "ImageStore.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

inline constexpr int kMaxSixelSide = 4096;
inline constexpr int kSixelRegisters = 256;

class SixelDecoder {
public:
    // A new image; `transparent`: pixels no sixel sets stay clear (P2 = 1), otherwise they
    // take colour register 0.
    void begin(bool transparent);
    void feed(const uint8_t* p, const uint8_t* end);
    // The image drawn: at least as big as the raster attributes said, and as the sixels
    // drawn reach. Zero by zero when there is nothing. The decoder is then empty.
    ImagePixels finish();

private:
    void command(uint8_t c);
    void endCommand();
    void draw(uint8_t bits, int count);
    bool grow(int width, int height);

    std::array<uint32_t, kSixelRegisters> palette_{};
    uint32_t colour_ = 0;
    bool transparent_ = false;
    std::vector<uint32_t> pixels_;  // ABGR in memory order R, G, B, A
    int width_ = 0, height_ = 0;    // allocated
    int usedW_ = 0, usedH_ = 0;     // reached by sixels or raster attributes
    int rasterH_ = 0;               // the height raster attributes gave
    int inkBottom_ = 0;             // below the lowest pixel a sixel set
    int x_ = 0, y_ = 0;
    uint8_t cmd_ = 0;  // '!', '"', '#' while their numbers are read
    std::array<uint32_t, 5> args_{};
    size_t argCount_ = 0;
    bool haveDigit_ = false;
    int repeat_ = 1;
};

// A colour in 0xAABBGGRR (R, G, B, A in memory) from the HLS of a colour introducer:
// hue in degrees with blue at 0, lightness and saturation in percent.
uint32_t sixelHls(int h, int l, int s);

}  // namespace orvane
