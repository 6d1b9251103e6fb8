// Drawing the terminal's images (sixel, the graphics protocol) over the cells they cover,
// and decoding PNG for the emulator core, which knows no image formats.
#pragma once

#include "Terminal.h"

#include <QHash>
#include <QImage>

class QPainter;

namespace orvane {

// PNG data decoded with Qt, never allocating more than the core's image cap allows.
PngDecoder qtPngDecoder();
// zlib data inflated piece by piece, stopping at the limit (a small bomb cannot grow large).
Inflater zlibInflater();

// Images ready to draw, by ImagePixels::serial; those no placement shows go at each paint.
class ImageCache {
public:
    const QImage& image(const ImagePixels& pixels);
    void keepOnly(const std::vector<ImagePlacement>& placements);

private:
    QHash<quint64, QImage> images_;
};

// Draws the placements of the screen shown that meet the lines in view; `top` is the
// absolute line of the view's first row.
void drawImages(QPainter& p, const Terminal& term, int top, double cellW, double cellH, ImageCache& cache);

}  // namespace orvane
