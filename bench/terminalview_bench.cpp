// Full repaints of a 200x50 terminal view into an offscreen image: the same screen again, and
// a screen whose every cell changed since the last frame, next to the simplest Qt text path
// (one drawText per row of the same text).
#include "TerminalView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kCols = 200, kRows = 50;

// A screen of mixed coloured text; `seed` changes every cell.
std::string screenText(int seed)
{
    // ESC[H homes the cursor, so each screen overwrites the last instead of scrolling.
    std::string s = "\x1b[H";
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            // Each cell's character is '!' + k % 90. A seed one higher shifts every k by one, so
            // every cell changes (row 0, column 0: seed 0 gives '!', seed 1 gives '"').
            const int k = r * 7 + c * 3 + seed;
            if (c % 10 == 0)
                s += "\x1b[" + std::to_string(k % 3 == 0 ? 1 : 22) + ";" + std::to_string(31 + k % 7) + "m";
            s += char('!' + (k % 90));
        }
        // No line end after the last row, so the 50-row grid never scrolls.
        if (r + 1 < kRows)
            s += "\r\n";
    }
    return s;
}

orvane::TerminalView& view()
{
    // Built on first use and shared by the benchmarks that call view(); it is never deleted.
    static orvane::TerminalView* v = [] {
        auto* t = new orvane::TerminalView;
        t->setFontSize(14);
        // One extra pixel each way, since the cell size may be fractional and int() truncates.
        t->resize(int(kCols * t->cellWidth()) + 1, int(kRows * t->cellHeight()) + 1);
        t->setSession(std::make_shared<orvane::ForwardedSession>(nullptr));
        t->setFixedGrid({kCols, kRows});
        t->receive(screenText(0));
        return t;
    }();
    return *v;
}

void BM_RepaintSameScreen(benchmark::State& state)
{
    QImage image(view().size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The image is reused, and clearing it is part of each measured frame.
        image.fill(Qt::transparent);
        view().render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    // kIsRate divides the iteration count by elapsed time, which gives frames per second.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RepaintSameScreen)->Unit(benchmark::kMillisecond);

void BM_RepaintEveryCellChanged(benchmark::State& state)
{
    QImage image(view().size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<std::string> screens;
    for (int i = 0; i < 8; ++i)
        screens.push_back(screenText(i + 1));
    size_t frame = 0;
    for (auto _ : state) {
        // The 8 seeds differ pairwise by 1 to 7, all below 90, so every cell changes on each
        // frame, including the wrap from seed 8 back to seed 1.
        view().receive(screens[frame++ % screens.size()]);
        image.fill(Qt::transparent);
        view().render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RepaintEveryCellChanged)->Unit(benchmark::kMillisecond);

// A screen of CJK, emoji sequences and Latin text mixed, drawn again: glyphs from fallback
// fonts come from the same cache as the others.
void BM_RepaintWideAndEmoji(benchmark::State& state)
{
    // A view of its own, so this wide text never replaces the shared view's screen.
    static orvane::TerminalView* v = [] {
        auto* t = new orvane::TerminalView;
        t->setFontSize(14);
        t->resize(int(kCols * t->cellWidth()) + 1, int(kRows * t->cellHeight()) + 1);
        t->setSession(std::make_shared<orvane::ForwardedSession>(nullptr));
        t->setFixedGrid({kCols, kRows});
        std::string s = "\x1b[H";
        for (int r = 0; r < kRows; ++r) {
            // The same mixed sequence repeats 10 times per row.
            for (int i = 0; i < 10; ++i)
                s += "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd "
                     "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa caf\xc3\xa9 ";
            if (r + 1 < kRows)
                s += "\r\n";
        }
        t->receive(s);
        return t;
    }();
    QImage image(v->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        v->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RepaintWideAndEmoji)->Unit(benchmark::kMillisecond);

// The bar: one drawText per row, one colour, no cells.
void BM_DrawTextPerRow(benchmark::State& state)
{
    QImage image(view().size(), QImage::Format_ARGB32_Premultiplied);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(14);
    std::vector<QString> rows;
    for (int r = 0; r < kRows; ++r)
        rows.push_back(QString::fromStdString(view().term.rowText(r)));
    const double h = view().cellHeight();
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(QColor(0xD7DBE3));
        for (int r = 0; r < kRows; ++r)
            p.drawText(QPointF(0, (r + 1) * h - 4), rows[size_t(r)]);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawTextPerRow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps any QT_QPA_PLATFORM already set; otherwise rendering is offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
