/*
 * Builds the command lines for four pseudo-terminal transports: system ssh running tmux in control
 * mode, plain ssh, a local login shell, and local tmux. It also holds the checks that gate them.
 * Each constructor reads SHELL, ORVANE_SSH and HOME and hands PTYProcess a fixed executable,
 * argument list, environment and folder, so the command is settled at construction. Each start()
 * override then validates the target or session text and throws TransportError before
 * PTYProcess::start, so rejected text never spawns a process. Session text is spliced into shell
 * command strings, which is why names and "$N" ids are limited to characters without shell
 * meaning.
 */
#include "Transports.h"

#include "TransportError.h"

#include <QList>
#include <QString>

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace orvane {

namespace {

bool asciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string lastComponent(const std::string& path)
{
    // With no slash, rfind gives npos and the whole string is kept. "/usr/local/bin/fish" gives
    // "fish", used as argv[0].
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string homeDirectory()
{
    // An empty HOME counts as unset. The password database comes next and "/" last, so a folder is
    // always returned.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

// args arrives by value and is appended to in this order: the base options, ssh's server-alive
// probes (every 15 s, giving up after 3 unanswered), sshDestination's "-p PORT", "--" and
// destination, then the remote command as the final word.
std::vector<std::string> sshArguments(std::vector<std::string> args, const std::string& target,
                                      std::optional<std::string> command = std::nullopt)
{
    args.push_back("-o");
    args.push_back("ServerAliveInterval=15");
    args.push_back("-o");
    args.push_back("ServerAliveCountMax=3");
    for (auto& a : sshDestination(target))
        args.push_back(std::move(a));  // ends with "--" and the destination
    if (command)
        args.push_back(std::move(*command));
    return args;
}

// tmux's form of a session id: "$" and up to ten digits.
bool isSessionId(std::string_view id)
{
    // "$0" and "$4294967295" (11 characters) pass. "$" is too short, "$12345678901" is 12
    // characters, and "$1;x" has a non-digit.
    return id.size() >= 2 && id.size() <= 11 && id[0] == '$' &&
           id.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

void requireValidTarget(const std::string& target)
{
    // The message runs through printableName because the target may carry control characters and
    // the message is shown in a pane.
    if (!validTarget(target))
        throw TransportError("Invalid target: " + printableName(target));
}

}  // namespace

std::string printableName(std::string_view name)
{
    // These are the Arabic letter mark, the left-to-right and right-to-left marks, the embeddings
    // and overrides U+202A to U+202E, and the isolates U+2066 to U+2069.
    const auto isBidiControl = [](char32_t c) {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069);
    };
    QString shown;
    // Decoding through QString turns invalid UTF-8 into U+FFFD before any filtering.
    for (const char32_t c : QString::fromUtf8(name.data(), qsizetype(name.size())).toUcs4()) {
        // Everything below 0x20 other than tab is dropped, along with 0x7F to 0x9F and the bidi
        // controls. "me@host\x1b]52;c;eA==\x07" loses ESC and BEL and keeps "]52;c;eA==".
        if (c == '\t' || c == 0x2028 || c == 0x2029)
            shown += u' ';
        else if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !isBidiControl(c))
            shown += QString::fromUcs4(&c, 1);
    }
    return shown.toStdString();
}

bool validTarget(std::string_view target)
{
    if (target.empty())
        return false;
    // Spaces, quotes, ";", "/" and every non-ASCII byte fail the character test.
    for (size_t i = 0; i < target.size(); ++i) {
        const char c = target[i];
        if (!asciiAlnum(c) && std::string_view("._-@:[]%").find(c) == std::string_view::npos)
            return false;
        // The target, and the host or user after any "@", must not read as an option once the
        // brackets are gone: "[-E]" and "me@-oProxy..." would reach ssh as "-E..." otherwise.
        if (i == 0 || target[i - 1] == '@') {
            // Any run of "[" at this position is skipped before looking for "-". "[-E", "[[-o" and
            // "me@-o" are all caught. The test runs again after every "@", so "a@b@-F" fails too.
            const size_t first = target.find_first_not_of('[', i);
            if (first != std::string_view::npos && target[first] == '-')
                return false;
        }
    }
    return true;
}

bool validSession(std::string_view session)
{
    // Sixty characters is the upper bound: 60 passes, 61 fails.
    if (session.empty() || session.size() > 60)
        return false;
    for (const char c : session) {
        if (!asciiAlnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

std::string tmuxControlCommand(std::string_view session)
{
    // The name sits unquoted inside single quotes. This relies on start() having applied
    // validSession, whose characters include no quote or shell metacharacter. new-session -A
    // attaches when the session exists and creates it otherwise.
    return "$SHELL -lc 'tmux -CC new-session -A -s " + std::string(session) + "'";
}

std::optional<std::string> tmuxAttachCommand(std::string_view session)
{
    // "=" asks tmux for that exact name, not a prefix or a pattern. A "$" is escaped for the
    // shell that runs the command (twice over ssh: once quoted, then unquoted).
    if (validSession(session))
        return "exec tmux -CC attach-session -t =" + std::string(session);
    // A name can never also be an id, since "$" is not a name character. The backslash keeps the
    // shell from expanding "$2" as a parameter, and exec replaces the shell with tmux.
    if (isSessionId(session))
        return "exec tmux -CC attach-session -t \\" + std::string(session);
    return std::nullopt;
}

std::string loginShell()
{
    // Same order as homeDirectory: an empty SHELL counts as unset.
    if (const char* shell = std::getenv("SHELL"); shell && *shell)
        return shell;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell)
        return pw->pw_shell;
    return "/bin/sh";
}

std::string sshProgram()
{
    if (const char* ssh = std::getenv("ORVANE_SSH"); ssh && *ssh)
        return ssh;
    return "/usr/bin/ssh";
}

std::vector<std::string> sshDestination(const std::string& target)
{
    // The user part keeps its "@" (substring up to at + 1) so it can be prefixed back on. The
    // first "@" splits, so "a@b@c" leaves "b@c" as the host.
    const auto at = target.find('@');
    const std::string user = at == std::string::npos ? std::string() : target.substr(0, at + 1);
    std::string host = at == std::string::npos ? target : target.substr(at + 1);
    std::string port;
    // A port follows the "]:" of a bracketed host, or the last ":" of a host with one colon only
    // (an unbracketed IPv6 address has several and carries no port).
    const bool bracketed = !host.empty() && host.front() == '[';
    // "[::1]:2222" has "]" at 4, so colon is 5. For "host:2222", find and rfind agree. For "::1"
    // they differ (0 and 1), so there is no port. With no colon both are npos.
    size_t colon = std::string::npos;
    if (bracketed) {
        if (const auto close = host.find(']'); close != std::string::npos && close + 1 < host.size() &&
                                               host[close + 1] == ':')
            colon = close + 1;
    } else if (host.find(':') == host.rfind(':')) {
        colon = host.rfind(':');
    }
    // One to five decimal digits are accepted, and stoul drops leading zeros, so "022" becomes
    // "22". An empty port, "ssh" or "123456" leaves the host untouched: "[::1]:123456" only loses
    // its leading bracket, giving "::1]:123456".
    if (colon != std::string::npos && colon + 1 < host.size() && host.size() - colon - 1 <= 5) {
        const std::string digits = host.substr(colon + 1);
        if (digits.find_first_not_of("0123456789") == std::string::npos) {
            port = std::to_string(std::stoul(digits));
            host.resize(colon);
        }
    }
    while (!host.empty() && host.front() == '[')
        host.erase(0, 1);
    while (!host.empty() && host.back() == ']')
        host.pop_back();
    // "--" ends ssh's options: whatever the destination reads like, it is never taken for one.
    if (host.empty())  // nothing sensible to take apart: pass the target as it is
        return {"--", target};
    if (port.empty())
        return {"--", user + host};
    return {"-p", port, "--", user + host};
}

// Attach adds BatchMode and a 15 s connect timeout and runs the attach command in the remote login
// shell. An invalid session leaves "false" in the command, but start() throws before anything
// runs. The target is checked only in start().
SystemSSHTransport::SystemSSHTransport(std::string t, std::string s, Start start)
    : PTYProcess(sshProgram(),
                 start == Start::Attach
                     ? sshArguments({"ssh", "-tt", "-o", "BatchMode=yes", "-o", "ConnectTimeout=15"}, t,
                                    "$SHELL -lc '" + tmuxAttachCommand(s).value_or("false") + "'")
                     : sshArguments({"ssh", "-tt"}, t, tmuxControlCommand(s)),
                 {}, std::nullopt),
      target(std::move(t)), session(std::move(s)), startKind(start)
{
}

void SystemSSHTransport::start(int cols, int rows)
{
    requireValidTarget(target);
    // Attach accepts a name or a "$N" id. NewOrAttach accepts names only, because
    // tmuxControlCommand builds new-session -s, which is given the text as a name.
    if (startKind == Start::Attach ? !tmuxAttachCommand(session) : !validSession(session))
        throw TransportError("Invalid session name: " + printableName(session));
    PTYProcess::start(cols, rows);
}

PlainSSHTransport::PlainSSHTransport(std::string t)
    : PTYProcess(sshProgram(), sshArguments({"ssh"}, t), {}, std::nullopt), target(std::move(t))
{
}

void PlainSSHTransport::start(int cols, int rows)
{
    requireValidTarget(target);
    PTYProcess::start(cols, rows);
}

// Without a folder, the home folder is used. argv[0] is the shell's file name and "-l" makes it a
// login shell, with TERM_PROGRAM added to its environment.
LocalShellTransport::LocalShellTransport(std::optional<std::string> directory)
    : PTYProcess(loginShell(), {lastComponent(loginShell()), "-l"}, {{"TERM_PROGRAM", "Orvane"}},
                 directory ? directory : std::optional<std::string>(homeDirectory()))
{
}

std::optional<std::string> LocalShellTransport::workingDirectory() const
{
    // No child: 0 before start, as the tests show.
    if (processID() <= 0)
        return std::nullopt;
    const std::string proc = "/proc/" + std::to_string(processID());
    const auto target = [](const std::string& link) -> std::optional<std::string> {
        char buf[PATH_MAX];
        const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
        // readlink writes no terminating NUL. A result that fills the buffer may be truncated, so
        // it is treated as a failure.
        if (n <= 0 || size_t(n) >= sizeof buf)
            return std::nullopt;
        return std::string(buf, size_t(n));
    };
    // Just after the fork the child is still this program, in this program's folder: the shell
    // is about to start where it was asked to.
    if (const auto exe = target(proc + "/exe"); exe && exe == target("/proc/self/exe"))
        return directory();
    return target(proc + "/cwd");
}

namespace {

std::string localTmuxCommand(LocalTmuxTransport::Start start, std::string_view session)
{
    switch (start) {
    case LocalTmuxTransport::Start::New:
        return "tmux -CC new-session";
    case LocalTmuxTransport::Start::Attach:
        // An empty session lets tmux choose which session to attach to.
        if (!session.empty())
            return tmuxAttachCommand(session).value_or("false");  // start() refuses it first
        return "tmux -CC attach";
    case LocalTmuxTransport::Start::AttachOrNew:
        // new-session -A attaches to the named session or creates it. "$N" ids are refused because
        // -s takes a name.
        if (!session.empty()) // that session, made when missing
            return validSession(session) ? "exec tmux -CC new-session -A -s " + std::string(session)
                                         : "false";
        break;
    }
    // Reached only for AttachOrNew without a session.
    return "if tmux has-session 2>/dev/null; then exec tmux -CC attach; else exec tmux -CC new-session; fi";
}

}  // namespace

LocalTmuxTransport::LocalTmuxTransport(Start start, std::string s)
    : PTYProcess(loginShell(), {lastComponent(loginShell()), "-lc", localTmuxCommand(start, s)}, {}, std::nullopt),
      startKind(start), session(std::move(s))
{
}

void LocalTmuxTransport::start(int cols, int rows)
{
    // New ignores the session, and an empty session passes in every mode.
    if (!session.empty() && (startKind == Start::Attach        ? !tmuxAttachCommand(session)
                             : startKind == Start::AttachOrNew ? !validSession(session)
                                                               : false))
        throw TransportError("Invalid session name: " + printableName(session));
    PTYProcess::start(cols, rows);
}

}  // namespace orvane
