// What a program tells the desktop: notifications (OSC 9, 777, 99), the bell and the shell's
// folder (OSC 7), each fed whole, byte by byte and split.
#include "Terminal.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Feeds `in` to a fresh 80x24 terminal in pieces of `chunk` bytes, so with a chunk of 1 every
// escape string is split at each byte. It checks that row 0 stays empty and no reply is queued,
// then returns the notifications taken from the terminal.
std::vector<DesktopNotification> notes(std::string_view in, size_t chunk)
{
    Terminal t(80, 24);
    for (size_t at = 0; at < in.size(); at += chunk)
        t.feed(in.substr(at, chunk));
    EXPECT_EQ(t.rowText(0), "") << "nothing of it is printed";
    EXPECT_TRUE(t.takeResponses().empty()) << "nothing is answered";
    return t.takeNotifications();
}

// Renders each notification as "[title|body]" so a whole list compares as one string; an empty
// list gives "", which the cases expecting no notification rely on.
std::string shown(const std::vector<DesktopNotification>& n)
{
    std::string out;
    for (const auto& [title, body] : n)
        out += "[" + title + "|" + body + "]";
    return out;
}

}  // namespace

TEST(TerminalDesktop, Notifications)
{
    // ESC backslash is ST, the string terminator used here besides BEL.
    const std::string st = "\x1b\\";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"OSC 9", "\x1b]9;build done\a", "[|build done]"},
        {"OSC 9 ; 4 is a progress bar", "\x1b]9;4;1;50\a", ""},
        {"OSC 777", "\x1b]777;notify;make;exit 0" + st, "[make|exit 0]"},
        {"OSC 777 other than notify", "\x1b]777;preexec;x\a", ""},
        {"OSC 99 title", "\x1b]99;;Hello" + st, "[Hello|]"},
        {"OSC 99 in parts", "\x1b]99;i=1:d=0;Hello" + st + "\x1b]99;i=1:p=body;there" + st, "[Hello|there]"},
        {"OSC 99 base64", "\x1b]99;e=1;SGVsbG8=" + st, "[Hello|]"},
        {"another id starts anew", "\x1b]99;i=1:d=0;lost" + st + "\x1b]99;i=2;kept" + st, "[kept|]"},
        {"controls and direction overrides go", "\x1b]9;a\x01[31mb\xe2\x80\xae" "c\r\a", "[|a[31mbc]"},
        {"line breaks stay in the body only", "\x1b]777;notify;t\nx;one\ntwo\a", "[t x|one\ntwo]"},
        {"empty says nothing", "\x1b]9;\a\x1b]99;;" + st, ""},
    };
    // Every case runs with chunks of 1, 5 and 4096 bytes; 4096 is longer than any case input, so
    // that run feeds it whole.
    for (const Case& c : cases)
        for (size_t chunk : {size_t(1), size_t(5), size_t(4096)})
            EXPECT_EQ(shown(notes(c.in, chunk)), c.out) << c.name << ", chunks of " << chunk;

    // Bounded: long texts are cut, and a flood keeps only the first few until they are taken.
    const auto longOne = notes("\x1b]777;notify;" + std::string(1000, 't') + ";" + std::string(3000, 'b') + "\a", 4096);
    // The 1000-byte title comes back cut to 256 bytes and the 3000-byte body to 1024.
    ASSERT_EQ(longOne.size(), 1u);
    EXPECT_EQ(longOne[0].title.size(), 256u);
    EXPECT_EQ(longOne[0].body.size(), 1024u);
    std::string flood;
    // Queues 100 OSC 9 notifications without taking any in between; only kMaxNotifications of them
    // are kept.
    for (int i = 0; i < 100; ++i)
        flood += "\x1b]9;n" + std::to_string(i) + "\a";
    EXPECT_EQ(notes(flood, 4096).size(), Terminal::kMaxNotifications);
}

TEST(TerminalDesktop, BellAndFolder)
{
    Terminal t(80, 24);
    EXPECT_FALSE(t.takeBell());
    // Two BELs give a single true from takeBell, and taking it clears it, so the next call is
    // false.
    t.feed("a\ab\a");
    EXPECT_TRUE(t.takeBell());
    EXPECT_FALSE(t.takeBell());
    t.feed("\x1b]0;title\a\x1b]9;x\a");
    EXPECT_FALSE(t.takeBell()) << "a BEL ending a string is no bell";

    struct Case {
        const char* name;
        std::string in;
        std::string host, folder;
    } cases[] = {
        {"plain", "\x1b]7;file://box/home/me\a", "box", "/home/me"},
        {"escaped", "\x1b]7;file://box/tmp/a%20b%2Fc\x1b\\", "box", "/tmp/a b/c"},
        {"no host", "\x1b]7;file:///srv\a", "", "/srv"},
        {"not a file URL", "\x1b]7;http://box/x\a", "", ""},
        {"a broken escape", "\x1b]7;file://box/a%2\a", "", ""},
        {"a NUL", "\x1b]7;file://box/a%00b\a", "", ""},
        {"invalid UTF-8", "\x1b]7;file://box/%ff\a", "", ""},
    };
    // Each OSC 7 case runs on a fresh terminal, byte by byte and whole; the rejected URLs are
    // expected to leave both folderHost and folder empty.
    for (const Case& c : cases)
        for (size_t chunk : {size_t(1), size_t(4096)}) {
            Terminal f(80, 24);
            for (size_t at = 0; at < c.in.size(); at += chunk)
                f.feed(std::string_view(c.in).substr(at, chunk));
            EXPECT_EQ(f.folderHost, c.host) << c.name;
            EXPECT_EQ(f.folder, c.folder) << c.name;
        }
}
