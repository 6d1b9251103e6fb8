// The window's own keyboard shortcuts, taken before the focused pane sees the key: Super
// combinations, the forms without Super that Linux terminals use (Ctrl+Shift letters,
// Ctrl+PageUp/PageDown, Ctrl+Tab, Alt+1...9, F11), and the keys the user set instead in the
// [shortcuts] section of the settings file.
#pragma once

#include "KeyEncoding.h"

#include <QKeyCombination>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

enum class WindowAction {
    ShowServers,
    ShowSessions,
    ShowLook,
    NewTab,
    SplitPane,
    SplitBeside,  // a new pane beside the focused one
    CloseFocused,
    NewWindow,
    SelectTab,  // `tab` is the index
    PreviousTab,
    NextTab,
    FontBigger,
    FontSmaller,
    FontReset,
    ToggleFullScreen,
    // The focus to the neighbouring pane in that direction.
    FocusLeft,
    FocusRight,
    FocusUp,
    FocusDown,
    ZoomPane,  // the focused pane alone at the whole tab, or back
    // The focused pane's scrollback at the shell's previous or next prompt; the output of its
    // last command selected.
    PreviousPrompt,
    NextPrompt,
    SelectOutput,
};

struct ShortcutMatch {
    WindowAction action;
    int tab = 0;
    friend bool operator==(const ShortcutMatch&, const ShortcutMatch&) = default;
};

// A command keys can stand for, under the name the [shortcuts] section gives it: an action of
// the window, or a command of the menu (no action; the menu performs it).
struct ShortcutCommand {
    std::string name;
    std::optional<ShortcutMatch> action;
    QList<QKeyCombination> keys;  // the default keys, the Super form first
};

// Every command with its default keys, in the order the help page lists them.
const std::vector<ShortcutCommand>& shortcutCommands();

// The keys the user chose: for each command named in [shortcuts], the keys that replace its
// defaults (an empty list: the command has no key).
struct ShortcutOverrides {
    std::map<std::string, QList<QKeyCombination>> keys;
    friend bool operator==(const ShortcutOverrides&, const ShortcutOverrides&) = default;
};

// The entries of a [shortcuts] section, `name=Key+Sequence[, second]` ("Super" or "Meta" for
// the Super key). An entry with an unknown name or a key that does not parse is left out whole,
// with a line in `warnings`; an empty value takes the command's keys away.
ShortcutOverrides parseShortcutOverrides(const std::vector<std::pair<QString, QString>>& entries,
                                         QStringList* warnings);

// The [shortcuts] section of the user defaults file, read again whenever the file changes;
// warnings are printed once per change.
const ShortcutOverrides& userShortcuts();

// The keys of the command `name`: the user's, else its defaults.
QList<QKeyCombination> shortcutKeys(const std::string& name,
                                    const ShortcutOverrides& overrides = userShortcuts());

// Keys as people on Linux write them: "Super+S, Ctrl+Shift+S".
QString shortcutText(const QList<QKeyCombination>& keys);
// One key of a command for a message: the user's first without Super where there is one
// ("Ctrl+Shift+W"), else the first; empty when the command has no key.
QString messageKey(const std::string& command);

// The window action a key stands for.
std::optional<ShortcutMatch> matchShortcut(const KeyPress& press,
                                           const ShortcutOverrides& overrides = userShortcuts());
// The menu command (by name) a key stands for.
std::optional<std::string> matchMenuShortcut(const KeyPress& press,
                                             const ShortcutOverrides& overrides = userShortcuts());

// The font size stored in the user defaults: a value in [8, 40] as it is, anything else 14.
double storedFontSize();
void storeFontSize(double size);

}  // namespace orvane
