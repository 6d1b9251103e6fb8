// tmux's layout strings, as `#{window_layout}` and `#{window_visible_layout}` print them: a
// checksum, a comma and a node, where a node is "COLSxROWS,X,Y" followed by ",ID" for a pane,
// "{...}" for a left-right split or "[...]" for a top-bottom one, children separated by commas.
// For example "8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}".
#pragma once

#include "PaneTree.h"

#include <string>
#include <string_view>

namespace orvane {

// A window read from a layout is at most this many cells in each direction, so a server cannot
// make a pane of any size it likes.
constexpr int kMaxPaneCells = 4096;

struct ParsedLayout {
    PaneNode root;
    // The checksum before the first comma is the one tmux computes over the rest.
    bool checksumMatches = false;
    // The text was read to its end and its children exactly fill their splits. When false, `root`
    // is what could be made of it (see parseLayout).
    bool complete = false;
    // Panes named in the text that are not in `root`, in text order.
    std::vector<uint32_t> unplaced;
    friend bool operator==(const ParsedLayout&, const ParsedLayout&) = default;
};

// tmux's 16-bit checksum of the text after the comma.
uint16_t layoutChecksum(std::string_view text);

// A tree as tmux prints it, with its checksum: parseLayout reads it back as it was.
std::string layoutText(const PaneNode& root);

// Reads a layout string; never throws.
//
// - A checksum that does not match is only reported: the server is the authority on its own
//   layouts, which we never send back, and the geometry is checked on its own. Dropping the
//   window for it would hide a tab and protect nothing.
// - Positions are kept, relative to the window's first cell (tmux's window starts at 0,0).
// - A node that does not lie inside its parent drops the whole layout: that is no tmux of any
//   version, only a server trying to size panes at will.
// - A window larger than kMaxPaneCells in a direction is cut there: panes across the edge end at
//   it, and panes past it are left out.
// - Anything else the reader does not know still gives the window a tab, as newer tmux may add
//   to the grammar (floating panes, in development, come as a "<...>" list after the root node
//   and also among a split's children, overlapping their siblings). The reader keeps the nodes it could
//   read, drops from each split the children that do not continue its tiling (each must start
//   one border after the one before, span the split across and hold at least one cell), and uses
//   that tree when what is left still fills the window. Otherwise the window becomes one pane of
//   its whole size: the first pane the text names. Either way `complete` is false.
// - None when there is no comma, the window's size cannot be read, a node lies outside its
//   parent, or no pane could be read at all. Splits nest at most 64 deep; deeper nodes count as
//   unknown.
std::optional<ParsedLayout> parseLayout(std::string_view text);

}  // namespace orvane
