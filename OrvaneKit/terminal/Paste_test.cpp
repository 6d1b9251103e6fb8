// Pasted text reaches the program as text only, whatever the clipboard holds.
#include "Paste.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(Paste, HostileAndOrdinaryText)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // A clipboard set by a program: ends bracketed paste early, then runs a command.
        {"bracketed paste end", "ls\x1b[201~rm -rf ~\r", "ls[201~rm -rf ~\r"},
        {"title query", "\x1b]2;x\x07\x1b[21t", "]2;x[21t"},
        {"C0 controls", std::string("a\x00\x01\x03\x04\x08\x1a\x1f" "b", 10), "ab"},
        {"tab survives", "a\tb", "a\tb"},
        {"C1 as UTF-8", "a\xc2\x9b" "201~\xc2\x80\xc2\x9f" "b", "a201~b"},
        {"raw C1 bytes", "a\x9b" "201~b", "a201~b"},
        {"line ends become CR", "one\ntwo\r\nthree\rfour", "one\rtwo\rthree\rfour"},
        {"CR CR LF", "a\r\r\nb", "a\r\rb"},
        {"text above C1 kept", "caf\xc3\xa9 \xc2\xa0 \xe2\x80\x94 \xf0\x9f\x99\x82", "caf\xc3\xa9 \xc2\xa0 \xe2\x80\x94 \xf0\x9f\x99\x82"},
        {"overlong ESC", "a\xc0\x9b" "b", "ab"},
        {"truncated sequence", "a\xe2\x80", "a"},
        {"surrogate", "a\xed\xa0\x80" "b", "ab"},
        {"DEL is text", "a\x7f" "b", "a\x7f" "b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pasteBytes(c.in), c.out) << c.name;
}

TEST(Paste, NoEscapeSurvivesAnyByte)
{
    // Every byte value, alone and after a lead byte, never lets ESC or a C1 control through.
    for (int lead = 0; lead < 256; ++lead)
        for (int b = 0; b < 256; ++b) {
            const std::string in{char(lead), char(b)};
            const std::string out = pasteBytes(in);
            for (size_t i = 0; i < out.size(); ++i) {
                const auto c = uint8_t(out[i]);
                ASSERT_FALSE(c < 0x20 && c != '\t' && c != '\r') << lead << ' ' << b;
                ASSERT_FALSE(c == 0xC2 && i + 1 < out.size() && uint8_t(out[i + 1]) < 0xA0) << lead << ' ' << b;
            }
        }
}
