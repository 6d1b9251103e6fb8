// Queries programs send to find out what the terminal is and can do: XTVERSION and XTGETTCAP.
// Replies hold only our own texts; a name the program asked for is echoed only when it is one we
// know, so nothing a program chose comes back as input.
#include "Terminal.h"

#include <algorithm>
#include <array>
#include <string_view>

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "0"
#endif

namespace orvane {

namespace {

bool darkScheme(uint32_t background)
{
    const double luminance = 0.2126 * ((background >> 16) & 0xFF) + 0.7152 * ((background >> 8) & 0xFF) +
                             0.0722 * (background & 0xFF);
    return luminance < 128;
}

// The terminfo capabilities XTGETTCAP answers: what programs ask to detect features (24-bit
// colour, styled and coloured underlines, cursor shapes) and the keys of xterm-256color as this
// terminal sends them. An empty value is a boolean capability.
struct Capability {
    std::string_view name;
    std::string_view value;
};
constexpr std::array kCapabilities = {
    Capability{"TN", "xterm-256color"},
    Capability{"name", "xterm-256color"},
    Capability{"Co", "256"},
    Capability{"colors", "256"},
    Capability{"RGB", "8/8/8"},
    Capability{"Tc", ""},
    Capability{"Smulx", "\x1b[4:%p1%dm"},
    Capability{"Setulc", "\x1b[58:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m"},
    Capability{"Ss", "\x1b[%p1%d q"},
    Capability{"Se", "\x1b[2 q"},
    Capability{"kbs", "\x7f"},
    Capability{"kcbt", "\x1b[Z"},
    Capability{"kcub1", "\x1bOD"},
    Capability{"kcud1", "\x1bOB"},
    Capability{"kcuf1", "\x1bOC"},
    Capability{"kcuu1", "\x1bOA"},
    Capability{"kdch1", "\x1b[3~"},
    Capability{"kend", "\x1bOF"},
    Capability{"khome", "\x1bOH"},
    Capability{"kich1", "\x1b[2~"},
    Capability{"knp", "\x1b[6~"},
    Capability{"kpp", "\x1b[5~"},
    Capability{"kf1", "\x1bOP"},
    Capability{"kf2", "\x1bOQ"},
    Capability{"kf3", "\x1bOR"},
    Capability{"kf4", "\x1bOS"},
    Capability{"kf5", "\x1b[15~"},
    Capability{"kf6", "\x1b[17~"},
    Capability{"kf7", "\x1b[18~"},
    Capability{"kf8", "\x1b[19~"},
    Capability{"kf9", "\x1b[20~"},
    Capability{"kf10", "\x1b[21~"},
    Capability{"kf11", "\x1b[23~"},
    Capability{"kf12", "\x1b[24~"},
};

std::string hex(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        out += digits[uint8_t(c) >> 4];
        out += digits[uint8_t(c) & 15];
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex-encoded text; empty for anything that is not an even number of hex digits.
std::string unhex(std::string_view text)
{
    std::string out;
    if (text.size() % 2)
        return {};
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        out += char(hi * 16 + lo);
    }
    return out;
}

}  // namespace

std::string versionReply()
{
    return "\x1bP>|Orvane " ORVANE_VERSION "\x1b\\";
}

void Terminal::dcsDispatch()
{
    const std::string_view s = dcs_;
    if (s.size() > kOscLimit || !s.starts_with("+q"))
        return;
    // XTGETTCAP: names in hex, separated by ";". One reply per name, as kitty gives them.
    std::string_view names = s.substr(2);
    while (!names.empty()) {
        const size_t end = names.find(';');
        const std::string name = unhex(names.substr(0, end));
        names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
        const Capability* found = nullptr;
        for (const auto& c : kCapabilities)
            if (c.name == name)
                found = &c;
        if (!found) {
            reply("\x1bP0+r\x1b\\");
            continue;
        }
        reply("\x1bP1+r" + hex(found->name) + (found->value.empty() ? "" : "=" + hex(found->value)) + "\x1b\\");
    }
}

void Terminal::setDefaultColors(uint32_t foreground, uint32_t background)
{
    const bool wasDark = darkScheme(defaultBg_);
    defaultFg_ = foreground;
    defaultBg_ = background;
    if (colorSchemeReports && darkScheme(background) != wasDark)
        reportColorScheme();
}

// CSI ? 997 ; 1 n for a dark look, ; 2 n for a light one.
void Terminal::reportColorScheme()
{
    reply(darkScheme(defaultBg_) ? "\x1b[?997;1n" : "\x1b[?997;2n");
}

void Terminal::setCellPixels(int width, int height)
{
    width = std::clamp(width, 1, 1000);
    height = std::clamp(height, 1, 1000);
    if (width == images_.cellWidth && height == images_.cellHeight)
        return;
    images_.cellWidth = width;
    images_.cellHeight = height;
    if (resizeReports)
        reportSize();
}

// CSI 48 ; rows ; columns ; height ; width t: the text area in cells and in pixels.
void Terminal::reportSize()
{
    reply("\x1b[48;" + std::to_string(rows_) + ";" + std::to_string(cols_) + ";" +
          std::to_string(rows_ * images_.cellHeight) + ";" + std::to_string(cols_ * images_.cellWidth) + "t");
}

}  // namespace orvane
