/*
 * Checks viewKey against a table of key, modifier, find-bar and alternate-screen cases: the scroll
 * keys, the find shortcuts and the keys an open find bar claims. Each failing case prints the key
 * in hex along with its modifiers and flags.
 */
#include "ViewKeys.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(ViewKeys, ScrollAndFindKeys)
{
    // These are the two modifier sets most cases share; Ctrl+Shift is both a find shortcut and a
    // set that must not count as Shift for scrolling.
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier,
                                ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool finding;
        bool alt;
        ViewKey expected;
    };
    // The Shift+End case runs with the bar open to show that scrolling ignores `finding`. Meta+F
    // on the alternate screen still gives Find, because only the scroll keys depend on
    // `altScreen`. Plain Ctrl+F gives None because command needs Meta alone or Ctrl+Shift.
    const Case cases[] = {
        {Qt::Key_PageUp, shift, false, false, ViewKey::PageUp},
        {Qt::Key_PageDown, shift, false, false, ViewKey::PageDown},
        {Qt::Key_Home, shift, false, false, ViewKey::Top},
        {Qt::Key_End, shift, true, false, ViewKey::Bottom},
        // Keypad keys with Num Lock off carry the keypad modifier: still scroll keys.
        {Qt::Key_PageUp, shift | Qt::KeypadModifier, false, false, ViewKey::PageUp},
        // Without Shift, with more than Shift, or on the alternate screen: the program's.
        {Qt::Key_PageUp, Qt::NoModifier, false, false, ViewKey::None},
        {Qt::Key_PageUp, ctrlShift, false, false, ViewKey::None},
        {Qt::Key_Home, shift, false, true, ViewKey::None},
        {Qt::Key_PageDown, shift, true, true, ViewKey::None},
        {Qt::Key_F, ctrlShift, false, false, ViewKey::Find},
        {Qt::Key_F, Qt::MetaModifier, false, true, ViewKey::Find},
        {Qt::Key_F, Qt::ControlModifier, false, false, ViewKey::None},
        {Qt::Key_G, ctrlShift, false, false, ViewKey::FindNext},
        {Qt::Key_H, ctrlShift, true, false, ViewKey::FindPrevious},
        {Qt::Key_G, Qt::MetaModifier | shift, true, false, ViewKey::FindPrevious},
        // Enter, F3 and Escape belong to the bar only while it is open.
        {Qt::Key_Return, Qt::NoModifier, true, false, ViewKey::FindNext},
        {Qt::Key_Enter, Qt::KeypadModifier, true, false, ViewKey::FindNext},
        {Qt::Key_Return, shift, true, false, ViewKey::FindPrevious},
        {Qt::Key_F3, Qt::NoModifier, true, true, ViewKey::FindNext},
        {Qt::Key_F3, shift, true, false, ViewKey::FindPrevious},
        {Qt::Key_Escape, Qt::NoModifier, true, false, ViewKey::CloseFind},
        {Qt::Key_Return, Qt::NoModifier, false, false, ViewKey::None},
        {Qt::Key_F3, Qt::NoModifier, false, false, ViewKey::None},
        {Qt::Key_Escape, Qt::NoModifier, false, false, ViewKey::None},
    };
    // The third member of KeyPress is value-initialised with {}, so only the key and the modifiers
    // vary between cases.
    for (const Case& c : cases)
        EXPECT_EQ(viewKey({c.key, c.mods, {}}, c.finding, c.alt), c.expected)
            << std::hex << c.key << " mods " << c.mods.toInt() << " finding " << c.finding << " alt "
            << c.alt;
}
