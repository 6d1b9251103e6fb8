/*
 * Hosts one terminal pane: it feeds a PaneSession's output into the emulator, turns keys, mouse,
 * wheel, drops and pastes into bytes for the session, and paints cells, images, selection, link
 * underline and cursor. Output goes through receive, which holds bytes while a synchronized update
 * is open, then feedOutput, which feeds the Terminal, passes on replies, clipboard, bell,
 * notifications and title, and asks for a repaint. scheduleRepaint paces repaints and damage
 * limits them to rows whose cells differ from copies saved at the last check. Glyph pixmaps are
 * cached per character, face, width and colour and dropped when setFontSize changes metrics.
 */
#include "TerminalView.h"
#include "KeyboardModes.h"

#include "AtomicFile.h"
#include "BoxDrawing.h"
#include "CharWidth.h"
#include "Decorations.h"
#include "FittedGlyph.h"
#include "Glow.h"
#include "Links.h"
#include "Palette.h"
#include "Paste.h"
#include "Prompt.h"
#include "SyncUpdate.h"
#include "TransportError.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <tuple>
#include <utility>

namespace orvane {

namespace {

constexpr uint32_t kInverseText = 0x090B18;

// Takes the bytes of a 0xRRGGBB value, so 0x336699 gives red 51, green 102 and blue 153; higher
// bits are ignored.
QColor rgb(uint32_t c, double alpha = 1.0)
{
    QColor color(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF));
    color.setAlphaF(float(alpha));
    return color;
}

bool cursorBlinks(VTCursorShape shape)
{
    return shape == VTCursorShape::BlinkingBlock || shape == VTCursorShape::BlinkingUnderline ||
           shape == VTCursorShape::BlinkingBar;
}

const char* const kConfirmPasteKey = "confirmMultilinePaste";
const char* const kMinimumContrastKey = "minimumContrast";

// Super+click opens links, and Ctrl+click as most Linux terminals do; holding either shows them.
bool linkModifier(Qt::KeyboardModifiers mods)
{
    return mods & (Qt::MetaModifier | Qt::ControlModifier);
}

bool isLinkModifierKey(int key)
{
    return key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_Control;
}

bool before(VTPos a, VTPos b)
{
    return std::pair(a.line, a.col) < std::pair(b.line, b.col);
}

// The first lines of a paste as the question shows them.
QString pastePreview(const std::string& bytes)
{
    // At most five lines are shown, each cut to 80 characters plus an ellipsis; the split is on
    // CR, the line break pasteText looks for, and a paste of seven lines shows five lines and a
    // lone ellipsis.
    constexpr int kLines = 5;
    constexpr int kColumns = 80;
    const QStringList lines = QString::fromStdString(bytes).split(u'\r');
    QStringList shown;
    for (int i = 0; i < std::min<int>(kLines, int(lines.size())); ++i)
        shown << (lines[i].size() > kColumns ? lines[i].left(kColumns) + u'\u2026' : lines[i]);
    if (lines.size() > kLines)
        shown << QStringLiteral("\u2026");
    return shown.join(u'\n');
}

// A dropped file as a shell word: plain when it holds nothing the shell would read, else quoted.
QString shellWord(const QString& path)
{
    // Anything outside these characters, a space or a quote say, is single-quoted, and each '
    // inside becomes '\'' so it's becomes 'it'\''s'.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+,:=@%-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

}  // namespace

double userMinimumContrast()
{
    // A missing key gives the default; a number is clamped to 1 to 21, so 30 reads as 21; any
    // other value is read as a switch, on giving the default and off giving 1, which drawRow
    // treats as no adjustment since it adjusts only above 1.
    const QVariant value = QSettings(userDefaultsPath(), QSettings::IniFormat).value(kMinimumContrastKey);
    if (!value.isValid())
        return kDefaultMinimumContrast;
    bool ok = false;
    const double ratio = value.toDouble(&ok);
    if (ok && std::isfinite(ratio))
        return std::clamp(ratio, 1.0, 21.0);
    return value.toBool() ? kDefaultMinimumContrast : 1.0;
}

TerminalView::TerminalView(QWidget* parent) : QWidget(parent), minimumContrast(userMinimumContrast())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAutoFillBackground(false);
    setCursor(Qt::IBeamCursor);
    // The emulator core knows no image formats; these give it PNG and zlib before any session
    // output can arrive.
    term.setPngDecoder(qtPngDecoder());
    term.setInflater(zlibInflater());
    const TerminalSettings settings = userTerminalSettings();
    // Set before setFontSize so the first fonts use it; applySettings then finds the family
    // unchanged and does not build them twice.
    fontFamily_ = terminalFontFamily(settings.fontFamily);
    setFontSize(14);
    applySettings(settings);
    textBlink_.setInterval(kTextBlinkMs);
    connect(&textBlink_, &QTimer::timeout, this, [this] {
        textBlinkOn_ = !textBlinkOn_;
        update();
    });
    // While flash_ runs, paintEvent veils the widget; the single timeout repaints it without the
    // veil.
    flash_.setSingleShot(true);
    flash_.setInterval(120);
    connect(&flash_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    blinkTimer_.setInterval(kCursorBlinkMs);
    connect(&blinkTimer_, &QTimer::timeout, this, &TerminalView::blinkCursor);
    lastActivity_.start();
    // Ends a synchronized update the program never closed, showing what was held.
    syncTimer_.setSingleShot(true);
    syncTimer_.setInterval(kSyncTimeoutMs);
    connect(&syncTimer_, &QTimer::timeout, this, &TerminalView::endSync);
    // Output and resizes ask for a new search through this single-shot timer, so a burst of output
    // leads to one search about 100 ms after it starts.
    findAgain_.setSingleShot(true);
    findAgain_.setInterval(100);
    connect(&findAgain_, &QTimer::timeout, this, [this] { runFind(); });
}

TerminalView::~TerminalView()
{
    // The session is shared and may outlive the view, so its callbacks are cleared before the view
    // goes.
    if (session) {
        session->onOutput = nullptr;
        session->onExit = nullptr;
    }
}

// MARK: fonts and grid

void TerminalView::setFontSize(double points)
{
    fontSize_ = std::clamp(points, 8.0, 40.0);
    const bool haveFamily = QFontDatabase::hasFamily(fontFamily_);
    // Faces are indexed with bit 0 for bold and bit 1 for italic, the same numbering drawRow uses.
    for (int face = 0; face < 4; ++face) {
        QFont f = haveFamily ? QFont(fontFamily_) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(int(std::lround(fontSize_)));
        f.setBold(face & 1);
        f.setItalic(face & 2);
        f.setStyleHint(QFont::Monospace);
        f.setKerning(false);
        fonts_[size_t(face)] = f;
        rawFonts_[size_t(face)] = QRawFont::fromFont(f);
    }
    const QFontMetricsF fm(fonts_[0]);
    // Averaging ten advances keeps a fractional cell width, e.g. 84 px for ten M's gives 8.4.
    cellW_ = fm.horizontalAdvance(QStringLiteral("MMMMMMMMMM")) / 10.0;
    // Height is the line height plus 8 percent, rounded up to whole pixels: ascent 13, descent 4,
    // leading 0 gives 17 × 1.08 = 18.36, so 19.
    cellH_ = std::ceil(1.08 * (fm.ascent() + fm.descent() + fm.leading()));
    ascent_ = fm.ascent();
    term.setCellPixels(int(std::lround(cellW_)), int(std::lround(cellH_)));
    lineWidth_ = fm.lineWidth();
    // Cache keys hold no font size, so glyphs drawn at the old size must go.
    glyphs_.clear();
    clusterGlyphs_.clear();
    // Without a session there is nothing to tell the new size yet; setSession sizes the grid then.
    if (session)
        applyGridSize();
    update();
}

void TerminalView::applySettings(const TerminalSettings& settings, int minimumScrollback)
{
    if (const QString family = terminalFontFamily(settings.fontFamily); family != fontFamily_) {
        fontFamily_ = family;
        setFontSize(fontSize_);
    }
    // Out of range styles are clamped to 1 to 6 before the cast.
    term.setDefaultCursorShape(VTCursorShape(std::clamp(settings.cursorStyle, 1, 6)));
    // The scrollback never drops below minimumScrollback, whatever the settings say.
    const int lines = std::max(settings.scrollbackLines, minimumScrollback);
    if (lines != term.maxScrollback) {
        term.setScrollbackLimit(lines);
        // A smaller scrollback may leave the view scrolled past its oldest line, so the offset is
        // pulled back within it.
        setScrollOffset(std::min(scrollOffset_, term.scrollbackCount()));
    }
    update();
}

TerminalView::Grid TerminalView::gridSize(QSizeF size) const
{
    // Whole cells only, at least 2 columns and 1 row: 805 px wide at 8.4 px a cell gives 95
    // columns.
    return {std::max(2, int(std::floor(size.width() / cellW_))), std::max(1, int(std::floor(size.height() / cellH_)))};
}

TerminalView::Grid TerminalView::gridSize() const
{
    // A session's fixed grid wins over the widget size.
    return session && session->fixedSize ? *session->fixedSize : gridSize(QSizeF(size()));
}

void TerminalView::setFixedGrid(Grid grid)
{
    if (!session || session->fixedSize == grid)
        return;
    session->fixedSize = grid;
    term.resize(grid.cols, grid.rows);
    update();
}

void TerminalView::applyGridSize()
{
    const Grid g = gridSize();
    term.setCellPixels(int(std::lround(cellW_)), int(cellH_));
    term.resize(g.cols, g.rows);
    // Any replies waiting in the terminal go out before the session learns the new size.
    sendReplies();
    if (session)
        session->resize(g.cols, g.rows);
    update();
}

void TerminalView::sendReplies()
{
    const std::vector<uint8_t> replies = term.takeResponses();
    if (!replies.empty() && session && !session->dropsReplies())
        session->write(replies);
}

void TerminalView::lookChanged()
{
    term.setDefaultColors(defaultTextColor().rgb() & 0xFFFFFF, backgroundColor);
    sendReplies();
    update();
}

void TerminalView::resizeEvent(QResizeEvent*)
{
    if (session)
        applyGridSize();
    if (finding()) {
        findBar_->place(size());
        findAgain_.start();
    }
}

// MARK: starting and output

void TerminalView::setSession(std::shared_ptr<PaneSession> s)
{
    // A view takes one session for its life: later calls, and a null session, are ignored.
    if (session || !s)
        return;
    session = std::move(s);
    // The callbacks hold a QPointer, so output or an exit arriving after the view is destroyed is
    // dropped.
    const QPointer<TerminalView> view(this);
    session->onOutput = [view](std::span<const uint8_t> bytes) {
        if (view)
            view->receive(bytes);
    };
    session->onExit = [view] {
        if (view && view->onExit)
            view->onExit();
    };
    const Grid g = gridSize();
    term.resize(g.cols, g.rows);
    try {
        session->start(g.cols, g.rows);
    } catch (const TransportError& e) {
        // A failed start is shown as text on the terminal itself.
        receive("Shell could not start: " + e.message + "\r\n");
    }
    update();
}

void TerminalView::endSession()
{
    if (!session)
        return;
    session->onOutput = nullptr;
    session->onExit = nullptr;
    session->stop();
}

void TerminalView::receive(std::span<const uint8_t> bytes)
{
    if (!holdingOutput()) {
        feedOutput(bytes);
        return;
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    // The end may have been cut in two by the last read: search again from a little before.
    constexpr size_t kOverlap = 32;
    // The search restarts 32 bytes before where the last one stopped, so a marker cut across two
    // reads is still found: with 1000 bytes searched, the next search starts at 968.
    const size_t from = heldSearched_ > kOverlap ? heldSearched_ - kOverlap : 0;
    if (!findSyncUpdate(std::span(held_).subspan(from), false)) {
        heldSearched_ = held_.size();
        // Past kSyncHoldBytes the update is given up and everything held is shown.
        if (held_.size() > kSyncHoldBytes)
            endSync();
        return;
    }
    heldSearched_ = 0;
    // All held bytes go back through feedOutput, which locates the end again and feeds them in
    // order.
    feedOutput(std::exchange(held_, {}));
}

// The program took too long or sent too much: what is held is shown and the update is over.
void TerminalView::endSync()
{
    syncTimer_.stop();
    term.synchronizedOutput = false;
    heldSearched_ = 0;
    feedOutput(std::exchange(held_, {}));
}

// Feeds the output to the terminal up to where an update begins and from where it ends; what
// an unfinished update still holds is kept in held_.
void TerminalView::feedOutput(std::span<const uint8_t> bytes)
{
    term.setDefaultColors(defaultTextColor().rgb() & 0xFFFFFF, backgroundColor);
    while (!bytes.empty()) {
        const bool holding = holdingOutput();
        // Not holding, the search is for where an update begins; holding, for where it ends.
        const auto at = findSyncUpdate(bytes, !holding);
        if (holding && !at) {
            // An update still open with no end in sight: the rest waits in held_, all of it
            // searched already.
            held_.assign(bytes.begin(), bytes.end());
            heldSearched_ = held_.size();
            break;
        }
        // No marker: everything left is fed in one go.
        const size_t n = at.value_or(bytes.size());
        term.feed(bytes.first(n));
        bytes = bytes.subspan(n);
        // A sequence inside a string (a title, say) only looked like one: the terminal tells.
        if (term.synchronizedOutput && !holding)
            syncTimer_.start();
        else if (!term.synchronizedOutput && holding)
            syncTimer_.stop();
    }
    sendReplies();
    if (const auto clip = term.takeClipboard()) {
        QClipboard* board = QGuiApplication::clipboard();
        // The clipboard is cleared first, so a request with empty text leaves it empty.
        board->clear();
        if (!clip->empty())
            board->setText(QString::fromStdString(*clip));
    }
    if (term.takeBell() && onBell)
        onBell();
    if (onNotify)
        for (const DesktopNotification& n : term.takeNotifications())
            onNotify(n);
    if (onTitle && term.title != lastTitle_) {
        lastTitle_ = term.title;
        onTitle(term.title);
    }
    if (onOutput)
        onOutput();
    // New output may have pushed old lines out of the scrollback, so the offset is kept within
    // what remains.
    if (scrollOffset_ > 0)
        setScrollOffset(std::min(scrollOffset_, term.scrollbackCount()));
    if (finding() && !findAgain_.isActive())
        findAgain_.start();
    // A pane out of sight only keeps its terminal up to date: drawing, the cursor, the
    // pointer and the dump catch up when it is shown.
    if (!isVisible())
        return;
    dumpScreen();
    wakeCursor(false);
    updatePointer();
    if (!holdingOutput())
        scheduleRepaint();
}

void TerminalView::scheduleRepaint()
{
    constexpr qint64 kFrameMs = 16;
    // Output that answers a key is drawn now, whatever the pace of output before it.
    if (keySent_) {
        keySent_ = false;
        // Clearing the flag disarms any pending frame timer, which would otherwise repaint again.
        repaintPending_ = false;
        const QRegion changed = damage();
        if (!changed.isEmpty())
            repaint(changed);
        return;
    }
    if (repaintPending_)
        return;
    // Other output is drawn at most once per 16 ms frame: 10 ms after the last paint, one timer is
    // set for the remaining 6 ms and later output waits on it. With no paint yet, it paints at
    // once.
    const qint64 since = lastPaint_.isValid() ? lastPaint_.elapsed() : kFrameMs;
    if (since >= kFrameMs) {
        lastPaint_.restart();
        update(damage());
        return;
    }
    repaintPending_ = true;
    QTimer::singleShot(int(kFrameMs - since), this, [this] {
        if (!repaintPending_)
            return;
        repaintPending_ = false;
        lastPaint_.restart();
        update(damage());
    });
}

QRect TerminalView::rowRect(int row) const
{
    // Rows start at truncated and end at rounded-up pixel edges, plus one pixel: at 18.5 px, row 3
    // spans 55 to 74, a height of 20.
    const int top = int(row * cellH_);
    return QRect(0, top, width(), int(std::ceil((row + 1) * cellH_)) - top + 1);
}

TerminalView::ShownCursor TerminalView::shownCursor() const
{
    const auto [r, c] = term.cursor();
    // The cursor counts as hidden while the view is scrolled back.
    return {r, c, term.cursorVisible && scrollOffset_ == 0, term.cursorShape()};
}

// Images were placed or removed, or the lines in view moved under them: all is drawn again.
bool TerminalView::imagesMoved()
{
    const ImageStore& images = term.images();
    const std::pair<uint64_t, int> now{images.generation(), term.scrollbackCount() - scrollOffset_};
    // A new generation always counts; a move of the top line counts only while some image is
    // placed, so scrolling plain text keeps row-by-row damage.
    const bool moved = now.first != shownImages_.first || (now != shownImages_ && !images.placements().empty());
    shownImages_ = now;
    return moved;
}

QRegion TerminalView::damage()
{
    const int rows = term.rows();
    const ShownCursor cursor = shownCursor();
    // Overlays that follow lines rather than rows: everything, as before.
    const bool images = imagesMoved();
    // These overlays are drawn by line, not compared row by row, so any of them, or a change in
    // row count, repaints everything.
    const bool whole = int(shownRows_.size()) != rows || hasSelection() || !matches_.empty() || hoverLink_ || images;
    QRegion region;
    if (whole) {
        // Resized here so the loop below can index every row; the saved rows are still refreshed.
        shownRows_.resize(size_t(rows));
        region = rect();
    }
    for (int i = 0; i < rows; ++i) {
        const VTRow& row = term.line(i, scrollOffset_);
        VTRow& shown = shownRows_[size_t(i)];
        // Equal bytes are equal cells; cells equal but for unused bits are only drawn again.
        static_assert(std::is_trivially_copyable_v<VTCell>);
        if (row.size() == shown.size() && std::memcmp(row.data(), shown.data(), row.size() * sizeof(VTCell)) == 0)
            continue;
        shown.assign(row.begin(), row.end());
        if (!whole)
            region += rowRect(i);
    }
    // A cursor that moved, changed shape or visibility repaints its old and new rows; the old row
    // is checked against the row count.
    if (!whole && cursor != shownCursor_) {
        if (shownCursor_.row >= 0 && shownCursor_.row < rows)
            region += rowRect(shownCursor_.row);
        region += rowRect(cursor.row);
    }
    shownCursor_ = cursor;
    return region;
}

void TerminalView::dumpScreen() const
{
    // Only when ORVANE_DUMP names a path: the visible rows, joined by newlines, replace that file
    // whole with mode 0600.
    const char* path = std::getenv("ORVANE_DUMP");
    if (!path || !*path)
        return;
    std::string text;
    for (int r = 0; r < term.rows(); ++r) {
        if (r)
            text += '\n';
        text += term.rowText(r);
    }
    writeFileAtomically(path, text, 0600);
}

// MARK: input

void TerminalView::send(std::span<const uint8_t> bytes)
{
    // Input returns the view to the bottom, drops the selection, shows the cursor, and marks the
    // echo for an immediate repaint.
    if (scrollOffset_ > 0)
        setScrollOffset(0);
    if (selStart_ || selEnd_)
        clearSelection();
    wakeCursor(true);
    keySent_ = true;
    if (session)
        session->write(bytes);
}

void TerminalView::clearSelection()
{
    selStart_.reset();
    selEnd_.reset();
    wordSelected_ = false;
    update();
}

bool TerminalView::hasSelection() const
{
    // Start equal to end is a selection only when a word, line or select-all made it: a single
    // click selects nothing, a double click on a one-letter word selects it.
    return selStart_ && selEnd_ && (*selStart_ != *selEnd_ || wordSelected_);
}

// The selected text; empty without a selection.
std::string TerminalView::selectedText() const
{
    return hasSelection() ? term.text(*selStart_, *selEnd_) : std::string();
}

void TerminalView::copySelection()
{
    const std::string text = selectedText();
    if (text.empty())
        return;
    QClipboard* board = QGuiApplication::clipboard();
    board->clear();
    board->setText(QString::fromStdString(text));
}

void TerminalView::selectionMade()
{
    const std::string text = selectedText();
    if (text.empty())
        return;
    QClipboard* board = QGuiApplication::clipboard();
    // The primary selection gets it where the platform has one; copyOnSelect is read from the
    // settings at each selection.
    if (board->supportsSelection())
        board->setText(QString::fromStdString(text), QClipboard::Selection);
    if (userTerminalSettings().copyOnSelect)
        copySelection();
}

void TerminalView::selectAll()
{
    selStart_ = VTPos{0, 0};
    // Spans every line, scrollback included, from column 0 of the first to the last column of the
    // last.
    selEnd_ = VTPos{term.totalLines() - 1, term.cols() - 1};
    wordSelected_ = true;
    selectBy_ = SelectBy::Cell;
    update();
    selectionMade();
}

void TerminalView::paste()
{
    pasteText(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void TerminalView::pastePrimary()
{
    QClipboard* board = QGuiApplication::clipboard();
    // Without a primary selection, the clipboard is pasted instead.
    pasteText(board->text(board->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard));
}

void TerminalView::pasteText(const QString& text)
{
    const std::string bytes = pasteBytes(text.toStdString());
    if (bytes.empty())
        return;
    // A line break runs a command at a prompt that cannot tell a paste from typing.
    if (!term.bracketedPaste && bytes.find('\r') != std::string::npos &&
        QSettings(userDefaultsPath(), QSettings::IniFormat).value(kConfirmPasteKey, true).toBool()) {
        // The bytes wait for the answer; when the setting is absent, the default is to ask.
        askBeforePasting(bytes);
        return;
    }
    sendPaste(bytes);
}

void TerminalView::sendPaste(const std::string& bytes)
{
    // In bracketed paste mode the bytes are wrapped in the start and end markers, so the program
    // can tell the paste from typing.
    send(term.bracketedPaste ? "\x1b[200~" + bytes + "\x1b[201~" : bytes);
}

void TerminalView::askBeforePasting(const std::string& bytes)
{
    // Only one question at a time: a paste made while it is open is dropped.
    if (pasteQuestion_)
        return;
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Paste"),
                                QStringLiteral("The text holds line breaks, so pasting it may run commands."),
                                QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Plain text, so the preview is never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(pastePreview(bytes));
    QPushButton* pasteButton = box->addButton(QStringLiteral("&Paste"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the Escape button, so Enter alone never pastes.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    box->setCheckBox(new QCheckBox(QStringLiteral("Don't ask again"), box));
    pasteQuestion_ = box;
    const QPointer<TerminalView> view(this);
    // Only the Paste button sends; the bytes are a copy held by the lambda, and ticking the box
    // turns the question off in the user's defaults.
    connect(box, &QMessageBox::finished, this, [view, box, pasteButton, bytes] {
        if (!view || box->clickedButton() != pasteButton)
            return;
        if (box->checkBox()->isChecked())
            QSettings(userDefaultsToChange(), QSettings::IniFormat).setValue(kConfirmPasteKey, false);
        view->sendPaste(bytes);
    });
    box->open();
}

void TerminalView::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls() || e->mimeData()->hasText())
        e->acceptProposedAction();
}

void TerminalView::dropEvent(QDropEvent* e)
{
    // Files become their paths, quoted for the shell; anything else is pasted as its text.
    const QMimeData* mime = e->mimeData();
    QStringList words;
    for (const QUrl& url : mime->urls())
        words << (url.isLocalFile() ? shellWord(url.toLocalFile()) : url.toString());
    // Several files join with spaces: /tmp/a b and /tmp/c become '/tmp/a b' /tmp/c.
    const QString text = words.isEmpty() ? mime->text() : words.join(u' ');
    if (text.isEmpty())
        return;
    e->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
    pasteText(text);
}

bool TerminalView::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // Keys the terminal takes itself win over window shortcuts; Super combinations and
        // Ctrl+Shift letters stay free for the window's commands.
        auto* k = static_cast<QKeyEvent*>(e);
        const KeyPress press{k->key(), k->modifiers(), k->text()};
        const bool windowCombo = (k->modifiers() & Qt::MetaModifier) ||
                                 ((k->modifiers() & Qt::ControlModifier) && (k->modifiers() & Qt::ShiftModifier) &&
                                  k->key() >= Qt::Key_A && k->key() <= Qt::Key_Z);
        // Ctrl+C is no window combination, so the terminal takes it; Ctrl+Shift+T is one and goes
        // to the window unless keyCommand claims it.
        if (keyCommand(press) != KeyCommand::None || !windowCombo) {
            e->accept();
            return true;
        }
        return false;
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Tab and Backtab would otherwise move focus to the next widget.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

uint8_t TerminalView::keyboardFlags() const
{
    // tmux keeps its own key encoding for the program in a tmux pane.
    return term.tmuxRules ? 0 : term.keyboardFlags();
}

void TerminalView::keyPressEvent(QKeyEvent* e)
{
    const KeyPress press{e->key(), e->modifiers(), e->text(), e->nativeScanCode(),
                         e->isAutoRepeat() ? KeyAction::Repeat : KeyAction::Press};
    const uint8_t flags = keyboardFlags();
    if (isLinkModifierKey(e->key())) {
        // The modifier the key itself adds is ORed in here and masked out on release, so the link
        // under the pointer shows and hides with the key.
        updateHover(mapFromGlobal(QCursor::pos()),
                    e->modifiers() | (e->key() == Qt::Key_Control ? Qt::ControlModifier : Qt::MetaModifier));
        // The modifier key reaches the program only when it asked for every key.
        if (flags & kReportAllKeys)
            sendKey(press, flags);
        return;
    }
    if (viewKeyPress(e))
        return;
    if (finding()) {
        findKeyPress(e);
        return;
    }
    switch (keyCommand(press)) {
    case KeyCommand::Copy:
        // With no selection the copy key does nothing and sends nothing.
        if (hasSelection()) {
            copySelection();
            clearSelection();
        }
        return;
    case KeyCommand::Paste:
        paste();
        return;
    case KeyCommand::PastePrimary:
        pastePrimary();
        return;
    case KeyCommand::SelectAll:
        selectAll();
        return;
    case KeyCommand::None:
        break;
    }
    sendKey(press, flags);
}

void TerminalView::sendKey(const KeyPress& press, uint8_t flags)
{
    // Any keyboard flag switches to the protocol encoding; with none, the legacy encoding is used.
    const std::string bytes = flags ? encodeProtocolKey(press, flags, term.appCursorKeys, term.appKeypad)
                                    : encodeKey(press, term.appCursorKeys, term.appKeypad);
    // A release is reported only for a key whose press the program had.
    if (flags & kReportKeyEvents) {
        // Up to 32 pressed scan codes are kept, scan code 0 never; a repeat of one held adds
        // nothing, and a release with no press on record is dropped.
        const auto at = std::find(keysDown_.begin(), keysDown_.end(), press.scanCode);
        if (press.action == KeyAction::Release) {
            if (at == keysDown_.end())
                return;
            keysDown_.erase(at);
        } else if (at == keysDown_.end() && press.scanCode != 0 && keysDown_.size() < 32) {
            keysDown_.push_back(press.scanCode);
        }
    }
    if (!bytes.empty())
        send(bytes);
}

void TerminalView::keyReleaseEvent(QKeyEvent* e)
{
    if (isLinkModifierKey(e->key()))
        updateHover(mapFromGlobal(QCursor::pos()),
                    e->modifiers() & ~(e->key() == Qt::Key_Control ? Qt::ControlModifier : Qt::MetaModifier));
    // The releases of the keyboard's own repeats are not the key's.
    if (const uint8_t flags = keyboardFlags(); (flags & kReportKeyEvents) && !e->isAutoRepeat())
        sendKey({e->key(), e->modifiers(), e->text(), e->nativeScanCode(), KeyAction::Release}, flags);
    QWidget::keyReleaseEvent(e);
}

void TerminalView::inputMethodEvent(QInputMethodEvent* e)
{
    // Committed input method text goes to the find query while finding, else to the program.
    if (!e->commitString().isEmpty() && finding())
        setFindQuery(findQuery() + e->commitString());
    else if (!e->commitString().isEmpty())
        send(e->commitString().toStdString());
    e->accept();
}

void TerminalView::focusInEvent(QFocusEvent*)
{
    wakeCursor(true);
    update();
    if (term.focusEvents && session)
        session->write(std::span(reinterpret_cast<const uint8_t*>("\x1b[I"), 3));
    if (onFocus)
        onFocus();
}

void TerminalView::focusOutEvent(QFocusEvent*)
{
    keysDown_.clear();  // their releases go elsewhere
    blinkTimer_.stop();
    blinkOn_ = true;
    update();
    if (term.focusEvents && session)
        session->write(std::span(reinterpret_cast<const uint8_t*>("\x1b[O"), 3));
}

// MARK: mouse

VTPos TerminalView::cellAt(QPointF p) const
{
    const int row = std::clamp(int(std::floor(p.y() / cellH_)), 0, term.rows() - 1);
    const int col = std::clamp(int(std::floor(p.x() / cellW_)), 0, term.cols() - 1);
    return {term.scrollbackCount() - scrollOffset_ + row, col};
}

bool TerminalView::sendMouse(QPointF pos, Qt::KeyboardModifiers mods, int button, bool pressed, bool motion)
{
    // False hands the click to the view: no tracking, Shift held or scrolled back. True means the
    // event was the program's even when no report could be encoded.
    if (term.mouseTracking < 1 || (mods & Qt::ShiftModifier) || scrollOffset_ != 0)
        return false;
    const int row = std::clamp(int(std::floor(pos.y() / cellH_)), 0, term.rows() - 1);
    const int col = std::clamp(int(std::floor(pos.x() / cellW_)), 0, term.cols() - 1);
    // Motion adds 32, Alt 8 and Ctrl 16 to the button: a left drag with Ctrl is 0 + 32 + 16 = 48.
    const int code = button + (motion ? 32 : 0) + (mods & Qt::AltModifier ? 8 : 0) + (mods & Qt::ControlModifier ? 16 : 0);
    if (term.mouseSGR) {
        send(sgrMouse(code, col, row, pressed));
    } else if (col <= 222 && row <= 222) {
        // The legacy report has no button number for a release and sends 3; coordinates are offset
        // by 33, so columns or rows past 222, which would pass 255, send nothing.
        const char report[] = {'\x1b', '[', 'M', char(32 + (pressed ? code : 3)), char(33 + col), char(33 + row)};
        send(std::string_view(report, sizeof report));
    }
    return true;
}

void TerminalView::mousePressEvent(QMouseEvent* e)
{
    // The middle button is reported only while no other button is and the program tracks the
    // mouse; otherwise, or with Shift, it pastes the primary selection.
    if (e->button() == Qt::MiddleButton) {
        // A program that takes the mouse gets the middle button too; Shift pastes anyway.
        if (!reportedButton_ && sendMouse(e->position(), e->modifiers(), 1, true, false))
            reportedButton_ = 1;
        else
            pastePrimary();
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    // A link under a modified click opens before the program or the selection can have the click;
    // openUrl, when set, takes it instead of the desktop.
    if (const auto link = linkUnder(cellAt(e->position()), e->modifiers())) {
        if (openUrl)
            openUrl(link->url);
        else
            QDesktopServices::openUrl(link->url);
        return;
    }
    if (sendMouse(e->position(), e->modifiers(), 0, true, false)) {
        // 0 marks the left button as the program's, so moves and the release go to it too.
        reportedButton_ = 0;
        return;
    }
    pressAt(e);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt reports the second press of a double click here; the click counter tells them apart.
    mousePressEvent(e);
}

void TerminalView::pressAt(QMouseEvent* e)
{
    const VTPos cell = cellAt(e->position());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Quick clicks on one cell go round: a cell, a word, a line, a cell again.
    if (now - lastClickTime_ <= QApplication::doubleClickInterval() && cell == lastClickCell_ && clickCount_ > 0)
        clickCount_ = clickCount_ % 3 + 1;
    else
        clickCount_ = 1;
    lastClickTime_ = now;
    lastClickCell_ = cell;
    // Counts 1, 2, 3 select by cell, word and line; a fourth quick click wraps, 3 % 3 + 1 = 1, and
    // a slow click or one on another cell restarts at 1.
    selectBy_ = clickCount_ == 2 ? SelectBy::Word : clickCount_ == 3 ? SelectBy::Line : SelectBy::Cell;
    anchorFirst_ = anchorLast_ = cell;
    if (selectBy_ == SelectBy::Word) {
        const auto [first, last] = wordRange(term.absLine(cell.line), cell.col);
        anchorFirst_.col = first;
        anchorLast_.col = last;
    } else if (selectBy_ == SelectBy::Line) {
        anchorFirst_.col = 0;
        anchorLast_.col = term.cols() - 1;
    }
    selStart_ = anchorFirst_;
    selEnd_ = anchorLast_;
    // A word or line click is a selection even when it covers a single cell.
    wordSelected_ = selectBy_ != SelectBy::Cell;
    update();
}

void TerminalView::extendSelection(VTPos to)
{
    if (selectBy_ == SelectBy::Cell) {
        selEnd_ = to;
        wordSelected_ = false;
    } else {
        // The word or line under the pointer joins the one first clicked, on whichever side.
        VTPos first{to.line, 0}, last{to.line, term.cols() - 1};
        if (selectBy_ == SelectBy::Word)
            std::tie(first.col, last.col) = wordRange(term.absLine(to.line), to.col);
        // Pointer before the first anchor: the selection runs from the anchor's end back to the
        // start of the word or line under it. Otherwise it runs from the anchor's start to
        // whichever end is later.
        if (before(to, anchorFirst_)) {
            selStart_ = anchorLast_;
            selEnd_ = first;
        } else {
            selStart_ = anchorFirst_;
            selEnd_ = before(anchorLast_, last) ? last : anchorLast_;
        }
        wordSelected_ = true;
    }
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* e)
{
    // No left button: the move only updates the link hover.
    if (!(e->buttons() & Qt::LeftButton)) {
        updateHover(e->position(), e->modifiers());
        return;
    }
    if (!reportedButton_) {
        if (selStart_)
            extendSelection(cellAt(e->position()));
    } else if (term.mouseTracking > 1001) {
        // Motion is reported only in tracking modes above 1001, the xterm drag and any-motion
        // modes.
        sendMouse(e->position(), e->modifiers(), 0, true, true);
    }
}

void TerminalView::mouseReleaseEvent(QMouseEvent* e)
{
    if (reportedButton_) {
        // Only the release of the reported button ends the report; others are ignored while it is
        // held.
        if (e->button() == (*reportedButton_ == 1 ? Qt::MiddleButton : Qt::LeftButton)) {
            sendMouse(e->position(), e->modifiers(), *reportedButton_, false, false);
            reportedButton_.reset();
        }
        return;
    }
    if (e->button() == Qt::LeftButton)
        selectionMade();
}

void TerminalView::wheelEvent(QWheelEvent* e)
{
    const bool precise = !e->pixelDelta().isNull();
    // Touchpads send pixels, turned into lines at one per cell height; wheels send 120 per notch,
    // times the system's lines per notch.
    const double lines = precise ? e->pixelDelta().y() / cellH_
                                 : e->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    auto accumulate = [&]() -> int {
        scrollAccum_ += lines;
        // Whole lines go out and the fraction stays: three moves of 0.4 give nothing, nothing,
        // then 1, leaving 0.2.
        const int n = int(std::trunc(scrollAccum_));
        scrollAccum_ -= n;
        return n;
    };
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    if (term.mouseTracking >= 1 && !shift) {
        const int n = accumulate();
        // One report per line, button 64 for a positive count and 65 for a negative one.
        for (int i = 0; i < std::abs(n); ++i)
            sendMouse(e->position(), e->modifiers(), n > 0 ? 64 : 65, true, false);
    } else if (!term.inAltScreen()) {
        const int n = accumulate();
        if (n != 0)
            setScrollOffset(std::clamp(scrollOffset_ + n, 0, term.scrollbackCount()));
    } else if (term.alternateScroll && term.mouseTracking == 0) {
        // No scrollback here: the program gets cursor keys instead, three a notch.
        scrollAccum_ += precise ? lines : e->angleDelta().y() / 120.0 * 3;
        const int n = int(std::trunc(scrollAccum_));
        scrollAccum_ -= n;
        // Application cursor mode takes ESC O, normal mode ESC [; a positive count sends A, a
        // negative one B.
        const std::string key = std::string(term.appCursorKeys ? "\x1bO" : "\x1b[") + (n > 0 ? 'A' : 'B');
        std::string keys;
        for (int i = 0; i < std::abs(n); ++i)
            keys += key;
        if (!keys.empty())
            send(keys);
    }
    e->accept();
}

void TerminalView::setScrollOffset(int offset)
{
    if (offset == scrollOffset_)
        return;
    scrollOffset_ = offset;
    update();
    emit scrollIndicatorChanged();
}

// The link a click with these modifiers opens: with Ctrl or Super, the hyperlink the
// program put the cell in; failing that, with Super, a URL written in the text. A
// hyperlink that is not safe to open is no link, and hides any URL in its text.
std::optional<Link> TerminalView::linkUnder(VTPos cell, Qt::KeyboardModifiers mods) const
{
    if (!linkModifier(mods))
        return std::nullopt;
    const VTRow& row = term.absLine(cell.line);
    std::optional<Link> link = hyperlinkAt(term, row, cell.col);
    if (!link)
        link = linkAt(row, cell.col);
    if (link && !safeToOpen(link->url))
        return std::nullopt;
    return link;
}

void TerminalView::updateHover(QPointF pos, Qt::KeyboardModifiers mods)
{
    std::optional<HoverLink> hover;
    // Outside the widget there is no hover, whatever the modifiers.
    if (rect().contains(pos.toPoint())) {
        const VTPos cell = cellAt(pos);
        if (const auto link = linkUnder(cell, mods))
            hover = HoverLink{cell.line, link->first, link->last};
    }
    if (hoverLink_ != hover) {
        hoverLink_ = hover;
        update();
    }
    updatePointer();
}

// The I-beam over text; a hand over a link, the arrow while the program takes the mouse.
void TerminalView::updatePointer()
{
    const Qt::CursorShape shape = hoverLink_ ? Qt::PointingHandCursor
                                  : term.mouseTracking >= 1 ? Qt::ArrowCursor
                                                            : Qt::IBeamCursor;
    if (cursor().shape() != shape)
        setCursor(shape);
}

void TerminalView::leaveEvent(QEvent*)
{
    hoverLink_.reset();
    updatePointer();
    update();
}

void TerminalView::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, [this] {
        copySelection();
        clearSelection();
    });
    menu.addAction(QStringLiteral("Paste"), this, [this] { paste(); });
    menu.addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    menu.exec(e->globalPos());
}

// MARK: drawing

QColor TerminalView::highlightColor() const
{
    return lightBackground ? QColor(Qt::black) : rgb(Glow::all()[0].accent());
}

QColor TerminalView::defaultTextColor() const
{
    return lightBackground ? QColor(Qt::black) : rgb(textColor);
}

// Text on a fill of the default text colour or the highlight (inverse video, the block cursor):
// dark on dark glass, the glass itself on light glass, where those fills are black.
uint32_t TerminalView::inverseTextColor() const
{
    return lightBackground ? backgroundColor : kInverseText;
}

QRectF TerminalView::scrollIndicatorRect() const
{
    // Nothing while at the bottom. The bar sits 6 px right of the widget in parent coordinates,
    // its top and length proportional to the whole history: 900 lines of scrollback, 24 rows, 480
    // px, scrolled back 100 gives y ≈ 416 and length max(10, 12.5).
    if (scrollOffset_ < 1)
        return {};
    const double t = term.scrollbackCount() + term.rows();
    const double h = height();
    const double y = (term.scrollbackCount() - scrollOffset_) / t * h;
    const double len = std::max(10.0, term.rows() / t * h);
    return QRectF(geometry().x() + width() + 6, geometry().y() + y, 3, len);
}

QPixmap TerminalView::glyph(char32_t ch, int face, QRgb color, int width)
{
    if (ClusterTable::isRef(ch)) {
        // A cluster is drawn as one string; its reference is reused once the cluster is
        // gone, so the cache keys it by its text.
        const std::u32string_view scalars = term.clusters().cluster(ch);
        QString key = QString::fromUcs4(scalars.data(), qsizetype(scalars.size()));
        // Face and width share one number, face × 2 plus 1 for wide, then the colour's low 24
        // bits; the NUL keeps the cluster's text from running into them.
        key += QChar(u'\0') + QString::number(face * 2 + (width == 2)) + QChar(u':') + QString::number(color & 0xFFFFFF);
        if (const QPixmap* cached = clusterGlyphs_.object(key))
            return *cached;
        QPixmap pm = renderGlyph(scalars, face, color, width);
        clusterGlyphs_.insert(key, new QPixmap(pm), qsizetype(pm.width()) * pm.height() * 4 + 3072);
        return pm;
    }
    // The scalar takes bits 0 to 20, the face bits 21 and 22, wide bit 23 and the colour bits 24
    // to 47.
    const quint64 key = quint64(ch) | quint64(face) << 21 | quint64(width == 2) << 23 | quint64(color & 0xFFFFFF) << 24;
    if (const QPixmap* cached = glyphs_.object(key))
        return *cached;
    QPixmap pm = renderGlyph(std::u32string_view(&ch, 1), face, color, width);
    // What a cached glyph takes in all: its pixels and about 3 KiB of bookkeeping (measured).
    glyphs_.insert(key, new QPixmap(pm), qsizetype(pm.width()) * pm.height() * 4 + 3072);
    return pm;
}

// A narrow character of the text font is drawn as it comes, free to overhang into the next
// cell (italics); anything else, a wide character, an emoji or one from a fallback font, is
// fitted into its cells.
QPixmap TerminalView::renderGlyph(std::u32string_view scalars, int face, QRgb color, int width)
{
    const qreal dpr = devicePixelRatioF();
    const QString text = QString::fromUcs4(scalars.data(), qsizetype(scalars.size()));
    const bool emoji = showsAsEmoji(scalars);
    const QRawFont& own = rawFonts_[size_t(face)];
    const bool ownGlyphs = std::all_of(scalars.begin(), scalars.end(),
                                       [&](char32_t c) { return own.supportsCharacter(uint(c)); });
    // Emoji, wide characters and characters the face lacks are fitted into a box of whole cells;
    // emoji always start from the regular face.
    if (emoji || width != 1 || !ownGlyphs) {
        QFont font = fonts_[size_t(emoji ? 0 : face)];
        QString shown = text;
        if (emoji && !emojiFamily().isEmpty()) {
            font.setFamilies({emojiFamily()});
            // The emoji font is chosen already; left in, VS16 would come from another font
            // and break the sequence into pieces (a keycap into its digit and frame).
            shown.remove(QChar(0xFE0F));
        }
        // Whole pixels, so the glyph never reaches into the next cell wherever the cell starts.
        const QSize box(int(std::floor(width * cellW_)), int(std::ceil(cellH_)));
        return QPixmap::fromImage(fittedGlyph(shown, font, QColor::fromRgb(color), box, ascent_, emoji, dpr));
    }
    // Room for one more cell of overhang (italics).
    const QSizeF logical(std::ceil(cellW_ * (width + 1)), std::ceil(cellH_));
    QPixmap pm((logical * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setFont(fonts_[size_t(face)]);
    p.setPen(QColor::fromRgb(color));
    p.drawText(QPointF(0, ascent_), text);
    p.end();
    return pm;
}

QPixmap TerminalView::drawnGlyph(char32_t ch, QRgb color, int pixelWidth)
{
    // Keyed apart from font glyphs by the width in bits 48 and up (never 0 here): cells
    // differ by a pixel at fractional cell widths, and each must be filled exactly.
    const quint64 key = quint64(ch) | quint64(color & 0xFFFFFF) << 24 | quint64(pixelWidth & 0xFFFF) << 48;
    if (const QPixmap* cached = glyphs_.object(key))
        return *cached;
    const qreal dpr = devicePixelRatioF();
    QPixmap pm(QSize(int(std::ceil(pixelWidth * dpr)), int(std::ceil(cellH_ * dpr))));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawByCode(p, ch, QRectF(0, 0, pixelWidth, cellH_), QColor::fromRgb(color), lineWidth_);
    p.end();
    glyphs_.insert(key, new QPixmap(pm), qsizetype(pm.width()) * pm.height() * 4 + 3072);
    return pm;
}

void TerminalView::drawCell(QPainter& p, const VTCell& cell, size_t col, int y, int face, QRgb color)
{
    // Whole pixels keep glyphs crisp at fractional cell widths.
    const double x = std::round(double(col) * cellW_);
    const int span = cell.wide ? 2 : 1;
    // Characters drawn by code get the exact pixel width between rounded cell edges: at 8.4 px,
    // column 3 is 9 px wide (25 to 34) and column 4 is 8 (34 to 42).
    if (isDrawnByCode(cell.ch))
        p.drawPixmap(QPointF(x, y), drawnGlyph(cell.ch, color, int(std::round(double(col + size_t(span)) * cellW_) - x)));
    else
        p.drawPixmap(QPointF(x, y), glyph(cell.ch, face, color, span));
}

void TerminalView::drawRow(QPainter& p, const VTRow& row, int y, int promptEnd)
{
    const size_t n = row.size();
    size_t col = 0;
    while (col < n) {
        if (row[col].spacer) {
            ++col;
            continue;
        }
        const VTAttrs attrs = row[col].attrs;
        size_t end = col + 1;
        // A run takes cells with the same attributes, spacers included, and stops at promptEnd so
        // the prompt's cells are coloured apart.
        while (end < n && int(end) != promptEnd && (row[end].spacer || row[end].attrs == attrs))
            ++end;
        const bool inPrompt = int(col) < promptEnd;
        const auto fg = Palette::color(attrs.fg(), attrs.bold);
        const auto bg = Palette::color(attrs.bg(), false);
        const QRectF cells(col * cellW_, y, (end - col) * cellW_, cellH_);
        QColor text;
        uint32_t behind;  // what the text is seen on
        // Inverse fills with the foreground, or the default text colour, and draws the text in the
        // background colour or inverseTextColor.
        if (attrs.inverse) {
            const QColor fill = fg ? rgb(*fg) : defaultTextColor();
            p.fillRect(cells, fill);
            behind = fill.rgb() & 0xFFFFFF;
            text = rgb(bg ? *bg : inverseTextColor());
        } else {
            // The prompt colour replaces only the default foreground; explicit colours stay.
            if (inPrompt && attrs.fg().isDefault())
                text = rgb(*promptColor);
            else
                text = fg ? rgb(*fg) : defaultTextColor();
            if (bg)
                p.fillRect(cells, rgb(*bg));
            behind = bg ? *bg : backgroundColor;
        }
        // Dim divides each channel by three; inverse text is left as it is.
        if (attrs.dim && !attrs.inverse)
            text = QColor::fromRgbF(text.redF() / 3, text.greenF() / 3, text.blueF() / 3, text.alphaF());
        // Only the text moves: fills stay, so a cell a program shows as its cursor stays where
        // and what it was.
        if (minimumContrast > 1)
            text = rgb(readable_(text.rgb(), behind, minimumContrast));
        const int face = (attrs.italic ? 2 : 0) + (attrs.bold ? 1 : 0);
        // Recorded for paintEvent, which runs the blink timer only while some blinking text was
        // drawn.
        blinkingText_ = blinkingText_ || attrs.blink;
        const bool blinkedOff = attrs.blink && !textBlinkOn_;
        // Hidden and blinked-off text still gets its fill above; only glyphs and decorations are
        // left out.
        for (size_t c = col; c < end && !attrs.hidden && !blinkedOff; ++c) {
            const VTCell& cell = row[c];
            // Spaces draw nothing, and so get no underline either.
            if (cell.spacer || cell.ch == U' ')
                continue;
            drawCell(p, cell, c, y, face, text.rgb());
            if (attrs.underline || attrs.strike || attrs.overline) {
                const double x = std::round(double(c) * cellW_);
                // An underline colour of its own (SGR 58), else the text's.
                const VTExtra* extra = term.extra(cell);
                const auto own = extra ? Palette::color(extra->underlineColor, false) : std::nullopt;
                drawDecorations(p, attrs, QRectF(x, y, cellW_ * (cell.wide ? 2 : 1), cellH_), cellW_, ascent_,
                                text, own ? rgb(*own) : text);
            }
        }
        col = end;
    }
}

void TerminalView::paintEvent(QPaintEvent* e)
{
    lastPaint_.restart();
    blinkingText_ = false;
    QPainter p(this);
    const int sb = term.scrollbackCount();
    const int top = sb - scrollOffset_;  // absolute line of screen row 0
    const QRect dirty = e->rect();
    // One extra row each side of the dirty rectangle, clamped to the grid, covers fractional row
    // edges.
    const int first = std::max(0, int(dirty.top() / cellH_) - 1);
    const int last = std::min(term.rows() - 1, int(dirty.bottom() / cellH_) + 1);
    for (int i = first; i <= last; ++i) {
        const VTRow& row = term.line(i, scrollOffset_);
        const int promptEnd = promptColor ? promptColumns(row) : 0;
        drawRow(p, row, int(i * cellH_), promptEnd);
    }
    drawImages(p, term, top, cellW_, cellH_, imageCache_);
    drawMatches(p, top);

    const QColor highlight = highlightColor();
    if (hasSelection()) {
        // Start and end are ordered first, since a drag can end before it began.
        VTPos a = *selStart_, b = *selEnd_;
        if (b.line < a.line || (b.line == a.line && b.col < a.col))
            std::swap(a, b);
        QColor overlay = highlight;
        overlay.setAlphaF(0.35f);
        for (int i = 0; i < term.rows(); ++i) {
            const int line = top + i;
            if (line < a.line || line > b.line)
                continue;
            const int from = line == a.line ? a.col : 0;
            // Middle lines are covered whole; the first and last are cut at their columns.
            const int to = line == b.line ? b.col : term.cols() - 1;
            if (to >= from)
                p.fillRect(QRectF(from * cellW_, i * cellH_, (to - from + 1) * cellW_, cellH_), overlay);
        }
    }

    if (hoverLink_) {
        // The link underline sits 2 px above the row's bottom, 1.5 px thick, in the highlight
        // colour.
        const int i = hoverLink_->line - top;
        if (i >= 0 && i < term.rows())
            p.fillRect(QRectF(hoverLink_->first * cellW_, (i + 1) * cellH_ - 2,
                              (hoverLink_->last - hoverLink_->first + 1) * cellW_, 1.5),
                       highlight);
    }

    // The cursor is drawn only at the bottom of the scrollback.
    if (term.cursorVisible && scrollOffset_ == 0)
        drawCursor(p);
    drawNotice(p);
    if (flash_.isActive()) {
        QColor veil = highlightColor();
        veil.setAlphaF(0.18f);
        p.fillRect(rect(), veil);
    }
    // Blinking text blinks while it is in view and the window active; otherwise it stays on.
    if (blinkingText_ && isActiveWindow()) {
        if (!textBlink_.isActive())
            textBlink_.start();
    } else if (textBlink_.isActive() || !textBlinkOn_) {
        textBlink_.stop();
        if (!textBlinkOn_) {
            textBlinkOn_ = true;
            update();
        }
    }
}

void TerminalView::flash()
{
    // A bell during a flash does not extend it.
    if (flash_.isActive())
        return;
    flash_.start();
    update();
}

QRectF TerminalView::cursorRect() const
{
    const auto [r, c] = term.cursor();
    const double x = std::round(c * cellW_);
    // Edges are rounded as drawCell rounds them, so the cursor covers its cell's pixels exactly.
    return QRectF(x, r * cellH_, std::round((c + 1) * cellW_) - x, cellH_);
}

void TerminalView::drawCursor(QPainter& p)
{
    const QRectF box = cursorRect().adjusted(0, 1, 0, -1);
    QColor color = highlightColor();
    if (!isActiveWindow() || !hasFocus()) {
        // Out of focus: a hollow box whatever the shape.
        color.setAlphaF(0.9f);
        p.setPen(QPen(color, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    // In the blink's off phase a focused cursor draws nothing at all.
    if (!blinkOn_)
        return;
    color.setAlphaF(0.85f);
    // At least 2 px, else twice the font's line width rounded.
    const double thick = std::max(2.0, std::round(2 * lineWidth_));
    switch (term.cursorShape()) {
    case VTCursorShape::BlinkingUnderline:
    case VTCursorShape::SteadyUnderline:
        p.fillRect(QRectF(box.left(), box.bottom() - thick, box.width(), thick), color);
        return;
    case VTCursorShape::BlinkingBar:
    case VTCursorShape::SteadyBar:
        p.fillRect(QRectF(box.left(), box.top(), thick, box.height()), color);
        return;
    case VTCursorShape::BlinkingBlock:
    case VTCursorShape::SteadyBlock:
        break;
    }
    p.fillRect(box, color);
    const auto [r, c] = term.cursor();
    const VTCell& cell = term.line(r)[size_t(c)];
    // A block covers its character, so the character is drawn again on top in the inverse text
    // colour, always in the regular face.
    if (cell.ch != U' ' && !cell.spacer)
        drawCell(p, cell, size_t(c), int(r * cellH_), 0, rgb(inverseTextColor()).rgb());
}

// A key, a paste or output: the blinking goes on for cursorBlinkIdleMs from now; a key also
// shows the cursor at once, for a whole period.
void TerminalView::wakeCursor(bool fromKey)
{
    lastActivity_.restart();
    const bool blinks = cursorBlinks(term.cursorShape()) && hasFocus();
    // A key, or a shape that does not blink, shows the cursor now; a blinking cursor restarts its
    // timer on a key so the on phase lasts a full period.
    if (fromKey || !blinks) {
        if (!blinkOn_) {
            blinkOn_ = true;
            update(cursorRect().toAlignedRect());
        }
        if (blinks)
            blinkTimer_.start();
        else
            blinkTimer_.stop();
    } else if (!blinkTimer_.isActive()) {
        // Output leaves a running timer alone, so steady output does not freeze the blink.
        blinkTimer_.start();
    }
}

void TerminalView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Shown whole now; output while hidden did not keep track of what changed.
    shownRows_.clear();
    wakeCursor(false);
    updatePointer();
    dumpScreen();
}

void TerminalView::blinkCursor()
{
    const bool blinks = cursorBlinks(term.cursorShape()) && hasFocus();
    // After cursorBlinkIdleMs without activity, or when blinking no longer applies, the timer
    // stops with the cursor left on.
    if (!blinks || lastActivity_.elapsed() >= cursorBlinkIdleMs) {
        blinkTimer_.stop();
        if (blinkOn_)
            return;
        blinkOn_ = true;
    } else {
        blinkOn_ = !blinkOn_;
    }
    update(cursorRect().toAlignedRect());
}

void TerminalView::drawNotice(QPainter& p) const
{
    if (notice.isEmpty())
        return;
    const QFontMetricsF metrics(fonts_[0]);
    const double pad = std::round(cellH_ / 2);
    // The box is as wide as the notice plus padding but never wider than the widget less its
    // margins; longer text is elided.
    QRectF box(0, 0, std::min(metrics.horizontalAdvance(notice) + 2 * pad, width() - 2 * pad),
               metrics.height() + pad);
    box.moveBottomRight(QPointF(width() - pad, height() - pad));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(lightBackground ? QColor(255, 255, 255, 225) : QColor(20, 22, 28, 225));
    p.drawRoundedRect(box, pad / 2, pad / 2);
    p.setFont(fonts_[0]);
    p.setPen(defaultTextColor());
    p.drawText(box.adjusted(pad, 0, -pad, 0), Qt::AlignCenter,
               metrics.elidedText(notice, Qt::ElideRight, box.width() - 2 * pad));
}

}  // namespace orvane
