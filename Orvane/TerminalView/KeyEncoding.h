// Turns a key press into the bytes a terminal program expects (xterm conventions).
#pragma once

#include <QString>
#include <Qt>

#include <optional>
#include <string>

namespace orvane {

// What happened to the key: the progressive keyboard protocol tells them apart.
enum class KeyAction { Press = 1, Repeat = 2, Release = 3 };

struct KeyPress {
    int key = 0;  // Qt::Key
    Qt::KeyboardModifiers modifiers;
    QString text;  // what the key produced
    // The key's place on the keyboard (the X11 / Wayland key code, evdev + 8); 0 when unknown.
    quint32 scanCode = 0;
    KeyAction action = KeyAction::Press;
};

// The bytes for a key, or an empty string when the key sends nothing. `appKeypad` is the
// program's keypad mode (ESC =): the keypad then sends ESC O sequences instead of its characters.
std::string encodeKey(const KeyPress& press, bool appCursorKeys, bool appKeypad = false);

// The bytes for a key under the progressive keyboard protocol's `flags` (KeyboardFlag, not 0):
// a press, repeat or release as the protocol reports it, or as encodeKey does where the flags
// leave the key as it was. Empty when the event sends nothing (releases when not asked for).
std::string encodeProtocolKey(const KeyPress& press, uint8_t flags, bool appCursorKeys, bool appKeypad);

// The characters of the US layout's key at a key's place (its key code, evdev + 8), without
// and with Shift; none for keys outside the rows of characters.
struct UsKey {
    char plain, shifted;
};
std::optional<UsKey> usKeyAt(quint32 scanCode);

// The key of the US layout at the key's place, for letters, digits, '-' and '=': what a
// Ctrl combination or a shortcut means on a layout whose own key is not Latin. 0 elsewhere.
int latinKeyAt(quint32 scanCode);

// The editing commands a key asks of the view itself, before any encoding.
enum class KeyCommand { None, Copy, Paste, PastePrimary, SelectAll };
// Super+C/V/A, and Ctrl+Shift+C/V/A as on other Linux terminals; Shift+Insert pastes the
// primary selection.
KeyCommand keyCommand(const KeyPress& press);

}  // namespace orvane
