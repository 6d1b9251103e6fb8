// XTVERSION and XTGETTCAP: what is answered, fed whole, byte by byte and split in two.
#include "Terminal.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::string answers(std::string_view in, size_t chunk)
{
    Terminal t(80, 24);
    for (size_t at = 0; at < in.size(); at += chunk)
        t.feed(in.substr(at, chunk));
    const auto r = t.takeResponses();
    EXPECT_EQ(t.rowText(0), "") << "nothing of a query is printed";
    return std::string(r.begin(), r.end());
}

} // namespace

TEST(TerminalQueries, VersionAndCapabilitiesAreAnsweredWithOurTextsOnly)
{
    const std::string ok = "\x1bP1+r";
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
        EXPECT_EQ(answers(c.in, c.in.size() / 2 + 1), c.out) << c.name << ", in two";
    }
    EXPECT_TRUE(versionReply().starts_with("\x1bP>|Orvane "));
    EXPECT_TRUE(versionReply().ends_with("\x1b\\"));
}
