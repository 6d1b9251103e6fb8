/*
 * Maps a key press to an action the terminal view handles itself, given whether the find bar is
 * open and whether the alternate screen is shown. Modifiers are cut down to four, and the checks
 * run in a fixed order: scroll keys, then the find shortcuts that work at any time, then the keys
 * only an open bar takes, with None as the fallback.
 */
#include "ViewKeys.h"

namespace orvane {

ViewKey viewKey(const KeyPress& press, bool finding, bool altScreen)
{
    // Keypad and other modifiers are masked off, so keypad Shift+PageUp with Num Lock off still
    // counts as plain Shift.
    const Qt::KeyboardModifiers mods =
        press.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool shift = mods == Qt::ShiftModifier;
    // Ctrl+Shift counts as command too, so Ctrl+Shift+G reaches FindNext here before the
    // Ctrl+Shift+H test below is tried.
    const bool command = mods == Qt::MetaModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
    const bool shiftCommand = mods == (Qt::MetaModifier | Qt::ShiftModifier);

    if (shift && !altScreen) {
        switch (press.key) {
        case Qt::Key_PageUp:
            return ViewKey::PageUp;
        case Qt::Key_PageDown:
            return ViewKey::PageDown;
        case Qt::Key_Home:
            return ViewKey::Top;
        case Qt::Key_End:
            return ViewKey::Bottom;
        default:
            break;
        }
    }
    // Ctrl+Shift+G and H as in VTE; Super+G and Super+Shift+G as Command+G.
    if (command && press.key == Qt::Key_F)
        return ViewKey::Find;
    if (command && press.key == Qt::Key_G)
        return ViewKey::FindNext;
    if ((mods == (Qt::ControlModifier | Qt::ShiftModifier) && press.key == Qt::Key_H) ||
        (shiftCommand && press.key == Qt::Key_G))
        return ViewKey::FindPrevious;
    // Everything after this applies only while the bar is open, so a closed bar leaves Enter, F3
    // and Escape to the program.
    if (!finding)
        return ViewKey::None;
    const bool enter = press.key == Qt::Key_Return || press.key == Qt::Key_Enter;
    if ((enter || press.key == Qt::Key_F3) && mods == Qt::NoModifier)
        return ViewKey::FindNext;
    // `shift` means exactly Shift, so Ctrl+Shift+Enter matches neither branch and falls through to
    // None.
    if ((enter || press.key == Qt::Key_F3) && shift)
        return ViewKey::FindPrevious;
    if (press.key == Qt::Key_Escape && mods == Qt::NoModifier)
        return ViewKey::CloseFind;
    return ViewKey::None;
}

} // namespace orvane
