// Operating system commands: window title, clipboard writes, shell-integration marks,
// colour queries and hyperlinks.
#include "Palette.h"
#include "Terminal.h"
#include "Utf8.h"

#include <charconv>

namespace orvane {

namespace {

// Decodes Base64, skipping whitespace and "="; nullopt when a character is outside the alphabet.
std::optional<std::string> decodeBase64(std::string_view in)
{
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (const char ch : in) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+')
            v = 62;
        else if (ch == '/')
            v = 63;
        else if (ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ' || ch == '=')
            continue;
        else
            return std::nullopt;
        acc = (acc << 6 | uint32_t(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// A signed decimal: optional sign, digits only, no overflow.
std::optional<int64_t> parseStatus(std::string_view s)
{
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::string_view number = s[0] == '-' ? s : digits;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (ec != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return v;
}

// A colour as X11 writes it: rgb:RRRR/GGGG/BBBB, each 8-bit channel repeated to 16 bits.
std::string x11Color(uint32_t rgb)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "rgb:";
    for (const int shift : {16, 8, 0}) {
        const uint32_t v = rgb >> shift & 0xFF;
        const char pair[] = {hex[v >> 4], hex[v & 15]};
        out.append(pair, 2).append(pair, 2);
        if (shift != 0)
            out += '/';
    }
    return out;
}

// The next ';'-separated field of `text`, which loses it and its separator.
std::string_view nextField(std::string_view& text)
{
    const size_t semi = text.find(';');
    const std::string_view field = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    return field;
}

bool isPrintableAscii(std::string_view s)
{
    for (const char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

}  // namespace

std::string sanitizeUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    auto at = [&](size_t k) { return uint8_t(bytes[k]); };
    while (i < n) {
        const uint8_t b = at(i);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        int need = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0)
                lo = 0xA0;
            if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0)
                lo = 0x90;
            if (b == 0xF4)
                hi = 0x8F;
        }
        size_t j = i + 1;
        bool ok = need > 0;
        for (int k = 0; ok && k < need; ++k, ++j) {
            if (j >= n || at(j) < (k == 0 ? lo : 0x80) || at(j) > (k == 0 ? hi : 0xBF))
                ok = false;
        }
        if (ok) {
            out.append(bytes.substr(i, j - i));
            i = j;
        } else {
            // Replace the maximal valid prefix (at least the lead byte) by one U+FFFD.
            out += "\xEF\xBF\xBD";
            i = std::max(j - 1, i + 1);
        }
    }
    return out;
}

void Terminal::oscDispatch(bool bel)
{
    state_ = VTState::Ground;
    const std::string_view payload = osc_;
    const size_t semi = payload.find(';');
    const std::string_view number = payload.substr(0, semi);
    const std::string_view text = semi == std::string_view::npos ? std::string_view() : payload.substr(semi + 1);
    if (number == "0" || number == "2")
        title = sanitizeUtf8(text);
    else if (number == "52")
        oscClipboard(text);
    else if (number == "133")
        oscMark(text);
    else if (number == "10" || number == "11")
        oscColorQuery(number == "10" ? 10 : 11, text, bel);
    else if (number == "4")
        oscPaletteQuery(text, bel);
    else if (number == "8")
        oscHyperlink(text);
    osc_.clear();
}

// OSC 10 and 11 ask for the default foreground and background; each further field applies
// to the next number, so "10;?;?" asks for both. Setting them is not supported.
void Terminal::oscColorQuery(int first, std::string_view text, bool bel)
{
    for (int code = first; code <= 11 && !text.empty(); ++code) {
        if (nextField(text) != "?")
            continue;
        reply("\x1b]" + std::to_string(code) + ';' + x11Color(code == 10 ? defaultFg_ : defaultBg_) +
              (bel ? "\a" : "\x1b\\"));
    }
}

// OSC 4 ; index ; spec pairs: a spec of "?" asks for that palette entry. The palette is fixed,
// so other specs are ignored, as are indices that are not 0 to 255.
void Terminal::oscPaletteQuery(std::string_view text, bool bel)
{
    while (!text.empty()) {
        const std::string_view index = nextField(text);
        const std::string_view spec = nextField(text);
        unsigned i = 0;
        const auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), i);
        if (spec != "?" || index.empty() || ec != std::errc() || end != index.data() + index.size() || i > 255)
            continue;
        reply("\x1b]4;" + std::to_string(i) + ';' + x11Color(Palette::indexed(uint8_t(i))) +
              (bel ? "\a" : "\x1b\\"));
    }
}

void Terminal::oscClipboard(std::string_view text)
{
    const size_t semi = text.find(';');
    if (semi == std::string_view::npos)
        return;
    const std::string_view data = text.substr(semi + 1);
    if (data == "?")
        return;
    if (auto bytes = decodeBase64(data))
        clipboard_ = sanitizeUtf8(*bytes);
}

// OSC 8 ; params ; URI: text printed from here on links to URI, until an OSC 8 with an
// empty URI. The params are key=value pairs separated by ':', of which only id is kept.
// A URI that is too long or not printable ASCII (a URI's other characters are
// percent-encoded) ends the link under way and starts none; such an id is dropped and the
// link kept. A command without the URI's field is ignored.
void Terminal::oscHyperlink(std::string_view text)
{
    const size_t semi = text.find(';');
    if (semi == std::string_view::npos)
        return;
    std::string_view params = text.substr(0, semi);
    const std::string_view uri = text.substr(semi + 1);
    std::string_view id;
    while (!params.empty()) {
        const size_t colon = params.find(':');
        const std::string_view param = params.substr(0, colon);
        params = colon == std::string_view::npos ? std::string_view() : params.substr(colon + 1);
        if (param.starts_with("id="))
            id = param.substr(3);
    }
    if (uri.empty() || uri.size() > kMaxLinkBytes || !isPrintableAscii(uri)) {
        link_.clear();
        linkId_.clear();
    } else {
        link_ = uri;
        linkId_ = id.size() <= kMaxLinkIdBytes && isPrintableAscii(id) ? id : std::string_view();
    }
    updatePenExtra();
}

void Terminal::oscMark(std::string_view text)
{
    const size_t semi = text.find(';');
    const std::string_view first = text.substr(0, semi);
    VTMark mark;
    if (first == "A") {
        mark = VTMark::promptStart();
    } else if (first == "B") {
        mark = VTMark::commandStart();
    } else if (first == "C") {
        mark = VTMark::outputStart();
    } else if (first == "D") {
        std::optional<int64_t> status;
        if (semi != std::string_view::npos) {
            std::string_view rest = text.substr(semi + 1);
            status = parseStatus(rest.substr(0, rest.find(';')));
        }
        mark = VTMark::commandEnd(status);
    } else {
        return;
    }
    renumberMarks();
    const bool full = marks.size() >= kMarksLimit;
    marks.push_back({scrollbackCount() + row_, mark});
    if (full)
        marks.erase(marks.begin(), marks.begin() + 1000);
}

}  // namespace orvane
