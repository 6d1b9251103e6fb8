/*
 * Checks the key encoders against tables of expected bytes: encodeKey for xterm sequences with
 * application cursor and keypad modes on and off, latinKeyAt for the US layout's key at a key
 * code, and keyCommand for the view's own editing shortcuts. Each test fills an array of cases and
 * runs every one through the function, streaming a label after a failed EXPECT_EQ so one broken
 * row is easy to find. Presses are built by aggregate initialization, so scanCode stays 0 and
 * action stays Press unless a row sets them.
 */
#include "KeyEncoding.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Short aliases keep each row on one line; combining them with | gives the Qt::KeyboardModifiers
// that KeyPress holds.
constexpr auto None = Qt::NoModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Alt = Qt::AltModifier;

}  // namespace

// The modifier parameter in the CSI 1;m and CSI n;m~ forms is expected as 1 plus Shift 1, Alt 2
// and Ctrl 4, so Ctrl+Alt+Left gives 1+2+4=7 and ESC [1;7D, and Ctrl+Shift+F12 gives 6 and ESC
// [24;6~. F13 to F20 are expected as Shift with F1 to F8: F13 matches Shift+F1's ESC [1;2P and F17
// matches Shift+F5's ESC [15;2~, while F21 sends nothing.
TEST(KeyEncoding, Table)
{
    // The name only labels a failure; appCursor becomes encodeKey's appCursorKeys, and appKeypad
    // keeps its default false for every row here.
    struct Case {
        const char* name;
        KeyPress press;
        bool appCursor;
        std::string bytes;
    } cases[] = {
        {"up", {Qt::Key_Up, None, {}}, false, "\x1b[A"},
        {"up in application mode", {Qt::Key_Up, None, {}}, true, "\x1bOA"},
        {"shift up", {Qt::Key_Up, Shift, {}}, true, "\x1b[1;2A"},
        {"ctrl alt left", {Qt::Key_Left, Ctrl | Alt, {}}, false, "\x1b[1;7D"},
        {"ctrl shift alt right", {Qt::Key_Right, Ctrl | Shift | Alt, {}}, false, "\x1b[1;8C"},
        {"home", {Qt::Key_Home, None, {}}, false, "\x1b[H"},
        {"end in application mode", {Qt::Key_End, None, {}}, true, "\x1bOF"},
        {"ctrl page up", {Qt::Key_PageUp, Ctrl, {}}, false, "\x1b[5;5~"},
        {"page down", {Qt::Key_PageDown, None, {}}, false, "\x1b[6~"},
        {"forward delete", {Qt::Key_Delete, None, {}}, false, "\x1b[3~"},
        {"ctrl delete", {Qt::Key_Delete, Ctrl, {}}, false, "\x1b[3;5~"},
        {"back tab", {Qt::Key_Backtab, Shift, {}}, false, "\x1b[Z"},
        {"f1", {Qt::Key_F1, None, {}}, false, "\x1bOP"},
        {"f1 in application mode", {Qt::Key_F1, None, {}}, true, "\x1bOP"},
        {"shift f4", {Qt::Key_F4, Shift, {}}, false, "\x1b[1;2S"},
        {"ctrl f1", {Qt::Key_F1, Ctrl, {}}, false, "\x1b[1;5P"},
        {"f5", {Qt::Key_F5, None, {}}, false, "\x1b[15~"},
        {"shift f5", {Qt::Key_F5, Shift, {}}, false, "\x1b[15;2~"},
        {"ctrl f5", {Qt::Key_F5, Ctrl, {}}, false, "\x1b[15;5~"},
        {"alt f5", {Qt::Key_F5, Alt, {}}, false, "\x1b[15;3~"},
        {"ctrl shift f12", {Qt::Key_F12, Ctrl | Shift, {}}, false, "\x1b[24;6~"},
        {"alt insert", {Qt::Key_Insert, Alt, {}}, false, "\x1b[2;3~"},
        {"f11", {Qt::Key_F11, None, {}}, false, "\x1b[23~"},
        {"f12", {Qt::Key_F12, None, {}}, false, "\x1b[24~"},
        {"return", {Qt::Key_Return, None, "\r"}, false, "\r"},
        {"shift return", {Qt::Key_Return, Shift, "\r"}, false, "\r"},
        {"alt return", {Qt::Key_Return, Alt, "\r"}, false, "\x1b\r"},
        {"alt keypad enter", {Qt::Key_Enter, Alt | Qt::KeypadModifier, "\r"}, false, "\x1b\r"},
        {"alt backspace", {Qt::Key_Backspace, Alt, "\b"}, false, "\x1b\x7f"},
        {"ctrl backspace", {Qt::Key_Backspace, Ctrl, {}}, false, "\x08"},
        {"ctrl alt backspace", {Qt::Key_Backspace, Ctrl | Alt, {}}, false, "\x1b\x08"},
        {"insert", {Qt::Key_Insert, None, {}}, false, "\x1b[2~"},
        {"keypad 5 without num lock", {Qt::Key_Clear, Qt::KeypadModifier, {}}, false, "\x1b[E"},
        {"keypad enter", {Qt::Key_Enter, Qt::KeypadModifier, "\r"}, false, "\r"},
        {"tab", {Qt::Key_Tab, None, "\t"}, false, "\t"},
        {"backspace", {Qt::Key_Backspace, None, "\b"}, false, "\x7f"},
        {"escape", {Qt::Key_Escape, None, "\x1b"}, false, "\x1b"},
        {"ctrl c", {Qt::Key_C, Ctrl, "\x03"}, false, "\x03"},
        {"ctrl a", {Qt::Key_A, Ctrl, "\x01"}, false, "\x01"},
        {"ctrl space", {Qt::Key_Space, Ctrl, " "}, false, std::string(1, '\0')},
        {"ctrl shift 2 (at sign)", {Qt::Key_At, Ctrl | Shift, {}}, false, std::string(1, '\0')},
        {"ctrl [", {Qt::Key_BracketLeft, Ctrl, "\x1b"}, false, "\x1b"},
        {"ctrl ; types itself", {Qt::Key_Semicolon, Ctrl, {}}, false, ";"},
        {"ctrl comma types itself", {Qt::Key_Comma, Ctrl, ","}, false, ","},
        {"ctrl 1 types itself", {Qt::Key_1, Ctrl, "1"}, false, "1"},
        {"ctrl 3 is escape", {Qt::Key_3, Ctrl, "3"}, false, "\x1b"},
        {"ctrl slash", {Qt::Key_Slash, Ctrl, "/"}, false, "\x1f"},
        {"ctrl 8 is delete", {Qt::Key_8, Ctrl, "8"}, false, "\x7f"},
        {"alt a as meta", {Qt::Key_A, Alt, "a"}, false, "\x1b" "a"},
        {"alt shift a", {Qt::Key_A, Alt | Shift, "A"}, false, "\x1b" "A"},
        {"alt a producing a letter with an accent", {Qt::Key_A, Alt, "\xc3\xa5"}, false, "\x1b" "a"},
        {"alt l producing an at sign", {Qt::Key_L, Alt, "@"}, false, "@"},
        {"alt shift e producing the euro sign", {Qt::Key_E, Alt | Shift, "\xe2\x82\xac"}, false, "\xe2\x82\xac"},
        {"plain letter", {Qt::Key_A, None, "a"}, false, "a"},
        {"text from a layout", {Qt::Key_Odiaeresis, None, "\xc3\xb6"}, false, "\xc3\xb6"},
        {"modifier alone", {Qt::Key_Shift, Shift, {}}, false, ""},
        {"f13", {Qt::Key_F13, None, {}}, false, "\x1b[1;2P"},
        {"f14", {Qt::Key_F14, None, {}}, false, "\x1b[1;2Q"},
        {"f15", {Qt::Key_F15, None, {}}, false, "\x1b[1;2R"},
        {"f16", {Qt::Key_F16, None, {}}, false, "\x1b[1;2S"},
        {"f17", {Qt::Key_F17, None, {}}, false, "\x1b[15;2~"},
        {"f18", {Qt::Key_F18, None, {}}, false, "\x1b[17;2~"},
        {"f19", {Qt::Key_F19, None, {}}, false, "\x1b[18;2~"},
        {"f20", {Qt::Key_F20, Shift, {}}, false, "\x1b[19;2~"},
        {"f21 is not sent", {Qt::Key_F21, None, {}}, false, ""},
        // A layout that is not Latin: Ctrl takes the Latin letter at the key's place (key code
        // 54 is C, 38 is A on the US layout); without Ctrl the key types its own letter.
        {"ctrl cyrillic es", {0x421, Ctrl, "\xd1\x81", 54}, false, "\x03"},
        {"ctrl shift cyrillic ef", {0x424, Ctrl | Shift, "\xd0\xa4", 38}, false, "\x01"},
        {"cyrillic es", {0x421, None, "\xd1\x81", 54}, false, "\xd1\x81"},
        {"ctrl cyrillic es at an unknown place", {0x421, Ctrl, "\xd1\x81", 0}, false, "\xd1\x81"},
        {"ctrl on a non-letter key sends no control code",
         {0x20AC, Ctrl, "\xe2\x82\xac", 26},
         false,
         "\xe2\x82\xac"},
    };
    // EXPECT_EQ, unlike ASSERT_EQ, goes on after a mismatch, so one run reports every failing row.
    for (const auto& c : cases)
        EXPECT_EQ(encodeKey(c.press, c.appCursor), c.bytes) << c.name;
}

// The keypad in application mode sends what xterm sends; in numeric mode, and with Ctrl or Alt,
// it types as before.
TEST(KeyEncoding, ApplicationKeypad)
{
    // The keypad modifier is all that tells the keypad's 5 from the main keyboard's 5, since both
    // report Qt::Key_5 and the text "5".
    constexpr auto Pad = Qt::KeypadModifier;
    // Each press is encoded twice: application holds the bytes expected with appKeypad true,
    // numeric those with it false. Rows where the two match are keys the mode leaves alone, such
    // as Ctrl+5 sending 0x1d either way.
    struct Case {
        KeyPress press;
        std::string application;
        std::string numeric;
    } cases[] = {
        {{Qt::Key_0, Pad, "0"}, "\x1bOp", "0"},
        {{Qt::Key_5, Pad, "5"}, "\x1bOu", "5"},
        {{Qt::Key_9, Pad, "9"}, "\x1bOy", "9"},
        {{Qt::Key_Enter, Pad, "\r"}, "\x1bOM", "\r"},
        {{Qt::Key_Plus, Pad, "+"}, "\x1bOk", "+"},
        {{Qt::Key_Minus, Pad, "-"}, "\x1bOm", "-"},
        {{Qt::Key_Asterisk, Pad, "*"}, "\x1bOj", "*"},
        {{Qt::Key_Slash, Pad, "/"}, "\x1bOo", "/"},
        {{Qt::Key_Period, Pad, "."}, "\x1bOn", "."},
        {{Qt::Key_Comma, Pad, ","}, "\x1bOl", ","},
        {{Qt::Key_Equal, Pad, "="}, "\x1bOX", "="},
        {{Qt::Key_Insert, Pad, {}}, "\x1b[2~", "\x1b[2~"}, // Num Lock off: the editing keys
        {{Qt::Key_5, Pad | Ctrl, "5"}, "\x1d", "\x1d"},  // as Ctrl+5 on the main keys
        {{Qt::Key_Enter, Pad | Alt, "\r"}, "\x1b\r", "\x1b\r"},
        // The same characters from the main keyboard are not the keypad's.
        {{Qt::Key_5, None, "5"}, "5", "5"},
        {{Qt::Key_Return, None, "\r"}, "\r", "\r"},
        {{Qt::Key_Plus, Shift, "+"}, "+", "+"},
    };
    // appCursorKeys is false in both calls, so only the keypad mode differs between the two
    // expectations; the key's text labels a failure, as these rows have no name.
    for (const auto& c : cases) {
        EXPECT_EQ(encodeKey(c.press, false, true), c.application) << c.press.text.toStdString();
        EXPECT_EQ(encodeKey(c.press, false, false), c.numeric) << c.press.text.toStdString();
    }
}

// The rows probe both ends of each run of keys: codes 10 to 19 give 1 to 0, 20 and 21 give '-' and
// '=', 24 to 33 give Q to P, 38 to 46 give A to L, and 52 to 58 give Z to M.
TEST(KeyEncoding, LatinKeyAtThePlaceOfAKey)
{
    // The zero rows sit just outside those runs (9, 22, 34, 47, 59), plus 0 and the largest
    // quint32, so any code beyond the runs must give 0. Code 47 is the key that KeyProtocol_test
    // names kSemicolon, which has US characters but is not a letter, digit, '-' or '='.
    const std::pair<quint32, int> cases[] = {
        {10, Qt::Key_1},
        {18, Qt::Key_9},
        {19, Qt::Key_0},
        {20, Qt::Key_Minus},
        {21, Qt::Key_Equal},
        {24, Qt::Key_Q},
        {33, Qt::Key_P},
        {38, Qt::Key_A},
        {46, Qt::Key_L},
        {52, Qt::Key_Z},
        {58, Qt::Key_M},
        {0, 0},
        {9, 0},
        {22, 0},
        {34, 0},
        {47, 0},
        {59, 0},
        {0xFFFFFFFF, 0},
    };
    // Structured bindings unpack each pair, and the key code labels a failure.
    for (const auto& [code, key] : cases)
        EXPECT_EQ(latinKeyAt(code), key) << code;
}

// The None rows set the limits: Ctrl+C alone is not Copy, because the Table test expects it to
// send 0x03 to the program; Super with Shift added is not Copy; and Super with a letter other than
// C, V or A is not a command.
TEST(KeyEncoding, EditingCommands)
{
    // These rows have no name, so the Qt key value is printed as a number when one fails.
    struct Case {
        KeyPress press;
        KeyCommand command;
    } cases[] = {
        {{Qt::Key_C, Qt::MetaModifier, {}}, KeyCommand::Copy},
        {{Qt::Key_C, Ctrl | Shift, {}}, KeyCommand::Copy},
        {{Qt::Key_V, Qt::MetaModifier, {}}, KeyCommand::Paste},
        {{Qt::Key_V, Ctrl | Shift, {}}, KeyCommand::Paste},
        {{Qt::Key_A, Qt::MetaModifier, {}}, KeyCommand::SelectAll},
        {{Qt::Key_Insert, Shift, {}}, KeyCommand::PastePrimary},
        {{Qt::Key_C, Ctrl, "\x03"}, KeyCommand::None},
        {{Qt::Key_C, Qt::MetaModifier | Shift, {}}, KeyCommand::None},
        {{Qt::Key_T, Qt::MetaModifier, {}}, KeyCommand::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyCommand(c.press), c.command) << c.press.key;
}
