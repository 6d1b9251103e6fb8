// Arbitrary bytes through the control-mode client (from the login phase on), and each
// line of the input through the layout, listing and pane-state parsers. Snapshots the server
// answers are rebuilt on a terminal of their size.
#include "ModeKeys.h"
#include "Terminal.h"
#include "TmuxCommands.h"
#include "TmuxControlClient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    size_t sent = 0;
    // Every command is one non-empty line without a NUL (an empty line would detach the client).
    orvane::TmuxControlClient client("s", [&](std::span<const uint8_t> b) {
        if (b.size() < 2 || b.back() != '\n' || std::memchr(b.data(), '\n', b.size() - 1) ||
            std::memchr(b.data(), 0, b.size()))
            std::abort();
        sent += b.size();
    });
    size_t events = 0;
    client.onEvent = [&](const orvane::TmuxEvent& e) {
        ++events;
        const auto* snapshot = std::get_if<orvane::tmuxevent::Snapshot>(&e);
        if (!snapshot)
            return;
        const orvane::PaneState& s = snapshot->state;
        if (s.width < 1 || s.height < 1 || s.width > orvane::kMaxPaneCells || s.height > orvane::kMaxPaneCells)
            std::abort();
        // Small panes only: a 4096 x 4096 grid would only measure the allocator.
        if (int64_t(s.width) * s.height <= 200 * 60) {
            orvane::Terminal t(s.width, s.height);
            t.feed(orvane::restoreBytes(*snapshot));
            if (t.cursorRow() != s.cursorY || t.cursorCol() != s.cursorX || t.inAltScreen() != s.alternate)
                std::abort();
        }
    };
    // Half the inputs start in control mode so the line protocol is reached quickly; some ask
    // for a pane's history and for flow control before the server answers.
    const uint8_t mode = size > 0 ? data[0] : 0;
    if (mode & 2)
        client.requestSnapshot(mode & 4 ? 0 : 3, 20);
    if (mode & 8)
        client.setPauseAfter(1);
    if (mode & 1)
        client.feed(std::string_view("\x1bP1000p"));
    const size_t mid = size / 3;
    client.feed(input.subspan(0, mid));
    client.requestSnapshot(3, mode & 16 ? std::optional<int>(5) : std::nullopt);
    client.resumePane(2);
    client.sendKeys(1, input.subspan(0, std::min<size_t>(mid, 300)));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)client.run(text.substr(0, std::min<size_t>(mid, 100)));
    client.feed(input.subspan(mid));
    client.finish();

    // A renamed window's name is one single-quoted word with every "#" doubled.
    if (const auto rename = orvane::tmuxcmd::renameWindow(7, text.substr(0, std::min<size_t>(mid, 100)))) {
        const std::string_view prefix = "rename-window -t @7 '";
        if (!rename->starts_with(prefix) || rename->back() != '\'' || rename->size() < prefix.size() + 2)
            std::abort();
        const std::string_view word = std::string_view(*rename).substr(prefix.size(), rename->size() - prefix.size() - 1);
        for (size_t i = 0; i < word.size(); ++i) {
            const char c = word[i];
            if (c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
            if (c == '#' && (++i == word.size() || word[i] != '#'))
                std::abort();
        }
    }

    // Layout sizes stay within 1...kMaxPaneCells whatever the server says.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t nl = std::min(text.find('\n', at), text.size());
        lines.push_back(std::string(text.substr(at, nl - at)));
        if (const auto layout = orvane::parseLayout(lines.back()))
            for (const auto& p : orvane::paneSizes(layout->root))
                if (p.cols < 1 || p.rows < 1 || p.cols > orvane::kMaxPaneCells || p.rows > orvane::kMaxPaneCells)
                    std::abort();
        at = nl + 1;
    }
    for (const auto& state : orvane::parsePaneStates(lines)) {
        if (state.cursorX < 0 || state.cursorX >= state.width || state.cursorY < 0 || state.cursorY >= state.height ||
            state.scrollTop >= state.height || state.scrollBottom >= state.height || state.scrollTop < 0 ||
            (state.scrollTop >= state.scrollBottom && state.height > 1))
            std::abort();
        if (orvane::modeBytes(state).size() > 200)
            std::abort();
    }
    for (const auto& line : lines)
        (void)orvane::tmuxVersionAtLeast(line, 3, 2);
    const auto windows = orvane::parseWindows(lines);
    const auto panes = orvane::parsePanes(lines);
    const auto views = orvane::windowViews(windows, panes);
    // A window holds any number of panes, each in its tree; its focus is one of them.
    for (const auto& v : views) {
        if (v.panes.empty() || v.focus < 0 || size_t(v.focus) >= v.panes.size())
            std::abort();
        for (const uint32_t pane : v.panes)
            if (!orvane::paneCells(v.layout, pane))
                std::abort();
    }
    (void)orvane::paneSizes(windows);
    for (const auto& session : orvane::parseSessions(lines))
        if (!orvane::isTmuxId(session.id, '$'))
            std::abort();
    // The same bytes as typed keys, and as rows of a key table from the server: every key a
    // plain word without control characters, every prompt's command one line.
    for (const std::string& key : orvane::tmuxKeyNames(input)) {
        const std::string word = orvane::quotedKey(key);
        if (key.empty() || std::any_of(word.begin(), word.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7f; }))
            std::abort();
    }
    std::vector<std::string> rows(1);
    for (const uint8_t b : input) {
        if (b == '\n')
            rows.emplace_back();
        else
            rows.back() += char(b);
    }
    for (const auto& [key, command] : orvane::parseKeyTable(rows)) {
        (void)orvane::mayWait(command);
        if (const auto prompt = orvane::promptBinding(command))
            if (const auto line = orvane::promptCommand(*prompt, key, 7); line && line->find('\n') != std::string::npos)
                std::abort();
    }
    return 0;
}
