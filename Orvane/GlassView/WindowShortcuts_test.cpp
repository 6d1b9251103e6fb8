/*
 * Tests of the window's shortcut table, run against the defaults and against user keys. Each case
 * builds a key press and checks the window action from matchShortcut or the menu command name from
 * matchMenuShortcut. The user keys come either from [shortcuts] entries parsed directly or from a
 * settings file read through TempConfig. The remaining tests check the Linux-style text of key
 * lists and the range check on the stored font size; StoredFontSize ends by storing 14, the
 * fallback value, again.
 */
#include "WindowShortcuts.h"

#include "TempConfig.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Short names so each case reads like the key it stands for; Super arrives as Qt's Meta modifier.
constexpr auto Super = Qt::MetaModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Alt = Qt::AltModifier;
using A = WindowAction;

// One key press and the match it must give: nullopt means the key goes on to the pane. With a
// scanCode of 0 only the key code can match; the Russian case with 0 gets nothing, so the Latin
// letter is found by place alone.
struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    std::optional<ShortcutMatch> match;
    quint32 scanCode = 0;  // the key's place (X11 key code), where the layout matters
};

// Runs every case against the same overrides and goes on after a failure, printing the key in hex,
// the modifiers and the scan code so the failing row can be found in the table.
void expectMatches(const std::vector<Case>& cases, const ShortcutOverrides& overrides)
{
    for (const auto& c : cases)
        EXPECT_EQ(matchShortcut({c.key, c.mods, {}, c.scanCode}, overrides), c.match)
            << std::hex << c.key << " " << c.mods << " at " << std::dec << c.scanCode;
}

// Shorthand for parseShortcutOverrides that takes the entries as a braced list.
ShortcutOverrides parse(std::vector<std::pair<QString, QString>> entries, QStringList* warnings = nullptr)
{
    return parseShortcutOverrides(entries, warnings);
}

}  // namespace

// The default table with no user keys: the Super forms, the forms without Super, and keys that
// must fall through to the pane. Where the layout matters a scan code decides over the key code.
// Ctrl+Shift+= at scan code 19 is FontReset, but with no scan code it is FontBigger. Alt+& at scan
// code 10 selects tab index 0 as Alt+1 would, while the same place with Shift held matches
// nothing.
TEST(WindowShortcuts, Table)
{
    // The Super rules are exact about the modifiers that matter: Super+{ without Shift and Super+F
    // without Ctrl match nothing, and Super+Return and Super+Shift+Alt+Return miss ZoomPane. Yet
    // Super+Ctrl+9 still selects a tab. The tab index is the digit minus one: 1 gives 0 and 9
    // gives 8, so Alt+0 has no tab.
    const std::vector<Case> cases = {
        {Qt::Key_S, Super, ShortcutMatch{A::ShowServers}},
        {Qt::Key_S, Super | Shift, ShortcutMatch{A::ShowSessions}},
        {Qt::Key_T, Super, ShortcutMatch{A::NewTab}},
        {Qt::Key_T, Ctrl | Shift, ShortcutMatch{A::NewTab}},
        {Qt::Key_D, Super | Alt, ShortcutMatch{A::SplitPane}},
        {Qt::Key_D, Ctrl | Shift, ShortcutMatch{A::SplitPane}},
        {Qt::Key_W, Super, ShortcutMatch{A::CloseFocused}},
        {Qt::Key_W, Ctrl | Shift, ShortcutMatch{A::CloseFocused}},
        {Qt::Key_N, Super, ShortcutMatch{A::NewWindow}},
        {Qt::Key_N, Ctrl | Shift, ShortcutMatch{A::NewWindow}},
        {Qt::Key_1, Super, ShortcutMatch{A::SelectTab, 0}},
        {Qt::Key_9, Super | Ctrl, ShortcutMatch{A::SelectTab, 8}},
        {Qt::Key_BracketLeft, Super, ShortcutMatch{A::PreviousTab}},
        {Qt::Key_BraceLeft, Super | Shift, ShortcutMatch{A::PreviousTab}},
        {Qt::Key_BraceLeft, Super, std::nullopt},
        {Qt::Key_BracketRight, Super, ShortcutMatch{A::NextTab}},
        {Qt::Key_BraceRight, Super | Shift, ShortcutMatch{A::NextTab}},
        {Qt::Key_Plus, Super | Shift, ShortcutMatch{A::FontBigger}},
        {Qt::Key_Equal, Super, ShortcutMatch{A::FontBigger}},
        {Qt::Key_Minus, Super, ShortcutMatch{A::FontSmaller}},
        {Qt::Key_0, Super, ShortcutMatch{A::FontReset}},
        {Qt::Key_F, Super | Ctrl, ShortcutMatch{A::ToggleFullScreen}},
        {Qt::Key_F, Super, std::nullopt},
        {Qt::Key_F11, Qt::NoModifier, ShortcutMatch{A::ToggleFullScreen}},
        // Panes: focus in four directions, split beside, zoom.
        {Qt::Key_Left, Super | Alt, ShortcutMatch{A::FocusLeft}},
        {Qt::Key_Right, Super | Alt, ShortcutMatch{A::FocusRight}},
        {Qt::Key_Up, Super | Alt, ShortcutMatch{A::FocusUp}},
        {Qt::Key_Down, Super | Alt, ShortcutMatch{A::FocusDown}},
        {Qt::Key_Up, Super, ShortcutMatch{A::PreviousPrompt}},
        {Qt::Key_PageDown, Ctrl | Shift, ShortcutMatch{A::NextPrompt}},
        {Qt::Key_PageDown, Shift, std::nullopt},  // the view's own page
        {Qt::Key_Left, Alt, std::nullopt},  // word left in shells and emacs
        {Qt::Key_Left, Ctrl | Alt, std::nullopt},
        {Qt::Key_D, Super, ShortcutMatch{A::SplitPane}},
        {Qt::Key_D, Super | Shift, ShortcutMatch{A::SplitBeside}},
        {Qt::Key_Return, Super | Shift, ShortcutMatch{A::ZoomPane}},
        {Qt::Key_Enter, Super | Shift, ShortcutMatch{A::ZoomPane}},
        {Qt::Key_Return, Super, std::nullopt},
        {Qt::Key_Return, Ctrl | Shift, std::nullopt},
        {Qt::Key_Return, Super | Shift | Alt, std::nullopt},
        {Qt::Key_T, Ctrl, std::nullopt},         // Ctrl+T belongs to the program
        {Qt::Key_C, Ctrl | Shift, std::nullopt},  // copy, the pane's
        {Qt::Key_X, Super, std::nullopt},
        {Qt::Key_T, Qt::NoModifier, std::nullopt},
        // The forms without Super.
        {Qt::Key_S, Ctrl | Shift, ShortcutMatch{A::ShowServers}},
        {Qt::Key_O, Ctrl | Shift, ShortcutMatch{A::ShowSessions}},
        {Qt::Key_L, Ctrl | Shift, ShortcutMatch{A::ShowLook}},
        {Qt::Key_R, Ctrl | Shift, ShortcutMatch{A::SplitBeside}},
        {Qt::Key_Z, Ctrl | Shift, ShortcutMatch{A::ZoomPane}},
        {Qt::Key_X, Ctrl | Shift, ShortcutMatch{A::ToggleFullScreen}},
        {Qt::Key_F11, Shift, ShortcutMatch{A::ToggleFullScreen}},
        {Qt::Key_PageUp, Ctrl, ShortcutMatch{A::PreviousTab}},
        {Qt::Key_PageDown, Ctrl, ShortcutMatch{A::NextTab}},
        {Qt::Key_Tab, Ctrl, ShortcutMatch{A::NextTab}},
        {Qt::Key_Backtab, Ctrl | Shift, ShortcutMatch{A::PreviousTab}},  // how Ctrl+Shift+Tab arrives
        {Qt::Key_1, Alt, ShortcutMatch{A::SelectTab, 0}},
        {Qt::Key_9, Alt, ShortcutMatch{A::SelectTab, 8}},
        {Qt::Key_Ampersand, Alt, ShortcutMatch{A::SelectTab, 0}, 10},  // Alt+1 on a French keyboard
        {Qt::Key_Exclam, Alt | Shift, std::nullopt, 10},
        {Qt::Key_0, Alt, std::nullopt},
        {Qt::Key_Plus, Ctrl | Shift, ShortcutMatch{A::FontBigger}, 21},  // US: Shift+= is +
        {Qt::Key_Plus, Ctrl | Shift | Qt::KeypadModifier, ShortcutMatch{A::FontBigger}},
        {Qt::Key_Equal, Ctrl | Shift, ShortcutMatch{A::FontBigger}},
        {Qt::Key_Underscore, Ctrl | Shift, ShortcutMatch{A::FontSmaller}, 20},  // US: Shift+- is _
        {Qt::Key_Minus, Ctrl | Shift, ShortcutMatch{A::FontSmaller}},
        {Qt::Key_ParenRight, Ctrl | Shift, ShortcutMatch{A::FontReset}, 19},  // US: Shift+0 is )
        {Qt::Key_Equal, Ctrl | Shift, ShortcutMatch{A::FontReset}, 19},      // German: Shift+0 is =
        {Qt::Key_Left, Ctrl | Shift, ShortcutMatch{A::FocusLeft}},
        {Qt::Key_Down, Ctrl | Shift, ShortcutMatch{A::FocusDown}},
        // A Russian layout: the letters are the Latin ones at their place.
        {0x421, Ctrl | Shift, ShortcutMatch{A::NewTab}, 28},  // the key of T
        {0x421, Super, ShortcutMatch{A::NewTab}, 28},
        {0x421, Ctrl | Shift, std::nullopt, 0},
        // Keys the programs keep: Ctrl alone, Alt letters, Ctrl+Shift+F (search in the pane),
        // Ctrl+Shift+Enter.
        {Qt::Key_PageUp, Qt::NoModifier, std::nullopt},
        {Qt::Key_PageUp, Shift, std::nullopt},
        {Qt::Key_Tab, Qt::NoModifier, std::nullopt},
        {Qt::Key_Minus, Ctrl, std::nullopt},
        {Qt::Key_B, Alt, std::nullopt},
        {Qt::Key_F, Ctrl | Shift, std::nullopt},
        {Qt::Key_Q, Ctrl | Shift, std::nullopt},  // a menu command's
    };
    // An empty ShortcutOverrides: every command keeps its default keys.
    expectMatches(cases, {});
}

// Every default key stands for its own command and for no other.
TEST(WindowShortcuts, DefaultKeysAreTheirCommands)
{
    // Every default key of a window action must match that action and no menu command; every key
    // of a menu command must match its name and no action. A key shared by two commands, or caught
    // by another command's rule first, fails here.
    for (const ShortcutCommand& c : shortcutCommands())
        for (const QKeyCombination& k : c.keys) {
            // The key press is rebuilt from the combination with no scan code, so each default
            // must match by key code alone.
            const KeyPress press{k.key(), k.keyboardModifiers(), {}};
            if (c.action) {
                EXPECT_EQ(matchShortcut(press, {}), c.action) << c.name;
                EXPECT_EQ(matchMenuShortcut(press, {}), std::nullopt) << c.name;
            } else {
                EXPECT_EQ(matchShortcut(press, {}), std::nullopt) << c.name;
                EXPECT_EQ(matchMenuShortcut(press, {}), c.name);
            }
        }
}

// An entry replaces all of a command's keys, Super form included. newTab loses Super+T and
// Ctrl+Shift+T, and servers takes Ctrl+Shift+T over. tab1 set to empty has no key, while tab2
// keeps Alt+2. Lower-case names and the PgDown spelling parse. fontBigger set to Ctrl++ matches
// Ctrl+Plus, and also Ctrl+Shift+Plus at scan code 21, while its old Super+= is gone.
TEST(WindowShortcuts, UserKeysReplaceTheDefaults)
{
    QStringList warnings;
    const ShortcutOverrides user =
        parse({{"newTab", "Ctrl+Alt+Y"},
               {"servers", "Ctrl+Shift+T, Super+Shift+Y"},  // takes a default of another
               {"tab1", ""},
               {"nextTab", "ctrl+pgdown"},
               {"fontBigger", "Ctrl++"},
               {"quit", "Super+Ctrl+K"}},
              &warnings);
    // Every entry here is valid, including one that takes another command's default key; taking a
    // key over is no warning.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    expectMatches(
        {
            {Qt::Key_Y, Ctrl | Alt, ShortcutMatch{A::NewTab}},
            {Qt::Key_T, Ctrl | Shift, ShortcutMatch{A::ShowServers}},
            {Qt::Key_Y, Super | Shift, ShortcutMatch{A::ShowServers}},
            {Qt::Key_T, Super, std::nullopt},  // the old keys are gone, Super rules too
            {Qt::Key_S, Super, std::nullopt},
            {Qt::Key_S, Ctrl | Shift, std::nullopt},
            {Qt::Key_1, Alt, std::nullopt},
            {Qt::Key_1, Super, std::nullopt},
            {Qt::Key_2, Alt, ShortcutMatch{A::SelectTab, 1}},  // the other commands keep theirs
            {Qt::Key_PageDown, Ctrl, ShortcutMatch{A::NextTab}},
            {Qt::Key_Tab, Ctrl, std::nullopt},
            {Qt::Key_Plus, Ctrl, ShortcutMatch{A::FontBigger}},
            {Qt::Key_Plus, Ctrl | Shift, ShortcutMatch{A::FontBigger}, 21},
            {Qt::Key_Equal, Super, std::nullopt},
            {Qt::Key_Minus, Super, ShortcutMatch{A::FontSmaller}},
        },
        user);
    // Menu commands take overrides the same way: quit answers only to its new key, and minimize,
    // not overridden, keeps Ctrl+Shift+M.
    EXPECT_EQ(matchMenuShortcut({Qt::Key_K, Super | Ctrl, {}}, user), "quit");
    EXPECT_EQ(matchMenuShortcut({Qt::Key_Q, Super, {}}, user), std::nullopt);
    EXPECT_EQ(matchMenuShortcut({Qt::Key_M, Ctrl | Shift, {}}, user), "minimize");
    // shortcutKeys gives the empty list for a command set to no key and the user's list for an
    // overridden one. Otherwise it gives the defaults, Super form first.
    EXPECT_EQ(shortcutKeys("tab1", user), QList<QKeyCombination>());
    EXPECT_EQ(shortcutKeys("quit", user), QList<QKeyCombination>{Super | Ctrl | Qt::Key_K});
    EXPECT_EQ(shortcutKeys("tab2", user), (QList<QKeyCombination>{Super | Qt::Key_2, Alt | Qt::Key_2}));
}

// Each bad entry is left out whole, with one warning: an unknown name (newTabs), and a bad key
// beside a good one (split keeps neither). Two keys without a comma between them (close) are bad
// too. Only look remains, so the map has one entry.
TEST(WindowShortcuts, BadEntriesAreIgnoredWithAWarning)
{
    QStringList warnings;
    const ShortcutOverrides user = parse({{"newTabs", "Ctrl+Alt+Y"},
                                          {"split", "Ctrl+Alt+Y, Hyperspace+Q"},
                                          {"close", "Ctrl+Alt+W Ctrl+Alt+X"},
                                          {"look", "Ctrl+K, Ctrl+L"}},
                                         &warnings);
    EXPECT_EQ(user.keys.size(), 1u);
    EXPECT_EQ(shortcutKeys("look", user), (QList<QKeyCombination>{Ctrl | Qt::Key_K, Ctrl | Qt::Key_L}));
    // ASSERT, because the indexed checks below need all three warnings; they come in the order of
    // the entries.
    ASSERT_EQ(warnings.size(), 3) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(u"newTabs"));
    EXPECT_TRUE(warnings[1].contains(u"Hyperspace+Q"));
    EXPECT_TRUE(warnings[2].contains(u"close"));
    // The entries left out keep their defaults.
    expectMatches({{Qt::Key_D, Ctrl | Shift, ShortcutMatch{A::SplitPane}},
                   {Qt::Key_Y, Ctrl | Alt, std::nullopt},
                   {Qt::Key_W, Super, ShortcutMatch{A::CloseFocused}}},
                  user);
}

// The section is read from the settings file, again when the file changes.
TEST(WindowShortcuts, ReadFromTheSettingsFile)
{
    // With the TempConfig in place and nothing written yet, userShortcuts is empty.
    orvane::testing::TempConfig config;
    EXPECT_EQ(userShortcuts(), ShortcutOverrides{});
    // The key before the section is no shortcut, and the unknown bogus entry is dropped. split=
    // takes split's keys away, which leaves two entries.
    config.write("fontSize=15\n[shortcuts]\nnewTab=Ctrl+Shift+Y, Super+Y\nsplit=\nbogus=Ctrl+B\n");
    const ShortcutOverrides& user = userShortcuts();
    EXPECT_EQ(shortcutKeys("newTab", user),
              (QList<QKeyCombination>{Ctrl | Shift | Qt::Key_Y, Super | Qt::Key_Y}));
    EXPECT_EQ(shortcutKeys("split", user), QList<QKeyCombination>());
    EXPECT_EQ(user.keys.size(), 2u);
    // matchShortcut without overrides reads userShortcuts, so the file's keys apply here.
    EXPECT_EQ(matchShortcut({Qt::Key_Y, Super, {}}), ShortcutMatch{A::NewTab});
    // Rewriting the file replaces the whole set: a quoted value with a comma still gives two keys.
    // newTab's Super+Y is gone and its default Super+T is back.
    config.write("[shortcuts]\nclose=\"Ctrl+Alt+W, F12\"\n");
    EXPECT_EQ(matchShortcut({Qt::Key_F12, Qt::NoModifier, {}}), ShortcutMatch{A::CloseFocused});
    EXPECT_EQ(matchShortcut({Qt::Key_Y, Super, {}}), std::nullopt);
    EXPECT_EQ(matchShortcut({Qt::Key_T, Super, {}}), ShortcutMatch{A::NewTab});
}

// Modifiers are written Ctrl, Alt, Shift before the key, with Super first, and keys by their Linux
// names (PgUp, [).
TEST(WindowShortcuts, TextUsesLinuxNames)
{
    EXPECT_EQ(shortcutText(shortcutKeys("sessions", {})), "Super+Shift+S, Ctrl+Shift+O");
    EXPECT_EQ(shortcutText(shortcutKeys("previousTab", {})), "Super+[, Ctrl+PgUp, Ctrl+Shift+Tab");
    EXPECT_EQ(shortcutText(shortcutKeys("quitAll", {})), "Super+Alt+Q, Ctrl+Alt+Shift+Q");
    // No keys give empty text.
    EXPECT_EQ(shortcutText({}), "");
    // No default may show Qt's name Meta; it is always written as Super.
    for (const ShortcutCommand& c : shortcutCommands())
        EXPECT_FALSE(shortcutText(c.keys).contains(u"Meta")) << c.name;
}

// Values outside [8, 40], 0 included, read back as 14, while both ends read back as stored.
TEST(WindowShortcuts, StoredFontSize)
{
    for (const double stored : {7.0, 41.0, 0.0})
    {
        storeFontSize(stored);
        EXPECT_EQ(storedFontSize(), 14) << stored;
    }
    storeFontSize(8);
    EXPECT_EQ(storedFontSize(), 8);
    storeFontSize(40);
    EXPECT_EQ(storedFontSize(), 40);
    storeFontSize(14);
}
