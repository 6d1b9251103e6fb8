/*
 * Builds the ORVANE_PANES JSON text by hand. panesJson writes the tab index, the grid's pixel
 * place, the zoom flag and each pane's fields in a fixed key order, as one line ending in a
 * newline. Every string goes through appendString, and the grid's doubles go through number.
 */
#include "PanesDump.h"

#include <cstdio>

namespace orvane {

namespace {

void appendString(std::string& out, const std::string& s)
{
    out += '"';
    for (const char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

std::string number(double v)
{
    char text[32];
    // %.9g drops trailing zeros and keeps nine significant digits, so 26.0 prints as 26 and 56.5
    // as 56.5.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

}  // namespace

std::string panesJson(int tab, const GridPlace& grid, bool zoomed, const std::vector<PaneDump>& panes)
{
    std::string out = "{\"tab\": " + std::to_string(tab) + ", \"grid\": {\"left\": " + number(grid.left) +
                      ", \"top\": " + number(grid.top) + ", \"cellWidth\": " + number(grid.cellWidth) +
                      ", \"cellHeight\": " + number(grid.cellHeight) + "}, \"zoomed\": " +
                      (zoomed ? "true" : "false") + ", \"panes\": [";
    for (size_t i = 0; i < panes.size(); ++i) {
        const PaneDump& p = panes[i];
        // A comma goes before every pane but the first, so an empty list gives "panes": [].
        out += i ? ", {\"id\": " : "{\"id\": ";
        appendString(out, p.id);
        out += ", \"x\": " + std::to_string(p.x) + ", \"y\": " + std::to_string(p.y) +
               ", \"cols\": " + std::to_string(p.cols) + ", \"rows\": " + std::to_string(p.rows) +
               ", \"focused\": " + (p.focused ? "true" : "false") +
               ", \"scrollback\": " + std::to_string(p.scrollback) +
               ", \"scrollOffset\": " + std::to_string(p.scrollOffset) + ", \"text\": [";
        for (size_t r = 0; r < p.text.size(); ++r) {
            if (r)
                out += ", ";
            appendString(out, p.text[r]);
        }
        out += "]}";
    }
    out += "]}\n";
    return out;
}

}  // namespace orvane
