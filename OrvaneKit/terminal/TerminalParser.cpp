// The input side of the terminal: UTF-8 assembly, the parser state machine, C0 controls,
// ESC and CSI sequences, DEC private modes, SGR and the replies.
#include "CharWidth.h"
#include "Terminal.h"
#include "Utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orvane {

namespace {

constexpr char32_t ESC = 0x1B;

bool isPrintableAscii(uint8_t b)
{
    return b >= 0x20 && b < 0x7F;
}

// Length of the UTF-8 sequence a byte starts: 2 to 4, or 0 when it cannot start one.
int utf8Length(uint8_t b)
{
    return b < 0xC2 ? 0 : b <= 0xDF ? 2 : b <= 0xEF ? 3 : b <= 0xF4 ? 4 : 0;
}

bool isContinuation(uint8_t b)
{
    return b >= 0x80 && b <= 0xBF;
}

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kTops = 0x8080808080808080;
constexpr uint64_t kZeros = 0x30 * kOnes;

uint64_t load64(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Bit i set where byte i of the 16 at p is not a decimal digit.
uint32_t nonDigitBits16(const uint8_t* p)
{
#ifdef __SSE2__
    // As signed bytes, 0x80 and above are below '0'.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return uint32_t(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8('0')), _mm_cmpgt_epi8(v, _mm_set1_epi8('9')))));
#else
    // Bit i set where byte i of w (little-endian) is not a decimal digit. The sums stay
    // within their bytes, so every bit is exact.
    auto nonDigitBits = [](uint64_t w) {
        const uint64_t low = w & ~kTops;
        const uint64_t flags = (w | ~(low + 0x50 * kOnes) | (low + 0x46 * kOnes)) & kTops;
        return uint32_t(((flags >> 7) * 0x0102040810204080) >> 56);  // gathers the top bits
    };
    return nonDigitBits(load64(p)) | nonDigitBits(load64(p + 8)) << 8;
#endif
}

// The value of the first n (1 to 8) bytes of w, all digits, the first the most significant.
uint32_t digitsValue(uint64_t w, size_t n)
{
    uint64_t v = (w - kZeros) << (8 * (8 - n));  // leading zeros in place of the other bytes
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
    return uint32_t(v);
}

// The same for n from 1 to 4, in 32 bits.
uint32_t shortDigitsValue(uint64_t w, size_t n)
{
    uint32_t v = (uint32_t(w) - 0x30303030u) << (32 - 8 * n);
    v = (v * 10 + (v >> 8)) & 0x00FF00FF;
    return (v * 100 + (v >> 16)) & 0xFFFF;
}

// Parameter value of the n (up to 8) digits starting at p, saturated as the byte-wise
// parser saturates it.
uint32_t parameterValue(const uint8_t* p, size_t n)
{
    if (n == 0)
        return 0;
    if (n <= 4)
        return shortDigitsValue(load64(p), n);
    return std::min<uint32_t>(digitsValue(load64(p), n), 65535);
}

struct CsiScan {
    enum Result : uint8_t {
        Complete,  // parameters stored, final byte found
        Unsuited,  // something the byte-wise parser must see: give it the whole sequence
        Undecided,  // ran out of the window: try the slower scan
    };
    Result result;
    const uint8_t* final = nullptr;
    size_t count = 0;
    uint64_t colons = 0;  // bit i: parameter i follows a ':'
};

using Params = std::array<uint32_t, Terminal::kMaxParams>;

constexpr size_t kWindow = 32;
static_assert(kWindow < Terminal::kMaxParams, "a window cannot hold more parameters than kept");

// Parameters and final byte within the kWindow bytes at q, which are followed by at least
// 8 more. The positions of non-digits are found 16 bytes at a time, so moving from one
// parameter to the next is a bit operation rather than a chain of dependent loads.
CsiScan scanWindow(const uint8_t* q, Params& params)
{
    uint32_t stops = nonDigitBits16(q);  // bit i: byte i is not a digit
    size_t seen = 16;                    // bytes examined so far
    size_t count = 0;
    size_t start = 0;
    uint64_t colons = 0;
    for (;;) {
        if (stops == 0) {
            if (seen == kWindow)
                return {CsiScan::Undecided};
            stops = nonDigitBits16(q + seen) << seen;
            seen += 16;
            continue;
        }
        const size_t at = size_t(std::countr_zero(stops));
        stops &= stops - 1;
        const size_t digits = at - start;
        if (digits > 8)
            return {CsiScan::Undecided};
        const uint32_t value = parameterValue(q + start, digits);
        const uint8_t c = q[at];
        if (c == ';' || c == ':') {
            params[count++] = value;
            colons |= uint64_t(c == ':') << count;
            start = at + 1;
        } else if (c >= 0x40 && c <= 0x7E) {
            if (digits != 0)
                params[count++] = value;
            return {CsiScan::Complete, q + at, count, colons};
        } else {
            return {CsiScan::Unsuited};
        }
    }
}

// The same one parameter at a time, for sequences near the end of the buffer or long ones.
CsiScan scanBytes(const uint8_t* q, const uint8_t* end, Params& params)
{
    size_t count = 0;
    uint64_t colons = 0;
    for (;;) {
        uint32_t value = 0;
        const uint8_t* const start = q;
        for (; q < end; ++q) {
            const uint32_t d = uint32_t(*q) - '0';
            if (d > 9)
                break;
            value = std::min<uint32_t>(value * 10 + d, 65535);  // saturates as digits arrive
        }
        if (q == end)
            return {CsiScan::Unsuited};
        const uint8_t c = *q;
        if (c == ';' || c == ':') {
            if (count < params.size())
                params[count++] = value;
            if (c == ':' && count < 64)
                colons |= uint64_t(1) << count;
            ++q;
        } else if (c >= 0x40 && c <= 0x7E) {
            if (q != start && count < params.size())
                params[count++] = value;
            return {CsiScan::Complete, q, count, colons};
        } else {
            return {CsiScan::Unsuited};
        }
    }
}

}  // namespace

void Terminal::feed(std::span<const uint8_t> bytes)
{
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    while (p < end) {
        if (state_ == VTState::Ground && utf8Need_ == 0) {
            p = ground(p, end);
            if (p == end)
                break;
        } else if (state_ == VTState::Image) {
            p = imageData(p, end);
            if (p == end)
                break;
        }
        processByte(*p++);
    }
    renumberMarks();
    ++generation_;
}

// The fast path of the ground state: runs of printable ASCII, C0 controls, complete UTF-8
// characters and complete CSI sequences, handled straight from the buffer. Returns at the
// first byte it leaves to processByte (a sequence cut by the end of the buffer, a broken
// one, another escape, a string), with the parser still in the ground state.
const uint8_t* Terminal::ground(const uint8_t* p, const uint8_t* end)
{
    while (p < end) {
        const uint8_t b = *p;
        if (isPrintableAscii(b)) {
            if (slowText_) {
                if (tmuxRules)
                    printTmux(translate(b), 1);
                else
                    print(translate(b), 1);
                ++p;
            } else if (end - p >= 2 && !isPrintableAscii(p[1]) && !pendingWrap_ && col_ + 1 < cols_) {
                // A lone character (text coloured one character at a time) with room after it.
                *grid_.text(row_, size_t(col_), 1) = VTCell{b, 0, 0, penExtra_, pen_};
                lastChar_ = b;
                ++col_;
                ++p;
            } else {
                p = printAscii(p, end);
            }
        } else if (b == '\n') {
            // tmux keeps its cursor past the last column (see TerminalTmux.cpp).
            pendingWrap_ = pendingWrap_ && tmuxRules;
            if (tmuxRules)
                lastChar_ = 0;
            lineFeed();
            ++p;
        } else if (b == '\r') {
            pendingWrap_ = false;
            if (tmuxRules)
                lastChar_ = 0;
            col_ = 0;
            ++p;
        } else if (b == ESC) {
            const uint8_t* q = csiSequence(p, end);
            if (q == p)
                return p;
            if (tmuxRules)
                lastChar_ = 0;  // REP repeats nothing after a control sequence in tmux
            p = q;
        } else if (b < 0x20) {
            if (b != 0x18 && b != 0x1A)  // CAN and SUB do nothing in the ground state
                execute(b);
            ++p;
        } else if (b >= 0x80) {
            const uint8_t* q = printUtf8(p, end);
            if (q == p)
                return p;
            p = q;
        } else {
            return p;  // DEL
        }
    }
    return p;
}

// The complete, well-formed multibyte UTF-8 character at p: its scalar and length, or a
// length of 0 for anything else (the buffer ends inside it, it is broken, ASCII).
struct Utf8Char {
    char32_t c;
    int len;
};
[[gnu::always_inline]] inline Utf8Char nextUtf8(const uint8_t* p, const uint8_t* end)
{
    const int len = utf8Length(*p);
    if (len == 0 || end - p < len)
        return {0, 0};
    if (!isContinuation(p[1]) || (len > 2 && !isContinuation(p[2])) ||
        (len > 3 && !isContinuation(p[3])))
        return {0, 0};
    return {decodeUtf8(p, len), len};
}

// The characters at p that have room on the row and join nothing (no wrapping or clusters
// to think of), written straight to the row; returns the first byte it leaves. With Tmux the
// widths are glibc's, and every character of width 1 or 2 stands alone (see TerminalTmux.cpp).
template <bool Tmux>
[[gnu::always_inline]] inline const uint8_t* Terminal::printFitting(const uint8_t* p, const uint8_t* end)
{
    const int start = col_;
    const int cols = cols_;
    const VTAttrs pen = pen_;
    const uint32_t extra = penExtra_;
    VTCell* const row = grid_.keeping(row_).data();
    int col = start;
    char32_t last = 0;
    while (p < end) {
        const auto [c, len] = nextUtf8(p, end);
        if (len == 0)
            break;
        if (c < 0xA0) {  // a C1 control: not shown
            p += len;
            continue;
        }
        int width;
        if constexpr (Tmux) {
            // Characters glibc does not print and broken sequences (decoded as U+FFFD) are
            // left to the slow path, which drops them.
            width = glibcWidth(c);
            if (width <= 0 || col + width >= cols || c == kUtf8Replacement)
                break;
        } else {
            width = charWidth(c);
            if (width == 0 || col + width >= cols || isEmojiModifier(c) || isRegionalIndicator(c))
                break;
        }
        p += len;
        row[col] = VTCell{c, width == 2, 0, extra, pen};
        if (width == 2)
            row[col + 1] = VTCell{U' ', 0, 1, extra, pen};
        col += width;
        last = c;
    }
    if (col != start) {
        grid_.text(row_, size_t(start), size_t(col - start));
        col_ = col;
        lastChar_ = last;
    }
    return p;
}

// Prints the run of complete, well-formed multibyte UTF-8 characters that starts at p.
// Stops at anything else, a character the buffer ends inside included.
const uint8_t* Terminal::printUtf8(const uint8_t* p, const uint8_t* end)
{
    if (tmuxRules)
        return printUtf8Tmux(p, end);
    while (p < end) {
        if (!pendingWrap_ && !insertMode_ && !joinNext_) {
            p = printFitting<false>(p, end);
            if (p == end)
                break;
        }
        const auto [c, len] = nextUtf8(p, end);
        if (len == 0)
            break;
        p += len;
        if (c >= 0xA0)  // C1 controls are not shown
            print(c, charWidth(c));
    }
    return p;
}

// printUtf8 under tmux's rules: glibc's widths, and the clusters tmux makes.
const uint8_t* Terminal::printUtf8Tmux(const uint8_t* p, const uint8_t* end)
{
    while (p < end) {
        if (!pendingWrap_ && !insertMode_ && !joinNext_) {
            p = printFitting<true>(p, end);
            if (p == end)
                break;
        }
        const auto [c, len] = nextUtf8(p, end);
        if (len == 0)
            break;
        // A sequence that decodes to nothing valid (too long a form, a surrogate) is dropped.
        const bool valid = c != kUtf8Replacement || (len == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBD);
        p += len;
        if (valid)
            printTmux(c, glibcWidth(c));
    }
    // REP repeats no character beyond ASCII in tmux.
    lastChar_ = 0;
    return p;
}

// A CSI sequence of an optional private marker, parameters and separators, complete in the
// buffer, parsed and dispatched at once: the same as taking it byte by byte. Returns p
// itself for anything else (an escape of another kind, intermediates, controls inside, a
// marker after a parameter, a sequence the buffer ends inside), which the byte-wise path
// then takes from the start.
const uint8_t* Terminal::csiSequence(const uint8_t* p, const uint8_t* end)
{
    if (end - p < 3 || p[1] != '[')
        return p;
    if constexpr (std::endian::native == std::endian::little) {
        if (p[2] == '3' || p[2] == '4') {
            if (const uint8_t* next = sgrTrueColor(p + 2, end))
                return next;
        }
    }
    return csiGeneral(p, end);
}

// csiSequence for everything but the 24-bit colours.
const uint8_t* Terminal::csiGeneral(const uint8_t* p, const uint8_t* end)
{
    const uint8_t* q = p + 2;
    uint8_t marker = 0;
    while (q < end && *q >= '<' && *q <= '?')
        marker = *q++;
    CsiScan scan{CsiScan::Undecided};
    if constexpr (std::endian::native == std::endian::little) {
        if (size_t(end - q) >= kWindow + 8)
            scan = scanWindow(q, params_);
    }
    if (scan.result == CsiScan::Undecided)
        scan = scanBytes(q, end, params_);
    if (scan.result != CsiScan::Complete)
        return p;
    paramCount_ = scan.count;
    subParams_ = scan.colons;
    privateMarker_ = marker;
    intermediateCount_ = 0;
    const uint8_t final = *scan.final;
    if (final == 'm' && marker == 0)
        sgr();
    else
        csiDispatch(final);
    return scan.final + 1;
}

void Terminal::processByte(uint8_t b)
{
    if (tmuxRules && (utf8Need_ > 0 || b >= 0x80)) {
        utf8ByteTmux(b);
        if (b >= 0x80)
            return;
    }
    if (utf8Need_ > 0) {
        if (b >= 0x80 && b <= 0xBF) {
            utf8_[size_t(utf8Len_++)] = b;
            if (utf8Len_ == utf8Need_) {
                const char32_t c = decodeUtf8(utf8_.data(), utf8Len_);
                utf8Len_ = utf8Need_ = 0;
                processScalar(c);
            }
            return;
        }
        utf8Len_ = utf8Need_ = 0;
        processScalar(kUtf8Replacement);
    }
    if (b < 0x80) {
        processScalar(b);
    } else if (const int len = utf8Length(b); len != 0) {
        utf8_[0] = b;
        utf8Len_ = 1;
        utf8Need_ = len;
    } else {
        processScalar(kUtf8Replacement);
    }
}

// A byte of UTF-8 outside the fast path, under tmux's rules: a byte of 0x80 or above that cannot
// go on with the sequence under way still counts towards its length, and a broken or invalid
// sequence is dropped whole rather than shown as U+FFFD, as is a byte that cannot start one.
// A byte below 0x80 drops an unfinished sequence (the caller then takes the byte itself).
void Terminal::utf8ByteTmux(uint8_t b)
{
    if (b < 0x80) {
        utf8Len_ = utf8Need_ = 0;
        return;
    }
    if (state_ == VTState::Ground)
        lastChar_ = 0;  // REP repeats no character beyond ASCII in tmux
    if (utf8Need_ == 0) {
        if (const int len = utf8Length(b); len != 0) {
            utf8_[0] = b;
            utf8Len_ = 1;
            utf8Need_ = len;
        }
        return;
    }
    utf8_[size_t(utf8Len_++)] = b;
    if (utf8Len_ < utf8Need_)
        return;
    const int len = utf8Len_;
    utf8Len_ = utf8Need_ = 0;
    for (int i = 1; i < len; ++i)
        if (!isContinuation(utf8_[size_t(i)]))
            return;
    const char32_t c = decodeUtf8(utf8_.data(), len);
    if (c == kUtf8Replacement && !(len == 3 && utf8_[0] == 0xEF && utf8_[1] == 0xBF && utf8_[2] == 0xBD))
        return;
    processScalar(c);
}

void Terminal::processScalar(char32_t c)
{
    if (c == 0x18 || c == 0x1A) {  // CAN, SUB
        if (state_ == VTState::Image || state_ == VTState::ImageEscape)
            endImage(false);
        state_ = VTState::Ground;
        return;
    }
    switch (state_) {
    case VTState::Ground:
        if (c >= 0x80 && c < 0xA0)
            break;  // a C1 control: not shown
        if (c >= 0x20 && c != 0x7F && tmuxRules) {
            printTmux(translate(c), glibcWidth(c));
            if (c >= 0x80)
                lastChar_ = 0;  // REP repeats no character beyond ASCII in tmux
        } else if (c >= 0x20 && c != 0x7F) {
            print(translate(c), charWidth(c));
        } else if (c == ESC) {
            enterEscape();
        } else {
            execute(c);
        }
        break;
    case VTState::Escape:
        escapeChar(c);
        break;
    case VTState::EscIntermediate:
        if (c >= 0x20 && c <= 0x2F) {
            if (intermediateCount_ < intermediates_.size())
                intermediates_[intermediateCount_] = uint8_t(c);
            ++intermediateCount_;
        } else if (c == ESC) {
            enterEscape();
        } else if (c < 0x30) {
            execute(c);
        } else {
            state_ = VTState::Ground;
            escFinal(c);
        }
        break;
    case VTState::Csi:
        csiByte(c);
        break;
    case VTState::Osc:
        if (c == ESC) {
            state_ = VTState::OscEscape;
        } else if (c == 0x07) {
            oscDispatch(true);
        } else if (osc_.size() <= kOscLimit) {
            appendUtf8(osc_, c);
        }
        break;
    case VTState::OscEscape:
        oscDispatch(false);
        if (c != '\\') {
            enterEscape();
            escapeChar(c);
        }
        break;
    case VTState::IgnoreString:
        if (c == 0x07)
            state_ = VTState::Ground;
        else if (c == ESC)
            state_ = VTState::IgnoreStringEscape;
        break;
    case VTState::IgnoreStringEscape:
        state_ = c == '\\' ? VTState::Ground : VTState::IgnoreString;
        break;
    case VTState::Dcs:
        if (c == 0x07) {
            state_ = VTState::Ground;
            dcsDispatch();
        } else if (c == ESC) {
            state_ = VTState::DcsEscape;
        } else if (c == 'q' && !tmuxRules && dcs_.find_first_not_of("0123456789;") == std::string::npos) {
            beginSixel();
        } else if (dcs_.size() <= kOscLimit) {
            appendUtf8(dcs_, c);
        }
        break;
    case VTState::DcsEscape:
        if (c == '\\') {
            state_ = VTState::Ground;
            dcsDispatch();
        } else {
            state_ = VTState::Dcs;
        }
        break;
    case VTState::ApcStart:
        if (c == 'G') {
            beginGraphics();
        } else {
            state_ = VTState::IgnoreString;
            processScalar(c);
        }
        break;
    case VTState::Image:
        if (c == ESC) {
            state_ = VTState::ImageEscape;
        } else if (c == 0x07) {
            state_ = VTState::Ground;
            endImage(true);
        } else if (c < 0x80) {
            const uint8_t b = uint8_t(c);
            imageData(&b, &b + 1);
        }
        break;
    case VTState::ImageEscape:
        // ST ends the image; another escape ends a sixel image too and cancels a graphics command.
        state_ = VTState::Ground;
        endImage(c == '\\' || images_.input == TerminalImages::Input::Sixel);
        if (c != '\\') {
            enterEscape();
            escapeChar(c);
        }
        break;
    }
}

void Terminal::execute(char32_t c)
{
    if (tmuxRules)
        lastChar_ = 0;  // REP repeats nothing after a control in tmux
    switch (c) {
    case 0x07:  // BEL
        bell_ = true;
        break;
    case 0x08:  // BS
        if (pastLastColumn()) {
            // tmux: from one past the last column to the last column.
            pendingWrap_ = false;
        } else if (tmuxRules && col_ == 0 && row_ > 0 && std::as_const(grid_)[row_ - 1].wrapped) {
            // tmux: from the first column of a row the row above wraps into, to the end of that row.
            --row_;
            col_ = cols_ - 1;
        } else {
            pendingWrap_ = false;
            col_ = std::max(col_ - 1, 0);
        }
        break;
    case 0x09:  // HT
        horizontalTab();
        break;
    case 0x0A:  // LF
    case 0x0B:  // VT
    case 0x0C:  // FF
        pendingWrap_ = pendingWrap_ && tmuxRules;  // tmux keeps its cursor past the last column
        lineFeed();
        break;
    case 0x0D:  // CR
        pendingWrap_ = false;
        col_ = 0;
        break;
    case 0x0E:  // SO
    case 0x0F:  // SI
        charsets_.shifted = c == 0x0E;
        textPathChanged();
        break;
    default:
        break;
    }
}

void Terminal::enterEscape()
{
    state_ = VTState::Escape;
    intermediateCount_ = 0;
}

void Terminal::escapeChar(char32_t c)
{
    state_ = VTState::Ground;
    if (tmuxRules && c != '[')
        lastChar_ = 0;  // REP repeats nothing after an escape sequence or a string in tmux
    switch (c) {
    case 'P':
        state_ = VTState::Dcs;
        dcs_.clear();
        return;
    case 'X':
    case '^':
        state_ = VTState::IgnoreString;
        return;
    case '_':
        // tmux 3.3a keeps no images: in its panes they are skipped, as tmux skips them.
        state_ = tmuxRules ? VTState::IgnoreString : VTState::ApcStart;
        return;
    case '[':
        state_ = VTState::Csi;
        paramCount_ = 0;
        subParams_ = 0;
        curParam_ = 0;
        haveParam_ = false;
        privateMarker_ = 0;
        intermediateCount_ = 0;
        return;
    case ']':
        state_ = VTState::Osc;
        osc_.clear();
        return;
    default:
        break;
    }
    if (c >= 0x20 && c <= 0x2F) {
        intermediates_[0] = uint8_t(c);
        intermediateCount_ = 1;
        state_ = VTState::EscIntermediate;
        return;
    }
    escFinal(c);
}

void Terminal::escFinal(char32_t c)
{
    if (intermediateCount_ > 0) {
        const uint8_t first = intermediates_[0];
        const bool one = intermediateCount_ == 1;
        intermediateCount_ = 0;
        if (first == '(' || first == ')') {
            // Designation of G0 or G1; sets other than DEC graphics are taken as ASCII. tmux
            // knows only those two and ignores the designation of any other.
            if (tmuxRules && !(one && (c == '0' || c == 'B')))
                return;
            (first == '(' ? charsets_.g0Graphics : charsets_.g1Graphics) = one && c == '0';
            textPathChanged();
        } else if (first == '#' && one && c == '8') {
            screenAlignment();
        }
        return;
    }
    switch (c) {
    case '7':
        saveCursor();
        break;
    case '8':
        restoreCursor();
        break;
    case 'D':
        pendingWrap_ = pendingWrap_ && tmuxRules;  // tmux keeps its cursor past the last column
        lineFeed();
        break;
    case 'E':
        col_ = 0;
        pendingWrap_ = false;
        lineFeed();
        break;
    case 'H':
        if (col_ < cols_)
            tabs_[size_t(col_)] = true;
        break;
    case 'M':
        pendingWrap_ = pendingWrap_ && tmuxRules;
        reverseIndex();
        break;
    case 'c':
        fullReset();
        break;
    case '=':
        appKeypad = true;
        break;
    case '>':
        appKeypad = false;
        break;
    default:
        break;
    }
}

void Terminal::csiByte(char32_t c)
{
    if (c >= '0' && c <= '9') {
        curParam_ = std::min<uint32_t>(curParam_ * 10 + uint32_t(c - '0'), 65535);
        haveParam_ = true;
    } else if (c == ';' || c == ':') {
        if (paramCount_ < kMaxParams)
            params_[paramCount_++] = curParam_;
        if (c == ':' && paramCount_ < 64)
            subParams_ |= uint64_t(1) << paramCount_;
        curParam_ = 0;
        haveParam_ = false;
    } else if (c == '<' || c == '=' || c == '>' || c == '?') {
        if (paramCount_ == 0 && !haveParam_)
            privateMarker_ = uint8_t(c);
    } else if (c >= 0x20 && c <= 0x2F) {
        if (intermediateCount_ < intermediates_.size())
            intermediates_[intermediateCount_] = uint8_t(c);
        ++intermediateCount_;
    } else if (c == ESC) {
        enterEscape();
    } else if (c < 0x20) {
        execute(c);
    } else if (c >= 0x40 && c <= 0x7E) {
        if (haveParam_ && paramCount_ < kMaxParams)
            params_[paramCount_++] = curParam_;
        state_ = VTState::Ground;
        csiDispatch(c);
        if (tmuxRules)
            lastChar_ = 0;  // REP repeats nothing after a control sequence in tmux
    }
    // DEL and anything above 0x7E: ignored.
}

void Terminal::reply(std::string_view bytes)
{
    // A program that asks without ever reading the answers gets no more of them: what is
    // owed stays bounded however much it asks between two takeResponses().
    if (responses_.size() + bytes.size() > kMaxResponseBytes)
        return;
    responses_.insert(responses_.end(), bytes.begin(), bytes.end());
}

void Terminal::csiDispatch(char32_t final)
{
    if (intermediateCount_ > 0) {
        if (final == 'p' && intermediateCount_ == 1 && intermediates_[0] == '!' && !tmuxRules)
            softReset();  // DECSTR, which tmux does not know
        else if (final == 'p' && intermediateCount_ == 1 && intermediates_[0] == '$' &&
                 (privateMarker_ == 0 || privateMarker_ == '?'))
            requestMode(privateMarker_ == '?');
        else if (final == 'q' && intermediateCount_ == 1 && intermediates_[0] == ' ' && privateMarker_ == 0 &&
                 param(0) <= 6)
            cursorShape_ = param(0) == 0 ? defaultCursorShape_ : VTCursorShape(param(0));
        return;
    }
    const uint32_t p0 = param(0);
    const int n = p0 == 0 ? 1 : int(p0);

    if (privateMarker_ != 0) {
        if (privateMarker_ == '?') {
            switch (final) {
            case 'J':  // DECSED and DECSEL, which tmux does not know
                if (!tmuxRules)
                    eraseInDisplay(p0);
                break;
            case 'K':
                if (!tmuxRules)
                    eraseInLine(p0);
                break;
            case 'h':
                decPrivateMode(true);
                break;
            case 'l':
                decPrivateMode(false);
                break;
            case 'u':
                keyboardModes(p0);
                break;
            case 'n':
                if (p0 == 996)
                    reportColorScheme();
                break;
            case 'S':
                xtsmGraphics();
                break;
            default:
                break;
            }
        } else if (privateMarker_ == '>' && final == 'c') {
            reply("\x1b[>0;10;1c");
        } else if (privateMarker_ == '>' && final == 'q' && p0 == 0) {
            reply(versionReply());  // XTVERSION
        } else if (final == 'u') {
            keyboardModes(p0);
        }
        return;
    }

    switch (final) {
    case '@':
        insertChars(n);
        break;
    case 'A':
        cursorUp(n);
        break;
    // tmux does not know VPR (e), HPR (a) or CHT (I).
    case 'e':
        if (tmuxRules)
            break;
        [[fallthrough]];
    case 'B':
        cursorDown(n);
        break;
    case 'a':
        if (tmuxRules)
            break;
        [[fallthrough]];
    case 'C':
        setCursor(row_, col_ + n);
        break;
    case 'D':
        // tmux counts from one past the last column.
        setCursor(row_, std::max((pastLastColumn() ? cols_ : col_) - n, 0));
        break;
    case 'E':
        cursorDown(n);
        col_ = 0;
        break;
    case 'F':
        cursorUp(n);
        col_ = 0;
        break;
    case 'G':
    case '`':
        setCursor(row_, n - 1);
        break;
    case 'H':
    case 'f': {
        const uint32_t p1 = param(1);
        cursorTo(n - 1, (p1 == 0 ? 1 : int(p1)) - 1);
        break;
    }
    case 'I':
        if (tmuxRules)
            break;
        for (int i = 0; i < std::min(n, cols_); ++i)
            horizontalTab();
        break;
    case 'J':
        eraseInDisplay(p0);
        break;
    case 'K':
        eraseInLine(p0);
        break;
    case 'L':
        insertLines(n);
        break;
    case 'M':
        deleteLines(n);
        break;
    case 'P':
        deleteChars(n);
        break;
    case 'S':
        scrollUp(n);
        break;
    case 'T':
        scrollDown(n);
        break;
    case 'X':
        if (!pastLastColumn())  // tmux erases nothing from past the last column
            eraseCells(row_, col_, std::min(cols_, col_ + n));
        break;
    case 'Z':
        for (int i = 0; i < std::min(n, cols_); ++i)
            backTab();
        break;
    case 'b':
        repeatLast(n);
        break;
    case 'c':
        if (p0 == 0)
            reply("\x1b[?62;4;22c");
        break;
    case 'd': {
        const bool keep = pastLastColumn();  // tmux keeps its cursor past the last column
        cursorTo(n - 1, col_);
        pendingWrap_ = keep;
        break;
    }
    case 'g':
        if (p0 == 0 && col_ < cols_)
            tabs_[size_t(col_)] = false;
        else if (p0 == 3)
            std::fill(tabs_.begin(), tabs_.end(), false);
        break;
    case 'h':
    case 'l':
        for (size_t i = 0; i < paramCount_; ++i) {
            if (params_[i] == 4) {
                insertMode_ = final == 'h';
                textPathChanged();
            }
        }
        break;
    case 'm':
        sgr();
        break;
    case 'n':
        if (p0 == 5) {
            reply("\x1b[0n");
        } else if (p0 == 6) {
            const int row = originMode_ ? row_ - scrollTop_ : row_;
            const std::string r = "\x1b[" + std::to_string(row + 1) + ";" +
                                  std::to_string(std::min(col_, cols_ - 1) + 1) + "R";
            reply(r);
        }
        break;
    case 'r': {
        const int t = n - 1;
        const uint32_t p1 = param(1);
        const int b = (paramCount_ > 1 && p1 != 0 ? int(p1) : rows_) - 1;
        if (t < b && b < rows_) {
            scrollTop_ = t;
            scrollBot_ = b;
            // tmux homes the cursor to the screen's corner even under origin mode.
            if (tmuxRules)
                setCursor(0, 0);
            else
                cursorTo(0, 0);
        }
        break;
    }
    case 's':
        saveCursor();
        break;
    case 't':
        windowSizeReport(p0);
        break;
    case 'u':
        restoreCursor();
        break;
    default:
        break;
    }
}

// The progressive keyboard protocol: CSI ? u asks for the flags, CSI > u pushes, CSI < u pops,
// CSI = u sets; each screen has its own.
void Terminal::keyboardModes(uint32_t p0)
{
    KeyboardModes& modes = keyboard_[inAltScreen() ? 1 : 0];
    switch (privateMarker_) {
    case '?': reply("\x1b[?" + std::to_string(modes.flags) + "u"); break;
    case '>': modes.push(p0); break;
    case '<': modes.pop(p0); break;
    case '=': modes.set(p0, param(1)); break;
    default: break;
    }
}

void Terminal::decPrivateMode(bool set)
{
    for (size_t i = 0; i < paramCount_; ++i) {
        const uint32_t mode = params_[i];
        switch (mode) {
        case 1:
            appCursorKeys = set;
            break;
        case 3:
            // DECCOLM: tmux keeps its width but homes the cursor and clears the screen.
            if (tmuxRules) {
                cursorTo(0, 0);
                for (int r = 0; r < rows_; ++r)
                    eraseCells(r, 0, cols_);
            }
            break;
        case 6:
            originMode_ = set;
            cursorTo(0, 0);
            break;
        case 7:
            autowrap = set;
            break;
        case 25:
            cursorVisible = set;
            break;
        case 80:
            images_.sixelDisplayMode = set;  // DECSDM
            break;
        case 47:
        case 1047:
        case 1049:
            if (set)
                enterAltScreen();
            else
                leaveAltScreen(mode == 1049 || !tmuxRules);  // tmux restores it only for 1049
            break;
        case 1000:
        case 1002:
        case 1003:
            if (set)
                mouseTracking = std::max(mouseTracking, int(mode));
            else if (mode == 1000 || mouseTracking == int(mode))
                mouseTracking = 0;
            break;
        case 1004:
            focusEvents = set;
            break;
        case 1007:
            alternateScroll = set;
            break;
        case 1006:
            mouseSGR = set;
            break;
        case 2004:
            bracketedPaste = set;
            break;
        case 2026:
            synchronizedOutput = set;
            break;
        case 2031:
            colorSchemeReports = set;
            break;
        case 2048:
            resizeReports = set;
            if (set)
                reportSize();
            break;
        default:
            break;
        }
    }
}

// DECRQM (CSI Ps $ p, CSI ? Ps $ p): whether a mode is set (1), reset (2) or not known here (0),
// as CSI Ps ; Pm $ y with the request's '?'.
void Terminal::requestMode(bool dec)
{
    const uint32_t mode = param(0);
    std::optional<bool> set;
    if (!dec) {
        if (mode == 4)
            set = insertMode_;
    } else {
        switch (mode) {
        case 1:
            set = appCursorKeys;
            break;
        case 6:
            set = originMode_;
            break;
        case 7:
            set = autowrap;
            break;
        case 25:
            set = cursorVisible;
            break;
        case 80:
            set = images_.sixelDisplayMode;
            break;
        case 47:
        case 1047:
        case 1049:
            set = inAltScreen();
            break;
        case 1000:
        case 1002:
        case 1003:
            set = mouseTracking == int(mode);
            break;
        case 1004:
            set = focusEvents;
            break;
        case 1006:
            set = mouseSGR;
            break;
        case 1007:
            set = alternateScroll;
            break;
        case 2004:
            set = bracketedPaste;
            break;
        case 2026:
            set = synchronizedOutput;
            break;
        case 2031:
            set = colorSchemeReports;
            break;
        case 2048:
            set = resizeReports;
            break;
        default:
            break;
        }
    }
    const char* value = !set ? "0" : *set ? "1" : "2";
    reply(std::string(dec ? "\x1b[?" : "\x1b[") + std::to_string(mode) + ";" + value + "$y");
}

void Terminal::sgr()
{
    if (paramCount_ == 0) {
        pen_ = {};
        setUnderlineColor(VTColor());
        return;
    }
    for (size_t i = 0; i < paramCount_; ++i) {
        const uint32_t p = params_[i];
        if (subParams_ != 0 && i + 1 < paramCount_ && isSubParam(i + 1)) {
            i = sgrSubParams(i, paramCount_) - 1;
            continue;
        }
        switch (p) {
        case 0:
            pen_ = {};
            setUnderlineColor(VTColor());
            break;
        case 1:
            pen_.bold = 1;
            break;
        case 2:
            pen_.dim = 1;
            break;
        case 3:
            pen_.italic = 1;
            break;
        case 4:
            pen_.setUnderline(VTUnderline::Single);
            break;
        case 5:
        case 6:
            pen_.blink = 1;
            break;
        case 7:
            pen_.inverse = 1;
            break;
        case 8:
            pen_.hidden = 1;
            break;
        case 9:
            pen_.strike = 1;
            break;
        case 21:
            pen_.setUnderline(VTUnderline::Double);
            break;
        case 22:
            pen_.bold = 0;
            pen_.dim = 0;
            break;
        case 23:
            pen_.italic = 0;
            break;
        case 24:
            pen_.setUnderline(VTUnderline::None);
            break;
        case 25:
            pen_.blink = 0;
            break;
        case 27:
            pen_.inverse = 0;
            break;
        case 28:
            pen_.hidden = 0;
            break;
        case 29:
            pen_.strike = 0;
            break;
        case 53:
            pen_.overline = 1;
            break;
        case 55:
            pen_.overline = 0;
            break;
        case 38:
        case 48:
        case 58:
            i = sgrExtendedColor(i, p);
            break;
        case 39:
            pen_.setFg(VTColor::defaultColor());
            break;
        case 49:
            pen_.setBg(VTColor::defaultColor());
            break;
        case 59:
            setUnderlineColor(VTColor());
            break;
        default:
            if (p >= 30 && p <= 37)
                pen_.setFg(VTColor::indexed(uint8_t(p - 30)));
            else if (p >= 40 && p <= 47)
                pen_.setBg(VTColor::indexed(uint8_t(p - 40)));
            else if (p >= 90 && p <= 97)
                pen_.setFg(VTColor::indexed(uint8_t(p - 82)));
            else if (p >= 100 && p <= 107)
                pen_.setBg(VTColor::indexed(uint8_t(p - 92)));
            break;
        }
    }
}

// Sets the colour an SGR 38 (text), 48 (background) or 58 (underline) selects.
void Terminal::sgrSetColor(uint32_t code, VTColor c)
{
    if (code == 38)
        pen_.setFg(c);
    else if (code == 48)
        pen_.setBg(c);
    else
        setUnderlineColor(c);
}

// Parameter i followed by sub-parameters (i + 1 up to the next ';'): 4:n sets an underline
// style, 38/48/58:5:n an indexed colour, 38/48/58:2:[colour space]:r:g:b a 24-bit one
// (the colour space may be left out). Anything else with sub-parameters is ignored as a
// whole. Returns the position after the group.
size_t Terminal::sgrSubParams(size_t i, size_t end)
{
    size_t next = i + 1;
    while (next < end && isSubParam(next))
        ++next;
    const uint32_t code = params_[i];
    const uint32_t* sub = params_.data() + i + 1;
    const size_t n = next - i - 1;
    auto component = [](uint32_t v) { return uint8_t(std::min<uint32_t>(v, 255)); };
    if (code == 4) {
        if (sub[0] <= 5)
            pen_.setUnderline(static_cast<VTUnderline>(sub[0]));
    } else if (code == 38 || code == 48 || code == 58) {
        if (sub[0] == 5 && n >= 2)
            sgrSetColor(code, VTColor::indexed(component(sub[1])));
        else if (sub[0] == 2 && n >= 5)
            sgrSetColor(code, VTColor::rgb(component(sub[2]), component(sub[3]), component(sub[4])));
        else if (sub[0] == 2 && n == 4)
            sgrSetColor(code, VTColor::rgb(component(sub[1]), component(sub[2]), component(sub[3])));
    }
    return next;
}

// A 24-bit colour, 38;2;R;G;B m or 48;2;R;G;B m with components of one to three digits,
// recognised whole from the parameter bytes at q: programs that colour text one character
// at a time send one before every character. Has the effect sgr() has on the same
// parameters (the parser's parameter scratch is left alone; every sequence resets it).
// Returns the byte after the final, or nullptr when the bytes are anything else.
const uint8_t* Terminal::sgrTrueColor(const uint8_t* q, const uint8_t* end)
{
    constexpr uint64_t kFg = uint64_t('3') | uint64_t('8') << 8 | uint64_t(';') << 16 |
                             uint64_t('2') << 24 | uint64_t(';') << 32;
    constexpr uint64_t kBg = kFg ^ ('3' ^ '4');
    if (end - q < 5 + 16 + 8)
        return nullptr;
    const uint64_t head = load64(q) & 0xFFFFFFFFFF;
    if (head != kFg && head != kBg)
        return nullptr;
    const uint8_t* const c = q + 5;
    uint32_t stops = nonDigitBits16(c);
    const size_t r = size_t(std::countr_zero(stops));
    stops &= stops - 1;
    const size_t g = size_t(std::countr_zero(stops));
    stops &= stops - 1;
    const size_t b = size_t(std::countr_zero(stops));
    // One to three digits each (so b < 16), separated by semicolons, ended by 'm'.
    if (r - 1 > 2 || g - r - 2 > 2 || b - g - 2 > 2 || c[r] != ';' || c[g] != ';' || c[b] != 'm')
        return nullptr;
    auto component = [](const uint8_t* digits, size_t n) {
        return uint8_t(std::min<uint32_t>(shortDigitsValue(load64(digits), n), 255));
    };
    const VTColor color =
        VTColor::rgb(component(c, r), component(c + r + 1, g - r - 1), component(c + g + 1, b - g - 1));
    if (head == kFg)
        pen_.setFg(color);
    else
        pen_.setBg(color);
    return c + b + 1;
}

// Reads a 38, 48 or 58 colour given as ';' parameters at position i; returns the last
// position consumed.
size_t Terminal::sgrExtendedColor(size_t i, uint32_t code)
{
    const size_t left = paramCount_ - i - 1;  // parameters after the 38, 48 or 58
    if (left == 0)
        return i + 1;
    const uint32_t kind = params_[i + 1];
    if (kind == 5) {
        if (left >= 2) {
            sgrSetColor(code, VTColor::indexed(uint8_t(std::min<uint32_t>(params_[i + 2], 255))));
            return i + 2;
        }
        return paramCount_;
    }
    if (kind == 2) {
        if (left >= 4) {
            auto ch = [&](size_t k) { return uint8_t(std::min<uint32_t>(params_[k], 255)); };
            sgrSetColor(code, VTColor::rgb(ch(i + 2), ch(i + 3), ch(i + 4)));
            return i + 4;
        }
        return paramCount_;
    }
    return i + 1;
}

}  // namespace orvane
