/*
 * Compares a window's active tab with a tmux server's view of the same window, through a
 * TmuxCommand that runs tmux and returns its output. tabDifferences reads each pane's id, place
 * and size from list-panes and works out the same for each shown pane of the tab from its geometry
 * and cell size. It then reports panes on one side only, then mismatched places, then, if asked,
 * rows whose text differs from capture-pane. scrollbackLines and tmuxHistory give both histories
 * of a pane as lists of lines.
 */
#include "TabVersusTmux.h"

#include "GlassView.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace orvane {

namespace {

// Splits at newlines and trims trailing spaces, so rows from tmux and from the view compare equal
// whatever padding each keeps; text ending in a newline gives no empty last line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// A pane's place in cells: column and row of its top-left corner within the tab, then its width in
// columns and height in rows.
struct Place {
    int x = 0, y = 0, cols = 0, rows = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

std::string describe(const Place& p)
{
    return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.cols) + "x" +
           std::to_string(p.rows);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The pane with tmux id paneID in the active tab, hidden or not; null when there is no tab or no
// such pane.
const TerminalView* paneOf(const GlassView& view, unsigned paneID)
{
    if (view.tabs().empty())
        return nullptr;
    for (const auto& pane : view.tabs()[size_t(view.active())]->panes)
        if (pane && pane->paneID == paneID)
            return pane;
    return nullptr;
}

}  // namespace

std::string tabDifferences(const GlassView& view, const TmuxCommand& tmux, const TmuxComparison& what)
{
    if (view.tabs().empty())
        return "no tab here\n";
    // What tmux shows: every pane, or the active one alone when the window is zoomed.
    std::map<unsigned, Place> theirs;
    for (const std::string& line :
         lines(tmux("list-panes -t '" + what.window +
                    "' -F '#{pane_id} #{pane_left} #{pane_top} #{pane_width} #{pane_height} "
                    "#{window_zoomed_flag} #{pane_active}'"))) {
        std::istringstream in(line);
        char percent = 0;
        unsigned id = 0;
        Place p;
        int zoomed = 0, active = 0;
        // Each line is "%id left top width height zoomed active"; a line that does not fit, a tmux
        // error included, ends the comparison with tmux's own text.
        if (!(in >> percent >> id >> p.x >> p.y >> p.cols >> p.rows >> zoomed >> active) || percent != '%')
            return "tmux said: " + line + "\n";
        // In a zoomed window only the active pane counts, as the hidden panes here are skipped
        // below.
        if (!zoomed || active)
            theirs[id] = p;
    }

    std::map<unsigned, Place> ours;
    const QRectF area = view.content();
    for (const auto& pane : view.tabs()[size_t(view.active())]->panes) {
        if (!pane || !pane->paneID || pane->isHidden())
            continue;
        const QRectF g = pane->geometry();
        // Pixel offsets from the content area become cells by dividing and rounding: a pane at x
        // 608 with 8-pixel cells and content at x 8 sits at column 75.
        ours[*pane->paneID] = Place{int(std::lround((g.x() - area.x()) / pane->cellWidth())),
                                    int(std::lround((g.y() - area.y()) / pane->cellHeight())),
                                    pane->term.cols(), pane->term.rows()};
    }

    std::string out;
    // Both maps are ordered, so each kind of difference comes out in pane id order.
    for (const auto& [id, place] : ours)
        if (!theirs.contains(id))
            out += "%" + std::to_string(id) + " at " + describe(place) + " here, not shown in tmux\n";
    for (const auto& [id, place] : theirs) {
        const std::string name = "%" + std::to_string(id);
        const auto here = ours.find(id);
        if (here == ours.end()) {
            out += name + " missing here, at " + describe(place) + " in tmux\n";
            continue;
        }
        if (here->second != place) {
            out += name + " at " + describe(here->second) + " here, " + describe(place) + " in tmux\n";
            continue;
        }
        // Only panes whose place already matches get here, so both sides have place.rows rows. At
        // most three differing rows are printed per pane and the rest counted: five give three
        // lines and "2 more rows differ".
        if (!what.screens)
            continue;
        const TerminalView* pane = paneOf(view, id);
        const std::vector<std::string> screen = lines(tmux("capture-pane -p -t " + name));
        int differing = 0;
        for (int r = 0; r < place.rows; ++r) {
            std::string mine = pane->term.rowText(r);
            while (!mine.empty() && mine.back() == ' ')
                mine.pop_back();
            // A row tmux did not print compares as empty.
            const std::string tmuxRow = size_t(r) < screen.size() ? screen[size_t(r)] : std::string();
            if (mine != tmuxRow && ++differing <= 3)
                out += name + " row " + std::to_string(r) + " " + quoted(mine) + " here, " + quoted(tmuxRow) +
                       " in tmux\n";
        }
        if (differing > 3)
            out += name + ": " + std::to_string(differing - 3) + " more rows differ\n";
    }
    return out;
}

std::vector<std::string> scrollbackLines(const GlassView& view, unsigned paneID)
{
    std::vector<std::string> out;
    // Each scrollback line spans columns 0 to cols; a pane that is not found gives an empty list.
    if (const TerminalView* pane = paneOf(view, paneID))
        for (int n = 0; n < pane->term.scrollbackCount(); ++n)
            out.push_back(pane->term.text({n, 0}, {n, pane->term.cols()}));
    return out;
}

std::vector<std::string> tmuxHistory(const TmuxCommand& tmux, unsigned paneID)
{
    const std::string name = "%" + std::to_string(paneID);
    // history_size counts the lines above tmux's screen. Capturing from -size to -1 asks for
    // exactly those lines, so a size of 0, or output atoi cannot read, gives an empty list.
    const int size = std::atoi(tmux("display -p -t " + name + " '#{history_size}'").c_str());
    if (size <= 0)
        return {};
    return lines(tmux("capture-pane -p -S -" + std::to_string(size) + " -E -1 -t " + name));
}

}  // namespace orvane
