// Cell types of the emulator: colours, renditions, cells and shell-integration marks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

// A colour of a cell: the view's default, a palette index or a 24-bit value.
// Packed into 26 bits (kind in bits 24-25, payload below) so a cell stays small.
class VTColor {
public:
    enum class Kind : uint8_t { Default = 0, Indexed = 1, Rgb = 2 };

    constexpr VTColor() = default;
    static constexpr VTColor defaultColor() { return VTColor(0); }
    static constexpr VTColor indexed(uint8_t i) { return VTColor(1u << 24 | i); }
    static constexpr VTColor rgb(uint8_t r, uint8_t g, uint8_t b)
    {
        return VTColor(2u << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    }

    constexpr Kind kind() const { return static_cast<Kind>(bits_ >> 24); }
    constexpr bool isDefault() const { return bits_ == 0; }
    constexpr uint8_t index() const { return static_cast<uint8_t>(bits_); }
    // 0xRRGGBB of an rgb colour.
    constexpr uint32_t rgbValue() const { return bits_ & 0xFFFFFF; }

    constexpr uint32_t bits() const { return bits_; }
    static constexpr VTColor fromBits(uint32_t b) { return VTColor(b & 0x3FFFFFF); }

    friend constexpr bool operator==(VTColor, VTColor) = default;

private:
    constexpr explicit VTColor(uint32_t b) : bits_(b) {}
    uint32_t bits_ = 0;
};

// Underline styles (SGR 4 and its sub-parameters 4:0 to 4:5, SGR 21).
enum class VTUnderline : uint8_t { None = 0, Single, Double, Curly, Dotted, Dashed };

// A rendition. Colours and flags share two 32-bit words. The underline colour (SGR 58)
// has no room here: it is kept with a cell's extras (see VTCell::extra).
struct VTAttrs {
    uint32_t fgBits : 26 = 0;
    uint32_t bold : 1 = 0;
    uint32_t dim : 1 = 0;
    uint32_t italic : 1 = 0;
    uint32_t inverse : 1 = 0;
    uint32_t strike : 1 = 0;
    uint32_t hidden : 1 = 0;  // SGR 8: kept and copied, not drawn
    uint32_t bgBits : 26 = 0;
    uint32_t underline : 3 = 0;  // a VTUnderline; non-zero when underlined
    uint32_t overline : 1 = 0;   // SGR 53
    uint32_t blink : 1 = 0;      // SGR 5 and 6: the view blinks the text while its window is active

    constexpr VTUnderline underlineStyle() const { return static_cast<VTUnderline>(underline); }
    constexpr void setUnderline(VTUnderline u) { underline = static_cast<uint32_t>(u); }

    constexpr VTColor fg() const { return VTColor::fromBits(fgBits); }
    constexpr VTColor bg() const { return VTColor::fromBits(bgBits); }
    constexpr void setFg(VTColor c) { fgBits = c.bits(); }
    constexpr void setBg(VTColor c) { bgBits = c.bits(); }

    friend constexpr bool operator==(const VTAttrs&, const VTAttrs&) = default;
};
static_assert(sizeof(VTAttrs) == 8);

// One cell: a Unicode scalar, its rendition, the halves of a double-width character, and
// a reference to what little text carries beyond that (a hyperlink, an underline colour).
struct VTCell {
    static constexpr uint32_t kChBits = 21;
    static constexpr uint32_t kExtraBits = 9;
    // A scalar, or a reference to a cluster of them (see ClusterTable); both need 21 bits.
    // The four fields fill their word, so a cell is written whole, without reading the old
    // one first.
    char32_t ch : kChBits = U' ';
    uint32_t wide : 1 = 0;    // left half of a double-width character
    uint32_t spacer : 1 = 0;  // right half; its ch is a space, skipped when text is extracted
    uint32_t extra : kExtraBits = 0;  // a reference into the terminal's ExtraTable; 0 for none
    VTAttrs attrs;

    friend constexpr bool operator==(const VTCell&, const VTCell&) = default;
};
static_assert(sizeof(VTCell) <= 12, "a cell must stay at most 12 bytes");

// A row of cells. `wrapped` marks a row whose text went on into the next one because it
// reached the last column (a soft wrap), as opposed to a line the program ended itself.
struct VTRow : std::vector<VTCell> {
    using std::vector<VTCell>::vector;
    static constexpr uint32_t kUnknown = UINT32_MAX;
    bool wrapped = false;
    // What the screen knows of the row's end: the cells from blankFrom on are byte copies of
    // the last one. Nothing is known when it is not below the row's length. Ways of changing
    // cells other than the few that keep it true forget it (see Grid).
    uint32_t blankFrom = kUnknown;
    // How many cells at the row's start are plain text whose characters the screen keeps
    // beside it (see Grid::plainText); 0 when nothing is known.
    uint32_t plainTo = 0;
};

// Shell-integration marks (OSC 133).
struct VTMark {
    enum class Kind : uint8_t { PromptStart, CommandStart, OutputStart, CommandEnd };
    Kind kind = Kind::PromptStart;
    std::optional<int64_t> status;  // exit status of CommandEnd, when the host sent one

    static VTMark promptStart() { return {Kind::PromptStart, {}}; }
    static VTMark commandStart() { return {Kind::CommandStart, {}}; }
    static VTMark outputStart() { return {Kind::OutputStart, {}}; }
    static VTMark commandEnd(std::optional<int64_t> s) { return {Kind::CommandEnd, s}; }

    friend bool operator==(const VTMark&, const VTMark&) = default;
};

}  // namespace orvane
