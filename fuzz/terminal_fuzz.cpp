// Feeds arbitrary bytes to a Terminal in pieces, with resizes, drains and scrolled reads
// interleaved, and checks the invariants the view relies on.
#include "Paste.h"
#include "SyncUpdate.h"
#include "Terminal.h"

#include <algorithm>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkInvariants(orvane::Terminal& t)
{
    check(t.cols() >= 1 && t.rows() >= 1);
    const auto [row, col] = t.cursor();
    check(row >= 0 && row < t.rows() && col >= 0 && col < t.cols());
    check(t.cursorCol() < t.cols());
    check(t.scrollTop() >= 0 && t.scrollTop() <= t.scrollBottom() && t.scrollBottom() < t.rows());
    check(int(t.tabStops().size()) == t.cols());
    check(t.scrollbackCount() <= std::max(t.maxScrollback, 0));
    check(t.marks.size() <= orvane::Terminal::kMarksLimit);
    for (const orvane::VTMarkEntry& m : t.marks)
        check(m.row >= 0 && m.row < t.totalLines());
    check(t.title.size() <= orvane::Terminal::kOscLimit + 4);
    // Images: bounded, and every placement shows a part of its image.
    const orvane::ImageStore& images = t.images();
    check(images.memory() <= orvane::kMaxImageMemory && images.placements().size() <= orvane::kMaxPlacements);
    for (const orvane::ImagePlacement& p : images.placements())
        check(p.image && p.srcX >= 0 && p.srcY >= 0 && p.srcX + p.srcW <= p.image->width &&
              p.srcY + p.srcH <= p.image->height && p.cols >= 1 && p.rows >= 1 &&
              p.image->rgba.size() == size_t(p.image->width) * size_t(p.image->height) * 4);
    for (int r = 0; r < t.rows(); ++r)
        check(int(t.line(r).size()) == t.cols());
    // Every cell with extras refers to an entry the table still holds.
    check(t.extras().size() <= orvane::ExtraTable::kMaxRef);
    for (int n = 0; n < t.totalLines(); ++n)
        for (const orvane::VTCell& cell : t.absLine(n))
            if (cell.extra != 0) {
                const orvane::VTExtra* e = t.extra(cell);
                check(e && !e->empty() && e->link.size() <= orvane::Terminal::kMaxLinkBytes);
            }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    orvane::Terminal t(1 + data[0] % 100, 1 + data[1] % 40);
    t.maxScrollback = 50;
    t.tmuxRules = (data[1] & 0x80) != 0;  // a tmux pane's rules for half the inputs
    size_t i = 2;
    while (i < size) {
        // A control byte chooses what happens next; the rest is terminal input.
        const uint8_t op = data[i++];
        const size_t len = std::min<size_t>(size - i, 1 + op % 64);
        switch (op >> 6) {
        case 0:
        case 1: {
            // What a view would hold back: a sequence inside the piece, never before its start.
            if (const auto at = orvane::findSyncUpdate(std::span(data + i, len), op & 1))
                check(*at >= 8 && *at <= len);
            t.feed(std::span(data + i, len));
            i += len;
            break;
        }
        case 2:
            if (i + 1 < size) {
                t.resize(data[i] % 120, data[i + 1] % 50);
                i += 2;
            }
            break;
        default: {
            check(t.takeResponses().size() <= orvane::Terminal::kMaxResponseBytes);
            // Whatever a program put on the clipboard pastes back as text only.
            if (const auto clip = t.takeClipboard()) {
                const std::string pasted = orvane::pasteBytes(*clip);
                for (size_t k = 0; k < pasted.size(); ++k) {
                    const auto c = uint8_t(pasted[k]);
                    check(c >= 0x20 || c == '\t' || c == '\r');
                    check(!(c == 0xC2 && k + 1 < pasted.size() && uint8_t(pasted[k + 1]) < 0xA0));
                }
            }
            const int offset = op % 60;
            for (int r = 0; r < t.rows(); ++r)
                check(!t.line(r, offset).empty() || t.scrollbackCount() > 0);
            (void)t.text({0, 0}, {t.totalLines(), t.cols()});
            (void)t.absLine(t.totalLines() - 1);
            break;
        }
        }
        checkInvariants(t);
    }
    return 0;
}
