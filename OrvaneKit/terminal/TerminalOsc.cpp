// Operating system commands: window title, clipboard writes, shell-integration marks,
// colour queries, hyperlinks, desktop notifications and the working folder.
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

// Text for the desktop: valid UTF-8 without controls or direction overrides, at most `limit`
// bytes, cut at a character's start. Line breaks stay where `lines` says, else become spaces.
std::string desktopText(std::string_view bytes, size_t limit, bool lines)
{
    const std::string valid = sanitizeUtf8(bytes);
    std::string out;
    for (size_t i = 0; i < valid.size();) {
        const auto b = static_cast<unsigned char>(valid[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        const std::string_view ch(valid.data() + i, n);
        const char32_t c = n == 1 ? b : decodeUtf8(reinterpret_cast<const uint8_t*>(valid.data() + i), int(n));
        i += n;
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
        if (bidi || (control && c != '\n'))
            continue;
        if (out.size() + n > limit)
            break;
        out.append(control && !lines ? " " : ch);
    }
    return out;
}

constexpr size_t kNotificationTitle = 256;
constexpr size_t kNotificationBody = 1024;

// "%2F" and the like in a file URL's path.
std::optional<std::string> percentDecoded(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        unsigned v = 0;
        if (i + 2 >= s.size())
            return std::nullopt;
        const auto [end, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
        if (ec != std::errc() || end != s.data() + i + 3 || v == 0)
            return std::nullopt;
        out += char(v);
        i += 2;
    }
    return out;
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
    else if (number == "7")
        oscFolder(text);
    else if (number == "9" && !text.starts_with("4;"))  // 9;4 is a progress bar, not a message
        notify("", text);
    else if (number == "777") {
        std::string_view rest = text;
        if (nextField(rest) == "notify") {
            const std::string_view heading = nextField(rest);
            notify(heading, rest);
        }
    } else if (number == "99")
        oscNotification(text);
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

void Terminal::notify(std::string_view heading, std::string_view body)
{
    if (notifications_.size() >= kMaxNotifications)
        return;
    DesktopNotification n{desktopText(heading, kNotificationTitle, false),
                          desktopText(body, kNotificationBody, true)};
    if (!n.title.empty() || !n.body.empty())
        notifications_.push_back(std::move(n));
}

// OSC 99 ; key=value:key=value ; payload. The payload is the title (p=title, the default) or
// the body (p=body), in base64 with e=1; d=0 says more chunks follow. Only the notification
// under way is kept, its parts bounded.
void Terminal::oscNotification(std::string_view text)
{
    std::string_view meta = nextField(text);
    bool done = true, body = false, base64 = false;
    std::string_view id;
    while (!meta.empty()) {
        const size_t colon = meta.find(':');
        const std::string_view pair = meta.substr(0, colon);
        meta = colon == std::string_view::npos ? std::string_view() : meta.substr(colon + 1);
        const size_t eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (key == "d")
            done = value != "0";
        else if (key == "p")
            body = value == "body";
        else if (key == "e")
            base64 = value == "1";
        else if (key == "i")
            id = value.substr(0, 64);
    }
    if (pendingNotification_.id != id) {
        pendingNotification_ = {};
        pendingNotification_.id = std::string(id);
    }
    std::string payload(text);
    if (base64)
        payload = decodeBase64(text).value_or(std::string());
    std::string& part = body ? pendingNotification_.body : pendingNotification_.title;
    const size_t room = kNotificationBody * 4 - std::min(part.size(), kNotificationBody * 4);
    part.append(payload, 0, room);
    if (done) {
        notify(pendingNotification_.title, pendingNotification_.body);
        pendingNotification_ = {};
    }
}

// OSC 7 ; file://host/path: the folder the shell is in, on that host.
void Terminal::oscFolder(std::string_view text)
{
    constexpr std::string_view scheme = "file://";
    if (!text.starts_with(scheme) || text.size() > kOscLimit)
        return;
    text.remove_prefix(scheme.size());
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return;
    const std::string_view host = text.substr(0, slash);
    const auto path = percentDecoded(text.substr(slash));
    if (!path || !isPrintableAscii(host) || sanitizeUtf8(*path) != *path)
        return;
    folderHost = std::string(host);
    folder = *path;
}

}  // namespace orvane
