// Images in the terminal: sixel (DCS P1;P2;P3 q ... ST) and the graphics protocol
// (APC G keys;payload ST). Both stream into their decoders as the bytes come; a finished
// image is placed at the cursor and covers the cells under it. Files, temporary files and
// shared memory named by a program are never read. Replies carry only our own texts and the
// numbers the protocol defines.
#include "Terminal.h"

#include <algorithm>
#include <climits>

namespace orvane {

namespace {

int cellsFor(int pixels, int cell)
{
    return std::max(1, (pixels + cell - 1) / cell);
}

}  // namespace

// After DCS P1;P2;P3 q: P2 = 1 leaves the pixels no sixel sets clear.
void Terminal::beginSixel()
{
    uint32_t params[3] = {};
    size_t i = 0;
    for (const char c : dcs_) {
        if (c == ';')
            ++i;
        else if (i < 3)
            params[i] = std::min<uint32_t>(params[i] * 10 + uint32_t(c - '0'), 1000);
    }
    images_.sixel.begin(params[1] == 1);
    images_.input = TerminalImages::Input::Sixel;
    state_ = VTState::Image;
}

void Terminal::beginGraphics()
{
    images_.graphics.begin(&images_.data, kMaxImagePixels * 4);
    images_.input = TerminalImages::Input::Graphics;
    state_ = VTState::Image;
}

// Image data up to the next byte that may end it, handed to the decoder at once.
const uint8_t* Terminal::imageData(const uint8_t* p, const uint8_t* end)
{
    const uint8_t* q = p;
    while (q < end && *q != 0x1B && *q != 0x07 && *q != 0x18 && *q != 0x1A)
        ++q;
    if (images_.input == TerminalImages::Input::Sixel)
        images_.sixel.feed(p, q);
    else if (images_.input == TerminalImages::Input::Graphics)
        images_.graphics.feed(p, q);
    return q;
}

// The string ended; `complete`: with ST or BEL rather than cancelled.
void Terminal::endImage(bool complete)
{
    const TerminalImages::Input input = std::exchange(images_.input, TerminalImages::Input::None);
    if (input == TerminalImages::Input::Sixel) {
        ImagePixels pixels = images_.sixel.finish();
        if (complete && pixels.width > 0)
            showSixel(std::move(pixels));
    } else if (input == TerminalImages::Input::Graphics) {
        const bool overflow = images_.graphics.overflow();
        const GraphicsKeys keys = images_.graphics.finish();
        if (complete) {
            graphicsCommand(keys, overflow);
        } else {
            images_.chunked.reset();
            images_.data = {};
        }
    }
}

// A sixel image at the cursor, the cursor then at its column on the line below it (scrolling
// as needed); under DECSDM at the screen's corner, cut to the screen, the cursor left alone.
void Terminal::showSixel(ImagePixels pixels)
{
    ImagePlacement p;
    p.srcW = pixels.width;
    p.srcH = pixels.height;
    p.cols = cellsFor(pixels.width, images_.cellWidth);
    p.rows = cellsFor(pixels.height, images_.cellHeight);
    p.image = images_.store.add(std::move(pixels));
    if (images_.sixelDisplayMode) {
        p.srcW = std::min(p.srcW, cols_ * images_.cellWidth);
        p.srcH = std::min(p.srcH, rows_ * images_.cellHeight);
        p.cols = std::min(p.cols, cols_);
        p.rows = std::min(p.rows, rows_);
        renumberMarks();
        p.line = scrollbackCount();
        p.col = 0;
        p.alt = inAltScreen();
        images_.store.place(std::move(p));
        return;
    }
    const int col = std::min(col_, cols_ - 1);
    const int rows = p.rows;
    placeAtCursor(std::move(p), false);
    for (int i = 0; i < rows; ++i)
        lineFeed();
    col_ = col;
    pendingWrap_ = false;
}

// Places p with its top-left cell at the cursor. moveCursor: the cursor then goes to the cell
// after the image on its last row, scrolling as needed.
void Terminal::placeAtCursor(ImagePlacement p, bool moveCursor)
{
    renumberMarks();
    const int col = std::min(col_, cols_ - 1);
    p.line = scrollbackCount() + row_;
    p.col = col;
    p.alt = inAltScreen();
    const int rows = p.rows;
    const int cols = p.cols;
    images_.store.place(std::move(p));
    if (!moveCursor)
        return;
    for (int i = 1; i < rows; ++i)
        lineFeed();
    col_ = std::min(col + cols, cols_ - 1);
    pendingWrap_ = false;
}

// A scroll region or the alternate screen moved its lines by `by`: images whose top line is
// in rows [top, bottom] move with them.
void Terminal::scrollImages(int top, int bottom, int by)
{
    if (images_.store.placements().empty())
        return;
    renumberMarks();
    const int sb = scrollbackCount();
    images_.store.scroll(inAltScreen(), sb + top, sb + bottom, by);
}

void Terminal::removeScreenImages()
{
    if (images_.store.placements().empty())
        return;
    renumberMarks();
    const bool alt = inAltScreen();
    const int first = scrollbackCount(), last = first + rows_ - 1;
    images_.store.removeIf([&](const ImagePlacement& p) { return p.alt == alt && p.meets(first, last); });
}

void Terminal::graphicsReply(const GraphicsKeys& keys, std::string_view message)
{
    const bool ok = message == "OK";
    if (keys.id == 0 && keys.number == 0)
        return;
    if ((ok && keys.quiet >= 1) || keys.quiet >= 2)
        return;
    std::string r = "\x1b_G";
    r += "i=" + std::to_string(keys.id);
    if (keys.number != 0)
        r += ",I=" + std::to_string(keys.number);
    if (keys.placement != 0)
        r += ",p=" + std::to_string(keys.placement);
    r += ';';
    r += message;
    r += "\x1b\\";
    reply(r);
}

void Terminal::graphicsCommand(const GraphicsKeys& given, bool overflow)
{
    GraphicsKeys keys = given;
    if (images_.chunked) {
        // A later chunk: only m (and q) count; the first chunk's keys say the rest.
        const bool more = keys.more;
        keys = *images_.chunked;
        keys.more = more;
        if (given.quiet != 0)
            keys.quiet = given.quiet;
    }
    if (overflow) {
        images_.chunked.reset();
        images_.data = {};
        graphicsReply(keys, "EFBIG:image data too large");
        return;
    }
    if (keys.more) {
        if (!images_.chunked)
            images_.chunked = keys;
        return;
    }
    images_.chunked.reset();
    if (keys.bad) {
        images_.data = {};
        graphicsReply(keys, "EINVAL:bad control data");
        return;
    }
    switch (keys.action) {
    case 't':
    case 'T':
    case 'q':
        graphicsTransmit(keys);
        break;
    case 'p': {
        auto image = images_.store.find(keys.id);
        if (!image || keys.id == 0)
            graphicsReply(keys, "ENOENT:image not found");
        else
            graphicsPlace(keys, std::move(image));
        break;
    }
    case 'd':
        graphicsDelete(keys);
        break;
    default:
        graphicsReply(keys, "EINVAL:unknown action");
        break;
    }
    images_.data = {};
}

// Decodes the data sent with a=t, T or q, keeps it (not for q) and places it (for T).
void Terminal::graphicsTransmit(const GraphicsKeys& given)
{
    GraphicsKeys keys = given;
    if (keys.medium != 'd') {
        graphicsReply(keys, "EBADF:only direct transmission is accepted");
        return;
    }
    if (keys.compression != 0 && keys.compression != 'z') {
        graphicsReply(keys, "EINVAL:unknown compression");
        return;
    }
    const bool raw = keys.format == 24 || keys.format == 32;
    if (raw && !imageSizeAllowed(keys.width, keys.height)) {
        graphicsReply(keys, "EINVAL:bad image size");
        return;
    }
    // Compressed data inflates to no more than the image can hold.
    std::vector<uint8_t> inflated;
    if (keys.compression == 'z') {
        const size_t limit = raw ? size_t(keys.width) * keys.height * (keys.format / 8) : kMaxImagePixels * 4;
        if (!images_.inflate || !images_.inflate(images_.data, limit, inflated)) {
            graphicsReply(keys, "EINVAL:the compressed data could not be inflated");
            return;
        }
    }
    ImagePixels pixels;
    const std::vector<uint8_t>& data = keys.compression == 'z' ? inflated : images_.data;
    if (raw) {
        const size_t bpp = keys.format / 8;
        if (data.size() < size_t(keys.width) * keys.height * bpp) {
            graphicsReply(keys, "ENODATA:insufficient image data");
            return;
        }
        pixels.width = int(keys.width);
        pixels.height = int(keys.height);
        const size_t n = size_t(pixels.width) * size_t(pixels.height);
        pixels.rgba.resize(n * 4);
        for (size_t i = 0; i < n; ++i) {
            for (size_t k = 0; k < 3; ++k)
                pixels.rgba[i * 4 + k] = data[i * bpp + k];
            pixels.rgba[i * 4 + 3] = bpp == 4 ? data[i * 4 + 3] : 0xFF;
        }
    } else if (keys.format == 100) {
        const auto size = pngSize(data);
        if (!size) {
            graphicsReply(keys, "EBADPNG:not a PNG image");
            return;
        }
        if (!imageSizeAllowed(size->first, size->second)) {
            graphicsReply(keys, "EINVAL:bad image size");
            return;
        }
        pixels.width = int(size->first);
        pixels.height = int(size->second);
        if (!images_.png || !images_.png(data, pixels.width, pixels.height, pixels.rgba) ||
            pixels.rgba.size() != size_t(pixels.width) * size_t(pixels.height) * 4) {
            graphicsReply(keys, "EBADPNG:the PNG image could not be decoded");
            return;
        }
    } else {
        graphicsReply(keys, "EINVAL:unknown format");
        return;
    }
    if (keys.action == 'q') {
        graphicsReply(keys, "OK");
        return;
    }
    if (keys.id == 0 && keys.number != 0) {
        while (images_.store.find(images_.nextId) || images_.nextId == 0)
            ++images_.nextId;
        keys.id = images_.nextId++;
    }
    pixels.id = keys.id;
    auto image = images_.store.add(std::move(pixels));
    if (keys.action == 'T')
        graphicsPlace(keys, std::move(image));
    else
        graphicsReply(keys, "OK");
}

void Terminal::graphicsPlace(const GraphicsKeys& keys, std::shared_ptr<const ImagePixels> image)
{
    ImagePlacement p;
    p.placementId = keys.placement;
    p.srcX = int(std::min<uint32_t>(keys.x, uint32_t(image->width - 1)));
    p.srcY = int(std::min<uint32_t>(keys.y, uint32_t(image->height - 1)));
    p.srcW = keys.w == 0 ? image->width - p.srcX : int(std::min<uint32_t>(keys.w, uint32_t(image->width - p.srcX)));
    p.srcH = keys.h == 0 ? image->height - p.srcY : int(std::min<uint32_t>(keys.h, uint32_t(image->height - p.srcY)));
    p.offsetX = int(std::min<uint32_t>(keys.offsetX, uint32_t(images_.cellWidth - 1)));
    p.offsetY = int(std::min<uint32_t>(keys.offsetY, uint32_t(images_.cellHeight - 1)));
    p.z = keys.z;
    const int cw = images_.cellWidth, ch = images_.cellHeight;
    // Asked for a number of cells: scaled to fill them, the other way by the aspect ratio.
    constexpr uint32_t kMaxCells = 1000;
    int cols = int(std::min(keys.cols, kMaxCells)), rows = int(std::min(keys.rows, kMaxCells));
    if (cols > 0 && rows == 0)
        rows = cellsFor(int(int64_t(cols) * cw * p.srcH / p.srcW), ch);
    else if (rows > 0 && cols == 0)
        cols = cellsFor(int(int64_t(rows) * ch * p.srcW / p.srcH), cw);
    p.fit = cols > 0;
    p.cols = p.fit ? cols : cellsFor(p.offsetX + p.srcW, cw);
    p.rows = p.fit ? rows : cellsFor(p.offsetY + p.srcH, ch);
    p.image = std::move(image);
    placeAtCursor(std::move(p), !keys.keepCursor);
    graphicsReply(keys, "OK");
}

// a=d: lower-case d removes placements; upper-case also frees the data of the images they
// showed once nothing else shows them.
void Terminal::graphicsDelete(const GraphicsKeys& keys)
{
    renumberMarks();
    const bool alt = inAltScreen();
    const int sb = scrollbackCount();
    const int first = sb, last = sb + rows_ - 1;
    const int curLine = sb + row_, curCol = std::min(col_, cols_ - 1);
    const int x = int(std::min<uint32_t>(keys.x, uint32_t(cols_))) - 1;
    const int y = sb + int(std::min<uint32_t>(keys.y, uint32_t(rows_))) - 1;
    const char what = keys.deleteWhat;
    const bool free = what >= 'A' && what <= 'Z';
    std::function<bool(const ImagePlacement&)> drop;
    switch (what | 0x20) {
    case 'a':
        drop = [&](const ImagePlacement& p) { return p.alt == alt && p.meets(first, last); };
        break;
    case 'i':
        drop = [&](const ImagePlacement& p) {
            return p.image->id == keys.id && (keys.placement == 0 || p.placementId == keys.placement);
        };
        break;
    case 'c':
        drop = [&](const ImagePlacement& p) { return p.alt == alt && p.covers(curLine, curCol); };
        break;
    case 'p':
        drop = [&](const ImagePlacement& p) { return p.alt == alt && p.covers(y, x); };
        break;
    case 'q':
        drop = [&](const ImagePlacement& p) { return p.alt == alt && p.covers(y, x) && p.z == keys.z; };
        break;
    case 'x':
        drop = [&](const ImagePlacement& p) { return p.alt == alt && x >= p.col && x < p.col + p.cols; };
        break;
    case 'y':
        drop = [&](const ImagePlacement& p) { return p.alt == alt && p.meets(y, y); };
        break;
    case 'z':
        drop = [&](const ImagePlacement& p) { return p.alt == alt && p.z == keys.z; };
        break;
    default:
        return;
    }
    images_.store.removeIf(drop, free);
    if ((what == 'I') && images_.store.find(keys.id) && keys.placement == 0)
        images_.store.removeImage(keys.id);
}

// XTSMGRAPHICS (CSI ? Pi ; Pa ; Pv S): colour registers (1) and the sixel size (2) are
// read, reset or set to what we have, which is fixed; anything else is an error in Pi.
void Terminal::xtsmGraphics()
{
    const uint32_t item = param(0), action = param(1);
    if (item < 1 || item > 3)
        return;
    const std::string head = "\x1b[?" + std::to_string(item) + ";";
    if (item == 3) {
        reply(head + "1;0S");
        return;
    }
    if (action < 1 || action > 4) {
        reply(head + "2;0S");
        return;
    }
    if (item == 1)
        reply(head + "0;" + std::to_string(kSixelRegisters) + "S");
    else
        reply(head + "0;" + std::to_string(kMaxSixelSide) + ";" + std::to_string(kMaxSixelSide) + "S");
}

// XTWINOPS reports programs use to size images: the text area (14) and a cell (16) in
// pixels, and the text area in cells (18). Nothing is moved or resized on request.
void Terminal::windowSizeReport(uint32_t what)
{
    const int cw = images_.cellWidth, ch = images_.cellHeight;
    if (what == 14)
        reply("\x1b[4;" + std::to_string(rows_ * ch) + ";" + std::to_string(cols_ * cw) + "t");
    else if (what == 16)
        reply("\x1b[6;" + std::to_string(ch) + ";" + std::to_string(cw) + "t");
    else if (what == 18)
        reply("\x1b[8;" + std::to_string(rows_) + ";" + std::to_string(cols_) + "t");
}

}  // namespace orvane
