// The pane's own keys: scrolling back through the scrollback, and the find bar with its
// matches drawn over the text.
#include "FindBar.h"
#include "TerminalView.h"
#include "ViewKeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace orvane {

void TerminalView::scrollBy(int lines)
{
    setScrollOffset(std::clamp(scrollOffset_ + lines, 0, term.scrollbackCount()));
}

bool TerminalView::viewKeyPress(QKeyEvent* e)
{
    const ViewKey key = viewKey({e->key(), e->modifiers(), e->text()}, finding(), term.inAltScreen());
    switch (key) {
    case ViewKey::None:
        return false;
    case ViewKey::PageUp:
        scrollBy(std::max(term.rows() - 1, 1));
        return true;
    case ViewKey::PageDown:
        scrollBy(-std::max(term.rows() - 1, 1));
        return true;
    case ViewKey::Top:
        setScrollOffset(term.scrollbackCount());
        return true;
    case ViewKey::Bottom:
        setScrollOffset(0);
        return true;
    case ViewKey::Find:
        openFind();
        return true;
    case ViewKey::FindNext:
    case ViewKey::FindPrevious:
        // Closed, the bar opens at the match nearest the bottom; open, the current one moves.
        if (finding())
            findNext(key == ViewKey::FindNext);
        else
            openFind();
        return true;
    case ViewKey::CloseFind:
        closeFind();
        return true;
    }
    return false;
}

// While the bar is open every key stays out of the program: text edits the query, a paste
// goes into it (its first line), copying and selecting work as ever.
void TerminalView::findKeyPress(QKeyEvent* e)
{
    switch (keyCommand({e->key(), e->modifiers(), e->text()})) {
    case KeyCommand::Copy:
        copySelection();
        clearSelection();
        return;
    case KeyCommand::SelectAll:
        selectAll();
        return;
    case KeyCommand::Paste:
    case KeyCommand::PastePrimary: {
        const QClipboard* board = QGuiApplication::clipboard();
        const bool primary = keyCommand({e->key(), e->modifiers(), e->text()}) == KeyCommand::PastePrimary &&
                             board->supportsSelection();
        const QString text = board->text(primary ? QClipboard::Selection : QClipboard::Clipboard);
        setFindQuery(findQuery() + text.section(u'\n', 0, 0).remove(u'\r'));
        return;
    }
    case KeyCommand::None:
        break;
    }
    if (findBar_->edit(*e)) {
        runFind();
        showCurrentMatch();
    }
}

void TerminalView::openFind()
{
    if (!findBar_) {
        findBar_ = new FindBar(this);
        findBar_->hide();
    }
    if (finding())
        return;
    findBar_->place(size());
    findBar_->show();
    findBar_->raise();
    // A query kept from the last time is found again at once.
    runFind();
    showCurrentMatch();
}

void TerminalView::closeFind()
{
    if (!finding())
        return;
    findBar_->hide();
    findAgain_.stop();
    matches_.clear();
    current_.reset();
    setScrollOffset(0);
    update();
}

bool TerminalView::finding() const
{
    return findBar_ && !findBar_->isHidden();
}

QString TerminalView::findQuery() const
{
    return findBar_ ? findBar_->query : QString();
}

void TerminalView::setFindQuery(const QString& query)
{
    if (!finding())
        openFind();
    findBar_->query = query;
    runFind();
    showCurrentMatch();
}

QString TerminalView::findCount() const
{
    if (findQuery().isEmpty())
        return {};
    if (!current_)
        return QStringLiteral("no matches");
    return QStringLiteral("%1 of %2").arg(*current_ + 1).arg(matches_.size());
}

// Finds the query again. The current match becomes the last match at or before the current
// one (the same one while it still matches, as after new output), or, with none, the last one
// before the bottom of the view: typing on narrows the search where the user is looking.
void TerminalView::runFind()
{
    if (!finding())
        return;
    const std::optional<TextMatch> previous = current_ ? std::optional(matches_[*current_]) : std::nullopt;
    // The alternate screen has no scrollback of its own.
    const int from = term.inAltScreen() ? term.scrollbackCount() : 0;
    matches_ = findText(term, findQuery().toStdString(), from);
    current_.reset();
    if (!matches_.empty()) {
        const VTPos anchor =
            previous ? previous->first
                     : VTPos{term.scrollbackCount() - scrollOffset_ + term.rows() - 1, term.cols()};
        const auto before = [](const TextMatch& m, const VTPos& p) {
            return m.first.line < p.line || (m.first.line == p.line && m.first.col <= p.col);
        };
        const auto it = std::partition_point(matches_.begin(), matches_.end(),
                                             [&](const TextMatch& m) { return before(m, anchor); });
        current_ = it == matches_.begin() ? 0 : size_t(it - matches_.begin()) - 1;
    }
    findBar_->count = findCount();
    findBar_->update();
    update();
}

void TerminalView::findNext(bool forward)
{
    if (matches_.empty())
        return;
    const size_t n = matches_.size();
    current_ = current_ ? (forward ? (*current_ + 1) % n : (*current_ + n - 1) % n) : 0;
    findBar_->count = findCount();
    findBar_->update();
    showCurrentMatch();
    update();
}

// Scrolls the current match into view when it is not all there, putting it a third of the
// way down the pane.
void TerminalView::showCurrentMatch()
{
    if (!current_)
        return;
    const TextMatch& m = matches_[*current_];
    const int sb = term.scrollbackCount();
    const int top = sb - scrollOffset_;
    if (m.first.line >= top && m.last.line < top + term.rows())
        return;
    const int wanted = std::clamp(m.first.line - term.rows() / 3, 0, sb);
    setScrollOffset(sb - wanted);
}

QColor TerminalView::matchColor() const
{
    QColor c = highlightColor();
    c.setAlphaF(0.3f);
    return c;
}

void TerminalView::drawMatches(QPainter& p, int top)
{
    if (matches_.empty())
        return;
    const int bottom = top + term.rows() - 1;
    const QColor other = matchColor();
    QColor current = QColor::fromRgba(kCurrentMatch);
    current.setAlphaF(0.6f);
    auto it = std::partition_point(matches_.begin(), matches_.end(),
                                   [&](const TextMatch& m) { return m.last.line < top; });
    for (; it != matches_.end() && it->first.line <= bottom; ++it) {
        const bool isCurrent = current_ && size_t(it - matches_.begin()) == *current_;
        for (int line = std::max(it->first.line, top); line <= std::min(it->last.line, bottom); ++line) {
            const int from = line == it->first.line ? it->first.col : 0;
            const int to = line == it->last.line ? it->last.col : term.cols() - 1;
            const double x0 = std::round(from * cellW_), x1 = std::round((to + 1) * cellW_);
            p.fillRect(QRectF(x0, (line - top) * cellH_, x1 - x0, cellH_), isCurrent ? current : other);
        }
    }
}

} // namespace orvane
