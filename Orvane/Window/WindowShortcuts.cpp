/*
 * Turns a key press into a window action, trying F11 first, then the Ctrl+Shift aliases, then
 * Super combinations: arrow focus with Alt, zoom with Shift+Return, and the rest by the character
 * the key would type. Also reads and writes the font size in the user defaults, reading a missing
 * or out-of-range value as 14.
 */
#include "WindowShortcuts.h"

#include "UserDefaults.h"

#include <QSettings>

namespace orvane {

namespace {

// The key's character as Shift alone would give it; none for keys without one.
std::optional<char32_t> keyCharacter(const KeyPress& p)
{
    // Qt letter key codes equal the uppercase ASCII codes, so Key_S gives 's' without Shift and
    // 'S' with it.
    if (p.key >= Qt::Key_A && p.key <= Qt::Key_Z)
        return char32_t(p.modifiers & Qt::ShiftModifier ? p.key : p.key + ('a' - 'A'));
    // Other printable ASCII key codes pass through unchanged; Key_BraceLeft gives '{'.
    if (p.key >= 0x20 && p.key < 0x7F)
        return char32_t(p.key);
    return std::nullopt;
}

}  // namespace

std::optional<ShortcutMatch> matchShortcut(const KeyPress& p)
{
    // Shift alone does not block F11, since only Ctrl, Alt and Meta are excluded.
    if (p.key == Qt::Key_F11 && !(p.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return ShortcutMatch{WindowAction::ToggleFullScreen};
    const bool shift = p.modifiers & Qt::ShiftModifier;
    const bool ctrl = p.modifiers & Qt::ControlModifier;
    const bool alt = p.modifiers & Qt::AltModifier;
    const bool super = p.modifiers & Qt::MetaModifier;

    // Ctrl+Shift letters stand for Super letters where nothing else claims them.
    if (!super && ctrl && shift && !alt) {
        switch (p.key) {
        case Qt::Key_T: return ShortcutMatch{WindowAction::NewTab};
        case Qt::Key_D: return ShortcutMatch{WindowAction::SplitPane};
        case Qt::Key_W: return ShortcutMatch{WindowAction::CloseFocused};
        case Qt::Key_N: return ShortcutMatch{WindowAction::NewWindow};
        // Any other Ctrl+Shift key ends here instead of falling through, so Ctrl+Shift+C stays
        // with the pane.
        default: return std::nullopt;
        }
    }
    if (!super)
        return std::nullopt;
    if (alt) {
        switch (p.key) {
        case Qt::Key_Left: return ShortcutMatch{WindowAction::FocusLeft};
        case Qt::Key_Right: return ShortcutMatch{WindowAction::FocusRight};
        case Qt::Key_Up: return ShortcutMatch{WindowAction::FocusUp};
        case Qt::Key_Down: return ShortcutMatch{WindowAction::FocusDown};
        // Super+Alt with a non-arrow key falls through; Super+Alt+D reaches 'd' and splits.
        default: break;
        }
    }
    // Super+Shift+Alt+Return misses here and then gets no character, because Qt's Return code lies
    // above 0x7F.
    if (shift && !alt && !ctrl && (p.key == Qt::Key_Return || p.key == Qt::Key_Enter))
        return ShortcutMatch{WindowAction::ZoomPane};
    const auto c = keyCharacter(p);
    if (!c)
        return std::nullopt;
    switch (*c) {
    case U's': return ShortcutMatch{WindowAction::ShowServers};
    // Shift turns 's' into 'S', so the same key opens sessions instead of servers.
    case U'S': return ShortcutMatch{WindowAction::ShowSessions};
    case U't': case U'T': return ShortcutMatch{WindowAction::NewTab};
    case U'd': return ShortcutMatch{WindowAction::SplitPane};
    case U'D': return ShortcutMatch{WindowAction::SplitBeside};
    case U'w': case U'W': return ShortcutMatch{WindowAction::CloseFocused};
    case U'n': case U'N': return ShortcutMatch{WindowAction::NewWindow};
    case U'[': return ShortcutMatch{WindowAction::PreviousTab};
    // '{' counts only with Shift held; Super+BraceLeft alone returns nothing.
    case U'{': return shift ? std::optional(ShortcutMatch{WindowAction::PreviousTab}) : std::nullopt;
    case U']': case U'}': return ShortcutMatch{WindowAction::NextTab};
    case U'+': case U'=': return ShortcutMatch{WindowAction::FontBigger};
    case U'-': return ShortcutMatch{WindowAction::FontSmaller};
    case U'0': return ShortcutMatch{WindowAction::FontReset};
    // Only Super+Ctrl+F toggles full screen; Super+F alone returns nothing.
    case U'f': return ctrl ? std::optional(ShortcutMatch{WindowAction::ToggleFullScreen}) : std::nullopt;
    default: break;
    }
    if (*c >= U'1' && *c <= U'9')
        return ShortcutMatch{WindowAction::SelectTab, int(*c - U'1')};
    return std::nullopt;
}

double storedFontSize()
{
    const QSettings settings(userDefaultsPath(), QSettings::IniFormat);
    bool ok = false;
    const double v = settings.value(QStringLiteral("fontSize")).toDouble(&ok);
    // A missing or non-numeric value leaves ok false; 7 or 41 also read as 14, while 8 and 40 are
    // kept because both bounds are inclusive.
    return ok && v >= 8 && v <= 40 ? v : 14;
}

void storeFontSize(double size)
{
    QSettings settings(userDefaultsToChange(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("fontSize"), size);
}

}  // namespace orvane
