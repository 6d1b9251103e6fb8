// The view of one terminal pane: owns a Terminal, feeds it the output of the pane's session,
// draws its cells, and turns keys, paste and the mouse into bytes for the session. It starts
// nothing itself: its owner gives it a session.
#pragma once

#include "Contrast.h"
#include "FindBar.h"
#include "KeyEncoding.h"
#include "Links.h"
#include "PaneSession.h"
#include "Terminal.h"
#include "TerminalImagePainter.h"
#include "TerminalSettings.h"
#include "TextSearch.h"

#include <QElapsedTimer>
#include <QFont>
#include <QCache>
#include <QPixmap>
#include <QPointer>
#include <QRawFont>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// The user default "minimumContrast": a ratio from 1 (off) to 21, kDefaultMinimumContrast when
// not set or not a number; false turns it off too.
double userMinimumContrast();

class TerminalView : public QWidget {
    Q_OBJECT
public:
    using Grid = PaneSession::Size;
    struct HoverLink {
        int line = 0;
        int first = 0;
        int last = 0;
        friend bool operator==(const HoverLink&, const HoverLink&) = default;
    };

    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    Terminal term{80, 24};
    // What the pane shows and types into; none until the owner gives it one.
    std::shared_ptr<PaneSession> session;
    // The session ended.
    std::function<void()> onExit;
    std::function<void()> onFocus;
    // The program changed the title (OSC 0/2).
    std::function<void(const std::string&)> onTitle;
    // The program rang the bell; it sent a desktop notification (texts printable and bounded).
    std::function<void()> onBell;
    std::function<void(const DesktopNotification&)> onNotify;
    // Output reached the terminal (for automation that follows the screens).
    std::function<void()> onOutput;
    // Opens a link the user clicked (one safeToOpen allows); the desktop's handler when unset.
    std::function<void(const QUrl&)> openUrl;

    // Set by the owner.
    std::optional<uint32_t> paneID;
    uint32_t textColor = 0xD7DBE3;
    bool lightBackground = false;
    // The colour behind the text (0xRRGGBB), painted by the owner: what programs that ask are
    // told the background is.
    uint32_t backgroundColor = 0x090B18;
    std::optional<uint32_t> promptColor;
    // The owner changed the colours above: programs that asked hear of light and dark.
    void lookChanged();
    // The visual bell: the pane lights up briefly.
    void flash();
    bool flashing() const { return flash_.isActive(); }
    // The least contrast ratio text keeps with what is behind it (its cell's background, else
    // backgroundColor); text below it is drawn lighter or darker. 1 draws colours as they are.
    // From the user default "minimumContrast" (see userMinimumContrast).
    double minimumContrast = kDefaultMinimumContrast;
    // A short state drawn over the pane's bottom right corner (not part of the terminal's
    // text), such as a tmux pane that is paused; nothing when empty.
    QString notice;
    // A blinking cursor blinks this long after the last key or output, then stays on.
    int cursorBlinkIdleMs = 15000;
    static constexpr int kCursorBlinkMs = 530;
    static constexpr int kTextBlinkMs = 600;
    bool textBlinkShown() const { return textBlinkOn_; }
    bool textBlinking() const { return textBlink_.isActive(); }
    static constexpr int kSyncTimeoutMs = 150;
    static constexpr size_t kSyncHoldBytes = 2 << 20;
    bool holdingOutput() const { return syncTimer_.isActive(); }
    bool cursorBlinking() const { return blinkTimer_.isActive(); }

    void setFontSize(double points);
    double fontSize() const { return fontSize_; }
    // The user's terminal settings: the text font's family, the cursor shape programs return
    // to, and the scrollback's length (never below `minimumScrollback`). Panes read them when
    // made; applying them again changes only what differs.
    void applySettings(const TerminalSettings& settings, int minimumScrollback = 0);
    const QString& fontFamily() const { return fontFamily_; }
    double cellWidth() const { return cellW_; }
    double cellHeight() const { return cellH_; }
    Grid gridSize() const;
    Grid gridSize(QSizeF size) const;
    // Takes the grid the session's far side sets (a tmux pane's) and resizes the terminal at once.
    void setFixedGrid(Grid grid);

    // Shows this session, started at the pane's grid (once; a pane keeps its session).
    void setSession(std::shared_ptr<PaneSession> session);
    // Stops the session without a word: nothing it does afterwards reaches the pane.
    void endSession();
    // The program's output. Once it begins a synchronized update (mode 2026) what follows is
    // held, and the pane keeps showing its last frame, until the program ends the update,
    // kSyncTimeoutMs pass or kSyncHoldBytes wait; then all of it is shown in one repaint.
    void receive(std::span<const uint8_t> bytes);
    void receive(std::string_view text)
    {
        receive(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // Input for the program: back to the live screen, selection removed, then to the session.
    void send(std::span<const uint8_t> bytes);
    void send(std::string_view text)
    {
        send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    void paste();
    // Middle click and Shift+Insert: the primary selection, where the platform has one.
    void pastePrimary();
    // Every paste goes through here: text only, and a question first when its line breaks
    // would run commands (user default "confirmMultilinePaste", on unless turned off).
    void pasteText(const QString& text);
    // The explicit copy (keys, menus): the selection to the clipboard.
    void copySelection();
    void selectAll();

    int scrollOffset() const { return scrollOffset_; }
    // The shell's marks (TerminalViewPrompts.cpp): the view scrolled to put the previous (or
    // next) prompt at its top; the output of the last command begun in view selected. False
    // when nothing changed.
    bool jumpToPrompt(bool back);
    bool selectCommandOutput();
    // Scrolls back by `lines` (forward when negative), within the scrollback.
    void scrollBy(int lines);

    // The find bar (TerminalViewFind.cpp): the query's matches in reading order, the current
    // one shown and distinct from the others. Closing it returns to the live screen.
    void openFind();
    void closeFind();
    bool finding() const;
    void setFindQuery(const QString& query);
    QString findQuery() const;
    // The current match moves to the next one after it (or before it), round the ends, and
    // is scrolled into view.
    void findNext(bool forward);
    const std::vector<TextMatch>& findMatches() const { return matches_; }
    std::optional<size_t> currentMatch() const { return current_; }
    // "3 of 17"; "no matches" for a query without any; empty without a query.
    QString findCount() const;
    FindBar* findBar() const { return findBar_; }
    // Highlights drawn over matches: the current one, and every other one.
    static constexpr QRgb kCurrentMatch = 0xFFFFB224;
    std::optional<VTPos> selectionStart() const { return selStart_; }
    std::optional<VTPos> selectionEnd() const { return selEnd_; }
    std::optional<HoverLink> hoverLink() const { return hoverLink_; }
    // Where the scroll indicator goes: beside the view's right edge, in the parent's
    // coordinates; empty when the view is not scrolled back. The owner draws it.
    QRectF scrollIndicatorRect() const;
    QColor highlightColor() const;
    // The cell under a point: absolute line and column, clamped to the grid.
    VTPos cellAt(QPointF p) const;

    // Memory that glyphs kept for redrawing take, at most kGlyphCacheBytes.
    static constexpr qsizetype kGlyphCacheBytes = 32 << 20;
    qsizetype glyphCacheBytes() const { return glyphs_.totalCost() + clusterGlyphs_.totalCost(); }

signals:
    // The view asks its owner to repaint the scroll indicator beside it.
    void scrollIndicatorChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;
    void inputMethodEvent(QInputMethodEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void leaveEvent(QEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void showEvent(QShowEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    uint8_t keyboardFlags() const;
    void sendReplies();
    void sendKey(const KeyPress& press, uint8_t flags);
    bool sendMouse(QPointF pos, Qt::KeyboardModifiers mods, int button, bool pressed, bool motion);
    void pressAt(QMouseEvent* e);
    void updateHover(QPointF pos, Qt::KeyboardModifiers mods);
    std::optional<Link> linkUnder(VTPos cell, Qt::KeyboardModifiers mods) const;
    void setScrollOffset(int offset);
    void applyGridSize();
    void dumpScreen() const;
    void feedOutput(std::span<const uint8_t> bytes);
    void endSync();
    void sendPaste(const std::string& bytes);
    void askBeforePasting(const std::string& bytes);
    bool hasSelection() const;
    std::string selectedText() const;
    void clearSelection();
    // A drag moved the selection's end to a cell: cell by cell, or by whole words or lines
    // from the ones first clicked.
    void extendSelection(VTPos to);
    // A selection was made: it becomes the primary selection, and the clipboard too with the
    // user default "copyOnSelect".
    void selectionMade();
    QColor defaultTextColor() const;
    uint32_t inverseTextColor() const;
    QPixmap glyph(char32_t ch, int face, QRgb color, int width);
    QPixmap renderGlyph(std::u32string_view scalars, int face, QRgb color, int width);
    QPixmap drawnGlyph(char32_t ch, QRgb color, int pixelWidth);
    void drawCell(QPainter& p, const VTCell& cell, size_t col, int y, int face, QRgb color);
    void drawCursor(QPainter& p);
    void wakeCursor(bool fromKey);
    void blinkCursor();
    QRectF cursorRect() const;
    void updatePointer();
    void drawRow(QPainter& p, const VTRow& row, int y, int promptEnd);
    void drawNotice(QPainter& p) const;
    bool viewKeyPress(QKeyEvent* e);
    void findKeyPress(QKeyEvent* e);
    void runFind();
    void showCurrentMatch();
    void drawMatches(QPainter& p, int top);
    QColor matchColor() const;

    std::array<QFont, 4> fonts_;
    // The faces themselves, without the fonts Qt falls back to: what they can draw.
    std::array<QRawFont, 4> rawFonts_;
    double cellW_ = 8;
    double cellH_ = 16;
    double ascent_ = 12;
    double lineWidth_ = 1;
    double fontSize_ = 14;
    QString fontFamily_; // as the font database knows it
    int scrollOffset_ = 0;
    double scrollAccum_ = 0;
    std::optional<VTPos> selStart_, selEnd_;
    bool wordSelected_ = false;
    // What a drag after the last click extends by, and the cells that click selected.
    enum class SelectBy : uint8_t { Cell, Word, Line };
    SelectBy selectBy_ = SelectBy::Cell;
    VTPos anchorFirst_, anchorLast_;
    std::optional<int> reportedButton_;
    std::optional<HoverLink> hoverLink_;
    QPointer<QWidget> pasteQuestion_;
    // Click counting for double and triple clicks.
    int clickCount_ = 0;
    qint64 lastClickTime_ = 0;
    VTPos lastClickCell_;
    // Output repaints at most about 60 times a second, so a flood of output is not held up by
    // drawing; the first change after a quiet spell, and output that answers a key, are drawn
    // at once. Only rows that changed are drawn again (see damage()).
    void scheduleRepaint();
    QElapsedTimer lastPaint_;  // since output was last handed to drawing, or drawn
    bool repaintPending_ = false;
    bool keySent_ = false;  // input went to the program since the last repaint
    // The rows and the cursor as last handed to drawing: what output changed is what differs
    // from them. Cleared when everything is drawn again anyway.
    struct ShownCursor {
        int row = -1;
        int col = 0;
        bool visible = false;
        VTCursorShape shape = VTCursorShape::BlinkingBlock;
        friend bool operator==(const ShownCursor&, const ShownCursor&) = default;
    };
    ShownCursor shownCursor() const;
    std::vector<VTRow> shownRows_;
    ShownCursor shownCursor_;
    // The part of the view output changed since it was last handed to drawing, and that
    // state remembered as shown.
    QRegion damage();
    bool imagesMoved();
    QRect rowRect(int row) const;
    std::string lastTitle_;
    // Rendered glyphs by character, face, colour and width, at the current font size; the
    // least recently used go first once their pixels pass kGlyphCacheBytes.
    QCache<quint64, QPixmap> glyphs_{kGlyphCacheBytes};
    // The same for clusters (a base with its marks, emoji sequences), by their text.
    QCache<QString, QPixmap> clusterGlyphs_{kGlyphCacheBytes / 4};
    // Text colours kept readable, by colour and what is behind it.
    ContrastCache readable_;
    // Blinking: the phase, and the last key or output that keeps it going.
    QTimer blinkTimer_;
    bool blinkOn_ = true;
    QElapsedTimer lastActivity_;
    // A synchronized update under way: the output held since it began, how much of it has been
    // searched for the end, and the time-out that ends it.
    std::vector<uint8_t> held_;
    std::vector<quint32> keysDown_;
    QTimer flash_;
    QTimer textBlink_;
    bool textBlinkOn_ = true;     // the blinking text's phase
    bool blinkingText_ = false;   // the last paint met blinking text  // keys whose press was reported, for their releases
    size_t heldSearched_ = 0;
    QTimer syncTimer_;
    // Finding: the bar, the matches of its query and the current one; output while it is open
    // finds again after a short wait.
    QPointer<FindBar> findBar_;
    std::vector<TextMatch> matches_;
    std::optional<size_t> current_;
    QTimer findAgain_;
    // Images drawn, and the state of the images last handed to drawing (see damage()).
    ImageCache imageCache_;
    std::pair<uint64_t, int> shownImages_{0, 0};
};

}  // namespace orvane
