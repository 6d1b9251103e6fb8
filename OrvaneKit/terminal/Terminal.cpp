// Screen operations of the terminal: printing, scrolling, erasing, editing, cursor,
// alternate screen, resize, resets and text extraction.
#include "CellBytes.h"
#include "CharWidth.h"
#include "Terminal.h"
#include "Utf8.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orvane {

namespace {

constexpr VTCell kBlank{};

bool isPrintableAscii(uint8_t b)
{
    return b >= 0x20 && b < 0x7F;
}

// The end of the run of printable ASCII at p, sixteen or eight bytes at a time where possible.
const uint8_t* asciiRunEnd(const uint8_t* p, const uint8_t* end)
{
#ifdef __SSE2__
    // As signed bytes, printable ASCII is above 0x1F and below 0x7F; 0x80 and above are negative.
    const __m128i above = _mm_set1_epi8(0x1F), below = _mm_set1_epi8(0x7F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(v, above), _mm_cmplt_epi8(v, below));
        const unsigned stop = ~unsigned(_mm_movemask_epi8(ok)) & 0xFFFF;
        if (stop != 0)
            return p + std::countr_zero(stop);
        p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            // Per byte, without carries between bytes: a set top bit marks a byte that is
            // 0x80 or above, below 0x20, or 0x7F.
            const uint64_t low = w & ~kTops;
            const uint64_t stop = (w | ~(low + 0x60 * kOnes) | (low + kOnes)) & kTops;
            if (stop != 0)
                return p + std::countr_zero(stop) / 8;
            p += 8;
        }
    }
    while (p < end && isPrintableAscii(*p))
        ++p;
    return p;
}

// Cells of n printable ASCII characters. Each cell is built whole: updating one member of
// a kept cell in the loop makes the compiler round-trip it through memory.
// The characters go to `bytes` as well unless it is null.
[[gnu::always_inline]] inline void writeAscii(VTCell* out, uint8_t* bytes, const uint8_t* p, size_t n,
                                              const VTAttrs& pen, uint32_t extra)
{
    if (n >= 8)
        return cellsFromBytes(out, p, n, VTCell{0, 0, 0, extra, pen}, bytes);
#pragma GCC unroll 4
    for (size_t i = 0; i < n; ++i)
        out[i] = VTCell{p[i], 0, 0, extra, pen};
    if (bytes)
        for (size_t i = 0; i < n; ++i)
            bytes[i] = p[i];
}

void trimTrailingSpaces(std::string& s)
{
    const auto end = s.find_last_not_of(' ');
    s.resize(end == std::string::npos ? 0 : end + 1);
}

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kEmojiSelector = 0xFE0F;

}  // namespace

// Text of cells [from, to) of a row, spacer halves skipped, trailing spaces removed.
std::string Terminal::cellText(const VTRow& row, size_t from, size_t to) const
{
    std::string s;
    to = std::min(to, row.size());
    for (size_t i = from; i < to; ++i)
        if (row[i].spacer)
            continue;
        else if (const char32_t ch = row[i].ch; !ClusterTable::isRef(ch))
            appendUtf8(s, ch);
        else
            for (const char32_t c : clusters_.cluster(ch))
                appendUtf8(s, c);
    trimTrailingSpaces(s);
    return s;
}

void Grid::makePlainRoom()
{
    for (VTRow& r : rows_) {
        stride_ = std::max(stride_, r.size());
        r.plainTo = 0;
    }
    plainBytes_.assign(rows_.size() * stride_, 0);
    plainPatterns_.assign(rows_.size(), VTCell{});
}

std::vector<VTRow>& Grid::storage()
{
    std::rotate(rows_.begin(), rows_.begin() + std::ptrdiff_t(top_), rows_.end());
    top_ = 0;
    for (VTRow& r : rows_) {
        r.blankFrom = VTRow::kUnknown;
        r.plainTo = 0;
    }
    return rows_;
}

Terminal::Terminal(int cols, int rows)
    : cols_(std::max(cols, 1)), rows_(std::max(rows, 1)), grid_(rows_, cols_, kBlank),
      scrollBot_(rows_ - 1)
{
    resetTabs();
    osc_.reserve(kOscLimit + 4);
}

// MARK: printing

void Terminal::print(char32_t c, int width)
{
    if (width == 0) {
        combine(c);
        return;
    }
    if (joinNext_) {
        joinNext_ = false;
        if (joinEmoji(c))
            return;
    }
    if ((isEmojiModifier(c) || isRegionalIndicator(c)) && joinEmojiPart(c))
        return;
    placeChar(c, width);
}

// Writes a character of width 1 or 2 at the cursor, wrapping first when it does not fit, and
// moves the cursor past it.
void Terminal::placeChar(char32_t c, int width)
{
    if (pendingWrap_) {
        if (autowrap) {
            grid_.keeping(row_).wrapped = true;
            col_ = 0;
            lineFeed();
        }
        pendingWrap_ = false;
    }
    if (width == 2 && col_ == cols_ - 1) {
        if (!autowrap)
            return;
        // tmux leaves the last column as it was.
        if (!tmuxRules) {
            VTCell pad;
            pad.attrs = pen_;
            *grid_.text(row_, size_t(col_), 1) = pad;
        }
        grid_.keeping(row_).wrapped = true;
        col_ = 0;
        pendingWrap_ = false;
        lineFeed();
    }
    const size_t n = size_t(std::min(width, cols_ - col_));
    VTCell* out;
    if (insertMode_) {
        VTRow& r = grid_[row_];
        std::move_backward(r.begin() + col_, r.end() - std::ptrdiff_t(n), r.end());
        out = r.data() + col_;
    } else {
        out = grid_.text(row_, size_t(col_), n);
    }
    lastChar_ = c;
    out[0] = VTCell{c, width == 2, 0, penExtra_, pen_};
    if (n == 2)
        out[1] = VTCell{U' ', 0, 1, penExtra_, pen_};
    if (col_ + width < cols_) {
        col_ += width;
    } else {
        col_ = cols_ - 1;
        pendingWrap_ = true;
    }
}

// MARK: clusters

// The column of the character a zero-width scalar joins: the one before the cursor (the
// cursor's own when a wrap is pending), the left half of a wide one; -1 for none.
int Terminal::clusterCol() const
{
    int col = pendingWrap_ ? col_ : col_ - 1;
    if (col > 0 && grid_[row_][size_t(col)].spacer)
        --col;
    return col;
}

char32_t Terminal::clusterRef(std::u32string_view s)
{
    if (clusters_.wantsSweep())
        sweepClusters();
    return clusters_.ref(s);
}

// Calls f with every cell kept: on the screen, the saved main screen and in the scrollback.
template <class F> void Terminal::forEachStoredCell(F&& f) const
{
    const Grid& grid = grid_;
    for (int r = 0; r < grid.size(); ++r)
        for (const VTCell& cell : grid[r])
            f(cell);
    if (altSaved_)
        for (int r = 0; r < altSaved_->grid.size(); ++r)
            for (const VTCell& cell : std::as_const(altSaved_->grid)[r])
                f(cell);
    scrollback_.forEachCell(f);
}

// Frees the clusters no cell refers to any more.
void Terminal::sweepClusters()
{
    std::vector<bool> used(clusters_.capacity());
    forEachStoredCell([&](const VTCell& cell) {
        if (ClusterTable::isRef(cell.ch) && cell.ch - ClusterTable::kFirstRef < used.size())
            used[cell.ch - ClusterTable::kFirstRef] = true;
    });
    clusters_.sweep(used);
}

// MARK: extras

// Frees the extras neither a cell nor the pen refers to.
void Terminal::sweepExtras()
{
    std::vector<bool> used(ExtraTable::kMaxRef + 1);
    forEachStoredCell([&](const VTCell& cell) { used[cell.extra] = true; });
    used[penExtra_] = true;
    extras_.sweep(used);
}

// Finds the reference printed cells take for the pen's extras. A full table gives them
// none: text goes without its link or underline colour rather than taking another's.
void Terminal::updatePenExtra()
{
    const VTExtra e = penExtra();
    if (e.empty()) {
        penExtra_ = 0;
        return;
    }
    if (extras_.wantsSweep())
        sweepExtras();
    penExtra_ = extras_.ref(e);
}

// A zero-width scalar (a combining mark, a variation selector, a joiner) joins the
// character before the cursor. A full table or cluster drops it, as does a cursor in the
// first column.
void Terminal::combine(char32_t c)
{
    const int col = clusterCol();
    if (col < 0)
        return;
    VTCell& cell = grid_[row_][size_t(col)];
    std::u32string s = clusters_.scalars(cell.ch);
    if (s.empty() || s.size() >= ClusterTable::kMaxScalars)
        return;
    s += c;
    const char32_t ref = clusterRef(s);
    if (ref == 0)
        return;
    cell.ch = ref;
    if (c == kEmojiSelector && s.size() == 2 && !cell.wide && widensWithEmojiSelector(s[0]))
        widen(col);
    joinNext_ = c == kZeroWidthJoiner;
}

// After a zero-width joiner a pictograph joins the emoji before it rather than taking
// cells of its own. Returns whether it did.
bool Terminal::joinEmoji(char32_t c)
{
    const int col = clusterCol();
    if (col < 0 || !isPictograph(c))
        return false;
    VTCell& cell = grid_[row_][size_t(col)];
    if (!ClusterTable::isRef(cell.ch))
        return false;
    std::u32string s(clusters_.cluster(cell.ch));
    if (s.empty() || s.back() != kZeroWidthJoiner || s.size() >= ClusterTable::kMaxScalars)
        return false;
    s += c;
    const char32_t ref = clusterRef(s);
    if (ref == 0)
        return false;
    cell.ch = ref;
    if (!cell.wide && charWidth(c) == 2)
        widen(col);
    return true;
}

// A skin-tone modifier joins the emoji before it when that ends in a modifier base; a regional
// indicator joins a lone one before it, the two making a flag. Either takes no cells of its
// own then, and a narrow base becomes wide. Returns whether it joined.
bool Terminal::joinEmojiPart(char32_t c)
{
    const int col = clusterCol();
    if (col < 0)
        return false;
    VTCell& cell = grid_[row_][size_t(col)];
    std::u32string s = clusters_.scalars(cell.ch);
    const bool joins = isEmojiModifier(c) ? !s.empty() && isEmojiModifierBase(s.back())
                                          : s.size() == 1 && isRegionalIndicator(s[0]);
    if (!joins || s.size() >= ClusterTable::kMaxScalars)
        return false;
    s += c;
    const char32_t ref = clusterRef(s);
    if (ref == 0)
        return false;
    cell.ch = ref;
    if (!cell.wide)
        widen(col);
    return true;
}

// Makes the narrow character at col, just before the cursor, take two cells when there is
// room for the second.
void Terminal::widen(int col)
{
    if (pendingWrap_ || col + 1 != col_)
        return;
    VTRow& r = grid_[row_];
    r[size_t(col)].wide = 1;
    r[size_t(col_)] = VTCell{U' ', 0, 1, r[size_t(col)].extra, r[size_t(col)].attrs};
    if (col_ + 1 < cols_) {
        ++col_;
    } else {
        pendingWrap_ = true;
    }
}

// Prints the run of printable ASCII that starts at p, the same as printing each byte with
// width 1, and returns the first byte after it.
const uint8_t* Terminal::printAscii(const uint8_t* p, const uint8_t* end)
{
    const uint8_t* const runEnd = asciiRunEnd(p, end);
    const VTAttrs pen = pen_;
    const uint32_t extra = penExtra_;
    lastChar_ = runEnd[-1];
    while (p < runEnd) {
        if (pendingWrap_) {
            if (autowrap) {
                grid_.keeping(row_).wrapped = true;
                col_ = 0;
                lineFeed();
            }
            pendingWrap_ = false;
        }
        const size_t avail = size_t(cols_ - col_);
        const size_t n = size_t(runEnd - p);
        const size_t m = std::min(n, avail);
        if (!autowrap && n > avail) {
            // Without wrapping every character past the last column lands on it.
            VTCell* out = grid_.text(row_, size_t(col_), m);
            for (size_t i = 0; i + 1 < avail; ++i)
                out[i] = VTCell{p[i], 0, 0, extra, pen};
            out[avail - 1] = VTCell{runEnd[-1], 0, 0, extra, pen};
            col_ = cols_ - 1;
            pendingWrap_ = true;
            return runEnd;
        }
        // Text without extras, nearly all of it, has a loop of its own with nothing to add
        // to each character.
        const auto [out, bytes] = grid_.plainText(row_, size_t(col_), m, VTCell{0, 0, 0, extra, pen});
        if (extra == 0)
            writeAscii(out, bytes, p, m, pen, 0);
        else
            writeAscii(out, bytes, p, m, pen, extra);
        p += m;
        if (m < avail) {
            col_ += int(m);
        } else {
            col_ = cols_ - 1;
            pendingWrap_ = true;
        }
    }
    return runEnd;
}

// MARK: line feed and scrolling

void Terminal::lineFeed()
{
    if (row_ == scrollBot_)
        scrollUp(1);
    else if (row_ < rows_ - 1)
        ++row_;
}

void Terminal::reverseIndex()
{
    if (row_ == scrollTop_)
        scrollDown(1);
    else if (row_ > 0)
        --row_;
}

VTCell Terminal::eraseCell() const
{
    VTAttrs attrs;
    attrs.bgBits = pen_.bgBits;
    return VTCell{U' ', 0, 0, 0, attrs};
}

// Moves a row that leaves the top of the main screen into the scrollback; the row's cells are
// then anything (see ScrollbackStore::take) until the caller blanks it.
void Terminal::pushScrollback(VTRow& row, const PlainStart& plain)
{
    const size_t limit = size_t(std::max(maxScrollback, 0));
    if (scrollback_.count() >= limit)
        dropTopLines(1);
    scrollback_.take(row, limit, plain);
}

// A row of the cells erasing leaves (the pen's background, nothing else), cols_ long, to
// copy from. Rebuilt when the background or the width changes.
const VTRow& Terminal::blankRow()
{
    if (blankRow_.size() == size_t(cols_) && blankBg_ == pen_.bgBits) [[likely]]
        return blankRow_;
    blankRow_.resize(size_t(cols_));
    const VTCell erase = eraseCell();
    for (VTCell& c : blankRow_)
        c = erase;
    blankBg_ = pen_.bgBits;
    return blankRow_;
}

// Erases n cells (at most a row). A background other than the blank row's is written
// cell by cell: rebuilding the blank row only pays off for whole rows.
void Terminal::blankCells(VTCell* out, size_t n)
{
    if (blankRow_.size() == size_t(cols_) && blankBg_ == pen_.bgBits) {
        std::memcpy(static_cast<void*>(out), blankRow_.data(), n * sizeof(VTCell));
        return;
    }
    const VTCell erase = eraseCell();
    for (size_t i = 0; i < n; ++i)
        out[i] = erase;
}

// Makes row a full row of erased cells, reusing its storage. A blank end the row already
// has in the same cells is left as it is.
void Terminal::blankFullRow(VTRow& row)
{
    row.wrapped = false;
    const VTRow& blank = blankRow();
    if (row.size() == blank.size()) {
        size_t n = blank.size();
        if (row.blankFrom < n && std::memcmp(&row[row.blankFrom], &blank.back(), sizeof(VTCell)) == 0)
            n = row.blankFrom;
        std::memcpy(static_cast<void*>(row.data()), blank.data(), n * sizeof(VTCell));
    } else {
        row.assign(blank.begin(), blank.end());
    }
    row.blankFrom = 0;
    row.plainTo = 0;
}

void Terminal::scrollUp(int n)
{
    const int k = std::min(n, scrollBot_ - scrollTop_ + 1);
    const bool keep = scrollTop_ == 0 && !altSaved_ && maxScrollback > 0;
    if (scrollTop_ == 0 && !altSaved_ && !keep)
        dropTopLines(size_t(k));
    else if (scrollTop_ != 0 || altSaved_)
        scrollImages(scrollTop_, scrollBot_, -k);
    for (int i = 0; i < k; ++i) {
        if (scrollTop_ == 0 && scrollBot_ == rows_ - 1) {
            VTRow& top = grid_.keeping(0);
            if (keep)
                pushScrollback(top, grid_.plainStart(0));
            blankFullRow(top);
            grid_.rotateUp();
            continue;
        }
        VTRow removed = std::move(grid_.moving(scrollTop_));
        for (int r = scrollTop_; r < scrollBot_; ++r)
            grid_.keeping(r) = std::move(grid_.moving(r + 1));
        if (keep)
            pushScrollback(removed);
        blankFullRow(removed);
        grid_.keeping(scrollBot_) = std::move(removed);
    }
}

void Terminal::scrollDown(int n)
{
    const int k = std::min(n, scrollBot_ - scrollTop_ + 1);
    scrollImages(scrollTop_, scrollBot_, k);
    for (int i = 0; i < k; ++i) {
        VTRow removed = std::move(grid_.moving(scrollBot_));
        for (int r = scrollBot_; r > scrollTop_; --r)
            grid_.keeping(r) = std::move(grid_.moving(r - 1));
        blankFullRow(removed);
        grid_.keeping(scrollTop_) = std::move(removed);
    }
}

// MARK: cursor

void Terminal::setCursor(int r, int c)
{
    row_ = std::clamp(r, 0, rows_ - 1);
    col_ = std::clamp(c, 0, cols_ - 1);
    pendingWrap_ = false;
}

// A position given by CUP or VPA: under origin mode rows count from the top of the scroll
// region and the cursor stays inside it.
void Terminal::cursorTo(int r, int c)
{
    if (originMode_)
        r = std::clamp(r + scrollTop_, scrollTop_, scrollBot_);
    setCursor(r, c);
}

// Relative moves stop at the margin of the scroll region when they start inside it.
void Terminal::cursorUp(int n)
{
    const int limit = row_ >= scrollTop_ ? scrollTop_ : 0;
    setCursor(std::max(row_ - n, limit), col_);
}

void Terminal::cursorDown(int n)
{
    const int limit = row_ <= scrollBot_ ? scrollBot_ : rows_ - 1;
    setCursor(std::min(row_ + n, limit), col_);
}

void Terminal::saveCursor()
{
    saved_ = {row_, col_, pen_, charsets_, originMode_, underlineColor_};
}

void Terminal::restoreCursor()
{
    setCursor(saved_.row, saved_.col);
    pen_ = saved_.pen;
    charsets_ = saved_.charsets;
    originMode_ = saved_.originMode;
    setUnderlineColor(saved_.underlineColor);
    textPathChanged();
}

// A tab at the last column leaves the cursor, and a pending wrap, where they are.
void Terminal::horizontalTab()
{
    if (col_ >= cols_ - 1)
        return;
    pendingWrap_ = false;
    int target = cols_ - 1;
    for (int c = col_ + 1; c < cols_ - 1; ++c) {
        if (tabs_[size_t(c)]) {
            target = c;
            break;
        }
    }
    col_ = std::max(target, 0);
}

void Terminal::backTab()
{
    pendingWrap_ = false;
    int c = std::min(col_, cols_ - 1) - 1;
    while (c > 0 && !tabs_[size_t(c)])
        --c;
    col_ = std::max(c, 0);
}

// REP: the last graphic character printed, n more times.
void Terminal::repeatLast(int n)
{
    if (lastChar_ == 0)
        return;
    if (tmuxRules) {
        // tmux repeats only a character of plain ASCII (DEC graphics included) printed just
        // before: anything else in between forgets it (lastChar_ is 0 then). It repeats up to
        // the end of the line, never onto the next.
        n = std::min(n, pastLastColumn() ? 0 : cols_ - col_);
        for (int i = 0; i < n; ++i) {
            if (slowText_)
                printTmux(lastChar_, 1);
            else
                placeChar(lastChar_, 1);
        }
        return;
    }
    const int width = charWidth(lastChar_);
    // A screenful at most: a few bytes may not ask for unbounded work; the screen ends up
    // the same (only fewer copies scroll into the scrollback).
    n = std::min(n, rows_ * cols_);
    for (int i = 0; i < n; ++i)
        print(lastChar_, width);
}

// DECALN: the screen filled with E, the margins reset, the cursor home.
void Terminal::screenAlignment()
{
    VTCell e;
    e.ch = U'E';
    for (int r = 0; r < rows_; ++r)
        std::fill(grid_[r].begin(), grid_[r].end(), e);
    scrollTop_ = 0;
    scrollBot_ = rows_ - 1;
    setCursor(0, 0);
}

void Terminal::textPathChanged()
{
    slowText_ = insertMode_ || charsets_.graphics();
}

namespace {

// DEC special graphics from 0x5f to 0x7e, as Unicode.
constexpr char32_t kDecGraphics[] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};
static_assert(std::size(kDecGraphics) == 0x7F - 0x5F);

}  // namespace

// A character as the character set in use shows it.
char32_t Terminal::translate(char32_t c) const
{
    if (charsets_.graphics() && c >= 0x5F && c <= 0x7E)
        return kDecGraphics[c - 0x5F];
    return c;
}

void Terminal::resetTabs()
{
    tabs_.assign(size_t(cols_), false);
    for (int c = 8; c < cols_; c += 8)
        tabs_[size_t(c)] = true;
}

// MARK: erasing and editing

// Erases cells [from, to) of row r. Erasing to the end of the row ends its wrap into the next.
// tmux instead keeps the wraps of a row erased in part, and ends both the row's and the one
// above's when it erases a whole row.
void Terminal::eraseCells(int r, int from, int to)
{
    const int a = std::clamp(from, 0, cols_);
    const int b = std::clamp(to, 0, cols_);
    if (a < b)
        blankCells(grid_[r].data() + a, size_t(b - a));
    if (!tmuxRules) {
        if (b == cols_)
            grid_[r].wrapped = false;
    } else if (a == 0 && b == cols_) {
        grid_.keeping(r).wrapped = false;
        if (r > 0)
            grid_.keeping(r - 1).wrapped = false;
    }
}

void Terminal::eraseInDisplay(uint32_t mode)
{
    // With tmux's cursor past the last column, ED 0 keeps the cursor's row whole, ED 1 erases it
    // whole, and the wrap stays pending.
    const bool past = pastLastColumn();
    switch (mode) {
    case 0:
        if (!past)
            eraseCells(row_, col_, cols_);
        for (int r = row_ + 1; r < rows_; ++r)
            eraseCells(r, 0, cols_);
        break;
    case 1:
        eraseCells(row_, 0, past ? cols_ : col_ + 1);
        for (int r = 0; r < row_; ++r)
            eraseCells(r, 0, cols_);
        break;
    case 2:
        for (int r = 0; r < rows_; ++r)
            eraseCells(r, 0, cols_);
        removeScreenImages();
        break;
    case 3:
        dropTopLines(scrollback_.count());
        scrollback_.clear();
        break;
    default:
        break;
    }
    if (!past)
        pendingWrap_ = false;
}

void Terminal::eraseInLine(uint32_t mode)
{
    if (pastLastColumn()) {
        eraseInLineTmux(mode);
        return;
    }
    switch (mode) {
    case 0:
        eraseCells(row_, col_, cols_);
        break;
    case 1:
        eraseCells(row_, 0, col_ + 1);
        break;
    case 2:
        eraseCells(row_, 0, cols_);
        break;
    default:
        break;
    }
    pendingWrap_ = false;
}

// IL and DL act on the rows from the cursor's to the bottom of the scroll region, and move the
// cursor to the first column. Outside the region xterm ignores them; tmux moves the rows from
// the cursor's to the bottom of the screen, and leaves the cursor where it is.
void Terminal::insertLines(int n)
{
    const bool inside = row_ >= scrollTop_ && row_ <= scrollBot_;
    if (!inside && !tmuxRules)
        return;
    const int bottom = inside ? scrollBot_ : rows_ - 1;
    const int k = std::min(bottom - row_ + 1, n);
    for (int i = 0; i < k; ++i) {
        VTRow removed = std::move(grid_.moving(bottom));
        for (int r = bottom; r > row_; --r)
            grid_.keeping(r) = std::move(grid_.moving(r - 1));
        blankFullRow(removed);
        grid_.keeping(row_) = std::move(removed);
    }
    if (!tmuxRules) {
        col_ = 0;
        pendingWrap_ = false;
    }
}

void Terminal::deleteLines(int n)
{
    const bool inside = row_ >= scrollTop_ && row_ <= scrollBot_;
    if (!inside && !tmuxRules)
        return;
    const int bottom = inside ? scrollBot_ : rows_ - 1;
    const int k = std::min(bottom - row_ + 1, n);
    for (int i = 0; i < k; ++i) {
        VTRow removed = std::move(grid_.moving(row_));
        for (int r = row_; r < bottom; ++r)
            grid_.keeping(r) = std::move(grid_.moving(r + 1));
        blankFullRow(removed);
        grid_.keeping(bottom) = std::move(removed);
    }
    if (!tmuxRules) {
        col_ = 0;
        pendingWrap_ = false;
    }
}

// ICH and DCH do nothing with tmux's cursor past the last column.
void Terminal::insertChars(int n)
{
    if (pastLastColumn())
        return;
    VTRow& row = grid_[row_];
    const int k = std::min(cols_ - col_, n);
    const auto at = row.begin() + col_;
    std::move_backward(at, row.end() - k, row.end());
    std::fill(at, at + k, eraseCell());
    pendingWrap_ = false;
}

void Terminal::deleteChars(int n)
{
    if (pastLastColumn())
        return;
    VTRow& row = grid_[row_];
    const int k = std::min(cols_ - col_, n);
    const auto at = row.begin() + col_;
    std::move(at + k, row.end(), at);
    std::fill(row.end() - k, row.end(), eraseCell());
    pendingWrap_ = false;
}

// MARK: alternate screen and resets

void Terminal::enterAltScreen()
{
    if (!altSaved_) {
        altSaved_ = AltSaved{std::move(grid_), {row_, col_, pen_, charsets_, originMode_, underlineColor_}};
        grid_ = Grid(rows_, cols_, kBlank);
        keyboard_[1] = {};  // a fresh screen starts with keys as xterm sends them
    }
    pendingWrap_ = false;
}

// Back to the main screen; with restoreCursor, to the cursor, rendition and modes it had.
void Terminal::leaveAltScreen(bool restoreCursor)
{
    if (altSaved_) {
        // resize keeps the saved main screen at the terminal's size.
        AltSaved saved = std::move(*altSaved_);
        removeScreenImages();
        altSaved_.reset();
        grid_ = std::move(saved.grid);
        if (!restoreCursor) {
            pendingWrap_ = false;
            return;
        }
        row_ = std::min(saved.cursor.row, rows_ - 1);
        col_ = std::min(saved.cursor.col, cols_ - 1);
        pen_ = saved.cursor.pen;
        charsets_ = saved.cursor.charsets;
        originMode_ = saved.cursor.originMode;
        setUnderlineColor(saved.cursor.underlineColor);
        textPathChanged();
    }
    pendingWrap_ = false;
}

void Terminal::fullReset()
{
    grid_ = Grid(rows_, cols_, kBlank);
    altSaved_.reset();
    joinNext_ = false;
    row_ = col_ = 0;
    pendingWrap_ = false;
    pen_ = {};
    saved_ = {};
    scrollTop_ = 0;
    scrollBot_ = rows_ - 1;
    resetTabs();
    cursorVisible = true;
    cursorShape_ = defaultCursorShape_;
    autowrap = true;
    appCursorKeys = false;
    appKeypad = false;
    bracketedPaste = false;
    mouseSGR = false;
    focusEvents = false;
    alternateScroll = true;
    synchronizedOutput = false;
    colorSchemeReports = false;
    resizeReports = false;
    mouseTracking = 0;
    title.clear();
    folderHost.clear();
    folder.clear();
    marks.clear();
    keyboard_ = {};
    images_.store.clear();
    images_.sixelDisplayMode = false;
    charsets_ = {};
    originMode_ = false;
    insertMode_ = false;
    lastChar_ = 0;
    textPathChanged();
    // Extras of the pen go, and with them every entry but those of the scrollback.
    underlineColor_ = VTColor();
    link_.clear();
    linkId_.clear();
    penExtra_ = 0;
    if (extras_.size() > 0)
        sweepExtras();
}

// DECSTR: modes, rendition, character sets and the saved cursor back to their defaults;
// the screen and the cursor's place stay.
void Terminal::softReset()
{
    pen_ = {};
    setUnderlineColor(VTColor());
    saved_ = {};
    scrollTop_ = 0;
    scrollBot_ = rows_ - 1;
    cursorVisible = true;
    autowrap = true;
    appCursorKeys = false;
    appKeypad = false;
    charsets_ = {};
    originMode_ = false;
    insertMode_ = false;
    textPathChanged();
}

// MARK: resize

namespace {

bool isBlankRow(const VTRow& row)
{
    return std::all_of(row.begin(), row.end(), [](const VTCell& c) { return c == kBlank; });
}

}  // namespace

void Terminal::resize(int cols, int rows)
{
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    if (cols == cols_ && rows == rows_)
        return;
    renumberMarks();
    pendingWrap_ = pendingWrap_ && !altSaved_;
    if (altSaved_) {
        // The main screen waiting behind the alternate one is laid out as if it were shown,
        // so that the shell's earlier output fits the new size once the program leaves.
        swapMainScreen();
        resizeMain(cols, rows);
        swapMainScreen();
        altSaved_->cursor.row = std::min(altSaved_->cursor.row, rows - 1);
        altSaved_->cursor.col = std::min(altSaved_->cursor.col, cols - 1);
        resizeCut(cols, rows, false);
    } else {
        resizeMain(cols, rows);
    }
    cols_ = cols;
    rows_ = rows;
    row_ = std::min(row_, rows_ - 1);
    col_ = std::min(col_, cols_ - 1);
    pendingWrap_ = false;
    scrollTop_ = 0;
    scrollBot_ = rows_ - 1;
    resetTabs();
    renumberMarks();
    ++generation_;
    if (resizeReports)
        reportSize();
}

// The main screen (shown, or swapped in from behind the alternate one) at a new size:
// re-flowed at a new width, cut or padded at a new height only.
void Terminal::resizeMain(int cols, int rows)
{
    if (cols != cols_) {
        reflow(cols, rows);
        return;
    }
    resizeCut(cols, rows, true);
    // Marks on rows cut from the bottom lost their lines.
    renumberMarks();
    const int end = scrollbackCount() + rows;
    std::erase_if(marks, [&](const VTMarkEntry& m) { return m.row >= end; });
    images_.store.removeIf([&](const ImagePlacement& p) { return !p.alt && p.line >= end; });
}

// Cuts or pads the grid to the new size, each row at the new width. Blank rows below the
// cursor go first; then rows above the cursor leave through the top (into the scrollback,
// on the main screen); with the cursor on the first row the bottom rows are dropped instead.
void Terminal::resizeCut(int cols, int rows, bool main)
{
    std::vector<VTRow>& grid = grid_.storage();
    for (VTRow& r : grid)
        r.resize(size_t(cols), kBlank);
    size_t dropTop = 0;
    size_t have = grid.size();
    while (have > size_t(rows)) {
        if (row_ <= 0 || (int(have) - 1 > row_ && isBlankRow(grid.back()))) {
            grid.pop_back();
        } else {
            if (main && maxScrollback > 0) {
                VTRow top = std::move(grid[dropTop]);
                pushScrollback(top);
            } else if (main) {
                dropTopLines(1);
            }
            ++dropTop;
            --row_;
        }
        --have;
    }
    grid.erase(grid.begin(), grid.begin() + std::ptrdiff_t(dropTop));
    grid.resize(size_t(rows), VTRow(size_t(cols), kBlank));
}

// Exchanges the alternate screen being shown with the main screen kept behind it, with the
// cursor saved for the main screen.
void Terminal::swapMainScreen()
{
    std::swap(grid_, altSaved_->grid);
    std::swap(row_, altSaved_->cursor.row);
    std::swap(col_, altSaved_->cursor.col);
}

// Applies the lines that left the top of the numbering to the marks: each moves up as many
// lines, and those whose line went are dropped.
void Terminal::setScrollbackLimit(int lines)
{
    maxScrollback = std::max(lines, 0);
    const size_t limit = size_t(maxScrollback);
    if (scrollback_.count() <= limit)
        return;
    const size_t excess = scrollback_.count() - limit;
    scrollback_.dropOldest(excess);
    dropTopLines(excess);
    renumberMarks();
}

void Terminal::setDefaultCursorShape(VTCursorShape shape)
{
    if (cursorShape_ == defaultCursorShape_)
        cursorShape_ = shape;
    defaultCursorShape_ = shape;
}

void Terminal::renumberMarks()
{
    if (linesGone_ == 0)
        return;
    const int64_t gone = int64_t(std::min<size_t>(linesGone_, size_t(std::numeric_limits<int>::max())));
    linesGone_ = 0;
    images_.store.linesGone(int(gone));
    size_t kept = 0;
    for (const VTMarkEntry& m : marks)
        if (int64_t(m.row) >= gone)
            marks[kept++] = {int(int64_t(m.row) - gone), m.mark};
    marks.resize(kept);
}

// Lays the main screen and the scrollback out again at a new width: rows joined by soft
// wraps form one line, which is split at the new width. The cursor stays on its character,
// marks stay on their lines, and blank rows below the cursor and the text are dropped.
void Terminal::reflow(int cols, int rows)
{
    std::vector<VTRow>& screen = grid_.storage();
    int last = row_;
    for (int r = rows_ - 1; r > row_; --r) {
        if (!isBlankRow(screen[size_t(r)])) {
            last = r;
            break;
        }
    }
    const size_t sb = scrollback_.count();
    const size_t n = sb + size_t(last) + 1;
    // Two rows read in a row stay valid together (see ScrollbackStore::kCachedRows).
    auto old = [&](size_t i) -> const VTRow& { return i < sb ? scrollback_[i] : screen[i - sb]; };
    const size_t cursorRow = sb + size_t(row_);
    const size_t cursorAdvance = pendingWrap_ && autowrap ? 1 : 0;

    std::vector<VTRow> out;
    std::vector<size_t> newRowOf(n);  // old row -> new row holding its first cell
    size_t cursorLine = 0, cursorCol = 0;
    VTRow line;
    std::vector<std::pair<size_t, size_t>> starts;  // old row, its offset in the line
    constexpr size_t kNone = SIZE_MAX;
    size_t cursorOffset = kNone;  // in the current line, once it holds the cursor
    for (size_t i = 0; i < n; ++i) {
        const VTRow& r = old(i);
        size_t len = r.size();
        const bool joins = r.wrapped && i + 1 < n;
        // The blank a wide character left when it moved on to the next row.
        if (joins && len > 0 && r[len - 1].ch == U' ' && !r[len - 1].spacer && !old(i + 1).empty() &&
            old(i + 1)[0].wide)
            --len;
        starts.emplace_back(i, line.size());
        if (i == cursorRow)
            cursorOffset = line.size() + size_t(col_) + cursorAdvance;
        line.insert(line.end(), r.begin(), r.begin() + std::ptrdiff_t(len));
        if (joins)
            continue;
        size_t end = line.size();
        while (end > 0 && line[end - 1] == kBlank)
            --end;
        if (cursorOffset != kNone)
            end = std::max(end, cursorOffset + 1);
        line.resize(end, kBlank);
        std::vector<size_t> rowStarts;
        size_t pos = 0;
        do {
            size_t take = std::min(size_t(cols), end - pos);
            if (take == size_t(cols) && take > 1 && line[pos + take - 1].wide)
                --take;  // a wide character does not split: it starts the next row
            VTRow nr(line.begin() + std::ptrdiff_t(pos), line.begin() + std::ptrdiff_t(pos + take));
            nr.resize(size_t(cols), kBlank);
            nr.wrapped = pos + take < end;
            rowStarts.push_back(pos);
            out.push_back(std::move(nr));
            pos += take;
        } while (pos < end);
        const size_t first = out.size() - rowStarts.size();
        auto rowAt = [&](size_t offset) {
            const auto it = std::upper_bound(rowStarts.begin(), rowStarts.end(), offset);
            return size_t(it - rowStarts.begin()) - 1;
        };
        for (const auto& [oldRow, offset] : starts)
            newRowOf[oldRow] = first + rowAt(offset);
        if (cursorOffset != kNone) {
            const size_t k = rowAt(cursorOffset);
            cursorLine = first + k;
            cursorCol = std::min(cursorOffset - rowStarts[k], size_t(cols) - 1);
            cursorOffset = kNone;
        }
        starts.clear();
        line.clear();
    }

    const size_t total = out.size();
    size_t top = total > size_t(rows) ? total - size_t(rows) : 0;
    top = std::min(top, cursorLine);
    const size_t limit = size_t(std::max(maxScrollback, 0));
    const size_t dropped = top > limit ? top - limit : 0;
    scrollback_.clear();
    for (size_t i = dropped; i < top; ++i)
        scrollback_.push(out[i], limit);
    std::vector<VTRow> grid;
    for (size_t i = top; i < total && grid.size() < size_t(rows); ++i)
        grid.push_back(std::move(out[i]));
    grid.resize(size_t(rows), VTRow(size_t(cols), kBlank));
    screen = std::move(grid);
    row_ = int(cursorLine - top);
    col_ = int(cursorCol);

    // Where an old line went; INT_MIN for lines above the scrollback's limit and below the
    // new screen, which are gone.
    const auto moved = [&](int row) {
        if (row < 0 || size_t(row) >= sb + size_t(rows_))
            return INT_MIN;
        const size_t to = size_t(row) < n ? newRowOf[size_t(row)] : total;
        return to < dropped || to >= top + size_t(rows) ? INT_MIN : int(to - dropped);
    };
    std::vector<VTMarkEntry> kept;
    for (VTMarkEntry m : marks) {
        m.row = moved(m.row);
        if (m.row != INT_MIN)
            kept.push_back(m);
    }
    marks = std::move(kept);
    images_.store.moveLines(false, moved);
}

// MARK: reading

const VTRow& Terminal::line(int i, int offset) const
{
    const int k = std::clamp(offset, 0, scrollbackCount());
    if (i < k)
        return scrollback_[size_t(std::max(scrollbackCount() - k + i, 0))];
    return grid_[std::min(i - k, rows_ - 1)];
}

const VTRow& Terminal::absLine(int n) const
{
    const int sb = scrollbackCount();
    if (n < sb)
        return scrollback_[size_t(std::max(n, 0))];
    return grid_[std::min(n - sb, rows_ - 1)];
}

std::string Terminal::rowText(int i) const
{
    const VTRow& r = grid_[std::clamp(i, 0, rows_ - 1)];
    return cellText(r, 0, r.size());
}

std::string Terminal::text(VTPos from, VTPos to) const
{
    if (to.line < from.line || (to.line == from.line && to.col < from.col))
        std::swap(from, to);
    to.line = std::min(to.line, totalLines() - 1);
    if (from.line < 0)
        from = {0, 0};
    if (to.line < from.line)
        return {};
    std::string out;
    for (int n = from.line; n <= to.line; ++n) {
        const VTRow& r = absLine(n);
        const size_t start = n == from.line ? size_t(std::max(from.col, 0)) : 0;
        const size_t end = n == to.line ? size_t(std::max(to.col + 1, 0)) : r.size();
        out += cellText(r, start, end);
        if (n != to.line)
            out += '\n';
    }
    return out;
}

std::string sgrMouse(int button, int col, int row, bool pressed)
{
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col + 1) + ";" +
           std::to_string(row + 1) + (pressed ? "M" : "m");
}

}  // namespace orvane
