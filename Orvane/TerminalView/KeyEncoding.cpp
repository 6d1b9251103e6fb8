#include "KeyEncoding.h"

#include <QList>

#include <optional>
#include <string_view>

namespace orvane {

namespace {

constexpr char ESC = 0x1B;

// The character of a key as if only Shift applied (letters come from Qt upper-case).
QString ignoringModifiers(const KeyPress& p)
{
    if (p.key <= 0 || p.key >= 0x110000 || p.key < 0x20)
        return {};
    const char32_t c = char32_t(p.key);
    QString s = QString::fromUcs4(&c, 1);
    return p.modifiers & Qt::ShiftModifier ? s : s.toLower();
}

bool isDefaultIgnorable(char32_t c)
{
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
           (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// The final of a keypad key in application keypad mode (ESC O final), as xterm sends it.
char keypadFinal(int key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return char('p' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Enter:
    case Qt::Key_Return: return 'M';
    case Qt::Key_Plus: return 'k';
    case Qt::Key_Minus: return 'm';
    case Qt::Key_Asterisk: return 'j';
    case Qt::Key_Slash: return 'o';
    case Qt::Key_Period: return 'n';
    case Qt::Key_Comma: return 'l';  // the separator key
    case Qt::Key_Equal: return 'X';
    default: return 0;
    }
}

// The control code xterm sends for Ctrl with an ASCII key, or -1 for a key that has none.
int controlCode(int key)
{
    if ((key >= 0x40 && key <= 0x5F) || (key >= 0x61 && key <= 0x7E))
        return key & 0x1F;
    switch (key) {
    case ' ':
    case '`':
    case '2': return 0;
    case '3': return 0x1B;
    case '4': return 0x1C;
    case '5': return 0x1D;
    case '6': return 0x1E;
    case '7':
    case '/': return 0x1F;
    case '8':
    case '?': return 0x7F;
    default: return -1;
    }
}

}  // namespace

std::optional<UsKey> usKeyAt(quint32 scanCode)
{
    // Key codes of the US layout's rows: the digits, then Q to ], A to ` and \ to /.
    struct Row {
        quint32 first;
        std::string_view plain, shifted;
    };
    static constexpr Row rows[] = {
        {10, "1234567890-=", "!@#$%^&*()_+"},
        {24, "qwertyuiop[]", "QWERTYUIOP{}"},
        {38, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
        {51, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    };
    for (const Row& r : rows)
        if (scanCode >= r.first && scanCode < r.first + r.plain.size())
            return UsKey{r.plain[scanCode - r.first], r.shifted[scanCode - r.first]};
    return std::nullopt;
}

int latinKeyAt(quint32 scanCode)
{
    const auto us = usKeyAt(scanCode);
    if (!us)
        return 0;
    const char c = us->plain;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    return (c >= '0' && c <= '9') || c == '-' || c == '=' ? c : 0;
}

std::string encodeKey(const KeyPress& p, bool appCursorKeys, bool appKeypad)
{
    const bool shift = p.modifiers & Qt::ShiftModifier;
    const bool alt = p.modifiers & Qt::AltModifier;
    const bool ctrl = p.modifiers & Qt::ControlModifier;
    const int m = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);

    // 0. The keypad in application mode.
    if (appKeypad && (p.modifiers & Qt::KeypadModifier) && !alt && !ctrl)
        if (const char final = keypadFinal(p.key))
            return std::string{ESC, 'O', final};

    // 1. Special keys. With modifiers, xterm puts their number in: CSI 1;m A for the cursor
    // keys, CSI 1;m P for F1 to F4, CSI n;m ~ for the others.
    char cursorFinal = 0;
    int tilde = 0;
    switch (p.key) {
    case Qt::Key_Up: cursorFinal = 'A'; break;
    case Qt::Key_Down: cursorFinal = 'B'; break;
    case Qt::Key_Right: cursorFinal = 'C'; break;
    case Qt::Key_Left: cursorFinal = 'D'; break;
    case Qt::Key_Home: cursorFinal = 'H'; break;
    case Qt::Key_End: cursorFinal = 'F'; break;
    case Qt::Key_Clear: cursorFinal = 'E'; break;  // the keypad's 5 without Num Lock
    case Qt::Key_F1: cursorFinal = 'P'; break;
    case Qt::Key_F2: cursorFinal = 'Q'; break;
    case Qt::Key_F3: cursorFinal = 'R'; break;
    case Qt::Key_F4: cursorFinal = 'S'; break;
    case Qt::Key_Insert: tilde = 2; break;
    case Qt::Key_Delete: tilde = 3; break;
    case Qt::Key_PageUp: tilde = 5; break;
    case Qt::Key_PageDown: tilde = 6; break;
    case Qt::Key_F5: tilde = 15; break;
    case Qt::Key_F6: tilde = 17; break;
    case Qt::Key_F7: tilde = 18; break;
    case Qt::Key_F8: tilde = 19; break;
    case Qt::Key_F9: tilde = 20; break;
    case Qt::Key_F10: tilde = 21; break;
    case Qt::Key_F11: tilde = 23; break;
    case Qt::Key_F12: tilde = 24; break;
    case Qt::Key_Backtab: return "\x1b[Z";
    // F13 to F20 as the xterm terminal description has them (Shift with F1 to F8).
    case Qt::Key_F13: return "\x1b[1;2P";
    case Qt::Key_F14: return "\x1b[1;2Q";
    case Qt::Key_F15: return "\x1b[1;2R";
    case Qt::Key_F16: return "\x1b[1;2S";
    case Qt::Key_F17: return "\x1b[15;2~";
    case Qt::Key_F18: return "\x1b[17;2~";
    case Qt::Key_F19: return "\x1b[18;2~";
    case Qt::Key_F20: return "\x1b[19;2~";
    default: break;
    }
    if (tilde)
        return "\x1b[" + std::to_string(tilde) + (m == 1 ? std::string() : ";" + std::to_string(m)) + "~";
    if (cursorFinal) {
        const bool function = cursorFinal >= 'P';
        if (m == 1)
            return std::string{ESC, function || appCursorKeys ? 'O' : '[', cursorFinal};
        return std::string("\x1b[1;") + std::to_string(m) + cursorFinal;
    }

    // 2. Keys that always send the same byte; Alt puts ESC before Return and Backspace.
    const std::string meta = alt && !ctrl ? std::string(1, ESC) : std::string();
    switch (p.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return meta + "\r";
    case Qt::Key_Tab: return "\t";
    // Ctrl+Backspace erases a word in many programs: it sends BS, as xterm and kitty do.
    case Qt::Key_Backspace: return (alt ? std::string(1, ESC) : std::string()) + (ctrl ? "\x08" : "\x7f");
    case Qt::Key_Escape: return "\x1b";
    default: break;
    }

    // 3. Control: the ASCII character of the key, masked to a control code where xterm has
    // one; other punctuation and digits type themselves (Ctrl+; is ";"). A letter of a layout
    // that is not Latin counts as the Latin letter at its place (Ctrl+С is Ctrl+C).
    if (ctrl && p.key >= 0x20 && p.key < 0x80) {
        const int code = controlCode(p.key);
        return std::string(1, char(code >= 0 ? code : p.key));
    }
    if (ctrl && p.key >= 0x80 && p.key < 0x110000 && QChar::isLetter(char32_t(p.key)))
        if (const int latin = latinKeyAt(p.scanCode); latin >= Qt::Key_A && latin <= Qt::Key_Z)
            return std::string(1, char(latin & 0x1F));

    // 4. Alt as Meta, unless the combination types an ordinary character.
    if (alt && !ctrl) {
        const QString u = ignoringModifiers(p);
        const QString& t = p.text;
        if (!u.isEmpty() && !t.isEmpty()) {
            bool special = t == u;
            for (const uint c : t.toUcs4())
                special |= c < 0x20 || (c > 0x7F && c != 0x20AC) || isDefaultIgnorable(c);
            if (special)
                return ESC + utf8(u);
        }
    }

    // 5. What the key produced.
    return utf8(p.text);
}

KeyCommand keyCommand(const KeyPress& p)
{
    const Qt::KeyboardModifiers mods = p.modifiers & (Qt::ShiftModifier | Qt::ControlModifier |
                                                      Qt::AltModifier | Qt::MetaModifier);
    if (p.key == Qt::Key_Insert && mods == Qt::ShiftModifier)
        return KeyCommand::PastePrimary;
    if (mods != Qt::MetaModifier && mods != (Qt::ControlModifier | Qt::ShiftModifier))
        return KeyCommand::None;
    switch (p.key) {
    case Qt::Key_C: return KeyCommand::Copy;
    case Qt::Key_V: return KeyCommand::Paste;
    case Qt::Key_A: return KeyCommand::SelectAll;
    default: return KeyCommand::None;
    }
}

}  // namespace orvane
