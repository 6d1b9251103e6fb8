/*
 * Turns typed ids, sizes and names into single tmux command lines, each returned as a string with
 * no newline. Pane ids get a "%" prefix and window ids a "@" prefix, built by the two private
 * helpers. Formats go inside double quotes with no escaping, and session names are appended as
 * they are.
 */
#include "TmuxCommands.h"

namespace orvane::tmuxcmd {

namespace {

std::string pane(uint32_t id)
{
    return "%" + std::to_string(id);
}

std::string window(uint32_t id)
{
    return "@" + std::to_string(id);
}

// Nothing inside the format is escaped, so a double quote in it would end the quoted word early.
std::string quotedFormat(std::string_view format)
{
    return "\"" + std::string(format) + "\"";
}

}  // namespace

std::string newWindow()
{
    return "new-window";
}

std::string selectWindow(uint32_t id)
{
    return "select-window -t " + window(id);
}

std::string killWindow(uint32_t id)
{
    return "kill-window -t " + window(id);
}

std::optional<std::string> renameWindow(uint32_t id, std::string_view name)
{
    std::string word;
    // For example, the name "a'b#c" becomes the word "ab##c".
    for (const char c : name) {
        if (c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            continue;
        if (c == '#')
            word += '#';
        word += c;
    }
    // A name made only of dropped characters, such as "''", leaves nothing to send.
    if (word.empty())
        return std::nullopt;
    return "rename-window -t " + window(id) + " '" + word + "'";
}

std::string splitPane(uint32_t id, Axis axis)
{
    // For example, splitPane(3, Axis::LeftRight) gives "split-window -h -t %3".
    return std::string("split-window ") + (axis == Axis::LeftRight ? "-h" : "-v") + " -t " + pane(id);
}

std::string killPane(uint32_t id)
{
    return "kill-pane -t " + pane(id);
}

std::string selectPane(uint32_t id)
{
    return "select-pane -t " + pane(id);
}

std::string zoomPane(uint32_t id)
{
    return "resize-pane -Z -t " + pane(id);
}

std::string resizePane(const PaneResize& r)
{
    // For example, pane 2 on TopBottom with size 10 gives "resize-pane -t %2 -y 10".
    return "resize-pane -t " + pane(r.pane) + (r.axis == Axis::LeftRight ? " -x " : " -y ") + std::to_string(r.size);
}

std::string sendKeys(uint32_t id, std::string_view quotedKeys)
{
    // The keys are appended verbatim, so the caller's quoting is all that separates and protects
    // them.
    return "send-keys -t " + pane(id) + " " + std::string(quotedKeys);
}

std::string displayPane(uint32_t id, std::string_view format)
{
    return "display-message -p -t " + pane(id) + " " + quotedFormat(format);
}

std::string listWindowPanes(uint32_t id, std::string_view format)
{
    return "list-panes -t " + window(id) + " -F " + quotedFormat(format);
}

std::string listSessionPanes(std::string_view format)
{
    return "list-panes -s -F " + quotedFormat(format);
}

std::string newSession(std::string_view name)
{
    // The name is not quoted, so it goes to tmux as one word only if it holds no blanks.
    return "new-session -d -s " + std::string(name);
}

std::string switchClient(std::string_view session)
{
    return "switch-client -t " + std::string(session);
}

std::string killSession(std::string_view session)
{
    return "kill-session -t " + std::string(session);
}

}  // namespace orvane::tmuxcmd
