// The minimum-contrast rule on pairs of colours the panes meet.
#include "Contrast.h"

#include <QColor>

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;

namespace {

constexpr uint32_t kGlass = 0x090B18;      // the untinted glass
constexpr uint32_t kText = 0xD7DBE3;       // the default text
constexpr uint32_t kDimText = 0x484A4C;    // the default text dimmed to a third
constexpr uint32_t kDimBlue = 0x1D4255;    // palette blue dimmed
constexpr uint32_t kBlue = 0x57C7FF;       // palette blue
constexpr uint32_t kBrightBlack = 0x686F7D;

// QColor gives -1 as the HSV hue of a grey, which is why the hue check is guarded by chroma.
int hue(uint32_t rgb)
{
    return QColor::fromRgb(QRgb(rgb)).hsvHue();
}

// Largest channel minus smallest: 0 for greys, and a measure of how finely 8-bit channels can hold
// a hue.
int chroma(uint32_t rgb)
{
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return std::max({r, g, b}) - std::min({r, g, b});
}

}  // namespace

TEST(Contrast, LuminanceAndRatio)
{
    EXPECT_DOUBLE_EQ(relativeLuminance(0x000000), 0.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(0xFFFFFF), 1.0);
    // 0x80 is 128/255, about 0.502, which is about 0.2159 in linear light. The three weights sum
    // to 1, so a grey's luminance is its linear channel value.
    EXPECT_NEAR(relativeLuminance(0x808080), 0.2159, 1e-4);
    // Full red is 1 in linear light, so its luminance is just the red weight.
    EXPECT_NEAR(relativeLuminance(0xFF0000), 0.2126, 1e-4);
    EXPECT_NEAR(contrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    // The ratio always divides the lighter luminance by the darker, whatever the order of its
    // arguments.
    EXPECT_DOUBLE_EQ(contrastRatio(kBlue, kGlass), contrastRatio(kGlass, kBlue));
    EXPECT_DOUBLE_EQ(contrastRatio(kBlue, kBlue), 1.0);
}

TEST(Contrast, TextBelowTheMinimumMovesAwayFromItsBackground)
{
    struct Case {
        const char* name;
        uint32_t text, background;
        double minimum;
        enum { Same, Lighter, Darker } expect;
    } cases[] = {
        {"default text on the glass", kText, kGlass, 3, Case::Same},
        {"inverse default colours", kGlass, kText, 3, Case::Same},
        {"palette blue on the glass", kBlue, kGlass, 3, Case::Same},
        {"bright black on the glass", kBrightBlack, kGlass, 3, Case::Same},
        {"black on white", 0x000000, 0xFFFFFF, 3, Case::Same},
        {"black on black: hidden on purpose", 0x000000, 0x000000, 3, Case::Same},
        {"blue on blue: hidden on purpose", kBlue, kBlue, 3, Case::Same},
        {"dim text on the glass", kDimText, kGlass, 3, Case::Lighter},
        {"dim blue on the glass", kDimBlue, kGlass, 3, Case::Lighter},
        {"palette black on the glass", 0x1B1E26, kGlass, 3, Case::Lighter},
        {"bright black on a tinted glass", kBrightBlack, 0x194A5F, 3, Case::Lighter},
        {"light grey on palette blue", kText, kBlue, 3, Case::Darker},
        {"white on palette cyan", 0xFFFFFF, 0x9AEDFE, 3, Case::Darker},
        {"yellow on a light glass", 0xF3F99D, 0xE8D9A0, 3, Case::Darker},
        // Darker than a dark grey, where black cannot reach the minimum: lighter instead.
        {"dark grey on a darker grey", 0x303030, 0x404040, 3, Case::Lighter},
        {"just below on a higher minimum", kBrightBlack, kGlass, 4.5, Case::Lighter},
        {"a minimum of 1 changes nothing", kDimBlue, kGlass, 1, Case::Same},
    };
    for (const auto& c : cases) {
        const uint32_t out = withMinimumContrast(c.text, c.background, c.minimum);
        if (c.expect == Case::Same) {
            EXPECT_EQ(out, c.text) << c.name;
            continue;
        }
        const double before = contrastRatio(c.text, c.background), after = contrastRatio(out, c.background);
        EXPECT_LT(before, c.minimum) << c.name;
        EXPECT_GE(after, c.minimum) << c.name;
        // The 16 halvings stop at the least mix that reaches the minimum, so the result stays
        // within 5% above it.
        EXPECT_LT(after, c.minimum * 1.05) << c.name;  // no further than needed
        // The direction is judged by the result's luminance against the background, not by its
        // channels.
        const bool lighter = relativeLuminance(out) > relativeLuminance(c.background);
        EXPECT_EQ(lighter, c.expect == Case::Lighter) << c.name;
        // The same colour, lighter or darker (where there is colour enough for a hue in 8 bits).
        if (chroma(c.text) >= 40) {
            EXPECT_NEAR(hue(out), hue(c.text), 3) << c.name;
        }
    }
}

// A minimum that cannot be reached either way gives white or black, whichever is further.
TEST(Contrast, UnreachableMinimumGivesTheBetterExtreme)
{
    // The background's luminance is about 0.181, giving about 4.54 with white and about 4.62 with
    // black. Neither reaches 5, so black wins, although the text is lighter than the background.
    EXPECT_EQ(withMinimumContrast(0x808080, 0x767676, 5), 0x000000u);
    // About 4.30 with white against 4.88 with black, so again black.
    EXPECT_EQ(withMinimumContrast(0x707070, 0x7A7A7A, 5), 0x000000u);
    // The background's luminance is about 0.033, so white gives about 12.6 and black about 1.66.
    // The darker text is sent to white, the only direction that comes close.
    EXPECT_EQ(withMinimumContrast(0x202020, 0x333333, 21), 0xFFFFFFu);
}

TEST(Contrast, CacheAgreesAndForgetsOnANewMinimum)
{
    ContrastCache cache;
    // The step walks the whole 24-bit range for each background, far more pairs than the 512
    // slots. Slots are overwritten often, and the two identical calls test both the miss and the
    // hit.
    for (const uint32_t bg : {kGlass, kBlue, 0x194A5Fu})
        for (uint32_t text = 0; text < 0x1000000; text += 0x0F0D0B) {
            ASSERT_EQ(cache(text, bg, 3), withMinimumContrast(text, bg, 3)) << std::hex << text;
            ASSERT_EQ(cache(text, bg, 3), withMinimumContrast(text, bg, 3)) << std::hex << text;
        }
    EXPECT_NE(cache(kDimBlue, kGlass, 3), kDimBlue);
    // The new minimum empties the cache, so the entry stored under 3 is not returned.
    EXPECT_EQ(cache(kDimBlue, kGlass, 1), kDimBlue);
    EXPECT_EQ(cache(kDimBlue | 0xFF000000u, kGlass, 1), kDimBlue);  // alpha is not part of it
}
