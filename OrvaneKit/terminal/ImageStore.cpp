/*
 * Keeps decoded images in `images_`, oldest first, and placements that share ownership of them
 * through `shared_ptr`. An image with id 0 lasts only while something besides the store holds it;
 * `dropUnused` prunes such images after each change that can remove placements. `memory_` is the
 * sum of `bytes()` of the images kept: it rises in `add` and falls at each erase. Changes bump
 * `generation_` so views can tell the placements changed.
 */
#include "ImageStore.h"

#include <algorithm>
#include <climits>

namespace orvane {

std::shared_ptr<const ImagePixels> ImageStore::add(ImagePixels image)
{
    // Removing first drops the old image's placements and frees its bytes before the cap check, so
    // nonzero ids stay unique in `images_`.
    if (image.id != 0)
        removeImage(image.id);
    // Example: cap 1000, memory 900, new image of 100 RGBA bytes costs 356; 1256 > 1000, so the
    // oldest goes until it fits. An image larger than the cap is still kept once the store is
    // empty.
    while (!images_.empty() && (memory_ + image.bytes() > cap_ || images_.size() >= kMaxImages)) {
        const ImagePixels* oldest = images_.front().get();
        // Compared by pointer, since the evicted image may have id 0.
        std::erase_if(placements_, [&](const ImagePlacement& p) { return p.image.get() == oldest; });
        memory_ -= oldest->bytes();
        images_.erase(images_.begin());
    }
    // Pre-increment: the first image gets serial 1. The counter survives `clear`.
    image.serial = ++serial_;
    memory_ += image.bytes();
    images_.push_back(std::make_shared<const ImagePixels>(std::move(image)));
    ++generation_;
    return images_.back();
}

std::shared_ptr<const ImagePixels> ImageStore::find(uint32_t id) const
{
    // Newest first, so `find(0)` returns the newest unnamed image.
    for (auto it = images_.rbegin(); it != images_.rend(); ++it)
        if ((*it)->id == id)
            return *it;
    return nullptr;
}

void ImageStore::place(ImagePlacement p)
{
    // A placement with the same image and placement id takes the old one's place.
    if (p.placementId != 0)
        std::erase_if(placements_, [&](const ImagePlacement& q) {
            // Dereferences `p.image`, so a placement must carry an image.
            return q.image->id == p.image->id && q.placementId == p.placementId;
        });
    // When full, the oldest placement goes, keeping the count at most `kMaxPlacements`.
    if (placements_.size() >= kMaxPlacements)
        placements_.erase(placements_.begin());
    placements_.push_back(std::move(p));
    // The replaced or evicted placement may have held the last reference to an unnamed image.
    dropUnused();
    ++generation_;
}

void ImageStore::removeIf(const std::function<bool(const ImagePlacement&)>& drop, bool freeData)
{
    // Ids are collected and freed after the erase, because `removeImage` itself erases from
    // `placements_`.
    std::vector<uint32_t> freed;
    const size_t before = placements_.size();
    std::erase_if(placements_, [&](const ImagePlacement& p) {
        if (!drop(p))
            return false;
        if (freeData && p.image->id != 0)
            freed.push_back(p.image->id);
        return true;
    });
    // An image with an id is freed only when no remaining placement shows it.
    for (const uint32_t id : freed)
        if (std::none_of(placements_.begin(), placements_.end(),
                         [&](const ImagePlacement& p) { return p.image->id == id; }))
            removeImage(id);
    if (placements_.size() != before) {
        dropUnused();
        ++generation_;
    }
}

void ImageStore::removeImage(uint32_t id)
{
    std::erase_if(placements_, [&](const ImagePlacement& p) { return p.image->id == id; });
    std::erase_if(images_, [&](const std::shared_ptr<const ImagePixels>& i) {
        if (i->id != id)
            return false;
        memory_ -= i->bytes();
        return true;
    });
    ++generation_;
}

void ImageStore::linesGone(int n)
{
    if (n <= 0 || placements_.empty())
        return;
    std::erase_if(placements_, [&](ImagePlacement& p) {
        // Clamping keeps `p.line + p.rows` from overflowing `int`.
        p.line = int(std::max<int64_t>(int64_t(p.line) - n, INT_MIN / 2));
        return p.line + p.rows <= 0;
    });
    dropUnused();
    ++generation_;
}

void ImageStore::scroll(bool alt, int first, int last, int by)
{
    if (placements_.empty())
        return;
    std::erase_if(placements_, [&](ImagePlacement& p) {
        if (p.alt != alt || !p.meets(first, last))
            return false;
        p.line += by;
        return p.line + p.rows - 1 < first || p.line > last;
    });
    dropUnused();
    ++generation_;
}

void ImageStore::moveLines(bool alt, const std::function<int(int)>& to)
{
    if (placements_.empty())
        return;
    std::erase_if(placements_, [&](ImagePlacement& p) {
        if (p.alt != alt)
            return false;
        const int line = to(p.line);
        // `INT_MIN` from `to` marks a placement to drop.
        if (line == INT_MIN)
            return true;
        p.line = line;
        return false;
    });
    dropUnused();
    ++generation_;
}

void ImageStore::clear()
{
    images_.clear();
    placements_.clear();
    memory_ = 0;
    ++generation_;
}

// Images without an id live only as long as something shows them.
void ImageStore::dropUnused()
{
    std::erase_if(images_, [&](const std::shared_ptr<const ImagePixels>& i) {
        // Images with an id stay without placements until `removeImage` or eviction.
        if (i->id != 0 || i.use_count() > 1)
            return false;
        memory_ -= i->bytes();
        return true;
    });
}

}  // namespace orvane
