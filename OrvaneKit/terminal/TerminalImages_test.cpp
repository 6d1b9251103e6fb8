// Images in the terminal: sixel and graphics commands fed whole, byte by byte and split in
// two; where placements go as the text scrolls, is erased, reset and re-flowed; the caps.
#include "Terminal.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

// String terminator (ESC backslash) that closes every DCS sixel and APC graphics string built
// below.
const std::string ST = "\x1b\\";

// Feeds `in` in pieces of `chunk` bytes, the last one possibly shorter, so a sequence can straddle
// feed calls; a chunk of zero would never advance `at`.
void feedIn(Terminal& t, std::string_view in, size_t chunk)
{
    for (size_t at = 0; at < in.size(); at += chunk)
        t.feed(in.substr(at, chunk));
}

// Joins whatever replies the terminal has queued into one string, so a whole exchange compares
// with a single EXPECT_EQ.
std::string replies(Terminal& t)
{
    const auto r = t.takeResponses();
    return std::string(r.begin(), r.end());
}

// Standard Base64 with '=' padding; for example, the 8 bytes of kRgba form groups of 3, 3 and 2
// bytes and so become 12 characters ending in one '='.
std::string base64(std::string_view in)
{
    static constexpr char d[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        // `v` holds the group's 24 bits with the first byte on top; missing bytes stay zero.
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size())
            v |= uint32_t(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size())
            v |= uint8_t(in[i + 2]);
        // Each output character takes the next 6 bits from the top of `v`.
        out += d[v >> 18 & 63];
        out += d[v >> 12 & 63];
        // A group short of bytes pads its tail with '=': one byte gives two characters plus "==",
        // two bytes give three plus "=".
        out += i + 1 < in.size() ? d[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? d[v & 63] : '=';
    }
    return out;
}

// Packs pixel (x, y) as 0xRRGGBBAA; e.g. (11, 23) in a 12-wide image starts at byte (23 * 12 + 11)
// * 4 = 1148, so `rgba` must hold width * height * 4 bytes.
uint32_t pixelOf(const ImagePixels& img, int x, int y)
{
    const size_t at = (size_t(y) * size_t(img.width) + size_t(x)) * 4;
    return uint32_t(img.rgba[at]) << 24 | uint32_t(img.rgba[at + 1]) << 16 | uint32_t(img.rgba[at + 2]) << 8 |
           img.rgba[at + 3];
}

// Red 12 by 24 pixels: two cells wide and two rows high at 10 by 20 pixels a cell.
std::string redSixel()
{
    // Four bands of twelve full sixels ("!12~"), split by '-', fill the 24 rows the raster
    // attributes declare, all in colour register 1.
    return "\x1bP0;1;0q\"1;1;12;24#1;2;100;0;0!12~-!12~-!12~-!12~" + ST;
}

// A 2 by 1 image: a red pixel and a half-clear blue one.
const std::string kRgba = std::string("\xff\x00\x00\xff\x00\x00\xff\x80", 8);

// The smallest PNG header: signature and IHDR of a 3 by 2 image (what follows is not read here).
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02\x08\x06\0\0\0", 29);

}  // namespace

TEST(TerminalImages, SixelIsPlacedAtTheCursorWhicheverWayItArrives)
{
    // CUP 3;4 is zero-based row 2, column 3, so the image's top-left cell and the "x" after it
    // both land in column 3.
    const std::string in = "ab\x1b[3;4H" + redSixel() + "x";
    // The whole string, one byte at a time, and a cut just past the middle: the parser must keep
    // its place between feed calls.
    for (const size_t chunk : {in.size(), size_t(1), in.size() / 2 + 1}) {
        Terminal t(20, 6);
        feedIn(t, in, chunk);
        ASSERT_EQ(t.images().placements().size(), 1u) << chunk;
        const ImagePlacement& p = t.images().placements()[0];
        EXPECT_EQ(p.line, 2);
        EXPECT_EQ(p.col, 3);
        // 12 by 24 pixels over 10 by 20 pixel cells rounds up to 2 columns and 2 rows.
        EXPECT_EQ(p.cols, 2);
        EXPECT_EQ(p.rows, 2);
        EXPECT_EQ(p.image->width, 12);
        EXPECT_EQ(p.image->height, 24);
        EXPECT_EQ(pixelOf(*p.image, 11, 23), 0xFF0000FFu);
        // The cursor goes to the image's column on the line below it; nothing of the data shows.
        EXPECT_EQ(t.rowText(0), "ab");
        EXPECT_EQ(t.rowText(4), "   x");
        EXPECT_EQ(t.cursorRow(), 4);
        EXPECT_EQ(t.parserState(), VTState::Ground);
    }
}

TEST(TerminalImages, SixelAtTheBottomScrollsAndCellSizeSetsItsCells)
{
    Terminal t(20, 4);
    // With 6 by 12 pixel cells the same 12 by 24 image still takes 2 by 2 cells.
    t.setCellPixels(6, 12);
    t.feed("\x1b[4;1H" + redSixel());
    ASSERT_EQ(t.images().placements().size(), 1u);
    const ImagePlacement& p = t.images().placements()[0];
    EXPECT_EQ(p.cols, 2);
    EXPECT_EQ(p.rows, 2);
    // Two rows below the last one: the screen scrolled two lines, the image with it.
    EXPECT_EQ(t.scrollbackCount(), 2);
    // `line` counts from the oldest scrollback line, so it stays 3 while the image now shows on
    // screen rows 1 and 2, and the cursor sits below on row 3.
    EXPECT_EQ(p.line, 3);
    EXPECT_EQ(t.cursorRow(), 3);
}

TEST(TerminalImages, SixelDisplayModePutsItInTheCornerWithoutMovingTheCursor)
{
    Terminal t(20, 4);
    // CSI ?80h sets DECSDM before the image; the trailing DECRQM asks for mode 80 so its state can
    // be checked.
    t.feed("\x1b[?80h\x1b[3;5H" + redSixel() + "\x1b[?80$p");
    ASSERT_EQ(t.images().placements().size(), 1u);
    EXPECT_EQ(t.images().placements()[0].line, 0);
    EXPECT_EQ(t.images().placements()[0].col, 0);
    EXPECT_EQ(t.cursorRow(), 2);
    EXPECT_EQ(t.cursorCol(), 4);
    // A value of 1 in the DECRQM reply means mode 80 is set.
    EXPECT_EQ(replies(t), "\x1b[?80;1$y");
}

TEST(TerminalImages, CancelledOrBrokenOffStringsShowNothingButKeepParsing)
{
    Terminal t(20, 4);
    // CAN aborts the sixel, so "a" prints; the APC is cut by an ESC that is not ST, its data is
    // dropped, and that ESC begins SGR 31, which prints "b" in red.
    t.feed("\x1bPq#1~~\x18" "a\x1b_Gf=24,s=1,v=1,a=T;AAAA\x1b[31mb");
    EXPECT_TRUE(t.images().placements().empty());
    EXPECT_EQ(t.rowText(0), "ab");
    EXPECT_EQ(t.pen().fg(), VTColor::indexed(1));
    // An escape that is not ST still ends a sixel image, which then shows.
    t.feed("\x1bPq#1~\x1b[2J");
    EXPECT_EQ(t.images().placements().size(), 0u) << "placed, then erased by the ED that ended it";
}

// For a 20 by 4 terminal at 10 by 20 pixels a cell, the text area is 80 by 200 pixels, given
// height first, as are the cell size (20;10) and the cell count (4;20).
TEST(TerminalImages, QueriesAdvertiseSixelAndItsLimits)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"DA1 lists sixel", "\x1b[c", "\x1b[?62;4;22c"},
        {"colour registers", "\x1b[?1;1S", "\x1b[?1;0;256S"},
        {"colour registers, maximum", "\x1b[?1;4S", "\x1b[?1;0;256S"},
        {"sixel geometry", "\x1b[?2;1S", "\x1b[?2;0;4096;4096S"},
        {"setting the geometry answers what it stays", "\x1b[?2;3;100;100S", "\x1b[?2;0;4096;4096S"},
        {"no ReGIS", "\x1b[?3;1S", "\x1b[?3;1;0S"},
        {"a bad action", "\x1b[?1;9S", "\x1b[?1;2;0S"},
        {"an unknown item is not answered", "\x1b[?7;1S", ""},
        {"the text area in pixels", "\x1b[14t", "\x1b[4;80;200t"},
        {"a cell in pixels", "\x1b[16t", "\x1b[6;20;10t"},
        {"the text area in cells", "\x1b[18t", "\x1b[8;4;20t"},
        {"other window operations do nothing", "\x1b[8;10;10t\x1b[21t", ""},
    };
    for (const auto& c : cases) {
        for (const size_t chunk : {c.in.size(), size_t(1), c.in.size() / 2 + 1}) {
            // A fresh terminal per case and chunk size, so replies from one run never mix into the
            // next.
            Terminal t(20, 4);
            feedIn(t, c.in, chunk);
            EXPECT_EQ(replies(t), c.out) << c.name << ", " << chunk;
        }
    }
}

TEST(TerminalImages, GraphicsCommandsTransmitPlaceQueryAndDelete)
{
    // 12 Base64 characters; the chunked case splits them after 8, a 4-character boundary, so each
    // half decodes alone to 6 and 2 bytes.
    const std::string rgba = base64(kRgba);
    // Encodes the 29-byte PNG header; the fake decoder below checks it receives all 29 bytes back.
    const std::string png = base64(kPng);
    struct Case {
        const char* name;
        std::string in;
        std::string reply;
        size_t placements;
    } cases[] = {
        {"transmit and show", "\x1b_Ga=T,f=32,s=2,v=1,i=7;" + rgba + ST, "\x1b_Gi=7;OK" + ST, 1},
        {"RGB", "\x1b_Ga=T,f=24,s=1,v=1,i=7;" + base64("\x10\x20\x30") + ST, "\x1b_Gi=7;OK" + ST, 1},
        {"chunked", "\x1b_Ga=T,f=32,s=2,v=1,i=7,m=1;" + rgba.substr(0, 8) + ST + "\x1b_Gm=0;" + rgba.substr(8) + ST,
         "\x1b_Gi=7;OK" + ST, 1},
        {"transmit, then place twice", "\x1b_Gf=32,s=2,v=1,i=7;" + rgba + ST + "\x1b_Ga=p,i=7,p=1" + ST +
         "\x1b_Ga=p,i=7,p=2,q=1" + ST, "\x1b_Gi=7;OK" + ST + "\x1b_Gi=7,p=1;OK" + ST, 2},
        {"no id, no reply", "\x1b_Ga=T,f=32,s=2,v=1;" + rgba + ST, "", 1},
        {"a number gets an id", "\x1b_Ga=t,f=32,s=2,v=1,I=3;" + rgba + ST, "\x1b_Gi=2147483648,I=3;OK" + ST, 0},
        {"PNG", "\x1b_Ga=T,f=100,i=9;" + png + ST, "\x1b_Gi=9;OK" + ST, 1},
        {"query: tried, not kept", "\x1b_Ga=q,f=32,s=2,v=1,i=4;" + rgba + ST + "\x1b_Ga=p,i=4" + ST,
         "\x1b_Gi=4;OK" + ST + "\x1b_Gi=4;ENOENT:image not found" + ST, 0},
        {"files are refused", "\x1b_Ga=T,t=f,f=100,i=5;" + base64("/etc/passwd") + ST,
         "\x1b_Gi=5;EBADF:only direct transmission is accepted" + ST, 0},
        {"shared memory is refused", "\x1b_Ga=q,t=s,i=5;" + base64("shm") + ST,
         "\x1b_Gi=5;EBADF:only direct transmission is accepted" + ST, 0},
        {"too little data", "\x1b_Ga=T,f=32,s=3,v=1,i=6;" + rgba + ST, "\x1b_Gi=6;ENODATA:insufficient image data" + ST, 0},
        {"too big", "\x1b_Ga=T,f=32,s=20000,v=1,i=6;" + rgba + ST, "\x1b_Gi=6;EINVAL:bad image size" + ST, 0},
        {"not a PNG", "\x1b_Ga=T,f=100,i=6;" + rgba + ST, "\x1b_Gi=6;EBADPNG:not a PNG image" + ST, 0},
        {"PNG too big for the caps, by its header", "\x1b_Ga=T,f=100,i=6;" +
         base64(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\1\0\0\0\1\0\0\x08\x06\0\0\0", 29)) + ST,
         "\x1b_Gi=6;EINVAL:bad image size" + ST, 0},
        {"q=1 hides OK", "\x1b_Ga=T,f=32,s=2,v=1,i=7,q=1;" + rgba + ST, "", 1},
        {"q=2 hides errors", "\x1b_Ga=p,i=99,q=2" + ST + "\x1b_Ga=p,i=98,q=1" + ST,
         "\x1b_Gi=98;ENOENT:image not found" + ST, 0},
        {"delete all on screen", "\x1b_Ga=T,f=32,s=2,v=1;" + rgba + ST + "\x1b_Ga=d" + ST, "", 0},
        {"delete by id", "\x1b_Ga=T,f=32,s=2,v=1,i=1,q=1;" + rgba + ST + "\x1b_Ga=T,f=32,s=2,v=1,i=2,q=1;" + rgba +
         ST + "\x1b_Ga=d,d=i,i=1" + ST, "", 1},
        {"delete at the cursor", "\x1b_Ga=T,f=32,s=2,v=1,C=1;" + rgba + ST + "\x1b_Ga=d,d=c" + ST, "", 0},
        {"delete elsewhere than the cursor", "\x1b_Ga=T,f=32,s=2,v=1;" + rgba + ST + "\x1b_Ga=d,d=c" + ST, "", 1},
        {"delete at a cell", "\x1b[2;3H\x1b_Ga=T,f=32,s=2,v=1;" + rgba + ST + "\x1b_Ga=d,d=p,x=3,y=2" + ST, "", 0},
        {"an unknown action", "\x1b_Ga=x,i=3" + ST, "\x1b_Gi=3;EINVAL:unknown action" + ST, 0},
        {"compressed", "\x1b_Ga=T,f=32,s=2,v=1,o=z,i=3;" + base64("deflated") + ST, "\x1b_Gi=3;OK" + ST, 1},
        {"compressed, broken", "\x1b_Ga=T,f=32,s=2,v=1,o=z,i=3;" + base64("broken") + ST,
         "\x1b_Gi=3;EINVAL:the compressed data could not be inflated" + ST, 0},
        {"an unknown compression", "\x1b_Ga=T,f=32,s=2,v=1,o=x,i=3;" + rgba + ST,
         "\x1b_Gi=3;EINVAL:unknown compression" + ST, 0},
        {"a control key we cannot read", "\x1b_Ga=T,i=3,s=x;" + rgba + ST, "\x1b_Gi=3;EINVAL:bad control data" + ST, 0},
        {"another APC is ignored", "\x1b_Xhello" + ST, "", 0},
    };
    // The reply i=2147483648 for "I=3" is 0x80000000, the first value TerminalImages::nextId hands
    // out.
    for (const auto& c : cases) {
        for (const size_t chunk : {c.in.size(), size_t(1), c.in.size() / 2 + 1}) {
            Terminal t(20, 6);
            // Stands in for a PNG decoder: fills exactly width * height * 4 bytes, 24 for the 3 by
            // 2 header, so only the size checks around decoding are exercised.
            t.setPngDecoder([](std::span<const uint8_t> data, int w, int h, std::vector<uint8_t>& out) {
                EXPECT_EQ(data.size(), kPng.size());
                out.assign(size_t(w) * size_t(h) * 4, 0xAB);
                return true;
            });
            // Stands in for zlib: "deflated" holds the 2 by 1 image, anything else is broken.
            t.setInflater([](std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out) {
                // s=2,v=1 at 4 bytes a pixel makes 8 bytes, the most the inflated data may hold.
                EXPECT_EQ(limit, 8u);
                if (std::string(in.begin(), in.end()) != "deflated")
                    return false;
                out.assign(kRgba.begin(), kRgba.end());
                return true;
            });
            feedIn(t, c.in, chunk);
            EXPECT_EQ(replies(t), c.reply) << c.name << ", " << chunk;
            EXPECT_EQ(t.images().placements().size(), c.placements) << c.name << ", " << chunk;
            // No payload byte may reach the grid as text, whatever the outcome.
            EXPECT_EQ(t.rowText(0), "") << c.name << ", " << chunk;
        }
    }
}

TEST(TerminalImages, GraphicsPlacementTakesItsPixelsCellsAndMovesTheCursor)
{
    Terminal t(20, 6);
    t.feed("\x1b[2;3H\x1b_Ga=T,f=32,s=2,v=1,i=7,q=2;" + base64(kRgba) + ST);
    ASSERT_EQ(t.images().placements().size(), 1u);
    const ImagePlacement& p = t.images().placements()[0];
    EXPECT_EQ(pixelOf(*p.image, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixelOf(*p.image, 1, 0), 0x0000FF80u);
    EXPECT_EQ(p.line, 1);
    EXPECT_EQ(p.col, 2);
    EXPECT_EQ(p.cols, 1);
    EXPECT_EQ(p.rows, 1);
    EXPECT_FALSE(p.fit);
    // Without c or r the cursor moves to the column after the image on its own row.
    EXPECT_EQ(t.cursorRow(), 1);
    EXPECT_EQ(t.cursorCol(), 3);

    // Cells asked for: scaled to them, the cursor after them on their last row; a crop.
    t.feed("\x1b[1;1H\x1b_Ga=p,i=7,c=4,r=3,x=1,w=5,X=30,Y=3" + ST);
    const ImagePlacement& q = t.images().placements()[1];
    EXPECT_TRUE(q.fit);
    EXPECT_EQ(q.cols, 4);
    EXPECT_EQ(q.rows, 3);
    EXPECT_EQ(q.srcX, 1);
    EXPECT_EQ(q.srcW, 1);
    EXPECT_EQ(q.offsetX, 9);
    EXPECT_EQ(q.offsetY, 3);
    EXPECT_EQ(t.cursorRow(), 2);
    EXPECT_EQ(t.cursorCol(), 4);
}

TEST(TerminalImages, PlacementsScrollIntoTheScrollbackAndGoWithTheirLines)
{
    Terminal t(20, 4);
    t.setScrollbackLimit(10);
    // The cursor ends on row 3, the last, so every following newline scrolls one line into the
    // scrollback.
    t.feed("\x1b[2;1H" + redSixel());  // rows 1 and 2
    for (int i = 0; i < 6; ++i)
        t.feed("\n");
    ASSERT_EQ(t.images().placements().size(), 1u);
    // The cursor was on the last row: six lines scrolled the screen by six.
    EXPECT_EQ(t.scrollbackCount(), 6);
    EXPECT_EQ(t.images().placements()[0].line, 1) << "the same absolute line";
    // The scrollback dropping lines above it moves it up, to above the first line kept when
    // only its lower part is left; dropping all its lines removes it.
    t.setScrollbackLimit(5);
    EXPECT_EQ(t.images().placements()[0].line, 0);
    t.setScrollbackLimit(4);
    EXPECT_EQ(t.images().placements()[0].line, -1);
    t.setScrollbackLimit(1);
    EXPECT_TRUE(t.images().placements().empty());
    EXPECT_TRUE(t.images().images().empty()) << "its pixels go with it";
}

TEST(TerminalImages, ScrollRegionsAndTheAlternateScreenMoveTheirImages)
{
    Terminal t(20, 6);
    // Region rows 2 to 5 are zero-based rows 1 to 4; the image takes rows 2 and 3, inside it.
    t.feed("\x1b[2;5r\x1b[3;1H" + redSixel());  // rows 2 and 3, inside the region
    EXPECT_EQ(t.images().placements()[0].line, 2);
    // A newline on the region's bottom row scrolls only the region, so the image moves up one.
    t.feed("\x1b[5;1H\n");
    EXPECT_EQ(t.images().placements()[0].line, 1);
    t.feed("\x1b[2;1H\x1bM\x1bM");
    EXPECT_EQ(t.images().placements()[0].line, 3);
    t.feed("\x1b[5;1H\n\n\n");
    EXPECT_EQ(t.images().placements()[0].line, 0) << "cut by the region's top";
    t.feed("\n");
    EXPECT_TRUE(t.images().placements().empty()) << "scrolled out of the region";
    // Scrolling a region that does not start at the top row sends nothing to the scrollback.
    EXPECT_EQ(t.scrollbackCount(), 0);

    // CSI r resets the margins before an image on the main screen and another on the alternate
    // one.
    t.feed("\x1b[r\x1b[1;1H" + redSixel() + "\x1b[?1049h" + redSixel());
    ASSERT_EQ(t.images().placements().size(), 2u);
    EXPECT_TRUE(t.images().placements()[1].alt);
    // Leaving the alternate screen drops its placements and keeps the main screen's.
    t.feed("\x1b[?1049l");
    ASSERT_EQ(t.images().placements().size(), 1u);
    EXPECT_FALSE(t.images().placements()[0].alt);
}

TEST(TerminalImages, EraseDisplayAndResetRemoveImagesOtherErasesLeaveThem)
{
    Terminal t(20, 6);
    // EL 0, EL 1, ED 0 and ED 1 all leave the placement.
    t.feed(redSixel() + "\x1b[K\x1b[1K\x1b[J\x1b[1J");
    EXPECT_EQ(t.images().placements().size(), 1u);
    t.feed("\x1b[2J");
    EXPECT_TRUE(t.images().placements().empty());
    // The "c" is a separate literal because \x would otherwise read the hex digit c into the
    // escape.
    t.feed(redSixel() + "\x1b" "c");
    EXPECT_TRUE(t.images().placements().empty());
    EXPECT_TRUE(t.images().images().empty());
    // ED 3 takes those in the scrollback.
    t.feed(redSixel() + "\n\n\n\n\n\n\n");
    EXPECT_EQ(t.images().placements().size(), 1u);
    t.feed("\x1b[3J");
    EXPECT_TRUE(t.images().placements().empty());
}

TEST(TerminalImages, PlacementsFollowTheirTextWhenAResizeReflowsIt)
{
    Terminal t(10, 6);
    // Twenty characters over 10 columns wrap onto rows 0 and 1, so the image starts on row 2.
    t.feed("0123456789abcdefghij\r\n");  // one line wrapped over two rows
    t.feed(redSixel());
    EXPECT_EQ(t.images().placements()[0].line, 2);
    t.resize(20, 6);
    ASSERT_EQ(t.images().placements().size(), 1u);
    EXPECT_EQ(t.images().placements()[0].line, 1);
    t.resize(5, 6);
    ASSERT_EQ(t.images().placements().size(), 1u);
    EXPECT_EQ(t.images().placements()[0].line, 4);
}

TEST(TerminalImages, OversizedTransmissionsAreRefusedAndFreed)
{
    Terminal t(20, 6);
    // More data than any image may have: refused when the cap is reached, not at the end.
    t.feed("\x1b_Ga=T,f=32,s=4096,v=4096,i=1,m=1;" + ST);
    const std::string chunk = "\x1b_Gm=1;" + std::string(4096, 'A') + ST;
    // Each chunk's 4096 Base64 characters decode to 3072 bytes, so this many chunks pass
    // kMaxImagePixels * 4 bytes by at least two chunks.
    const size_t chunks = kMaxImagePixels * 4 / 3072 + 2;
    for (size_t i = 0; i < chunks; ++i)
        t.feed(chunk);
    t.feed("\x1b_Gm=0;AAAA" + ST);
    // One error only, though data kept coming after the cap.
    EXPECT_EQ(replies(t), "\x1b_Gi=1;EFBIG:image data too large" + ST);
    EXPECT_TRUE(t.images().placements().empty());
}

TEST(ImageStore, TheOldestImagesGoWhenMemoryRunsOut)
{
    auto image = [](uint32_t id) {
        ImagePixels p;
        p.id = id;
        p.width = 5;
        p.height = 2;
        p.rgba.resize(40);
        return p;
    };
    const size_t each = image(0).bytes();
    // Room for exactly three 5 by 2 images.
    ImageStore store(3 * each);
    for (uint32_t id = 1; id <= 3; ++id) {
        ImagePlacement p;
        p.image = store.add(image(id));
        store.place(p);
    }
    EXPECT_EQ(store.memory(), 3 * each);
    // A fourth image pushes memory past the cap, so image 1 is evicted and memory returns to three
    // images.
    store.add(image(4));
    EXPECT_EQ(store.memory(), 3 * each);
    EXPECT_EQ(store.find(1), nullptr) << "the oldest went, with its placement";
    EXPECT_NE(store.find(2), nullptr);
    EXPECT_EQ(store.placements().size(), 2u);
    // An image with the id of another replaces it.
    store.add(image(2));
    EXPECT_EQ(store.placements().size(), 1u);
    EXPECT_EQ(store.memory(), 3 * each);

    // However small, at most kMaxImages are kept.
    ImageStore many;
    for (uint32_t id = 1; id <= kMaxImages + 10; ++id)
        many.add(image(id));
    EXPECT_EQ(many.images().size(), kMaxImages);
    EXPECT_EQ(many.find(10), nullptr);
    EXPECT_NE(many.find(11), nullptr);
}

TEST(TerminalImages, TmuxPanesSkipImagesAsTmuxDoes)
{
    // tmux 3.3a passes the bytes on in %output but keeps no image and moves no cursor for them.
    Terminal t(20, 6);
    t.tmuxRules = true;
    // Both a sixel and a graphics command with an id, which outside tmux panes would get an OK
    // reply, must leave neither an image, a reply nor a cursor move.
    t.feed("a" + redSixel() + "\x1b_Ga=T,f=24,s=1,v=1,i=1;AAAA" + ST + "b");
    EXPECT_TRUE(t.images().placements().empty());
    EXPECT_EQ(t.rowText(0), "ab");
    EXPECT_EQ(replies(t), "");
}
