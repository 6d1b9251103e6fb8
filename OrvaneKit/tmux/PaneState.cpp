#include "PaneState.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <span>

namespace orvane {

const std::string_view kPaneStateFormat =
    "R|#{pane_id}|#{window_id}|#{pane_active}|#{pane_left}|#{pane_top}|#{pane_width}|#{pane_height}"
    "|#{cursor_x}|#{cursor_y}|#{cursor_flag}|#{alternate_on}|#{alternate_saved_x}|#{alternate_saved_y}"
    "|#{keypad_cursor_flag}|#{keypad_flag}|#{insert_flag}|#{origin_flag}|#{wrap_flag}"
    "|#{mouse_standard_flag}|#{mouse_button_flag}|#{mouse_all_flag}|#{mouse_sgr_flag}|#{mouse_utf8_flag}"
    "|#{bracket_paste_flag}|#{scroll_region_upper}|#{scroll_region_lower}|#{history_size}";

namespace {

constexpr size_t kFields = 27;

// Decimal digits only (no sign, no blanks) that fit in int64_t.
std::optional<int64_t> decimal(std::string_view s)
{
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::optional<uint32_t> tagged(std::string_view s, char tag)
{
    if (!isTmuxId(s, tag))
        return std::nullopt;
    return uint32_t(*decimal(s.substr(1)));
}

int clampTo(int64_t v, int lo, int hi)
{
    return int(std::clamp<int64_t>(v, lo, hi));
}

void append(Bytes& out, std::string_view s)
{
    out.insert(out.end(), s.begin(), s.end());
}

std::string cup(int row, int col)
{
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// A capture line as `capture-pane -e` writes it holds text and SGR sequences only. Anything
// else (controls, other escape sequences, an unfinished one that would swallow what follows)
// is left out, so a line cannot move the cursor, switch screens or set modes.
void appendLine(Bytes& out, std::span<const uint8_t> line)
{
    for (size_t i = 0; i < line.size(); ++i) {
        const uint8_t c = line[i];
        if (c != 0x1b) {
            if (c >= 0x20 && c != 0x7f)
                out.push_back(c);
            continue;
        }
        if (i + 1 >= line.size() || line[i + 1] != '[')
            continue;  // only the ESC goes
        // CSI: parameter bytes, intermediate bytes, a final byte.
        size_t end = i + 2;
        bool sgrParameters = true;
        while (end < line.size() && line[end] >= 0x30 && line[end] <= 0x3f) {
            sgrParameters = sgrParameters && (std::isdigit(line[end]) || line[end] == ';' || line[end] == ':');
            ++end;
        }
        const size_t intermediates = end;
        while (end < line.size() && line[end] >= 0x20 && line[end] <= 0x2f)
            ++end;
        if (end == line.size()) {
            i = end;  // unfinished: the rest of the line goes
        } else if (line[end] >= 0x40 && line[end] <= 0x7e) {
            if (line[end] == 'm' && sgrParameters && intermediates == end)
                out.insert(out.end(), line.begin() + std::ptrdiff_t(i), line.begin() + std::ptrdiff_t(end) + 1);
            i = end;
        } else {
            i = end - 1;  // broken off: the sequence so far goes
        }
    }
}

// Writes screen rows from the top, each from its first column; the pen carries from row to
// row as it does in tmux's capture, which writes attributes only where they change.
void writeRows(Bytes& out, const std::vector<Bytes>& rows, int height)
{
    const size_t n = std::min(rows.size(), size_t(std::max(height, 0)));
    for (size_t r = 0; r < n; ++r) {
        append(out, cup(int(r), 0));
        appendLine(out, rows[r]);
    }
}

}  // namespace

std::optional<PaneState> parsePaneState(std::string_view row)
{
    if (!row.starts_with("R|"))
        return std::nullopt;
    row.remove_prefix(2);
    std::array<std::string_view, kFields> f;
    size_t count = 0;
    while (true) {
        const auto bar = row.find('|');
        if (count == kFields)
            return std::nullopt;
        f[count++] = row.substr(0, bar);
        if (bar == std::string_view::npos)
            break;
        row.remove_prefix(bar + 1);
    }
    if (count != kFields)
        return std::nullopt;

    const auto id = tagged(f[0], '%');
    const auto window = tagged(f[1], '@');
    const auto left = decimal(f[3]), top = decimal(f[4]), width = decimal(f[5]), height = decimal(f[6]);
    const auto cx = decimal(f[7]), cy = decimal(f[8]);
    const auto history = decimal(f[26]);
    if (!id || !window || !left || !top || !width || !height || !cx || !cy || !history)
        return std::nullopt;
    auto flag = [&](size_t i) { return f[i] == "1"; };

    PaneState s;
    s.id = *id;
    s.window = *window;
    s.active = flag(2);
    s.left = clampTo(*left, 0, kMaxPaneCells);
    s.top = clampTo(*top, 0, kMaxPaneCells);
    s.width = clampTo(*width, 1, kMaxPaneCells);
    s.height = clampTo(*height, 1, kMaxPaneCells);
    s.cursorX = clampTo(*cx, 0, s.width - 1);
    s.cursorY = clampTo(*cy, 0, s.height - 1);
    s.cursorVisible = flag(9);
    s.alternate = flag(10);
    // Outside the alternate screen tmux has no saved cursor and prints 4294967295.
    auto inside = [&](size_t i, int size) {
        const auto v = decimal(f[i]);
        return v && *v < size ? int(*v) : 0;
    };
    s.alternateSavedX = inside(11, s.width);
    s.alternateSavedY = inside(12, s.height);
    s.appCursorKeys = flag(13);
    s.appKeypad = flag(14);
    s.insert = flag(15);
    s.origin = flag(16);
    s.wrap = flag(17);
    s.mouse = flag(20) ? 1003 : flag(19) ? 1002 : flag(18) ? 1000 : 0;
    s.mouseSGR = flag(21);
    s.mouseUTF8 = flag(22);
    if (f[23] == "1" || f[23] == "0")
        s.bracketedPaste = f[23] == "1";
    // An empty or broken region is the whole pane, as tmux has it after a reset.
    const int upper = clampTo(decimal(f[24]).value_or(0), 0, s.height - 1);
    const int lower = clampTo(decimal(f[25]).value_or(s.height - 1), 0, s.height - 1);
    s.scrollTop = upper < lower ? upper : 0;
    s.scrollBottom = upper < lower ? lower : s.height - 1;
    s.historySize = *history;
    return s;
}

std::vector<PaneState> parsePaneStates(const std::vector<std::string>& rows)
{
    std::vector<PaneState> out;
    for (const std::string& row : rows)
        if (auto s = parsePaneState(row))
            out.push_back(*s);
    return out;
}

std::string modeBytes(const PaneState& s)
{
    auto mode = [](int n, bool on) { return "\x1b[?" + std::to_string(n) + (on ? "h" : "l"); };
    std::string out;
    out += mode(1, s.appCursorKeys);
    out += s.appKeypad ? "\x1b=" : "\x1b>";
    out += mode(7, s.wrap);
    out += mode(25, s.cursorVisible);
    // Our emulator keeps the highest tracking mode set; resetting 1000 turns all of them off.
    out += mode(1000, false);
    if (s.mouse != 0)
        out += mode(s.mouse, true);
    out += mode(1006, s.mouseSGR);
    if (s.bracketedPaste)
        out += mode(2004, *s.bracketedPaste);
    out += "\x1b[" + std::to_string(s.scrollTop + 1) + ";" + std::to_string(s.scrollBottom + 1) + "r";
    out += cup(s.cursorY, s.cursorX);
    return out;
}

Bytes restoreBytes(const PaneSnapshot& snap)
{
    const PaneState& s = snap.state;
    Bytes out;
    if (snap.history) {
        // A full reset, the scrollback emptied, then each history line written on the top row
        // and scrolled off into the scrollback. The scroll runs with the default pen (so the row
        // it brings in has no colour) while the saved pen carries over to the next line, and at
        // the end to the screen, which came in the same capture.
        append(out, "\x1b" "c\x1b[3J");
        for (const Bytes& line : *snap.history) {
            append(out, "\x1b[H");
            appendLine(out, line);
            append(out, "\x1b" "7\x1b[m\x1b[S\x1b" "8");
        }
        append(out, "\x1b" "7");
    } else {
        append(out, "\x1b[?1049l\x1b[m\x1b" "7");
    }
    append(out, "\x1b[m\x1b[r\x1b[H\x1b[2J");
    if (s.alternate) {
        // The normal screen came in a capture of its own, which starts with the default pen.
        writeRows(out, snap.primary, s.height);
        append(out, "\x1b[m");
        append(out, cup(s.alternateSavedY, s.alternateSavedX));
        append(out, "\x1b[?1049h");
    }
    append(out, "\x1b" "8");
    writeRows(out, snap.screen, s.height);
    append(out, "\x1b[m");
    append(out, modeBytes(s));
    return out;
}

}  // namespace orvane
