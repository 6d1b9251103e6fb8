// XTVERSION and XTGETTCAP: what is answered, fed whole, byte by byte and split in two.
#include "Terminal.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Feeds `in` to a fresh 80x24 terminal in slices of `chunk` bytes and returns every reply queued
// by the end. A chunk of 0 would never advance `at`, so callers pass at least 1. For "\x1b[>q" (4
// bytes) and chunk 3 the slices are "\x1b[>" and "q", which splits the sequence before its final
// byte.
std::string answers(std::string_view in, size_t chunk)
{
    Terminal t(80, 24);
    for (size_t at = 0; at < in.size(); at += chunk)
        t.feed(in.substr(at, chunk));
    // Replies are read only after the last slice, so a reply must not depend on the sequence
    // arriving in one feed.
    const auto r = t.takeResponses();
    // Row 0 staying empty shows that no byte of a query, payload included, reaches the grid.
    EXPECT_EQ(t.rowText(0), "") << "nothing of a query is printed";
    return std::string(r.begin(), r.end());
}

} // namespace

TEST(TerminalQueries, VersionAndCapabilitiesAreAnsweredWithOurTextsOnly)
{
    // The prefix of a successful XTGETTCAP reply. Each known name gets a reply of its own with the
    // name echoed in upper-case hex. A string capability adds "=" and its hex value; a boolean
    // adds nothing.
    const std::string ok = "\x1bP1+r";
    // The whole reply for a name that is unknown, not hex or of odd length. The name is not echoed
    // back.
    const std::string unknown = "\x1bP0+r\x1b\\";
    const std::string st = "\x1b\\";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"XTVERSION", "\x1b[>q", versionReply()},
        {"XTVERSION with a zero", "\x1b[>0q", versionReply()},
        {"XTVERSION with another number", "\x1b[>1q", ""},
        {"24-bit colour, boolean", "\x1bP+q5463" + st, ok + "5463" + st},
        {"RGB and colors", "\x1bP+q524742;636f6c6f7273" + st,
         ok + "524742=382F382F38" + st + ok + "636F6C6F7273=323536" + st},
        {"a key of our entry", "\x1bP+q6B63757531" + st, ok + "6B63757531=1B4F41" + st},
        {"styled underline", "\x1bP+q536D756C78" + st, ok + "536D756C78=1B5B343A25703125646D" + st},
        {"an unknown name is not echoed", "\x1bP+q6576696C" + st, unknown},
        {"not hex", "\x1bP+qzz" + st, unknown},
        {"an odd number of digits", "\x1bP+q546" + st, unknown},
        {"known then unknown", "\x1bP+q5463;00" + st, ok + "5463" + st + unknown},
        {"BEL ends it too", "\x1bP+q5463\a", ok + "5463" + st},
        {"another string is ignored", "\x1bP$qm" + st + "\x1bPzz" + st, ""},
        {"too long is dropped", "\x1bP+q" + std::string(5000, '4') + st, ""},
        {"cancelled by CAN", "\x1bP+q5463\x18", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answers(c.in, c.in.size()), c.out) << c.name << ", whole";
        EXPECT_EQ(answers(c.in, 1), c.out) << c.name << ", byte by byte";
        // in.size()/2+1 is never 0, so even a one-byte input ends the loop. For 5 bytes it gives a
        // slice of 3 and then one of 2.
        EXPECT_EQ(answers(c.in, c.in.size() / 2 + 1), c.out) << c.name << ", in two";
    }
    // Only the frame of the version reply is fixed here: it opens with DCS ">|" and the name and
    // is closed by ST.
    EXPECT_TRUE(versionReply().starts_with("\x1bP>|Orvane "));
    EXPECT_TRUE(versionReply().ends_with("\x1b\\"));
}

// The progressive keyboard protocol's flags: set, pushed, popped and asked for; each screen has
// its own, a fresh alternate screen starts without any, and a full reset clears both.
TEST(TerminalQueries, KeyboardFlagsPerScreen)
{
    struct Case {
        const char* name;
        std::string in;
        std::string answer;  // to CSI ? u at the end
    } cases[] = {
        {"none at first", "", "\x1b[?0u"},
        {"set", "\x1b[=5u", "\x1b[?5u"},
        {"set, mode 1 replaces", "\x1b[=5u\x1b[=2;1u", "\x1b[?2u"},
        {"mode 2 adds", "\x1b[=5u\x1b[=2;2u", "\x1b[?7u"},
        {"mode 3 takes away", "\x1b[=7u\x1b[=4;3u", "\x1b[?3u"},
        {"unknown bits ignored", "\x1b[=255u", "\x1b[?31u"},
        {"push", "\x1b[>1u\x1b[>11u", "\x1b[?11u"},
        {"pop returns to the one before", "\x1b[>1u\x1b[>11u\x1b[<u", "\x1b[?1u"},
        {"pop two", "\x1b[=2u\x1b[>1u\x1b[>11u\x1b[<2u", "\x1b[?2u"},
        {"popping past the bottom clears", "\x1b[=2u\x1b[>1u\x1b[<5u", "\x1b[?0u"},
        {"the alternate screen has its own", "\x1b[>1u\x1b[?1049h\x1b[>8u\x1b[<u", "\x1b[?0u"},
        {"the main screen's flags come back", "\x1b[>1u\x1b[?1049h\x1b[>8u\x1b[?1049l", "\x1b[?1u"},
        {"a fresh alternate screen", "\x1b[?1049h\x1b[>8u\x1b[?1049l\x1b[?1049h", "\x1b[?0u"},
        {"full reset", "\x1b[>1u\x1b" "c", "\x1b[?0u"},
        {"CSI u alone restores the cursor, and changes no flag", "\x1b[>1u\x1b[u", "\x1b[?1u"},
    };
    // Each case ends with CSI ? u, so the one reply is the flags left in force. "mode 2 adds"
    // gives 5|2 = 7, "mode 3 takes away" gives 7 without the bits of 4 = 3, and 255 keeps only its
    // low five bits, 31.
    for (const Case& c : cases)
        for (size_t chunk : {size_t(1), size_t(3), size_t(1000)})
            EXPECT_EQ(answers(c.in + "\x1b[?u", chunk), c.answer) << c.name << ", chunks of " << chunk;

    // The stack is bounded: the oldest entries go; popping past what it kept clears the flags.
    Terminal t(80, 24);
    // i % 31 + 1 runs from 1 to 31, so every entry pushed is nonzero, and 1000 pushes overflow the
    // bounded stack many times.
    for (int i = 0; i < 1000; ++i)
        t.feed("\x1b[>" + std::to_string(i % 31 + 1) + "u");
    // After popping kDepth entries, an entry the stack kept is still in force, so the flags are
    // nonzero. The pop at 94 goes past what was kept and clears them.
    t.feed("\x1b[<" + std::to_string(KeyboardModes::kDepth) + "u");
    EXPECT_NE(t.keyboardFlags(), 0);
    t.feed("\x1b[<u");
    EXPECT_EQ(t.keyboardFlags(), 0);
}

// Light and dark (CSI ? 996 n, mode 2031) follow the background the view gives; the text area's
// size is reported in band while mode 2048 is on (at once, then at each change).
TEST(TerminalQueries, ColorSchemeAndSizeReports)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"dark by default", "\x1b[?996n", "\x1b[?997;1n"},
        {"mode 2031 asked for", "\x1b[?2031h\x1b[?2031$p", "\x1b[?2031;1$y"},
        {"mode 2048 reports at once", "\x1b[?2048h", "\x1b[48;24;80;480;800t"},
        {"and says it is on", "\x1b[?2048h\x1b[?2048$p", "\x1b[48;24;80;480;800t\x1b[?2048;1$y"},
        {"off by default", "\x1b[?2031$p\x1b[?2048$p", "\x1b[?2031;2$y\x1b[?2048;2$y"},
    };
    // In these replies 997;1 means dark and 997;2 means light. The 2048 report reads
    // rows;columns;height;width in pixels: 24;80;480;800 means 20 pixels high and 10 wide per cell
    // by default.
    for (const Case& c : cases)
        for (size_t chunk : {size_t(1), size_t(2), size_t(1000)})
            EXPECT_EQ(answers(c.in, chunk), c.out) << c.name << ", chunks of " << chunk;

    Terminal t(80, 24);
    // The second argument is the background. 0xFAFAFA is light, so the query at 119 answers
    // 997;2n.
    t.setDefaultColors(0x202020, 0xFAFAFA);
    t.feed("\x1b[?996n");
    t.setDefaultColors(0x202020, 0xF0F0F0);  // still light: nothing to say
    // Once mode 2031 is on, the switch to a dark background at 122 sends 997;1n unasked. 123 stays
    // dark and sends nothing. After 124 turns the mode off, the return to light at 125 is not
    // reported either.
    t.feed("\x1b[?2031h");
    t.setDefaultColors(0xE0E0E0, 0x101010);
    t.setDefaultColors(0xE0E0E0, 0x141414);
    t.feed("\x1b[?2031l");
    t.setDefaultColors(0x202020, 0xFAFAFA);
    auto r = t.takeResponses();
    EXPECT_EQ(std::string(r.begin(), r.end()), "\x1b[?997;2n\x1b[?997;1n");

    // Turning on mode 2048 reports 24x80 at once. Resizing to 100x30 reports 600 and 1000 pixels
    // (30*20 and 100*10), and the same size a second time sends nothing.
    t.feed("\x1b[?2048h");
    t.resize(100, 30);
    t.resize(100, 30);
    // Cells 9 pixels wide and 18 high give 30*18 = 540 and 100*9 = 900, which is reported. Once
    // 2048 is off, the resize at 134 sends nothing.
    t.setCellPixels(9, 18);
    t.feed("\x1b[?2048l");
    t.resize(90, 30);
    r = t.takeResponses();
    EXPECT_EQ(std::string(r.begin(), r.end()),
              "\x1b[48;24;80;480;800t\x1b[48;30;100;600;1000t\x1b[48;30;100;540;900t");
}
