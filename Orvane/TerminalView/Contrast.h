// Text that stays readable on what is behind it: WCAG 2 relative luminance and contrast ratio,
// and a text colour moved away from its background until it reaches a minimum ratio.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane {

// The contrast text keeps by default. 3:1 is WCAG's floor for large text and for parts of an
// interface that must be seen, and what terminals that offer such a floor tend to suggest.
// It lifts what is hard to read (dim text, dark palette colours on the glass, light text on
// light cell backgrounds) and leaves the palette as designed: its bright black, the grey of
// comments and suggestions, stands at about 3.9:1 on the glass, which 4.5:1, the floor for
// body text, would already repaint. Dim text stays clearly dimmer than the rest (about 13:1).
inline constexpr double kDefaultMinimumContrast = 3.0;

// Relative luminance of 0xRRGGBB: 0 for black to 1 for white.
double relativeLuminance(uint32_t rgb);

// (lighter + 0.05) / (darker + 0.05) of two colours' luminances: 1 to 21.
double contrastRatio(uint32_t a, uint32_t b);

// `text` when its contrast with `background` reaches `minimum`, or when the two are the same
// colour (text hidden on purpose). Otherwise `text` moved towards white or black, keeping its
// hue, just far enough to reach `minimum` (darker: its channels scaled down; lighter: scaled up
// until one is full, then mixed with white): lighter when it is lighter than the background,
// darker when darker, the other way when only that one can reach it. Where neither can, white
// or black, whichever gives more contrast.
uint32_t withMinimumContrast(uint32_t text, uint32_t background, double minimum);

// The same, remembered: a fixed number of entries by text and background colour, so a repaint
// computes each pair about once. Forgets everything when `minimum` changes.
class ContrastCache {
public:
    uint32_t operator()(uint32_t text, uint32_t background, double minimum);

private:
    struct Entry {
        uint64_t key = ~uint64_t(0);  // text << 24 | background; never a valid pair
        uint32_t color = 0;
    };
    static constexpr unsigned kBits = 9;
    std::array<Entry, std::size_t(1) << kBits> entries_{};
    double minimum_ = 0;
};

}  // namespace orvane
