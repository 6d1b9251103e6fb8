/*
 * Works out what OpenSSH client configuration says about one host. It reads the user's text, then
 * the system's, line by line through a Reader. The Reader tracks whether the current Host or Match
 * block applies and follows Include lines through a callback. It keeps the first value of each
 * option in Settings, and result() expands ~, %-tokens and ${NAME} into an SSHHostConfig.
 * resolveSSHConfig reads the two files from disk with size and owner checks, then hands their
 * texts to resolveSSHConfigText. One Reader serves a whole resolution, so the text budget and the
 * Include count are shared by every nested file.
 */
#include "OpenSSHConfig.h"

#include "Encoding.h"

#include "Files.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Per-file cap, checked against the stat size and again against the bytes actually read.
constexpr size_t kFileLimit = 1 << 20;
constexpr size_t kLineLimit = 8 << 10;
// Total text for one resolution, top-level and included together; once exceeded, nothing more is
// read.
constexpr size_t kTextBudget = 16 << 20;
// Nesting limit for Include, and the number of Include paths followed across the whole resolution.
constexpr int kIncludeDepth = 16;
constexpr int kIncludeLines = 1024;
// Caps on glob matches read per Include path, on stored IdentityFile lines and on
// UserKnownHostsFile words.
constexpr size_t kIncludeFiles = 64;
constexpr size_t kIdentityFiles = 100;
constexpr size_t kKnownHostsFiles = 32;

constexpr std::string_view kSpace = " \t\r\n";


// Empty when the text is all whitespace, else the slice from the first to the last non-space: "  a
// b \r" gives "a b".
std::string_view trim(std::string_view text)
{
    const size_t begin = text.find_first_not_of(kSpace);
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// Where a line's keyword ends: at a space or an "=".
size_t keywordEnd(std::string_view line)
{
    // find_first_of gives npos when there is no separator, and the min clamps it so the whole line
    // is the keyword.
    return std::min(line.find_first_of(" \t\r\n="), line.size());
}

// A decimal number from `min` to `max`, digits only.
std::optional<int> parseNumber(std::string_view text, int min, int max)
{
    // Ten digits at most keep the value well inside long long before the range check; leading
    // zeros are accepted, so "007" gives 7.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max)
        return std::nullopt;
    return int(value);
}

// A time as ssh reads it: seconds, or runs of a number and a unit ("1h30m"; s, m, h, d or w).
std::optional<int> parseTime(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    long long total = 0;
    size_t i = 0;
    while (i < text.size()) {
        // An empty run of digits fails in parseNumber, so "h", "1hh" and a trailing unit with no
        // number are rejected.
        const size_t digits = text.find_first_not_of("0123456789", i);
        const auto number = parseNumber(text.substr(i, digits - i), 0, INT_MAX);
        if (!number)
            return std::nullopt;
        long long unit = 1;
        i = digits;
        if (i < text.size()) {
            constexpr std::string_view kUnits = "smhdw";
            constexpr long long kSeconds[] = {1, 60, 60 * 60, 24 * 60 * 60, 7 * 24 * 60 * 60};
            // Units ignore case, and i++ consumes the unit; a number at the very end keeps unit 1.
            // For "1h30m": 1 × 3600 + 30 × 60 = 5400.
            const size_t found = kUnits.find(asciiLower(text.substr(i++, 1)));
            if (found == std::string_view::npos)
                return std::nullopt;
            unit = kSeconds[found];
        }
        total += *number * unit;
        // The total stays at most INT_MAX before each addition, and INT_MAX × 604800 still fits in
        // long long, so this check runs before anything can wrap.
        if (total > INT_MAX)
            return std::nullopt;
    }
    return int(total);
}

// Case-insensitive; any other word gives none, which leaves the option open for a later line.
std::optional<bool> parseFlag(std::string_view text)
{
    const std::string value = asciiLower(text);
    if (value == "yes" || value == "true")
        return true;
    if (value == "no" || value == "false")
        return false;
    return std::nullopt;
}

std::optional<StrictHostKeys> parseStrictHostKeys(std::string_view text)
{
    const std::string value = asciiLower(text);
    if (value == "yes" || value == "true")
        return StrictHostKeys::yes;
    if (value == "no" || value == "false" || value == "off")
        return StrictHostKeys::no;
    if (value == "ask")
        return StrictHostKeys::ask;
    if (value == "accept-new")
        return StrictHostKeys::acceptNew;
    return std::nullopt;
}

// The words after a keyword, split as ssh splits them: at spaces and tabs outside quotes ("..."
// or '...', which are dropped), with \" \' \\ and, outside quotes, "\ " standing for the
// character; a word that starts with # ends the line. None when a quote is left open.
std::optional<std::vector<std::string>> splitWords(std::string_view text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        // A # only ends the line at the start of a word; inside a word it is kept.
        if (text[i] == '#')
            break;
        std::string word;
        char quote = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (c == '\\' && (next == '"' || next == '\'' || next == '\\' || (quote == 0 && next == ' ')))
                word += text[++i];
            else if (quote == 0 && (c == ' ' || c == '\t'))
                break;
            else if (quote == 0 && (c == '"' || c == '\''))
                quote = c;
            else if (quote != 0 && c == quote)
                quote = 0;
            else
                word += c;
        }
        if (quote != 0)
            return std::nullopt;
        // A pair of empty quotes yields an empty word, which set() treats as no single value.
        words.push_back(std::move(word));
    }
    return words;
}

// One ProxyJump hop, "[user@]host[:port]" or "ssh://[user@]host[:port]", written the first way.
std::optional<std::string> parseHop(std::string_view hop)
{
    if (hop.starts_with("ssh://")) {
        hop.remove_prefix(6);
        if (hop.ends_with('/'))
            hop.remove_suffix(1);
    }
    if (hop.empty() || hop.find_first_of(" \t/") != std::string_view::npos)
        return std::nullopt;
    std::string out;
    // rfind lets the user part itself hold an @; an empty user ("@host") is rejected.
    if (const size_t at = hop.rfind('@'); at != std::string_view::npos) {
        if (at == 0)
            return std::nullopt;
        out = std::string(hop.substr(0, at + 1));
        hop.remove_prefix(at + 1);
    }
    // Without brackets the host ends at the first colon, so "h:22" gives host "h" and port "22".
    size_t hostEnd = hop.find(':');
    // Bracketed hosts keep their brackets; "[]" is rejected, and after "]" only a colon may
    // follow.
    if (hop.starts_with('[')) {
        hostEnd = hop.find(']');
        if (hostEnd == std::string_view::npos || hostEnd == 1)
            return std::nullopt;
        ++hostEnd;
        if (hostEnd < hop.size() && hop[hostEnd] != ':')
            return std::nullopt;
    }
    const std::string_view host = hop.substr(0, hostEnd);
    const std::string_view port = hostEnd < hop.size() ? hop.substr(hostEnd + 1) : std::string_view();
    if (host.empty() || (!port.empty() && !parseNumber(port, 1, 65535)))
        return std::nullopt;
    out += host;
    if (!port.empty())
        out += ":" + std::string(port);
    return out;
}

// ProxyJump's value: "none" (no hops) or hops separated by commas; a # starts a comment.
std::optional<std::vector<std::string>> parseJump(std::string_view text)
{
    // The comment is cut before trimming; an empty value gives none, so the ProxyJump line settles
    // nothing.
    text = trim(text.substr(0, text.find('#')));
    if (text.empty())
        return std::nullopt;
    std::vector<std::string> hops;
    // "none" is an empty list, which is distinct from none (failure) and is still taken as a
    // choice by set().
    if (asciiLower(text) == "none")
        return hops;
    // "a, b:2200" gives ["a", "b:2200"]; any hop that fails, including an empty one between
    // commas, fails the whole value.
    while (true) {
        const size_t comma = text.find(',');
        const auto hop = parseHop(trim(text.substr(0, comma)));
        if (!hop)
            return std::nullopt;
        hops.push_back(*hop);
        if (comma == std::string_view::npos)
            return hops;
        text.remove_prefix(comma + 1);
    }
}

using Tokens = std::vector<std::pair<char, std::string>>;

// Expands "%%" and the %-tokens given and, with `environment`, ${NAME} from the environment.
// None for a token not given, a % at the end, or a variable that is not set.
std::optional<std::string> expandTokens(std::string_view text, const Tokens& tokens, bool environment)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "${}" and a missing "}" fail. i is set to the brace, and the loop's ++i then steps past
        // it.
        if (environment && text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            const size_t close = text.find('}', i + 2);
            if (close == std::string_view::npos || close == i + 2)
                return std::nullopt;
            const char* value = std::getenv(std::string(text.substr(i + 2, close - i - 2)).c_str());
            if (!value)
                return std::nullopt;
            out += value;
            i = close;
            continue;
        }
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        // "%h_%%" with h = "db" gives "db_%"; an unknown token fails the whole text rather than
        // staying literal.
        if (text[i] == '%') {
            out += '%';
            continue;
        }
        const auto token =
            std::find_if(tokens.begin(), tokens.end(), [c = text[i]](const auto& t) { return t.first == c; });
        if (token == tokens.end())
            return std::nullopt;
        out += token->second;
    }
    return out;
}

std::optional<std::string> homeOf(const std::string& name)
{
    // On ERANGE the buffer grows from 16 KiB to 64 KiB, 256 KiB and then 1 MiB; ERANGE at 1 MiB is
    // returned as none.
    std::vector<char> buffer(16 << 10);
    while (true) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1 << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error != 0 || !found || !found->pw_dir)
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

// Lower-case hex, two characters per digest byte (40 for SHA-1); empty if the digest call fails.
std::string sha1Hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string localHostName()
{
    char name[256] = {};
    // Passing one byte less than the zeroed buffer leaves a terminating zero even if the name is
    // cut short.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// A configuration file's text: empty when missing, none when it cannot be read, is too big or,
// with `checkOwner`, belongs to another user than root or can be written by all.
std::optional<std::string> readConfigFile(const std::string& path, bool checkOwner)
{
    struct stat st {};
    // stat comes first so that a missing file (empty text) can be told from one that exists but
    // cannot be used (none).
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::string();
        return std::nullopt;
    }
    // Directories, FIFOs and other non-regular files are refused.
    if (!S_ISREG(st.st_mode) || size_t(st.st_size) > kFileLimit)
        return std::nullopt;
    if (checkOwner && ((st.st_uid != 0 && st.st_uid != getuid()) || (st.st_mode & S_IWOTH)))
        return std::nullopt;
    const FileContents file = readWholeFile(path, kFileLimit);
    // The file may change between stat and read, so "missing" and the size are checked again on
    // the result.
    if (file.status == FileContents::Status::missing)
        return std::string();
    if (file.status != FileContents::Status::ok || file.bytes.size() > kFileLimit)
        return std::nullopt;
    return std::string(file.bytes.begin(), file.bytes.end());
}

// The options as the files give them, before any expansion; the first value of each stays.
struct Settings {
    std::optional<std::string> hostName, user, hostKeyAlias, identityAgent;
    std::optional<int> port, serverAliveInterval, serverAliveCountMax;
    std::optional<bool> identitiesOnly, hashKnownHosts;
    std::optional<StrictHostKeys> strictHostKeyChecking;
    std::optional<std::vector<std::string>> userKnownHostsFiles;
    // Collected from every applying line rather than first-wins, in order, without repeats of the
    // raw text; expansion waits until result().
    std::vector<std::string> identityFiles;
    // ProxyJump, or ProxyCommand, has been given ("none" included). A ProxyJump with hops also
    // settles ProxyCommand; "ProxyJump none" does not.
    bool jumpChosen = false;
    bool commandChosen = false;
    std::optional<std::string> proxyCommand;
    std::vector<std::string> proxyJump;
};

// Only fills an empty slot with a present value, so a value that fails to parse leaves the option
// open for a later line.
template <typename T> void setFirst(std::optional<T>& slot, std::optional<T> value)
{
    if (!slot && value)
        slot = std::move(value);
}

// Turns config text into Settings for one host. readText splits lines, readLine dispatches them,
// and Host and Match set whether later lines apply. include() feeds nested texts back into
// readText, and result() is called after all texts are read. budget_ and includeLines_ only count
// down, so the limits hold across every nested file.
class Reader {
public:
    Reader(std::string_view host, std::optional<std::string_view> user, const SSHConfigContext& context,
           const SSHConfigIncludes& includes)
        : host_(host), user_(user), context_(context), includes_(includes)
    {
    }

    void readText(std::string_view text, bool userFile, int depth, bool active);
    SSHHostConfig result() const;

private:
    void readLine(std::string_view line, bool userFile, int depth, bool& active);
    bool hostMatches(const std::vector<std::string>& patterns) const;
    bool matchMatches(const std::vector<std::string>& words) const;
    void include(const std::vector<std::string>& paths, bool userFile, int depth);
    void set(const std::string& keyword, const std::vector<std::string>& words, std::string_view rest);

    // The host name as HostName gives it so far, for Match host.
    std::string currentHostName() const;
    std::string remoteUser() const;
    std::optional<std::string> expandTilde(std::string_view path) const;

    // Own copies of the host and user, so the views given need not outlive the Reader; context_
    // and includes_ are references and must.
    const std::string host_;
    const std::optional<std::string> user_;
    const SSHConfigContext& context_;
    const SSHConfigIncludes& includes_;
    Settings settings_;
    size_t budget_ = kTextBudget;
    int includeLines_ = kIncludeLines;
};

void Reader::readText(std::string_view text, bool userFile, int depth, bool active)
{
    // The whole text is charged before any line is read. Zeroing the budget also makes include()
    // stop reading further files.
    if (text.size() > budget_) {
        budget_ = 0;
        return;
    }
    budget_ -= text.size();
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The min handles a last line with no newline; a "\r" before the newline is removed later
        // by trim.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.size() > kLineLimit || line.find('\0') != std::string_view::npos) {
            // Whatever follows a Host or Match line that cannot be read must not apply to the
            // block before it.
            const std::string_view start = trim(line);
            // Six characters at most are enough to tell "host" and "match" from longer keywords
            // ("hostname" becomes "hostna") without lowering an 8 KiB line.
            const std::string keyword = asciiLower(start.substr(0, std::min<size_t>(keywordEnd(start), 6)));
            if (keyword == "host" || keyword == "match")
                active = false;
            continue;
        }
        readLine(line, userFile, depth, active);
    }
}

void Reader::readLine(std::string_view line, bool userFile, int depth, bool& active)
{
    line = trim(line);
    // Form feeds are stripped, with the space around them, one at a time from the end.
    while (!line.empty() && line.back() == '\f')
        line = trim(line.substr(0, line.size() - 1));
    if (line.empty() || line.front() == '#')
        return;
    // "Keyword value", "Keyword=value" or "Keyword = value": one "=" at most.
    const std::string keyword = asciiLower(line.substr(0, keywordEnd(line)));
    // asciiLower keeps the length, so the lowered keyword's size also marks where it ends in the
    // original line.
    std::string_view rest = line.substr(keyword.size());
    // One "=" is allowed either right after the keyword or after spaces. "Port = 22" gives "22",
    // but "Port==22" leaves "=22", which then fails as a number.
    const bool equals = rest.starts_with('=');
    if (equals)
        rest.remove_prefix(1);
    rest = trim(rest);
    if (!equals && rest.starts_with('='))
        rest = trim(rest.substr(1));
    const auto words = splitWords(rest);
    const bool blockStart = keyword == "host" || keyword == "match";
    // An empty value or an open quote drops the line; on a Host or Match line it also makes the
    // following block inactive.
    if (rest.empty() || !words) {
        if (blockStart)
            active = false;
        return;
    }
    // Host and Match are judged even in an inactive block, since they start a new one. Every other
    // keyword, Include included, needs an active block.
    if (keyword == "host")
        active = hostMatches(*words);
    else if (keyword == "match")
        active = matchMatches(*words);
    else if (!active)
        return;
    else if (keyword == "include")
        include(*words, userFile, depth);
    else
        set(keyword, *words, rest);
}

// Patterns are matched case-sensitively against the host as typed. A matching negated pattern
// rejects the line wherever it stands, so "Host *.lan !db.lan" does not apply to "db.lan".
bool Reader::hostMatches(const std::vector<std::string>& patterns) const
{
    bool matched = false;
    for (std::string_view pattern : patterns) {
        if (pattern.empty())
            return false;
        const bool negated = pattern.front() == '!';
        if (negated)
            pattern.remove_prefix(1);
        if (sshPatternMatches(pattern, host_)) {
            if (negated)
                return false;
            matched = true;
        }
    }
    return matched;
}

// Each criterion but "all" takes the next word as its pattern list, and all of them must hold. In
// "Match host *.lan !user root", the host must match and the remote user must not be root.
bool Reader::matchMatches(const std::vector<std::string>& words) const
{
    bool result = true;
    int criteria = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string_view name = words[i];
        const bool negated = name.starts_with('!');
        if (negated)
            name.remove_prefix(1);
        const std::string criterion = asciiLower(name);
        // "all" counts only as the line's sole word; next to any other criterion, or negated, it
        // fails the whole line.
        if (criterion == "all")
            return criteria == 0 && i + 1 == words.size() && !negated;
        ++criteria;
        // No command is run, and there is no second pass after canonicalisation: "exec",
        // "canonical", "final" and criteria ssh does not know never match.
        if (i + 1 == words.size())
            return false;
        const std::string& list = words[++i];
        bool matched = false;
        // host and originalhost ignore case; user and localuser do not. host sees HostName as set
        // so far, with %h expanded.
        if (criterion == "host")
            matched = sshPatternListMatches(list, currentHostName(), true);
        else if (criterion == "originalhost")
            matched = sshPatternListMatches(list, host_, true);
        else if (criterion == "user")
            matched = sshPatternListMatches(list, remoteUser(), false);
        else if (criterion == "localuser")
            matched = sshPatternListMatches(list, context_.localUser, false);
        else
            return false;
        // A negated criterion holds when its list does not match, and a plain one when it does.
        if (matched == negated)
            result = false;
    }
    return criteria > 0 && result;
}

void Reader::include(const std::vector<std::string>& paths, bool userFile, int depth)
{
    if (!includes_ || depth >= kIncludeDepth)
        return;
    for (const std::string& path : paths) {
        // An empty path, a spent text budget or a spent Include count stops the rest of the line's
        // paths.
        if (path.empty() || budget_ == 0 || includeLines_ == 0)
            return;
        std::string pattern;
        if (path.front() == '~') {
            // The system's files may not name a home folder.
            const auto expanded = userFile ? expandTilde(path) : std::nullopt;
            if (!expanded)
                continue;
            pattern = *expanded;
        } else if (path.front() == '/') {
            pattern = path;
        } else if (userFile) {
            pattern = context_.home + "/.ssh/" + path;
        } else {
            pattern =
                folderOf(context_.systemConfig.empty() ? "/etc/ssh/ssh_config" : context_.systemConfig) +
                "/" + path;
        }
        // Counted once per path, however many files its glob yields.
        --includeLines_;
        for (const std::string& text : includes_(pattern)) {
            if (budget_ == 0)
                return;
            // Each file starts in the including block's state and leaves it as it was.
            readText(text, userFile, depth + 1, true);
        }
    }
}

void Reader::set(const std::string& keyword, const std::vector<std::string>& words, std::string_view rest)
{
    Settings& s = settings_;
    // Exactly one non-empty word. Single-value options ignore lines with none or several.
    const std::optional<std::string> one =
        words.size() == 1 && !words[0].empty() ? std::optional(words[0]) : std::nullopt;
    if (keyword == "hostname") {
        setFirst(s.hostName, one);
    } else if (keyword == "user") {
        setFirst(s.user, one);
    } else if (keyword == "port") {
        if (one)
            setFirst(s.port, parseNumber(*one, 1, 65535));
    } else if (keyword == "identityfile") {
        if (one && s.identityFiles.size() < kIdentityFiles &&
            std::find(s.identityFiles.begin(), s.identityFiles.end(), *one) == s.identityFiles.end())
            s.identityFiles.push_back(*one);
    } else if (keyword == "identitiesonly") {
        if (one)
            setFirst(s.identitiesOnly, parseFlag(*one));
    } else if (keyword == "proxyjump") {
        // Whichever of ProxyJump and ProxyCommand comes first wins. After "ProxyJump none",
        // commandChosen stays false, so a later ProxyCommand still applies. After "ProxyJump a",
        // it is ignored.
        if (s.jumpChosen || s.commandChosen)
            return;
        // Takes the raw rest rather than the split words, since commas and # are handled by
        // parseJump itself.
        if (auto hops = parseJump(rest)) {
            s.jumpChosen = true;
            s.commandChosen = !hops->empty();
            s.proxyJump = std::move(*hops);
        }
    } else if (keyword == "proxycommand") {
        // The command is the rest of the line as written.
        if (s.commandChosen)
            return;
        s.commandChosen = true;
        // "none" settles ProxyCommand without storing one; any other text is kept unexpanded.
        if (asciiLower(rest) != "none")
            s.proxyCommand = std::string(rest);
    } else if (keyword == "hostkeyalias") {
        setFirst(s.hostKeyAlias, one);
    } else if (keyword == "serveraliveinterval" || keyword == "protocolkeepalives" ||
               keyword == "setuptimeout") {
        if (one)
            setFirst(s.serverAliveInterval, parseTime(*one));
    } else if (keyword == "serveralivecountmax") {
        if (one)
            setFirst(s.serverAliveCountMax, parseNumber(*one, 0, INT_MAX));
    } else if (keyword == "stricthostkeychecking") {
        if (one)
            setFirst(s.strictHostKeyChecking, parseStrictHostKeys(*one));
    } else if (keyword == "userknownhostsfile") {
        // The list is stored whole or not at all. It is refused when any word is empty, when there
        // are more than 32 words, or when "none" comes with others.
        const bool none =
            std::any_of(words.begin(), words.end(), [](const auto& w) { return asciiLower(w) == "none"; });
        const bool empty = std::any_of(words.begin(), words.end(), [](const auto& w) { return w.empty(); });
        if (!empty && words.size() <= kKnownHostsFiles && (!none || words.size() == 1))
            setFirst(s.userKnownHostsFiles, std::optional(words));
    } else if (keyword == "hashknownhosts") {
        if (one)
            setFirst(s.hashKnownHosts, parseFlag(*one));
    } else if (keyword == "identityagent") {
        setFirst(s.identityAgent, one);
    }
}

std::string Reader::currentHostName() const
{
    if (!settings_.hostName)
        return host_;
    // Only %h is expanded. If HostName holds any other token, the expansion fails and the text is
    // used as written. "HostName %h.lan" for "db" gives "db.lan".
    return expandTokens(*settings_.hostName, {{'h', host_}}, false).value_or(*settings_.hostName);
}

std::string Reader::remoteUser() const
{
    // Order: the user named in the target, then User from the files so far, then the local user.
    if (user_)
        return *user_;
    return settings_.user.value_or(context_.localUser);
}

std::optional<std::string> Reader::expandTilde(std::string_view path) const
{
    if (!path.starts_with('~'))
        return std::string(path);
    path.remove_prefix(1);
    // "~" and "~/x" use the context's home, as does the local user's own name. "~name/x" uses that
    // user's home from the password database, and an unknown user gives none.
    const std::string name(path.substr(0, path.find('/')));
    path.remove_prefix(name.size());
    // Extra slashes after the name go: "~//x" gives home + "/x" exactly once.
    path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
    std::string home;
    if (name.empty() || name == context_.localUser) {
        home = context_.home;
    } else if (const auto other = homeOf(name)) {
        home = *other;
    } else {
        return std::nullopt;
    }
    if (home.empty() || home.back() != '/')
        home += '/';
    return home + std::string(path);
}

SSHHostConfig Reader::result() const
{
    const Settings& s = settings_;
    SSHHostConfig out;
    out.hostName = asciiLower(currentHostName());
    out.user = s.user;
    out.port = s.port;
    out.identitiesOnly = s.identitiesOnly.value_or(false);
    out.proxyJump = s.proxyJump;
    out.proxyCommand = s.proxyCommand;
    if (s.hostKeyAlias)
        out.hostKeyAlias = asciiLower(*s.hostKeyAlias);
    out.serverAliveInterval = s.serverAliveInterval.value_or(0);
    out.serverAliveCountMax = s.serverAliveCountMax.value_or(3);
    out.strictHostKeyChecking = s.strictHostKeyChecking.value_or(StrictHostKeys::ask);
    out.hashKnownHosts = s.hashKnownHosts.value_or(false);

    // %p uses 22 when no Port was given. %r is the remote user as remoteUser() picks it, after all
    // files are read.
    const std::string port = std::to_string(s.port.value_or(22));
    const std::string user = remoteUser();
    const std::string thisHost = localHostName();
    const Tokens tokens = {
        {'C', sha1Hex(thisHost + out.hostName + port + user)},
        {'L', thisHost.substr(0, thisHost.find('.'))},
        {'d', context_.home},
        {'h', out.hostName},
        {'i', std::to_string(getuid())},
        {'k', out.hostKeyAlias.value_or(host_)},
        {'l', thisHost},
        {'n', host_},
        {'p', port},
        {'r', user},
        {'u', context_.localUser},
    };
    // ~ is expanded before tokens, so a ~ that appears only through ${NAME} or a token stays
    // literal. Any path whose expansion fails is dropped.
    const auto expand = [&](std::string_view path) -> std::optional<std::string> {
        const auto expanded = expandTilde(path);
        return expanded ? expandTokens(*expanded, tokens, true) : std::nullopt;
    };
    for (const std::string& file : s.identityFiles) {
        auto path = expand(file);
        // Repeats are checked again after expansion, since "~/.ssh/k" and "%d/.ssh/k" may end up
        // the same path.
        if (path &&
            std::find(out.identityFiles.begin(), out.identityFiles.end(), *path) == out.identityFiles.end())
            out.identityFiles.push_back(std::move(*path));
    }
    const std::vector<std::string> knownHosts =
        s.userKnownHostsFiles.value_or(std::vector<std::string>{"~/.ssh/known_hosts", "~/.ssh/known_hosts2"});
    // set() only lets "none" through as the sole word, so this is the whole "none" case; the
    // result is an empty list.
    if (!(knownHosts.size() == 1 && asciiLower(knownHosts[0]) == "none")) {
        for (const std::string& file : knownHosts) {
            if (auto path = expand(file))
                out.userKnownHostsFiles.push_back(std::move(*path));
        }
    }
    if (s.identityAgent)
        out.identityAgent = expand(*s.identityAgent);
    return out;
}

} // namespace

// Compares bytes, case-sensitively. Empty text matches only a pattern made of stars.
bool sshPatternMatches(std::string_view pattern, std::string_view text)
{
    // Backtracking to the last * only: time stays proportional to the two lengths' product.
    size_t p = 0;
    size_t t = 0;
    size_t star = std::string_view::npos;
    size_t resume = 0;
    while (t < text.size()) {
        // For "a*b" against "axxb", the star first takes nothing. Each mismatch on "b" moves
        // resume one step, until "b" meets the last character and the pattern ends.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Only the latest star is retried: whatever an earlier star could have taken, the
            // later one can absorb.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool sshPatternListMatches(std::string_view list, std::string_view text, bool ignoreCase)
{
    // With ignoreCase both the subject and each pattern are lowered. An empty entry, as in "a,,b",
    // matches only empty text.
    const std::string subject = ignoreCase ? asciiLower(text) : std::string(text);
    bool matched = false;
    while (true) {
        const size_t comma = list.find(',');
        std::string_view pattern = list.substr(0, comma);
        const bool negated = pattern.starts_with('!');
        if (negated)
            pattern.remove_prefix(1);
        if (sshPatternMatches(ignoreCase ? asciiLower(pattern) : std::string(pattern), subject)) {
            // A matching negated entry rejects the whole list, whatever its position.
            if (negated)
                return false;
            matched = true;
        }
        if (comma == std::string_view::npos)
            return matched;
        list.remove_prefix(comma + 1);
    }
}

SSHConfigContext currentSSHConfigContext()
{
    SSHConfigContext context;
    std::vector<char> buffer(16 << 10);
    passwd entry{};
    passwd* found = nullptr;
    // One attempt with a 16 KiB buffer; when that fails or the fields are empty, HOME and USER
    // fill in.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        context.home = found->pw_dir ? found->pw_dir : "";
        context.localUser = found->pw_name ? found->pw_name : "";
    }
    if (context.home.empty()) {
        if (const char* home = std::getenv("HOME"))
            context.home = home;
    }
    if (context.localUser.empty()) {
        if (const char* user = std::getenv("USER"))
            context.localUser = user;
    }
    context.userConfig = context.home + "/.ssh/config";
    return context;
}

std::vector<std::string> readSSHConfigIncludes(const std::string& pattern)
{
    std::vector<std::string> texts;
    glob_t found{};
    // Flags 0 leave glob's sorting on, giving lexical order. No match or an error yields no texts.
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc && i < kIncludeFiles; ++i) {
            // Included files always get the owner check; files that fail it or cannot be read are
            // skipped silently.
            if (auto text = readConfigFile(found.gl_pathv[i], true))
                texts.push_back(std::move(*text));
        }
    }
    // Frees whatever glob allocated, on both paths.
    globfree(&found);
    return texts;
}

SSHHostConfig resolveSSHConfigText(std::string_view host, std::optional<std::string_view> user,
                                   const SSHConfigContext& context, std::string_view userText,
                                   std::string_view systemText, const SSHConfigIncludes& includes)
{
    Reader reader(host, user, context, includes);
    // The user's text goes first so its values win under the first-value rule. Each text starts
    // active, since lines before any Host apply to every host.
    reader.readText(userText, true, 0, true);
    reader.readText(systemText, false, 0, true);
    return reader.result();
}

SSHHostConfig resolveSSHConfig(std::string_view host, std::optional<std::string_view> user,
                               const SSHConfigContext& context)
{
    // An empty path skips reading, and a file that cannot be used reads as empty. Only the user's
    // file gets the owner check.
    const std::string userText =
        context.userConfig.empty() ? std::string() : readConfigFile(context.userConfig, true).value_or("");
    const std::string systemText = context.systemConfig.empty()
                                       ? std::string()
                                       : readConfigFile(context.systemConfig, false).value_or("");
    return resolveSSHConfigText(host, user, context, userText, systemText, readSSHConfigIncludes);
}

} // namespace orvane
