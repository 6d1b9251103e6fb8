// The terminal settings the user writes into the settings file by hand: the text font's family,
// the cursor's default shape, the scrollback's length and copying on select. Bad values are ignored in favour of
// the defaults; they never stop a window from opening.
#pragma once

#include <QString>

class QSettings;

namespace orvane {

inline constexpr int kDefaultScrollbackLines = 10000;
inline constexpr int kMaxScrollbackLines = 100000;

struct TerminalSettings {
    QString fontFamily; // as written (empty: the built-in choice); see terminalFontFamily
    // The default cursor as a DECSCUSR value: 1 blinking block, 2 steady block, 3 and 4
    // underline, 5 and 6 bar (odd ones blink).
    int cursorStyle = 1;
    int scrollbackLines = kDefaultScrollbackLines; // in [0, kMaxScrollbackLines]
    bool copyOnSelect = false; // selections go to the clipboard too, not only the primary one

    friend bool operator==(const TerminalSettings&, const TerminalSettings&) = default;
};

// Keys: fontFamily (text), cursorShape ("block", "underline" or "bar", any case), cursorBlink
// (true or false, yes or no, on or off, 1 or 0; true when not set), scrollbackLines (a number,
// clamped to the range), copyOnSelect (a boolean as cursorBlink; false when not set).
TerminalSettings readTerminalSettings(const QSettings& settings);
// The same from the user's settings file.
TerminalSettings userTerminalSettings();

// The family the terminal's text is drawn in: `wanted` when the system has it as a fixed-pitch
// family, else the built-in choice (DejaVu Sans Mono, else the system's fixed font). A wanted
// family that is not used is named in a warning, once per family.
QString terminalFontFamily(const QString& wanted);

} // namespace orvane
