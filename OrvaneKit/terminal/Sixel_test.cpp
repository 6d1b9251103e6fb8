// The sixel decoder: colours, repeats, bands, raster attributes and the caps.
#include "Sixel.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

// Runs one whole begin, feed and finish cycle over the string at once; `transparent` goes straight
// to begin.
ImagePixels decode(const std::string& data, bool transparent = false)
{
    SixelDecoder d;
    d.begin(transparent);
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    d.feed(p, p + data.size());
    return d.finish();
}

// Packs a pixel's bytes, stored R, G, B, A, into 0xRRGGBBAA so the constants below read as RGB
// then alpha; x 1, y 2 in a 4-wide image reads bytes 36 to 39.
uint32_t pixel(const ImagePixels& img, int x, int y)
{
    const size_t at = (size_t(y) * size_t(img.width) + size_t(x)) * 4;
    return uint32_t(img.rgba[at]) << 24 | uint32_t(img.rgba[at + 1]) << 16 | uint32_t(img.rgba[at + 2]) << 8 |
           img.rgba[at + 3];
}

// In that packing; kBlack is what unset pixels show when the background is opaque, since register
// 0 starts black.
constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0x0000FFFF, kGreen = 0x00FF00FF, kBlack = 0x000000FF;

}  // namespace

// Each case gives the input, the expected size and a few pixels checked by position.
TEST(Sixel, ColoursRepeatsAndBandsLandOnTheirPixels)
{
    struct Case {
        const char* name;
        std::string data;
        int width, height;
        std::vector<std::tuple<int, int, uint32_t>> pixels;
    } cases[] = {
        {"RGB in percent, a column of six", "#1;2;100;0;0~", 1, 6, {{0, 0, kRed}, {0, 5, kRed}}},
        {"a repeat", "#1;2;0;0;100!4~", 4, 6, {{0, 0, kBlue}, {3, 5, kBlue}}},
        {"bits pick rows: @ is the top row only, the rest background", "#1;2;100;0;0@", 1, 6,
         {{0, 0, kRed}, {0, 1, kBlack}}},
        {"HLS: blue at 0, red at 120, green at 240", "#1;1;0;50;100~#2;1;120;50;100~#3;1;240;50;100~", 3, 6,
         {{0, 0, kBlue}, {1, 0, kRed}, {2, 0, kGreen}}},
        {"a register chosen again keeps its colour", "#5;2;0;100;0#1;2;100;0;0~#5~", 2, 6,
         {{0, 0, kRed}, {1, 0, kGreen}}},
        {"- starts the next band, $ returns over the same one", "#1;2;100;0;0~~-~$#2;2;0;0;100@", 2, 12,
         {{1, 0, kRed}, {0, 6, kBlue}, {0, 7, kRed}, {1, 6, kBlack}}},
        {"raster attributes make the background at least that big", "\"1;1;4;8#1;2;100;0;0@", 4, 8,
         {{0, 0, kRed}, {3, 7, kBlack}}},
        {"raster attributes cut the last band's background", "\"1;1;2;4#1;2;100;0;0!2@", 2, 4,
         {{0, 0, kRed}, {1, 3, kBlack}}},
        {"but not its set pixels", "\"1;1;2;4#1;2;100;0;0!2~", 2, 6, {{0, 5, kRed}}},
        {"register numbers wrap at 256", "#257;2;100;0;0#1~", 1, 6, {{0, 0, kRed}}},
        {"nothing drawn", "#1;2;100;0;0$-", 0, 0, {}},
    };
    for (const auto& c : cases) {
        const ImagePixels img = decode(c.data);
        EXPECT_EQ(img.width, c.width) << c.name;
        EXPECT_EQ(img.height, c.height) << c.name;
        // Stops before pixel() reads past rgba when the size is not the expected one.
        ASSERT_EQ(img.rgba.size(), size_t(c.width) * size_t(c.height) * 4) << c.name;
        for (const auto& [x, y, rgba] : c.pixels)
            EXPECT_EQ(pixel(img, x, y), rgba) << c.name << " at " << x << "," << y;
    }
}

TEST(Sixel, TransparentBackgroundLeavesUnsetPixelsClear)
{
    // A 2 by 6 raster with only the top-left pixel set: with a transparent background every other
    // pixel is 0, alpha included.
    const ImagePixels img = decode("\"1;1;2;6#1;2;100;0;0@", true);
    ASSERT_EQ(img.width, 2);
    EXPECT_EQ(pixel(img, 0, 0), kRed);
    EXPECT_EQ(pixel(img, 0, 1), 0u);
    EXPECT_EQ(pixel(img, 1, 0), 0u);
}

TEST(Sixel, TheRasterStopsAtTheCaps)
{
    // A size asked past the caps allocates nothing; drawing stops at the edge.
    const ImagePixels huge = decode("\"1;1;20000;20000#1~");
    EXPECT_EQ(huge.width, 1);
    EXPECT_EQ(huge.height, 6);
    // The repeat is clamped to kMaxSixelSide, so the first sixel already fills the row and the two
    // after it fall past the edge.
    const ImagePixels wide = decode("#1!99999~~~");
    EXPECT_EQ(wide.width, kMaxSixelSide);
    std::string tall;
    // A thousand bands would reach 6000 rows; the cursor stops at row 4096.
    for (int i = 0; i < 1000; ++i)
        tall += "~-";
    const ImagePixels t = decode(tall);
    EXPECT_EQ(t.height, kMaxSixelSide);
    EXPECT_EQ(t.width, 1);
    // Digit runs saturate at 100000, so the repeat is clamped to the cap, the register wraps and
    // the percents stop at 100.
    EXPECT_EQ(decode("!999999999999999999~#99999999999;2;999;999;999~").width, kMaxSixelSide);
}
