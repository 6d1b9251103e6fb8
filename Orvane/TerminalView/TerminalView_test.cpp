// The terminal view offscreen: pixels of what it draws, keys, paste, mouse reports,
// selection, scrolling, the dump file and a real shell.
#include "FittedGlyph.h"
#include "TerminalView.h"
#include "TestSupport.h"
#include "Transports.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>
#include <QUrl>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using orvane::testing::waitUntil;

namespace {

// A started view of a fixed size whose output to the program is recorded.
struct Fixture {
    TerminalView view;
    std::string sent;
    std::optional<TerminalView::Grid> resized;

    explicit Fixture(int cols = 20, int rows = 5, double fontSize = 14, bool dropReplies = false)
    {
        view.setFontSize(fontSize);
        view.resize(int(std::ceil(cols * view.cellWidth())), int(std::ceil(rows * view.cellHeight())));
        view.setSession(std::make_shared<ForwardedSession>(
            [this](std::span<const uint8_t> b) { sent.append(b.begin(), b.end()); },
            [this](int c, int r) { resized = {c, r}; }, dropReplies));
        view.show();
    }
    QImage render()
    {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    }
    // The colours drawn inside a cell, transparent and background pixels left out.
    std::vector<QRgb> ink(const QImage& image, int row, int col, QRgb background = 0)
    {
        std::vector<QRgb> out;
        const QRect cell(int(col * view.cellWidth()), int(row * view.cellHeight()), int(view.cellWidth()),
                         int(view.cellHeight()));
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QRgb px = image.pixel(x, y);
                if (qAlpha(px) == 255 && (px & 0xFFFFFF) != (background & 0xFFFFFF))
                    out.push_back(px & 0xFFFFFF);
            }
        return out;
    }
    // The colour of the most opaque pixel drawn in a cell: the glyph's own colour.
    QRgb strongest(const QImage& image, int row, int col)
    {
        QRgb best = 0;
        int bestAlpha = 0;
        const QRect cell(int(col * view.cellWidth()), int(row * view.cellHeight()), int(view.cellWidth()),
                         int(view.cellHeight()));
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QRgb px = image.pixel(x, y);
                if (qAlpha(px) > bestAlpha) {
                    bestAlpha = qAlpha(px);
                    best = px;
                }
            }
        return best & 0xFFFFFF;
    }
    // A cell's pixels as drawn: whole pixels from its rounded left edge to the next one.
    QRect cellPixels(int row, int col, int span = 1) const
    {
        const int x0 = int(std::round(col * view.cellWidth())), x1 = int(std::round((col + span) * view.cellWidth()));
        const int h = int(view.cellHeight());
        return QRect(x0, row * h, x1 - x0, h);
    }
    // Focus in an active window, where the cursor takes its shape; false where the platform
    // gives none.
    bool focus()
    {
        view.activateWindow();
        view.setFocus();
        QApplication::processEvents();
        return view.hasFocus() && view.isActiveWindow();
    }
    // The column under the pointer; -1 when it is not over the view.
    int cellAtPointer() const
    {
        const QPoint p = view.mapFromGlobal(QCursor::pos());
        return view.rect().contains(p) ? int(p.x() / view.cellWidth()) : -1;
    }
    QPointF cellCenter(int row, int col) const
    {
        return {(col + 0.5) * view.cellWidth(), (row + 0.5) * view.cellHeight()};
    }
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(&view, &press);
    }
    void mouse(QEvent::Type type, int row, int col, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointF p = cellCenter(row, col);
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, p, view.mapToGlobal(p), button, buttons, mods);
        QApplication::sendEvent(&view, &e);
    }
    void click(int row, int col, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, row, col, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, row, col, Qt::LeftButton, mods);
    }
};

// Answers the open paste question with the button of that text; false when none is open.
bool answerPasteQuestion(QWidget& view, const QString& button, bool dontAskAgain = false)
{
    auto* box = view.findChild<QMessageBox*>();
    if (!box || !box->isVisible())
        return false;
    if (dontAskAgain)
        box->checkBox()->setChecked(true);
    for (QAbstractButton* b : box->buttons())
        if (b->text().remove(u'&') == button) {
            b->click();
            QApplication::processEvents();
            return true;
        }
    return false;
}

// A drag that enters the view and drops there.
void dropOn(QWidget& view, QPointF at, const QMimeData& data)
{
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
}

long residentKiB()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool near(QRgb a, uint32_t b, int tolerance = 6)
{
    return std::abs(qRed(a) - int(b >> 16 & 0xFF)) <= tolerance && std::abs(qGreen(a) - int(b >> 8 & 0xFF)) <= tolerance &&
           std::abs(qBlue(a) - int(b & 0xFF)) <= tolerance;
}

}  // namespace

TEST(TerminalView, GridAndFontSize)
{
    TerminalView v;
    EXPECT_EQ(v.gridSize(QSizeF(0, 0)), (TerminalView::Grid{2, 1}));
    v.setFontSize(3);
    EXPECT_EQ(v.fontSize(), 8);
    v.setFontSize(72);
    EXPECT_EQ(v.fontSize(), 40);
    v.setFontSize(14);
    const double w = v.cellWidth(), h = v.cellHeight();
    EXPECT_GT(w, 4);
    EXPECT_EQ(h, std::ceil(h));
    EXPECT_EQ(v.gridSize(QSizeF(w * 12.5, h * 6.9)), (TerminalView::Grid{12, 6}));

    // A fixed grid wins over the view's size.
    Fixture f(30, 10);
    f.view.setFixedGrid({120, 40});
    f.view.resize(100, 100);
    EXPECT_EQ(f.view.term.cols(), 120);
    EXPECT_EQ(f.view.term.rows(), 40);
    EXPECT_EQ(f.resized, (TerminalView::Grid{120, 40}));
}

TEST(TerminalView, ColoursOfRuns)
{
    Fixture f;
    f.view.minimumContrast = 1;  // the colours as the program asked for them
    f.view.receive("\x1b[1;31mB\x1b[0m \x1b[2;31mD\x1b[0m \x1b[7mI\x1b[0m \x1b[1;38;2;10;200;30mR\x1b[0m \x1b[44mX");
    const QImage img = f.render();
    EXPECT_TRUE(near(f.strongest(img, 0, 0), 0xFF7A75)) << std::hex << f.strongest(img, 0, 0);  // bold red is bright
    EXPECT_TRUE(near(f.strongest(img, 0, 2), 0x551F1D)) << std::hex << f.strongest(img, 0, 2);  // dim red
    // Inverse with default colours: filled with the text colour, the letter in 0x090B18.
    const QRgb inverseFill = img.pixel(int(4 * f.view.cellWidth() + 1), int(f.view.cellHeight() - 2));
    EXPECT_TRUE(near(inverseFill, 0xD7DBE3, 1));
    bool darkInk = false;
    for (QRgb px : f.ink(img, 0, 4, 0xD7DBE3))
        darkInk |= near(px, 0x090B18, 2);
    EXPECT_TRUE(darkInk);
    EXPECT_TRUE(near(f.strongest(img, 0, 6), 0x0AC81E));  // bold true colour keeps its colour
    // A background fills the whole cell; a default background is not filled.
    EXPECT_TRUE(near(img.pixel(int(8 * f.view.cellWidth() + 1), 1), 0x57C7FF, 1));
    EXPECT_EQ(qAlpha(img.pixel(int(11 * f.view.cellWidth() + 1), 1)), 0);

    // On light glass the default text is black, and inverse video shows the glass on it.
    Fixture light;
    light.view.minimumContrast = 1;
    light.view.lightBackground = true;
    light.view.backgroundColor = 0xFFE27A;
    light.view.receive("\x1b[7mI");
    bool glassInk = false;
    for (QRgb px : light.ink(light.render(), 0, 0, 0x000000))
        glassInk |= near(px, 0xFFE27A, 2);
    EXPECT_TRUE(glassInk);
}

// Text below the minimum contrast with what is behind it (the glass, its cell's background,
// an inverse cell's fill) is drawn lighter or darker until it reaches it, in its pixels as
// drawn over the glass; with the rule off it keeps the program's colour. Fills never move.
TEST(TerminalView, TextKeepsAMinimumContrast)
{
    const uint32_t glass = 0x090B18;
    struct Case {
        const char* name;
        std::string sequence;  // the colours of "█HH"
        uint32_t color;        // as the program asked, the block's colour with the rule off
        uint32_t behind;       // what the text is seen on
        bool lifted;           // below the minimum, so drawn otherwise with it on
    } cases[] = {
        {"dim blue on the glass", "\x1b[2;34m", 0x1D4255, glass, true},
        {"palette black on the glass", "\x1b[30m", 0x1B1E26, glass, true},
        {"light grey on blue", "\x1b[37;44m", 0xD7DBE3, 0x57C7FF, true},
        {"inverse: the glass on cyan", "\x1b[36;7m", glass, 0x9AEDFE, false},
        {"inverse: black on palette black", "\x1b[30;40;7m", 0x1B1E26, 0x1B1E26, false},
        {"default text", "", 0xD7DBE3, glass, false},
        {"blue on the glass", "\x1b[34m", 0x57C7FF, glass, false},
    };
    for (const auto& c : cases) {
        for (const bool on : {true, false}) {
            Fixture f(10, 1);
            f.view.minimumContrast = on ? kDefaultMinimumContrast : 1.0;
            f.view.receive(c.sequence + "\u2588HH\x1b[m\x1b[?25l");
            QImage img(f.view.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(QColor::fromRgb(glass));
            f.view.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
            const QRgb block = img.pixel(f.cellPixels(0, 0).center()) & 0xFFFFFF;
            // The letters' pixel that stands out most from what is behind them.
            double letters = 1;
            const QRect area = f.cellPixels(0, 1, 2);
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    letters = std::max(letters, contrastRatio(img.pixel(x, y), c.behind));
            const std::string name = std::string(c.name) + (on ? ", on" : ", off");
            if (on && c.lifted) {
                EXPECT_GE(contrastRatio(block, c.behind), kDefaultMinimumContrast) << name;
                EXPECT_GE(letters, kDefaultMinimumContrast) << name;
            } else {
                EXPECT_EQ(block, c.color) << name << std::hex << " " << block;
            }
            if (!on && c.lifted) {
                EXPECT_LT(letters, kDefaultMinimumContrast) << name;
            }
            EXPECT_EQ(img.pixel(area.topLeft()) & 0xFFFFFF, c.behind) << name;  // the fill, or the glass
        }
    }
}

// The user default turns the rule off (false, or a ratio of 1) or sets its ratio.
TEST(TerminalView, MinimumContrastFromTheUserDefault)
{
    struct Case {
        QVariant stored;
        double ratio;
    } cases[] = {
        {QVariant(), kDefaultMinimumContrast},
        {QStringLiteral("false"), 1},
        {QStringLiteral("true"), kDefaultMinimumContrast},
        {QStringLiteral("1"), 1},
        {QStringLiteral("0"), 1},
        {QStringLiteral("4.5"), 4.5},
        {QStringLiteral("99"), 21},
        {QStringLiteral("nan"), kDefaultMinimumContrast},
        {QStringLiteral("high"), kDefaultMinimumContrast},
    };
    for (const auto& c : cases) {
        {
            QSettings settings(userDefaultsPath(), QSettings::IniFormat);
            if (c.stored.isValid())
                settings.setValue("minimumContrast", c.stored);
            else
                settings.remove("minimumContrast");
        }
        EXPECT_EQ(TerminalView().minimumContrast, c.ratio) << c.stored.toString().toStdString();
    }
    QSettings(userDefaultsPath(), QSettings::IniFormat).remove("minimumContrast");
}

TEST(TerminalView, UnderlineSkipsSpacesAndPromptIsColoured)
{
    Fixture f(40, 3);
    f.view.receive("\x1b[4ma b\x1b[0m");
    QImage img = f.render();
    EXPECT_TRUE(f.ink(img, 0, 1).empty());  // nothing under the space
    EXPECT_FALSE(f.ink(img, 0, 2).empty());

    Fixture p(40, 3);
    p.view.promptColor = 0xFF4FD8;
    p.view.receive("me@box:~$ ls \x1b[32mok\x1b[0m\r\nme@box:~$ \x1b[33mx\x1b[0m@y$ z");
    img = p.render();
    EXPECT_TRUE(near(p.strongest(img, 0, 0), 0xFF4FD8));   // prompt
    EXPECT_TRUE(near(p.strongest(img, 0, 10), 0xD7DBE3));  // the command
    EXPECT_TRUE(near(p.strongest(img, 0, 13), 0x5AF78E)); // explicit colours stay
    EXPECT_TRUE(near(p.strongest(img, 1, 10), 0xF3F99D));
}

// Each style against a plain full stop (ink only on its baseline): the rows of pixels that
// gain ink, and how many pixels of the cell's width each covers.
TEST(TerminalView, UnderlineStylesAndStrikethrough)
{
    Fixture f(20, 2);
    // Styled cells at odd columns, plain ones between them.
    f.view.receive(".\x1b[4:1m.\x1b[m.\x1b[4:2m.\x1b[m.\x1b[4:3m.\x1b[m.\x1b[4:4m.\x1b[m.\x1b[4:5m.\x1b[m.\x1b[9m.\x1b[m."
                   "\x1b[53m.\x1b[m.\x1b[8;4m.\x1b[m");
    const QImage img = f.render();
    const int w = int(f.view.cellWidth()), h = int(f.view.cellHeight());
    auto inked = [&](int col, int dy) {
        int n = 0, longest = 0, run = 0;
        for (int dx = 0; dx < w; ++dx) {
            const bool ink = qAlpha(img.pixel(int(col * f.view.cellWidth()) + dx, dy)) > 100;
            n += ink;
            run = ink ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return std::make_pair(n, longest);
    };
    // Rows of extra ink in a cell: the row, its count of pixels and its longest run.
    auto extra = [&](int col) {
        std::vector<std::tuple<int, int, int>> rows;
        for (int dy = 0; dy < h; ++dy) {
            const auto [n, longest] = inked(col, dy);
            if (n > inked(0, dy).first)
                rows.emplace_back(dy, n, longest);
        }
        return rows;
    };
    const auto single = extra(1), dbl = extra(3), curly = extra(5), dotted = extra(7), dashed = extra(9),
               strike = extra(11), overline = extra(13);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_GE(std::get<1>(single[0]), w - 1);
    ASSERT_EQ(dbl.size(), 2u);
    EXPECT_GE(std::get<1>(dbl[0]), w - 1);
    EXPECT_GE(std::get<1>(dbl[1]), w - 1);
    EXPECT_GE(curly.size(), 3u);  // a wave spans several rows
    ASSERT_EQ(dotted.size(), 1u);
    EXPECT_EQ(std::get<2>(dotted[0]), 1);  // single dots
    EXPECT_LT(std::get<1>(dotted[0]), w - 1);
    ASSERT_EQ(dashed.size(), 1u);
    EXPECT_GE(std::get<2>(dashed[0]), 3);  // a dash, not the whole width
    EXPECT_LT(std::get<1>(dashed[0]), w - 1);
    ASSERT_EQ(strike.size(), 1u);
    EXPECT_GE(std::get<1>(strike[0]), w - 1);
    EXPECT_LT(std::get<0>(strike[0]), std::get<0>(single[0]) - 2);  // through the text, above the baseline
    ASSERT_EQ(overline.size(), 1u);
    EXPECT_GE(std::get<1>(overline[0]), w - 1);
    EXPECT_EQ(std::get<0>(overline[0]), 0);  // the cell's first row of pixels
    // Hidden text draws nothing, not even its underline or its full stop; it is still there.
    for (int dy = 0; dy < h; ++dy)
        EXPECT_EQ(inked(15, dy).first, 0) << dy;
    EXPECT_EQ(f.view.term.rowText(0), std::string(16, '.'));
}

// SGR 58 colours the underline and nothing else: the glyph keeps the text's colour, and
// without it (or after SGR 59) the underline is the text's colour.
TEST(TerminalView, UnderlineInItsOwnColour)
{
    Fixture f(20, 2);
    f.view.receive("\x1b[4;58;2;255;0;0mX\x1b[59m X\x1b[m \x1b[4:2;58:5:2mX\x1b[m \x1b[31;4;58;5;4m_");
    const QImage img = f.render();
    const int w = int(f.view.cellWidth());
    // The rows of a cell holding pixels of a colour, and how many pixels each.
    auto rowsOf = [&](int col, uint32_t color) {
        std::map<int, int> rows;
        const QRect cell = f.cellPixels(0, col);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (qAlpha(img.pixel(x, y)) == 255 && near(img.pixel(x, y), color, 2))
                    ++rows[y];
        return rows;
    };
    const auto red = rowsOf(0, 0xFF0000);
    ASSERT_EQ(red.size(), 1u);  // the underline, and only it
    EXPECT_GE(red.begin()->second, w - 1);
    EXPECT_FALSE(rowsOf(0, 0xD7DBE3).empty());  // the letter
    EXPECT_LT(rowsOf(0, 0xD7DBE3).rbegin()->first, red.begin()->first);
    EXPECT_TRUE(rowsOf(2, 0xFF0000).empty());  // 59: the text's colour again
    EXPECT_EQ(rowsOf(2, 0xD7DBE3).count(red.begin()->first), 1u);
    const auto green = rowsOf(4, 0x5AF78E);  // palette entry 2, a double underline
    ASSERT_EQ(green.size(), 2u);
    EXPECT_GE(green.begin()->second, w - 1);
    EXPECT_EQ(rowsOf(6, 0x57C7FF).count(red.begin()->first), 1u);  // red text, blue underline
}

// Ctrl+click and Super+click open the hyperlink a program put the text in, that exact URL,
// and nothing else happens; Super+click still opens a URL written in the text, but a
// hyperlink wins over what its text says. Links that could run something are no links.
TEST(TerminalView, ClickOpensHyperlinks)
{
    const std::string docs = "\x1b]8;;https://example.com/docs?a=1#b\x1b\\the docs\x1b]8;;\x1b\\";
    const std::string text =
        docs + " or https://plain.example/x\r\n" +
        "\x1b]8;id=1;https://real.example/\x07https://shown.example/\x1b]8;;\x07\r\n" +
        "\x1b]8;;ssh://host.example\x07ssh\x1b]8;;\x07 \x1b]8;;javascript:alert(1)\x07js\x1b]8;;\x07 " +
        "\x1b]8;;https://wide.example/\x07\xe4\xb8\xad\x1b]8;;\x07";
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, super = Qt::MetaModifier, none = Qt::NoModifier;
    struct Case {
        const char* name;
        std::string modes;
        int row, col;
        Qt::KeyboardModifiers mods;
        std::string opened;
        std::string sent;
    } cases[] = {
        {"ctrl", "", 0, 4, ctrl, "https://example.com/docs?a=1#b", ""},
        {"super", "", 0, 7, super, "https://example.com/docs?a=1#b", ""},
        {"a plain click", "", 0, 4, none, "", ""},
        {"ctrl on a written URL", "", 0, 15, ctrl, "https://plain.example/x", ""},
        {"super on a written URL", "", 0, 15, super, "https://plain.example/x", ""},
        {"the hyperlink over its text", "", 1, 10, super, "https://real.example/", ""},
        {"an ssh link", "", 2, 1, ctrl, "", ""},
        {"a script", "", 2, 4, super, "", ""},
        {"the right half of a wide character", "", 2, 8, ctrl, "https://wide.example/", ""},
        {"ctrl while the program takes the mouse", "\x1b[?1000h\x1b[?1006h", 0, 4, ctrl,
         "https://example.com/docs?a=1#b", ""},
        {"ctrl off the link still reports", "\x1b[?1000h\x1b[?1006h", 0, 10, ctrl, "",
         "\x1b[<16;11;1M\x1b[<16;11;1m"},
        {"a plain click still reports", "\x1b[?1000h\x1b[?1006h", 0, 4, none, "", "\x1b[<0;5;1M\x1b[<0;5;1m"},
    };
    for (const auto& c : cases) {
        Fixture f(40, 4);
        std::vector<std::string> opened;
        f.view.openUrl = [&](const QUrl& url) {
            opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        };
        f.view.receive(text + c.modes);
        f.click(c.row, c.col, c.mods);
        EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::string>() : std::vector{c.opened}) << c.name;
        EXPECT_EQ(f.sent, c.sent) << c.name;
        if (!c.opened.empty()) {
            EXPECT_FALSE(f.view.selectionStart()) << c.name;
        }
    }
}

// With Ctrl or Super held the link under the pointer is underlined and the pointer is a
// hand; letting go of the key takes both away.
TEST(TerminalView, HoveringAHyperlink)
{
    Fixture f(40, 3);
    f.view.receive("go \x1b]8;;https://example.com/\x07here now\x1b]8;;\x07 then");
    const QImage before = f.render();
    auto move = [&](int col, Qt::KeyboardModifiers mods) {
        const QPointF p = f.cellCenter(0, col);
        QMouseEvent e(QEvent::MouseMove, p, f.view.mapToGlobal(p), Qt::NoButton, Qt::NoButton, mods);
        QApplication::sendEvent(&f.view, &e);
    };
    move(5, Qt::NoModifier);
    EXPECT_FALSE(f.view.hoverLink());
    move(5, Qt::ControlModifier);
    const int line = f.view.term.scrollbackCount();
    EXPECT_EQ(f.view.hoverLink(), (TerminalView::HoverLink{line, 3, 10}));
    EXPECT_EQ(f.view.cursor().shape(), Qt::PointingHandCursor);
    // Underlined under the link, not beside it.
    const QImage hovered = f.render();
    const int y = int(f.view.cellHeight()) - 2;
    auto changed = [&](int col) {
        const QRect cell = f.cellPixels(0, col);
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (hovered.pixel(x, y) != before.pixel(x, y))
                return true;
        return false;
    };
    EXPECT_TRUE(changed(3));
    EXPECT_TRUE(changed(10));
    EXPECT_FALSE(changed(2));
    EXPECT_FALSE(changed(11));
    move(12, Qt::ControlModifier);
    EXPECT_FALSE(f.view.hoverLink());
    move(6, Qt::MetaModifier);
    EXPECT_TRUE(f.view.hoverLink());
    move(6, Qt::NoModifier);
    EXPECT_FALSE(f.view.hoverLink());

    // Pressing and letting go of the key with the pointer resting on the link.
    QCursor::setPos(f.view.mapToGlobal(f.cellCenter(0, 6).toPoint()));
    if (f.cellAtPointer() != 6)
        GTEST_SKIP() << "the platform has no pointer to place";
    for (const int key : {int(Qt::Key_Control), int(Qt::Key_Meta)}) {
        f.key(key);
        EXPECT_TRUE(f.view.hoverLink()) << key;
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&f.view, &release);
        EXPECT_FALSE(f.view.hoverLink()) << key;
        EXPECT_EQ(f.view.cursor().shape(), Qt::IBeamCursor) << key;
    }
}

TEST(TerminalView, CursorAndSelection)
{
    Fixture f(10, 3);
    f.view.receive("ab");
    const int cx = int(2 * f.view.cellWidth()), cy = int(f.view.cellHeight() / 2);
    auto edgeInk = [&](const QImage& img) {
        int n = 0;
        for (int x = cx + 1; x <= int(3 * f.view.cellWidth()); ++x)
            n += qAlpha(img.pixel(x, cy)) > 0;
        return n;
    };
    const int middle = cx + int(f.view.cellWidth() / 2);
    // Focused in the active window: a filled block.
    f.view.activateWindow();
    f.view.setFocus();
    if (f.view.hasFocus() && f.view.isActiveWindow()) {
        const QImage img = f.render();
        EXPECT_TRUE(near(img.pixel(middle, cy), 0x3FD8FF, 2));
    }
    // Not focused: an outline only, the cell's middle stays empty.
    f.view.clearFocus();
    QImage img = f.render();
    EXPECT_EQ(qAlpha(img.pixel(middle, cy)), 0);
    EXPECT_GT(edgeInk(img), 0);
    // Hidden by the program: nothing.
    f.view.receive("\x1b[?25l");
    img = f.render();
    EXPECT_EQ(edgeInk(img), 0);

    // A selection is tinted with the highlight colour.
    f.view.receive("\x1b[?25h");
    QApplication::clipboard()->setText("before");
    f.mouse(QEvent::MouseButtonPress, 0, 0);
    f.mouse(QEvent::MouseMove, 0, 1);
    f.mouse(QEvent::MouseButtonRelease, 0, 1);
    img = f.render();
    const QRgb tinted = img.pixel(int(f.view.cellWidth() * 1.5), 1);
    EXPECT_GT(qAlpha(tinted), 0);
    EXPECT_GT(qBlue(tinted), qRed(tinted));
    // Selecting leaves the clipboard to explicit copies.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
}

TEST(TerminalView, KeysPasteCopyAndSelectAll)
{
    Fixture f;
    f.key(Qt::Key_Up);
    f.view.receive("\x1b[?1h");
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Up, Qt::ShiftModifier);
    f.key(Qt::Key_Tab, Qt::NoModifier, "\t");
    f.key(Qt::Key_C, Qt::ControlModifier, "\x03");
    EXPECT_EQ(f.sent, "\x1b[A\x1bOA\x1b[1;2A\t\x03");

    f.sent.clear();
    QApplication::clipboard()->setText("one\r\ntwo\nthree");
    f.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(answerPasteQuestion(f.view, "Paste"));
    EXPECT_EQ(f.sent, "one\rtwo\rthree");
    f.sent.clear();
    f.view.receive("\x1b[?2004h");
    f.key(Qt::Key_V, Qt::MetaModifier);
    EXPECT_EQ(f.sent, "\x1b[200~one\rtwo\rthree\x1b[201~");

    // Copy: a one-cell click selection is not copied and stays; a real one is copied and goes.
    f.view.receive("\r\nhello world");
    QApplication::clipboard()->setText("before");
    f.click(1, 2);
    f.key(Qt::Key_C, Qt::MetaModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
    EXPECT_TRUE(f.view.selectionStart());
    f.mouse(QEvent::MouseButtonPress, 1, 6);
    f.mouse(QEvent::MouseMove, 1, 0);
    QApplication::clipboard()->setText("before");
    f.key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "hello w");
    EXPECT_FALSE(f.view.selectionStart());

    f.key(Qt::Key_A, Qt::MetaModifier);
    EXPECT_EQ(f.view.selectionStart(), (VTPos{0, 0}));
    EXPECT_EQ(f.view.selectionEnd(), (VTPos{f.view.term.totalLines() - 1, 19}));
    f.sent.clear();
    f.key(Qt::Key_X, Qt::NoModifier, "x");  // typing removes the selection
    EXPECT_EQ(f.sent, "x");
    EXPECT_FALSE(f.view.selectionStart());

    // Input method text goes out as UTF-8.
    f.sent.clear();
    QInputMethodEvent im;
    im.setCommitString(QString::fromUtf8("\xe4\xb8\xad"));
    QApplication::sendEvent(&f.view, &im);
    EXPECT_EQ(f.sent, "\xe4\xb8\xad");
}

TEST(TerminalView, MouseReports)
{
    struct Case {
        const char* name;
        std::string modes;
        std::function<void(Fixture&)> act;
        std::string sent;
    } cases[] = {
        {"sgr click", "\x1b[?1000h\x1b[?1006h", [](Fixture& f) { f.click(2, 4); }, "\x1b[<0;5;3M\x1b[<0;5;3m"},
        {"x10 click", "\x1b[?1000h", [](Fixture& f) { f.click(2, 4); }, "\x1b[M %#\x1b[M#%#"},
        {"control click", "\x1b[?1000h\x1b[?1006h", [](Fixture& f) { f.click(0, 0, Qt::ControlModifier); },
         "\x1b[<16;1;1M\x1b[<16;1;1m"},
        {"alt click", "\x1b[?1000h\x1b[?1006h", [](Fixture& f) { f.click(0, 0, Qt::AltModifier); },
         "\x1b[<8;1;1M\x1b[<8;1;1m"},
        {"shift click selects instead", "\x1b[?1000h\x1b[?1006h",
         [](Fixture& f) { f.click(0, 0, Qt::ShiftModifier); }, ""},
        {"drag in 1000 has no motion", "\x1b[?1000h\x1b[?1006h",
         [](Fixture& f) {
             f.mouse(QEvent::MouseButtonPress, 0, 0);
             f.mouse(QEvent::MouseMove, 0, 3);
             f.mouse(QEvent::MouseButtonRelease, 0, 3);
         },
         "\x1b[<0;1;1M\x1b[<0;4;1m"},
        {"drag in 1002 reports motion", "\x1b[?1002h\x1b[?1006h",
         [](Fixture& f) {
             f.mouse(QEvent::MouseButtonPress, 0, 0);
             f.mouse(QEvent::MouseMove, 1, 3);
             f.mouse(QEvent::MouseButtonRelease, 1, 3);
         },
         "\x1b[<0;1;1M\x1b[<32;4;2M\x1b[<0;4;2m"},
        {"middle click", "\x1b[?1000h\x1b[?1006h",
         [](Fixture& f) {
             f.mouse(QEvent::MouseButtonPress, 1, 1, Qt::MiddleButton);
             f.mouse(QEvent::MouseButtonRelease, 1, 2, Qt::MiddleButton);
         },
         "\x1b[<1;2;2M\x1b[<1;3;2m"},
        {"shift middle click pastes instead", "\x1b[?1000h\x1b[?1006h",
         [](Fixture& f) {
             QApplication::clipboard()->setText("pasted");
             f.mouse(QEvent::MouseButtonPress, 1, 1, Qt::MiddleButton, Qt::ShiftModifier);
             f.mouse(QEvent::MouseButtonRelease, 1, 1, Qt::MiddleButton, Qt::ShiftModifier);
         },
         "pasted"},
        {"motion without a button is never reported", "\x1b[?1003h\x1b[?1006h",
         [](Fixture& f) { f.mouse(QEvent::MouseMove, 1, 1, Qt::NoButton); }, ""},
        {"wheel up three lines", "\x1b[?1000h\x1b[?1006h",
         [](Fixture& f) {
             QWheelEvent w(f.cellCenter(1, 1), f.view.mapToGlobal(f.cellCenter(1, 1)), QPoint(),
                           QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(&f.view, &w);
         },
         "\x1b[<64;2;2M\x1b[<64;2;2M\x1b[<64;2;2M"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.view.receive(c.modes);
        c.act(f);
        EXPECT_EQ(f.sent, c.sent) << c.name;
    }
}

TEST(TerminalView, WheelScrollsBackAndInputReturns)
{
    Fixture f(20, 5);
    for (int i = 0; i < 30; ++i)
        f.view.receive("line " + std::to_string(i) + "\r\n");
    auto wheel = [&](QPoint pixels, QPoint angle) {
        QWheelEvent w(f.cellCenter(1, 1), f.view.mapToGlobal(f.cellCenter(1, 1)), pixels, angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&f.view, &w);
    };
    wheel({}, {0, 120});
    EXPECT_EQ(f.view.scrollOffset(), QApplication::wheelScrollLines());
    const int before = f.view.scrollOffset();
    wheel({0, int(f.view.cellHeight() * 0.4)}, {0, 48});
    EXPECT_EQ(f.view.scrollOffset(), before);  // less than a line: accumulated
    wheel({0, int(f.view.cellHeight() * 0.7)}, {0, 84});
    EXPECT_EQ(f.view.scrollOffset(), before + 1);
    EXPECT_FALSE(f.view.scrollIndicatorRect().isEmpty());
    // ED 3 while scrolled back: the next output brings the offset down.
    f.view.receive("\x1b[3J");
    EXPECT_EQ(f.view.scrollOffset(), 0);
    wheel({}, {0, 120});
    f.key(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(f.view.scrollOffset(), 0);
    // On the alternate screen the wheel never scrolls back.
    f.view.receive("\x1b[?1049h");
    wheel({}, {0, 120});
    EXPECT_EQ(f.view.scrollOffset(), 0);
}

// With no scrollback to show, the wheel on the alternate screen becomes cursor keys, three a
// notch, unless the program takes the mouse or turns that off.
TEST(TerminalView, WheelOnTheAlternateScreenSendsCursorKeys)
{
    struct Case {
        const char* name;
        std::string modes;
        double pixelLines;  // a touchpad's movement in cell heights; 0 for a wheel
        QPoint angle;
        std::string sent;
    } cases[] = {
        {"notch up", "", 0, {0, 120}, "\x1b[A\x1b[A\x1b[A"},
        {"notch down", "", 0, {0, -120}, "\x1b[B\x1b[B\x1b[B"},
        {"application cursor keys", "\x1b[?1h", 0, {0, 120}, "\x1bOA\x1bOA\x1bOA"},
        {"touchpad, two and a half lines down", "", -2.5, {0, -24}, "\x1b[B\x1b[B"},
        {"touchpad, less than a line", "", 0.5, {0, 12}, ""},
        {"turned off", "\x1b[?1007l", 0, {0, 120}, ""},
        {"main screen", "\x1b[?1049l", 0, {0, 120}, ""},
    };
    for (const auto& c : cases) {
        Fixture f(20, 5);
        f.view.receive("\x1b[?1049h" + c.modes);
        const QPoint pixels(0, int(std::lround(c.pixelLines * f.view.cellHeight())));
        QWheelEvent w(f.cellCenter(1, 1), f.view.mapToGlobal(f.cellCenter(1, 1)), pixels, c.angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&f.view, &w);
        EXPECT_EQ(f.sent, c.sent) << c.name;
        EXPECT_EQ(f.view.scrollOffset(), 0) << c.name;
    }
    // The program takes the mouse: wheel reports, no keys.
    Fixture f(20, 5);
    f.view.receive("\x1b[?1049h\x1b[?1000h\x1b[?1006h");
    QWheelEvent w(f.cellCenter(1, 1), f.view.mapToGlobal(f.cellCenter(1, 1)), QPoint(), {0, 120}, Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&f.view, &w);
    EXPECT_EQ(f.sent.substr(0, 6), "\x1b[<64;");
    EXPECT_EQ(f.sent.find("\x1b[A"), std::string::npos);
}

// Focus changes are reported only while the program asks for them.
TEST(TerminalView, FocusReports)
{
    Fixture f(10, 3);
    auto focus = [&](QEvent::Type type) {
        QFocusEvent e(type, Qt::OtherFocusReason);
        QApplication::sendEvent(&f.view, &e);
    };
    focus(QEvent::FocusIn);
    focus(QEvent::FocusOut);
    EXPECT_EQ(f.sent, "");
    f.view.receive("\x1b[?1004h");
    focus(QEvent::FocusIn);
    focus(QEvent::FocusOut);
    EXPECT_EQ(f.sent, "\x1b[I\x1b[O");
    f.sent.clear();
    f.view.receive("\x1b[?1004l");
    focus(QEvent::FocusIn);
    f.view.receive("\x1b[?1004h\x1b" "c");  // a full reset turns them off
    focus(QEvent::FocusOut);
    EXPECT_EQ(f.sent, "");
}

TEST(TerminalView, WordAndLineSelection)
{
    Fixture f(30, 3);
    f.view.receive("x foo.bar(baz) y   ");
    f.click(0, 4);
    f.click(0, 4);
    EXPECT_EQ(f.view.selectionStart(), (VTPos{0, 2}));
    EXPECT_EQ(f.view.selectionEnd(), (VTPos{0, 8}));
    f.click(0, 4);
    EXPECT_EQ(f.view.selectionStart(), (VTPos{0, 0}));
    EXPECT_EQ(f.view.selectionEnd(), (VTPos{0, 29}));
    // A fourth quick click starts over with a single cell.
    f.click(0, 4);
    EXPECT_EQ(f.view.selectionStart(), f.view.selectionEnd());
    f.click(0, 4);
    EXPECT_EQ(f.view.selectionStart(), (VTPos{0, 2}));
    f.click(0, 4);
    f.key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "x foo.bar(baz) y");
}

// A drag after a double click takes whole words, after a triple click whole lines, from the
// word or line first clicked, forwards or backwards; a plain drag goes cell by cell.
TEST(TerminalView, DragExtendsByTheUnitClicked)
{
    struct Case {
        const char* name;
        int clicks;
        VTPos from, to;
        std::string copied;
    } cases[] = {
        {"cells forwards", 1, {1, 2}, {1, 7}, "pha be"},
        {"cells backwards", 1, {1, 7}, {1, 2}, "pha be"},
        {"words forwards", 2, {0, 4}, {0, 11}, "foo.bar(baz"},
        {"words backwards", 2, {1, 8}, {1, 1}, "alpha beta"},
        {"words within the first word", 2, {1, 8}, {1, 7}, "beta"},
        {"words onto the next line", 2, {0, 15}, {1, 2}, "y\nalpha"},
        {"words back onto the line above", 2, {1, 12}, {0, 11}, "baz) y\nalpha beta gamma"},
        {"lines forwards", 3, {0, 5}, {1, 0}, "x foo.bar(baz) y\nalpha beta gamma"},
        {"lines backwards", 3, {2, 3}, {1, 9}, "alpha beta gamma\nlast"},
    };
    for (const auto& c : cases) {
        Fixture f(30, 4);
        f.view.receive("x foo.bar(baz) y\r\nalpha beta gamma\r\nlast");
        for (int i = 1; i < c.clicks; ++i)
            f.click(c.from.line, c.from.col);
        f.mouse(QEvent::MouseButtonPress, c.from.line, c.from.col);
        f.mouse(QEvent::MouseMove, c.to.line, c.to.col);
        f.mouse(QEvent::MouseButtonRelease, c.to.line, c.to.col);
        QApplication::clipboard()->setText("before");
        f.key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.copied) << c.name;
    }
}

// Selecting copies to the clipboard only when the user default "copyOnSelect" asks for it.
TEST(TerminalView, CopyOnSelectFromTheUserDefault)
{
    QSettings settings(userDefaultsPath(), QSettings::IniFormat);
    Fixture f(30, 3);
    f.view.receive("one two three");
    auto dragAndRead = [&] {
        QApplication::clipboard()->setText("before");
        f.mouse(QEvent::MouseButtonPress, 0, 4);
        f.mouse(QEvent::MouseMove, 0, 6);
        f.mouse(QEvent::MouseButtonRelease, 0, 6);
        return QApplication::clipboard()->text().toStdString();
    };
    settings.setValue("copyOnSelect", true);
    settings.sync();
    EXPECT_EQ(dragAndRead(), "two");
    f.click(0, 0); // a bare click selects nothing and copies nothing
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "two");
    settings.setValue("copyOnSelect", false);
    settings.sync();
    EXPECT_EQ(dragAndRead(), "before");
    settings.remove("copyOnSelect");
    settings.sync();
    EXPECT_EQ(dragAndRead(), "before");
}

// Links show under the pointer while Super or Ctrl is held, and only then.
TEST(TerminalView, LinksShowWithSuperOrCtrl)
{
    Fixture f(40, 3);
    f.view.receive("see https://example.org/a now");
    for (const auto mods : {Qt::MetaModifier, Qt::ControlModifier, Qt::NoModifier}) {
        f.mouse(QEvent::MouseMove, 0, 10, Qt::NoButton, mods);
        if (mods == Qt::NoModifier) {
            EXPECT_FALSE(f.view.hoverLink());
            EXPECT_EQ(f.view.cursor().shape(), Qt::IBeamCursor);
        } else {
            EXPECT_EQ(f.view.hoverLink(), (TerminalView::HoverLink{0, 4, 24})) << mods;
            EXPECT_EQ(f.view.cursor().shape(), Qt::PointingHandCursor);
        }
    }
}

TEST(TerminalView, RepliesClipboardTitleAndDump)
{
    QTemporaryDir dir;
    const std::string dump = dir.path().toStdString() + "/screen.txt";
    setenv("ORVANE_DUMP", dump.c_str(), 1);
    Fixture f(10, 3);
    std::string title;
    f.view.onTitle = [&](const std::string& t) { title = t; };
    f.view.receive("\x1b[c\x1b]2;hello\x07\x1b]52;c;aGk=\x07top\r\nnext");
    unsetenv("ORVANE_DUMP");
    EXPECT_EQ(f.sent, "\x1b[?62;4;22c");
    EXPECT_EQ(title, "hello");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "hi");
    EXPECT_EQ(orvane::testing::readFile(dump), "top\nnext\n");
    f.view.receive("\x1b]52;c;\x07");
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
}

// Programs asking for the colours are told the text colour drawn and the background set by
// the owner; panes whose replies are dropped stay silent.
TEST(TerminalView, ColourQueriesTellWhatIsShown)
{
    Fixture f(10, 3);
    f.view.textColor = 0x112233;
    f.view.backgroundColor = 0x445566;
    f.view.receive("\x1b]10;?\x07\x1b]11;?\x1b\\\x1b]4;2;?\x07");
    EXPECT_EQ(f.sent, "\x1b]10;rgb:1111/2222/3333\x07\x1b]11;rgb:4444/5555/6666\x1b\\"
                      "\x1b]4;2;rgb:5a5a/f7f7/8e8e\x07");
    f.sent.clear();
    f.view.lightBackground = true;  // text is drawn black on a light tint
    f.view.receive("\x1b]10;?\x07");
    EXPECT_EQ(f.sent, "\x1b]10;rgb:0000/0000/0000\x07");
    Fixture dropping(10, 3, 14, true);
    dropping.view.receive("\x1b]10;?\x07\x1b]11;?\x07\x1b]4;1;?\x07\x1b[c");
    EXPECT_EQ(dropping.sent, "");
}

// ORVANE_DUMP may name a link someone left in a shared folder: the link is replaced, and what it
// points to is never written.
TEST(TerminalView, DumpReplacesALinkNotItsTarget)
{
    QTemporaryDir dir;
    const std::string dump = dir.path().toStdString() + "/screen.txt";
    const std::string victim = dir.path().toStdString() + "/victim";
    orvane::testing::writeFile(victim, "precious", 0644);
    ASSERT_EQ(symlink(victim.c_str(), dump.c_str()), 0);
    setenv("ORVANE_DUMP", dump.c_str(), 1);
    Fixture f(10, 2);
    f.view.receive("shown");
    unsetenv("ORVANE_DUMP");
    EXPECT_EQ(orvane::testing::readFile(victim), "precious");
    EXPECT_EQ(orvane::testing::readFile(dump), "shown\n");
    struct stat st {};
    ASSERT_EQ(lstat(dump.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TerminalView, RealShellAndFailedStart)
{
    QTemporaryDir home;
    setenv("SHELL", "/bin/sh", 1);
    setenv("HOME", home.path().toUtf8().constData(), 1);
    TerminalView view;
    view.resize(600, 300);
    view.setSession(std::make_shared<TransportSession>(std::make_shared<LocalShellTransport>()));
    ASSERT_GT(view.session->processID(), 0);
    const std::string keys = "echo h\"\"i-there\r";
    view.send(keys);
    auto screenHas = [&](const std::string& text) {
        for (int r = 0; r < view.term.rows(); ++r)
            if (view.term.rowText(r).find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return screenHas("hi-there"); }));
    bool exited = false;
    view.onExit = [&] { exited = true; };
    view.send("exit\r");
    EXPECT_TRUE(waitUntil([&] { return exited; }));

    TerminalView failed;
    failed.setSession(std::make_shared<TransportSession>(std::make_shared<PlainSSHTransport>("-oProxyCommand=x")));
    EXPECT_EQ(failed.term.rowText(0), "Shell could not start: Invalid target: -oProxyCommand=x");
}

TEST(TerminalView, EveryPasteSendsOnlyText)
{
    // A clipboard set by a program through OSC 52 that ends bracketed paste early and runs a
    // command: every way of pasting sends it as inert text inside the brackets.
    const std::string hostile = "echo hi\x1b[201~touch /tmp/owned\xc2\x9b" "201~\x07";
    const std::string expected = "\x1b[200~echo hi[201~touch /tmp/owned201~\x1b[201~";
    Fixture f;
    f.view.receive("\x1b[?2004h\x1b]52;c;" + QByteArray::fromStdString(hostile).toBase64().toStdString() + "\x07");
    ASSERT_EQ(QApplication::clipboard()->text().toStdString(), hostile);
    QApplication::clipboard()->setText(QString::fromStdString(hostile), QClipboard::Selection);
    const std::function<void()> routes[] = {
        [&] { f.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier); },
        [&] { f.key(Qt::Key_V, Qt::MetaModifier); },
        [&] { f.key(Qt::Key_Insert, Qt::ShiftModifier); },
        [&] { f.mouse(QEvent::MouseButtonPress, 1, 1, Qt::MiddleButton); },
        [&] {
            QMimeData data;
            data.setText(QString::fromStdString(hostile));
            dropOn(f.view, f.cellCenter(1, 1), data);
        },
    };
    for (size_t i = 0; i < std::size(routes); ++i) {
        f.sent.clear();
        routes[i]();
        EXPECT_EQ(f.sent, expected) << "route " << i;
    }
}

TEST(TerminalView, LineBreaksAskBeforePastingUnlessBracketed)
{
    Fixture f;
    QSettings(userDefaultsPath(), QSettings::IniFormat).remove("confirmMultilinePaste");
    QApplication::clipboard()->setText("rm -rf build\nmake\n");
    f.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.sent, "");
    ASSERT_TRUE(answerPasteQuestion(f.view, "Cancel"));
    EXPECT_EQ(f.sent, "");

    // One question at a time; the answer sends what was pasted when it was asked.
    f.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    f.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.view.findChildren<QMessageBox*>().size(), 1);
    QApplication::clipboard()->setText("other");
    ASSERT_TRUE(answerPasteQuestion(f.view, "Paste"));
    EXPECT_EQ(f.sent, "rm -rf build\rmake\r");

    // Text without a line break, or a program that brackets pastes: no question.
    f.sent.clear();
    f.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.sent, "other");
    f.sent.clear();
    QApplication::clipboard()->setText("a\nb");
    f.view.receive("\x1b[?2004h");
    f.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.sent, "\x1b[200~a\rb\x1b[201~");

    // "Don't ask again" turns the question off for good.
    f.sent.clear();
    f.view.receive("\x1b[?2004l");
    f.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(answerPasteQuestion(f.view, "Paste", true));
    EXPECT_EQ(f.sent, "a\rb");
    EXPECT_FALSE(QSettings(userDefaultsPath(), QSettings::IniFormat).value("confirmMultilinePaste").toBool());
    f.sent.clear();
    f.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.sent, "a\rb");
    QSettings(userDefaultsPath(), QSettings::IniFormat).remove("confirmMultilinePaste");
}

// Dropped files are typed as shell words separated by spaces, other links as their text, through
// the paste path (bracketed when the program asks for it).
TEST(TerminalView, DroppedFilesBecomeShellWords)
{
    struct Case {
        const char* name;
        QList<QUrl> urls;
        bool bracketed;
        std::string sent;
    } cases[] = {
        {"plain and quoted files",
         {QUrl::fromLocalFile("/tmp/plain-name.txt"), QUrl::fromLocalFile("/tmp/it's here; $(x)")},
         false,
         "/tmp/plain-name.txt '/tmp/it'\\''s here; $(x)'"},
        {"a file and a web link",
         {QUrl::fromLocalFile("/tmp/a b"), QUrl("https://example.org/x?y=1")},
         false,
         "'/tmp/a b' https://example.org/x?y=1"},
        {"bracketed", {QUrl::fromLocalFile("/tmp/*.txt")}, true, "\x1b[200~'/tmp/*.txt'\x1b[201~"},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.bracketed)
            f.view.receive("\x1b[?2004h");
        QMimeData data;
        data.setUrls(c.urls);
        data.setText(QStringLiteral("ignored when there are links"));
        dropOn(f.view, f.cellCenter(1, 1), data);
        EXPECT_EQ(f.sent, c.sent) << c.name;
    }
}

TEST(TerminalView, GlyphsInEndlesslyNewColoursStayWithinTheCache)
{
    // Every cell in a colour never seen before: the pixels kept for redrawing stay under the
    // cache's limit, and so does the process.
    Fixture f(100, 40);
    const long before = residentKiB();
    uint32_t colour = 0;
    for (int frame = 0; frame < 80; ++frame) {
        std::string out = "\x1b[H";
        for (int cell = 0; cell < 100 * 40; ++cell, colour += 7)
            out += "\x1b[38;2;" + std::to_string(colour >> 16 & 0xFF) + ';' + std::to_string(colour >> 8 & 0xFF) +
                   ';' + std::to_string(colour & 0xFF) + "m" + char('A' + cell % 26);
        f.view.receive(out);
        f.render();
        ASSERT_LE(f.view.glyphCacheBytes(), TerminalView::kGlyphCacheBytes);
    }
    EXPECT_GT(f.view.glyphCacheBytes(), TerminalView::kGlyphCacheBytes / 2);
    EXPECT_LT(residentKiB() - before, 64 * 1024);  // about 400 MB without a limit
}

// A cluster is drawn as one string in its cell: the mark over its base, and the same
// drawing again once the table has recycled references.
TEST(TerminalView, ClusterIsDrawnWithItsMarks)
{
    Fixture f;
    f.view.receive("e\xcc\x81 e");
    auto inked = [&](const QImage& img, int col) {
        int n = 0;
        const QRect cell(int(col * f.view.cellWidth()), 0, int(f.view.cellWidth()), int(f.view.cellHeight()));
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                n += qAlpha(img.pixel(x, y)) > 0;
        return n;
    };
    const QImage img = f.render();
    EXPECT_GT(inked(img, 0), inked(img, 2) + 3) << "the acute accent is drawn above the e";
    // The base is the plain e: every pixel of the lone e is inked in the cluster's cell.
    const int x2 = int(std::round(2 * f.view.cellWidth()));
    int missing = 0;
    for (int y = 0; y < int(f.view.cellHeight()); ++y)
        for (int x = 0; x < int(f.view.cellWidth()); ++x)
            missing += qAlpha(img.pixel(x2 + x, y)) > 0 && qAlpha(img.pixel(x, y)) == 0;
    EXPECT_EQ(missing, 0);
}

namespace {

// The bounds of everything drawn in an image (alpha above 0).
QRect inkBounds(const QImage& image)
{
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                r |= QRect(x, y, 1, 1);
    return r;
}

}  // namespace

// Characters the text font lacks and emoji come from other fonts, which are larger: at every
// font size each stays inside its one or two cells (nothing drawn around them, a wide one inked
// in both halves), an emoji in colour and whole, a mark over its base rather than beside it.
TEST(TerminalView, FallbackGlyphsStayInsideTheirCells)
{
    ASSERT_FALSE(emojiFamily().isEmpty()) << "no colour emoji font (scripts/setup installs one)";
    struct Case {
        const char* text;
        int span;
        bool colour;
        const char* base = nullptr;  // a cluster's base alone
    } cases[] = {
        {"\u65E5", 2, false},                 // CJK
        {"\uFF45", 2, false},                 // fullwidth Latin
        {"\uFF76", 1, false},                 // halfwidth katakana
        {"\U0001F600", 2, true},              // emoji
        {"\U0001F44D\U0001F3FD", 2, true},    // skin tone
        {"\U0001F1E9\U0001F1EA", 2, true},    // flag
        {"\u2764\uFE0F", 2, true},            // text made an emoji
        {"1\uFE0F\u20E3", 2, false},          // keycap
        {"e\u0301", 1, false, "e"},           // a mark of the text font
        {"a\u0346", 1, false, "a"},           // a mark from a fallback font
        {"a\u20DD", 1, false, "a"},           // a mark whose font gives it a width of its own
        {"\u304B\u3099", 2, false, "\u304B"},  // a mark on a wide fallback base
    };
    auto chromatic = [](QRgb px) {
        return std::max({qRed(px), qGreen(px), qBlue(px)}) - std::min({qRed(px), qGreen(px), qBlue(px)}) > 60;
    };
    for (double size : {9.0, 14.0, 23.5, 40.0}) {
        Fixture f(6, 3, size);
        auto draw = [&](const char* text) {
            f.view.receive(std::string("\x1b[?25l\x1b[2J\x1b[2;3H") + text);
            return f.render();
        };
        for (const Case& c : cases) {
            const QImage img = draw(c.text);
            const QRect box = f.cellPixels(1, 2, c.span);
            const std::string what = std::string(c.text) + " at size " + std::to_string(size);
            EXPECT_TRUE(box.contains(inkBounds(img))) << what;
            int inside = 0, left = 0, coloured = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QRgb px = img.pixel(x, y);
                    if (qAlpha(px) == 0)
                        continue;
                    ++inside;
                    left += x < box.center().x();
                    coloured += chromatic(px);
                }
            }
            EXPECT_GT(inside, 0) << what;
            if (c.span == 2) {
                EXPECT_GT(left, inside / 10) << what;
                EXPECT_GT(inside - left, inside / 10) << what;
            }
            if (c.colour) {
                EXPECT_GT(coloured, inside / 4) << what;
            }
            if (c.base) {
                // The mark adds ink, and the base keeps its height: not shrunk to make room
                // for the mark beside it.
                const QImage alone = draw(c.base);
                int added = 0;
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x)
                        added += qAlpha(img.pixel(x, y)) > 0 && qAlpha(alone.pixel(x, y)) == 0;
                EXPECT_GT(added, 0) << what;
                EXPECT_GE(inkBounds(img).height(), inkBounds(alone).height() * 4 / 5) << what;
            }
        }
        // Scaled whole, not cut: the round face is as wide as it is high.
        const QRect face = inkBounds(draw("\U0001F600"));
        EXPECT_LE(std::abs(face.width() - face.height()), std::max(2, face.height() / 10)) << "size " << size;
    }
}

// A glyph far larger than its box, at either pixel ratio, is drawn smaller and whole: cut to
// the box instead, its ink would reach all four edges; a round face stays round.
TEST(TerminalView, LargeGlyphsAreScaledDownWhole)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(60);
    const QSize box(12, 15);
    for (const qreal dpr : {1.0, 2.0}) {
        for (const auto& [text, emoji] : {std::pair{"\u65E5", false}, std::pair{"\U0001F600", true}}) {
            const QImage img = fittedGlyph(QString::fromUtf8(text), font, Qt::white, box, 11, emoji, dpr);
            const std::string what = std::string(text) + " at ratio " + std::to_string(dpr);
            ASSERT_EQ(img.size(), box * dpr) << what;
            EXPECT_EQ(img.devicePixelRatio(), dpr) << what;
            const QRect ink = inkBounds(img);
            const QRect all(QPoint(), img.size());
            EXPECT_FALSE(ink.left() == 0 && ink.right() == all.right() && ink.top() == 0 &&
                         ink.bottom() == all.bottom())
                << what;
            EXPECT_GE(std::max(ink.width() * 10 / all.width(), ink.height() * 10 / all.height()), 9) << what;
            if (emoji) {
                EXPECT_LE(std::abs(ink.width() - ink.height()), 2 * dpr) << what;
            }
        }
    }
}

namespace {

bool inked(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 255;
}

}  // namespace

// Lines drawn by code touch across cells, at font sizes whose cells are fractional pixels wide
// and of other heights: every pixel row (column) the middle cell inks at its edge runs
// unbroken from well inside the first cell to well inside the last.
TEST(TerminalView, BoxLinesJoinAcrossCells)
{
    const char* rows[] = {"\u2500\u2500\u2500", "\u2501\u2501\u2501", "\u2550\u2550\u2550", "\u250C\u2500\u2510",
                          "\u2554\u2550\u2557", "\u251C\u253C\u2524", "\u255E\u256A\u2561", "\u23BA\u23BA\u23BA",
                          "\u23BD\u23BD\u23BD"};
    const char* columns[] = {"\u2502\u2502\u2502", "\u2503\u2503\u2503", "\u2551\u2551\u2551", "\u252C\u2502\u2534",
                             "\u2566\u2551\u2569", "\u252C\u253C\u2534", "\u2565\u256B\u2568"};
    for (double size : {11.0, 23.0}) {
        Fixture f(12, 4, size);
        ASSERT_NE(f.view.cellWidth(), std::round(f.view.cellWidth())) << size;  // a fractional width
        for (size_t i = 0; i < std::size(rows); ++i) {
            f.view.receive(std::string("\x1b[2J\x1b[1;2H") + rows[i]);
            const QImage img = f.render();
            const QRect a = f.cellPixels(0, 1), mid = f.cellPixels(0, 2), b = f.cellPixels(0, 3);
            int lines = 0;
            for (int y = mid.top(); y <= mid.bottom(); ++y) {
                if (!inked(img, mid.left(), y))
                    continue;
                ++lines;
                for (int x = a.left() + a.width() * 3 / 4; x <= b.left() + b.width() / 4; ++x)
                    ASSERT_TRUE(inked(img, x, y)) << rows[i] << " size " << size << " gap at " << x << "," << y;
            }
            EXPECT_GE(lines, 1) << rows[i];
        }
        for (size_t i = 0; i < std::size(columns); ++i) {
            std::string in = "\x1b[2J";
            for (int r = 0; r < 3; ++r)
                in += "\x1b[" + std::to_string(r + 1) + ";5H" + std::string(columns[i]).substr(size_t(r) * 3, 3);
            f.view.receive(in);
            const QImage img = f.render();
            const QRect a = f.cellPixels(0, 4), mid = f.cellPixels(1, 4), b = f.cellPixels(2, 4);
            int lines = 0;
            for (int x = mid.left(); x <= mid.right(); ++x) {
                if (!inked(img, x, mid.top()))
                    continue;
                ++lines;
                for (int y = a.top() + a.height() * 3 / 4; y <= b.top() + b.height() / 4; ++y)
                    ASSERT_TRUE(inked(img, x, y)) << columns[i] << " size " << size << " gap at " << x << "," << y;
            }
            EXPECT_GE(lines, 1) << columns[i];
        }
        // Double lines stay two lines, heavy ones wider than light ones.
        auto inkedRows = [&](const char* ch) {
            f.view.receive(std::string("\x1b[2J\x1b[1;2H") + ch);
            const QImage img = f.render();
            const QRect cell = f.cellPixels(0, 1);
            std::string pattern;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                pattern += inked(img, cell.center().x(), y) ? '#' : '.';
            return pattern;
        };
        const std::string light = inkedRows("\u2500"), heavy = inkedRows("\u2501"), dbl = inkedRows("\u2550");
        EXPECT_GT(std::count(heavy.begin(), heavy.end(), '#'), std::count(light.begin(), light.end(), '#'));
        EXPECT_NE(dbl.find("#."), std::string::npos);
        EXPECT_NE(dbl.find(".#", dbl.find("#.")), std::string::npos) << dbl;
        // The scan lines of the DEC line-drawing set stack from the cell's top edge to its
        // bottom one, the middle line between them.
        std::vector<size_t> firstInk;
        for (const char* ch : {"\u23BA", "\u23BB", "\u2500", "\u23BC", "\u23BD"})
            firstInk.push_back(inkedRows(ch).find('#'));
        EXPECT_EQ(firstInk.front(), 0u);
        EXPECT_EQ(inkedRows("\u23BD").back(), '#');
        EXPECT_TRUE(std::adjacent_find(firstInk.begin(), firstInk.end(), std::greater_equal<>()) == firstInk.end())
            << ::testing::PrintToString(firstInk);
    }
}

// A full block fills its cell to the pixel and no further; the cells beside it stay empty.
// Braille dots land in their places of the 2 by 4 grid.
TEST(TerminalView, BlocksAndBrailleFillTheirCells)
{
    for (double size : {11.0, 23.0}) {
        Fixture f(12, 3, size);
        f.view.receive("\x1b[1;3H\u2588\x1b[2;3H\u2584\u258C\u259A\x1b[3;3H\u2889");
        const QImage img = f.render();
        auto coverage = [&](const QRect& r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += inked(img, x, y);
            return n;
        };
        const QRect block = f.cellPixels(0, 2);
        EXPECT_EQ(coverage(block), block.width() * block.height()) << size;
        EXPECT_EQ(coverage(f.cellPixels(0, 1)), 0);
        EXPECT_EQ(coverage(f.cellPixels(0, 3)), 0);
        // Halves and quadrants: ink in exactly the parts named.
        auto part = [&](int col, double x0, double y0, double x1, double y1) {
            const QRect c = f.cellPixels(1, col);
            return coverage(QRect(QPoint(c.left() + int(std::ceil(c.width() * x0)), c.top() + int(std::ceil(c.height() * y0))),
                                  QPoint(c.left() + int(std::floor(c.width() * x1)) - 1,
                                         c.top() + int(std::floor(c.height() * y1)) - 1)));
        };
        auto full = [&](int col, double x0, double y0, double x1, double y1) {
            const QRect c = f.cellPixels(1, col);
            const int w = int(std::floor(c.width() * x1)) - int(std::ceil(c.width() * x0));
            const int h = int(std::floor(c.height() * y1)) - int(std::ceil(c.height() * y0));
            return part(col, x0, y0, x1, y1) == w * h;
        };
        EXPECT_EQ(part(2, 0, 0, 1, 0.45), 0);  // lower half
        EXPECT_TRUE(full(2, 0, 0.55, 1, 1));
        EXPECT_EQ(part(3, 0.55, 0, 1, 1), 0);  // left half
        EXPECT_TRUE(full(3, 0, 0, 0.45, 1));
        EXPECT_TRUE(full(4, 0, 0, 0.45, 0.45));  // upper left and lower right
        EXPECT_TRUE(full(4, 0.55, 0.55, 1, 1));
        EXPECT_EQ(part(4, 0.55, 0, 1, 0.45), 0);
        EXPECT_EQ(part(4, 0, 0.55, 0.45, 1), 0);

        // U+2889: dots 1, 4 and 8 (upper left, upper right, lower right).
        const QRect cell = f.cellPixels(2, 2);
        std::string dots;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 2; ++col) {
                const QRect sub(QPoint(cell.left() + int(std::ceil(col * cell.width() / 2.0)),
                                       cell.top() + int(std::ceil(row * cell.height() / 4.0))),
                                QPoint(cell.left() + int(std::floor((col + 1) * cell.width() / 2.0)) - 1,
                                       cell.top() + int(std::floor((row + 1) * cell.height() / 4.0)) - 1));
                dots += coverage(sub) > 0 ? '#' : '.';
            }
        EXPECT_EQ(dots, "##" ".." ".." ".#") << size;
    }
}

// DECSCUSR shapes as drawn: the bounding box of the cursor's ink in its (empty) cell.
TEST(TerminalView, CursorShapes)
{
    Fixture f(10, 3);
    if (!f.focus())
        GTEST_SKIP() << "no focus on this platform";
    const QRect cell = f.cellPixels(0, 2);
    struct Case {
        const char* input;
        bool fullWidth;
        bool fullHeight;
        bool atBottom;
    } cases[] = {
        {"", true, true, true},
        {"\x1b[2 q", true, true, true},
        {"\x1b[4 q", true, false, true},
        {"\x1b[3 q", true, false, true},
        {"\x1b[6 q", false, true, true},
        {"\x1b[5 q", false, true, true},
        {"\x1b[0 q", true, true, true},
    };
    for (const auto& c : cases) {
        f.view.receive(std::string("\x1b[1;3H") + c.input);
        const QImage img = f.render();
        QRect ink;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left() - 1; x <= cell.right() + 1; ++x)
                if (near(img.pixel(x, y), 0x3FD8FF, 40) && qAlpha(img.pixel(x, y)) > 0)
                    ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty()) << c.input;
        EXPECT_EQ(ink.left(), cell.left()) << c.input;
        EXPECT_EQ(ink.width() == cell.width(), c.fullWidth) << c.input << " width " << ink.width();
        EXPECT_LE(ink.width(), cell.width()) << c.input;
        EXPECT_EQ(ink.height() >= cell.height() - 2, c.fullHeight) << c.input << " height " << ink.height();
        EXPECT_GE(ink.bottom(), cell.bottom() - 1) << c.input;
        if (!c.fullWidth || !c.fullHeight) {
            EXPECT_LE(std::min(ink.width(), ink.height()), 4) << c.input;
        }
    }
}

// A blinking cursor goes off and on, a key shows it at once, and it stops blinking (on) once
// the terminal has been idle; a steady cursor never goes off.
TEST(TerminalView, CursorBlinksUntilIdle)
{
    Fixture f(10, 3);
    if (!f.focus())
        GTEST_SKIP() << "no focus on this platform";
    f.view.cursorBlinkIdleMs = 1500;
    const QPoint middle = f.cellPixels(0, 0).center();
    auto shown = [&] { return qAlpha(f.render().pixel(middle)) > 0; };
    f.view.receive("\x1b[1 q");
    EXPECT_TRUE(shown());
    EXPECT_TRUE(f.view.cursorBlinking());
    EXPECT_TRUE(waitUntil([&] { return !shown(); }, std::chrono::seconds(3)));
    f.key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_TRUE(shown());
    EXPECT_TRUE(waitUntil([&] { return !f.view.cursorBlinking(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(shown());

    f.view.receive("\x1b[5 q");
    EXPECT_TRUE(f.view.cursorBlinking());
    f.view.receive("\x1b[6 q");
    EXPECT_FALSE(f.view.cursorBlinking());
    f.view.receive("\x1b[1 q");
    EXPECT_TRUE(waitUntil([&] { return !shown() && f.view.cursorBlinking(); }, std::chrono::seconds(3)));
    f.view.receive("\x1b[2 q");  // steady while off: shown at once
    EXPECT_FALSE(f.view.cursorBlinking());
    EXPECT_TRUE(shown());
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// A synchronized update: after its start nothing of it reaches the screen, even when the pane
// is drawn for another reason, until the program ends it (here in a later read, the end cut
// in two) or the time-out does; then the whole frame is shown and painted.
TEST(TerminalView, SynchronizedUpdateShowsWholeFrames)
{
    Fixture f(20, 3);
    PaintCounter counter;
    f.view.installEventFilter(&counter);
    f.view.receive("old");
    ASSERT_TRUE(waitUntil([&] { return counter.paints > 0; }));
    const QImage oldFrame = f.render();

    f.view.receive("\x1b[?2026h\x1b[2J\x1b[Hne");
    f.view.receive("w\x1b[?2026$p\x1b[?20");
    QApplication::processEvents();
    EXPECT_TRUE(f.view.holdingOutput());
    EXPECT_EQ(f.view.term.rowText(0), "old");
    EXPECT_EQ(f.render(), oldFrame);
    EXPECT_EQ(f.sent, "");  // the answer comes with the frame
    const int before = counter.paints;
    f.view.receive("26l!");
    EXPECT_FALSE(f.view.holdingOutput());
    EXPECT_EQ(f.view.term.rowText(0), "new!");
    EXPECT_EQ(f.sent, "\x1b[?2026;1$y");
    EXPECT_TRUE(waitUntil([&] { return counter.paints > before; }));
    EXPECT_NE(f.render(), oldFrame);

    // Begun and ended in one read: no holding at all. Begun in a string the terminal passes
    // over: nothing held either.
    f.view.receive("\x1b[?2026h\x1b[Hone\x1b[?2026l");
    EXPECT_FALSE(f.view.holdingOutput());
    EXPECT_EQ(f.view.term.rowText(0), "one!");
    f.view.receive("\x1bP\x1b[?2026h\x1b\\\x1b[Htwo");
    EXPECT_FALSE(f.view.holdingOutput());
    EXPECT_EQ(f.view.term.rowText(0), "two!");

    // Never ended: shown once the time-out passes, and the mode is off again.
    f.view.receive("\x1b[?2026h\x1b[Hlate");
    EXPECT_TRUE(f.view.holdingOutput());
    EXPECT_EQ(f.view.term.rowText(0), "two!");
    const int held = counter.paints;
    EXPECT_TRUE(waitUntil([&] { return !f.view.holdingOutput() && counter.paints > held; }));
    EXPECT_EQ(f.view.term.rowText(0), "late");
    EXPECT_FALSE(f.view.term.synchronizedOutput);

    // Far more output than an update may hold: shown without waiting for the end.
    f.view.receive("\x1b[?2026h");
    const std::string chunk(64 * 1024, 'x');
    for (size_t sent = 0; sent <= TerminalView::kSyncHoldBytes; sent += chunk.size())
        f.view.receive(chunk);
    EXPECT_FALSE(f.view.holdingOutput());
    EXPECT_EQ(f.view.term.rowText(1), std::string(20, 'x'));
}

// The pointer: the I-beam over text, the arrow while the program reports the mouse.
TEST(TerminalView, PointerOverText)
{
    Fixture f;
    EXPECT_EQ(f.view.cursor().shape(), Qt::IBeamCursor);
    f.view.receive("\x1b[?1000h");
    EXPECT_EQ(f.view.cursor().shape(), Qt::ArrowCursor);
    f.view.receive("\x1b[?1000l");
    EXPECT_EQ(f.view.cursor().shape(), Qt::IBeamCursor);
}

namespace {

// What the window shows (its backing store), next to the view drawn afresh.
QImage shown(QWidget& view)
{
    return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage drawnAfresh(QWidget& view)
{
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// Output repaints only what changed: after each step the window shows exactly what a full
// repaint would, old cursor rows and rows changed while the view was hidden included.
TEST(TerminalView, ScreenFollowsOutputRowByRow)
{
    Fixture f(20, 5);
    PaintCounter counter;
    f.view.installEventFilter(&counter);
    const std::vector<std::pair<const char*, std::string>> steps = {
        {"first text", "one\r\ntwo\r\nthree"},
        {"one row rewritten", "\x1b[2;1Hxyz"},
        {"cursor moved, no cell changed", "\x1b[5;10H"},
        {"colours on another row", "\x1b[1;2H\x1b[41;33mcolour\x1b[m"},
        {"scrolled by new lines", "\x1b[5;1H\r\nfour\r\nfive\r\nsix"},
        {"cursor hidden", "\x1b[?25l"},
        {"cleared and shown again", "\x1b[2J\x1b[H\x1b[?25hhome"},
    };
    for (const auto& [what, bytes] : steps) {
        const int before = counter.paints;
        f.view.receive(bytes);
        ASSERT_TRUE(waitUntil([&] { return counter.paints > before; })) << what;
        QTest::qWait(30);  // a second frame may follow the first
        EXPECT_EQ(shown(f.view), drawnAfresh(f.view)) << what;
    }

    f.view.hide();
    f.view.receive("\x1b[3;1Hwhile hidden");
    f.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.view));
    QTest::qWait(30);
    EXPECT_EQ(shown(f.view), drawnAfresh(f.view));
}

// Output that answers a key is on screen when it has been read, without waiting for the
// frame that output before it started.
TEST(TerminalView, AnswerToAKeyIsDrawnAtOnce)
{
    Fixture f(20, 5);
    PaintCounter counter;
    f.view.installEventFilter(&counter);
    f.view.receive("$ ");
    ASSERT_TRUE(waitUntil([&] { return counter.paints > 0; }));
    f.view.receive("more output in the same frame");  // paced: drawn with the next frame
    f.view.send("a");
    f.view.receive("a");
    EXPECT_EQ(shown(f.view), drawnAfresh(f.view));
}

// The shell's marks: the view scrolls to the previous and next prompt and selects the output
// of the last command in view.
TEST(TerminalView, PromptJumpsAndCommandOutput)
{
    Fixture f(20, 10);
    for (int c = 1; c <= 3; ++c) {
        f.view.receive("\x1b]133;A\a$ cmd" + std::to_string(c) + "\r\n\x1b]133;C\a");
        for (int k = 0; k < 10; ++k)
            f.view.receive("out" + std::to_string(c) + "-" + std::to_string(k) + "\r\n");
        f.view.receive("\x1b]133;D;0\a");
    }
    f.view.receive("\x1b]133;A\a$ ");
    auto top = [&] {
        const int line = f.view.term.scrollbackCount() - f.view.scrollOffset();
        return f.view.term.text({line, 0}, {line, 19});
    };
    EXPECT_TRUE(f.view.jumpToPrompt(true));
    EXPECT_EQ(top(), "$ cmd3");
    EXPECT_TRUE(f.view.jumpToPrompt(true));
    EXPECT_EQ(top(), "$ cmd2");
    EXPECT_TRUE(f.view.jumpToPrompt(true));
    EXPECT_EQ(top(), "$ cmd1");
    EXPECT_FALSE(f.view.jumpToPrompt(true)) << "none before the first";
    EXPECT_TRUE(f.view.jumpToPrompt(false));
    EXPECT_EQ(top(), "$ cmd2");

    // Scrolled to the second command, its output is the last one begun in view.
    ASSERT_TRUE(f.view.selectCommandOutput());
    const VTPos from = *f.view.selectionStart(), to = *f.view.selectionEnd();
    EXPECT_EQ(f.view.term.text(from, to).substr(0, 7), "out2-0\n");
    EXPECT_EQ(f.view.term.text({to.line, 0}, to), "out2-9");

    while (f.view.jumpToPrompt(false)) {
    }
    EXPECT_EQ(f.view.scrollOffset(), 0);
    ASSERT_TRUE(f.view.selectCommandOutput());
    EXPECT_EQ(f.view.term.text({f.view.selectionEnd()->line, 0}, *f.view.selectionEnd()), "out3-9");
}

// Under the progressive keyboard protocol the pane reports releases of the keys whose presses
// it sent, and only those; tmux panes keep xterm's keys.
TEST(TerminalView, KeyReleasesUnderTheKeyboardProtocol)
{
    Fixture f(20, 5);
    auto release = [&](int key, Qt::KeyboardModifiers mods, const QString& text, quint32 scan) {
        QKeyEvent e(QEvent::KeyRelease, key, mods, scan, 0, 0, text);
        QApplication::sendEvent(&f.view, &e);
    };
    auto press = [&](int key, Qt::KeyboardModifiers mods, const QString& text, quint32 scan) {
        QKeyEvent e(QEvent::KeyPress, key, mods, scan, 0, 0, text);
        QApplication::sendEvent(&f.view, &e);
    };
    f.view.receive("\x1b[>3u");
    press(Qt::Key_A, Qt::NoModifier, "a", 38);
    release(Qt::Key_A, Qt::NoModifier, "a", 38);
    release(Qt::Key_B, Qt::NoModifier, "b", 56);  // its press went elsewhere
    press(Qt::Key_Escape, Qt::NoModifier, "\x1b", 9);
    EXPECT_EQ(f.sent, "a\x1b[97;1:3u\x1b[27u");
    f.sent.clear();
    f.view.receive("\x1b[<u");
    press(Qt::Key_Escape, Qt::NoModifier, "\x1b", 9);
    release(Qt::Key_Escape, Qt::NoModifier, "\x1b", 9);
    EXPECT_EQ(f.sent, "\x1b");

    f.sent.clear();
    f.view.term.tmuxRules = true;
    f.view.receive("\x1b[>1u");
    press(Qt::Key_Escape, Qt::NoModifier, "\x1b", 9);
    EXPECT_EQ(f.sent, "\x1b");
}

// A sixel and a PNG sent with the graphics protocol are drawn over the cells they cover, at
// one image pixel a screen pixel, and scroll back with their lines.
TEST(TerminalView, ImagesAreDrawnOverTheirCells)
{
    Fixture f(30, 6);
    const double cw = f.view.cellWidth(), ch = f.view.cellHeight();
    // Red, 30 by 12 pixels, at row 1, column 2.
    f.view.receive("\x1b[2;3H\x1bP0;1q\"1;1;30;12#1;2;100;0;0!30~-!30~\x1b\\");
    QImage png(8, 8, QImage::Format_ARGB32);
    png.fill(QColor(0, 255, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(png.save(&buffer, "PNG"));
    f.view.receive("\x1b[2;20H\x1b_Ga=T,f=100,q=2;" + bytes.toBase64().toStdString() + "\x1b\\");
    ASSERT_EQ(f.view.term.images().placements().size(), 2u);
    QImage img = f.render();
    auto at = [&](const QImage& i, double x, double y) { return i.pixel(int(x), int(y)) & 0xFFFFFF; };
    EXPECT_EQ(at(img, 2 * cw + 1, ch + 1), 0xFF0000u);
    EXPECT_EQ(at(img, 2 * cw + 29, ch + 11), 0xFF0000u);
    EXPECT_NE(at(img, 2 * cw + 31, ch + 1), 0xFF0000u) << "the image ends at its own width";
    EXPECT_NE(at(img, 1 * cw + 1, ch + 1), 0xFF0000u);
    EXPECT_EQ(at(img, 19 * cw + 1, ch + 1), 0x00FF00u);
    EXPECT_EQ(at(img, 19 * cw + 7, ch + 7), 0x00FF00u);
    EXPECT_NE(at(img, 19 * cw + 9, ch + 1), 0x00FF00u);

    // Scrolled up by the output below them, and shown again when the view scrolls back.
    f.view.receive("\x1b[6;1H\n");
    img = f.render();
    EXPECT_NE(at(img, 2 * cw + 1, ch + 1), 0xFF0000u);
    EXPECT_EQ(at(img, 2 * cw + 1, 1), 0xFF0000u);
    EXPECT_EQ(at(img, 19 * cw + 1, 1), 0x00FF00u);
    f.view.scrollBy(1);
    ASSERT_EQ(f.view.scrollOffset(), 1);
    img = f.render();
    EXPECT_EQ(at(img, 2 * cw + 1, ch + 1), 0xFF0000u);

    // Compressed pixels are inflated with zlib; a bomb stops at the image's size.
    const QByteArray blue = QByteArray("\x00\x00\xff\xff", 4).repeated(4);
    const QByteArray packed = qCompress(blue).mid(4);  // zlib data after Qt's length prefix
    f.view.receive("\x1b_Ga=T,f=32,s=2,v=2,o=z,i=4;" + packed.toBase64().toStdString() + "\x1b\\");
    EXPECT_EQ(f.sent.substr(f.sent.size() - 11), "\x1b_Gi=4;OK\x1b\\");
    const auto& last = f.view.term.images().placements().back();
    EXPECT_EQ(last.image->rgba, std::vector<uint8_t>(blue.begin(), blue.end()));
    const QByteArray bomb = qCompress(QByteArray(64 * 1024 * 1024, 0), 9).mid(4);
    f.view.receive("\x1b_Ga=T,f=32,s=2,v=2,o=z,i=5;" + bomb.toBase64().toStdString() + "\x1b\\");
    EXPECT_NE(f.sent.find("i=5;EINVAL:the compressed data could not be inflated"), std::string::npos);
}

// Blinking text (SGR 5) blinks while the window is active and stays shown otherwise.
TEST(TerminalView, BlinkingTextBlinksOnlyInAnActiveWindow)
{
    Fixture f(20, 2);
    f.view.receive("\x1b[5mB\x1b[25mH");
    EXPECT_TRUE(f.view.term.line(0)[0].attrs.blink);
    EXPECT_FALSE(f.view.term.line(0)[1].attrs.blink);
    f.render();
    EXPECT_FALSE(f.view.textBlinking()) << "an inactive window does not blink";
    EXPECT_FALSE(f.ink(f.render(), 0, 0).empty());
    EXPECT_FALSE(f.ink(f.render(), 0, 1).empty()) << f.view.term.rowText(0);

    f.view.activateWindow();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return f.view.isActiveWindow(); }));
    f.view.repaint();
    EXPECT_TRUE(f.view.textBlinking());
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return !f.view.textBlinkShown(); }));
    const QImage off = f.render();
    EXPECT_TRUE(f.ink(off, 0, 0).empty()) << "blinked off";
    EXPECT_FALSE(f.ink(off, 0, 1).empty()) << "steady text stays";

    f.view.receive("\x1b[H\x1b[2K");  // nothing blinks any more
    f.view.repaint();
    EXPECT_FALSE(f.view.textBlinking());
    EXPECT_TRUE(f.view.textBlinkShown());
}
