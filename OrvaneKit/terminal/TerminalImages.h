// What a Terminal keeps for images: the images and their placements, the decoders of the
// sixel or graphics command under way, and the cell size in pixels that sizes images in cells.
#pragma once

#include "GraphicsCommand.h"
#include "ImageStore.h"
#include "Sixel.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

// Decodes PNG data into `rgba` (4 bytes a pixel, R, G, B, A) of exactly the width and
// height its header gave, which are within the caps; false when it cannot.
using PngDecoder = std::function<bool(std::span<const uint8_t> png, int width, int height, std::vector<uint8_t>& rgba)>;
// Inflates zlib data into `out`, which may take at most `limit` bytes; false when the data is
// broken or holds more.
using Inflater = std::function<bool(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out)>;

struct TerminalImages {
    enum class Input : uint8_t { None, Sixel, Graphics };
    ImageStore store;
    Input input = Input::None;
    SixelDecoder sixel;
    GraphicsReader graphics;
    // A chunked transmission under way: the keys of its first command, and its data so far.
    std::optional<GraphicsKeys> chunked;
    std::vector<uint8_t> data;
    uint32_t nextId = 0x80000000u;  // ids given to images sent with a number (I) only
    int cellWidth = 10;
    int cellHeight = 20;
    bool sixelDisplayMode = false;  // DECSDM: sixels at the screen's corner, no scrolling
    PngDecoder png;
    Inflater inflate;
};

}  // namespace orvane
