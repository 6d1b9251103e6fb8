// Readable failures for the layout tests.
#pragma once

#include "PaneEdits.h"

#include <ostream>

namespace orvane {

// gtest finds these PrintTo overloads in namespace orvane, so failed layout comparisons print
// cells as "colsxrows at x,y" rather than raw bytes.
inline void PrintTo(const CellRect& r, std::ostream* os)
{
    *os << r.cols << "x" << r.rows << " at " << r.x << "," << r.y;
}

inline void PrintTo(const PaneNode& n, std::ostream* os)
{
    PrintTo(n.cells, os);
    // A leaf ends at its pane id; a split lists its children in braces when left-right and
    // brackets when top-bottom, as tmux writes them.
    if (n.pane) {
        *os << " %" << *n.pane;
        return;
    }
    *os << (n.axis == Axis::LeftRight ? " {" : " [");
    for (const PaneNode& c : n.children) {
        PrintTo(c, os);
        *os << "; ";
    }
    *os << (n.axis == Axis::LeftRight ? "}" : "]");
}

}  // namespace orvane
