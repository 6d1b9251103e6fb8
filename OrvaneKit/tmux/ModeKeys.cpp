/*
 * Converts raw terminal input bytes into tmux key names and quotes key names for tmux command
 * lines. Reads key-table rows of the form "bind-key [-r] -T table key command" into a
 * key-to-command map, and interprets command-prompt bindings. words() is a simple splitter in the
 * style of tmux's parser, shared by promptBinding and mayWait. promptBinding pulls the prompt,
 * flags and template out of a binding. promptCommand then fills the template with an answer
 * stripped of characters tmux's parser treats specially, and aims send-keys at a pane.
 */
#include "ModeKeys.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvane {

namespace {

// xterm's modifier parameter (1 + shift + 2 alt + 4 ctrl) as tmux's prefixes, in tmux's order.
std::string modifiers(int param)
{
    // Parameters of 1 or less mean no modifier. For example, param 6 gives m = 5, which is "C-S-".
    const int m = param > 1 ? param - 1 : 0;
    std::string out;
    if (m & 4)
        out += "C-";
    if (m & 2)
        out += "M-";
    if (m & 1)
        out += "S-";
    return out;
}

std::string controlName(uint8_t b)
{
    // The named cases come first, so 0x09 is Tab and 0x0d is Enter rather than C-i and C-m.
    switch (b) {
    case 0x00: return "C-Space";
    case 0x09: return "Tab";
    case 0x0d: return "Enter";
    case 0x1b: return "Escape";
    case 0x1c: return "C-\\";
    case 0x1d: return "C-]";
    case 0x1e: return "C-^";
    case 0x1f: return "C-_";
    case 0x20: return "Space";
    case 0x7f: return "BSpace";
    default: break;
    }
    // For example, 0x03 gives "C-c". Any other byte is returned as the character itself.
    if (b >= 0x01 && b <= 0x1a)
        return std::string("C-") + char('a' + b - 1);
    return std::string(1, char(b));
}

std::string tildeKey(int n)
{
    // Numbers with no entry, such as 16 or 22, give an empty name, and the caller drops the key.
    switch (n) {
    case 1: case 7: return "Home";
    case 2: return "IC";
    case 3: return "DC";
    case 4: case 8: return "End";
    case 5: return "PPage";
    case 6: return "NPage";
    case 11: return "F1";
    case 12: return "F2";
    case 13: return "F3";
    case 14: return "F4";
    case 15: return "F5";
    case 17: return "F6";
    case 18: return "F7";
    case 19: return "F8";
    case 20: return "F9";
    case 21: return "F10";
    case 23: return "F11";
    case 24: return "F12";
    default: return {};
    }
}

std::string finalKey(char f)
{
    switch (f) {
    case 'A': return "Up";
    case 'B': return "Down";
    case 'C': return "Right";
    case 'D': return "Left";
    case 'H': return "Home";
    case 'F': return "End";
    case 'P': return "F1";
    case 'Q': return "F2";
    case 'R': return "F3";
    case 'S': return "F4";
    case 'Z': return "BTab";
    default: return {};
    }
}

size_t utf8Length(uint8_t lead)
{
    // The result is the sequence length for a lead byte, for example 0xE2 gives 3. Continuation
    // bytes, the overlong leads 0xC0 and 0xC1, and leads of 0xF5 and above give 0.
    return lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
}

// The words of a command as tmux's parser splits them, quotes removed; braces are words.
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= text.size())
            break;
        std::string word;
        if (text[i] == '{' || text[i] == '}') {
            out.emplace_back(1, text[i++]);
            continue;
        }
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
            const char c = text[i];
            // Text up to the matching quote is taken verbatim, with no escapes inside. An unclosed
            // quote runs to the end of the text.
            if (c == '"' || c == '\'') {
                const size_t end = text.find(c, i + 1);
                const size_t stop = end == std::string_view::npos ? text.size() : end;
                word.append(text.substr(i + 1, stop - i - 1));
                i = stop == text.size() ? stop : stop + 1;
            } else if (c == '\\' && i + 1 < text.size()) {
                word += text[i + 1];
                i += 2;
            } else {
                word += c;
                ++i;
            }
        }
        out.push_back(std::move(word));
    }
    return out;
}

}  // namespace

std::vector<std::string> tmuxKeyNames(std::span<const uint8_t> bytes)
{
    std::vector<std::string> keys;
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = bytes[i];
        // For example, ESC [1;5A gives params {1,5} with count 1 and final 'A'. That is "Up" with
        // m = 4, so the key is "C-Up".
        if (b == 0x1b && i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            // CSI or SS3: parameters, then a final byte.
            const bool csi = bytes[i + 1] == '[';
            size_t j = i + 2;
            std::array<int, 4> params{};
            size_t count = 0;
            bool digits = false;
            while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
                if (bytes[j] == ';') {
                    // Parameters beyond the fourth all go into the last slot, and each value is
                    // capped at 9999.
                    count = std::min(count + 1, params.size() - 1);
                } else {
                    params[count] = std::min(params[count] * 10 + (bytes[j] - '0'), 9999);
                    digits = true;
                }
                ++j;
            }
            if (j >= bytes.size())
                break;  // cut short: dropped
            const char f = char(bytes[j]);
            std::string name = f == '~' && csi ? tildeKey(params[0]) : finalKey(f);
            const int mod = count >= 1 ? params[1] : 0;
            // An unknown final byte, or an SS3 sequence that has digits, is consumed but produces
            // no key.
            if (!name.empty() && (csi || !digits)) {
                // BTab already means shift-tab, so it gets no modifier prefix.
                if (name == "BTab")
                    keys.push_back(name);
                else
                    keys.push_back(modifiers(mod) + name);
            }
            i = j + 1;
            continue;
        }
        if (b == 0x1b && i + 1 < bytes.size()) {
            // Alt: ESC before the key.
            const std::vector<std::string> rest = tmuxKeyNames(bytes.subspan(i + 1, std::min<size_t>(
                                                                                    bytes.size() - i - 1,
                                                                                    std::max<size_t>(1, utf8Length(bytes[i + 1])))));
            if (!rest.empty() && !rest[0].starts_with("M-"))
                keys.push_back("M-" + rest[0]);
            i += 1 + std::max<size_t>(1, utf8Length(bytes[i + 1]));
            continue;
        }
        if (b < 0x80) {
            keys.push_back(controlName(b));
            ++i;
            continue;
        }
        const size_t n = utf8Length(b);
        // Broken input is skipped one byte at a time, so the continuation bytes that follow are
        // then dropped as strays too.
        if (n == 0 || i + n > bytes.size() ||
            !std::all_of(bytes.begin() + std::ptrdiff_t(i + 1), bytes.begin() + std::ptrdiff_t(i + n),
                         [](uint8_t c) { return (c & 0xC0) == 0x80; })) {
            ++i;  // a stray, broken or cut-short character
            continue;
        }
        keys.emplace_back(reinterpret_cast<const char*>(bytes.data() + i), n);
        i += n;
    }
    return keys;
}

std::string quotedKey(std::string_view key)
{
    // For example, "C-a" and "F1" stay as written, while "#" becomes "'#'". An empty key becomes
    // "''".
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '/' ||
               static_cast<unsigned char>(c) >= 0x80;
    });
    if (plain && !key.empty())
        return std::string(key);
    // A lone single quote cannot be placed inside single quotes, so it is wrapped in double quotes
    // instead.
    if (key == "'")
        return "\"'\"";
    return "'" + std::string(key) + "'";
}

std::map<std::string, std::string> parseKeyTable(const std::vector<std::string>& rows)
{
    std::map<std::string, std::string> out;
    for (const std::string& row : rows) {
        std::string_view r = row;
        // "bind-key" [-r] "-T" table key command...
        auto next = [&r]() {
            while (!r.empty() && r.front() == ' ')
                r.remove_prefix(1);
            const size_t end = r.find(' ');
            std::string_view word = r.substr(0, end);
            r.remove_prefix(end == std::string_view::npos ? r.size() : end);
            return word;
        };
        if (next() != "bind-key")
            continue;
        std::string_view word = next();
        if (word == "-r")
            word = next();
        if (word != "-T" || next().empty())
            continue;
        std::string_view key = next();
        while (!r.empty() && r.front() == ' ')
            r.remove_prefix(1);
        if (key.empty() || r.empty())
            continue;
        std::string name(key);
        // Unquotes the key: "\;" becomes ";", and a key wrapped in matching quotes loses them.
        if (name.size() >= 2 && name[0] == '\\')
            name.erase(0, 1);
        else if (name.size() >= 3 && (name[0] == '"' || name[0] == '\'') && name.back() == name[0])
            name = name.substr(1, name.size() - 2);
        // For example, "bind-key -T prefix C-b send-prefix" maps "C-b" to "send-prefix". A later
        // row with the same key replaces an earlier one.
        out[name] = std::string(r);
    }
    return out;
}

std::optional<PromptBinding> promptBinding(std::string_view command)
{
    const std::vector<std::string> w = words(command);
    if (w.empty() || w[0] != "command-prompt")
        return std::nullopt;
    PromptBinding p;
    p.prompt = ":";
    size_t i = 1;
    // Flags can be clustered, as in -1p. A value flag ends the scan of its word. The -T and -t
    // values are read but not kept, and unknown flags are ignored.
    for (; i < w.size() && w[i].size() > 1 && w[i][0] == '-'; ++i) {
        for (size_t k = 1; k < w[i].size(); ++k) {
            const char flag = w[i][k];
            if (flag == '1') {
                p.single = true;
            } else if (flag == 'N') {
                p.numeric = true;
            } else if (flag == 'p' || flag == 'I' || flag == 'T' || flag == 't') {
                // The value is the rest of this word, or the next word.
                std::string value = w[i].substr(k + 1);
                if (value.empty() && i + 1 < w.size())
                    value = w[++i];
                if (flag == 'p')
                    p.prompt = value;
                else if (flag == 'I' && value.find("#{") == std::string::npos)
                    p.initial = value;
                break;
            }
        }
    }
    // The template: a { } block, kept as written, or one word.
    const size_t open = command.find('{');
    // The block is taken from the raw command, from the first '{' to the last '}' with spaces
    // trimmed, so its quotes survive. For example, { rename-window '%%' } gives "rename-window
    // '%%'".
    if (i < w.size() && w[i] == "{" && open != std::string_view::npos) {
        const size_t close = command.rfind('}');
        if (close == std::string_view::npos || close < open)
            return std::nullopt;
        std::string_view body = command.substr(open + 1, close - open - 1);
        while (!body.empty() && body.front() == ' ')
            body.remove_prefix(1);
        while (!body.empty() && body.back() == ' ')
            body.remove_suffix(1);
        p.templ = std::string(body);
    } else if (i < w.size()) {
        p.templ = w[i];
    } else {
        return std::nullopt;  // a prompt for a command line: nothing to run
    }
    if (p.templ.empty())
        return std::nullopt;
    return p;
}

bool mayWait(std::string_view command)
{
    static constexpr std::array<std::string_view, 24> waiting = {
        "command-prompt", "confirm-before", "confirm",     "display-menu", "menu",        "display-popup",
        "popup",          "display-panes",  "displayp",    "if-shell",     "if",          "run-shell",
        "run",            "wait-for",       "wait",        "source-file",  "source",      "load-buffer",
        "loadb",          "save-buffer",    "saveb",       "choose-tree",  "choose-buffer", "choose-client",
    };
    const std::vector<std::string> w = words(command);
    for (size_t i = 0; i < w.size(); ++i) {
        // A command starts the line, or follows ";" or "{".
        const bool starts = i == 0 || w[i - 1] == ";" || w[i - 1] == "{" || w[i - 1].ends_with(";");
        if (starts && std::find(waiting.begin(), waiting.end(), w[i]) != waiting.end())
            return true;
    }
    return false;
}

std::optional<std::string> promptCommand(const PromptBinding& prompt, std::string_view answer, uint32_t pane)
{
    std::string clean;
    for (const char c : answer) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters and characters with meaning to tmux's parser are dropped. For
        // example, "a;b" becomes "ab". An answer that is empty after this step gives nullopt.
        if (u < 0x20 || u == 0x7f || std::string_view("'\"\\;{}$#~").find(c) != std::string_view::npos)
            continue;
        clean += c;
    }
    if (clean.empty())
        return std::nullopt;
    std::string out;
    const std::string_view t = prompt.templ;
    for (size_t i = 0; i < t.size(); ++i) {
        // Only %% and %1 are replaced. Any other % is copied unchanged.
        if (t[i] == '%' && i + 1 < t.size() && (t[i + 1] == '%' || t[i + 1] == '1')) {
            out += clean;
            ++i;
        } else {
            out += t[i];
        }
    }
    // For example, with pane 3, "send-keys -X" becomes "send-keys -t %3 -X". A template that
    // already contains " -t" is left unchanged.
    const std::string target = " -t %" + std::to_string(pane);
    for (const std::string_view send : {std::string_view("send-keys"), std::string_view("send")}) {
        if (out.starts_with(send) && (out.size() == send.size() || out[send.size()] == ' ') &&
            out.find(" -t") == std::string::npos) {
            out.insert(send.size(), target);
            break;
        }
    }
    return out;
}

}  // namespace orvane
