/*
 * Reads, writes and edits the own-list text, one server per line. parseOwnServers passes each line
 * from splitLines through readLine and keeps the 0-based line index as Server::line.
 * editServerLines and reorderedServerLines use that index to rewrite the same slots in the lines
 * from editableLines, writing each entry with serverLine in the form readLine accepts; joinLines
 * then restores one final line feed. filterServers works on parsed servers only. Target checks and
 * name cleaning come from validTarget and printableName.
 */
#include "ServerList.h"

#include "Transports.h"

#include <QString>
#include <QStringList>

namespace orvane {

namespace {

// Only space and tab count as blanks; a carriage return is removed separately by withoutCR.
constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view s)
{
    // Empty or all-blank input gives an empty view; once first is found, find_last_not_of cannot
    // return npos.
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Lines at line feeds, empty ones kept: a text ending in a line feed has an empty last line.
std::vector<std::string_view> splitLines(std::string_view text)
{
    // Never returns an empty vector: "" gives {""} and "a\n" gives {"a", ""}.
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        const auto lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

// The lines of a text being edited: without the empty line after a final line feed.
std::vector<std::string> editableLines(std::string_view text)
{
    const auto views = splitLines(text);
    std::vector<std::string> lines(views.begin(), views.end());
    // back() is safe because splitLines always yields a line; only one empty line goes, so "a\n\n"
    // keeps {"a", ""}.
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

// Lines joined by line feeds, with one final line feed (also when there is no line).
std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    // An empty vector still yields "\n", so a list emptied by removal is never an empty text.
    return text + '\n';
}

// A carriage return before the line feed belongs to the line end (files written on Windows).
std::string_view withoutCR(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// index is stored as the server's line, so it must count every line, comments and blanks included.
std::optional<Server> readLine(std::string_view raw, int index)
{
    std::string_view s = trimmed(withoutCR(raw));
    if (s.empty() || s.front() == '#')
        return std::nullopt;
    bool tmux = true;
    SSHClientChoice client = SSHClientChoice::userDefault;
    // Only the last bar is read: in "a = h1 | plain | plain" the words are accepted, s becomes "a
    // = h1 | plain", and that target then fails validTarget.
    if (const auto bar = s.rfind('|'); bar != std::string_view::npos) {
        // The words after the last bar, when every one is known; else the bar is the target's.
        bool known = true;
        bool plain = false;
        SSHClientChoice chosen = SSHClientChoice::userDefault;
        std::string_view rest = s.substr(bar + 1);
        size_t words = 0;
        while (!rest.empty()) {
            // Words split at commas and spaces, so ", " leaves an empty word that is skipped; when
            // builtin and system both appear, the later one wins.
            const auto end = rest.find_first_of(", ");
            const std::string_view word = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (word.empty())
                continue;
            ++words;
            if (word == "plain")
                plain = true;
            else if (word == "builtin")
                chosen = SSHClientChoice::builtin;
            else if (word == "system")
                chosen = SSHClientChoice::system;
            else
                known = false;
        }
        // A bar with nothing after it (words == 0) is left in the text, where it usually spoils
        // the target.
        if (known && words > 0) {
            tmux = !plain;
            client = chosen;
            s = trimmed(s.substr(0, bar));
        }
    }
    std::string_view name = s;
    std::string_view target = s;
    // The first "=" splits, so "a = b = c" has the target "b = c", which is rejected.
    if (const auto eq = s.find('='); eq != std::string_view::npos) {
        name = trimmed(s.substr(0, eq));
        target = trimmed(s.substr(eq + 1));
    }
    if (!validTarget(target))
        return std::nullopt;
    // Trimmed again because dropped controls can uncover blanks: "\x1b web \x07" becomes "web".
    const std::string shown = printableName(name);
    return Server{std::string(trimmed(shown)), std::string(target), true, index, tmux, client};
}

// Every line-break character (LF, VT, FF, CR, NEL, LS, PS) and the extra bytes in `also`
// replaced by a space.
std::string withoutLineBreaks(std::string_view s, std::string_view also = {})
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Each multi-byte break below becomes one space, and i skips its remaining bytes.
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r' || also.find(c) != std::string_view::npos) {
            out += ' ';
        } else if (s.substr(i, 2) == "\xc2\x85") {
            out += ' ';
            i += 1;
        } else if (s.substr(i, 3) == "\xe2\x80\xa8" || s.substr(i, 3) == "\xe2\x80\xa9") {
            out += ' ';
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string Server::id() const
{
    // An own server's id follows its line number, so it changes when lines above it are added or
    // removed.
    return own ? "own:" + std::to_string(line) : "ssh:" + name;
}

std::vector<Server> parseOwnServers(std::string_view text)
{
    std::vector<Server> servers;
    const auto lines = splitLines(text);
    // int(i) is the index into the same split that editableLines makes, so edits land on this
    // line.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto server = readLine(lines[i], int(i)))
            servers.push_back(std::move(*server));
    }
    return servers;
}

std::string serverLine(std::string_view name, std::string_view target, bool tmux, SSHClientChoice client)
{
    // "=" in the name becomes a space so that the first "=" of the written line is the separator:
    // "a=b" gives "a b = t".
    const std::string cleanedName = withoutLineBreaks(name, "=");
    std::string_view n = trimmed(cleanedName);
    // "#" first would turn the line into a comment and the server would vanish.
    while (!n.empty() && n.front() == '#')
        n = trimmed(n.substr(1));
    const std::string t = withoutLineBreaks(target);
    // Leaving the name out when it equals the target reads back the same, because readLine uses
    // the target as the name.
    std::string line = !n.empty() && n != t ? std::string(n) + " = " + t : t;
    const char* word = client == SSHClientChoice::builtin ? "builtin"
                       : client == SSHClientChoice::system ? "system"
                                                           : nullptr;
    // "plain" comes before the client word, in the order readLine accepts; userDefault writes no
    // word.
    if (!tmux)
        line += word ? std::string(" | plain, ") + word : std::string(" | plain");
    else if (word)
        line += std::string(" | ") + word;
    return line;
}

std::string editServerLines(std::string_view text, std::optional<int> line,
                            const std::optional<std::pair<std::string, std::string>>& entry, bool tmux,
                            SSHClientChoice client)
{
    auto lines = editableLines(text);
    // A negative line or one past the end is neither replaced nor removed; only a missing line
    // appends.
    const bool inside = line && *line >= 0 && size_t(*line) < lines.size();
    if (entry) {
        std::string newLine = serverLine(entry->first, entry->second, tmux, client);
        if (!line)
            lines.push_back(std::move(newLine));
        else if (inside)
            lines[size_t(*line)] = std::move(newLine);
    } else if (inside) {
        lines.erase(lines.begin() + *line);
    }
    return joinLines(lines);
}

std::string reorderedServerLines(std::string_view text, const std::vector<Server>& newOrder)
{
    const auto current = parseOwnServers(text);
    if (current.size() != newOrder.size() || current.size() < 2)
        return std::string(text);
    auto lines = editableLines(text);
    // current[i].line is the slot of the i-th server, and newOrder[i] is written there, so lines
    // that are not servers keep their places; newOrder's own line fields are not used.
    for (size_t i = 0; i < current.size(); ++i) {
        const size_t slot = size_t(current[i].line);
        if (slot < lines.size())
            lines[slot] = serverLine(newOrder[i].name, newOrder[i].target, newOrder[i].tmux, newOrder[i].client);
    }
    return joinLines(lines);
}

std::vector<Server> filterServers(const std::vector<Server>& servers, std::string_view query)
{
    // The query is lower-cased before it is split at spaces; Qt's toLower also lowers non-ASCII
    // letters such as "Ö".
    const QStringList words =
        QString::fromUtf8(query.data(), qsizetype(query.size())).toLower().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return servers;
    std::vector<Server> matches;
    for (const auto& server : servers) {
        const QString text = QString::fromStdString(server.name + " " + server.target).toLower();
        bool all = true;
        // Every word has to occur somewhere in the text, in any order; a word holds no space, so
        // it cannot span name and target.
        for (const auto& word : words)
            all = all && text.contains(word);
        if (all)
            matches.push_back(server);
    }
    return matches;
}

} // namespace orvane
