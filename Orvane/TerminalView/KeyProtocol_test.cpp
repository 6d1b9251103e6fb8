// The progressive keyboard protocol, flag by flag, against the examples its authors publish.
#include "KeyEncoding.h"
#include "KeyboardModes.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Release and Repeat fill KeyPress's last member, so any row that uses them must also give the
// text and the scan code first.
constexpr auto None = Qt::NoModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Super = Qt::MetaModifier;
constexpr auto Keypad = Qt::KeypadModifier;
constexpr auto Release = KeyAction::Release;
constexpr auto Repeat = KeyAction::Repeat;

// Rows combine these flags with |, as D | E. With K, encodeProtocolKey also turns on
// disambiguation, so K rows leave D out.
constexpr uint8_t D = kDisambiguateKeys, E = kReportKeyEvents, A = kReportAlternateKeys, K = kReportAllKeys,
                  T = kReportKeyText;

// Key codes of the US layout (evdev + 8).
constexpr quint32 kA = 38, kC = 54, k3 = 12, kSemicolon = 47, kLeftShift = 50, kRightCtrl = 105;

}  // namespace

// The modifier field is 1 plus Shift 1, Alt 2, Ctrl 4 and Super 8, so Ctrl+Alt+a gives 7 and ESC
// [97;7u. The key number is the unshifted lower-case character: 97 for both a and A, and 51 for
// Ctrl+Shift+# at k3, taken from the US layout's unshifted '3'. With D alone, text typed without
// Ctrl, Alt or Super goes out as typed, and Enter, Tab and Backspace stay bare until a modifier
// joins them.
TEST(KeyProtocol, EachFlagAsItsPublishedExamplesShowIt)
{
    // A modifier key's own bit follows its state. Right Ctrl pressed alone reports 1+4=5, and left
    // Shift released while Shift still shows as held reports 1, written 1:3 with the release
    // event. With K and T, a plain "a" gives ESC [97;;97u, because the text field needs the empty
    // modifier field in front of it.
    struct Case {
        const char* name;
        uint8_t flags;
        KeyPress press;
        // With A, ESC [1089::99;5u leaves the shifted field empty, since Shift is not held, and
        // adds 99, the US 'c' at kC, as the base key, because it differs from 1089.
        std::string bytes;
    } cases[] = {
        // Disambiguate: Esc and keys with Ctrl, Alt or Super become CSI u; text stays text.
        {"esc", D, {Qt::Key_Escape, None, "\x1b"}, "\x1b[27u"},
        {"a", D, {Qt::Key_A, None, "a", kA}, "a"},
        {"shift a types A", D, {Qt::Key_A, Shift, "A", kA}, "A"},
        {"ctrl a", D, {Qt::Key_A, Ctrl, "\x01", kA}, "\x1b[97;5u"},
        {"alt a", D, {Qt::Key_A, Alt, "a", kA}, "\x1b[97;3u"},
        {"ctrl alt a", D, {Qt::Key_A, Ctrl | Alt, "\x01", kA}, "\x1b[97;7u"},
        {"shift alt a", D, {Qt::Key_A, Shift | Alt, "A", kA}, "\x1b[97;4u"},
        {"super a", D, {Qt::Key_A, Super, "a", kA}, "\x1b[97;9u"},
        {"ctrl c is no interrupt", D, {Qt::Key_C, Ctrl, "\x03", kC}, "\x1b[99;5u"},
        {"ctrl shift i", D, {Qt::Key_I, Ctrl | Shift, "\t", 31}, "\x1b[105;6u"},
        {"ctrl shift 3 is the 3 key", D, {Qt::Key_NumberSign, Ctrl | Shift, "#", k3}, "\x1b[51;6u"},
        {"ctrl shift ; is the ; key", D, {Qt::Key_Colon, Ctrl | Shift, ":", kSemicolon}, "\x1b[59;6u"},
        {"space", D, {Qt::Key_Space, None, " ", 65}, " "},
        {"ctrl space", D, {Qt::Key_Space, Ctrl, "", 65}, "\x1b[32;5u"},
        {"enter stays", D, {Qt::Key_Return, None, "\r"}, "\r"},
        {"tab stays", D, {Qt::Key_Tab, None, "\t"}, "\t"},
        {"backspace stays", D, {Qt::Key_Backspace, None, "\x7f"}, "\x7f"},
        {"shift enter", D, {Qt::Key_Return, Shift, "\r"}, "\x1b[13;2u"},
        {"ctrl enter", D, {Qt::Key_Return, Ctrl, "\r"}, "\x1b[13;5u"},
        {"shift tab", D, {Qt::Key_Backtab, Shift, ""}, "\x1b[9;2u"},
        {"ctrl backspace", D, {Qt::Key_Backspace, Ctrl, "\x08"}, "\x1b[127;5u"},
        {"up", D, {Qt::Key_Up, None, ""}, "\x1b[A"},
        {"ctrl up", D, {Qt::Key_Up, Ctrl, ""}, "\x1b[1;5A"},
        {"f1", D, {Qt::Key_F1, None, ""}, "\x1b[P"},
        {"f3 is not a position report", D, {Qt::Key_F3, Ctrl, ""}, "\x1b[13;5~"},
        {"shift f5", D, {Qt::Key_F5, Shift, ""}, "\x1b[15;2~"},
        {"f13", D, {Qt::Key_F13, None, ""}, "\x1b[57376u"},
        {"keypad 5", D, {Qt::Key_5, Keypad, "5"}, "\x1b[57404u"},
        {"keypad enter", D, {Qt::Key_Enter, Keypad, "\r"}, "\x1b[57414u"},
        {"a shift key alone says nothing", D, {Qt::Key_Shift, None, "", kLeftShift}, ""},
        {"a release is not asked for", D, {Qt::Key_A, None, "a", kA, Release}, ""},
        {"a letter of another layout", D, {0x421, None, "\u0441", kC}, "\u0441"},
        {"ctrl with it", D, {0x421, Ctrl, "\x03", kC}, "\x1b[1089;5u"},

        // Event types: repeats and releases; Enter, Tab and Backspace release silently.
        {"a press", D | E, {Qt::Key_A, None, "a", kA}, "a"},
        {"a repeat", D | E, {Qt::Key_A, None, "a", kA, Repeat}, "a"},
        {"a release", D | E, {Qt::Key_A, None, "a", kA, Release}, "\x1b[97;1:3u"},
        {"ctrl a release", D | E, {Qt::Key_A, Ctrl, "\x01", kA, Release}, "\x1b[97;5:3u"},
        {"enter release", D | E, {Qt::Key_Return, None, "\r", 36, Release}, ""},
        {"up repeat", D | E, {Qt::Key_Up, None, "", 111, Repeat}, "\x1b[1;1:2A"},
        {"up release", D | E, {Qt::Key_Up, None, "", 111, Release}, "\x1b[1;1:3A"},
        {"f5 release", D | E, {Qt::Key_F5, None, "", 71, Release}, "\x1b[15;1:3~"},
        {"esc release", D | E, {Qt::Key_Escape, None, "\x1b", 9, Release}, "\x1b[27;1:3u"},
        {"events alone keep xterm's presses", E, {Qt::Key_A, Alt, "a", kA}, "\x1b" "a"},
        {"and report releases", E, {Qt::Key_A, Alt, "a", kA, Release}, "\x1b[97;3:3u"},
        {"esc with events alone", E, {Qt::Key_Escape, None, "\x1b"}, "\x1b"},

        // Alternate keys: the shifted key with Shift, the US layout's key where it differs.
        {"ctrl shift a", D | A, {Qt::Key_A, Ctrl | Shift, "\x01", kA}, "\x1b[97:65;6u"},
        {"ctrl shift 3", D | A, {Qt::Key_NumberSign, Ctrl | Shift, "#", k3}, "\x1b[51:35;6u"},
        {"ctrl a has none", D | A, {Qt::Key_A, Ctrl, "\x01", kA}, "\x1b[97;5u"},
        {"ctrl with a Cyrillic letter names the c key", D | A, {0x421, Ctrl, "\x03", kC}, "\x1b[1089::99;5u"},

        // All keys as escape codes, modifier keys too.
        {"all: a", K, {Qt::Key_A, None, "a", kA}, "\x1b[97u"},
        {"all: shift a", K, {Qt::Key_A, Shift, "A", kA}, "\x1b[97;2u"},
        {"all: enter", K, {Qt::Key_Return, None, "\r"}, "\x1b[13u"},
        {"all: tab", K, {Qt::Key_Tab, None, "\t"}, "\x1b[9u"},
        {"all: backspace", K, {Qt::Key_Backspace, None, "\x7f"}, "\x1b[127u"},
        {"all: left shift", K, {Qt::Key_Shift, None, "", kLeftShift}, "\x1b[57441;2u"},
        {"all: right ctrl", K, {Qt::Key_Control, None, "", kRightCtrl}, "\x1b[57448;5u"},
        {"all: left shift released", K | E, {Qt::Key_Shift, Shift, "", kLeftShift, Release}, "\x1b[57441;1:3u"},
        {"all: up", K, {Qt::Key_Up, None, ""}, "\x1b[A"},

        // Associated text, with every key reported.
        {"text: a", K | T, {Qt::Key_A, None, "a", kA}, "\x1b[97;;97u"},
        {"text: shift a", K | T, {Qt::Key_A, Shift, "A", kA}, "\x1b[97;2;65u"},
        {"text: ctrl a has none", K | T, {Qt::Key_A, Ctrl, "\x01", kA}, "\x1b[97;5u"},
        {"text: shift a with its shifted key", K | T | A, {Qt::Key_A, Shift, "A", kA}, "\x1b[97:65;2;65u"},
        {"text: none on release", K | T | E, {Qt::Key_A, None, "a", kA, Release}, "\x1b[97;1:3u"},
        {"text: a letter of another layout", K | T, {0x421, None, "\u0441", kC}, "\x1b[1089;;1089u"},
    };
    // Every case passes appCursorKeys false; the last check sets it true for Up with D. Up has no
    // modifiers and no text and is not Enter, Tab or Backspace, so D skips the fallback to
    // encodeKey. It then takes the CSI form and ends as ESC [A, not ESC O A.
    for (const Case& c : cases)
        EXPECT_EQ(encodeProtocolKey(c.press, c.flags, false, false), c.bytes) << c.name;
    // Cursor key mode changes nothing once a program asked for the protocol.
    EXPECT_EQ(encodeProtocolKey({Qt::Key_Up, None, ""}, D, true, false), "\x1b[A");
}
