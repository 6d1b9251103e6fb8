// Images a program showed and where: decoded pixels, and placements that tie a rectangle of
// an image to the cells it covers. A placement's top line is an absolute line, like a mark's,
// so it scrolls with the text and into the scrollback; the Terminal moves placements when
// lines leave the top of the numbering, when a scroll region or the alternate screen scrolls,
// and when a resize re-flows the text. Memory is bounded: the oldest images go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace orvane {

// Decoded pixels, 4 bytes a pixel in the order R, G, B, A (not premultiplied).
struct ImagePixels {
    uint32_t id = 0;      // the graphics protocol's image id; 0 for a sixel or an unnamed image
    uint64_t serial = 0;  // unique in the terminal's life, for caches of drawn images
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    // What it counts against the memory cap: its pixels and what keeping it costs besides.
    size_t bytes() const { return rgba.size() + 256; }
};

struct ImagePlacement {
    std::shared_ptr<const ImagePixels> image;
    uint32_t placementId = 0;  // the protocol's p; 0 for none
    int line = 0;              // absolute line of the top-left cell (negative: partly gone)
    int col = 0;
    int cols = 1;              // cells covered
    int rows = 1;
    // The part of the image shown, in its pixels.
    int srcX = 0, srcY = 0, srcW = 0, srcH = 0;
    // Pixels from the top-left cell's corner to the image's.
    int offsetX = 0, offsetY = 0;
    // Drawn scaled to the cells covered; otherwise at one image pixel a screen pixel.
    bool fit = false;
    int z = 0;
    bool alt = false;  // placed on the alternate screen
    bool covers(int l, int c) const { return l >= line && l < line + rows && c >= col && c < col + cols; }
    bool meets(int first, int last) const { return line <= last && line + rows - 1 >= first; }
};

// The caps on what a program may make the terminal hold.
inline constexpr int kMaxImageSide = 10000;                    // pixels, either way
inline constexpr size_t kMaxImagePixels = 16 * 1024 * 1024;    // one image: 64 MiB of RGBA
inline constexpr size_t kMaxImageMemory = 256 * 1024 * 1024;   // all images of a terminal
inline constexpr size_t kMaxPlacements = 4096;
inline constexpr size_t kMaxImages = 4096;

// Whether an image of w by h pixels is within the caps.
inline bool imageSizeAllowed(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && size_t(w * h) <= kMaxImagePixels;
}

class ImageStore {
public:
    explicit ImageStore(size_t memoryCap = kMaxImageMemory) : cap_(memoryCap) {}
    // Takes an image in, dropping the oldest images (and their placements) while the total
    // would pass the memory cap or their number kMaxImages. An image with an id replaces the one that had it (its
    // placements go too). Returns the image as kept.
    std::shared_ptr<const ImagePixels> add(ImagePixels image);
    std::shared_ptr<const ImagePixels> find(uint32_t id) const;
    void place(ImagePlacement p);

    const std::vector<ImagePlacement>& placements() const { return placements_; }
    // Images kept, oldest first; those without an id go once nothing shows them.
    const std::vector<std::shared_ptr<const ImagePixels>>& images() const { return images_; }
    size_t memory() const { return memory_; }
    bool empty() const { return placements_.empty() && images_.empty(); }
    // Changes with every change to the placements, for views.
    uint64_t generation() const { return generation_; }

    // Removes the placements `drop` is true for; images nothing else needs go with them, and
    // with `freeData`, images with an id that lost a placement here too.
    void removeIf(const std::function<bool(const ImagePlacement&)>& drop, bool freeData = false);
    // Forgets the image with this id and its placements.
    void removeImage(uint32_t id);
    // Lines [0, n) left the top of the numbering: every line moves up n.
    void linesGone(int n);
    // Placements of one screen on lines [first, last] move by `by` lines; those then outside
    // [first, last] entirely go (those partly outside are drawn cut).
    void scroll(bool alt, int first, int last, int by);
    // Each placement's top line becomes to(line), or the placement goes where that is < INT_MIN.
    void moveLines(bool alt, const std::function<int(int)>& to);
    void clear();

private:
    void dropUnused();
    std::vector<std::shared_ptr<const ImagePixels>> images_;
    std::vector<ImagePlacement> placements_;
    size_t cap_;
    size_t memory_ = 0;
    uint64_t serial_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace orvane
