// Keys as the progressive keyboard protocol reports them: CSI code[:shifted[:base]] ;
// modifiers[:event] ; text u, or CSI number ~ and CSI 1 ; modifiers letter for the keys that
// have those forms, for a program that asked (CSI > flags u).
#include "KeyEncoding.h"
#include "KeyboardModes.h"

#include <QList>

#include <optional>
#include <string_view>

namespace orvane {

namespace {

struct Code {
    uint32_t number;
    char final;  // 'u', '~', or the letter of CSI 1 ; m letter
};

constexpr uint32_t kShift = 1, kAlt = 2, kCtrl = 4, kSuper = 8, kHyper = 16;

uint32_t modifierBits(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? kShift : 0) | (m & Qt::AltModifier ? kAlt : 0) |
           (m & Qt::ControlModifier ? kCtrl : 0) | (m & Qt::MetaModifier ? kSuper : 0);
}

// Modifier and lock keys, reported only when every key is, with the bit each one is.
std::optional<std::pair<Code, uint32_t>> modifierKey(int key, quint32 scan)
{
    switch (key) {
    case Qt::Key_Shift: return {{{scan == 62 ? 57447u : 57441u, 'u'}, kShift}};
    case Qt::Key_Control: return {{{scan == 105 ? 57448u : 57442u, 'u'}, kCtrl}};
    case Qt::Key_Alt: return {{{scan == 108 ? 57449u : 57443u, 'u'}, kAlt}};
    case Qt::Key_Meta: return {{{scan == 134 ? 57450u : 57444u, 'u'}, kSuper}};
    case Qt::Key_Super_L: return {{{57444, 'u'}, kSuper}};
    case Qt::Key_Super_R: return {{{57450, 'u'}, kSuper}};
    case Qt::Key_Hyper_L: return {{{57445, 'u'}, kHyper}};
    case Qt::Key_Hyper_R: return {{{57451, 'u'}, kHyper}};
    case Qt::Key_AltGr: return {{{57453, 'u'}, 0}};
    case Qt::Key_CapsLock: return {{{57358, 'u'}, 0}};
    case Qt::Key_ScrollLock: return {{{57359, 'u'}, 0}};
    case Qt::Key_NumLock: return {{{57360, 'u'}, 0}};
    default: return std::nullopt;
    }
}

std::optional<Code> keypadKey(int key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return Code{57399u + uint32_t(key - Qt::Key_0), 'u'};
    switch (key) {
    case Qt::Key_Period: return Code{57409, 'u'};
    case Qt::Key_Slash: return Code{57410, 'u'};
    case Qt::Key_Asterisk: return Code{57411, 'u'};
    case Qt::Key_Minus: return Code{57412, 'u'};
    case Qt::Key_Plus: return Code{57413, 'u'};
    case Qt::Key_Enter:
    case Qt::Key_Return: return Code{57414, 'u'};
    case Qt::Key_Equal: return Code{57415, 'u'};
    case Qt::Key_Comma: return Code{57416, 'u'};
    case Qt::Key_Left: return Code{57417, 'u'};
    case Qt::Key_Right: return Code{57418, 'u'};
    case Qt::Key_Up: return Code{57419, 'u'};
    case Qt::Key_Down: return Code{57420, 'u'};
    case Qt::Key_PageUp: return Code{57421, 'u'};
    case Qt::Key_PageDown: return Code{57422, 'u'};
    case Qt::Key_Home: return Code{57423, 'u'};
    case Qt::Key_End: return Code{57424, 'u'};
    case Qt::Key_Insert: return Code{57425, 'u'};
    case Qt::Key_Delete: return Code{57426, 'u'};
    case Qt::Key_Clear: return Code{1, 'E'};
    default: return std::nullopt;
    }
}

// Keys that type no text, with their numbers in the protocol's table.
std::optional<Code> functionalKey(const KeyPress& p)
{
    if (p.modifiers & Qt::KeypadModifier)
        if (auto k = keypadKey(p.key))
            return k;
    if (p.key >= Qt::Key_F13 && p.key <= Qt::Key_F35)
        return Code{57376u + uint32_t(p.key - Qt::Key_F13), 'u'};
    switch (p.key) {
    case Qt::Key_Escape: return Code{27, 'u'};
    case Qt::Key_Return:
    case Qt::Key_Enter: return Code{13, 'u'};
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Code{9, 'u'};
    case Qt::Key_Backspace: return Code{127, 'u'};
    case Qt::Key_Insert: return Code{2, '~'};
    case Qt::Key_Delete: return Code{3, '~'};
    case Qt::Key_Left: return Code{1, 'D'};
    case Qt::Key_Right: return Code{1, 'C'};
    case Qt::Key_Up: return Code{1, 'A'};
    case Qt::Key_Down: return Code{1, 'B'};
    case Qt::Key_PageUp: return Code{5, '~'};
    case Qt::Key_PageDown: return Code{6, '~'};
    case Qt::Key_Home: return Code{1, 'H'};
    case Qt::Key_End: return Code{1, 'F'};
    case Qt::Key_Clear: return Code{1, 'E'};
    case Qt::Key_F1: return Code{1, 'P'};
    case Qt::Key_F2: return Code{1, 'Q'};
    case Qt::Key_F3: return Code{13, '~'};  // CSI 1;m R would read as a cursor position report
    case Qt::Key_F4: return Code{1, 'S'};
    case Qt::Key_F5: return Code{15, '~'};
    case Qt::Key_F6: return Code{17, '~'};
    case Qt::Key_F7: return Code{18, '~'};
    case Qt::Key_F8: return Code{19, '~'};
    case Qt::Key_F9: return Code{20, '~'};
    case Qt::Key_F10: return Code{21, '~'};
    case Qt::Key_F11: return Code{23, '~'};
    case Qt::Key_F12: return Code{24, '~'};
    case Qt::Key_Print: return Code{57361, 'u'};
    case Qt::Key_Pause: return Code{57362, 'u'};
    case Qt::Key_Menu: return Code{57363, 'u'};
    case Qt::Key_MediaPlay: return Code{57428, 'u'};
    case Qt::Key_MediaPause: return Code{57429, 'u'};
    case Qt::Key_MediaTogglePlayPause: return Code{57430, 'u'};
    case Qt::Key_MediaStop: return Code{57432, 'u'};
    case Qt::Key_MediaNext: return Code{57435, 'u'};
    case Qt::Key_MediaPrevious: return Code{57436, 'u'};
    case Qt::Key_MediaRecord: return Code{57437, 'u'};
    case Qt::Key_VolumeDown: return Code{57438, 'u'};
    case Qt::Key_VolumeUp: return Code{57439, 'u'};
    case Qt::Key_VolumeMute: return Code{57440, 'u'};
    default: return std::nullopt;
    }
}

char32_t lower(char32_t c)
{
    return char32_t(QChar::toLower(uint(c)));
}

// The key's number: the character it types without Shift, in lower case. Qt names a shifted
// punctuation key by what it types ("!" for Shift+1); where the US layout has that character
// at the key's place, the unshifted one is taken from there.
uint32_t textKeyCode(const KeyPress& p)
{
    if (p.key < 0x20 || p.key >= 0x110000)
        return 0;
    const auto c = char32_t(p.key);
    if (!QChar::isLetter(uint(c)) && (p.modifiers & Qt::ShiftModifier))
        if (const auto us = usKeyAt(p.scanCode); us && char32_t(us->shifted) == c)
            return uint32_t(static_cast<unsigned char>(us->plain));
    return uint32_t(lower(c));
}

// The text of a key, when it types printable text.
std::u32string printableText(const QString& text)
{
    std::u32string out;
    for (const uint c : text.toUcs4()) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return {};
        out += char32_t(c);
    }
    return out;
}

std::string csi(const std::string& key, uint32_t mods, KeyAction action, const std::u32string& text, char final)
{
    std::string field = mods == 0 && action == KeyAction::Press
                            ? std::string()
                            : std::to_string(1 + mods) +
                                  (action == KeyAction::Press ? "" : ":" + std::to_string(int(action)));
    std::string textField;
    for (const char32_t c : text)
        textField += (textField.empty() ? "" : ":") + std::to_string(uint32_t(c));
    std::string out = "\x1b[" + key;
    if (!field.empty() || !textField.empty())
        out += ";" + field;
    if (!textField.empty())
        out += ";" + textField;
    return out + final;
}

}  // namespace

std::string encodeProtocolKey(const KeyPress& p, uint8_t flags, bool appCursorKeys, bool appKeypad)
{
    const bool all = flags & kReportAllKeys;
    const bool disambiguate = all || (flags & kDisambiguateKeys);
    KeyAction action = p.action;
    if (!(flags & kReportKeyEvents)) {
        if (action == KeyAction::Release)
            return {};
        action = KeyAction::Press;
    }
    uint32_t mods = modifierBits(p.modifiers);

    if (const auto modifier = modifierKey(p.key, p.scanCode)) {
        if (!all)
            return {};
        // The modifier's own bit is on while it is held: set by its press, gone at its release.
        mods = action == KeyAction::Release ? mods & ~modifier->second : mods | modifier->second;
        return csi(std::to_string(modifier->first.number), mods, action, {}, 'u');
    }

    const std::optional<Code> functional = functionalKey(p);
    const uint32_t code = functional ? functional->number : textKeyCode(p);
    const std::u32string text =
        functional || (mods & (kAlt | kCtrl | kSuper)) ? std::u32string() : printableText(p.text);
    if (code == 0)  // a key the protocol has no number for: as it types
        return action == KeyAction::Release ? std::string() : encodeKey(p, appCursorKeys, appKeypad);
    // Enter, Tab and Backspace stay as they were unless every key is reported: a shell left
    // with the flags on by a program that crashed still takes "reset" and Enter.
    const bool c0 = functional && functional->final == 'u' && (code == 13 || code == 9 || code == 127);

    if (!all) {
        if (action == KeyAction::Release) {
            if (c0)
                return {};
        } else if (!text.empty()) {
            return p.text.toStdString();
        } else if (c0 && mods == 0) {
            return code == 13 ? "\r" : code == 9 ? "\t" : "\x7f";
        } else if (!disambiguate) {
            return encodeKey(p, appCursorKeys, appKeypad);
        }
    }

    if (functional && functional->final != 'u') {
        if (functional->final == '~')
            return csi(std::to_string(functional->number), mods, action, {}, '~');
        if (mods == 0 && action == KeyAction::Press)
            return std::string("\x1b[") + functional->final;
        return csi("1", mods, action, {}, functional->final);
    }

    std::string key = std::to_string(code);
    if ((flags & kReportAlternateKeys) && !functional) {
        const char32_t shifted = (mods & kShift) && p.key > 0x20 && p.key < 0x110000
                                     ? (QChar::isLetter(uint(p.key)) ? char32_t(QChar::toUpper(uint(code)))
                                                                     : char32_t(p.key))
                                     : 0;
        const auto us = usKeyAt(p.scanCode);
        const uint32_t base = us ? uint32_t(static_cast<unsigned char>(us->plain)) : 0;
        const bool withShifted = shifted != 0 && shifted != code;
        const bool withBase = base != 0 && base != code;
        if (withShifted || withBase)
            key += ":" + (withShifted ? std::to_string(uint32_t(shifted)) : std::string()) +
                   (withBase ? ":" + std::to_string(base) : std::string());
    }
    const bool withText = all && (flags & kReportKeyText) && action != KeyAction::Release;
    return csi(key, mods, action, withText ? text : std::u32string(), 'u');
}

}  // namespace orvane
