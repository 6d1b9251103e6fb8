// The terminal settings as a user writes them into the settings file, well and badly.
#include "TempConfig.h"
#include "TerminalSettings.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

using orvane::TerminalSettings;
using orvane::testing::TempConfig;

// Each case writes a whole settings file and reads it back through userTerminalSettings. The
// expected values list fontFamily, cursorStyle, scrollbackLines and copyOnSelect in order, and any
// left out keep their defaults. For example, bar with blink false is 6, and Underline with blink
// unset is 4 - 1 = 3.
TEST(TerminalSettings, ReadFromTheFileAsWrittenByHand)
{
    const struct {
        const char* file;
        TerminalSettings expected;
    } cases[] = {
        {"", {}},
        {"[General]\nfontFamily = Nimbus Mono PS "
         "\ncursorShape=bar\ncursorBlink=false\nscrollbackLines=2500\n",
         {"Nimbus Mono PS", 6, 2500}},
        {"[General]\ncursorShape=Underline\n", {"", 3, 10000}},
        {"[General]\ncursorShape=UNDERLINE\ncursorBlink=no\n", {"", 4, 10000}},
        {"[General]\ncursorBlink=off\n", {"", 2, 10000}},
        // Unknown shapes are the block; unreadable flags keep their defaults.
        {"[General]\ncursorShape=triangle\ncursorBlink=maybe\n", {"", 1, 10000}},
        {"[General]\nscrollbackLines=0\n", {"", 1, 0}},
        {"[General]\nscrollbackLines=-40\n", {"", 1, 0}},
        {"[General]\nscrollbackLines=1e12\n", {"", 1, orvane::kMaxScrollbackLines}},
        {"[General]\nscrollbackLines=lots\n", {"", 1, 10000}},
        {"[General]\nscrollbackLines=nan\n", {"", 1, 10000}},
        {"[General]\nscrollbackLines=\n", {"", 1, 10000}},
        {"[General]\ncopyOnSelect=yes\n", {"", 1, 10000, true}},
        {"[General]\ncopyOnSelect=maybe\n", {"", 1, 10000, false}},
    };
    for (const auto& c : cases) {
        TempConfig config;
        config.write(c.file);
        // The file's text is printed with a failure, so it names the case that broke.
        EXPECT_EQ(orvane::userTerminalSettings(), c.expected) << c.file;
    }
}

// Works with whatever fonts the host has: the built-in choice is learnt from an empty request
// rather than assumed to be DejaVu Sans Mono.
TEST(TerminalSettings, FontFamilyFallsBackUnlessMonospaceAndInstalled)
{
    const QString builtIn = orvane::terminalFontFamily({});
    ASSERT_FALSE(builtIn.isEmpty());
    EXPECT_TRUE(QFontDatabase::isFixedPitch(builtIn));
    EXPECT_EQ(orvane::terminalFontFamily(QStringLiteral("No Such Family 1234")), builtIn);
    EXPECT_EQ(orvane::terminalFontFamily(builtIn), builtIn);

    // Another monospace family is taken; a proportional one is refused.
    QString otherFixed, proportional;
    // Keeps the last non-private fixed-pitch family and the last proportional family, other than
    // the built-in one, that the font database lists.
    for (const QString& family : QFontDatabase::families()) {
        if (family == builtIn || QFontDatabase::isPrivateFamily(family))
            continue;
        (QFontDatabase::isFixedPitch(family) ? otherFixed : proportional) = family;
    }
    // A host may have only one monospace family, so this check runs only when another was found; a
    // proportional family, on the other hand, must exist.
    if (!otherFixed.isEmpty()) {
        EXPECT_EQ(orvane::terminalFontFamily(otherFixed), otherFixed);
    }
    ASSERT_FALSE(proportional.isEmpty());
    EXPECT_EQ(orvane::terminalFontFamily(proportional), builtIn);
}
