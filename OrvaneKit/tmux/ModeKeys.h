// Typing into a tmux pane that is in a mode (copy mode, a chooser): the keys go by the names
// tmux gives them, since tmux reads them one key at a time there and an arrow sent as its bytes
// would be Escape, "[" and "A". Copy mode runs its key table's bindings with this client's
// commands; a binding that opens a prompt would hold every later command of this client until
// somebody answers a prompt this client cannot show. Such bindings are found in the table and
// their prompt asked by the window instead.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The keys in the bytes a terminal sends for key presses, by tmux's names: "a", "é", "Enter",
// "Escape", "Space", "BSpace", "Tab", "BTab", "C-r", "M-f", "C-M-x", "Up", "S-Left", "C-Home",
// "PPage", "F5". Bracketed-paste markers and sequences tmux has no name for are dropped; a
// partial UTF-8 character is dropped.
std::vector<std::string> tmuxKeyNames(std::span<const uint8_t> bytes);

// A key name as one word of a tmux command: quoted where tmux's parser would read it otherwise.
std::string quotedKey(std::string_view key);

// `list-keys -T TABLE` rows as key name -> command ("bind-key -T copy-mode t command-prompt
// ..."). Rows that do not read like that are skipped.
std::map<std::string, std::string> parseKeyTable(const std::vector<std::string>& rows);

// A binding that opens a prompt: `command-prompt [-1] [-N] [-i] [-I initial] [-p prompt] [-T type]
// { template }` (or the template as one quoted word).
struct PromptBinding {
    std::string prompt;   // "(jump to forward)"; tmux's own ":" when none is given
    bool single = false;  // -1: one key answers
    bool numeric = false; // -N: digits, and any other key ends it
    std::string initial;  // -I when it is plain text (a format is left out)
    std::string templ;    // the command the answer goes into, for "%%" and "%1"
    friend bool operator==(const PromptBinding&, const PromptBinding&) = default;
};
std::optional<PromptBinding> promptBinding(std::string_view command);

// Whether a command may hold this client's later commands until something happens that this
// client does not see: a prompt, a menu, a popup, a confirmation, the pane chooser, a shell
// command or a wait-for. (Its prompt aside, a binding that does so is not sent.)
bool mayWait(std::string_view command);

// The prompt's template with the answer in place of "%%" and "%1", sent to `pane`: the answer
// keeps only characters that cannot end the word or the command it stands in; a send-keys
// without a target gets " -t %pane". None when nothing of the answer is left.
std::optional<std::string> promptCommand(const PromptBinding& prompt, std::string_view answer, uint32_t pane);

}  // namespace orvane
