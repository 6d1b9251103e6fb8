/*
 * Gives the emulator a Qt PNG decoder and a zlib inflater, and draws the images it has placed. At
 * each paint drawImages reads the placements, has ImageCache drop converted images no placement
 * still uses, and draws every placement of the shown screen that meets the visible lines, taking
 * its QImage from the cache by serial.
 */
#include "TerminalImagePainter.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSet>

#include <cstring>

#include <zlib.h>

namespace orvane {

PngDecoder qtPngDecoder()
{
    return [](std::span<const uint8_t> png, int width, int height, std::vector<uint8_t>& rgba) {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "png");
        // setAllocationLimit counts megabytes: eight bytes for each of kMaxImagePixels pixels.
        reader.setAllocationLimit(int(kMaxImagePixels * 8 / (1024 * 1024)));
        // size() reads only the header, so a PNG whose dimensions differ from the announced ones
        // is refused before pixels are decoded.
        if (reader.size() != QSize(width, height))
            return false;
        const QImage read = reader.read();
        if (read.isNull() || read.size() != QSize(width, height))
            return false;
        const QImage image = read.convertToFormat(QImage::Format_RGBA8888);
        rgba.resize(size_t(width) * size_t(height) * 4);
        for (int y = 0; y < height; ++y)
            std::memcpy(rgba.data() + size_t(y) * size_t(width) * 4, image.constScanLine(y), size_t(width) * 4);
        return true;
    };
}

Inflater zlibInflater()
{
    return [](std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out) {
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return false;
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = uInt(std::min<size_t>(in.size(), UINT32_MAX));
        out.clear();
        uint8_t piece[64 * 1024];
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = piece;
            z.avail_out = sizeof piece;
            status = inflate(&z, Z_NO_FLUSH);
            const size_t got = sizeof piece - z.avail_out;
            // Any zlib error, or a piece that would take out past limit, ends in failure before
            // the piece is appended, so out never holds more than limit bytes.
            if ((status != Z_OK && status != Z_STREAM_END) || out.size() + got > limit) {
                status = Z_DATA_ERROR;
                break;
            }
            out.insert(out.end(), piece, piece + got);
            // Z_OK with nothing produced and no input left means the stream stopped short; without
            // this the loop would call inflate forever.
            if (status == Z_OK && got == 0 && z.avail_in == 0)
                status = Z_BUF_ERROR;  // the data ended early
        }
        inflateEnd(&z);
        return status == Z_STREAM_END;
    };
}

const QImage& ImageCache::image(const ImagePixels& pixels)
{
    auto it = images_.find(pixels.serial);
    if (it == images_.end()) {
        const QImage wrapped(pixels.rgba.data(), pixels.width, pixels.height, pixels.width * 4,
                             QImage::Format_RGBA8888);
        // The conversion copies the pixels, so the cached image does not rely on pixels.rgba; the
        // returned reference stays valid only until the hash next changes.
        it = images_.insert(pixels.serial, wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return *it;
}

void ImageCache::keepOnly(const std::vector<ImagePlacement>& placements)
{
    if (images_.isEmpty())
        return;
    QSet<quint64> shown;
    for (const ImagePlacement& p : placements)
        shown.insert(p.image->serial);
    for (auto it = images_.begin(); it != images_.end();)
        it = shown.contains(it.key()) ? std::next(it) : images_.erase(it);
}

void drawImages(QPainter& p, const Terminal& term, int top, double cellW, double cellH, ImageCache& cache)
{
    const auto& placements = term.images().placements();
    // Runs before the empty check so the cache is emptied once the last placement goes.
    cache.keepOnly(placements);
    if (placements.empty())
        return;
    const bool alt = term.inAltScreen();
    const int bottom = top + term.rows() - 1;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const ImagePlacement& pl : placements) {
        if (pl.alt != alt || !pl.meets(top, bottom) || pl.srcW <= 0 || pl.srcH <= 0)
            continue;
        const double x = pl.col * cellW + pl.offsetX;
        const double y = (pl.line - top) * cellH + pl.offsetY;
        // A fitted image fills its cells less the offset, e.g. 4 columns of 8 px with offsetX 2
        // give 30 px; otherwise it keeps its source size.
        const QRectF target = pl.fit ? QRectF(x, y, pl.cols * cellW - pl.offsetX, pl.rows * cellH - pl.offsetY)
                                     : QRectF(x, y, pl.srcW, pl.srcH);
        p.drawImage(target, cache.image(*pl.image), QRectF(pl.srcX, pl.srcY, pl.srcW, pl.srcH));
    }
    p.restore();
}

}  // namespace orvane
