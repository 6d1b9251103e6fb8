// Words and links in a row of cells, for selection and for opening links with a click.
#pragma once

#include "Terminal.h"

#include <QUrl>

#include <optional>
#include <utility>

namespace orvane {

struct Link {
    QUrl url;
    int first = 0;  // columns, inclusive
    int last = 0;
};

// Start and end columns of the word at a cell; a delimiter or spacer is a word of its own.
std::pair<int, int> wordRange(const VTRow& row, int col);
// The URL written in the text at a column, with trailing punctuation trimmed.
std::optional<Link> linkAt(const VTRow& row, int col);
// The hyperlink a program put the cell at a column in (OSC 8): the run of cells around it
// in the same link; nothing for a cell outside one.
std::optional<Link> hyperlinkAt(const Terminal& term, const VTRow& row, int col);
// Whether a click may hand a link to the desktop: web, FTP and mail links, and files on
// this machine that are not programs. Anything that could run a command when opened
// (other schemes, launchers, executables) is refused, whatever the host printed.
bool safeToOpen(const QUrl& url);

}  // namespace orvane
