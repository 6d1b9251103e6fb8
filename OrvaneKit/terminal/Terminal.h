// The emulator's screen: a grid of cells with a cursor, pen, scroll region, tab stops,
// alternate screen, bounded scrollback, modes, title, marks and the outgoing buffers.
// Fed with the host program's bytes; knows nothing of drawing or input devices.
// One thread per instance.
#pragma once

#include "Clusters.h"
#include "Extras.h"
#include "KeyboardModes.h"
#include "ScrollbackStore.h"
#include "TerminalImages.h"
#include "VTCell.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// A position in absolute lines: line 0 is the oldest scrollback line kept.
struct VTPos {
    int line = 0;
    int col = 0;
    friend bool operator==(const VTPos&, const VTPos&) = default;
};

struct VTMarkEntry {
    int row = 0;  // absolute line
    VTMark mark;
    friend bool operator==(const VTMarkEntry&, const VTMarkEntry&) = default;
};

// The character sets designated as G0 and G1 and which of them is in use (SO and SI).
// Of the sets a program may designate only DEC special graphics differs from ASCII here.
struct VTCharsets {
    bool g0Graphics = false;
    bool g1Graphics = false;
    bool shifted = false;  // SO: G1 is in use
    bool graphics() const { return shifted ? g1Graphics : g0Graphics; }
    friend bool operator==(const VTCharsets&, const VTCharsets&) = default;
};

struct SavedCursor {
    int row = 0;
    int col = 0;
    VTAttrs pen;
    VTCharsets charsets;
    bool originMode = false;
    VTColor underlineColor;  // the rest of the rendition (SGR 58)
    friend bool operator==(const SavedCursor&, const SavedCursor&) = default;
};

// Rows of the visible screen kept as a ring, so a full-screen scroll rotates an index.
class Grid {
public:
    Grid() = default;
    Grid(int rows, int cols, VTCell fill)
        : rows_(size_t(rows), VTRow(size_t(cols), fill)), plainBytes_(size_t(rows) * size_t(cols)),
          plainPatterns_(size_t(rows)), stride_(size_t(cols))
    {
        for (VTRow& r : rows_)
            r.blankFrom = 0;
    }

    // A row to change as the caller likes: what is known of its blank end is forgotten.
    VTRow& operator[](int i)
    {
        VTRow& r = rows_[physical(i)];
        r.blankFrom = VTRow::kUnknown;
        r.plainTo = 0;
        return r;
    }
    const VTRow& operator[](int i) const { return rows_[physical(i)]; }
    // A row the caller reads or changes keeping blankFrom true itself.
    VTRow& keeping(int i) { return rows_[physical(i)]; }
    // The same for a row about to be moved to another place.
    VTRow& moving(int i)
    {
        VTRow& r = rows_[physical(i)];
        r.plainTo = 0;
        return r;
    }
    // Cells [from, from + n) of row i, for text: the row's blank end begins after them.
    VTCell* text(int i, size_t from, size_t n)
    {
        VTRow& r = rows_[physical(i)];
        r.blankFrom = std::max(r.blankFrom, uint32_t(from + n));
        if (from < r.plainTo)
            r.plainTo = uint32_t(from);
        return r.data() + from;
    }
    // The same for n characters below 256 written as byte copies of `pattern` with the
    // character as the first byte. Where the row's plain start goes on with them, `bytes`
    // is where the caller writes the characters too; otherwise it is null.
    struct PlainText {
        VTCell* cells;
        uint8_t* bytes;
    };
    PlainText plainText(int i, size_t from, size_t n, const VTCell& pattern)
    {
        const size_t p = physical(i);
        VTRow& r = rows_[p];
        r.blankFrom = std::max(r.blankFrom, uint32_t(from + n));
        if (from > r.plainTo)  // text after a gap or after another rendition
            return {r.data() + from, nullptr};
        if (from + n > stride_ || p >= plainPatterns_.size()) {
            makePlainRoom();  // forgets every plain start
            if (from > 0)
                return {r.data() + from, nullptr};
        }
        if (r.plainTo > 0 && std::memcmp(&pattern, &plainPatterns_[p], sizeof(VTCell)) != 0) {
            r.plainTo = std::min(r.plainTo, uint32_t(from));
            return {r.data() + from, nullptr};
        }
        std::memcpy(static_cast<void*>(&plainPatterns_[p]), &pattern, sizeof(VTCell));
        r.plainTo = std::max(r.plainTo, uint32_t(from + n));
        return {r.data() + from, plainBytes_.data() + p * stride_ + from};
    }
    // What is known of plain text at the start of row i.
    PlainStart plainStart(int i) const
    {
        const size_t p = physical(i);
        if (rows_[p].plainTo == 0)
            return {};
        return {plainBytes_.data() + p * stride_, plainPatterns_[p], rows_[p].plainTo};
    }
    int size() const { return int(rows_.size()); }
    // Row 0 becomes the last row, every other row moves up one.
    void rotateUp() { top_ = top_ + 1 == rows_.size() ? 0 : top_ + 1; }
    // The rows, row 0 first, for changes of any kind (what is known of them is forgotten).
    std::vector<VTRow>& storage();

private:
    size_t physical(int i) const
    {
        const size_t p = top_ + size_t(i);
        return p >= rows_.size() ? p - rows_.size() : p;
    }
    // Room for the plain starts of rows wider or more than before; what was kept is forgotten.
    void makePlainRoom();
    std::vector<VTRow> rows_;
    size_t top_ = 0;
    // The characters of each place's plain start, stride_ bytes a place, and their rendition.
    // Kept by place in the ring: a row moved to another place forgets its plain start.
    std::vector<uint8_t> plainBytes_;
    std::vector<VTCell> plainPatterns_;
    size_t stride_ = 0;
};

// The cursor's look as set by DECSCUSR (CSI Ps SP q); the values are Ps (0 is the default shape).
struct DesktopNotification {
    std::string title;
    std::string body;
};

enum class VTCursorShape : uint8_t {
    BlinkingBlock = 1,
    SteadyBlock,
    BlinkingUnderline,
    SteadyUnderline,
    BlinkingBar,
    SteadyBar,
};

enum class VTState : uint8_t {
    Ground,
    Escape,
    EscIntermediate,
    Csi,
    Osc,
    OscEscape,
    IgnoreString,
    IgnoreStringEscape,
    Dcs,
    DcsEscape,
    ApcStart,     // after ESC _: a graphics command if G comes next
    Image,        // the data of a sixel or graphics command, streamed to its decoder
    ImageEscape,
};

// The XTVERSION reply: DCS > | Orvane VERSION ST.
std::string versionReply();

class Terminal {
public:
    static constexpr size_t kOscLimit = 4095;
    static constexpr size_t kMarksLimit = 10000;
    static constexpr size_t kMaxParams = 64;
    // Longest hyperlink URI and id kept (OSC 8); a longer URI links nothing, a longer id is dropped.
    static constexpr size_t kMaxLinkBytes = 2048;
    static constexpr size_t kMaxLinkIdBytes = 256;

    Terminal(int cols, int rows);

    void feed(std::span<const uint8_t> bytes);
    void feed(std::string_view bytes)
    {
        feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    void resize(int cols, int rows);

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    // Cursor with the column limited to the grid.
    std::pair<int, int> cursor() const { return {row_, col_ < cols_ ? col_ : cols_ - 1}; }
    int scrollbackCount() const { return int(scrollback_.count()); }
    int totalLines() const { return scrollbackCount() + rows_; }
    bool inAltScreen() const { return altSaved_.has_value(); }
    // The keyboard enhancement flags (KeyboardFlag) the program of the screen shown asked for.
    uint8_t keyboardFlags() const { return keyboard_[inAltScreen() ? 1 : 0].flags; }
    // Both screens back to keys as xterm sends them (the program that asked has ended).
    void resetKeyboardModes() { keyboard_ = {}; }
    uint64_t generation() const { return generation_; }

    // Screen row i as seen when scrolled back by `offset` lines.
    const VTRow& line(int i, int offset = 0) const;
    // A row by absolute line number.
    const VTRow& absLine(int n) const;
    std::string text(VTPos from, VTPos to) const;
    std::string rowText(int i) const;
    // The clusters cells refer to (see ClusterTable); the scalars of a cell are
    // clusters().scalars(cell.ch).
    const ClusterTable& clusters() const { return clusters_; }
    // A cell's hyperlink and underline colour; nullptr when it has neither.
    const VTExtra* extra(const VTCell& cell) const { return extras_.extra(cell.extra); }
    const ExtraTable& extras() const { return extras_; }

    // Replies owed to the program, at most kMaxResponseBytes; later ones are dropped until taken.
    static constexpr size_t kMaxResponseBytes = 64 * 1024;
    std::vector<uint8_t> takeResponses() { return std::exchange(responses_, {}); }
    std::optional<std::string> takeClipboard() { return std::exchange(clipboard_, std::nullopt); }
    // BEL rang since the last call.
    bool takeBell() { return std::exchange(bell_, false); }
    // Desktop notifications the program sent (OSC 9, OSC 777 ; notify, OSC 99), their texts
    // printable and bounded; at most kMaxNotifications wait, later ones are dropped.
    static constexpr size_t kMaxNotifications = 8;
    std::vector<DesktopNotification> takeNotifications() { return std::exchange(notifications_, {}); }

    // The colours the view shows for the default text and background (0xRRGGBB), given to
    // programs that ask for them.
    // A background darker than mid-grey makes the look dark: a program that asked (mode 2031)
    // is told when that changes, and CSI ? 996 n asks for it.
    void setDefaultColors(uint32_t foreground, uint32_t background);

    // Public modes, read (and written) by the view and the tmux link.
    bool cursorVisible = true;
    bool autowrap = true;
    bool appCursorKeys = false;
    bool appKeypad = false;  // DECKPAM (ESC =) until DECKPNM (ESC >)
    bool bracketedPaste = false;
    int mouseTracking = 0;
    bool mouseSGR = false;
    bool focusEvents = false;
    // On the alternate screen the wheel sends cursor keys while the mouse is not reported.
    bool alternateScroll = true;
    // Mode 2026: the program is drawing a frame and asks that it be shown only once done.
    // The view keeps showing the last frame meanwhile, and clears this after a time-out.
    bool synchronizedOutput = false;
    bool colorSchemeReports = false;  // mode 2031: light and dark changes are reported
    bool resizeReports = false;       // mode 2048: sizes are reported in band
    std::string title;
    // The folder the shell says it is in (OSC 7 file://host/path), its path decoded; empty
    // until it says.
    std::string folderHost;
    std::string folder;
    // The rules of tmux 3.3a where they differ from xterm's, for a pane of a tmux session: its
    // program writes for tmux's screen, which is what tmux shows and keeps, so ours follows it
    // (see TerminalTmux.cpp for the rules). Off for local terminals, which follow xterm.
    bool tmuxRules = false;
    // Shell-integration marks by absolute line, oldest first. They stay on their lines when
    // the scrollback drops its oldest lines or is erased and when a resize re-flows the text
    // (renumbered by the end of each feed and resize); a mark whose line is gone goes too.
    std::vector<VTMarkEntry> marks;
    int maxScrollback = 10000;
    // Sets maxScrollback (never below 0) and drops the oldest lines beyond it at once.
    void setScrollbackLimit(int lines);
    // The shape DECSCUSR 0 and a full reset return to (the user's choice); changing it moves a
    // cursor that shows the old default to the new one, and leaves a shape a program set alone.
    void setDefaultCursorShape(VTCursorShape shape);
    VTCursorShape defaultCursorShape() const { return defaultCursorShape_; }

    // Read access to the rest of the state, for the view and for tests.
    int cursorRow() const { return row_; }
    int cursorCol() const { return col_; }
    bool pendingWrap() const { return pendingWrap_; }
    bool insertMode() const { return insertMode_; }
    bool originMode() const { return originMode_; }
    const VTCharsets& charsets() const { return charsets_; }
    const VTAttrs& pen() const { return pen_; }
    // What text printed now carries beyond the pen: the hyperlink under way, the underline colour.
    VTExtra penExtra() const { return {link_, linkId_, underlineColor_}; }
    const SavedCursor& savedCursor() const { return saved_; }
    int scrollTop() const { return scrollTop_; }
    int scrollBottom() const { return scrollBot_; }
    const std::vector<bool>& tabStops() const { return tabs_; }
    const ScrollbackStore& scrollback() const { return scrollback_; }
    VTState parserState() const { return state_; }
    VTCursorShape cursorShape() const { return cursorShape_; }

    // Images (sixel and the graphics protocol) and the cells they cover (see TerminalImages.cpp).
    const ImageStore& images() const { return images_.store; }
    // The view's cell size in pixels, which sizes images in cells and is reported with the text
    // area's size (mode 2048); 10 by 20 until set.
    void setCellPixels(int width, int height);
    // Decoders the view lends the core, which knows no image or compression format itself.
    void setPngDecoder(PngDecoder decoder) { images_.png = std::move(decoder); }
    void setInflater(Inflater inflater) { images_.inflate = std::move(inflater); }

private:
    // Images.
    void beginSixel();
    void beginGraphics();
    const uint8_t* imageData(const uint8_t* p, const uint8_t* end);
    void endImage(bool complete);
    void showSixel(ImagePixels pixels);
    void graphicsCommand(const GraphicsKeys& keys, bool overflow);
    void graphicsTransmit(const GraphicsKeys& keys);
    void graphicsPlace(const GraphicsKeys& keys, std::shared_ptr<const ImagePixels> image);
    void graphicsDelete(const GraphicsKeys& keys);
    void graphicsReply(const GraphicsKeys& keys, std::string_view message);
    void placeAtCursor(ImagePlacement p, bool moveCursor);
    void scrollImages(int top, int bottom, int by);
    // ED 2, leaving the alternate screen: the images on the screen shown go.
    void removeScreenImages();
    void xtsmGraphics();
    void windowSizeReport(uint32_t what);

    // Screen operations.
    void print(char32_t c, int width);
    void placeChar(char32_t c, int width);
    void combine(char32_t c);
    bool joinEmoji(char32_t c);
    bool joinEmojiPart(char32_t c);
    int clusterCol() const;
    char32_t clusterRef(std::u32string_view s);
    void sweepClusters();
    template <class F> void forEachStoredCell(F&& f) const;
    void setUnderlineColor(VTColor c)
    {
        if (c != underlineColor_) {
            underlineColor_ = c;
            updatePenExtra();
        }
    }
    void updatePenExtra();
    void sweepExtras();
    void widen(int col);
    void resizeMain(int cols, int rows);
    void resizeCut(int cols, int rows, bool main);
    void reflow(int cols, int rows);
    void swapMainScreen();
    // Under tmux's rules: tmux's cursor is one past the last column (see TerminalTmux.cpp).
    bool pastLastColumn() const { return tmuxRules && pendingWrap_ && autowrap; }
    void printTmux(char32_t c, int width);
    void combineTmux(char32_t c);
    void utf8ByteTmux(uint8_t b);
    void eraseInLineTmux(uint32_t mode);
    void dropTopLines(size_t n) { linesGone_ += n; }
    void renumberMarks();
    std::string cellText(const VTRow& row, size_t from, size_t to) const;
    const uint8_t* printAscii(const uint8_t* p, const uint8_t* end);
    void lineFeed();
    void reverseIndex();
    void scrollUp(int n);
    void scrollDown(int n);
    void pushScrollback(VTRow& row, const PlainStart& plain = {});
    void setCursor(int r, int c);
    void cursorTo(int r, int c);
    void cursorUp(int n);
    void cursorDown(int n);
    VTCell eraseCell() const;
    [[gnu::always_inline]] inline const VTRow& blankRow();
    void blankCells(VTCell* out, size_t n);
    void blankFullRow(VTRow& row);
    void eraseCells(int r, int from, int to);
    void eraseInDisplay(uint32_t mode);
    void eraseInLine(uint32_t mode);
    void insertLines(int n);
    void deleteLines(int n);
    void insertChars(int n);
    void deleteChars(int n);
    void saveCursor();
    void restoreCursor();
    void horizontalTab();
    void backTab();
    void repeatLast(int n);
    void screenAlignment();
    void textPathChanged();
    char32_t translate(char32_t c) const;
    void resetTabs();
    void enterAltScreen();
    void leaveAltScreen(bool restoreCursor = true);
    void fullReset();
    void softReset();

    // Interpreter.
    const uint8_t* ground(const uint8_t* p, const uint8_t* end);
    const uint8_t* printUtf8(const uint8_t* p, const uint8_t* end);
    template <bool Tmux> const uint8_t* printFitting(const uint8_t* p, const uint8_t* end);
    const uint8_t* printUtf8Tmux(const uint8_t* p, const uint8_t* end);
    const uint8_t* csiSequence(const uint8_t* p, const uint8_t* end);
    const uint8_t* csiGeneral(const uint8_t* p, const uint8_t* end);
    void processByte(uint8_t b);
    void processScalar(char32_t c);
    void execute(char32_t c);
    void enterEscape();
    void escapeChar(char32_t c);
    void escFinal(char32_t c);
    void csiByte(char32_t c);
    void csiDispatch(char32_t final);
    void decPrivateMode(bool set);
    void keyboardModes(uint32_t p0);
    void reportColorScheme();
    void reportSize();
    void requestMode(bool dec);
    bool isSubParam(size_t i) const { return i < 64 && (subParams_ >> i & 1) != 0; }
    size_t sgrSubParams(size_t i, size_t end);
    void sgr();
    size_t sgrExtendedColor(size_t i, uint32_t code);
    void sgrSetColor(uint32_t code, VTColor c);
    const uint8_t* sgrTrueColor(const uint8_t* q, const uint8_t* end);
    // `bel`: the command ended with BEL rather than ST; a reply ends the same way.
    void oscDispatch(bool bel);
    void oscColorQuery(int first, std::string_view text, bool bel);
    void oscPaletteQuery(std::string_view text, bool bel);
    void oscClipboard(std::string_view text);
    void oscMark(std::string_view text);
    void oscHyperlink(std::string_view text);
    void oscFolder(std::string_view text);
    void oscNotification(std::string_view text);
    void notify(std::string_view heading, std::string_view body);
    void reply(std::string_view bytes);
    // A device control string has ended: the queries it may hold are answered.
    void dcsDispatch();
    uint32_t param(size_t i) const { return i < paramCount_ ? params_[i] : 0; }

    int cols_;
    int rows_;
    Grid grid_;
    struct AltSaved {
        Grid grid;
        SavedCursor cursor;
    };
    std::optional<AltSaved> altSaved_;
    std::array<KeyboardModes, 2> keyboard_;  // the main screen's, the alternate screen's
    ScrollbackStore scrollback_;
    // Lines that left the top of the absolute numbering (dropped by the full scrollback,
    // erased with it, or scrolled off without one) since the marks were last renumbered.
    size_t linesGone_ = 0;
    int row_ = 0;
    int col_ = 0;
    bool pendingWrap_ = false;
    VTAttrs pen_;
    // The reference printed cells take to the pen's extras (below); 0 for none, or when the
    // table is full.
    uint32_t penExtra_ = 0;
    SavedCursor saved_;
    VTCharsets charsets_;
    bool originMode_ = false;
    bool insertMode_ = false;
    // Text cannot take the fast paths: insert mode or DEC graphics is on.
    bool slowText_ = false;
    char32_t lastChar_ = 0;  // the last graphic character printed, for REP
    int scrollTop_ = 0;
    int scrollBot_ = 0;
    std::vector<bool> tabs_;
    VTRow blankRow_;        // see blankRow()
    uint32_t blankBg_ = 0;  // the background blankRow_ was built for
    uint64_t generation_ = 0;
    VTCursorShape cursorShape_ = VTCursorShape::BlinkingBlock;
    VTCursorShape defaultCursorShape_ = VTCursorShape::BlinkingBlock;
    std::vector<uint8_t> responses_;
    uint32_t defaultFg_ = 0xD7DBE3;
    uint32_t defaultBg_ = 0x090B18;
    std::optional<std::string> clipboard_;
    bool bell_ = false;
    std::vector<DesktopNotification> notifications_;
    struct {
        std::string id, title, body;
    } pendingNotification_;
    ClusterTable clusters_;
    // A zero-width joiner ended the last cluster. Under tmux's rules: a joiner came, and the
    // next character that is not plain ASCII joins the cell before the cursor with it.
    bool joinNext_ = false;

    VTState state_ = VTState::Ground;
    std::array<uint32_t, kMaxParams> params_{};
    size_t paramCount_ = 0;
    uint64_t subParams_ = 0;     // bit i: parameter i follows a ':' (a sub-parameter)
    uint32_t curParam_ = 0;
    bool haveParam_ = false;     // digits were seen since the last separator
    uint8_t privateMarker_ = 0;  // '<', '=', '>' or '?'; 0 for none
    std::array<uint8_t, 4> intermediates_{};
    size_t intermediateCount_ = 0;
    std::string osc_;
    std::string dcs_;  // the device control string being read, at most kOscLimit + 1 bytes
    std::array<uint8_t, 4> utf8_{};
    int utf8Len_ = 0;
    int utf8Need_ = 0;

    // The pen's extras: the underline colour (SGR 58) and the hyperlink under way (OSC 8).
    VTColor underlineColor_;
    std::string link_;
    std::string linkId_;
    ExtraTable extras_;

    TerminalImages images_;
};

static_assert(ClusterTable::kFirstRef + ClusterTable::kMaxClusters <= uint32_t(1) << VTCell::kChBits,
              "cluster references must fit a cell's code-point field");

// A mouse report in the SGR form: ESC [ < button ; col+1 ; row+1 M (press) or m (release).
std::string sgrMouse(int button, int col, int row, bool pressed);

}  // namespace orvane
