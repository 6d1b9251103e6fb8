/*
 * Turns the rows tmux prints for windows, panes and sessions into the model the interface shows.
 * Each row is a tag such as "W|" followed by bar-separated fields; a row with the wrong tag, the
 * wrong number of fields or a field that does not parse is skipped, and the rest of the listing is
 * still read. parseWindows reads each layout through parseLayout, takes pane sizes from it and
 * caps both the window count and the total cells. windowViews then joins those windows with the
 * pane listing to find each tab's focused pane.
 */
#include "TmuxModel.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace orvane {

namespace {

// A decimal number of one or more digits that fits in T.
template <typename T>
std::optional<T> number(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
        // Checked after each digit, so "4294967296" as uint32_t fails on its last digit; leading
        // zeros are accepted.
        if (v > uint64_t(std::numeric_limits<T>::max()))
            return std::nullopt;
    }
    return T(v);
}

std::optional<uint32_t> taggedId(std::string_view s, char tag)
{
    if (s.empty() || s[0] != tag)
        return std::nullopt;
    // A tag with nothing after it leaves an empty rest, which number rejects.
    return number<uint32_t>(s.substr(1));
}

// Splits at "|" into at most `maxSplits` + 1 fields; the last keeps any further "|".
std::vector<std::string_view> fields(std::string_view s, size_t maxSplits)
{
    std::vector<std::string_view> out;
    // fields("a|b|c", 1) gives "a" and "b|c"; SIZE_MAX splits at every bar.
    while (out.size() < maxSplits) {
        const auto bar = s.find('|');
        if (bar == std::string_view::npos)
            break;
        out.push_back(s.substr(0, bar));
        s.remove_prefix(bar + 1);
    }
    // The remainder is always pushed, so an empty input still yields one empty field.
    out.push_back(s);
    return out;
}

}  // namespace

std::vector<PaneSize> paneSizes(const PaneNode& root)
{
    std::vector<PaneSize> out;
    for (const auto& [id, cells] : leaves(root))
        out.push_back({id, cells.cols, cells.rows});
    return out;
}

std::vector<WinInfo> parseWindows(const std::vector<std::string>& rows)
{
    std::vector<WinInfo> out;
    int64_t cells = 0;
    for (const std::string& row : rows) {
        // The cap is checked before a row is parsed, so rows past it cost no layout parsing.
        if (out.size() >= kMaxWindows)
            break;
        if (!std::string_view(row).starts_with("W|"))
            continue;
        // Four splits leave five fields: id, index, active flag, layout and name; the name keeps
        // any further bars, as in "name|with|bars".
        const auto f = fields(std::string_view(row).substr(2), 4);
        if (f.size() != 5)
            continue;
        const auto id = taggedId(f[0], '@');
        const auto index = number<int>(f[1]);
        // The window's own layout runs up to the first blank; without a blank it is the whole
        // field.
        const std::string_view layoutText = f[3].substr(0, f[3].find(' '));
        const auto layout = parseLayout(layoutText);
        if (!id || !index || !layout)
            continue;
        std::vector<PaneSize> sizes = paneSizes(layout->root);
        std::optional<PaneNode> zoomed;
        if (layoutText.size() < f[3].size()) {
            // The zoomed pane alone; tmux gives it the whole window.
            auto visible = parseLayout(f[3].substr(layoutText.size() + 1));
            // Only a single-leaf visible layout naming a pane of this window counts as a zoom; a
            // split or an unknown pane leaves zoomed empty and the sizes as the full layout gives
            // them.
            if (visible && visible->root.pane) {
                const auto at = std::find_if(sizes.begin(), sizes.end(),
                                             [&](const PaneSize& p) { return p.id == *visible->root.pane; });
                if (at != sizes.end()) {
                    *at = {at->id, visible->root.cells.cols, visible->root.cells.rows};
                    zoomed = std::move(visible->root);
                }
            }
        }
        // Summed in 64 bits because each pane's cols times rows can be large.
        int64_t windowCells = 0;
        for (const PaneSize& p : sizes)
            windowCells += int64_t(p.cols) * p.rows;
        // Every pane shown holds its whole grid: windows past the session's share are left out.
        if (cells + windowCells > kMaxSessionCells)
            continue;
        // A skipped window adds nothing here, so a later, smaller window can still fit.
        cells += windowCells;
        out.push_back({*id, *index, f[2] == "1", std::string(f[4]), std::move(sizes), std::move(layout->root),
                       std::move(zoomed)});
    }
    // Stable, so windows with equal indexes keep their listing order.
    std::stable_sort(out.begin(), out.end(), [](const WinInfo& a, const WinInfo& b) { return a.index < b.index; });
    return out;
}

std::vector<PaneInfo> parsePanes(const std::vector<std::string>& rows)
{
    std::vector<PaneInfo> out;
    for (const std::string& row : rows) {
        if (!std::string_view(row).starts_with("P|"))
            continue;
        // Splitting at every bar means a sixth field makes the count fail rather than joining the
        // last one.
        const auto f = fields(std::string_view(row).substr(2), SIZE_MAX);
        if (f.size() != 5)
            continue;
        const auto win = taggedId(f[0], '@');
        const auto id = taggedId(f[1], '%');
        const auto x = number<int>(f[3]);
        const auto y = number<int>(f[4]);
        if (!win || !id || !x || !y)
            continue;
        // Only the exact flag "1" is active; "true" reads as inactive.
        out.push_back({*win, *id, f[2] == "1", *x, *y});
    }
    return out;
}

std::vector<SessionInfo> parseSessions(const std::vector<std::string>& rows)
{
    std::vector<SessionInfo> out;
    for (const std::string& row : rows) {
        if (!std::string_view(row).starts_with("S|"))
            continue;
        const auto f = fields(std::string_view(row).substr(2), 4);
        if (f.size() != 5)
            continue;
        const auto windows = number<int64_t>(f[0]);
        const auto attached = number<int64_t>(f[1]);
        const auto activity = number<int64_t>(f[2]);
        if (!windows || !attached || !activity || !isTmuxId(f[3], '$'))
            continue;
        out.push_back({std::string(f[3]), std::string(f[4]), *windows, *attached, *activity});
    }
    // Most recent activity first; equal activity falls back to name order.
    std::stable_sort(out.begin(), out.end(), [](const SessionInfo& a, const SessionInfo& b) {
        if (a.activity != b.activity)
            return a.activity > b.activity;
        return a.name < b.name;
    });
    return out;
}

// Flattens every window's pane sizes, keeping window order and each window's tree order.
std::vector<PaneSize> paneSizes(const std::vector<WinInfo>& windows)
{
    std::vector<PaneSize> out;
    for (const auto& w : windows)
        out.insert(out.end(), w.panes.begin(), w.panes.end());
    return out;
}

std::vector<WinView> windowViews(const std::vector<WinInfo>& windows, const std::vector<PaneInfo>& panes)
{
    std::vector<WinView> out;
    for (const auto& w : windows) {
        std::optional<uint32_t> active;
        // The first active pane listed for this window wins; with none, focus stays 0.
        for (const auto& p : panes) {
            if (p.win == w.id && p.active) {
                active = p.id;
                break;
            }
        }
        WinView v{w.id, w.name, w.active, {}, 0, w.layout, {}};
        if (w.zoomed)
            v.zoomed = w.zoomed->pane;
        for (const auto& [id, cells] : leaves(w.layout))
            v.panes.push_back(id);
        // A layout with no leaves gives no tab, so there can be fewer views than windows.
        if (v.panes.empty())
            continue;
        if (active) {
            const auto at = std::find(v.panes.begin(), v.panes.end(), *active);
            if (at != v.panes.end())
                v.focus = int(at - v.panes.begin());
        }
        out.push_back(std::move(v));
    }
    return out;
}

bool isTmuxId(std::string_view id, char tag)
{
    return taggedId(id, tag).has_value();
}

std::string ago(int64_t now, int64_t then)
{
    // Any difference under a minute, including a negative one, reads as just now.
    const int64_t seconds = now - then;
    if (seconds < 60)
        return "just now";
    const int64_t minutes = seconds / 60, hours = seconds / 3600, days = seconds / 86400;
    auto phrase = [](int64_t n, const char* unit) { return std::to_string(n) + " " + unit + " ago"; };
    if (days >= 365)
        return phrase(days / 365, "yr.");
    // Months come from days*12/365: 35 days gives 1 mo., while 20 days gives 0 and falls through
    // to weeks.
    if (days * 12 / 365 >= 1)
        return phrase(days * 12 / 365, "mo.");
    if (days >= 7)
        return phrase(days / 7, "wk.");
    if (days >= 1)
        return phrase(days, days == 1 ? "day" : "days");
    if (hours >= 1)
        return phrase(hours, "hr.");
    return phrase(minutes, "min.");
}

}  // namespace orvane
