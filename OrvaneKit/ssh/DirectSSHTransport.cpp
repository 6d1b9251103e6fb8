/*
 * Turns a user@host[:port] string into its parts, collects the user's OpenSSH paths from the
 * environment, rewrites the tmux control command for a stream without a terminal, and implements
 * DirectSSHTransport on top of a shared SSHChannel. The transport keeps only settings; all live
 * state sits in channel_, which the connection also reads and writes under the connection's lock.
 * start() checks the target, fills the channel and hands it to SSHConnection::join. While
 * channel_->connection is null, write, resize, stop and the byte counters touch only the channel's
 * own fields; once it is set, they take the connection's lock.
 */
#include "DirectSSHTransport.h"

#include "OpenSSHKnownHosts.h"
#include "SSHConnection.h"
#include "TransportError.h"
#include "Transports.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace orvane {

// Traced: "alice@host:2222" gives rest "host:2222", last ":" at 4, port 2222, host "host";
// "alice@[::1]:2222" finds "]" at 4 with ":" right after it, so port 2222 and host "[::1]",
// trimmed to "::1"; "alice@[::1]2222" has no ":" after the bracket, so the port stays 22 and the
// host is "::1]2222".
SSHTarget parseTarget(const std::string& target)
{
    const auto at = target.find('@');
    if (at == std::string::npos)
        throw TransportError("Please enter user@host (e.g. root@192.168.0.39).");
    SSHTarget t;
    t.user = target.substr(0, at);
    std::string rest = target.substr(at + 1);
    t.host = rest;
    // A bracketed address carries its port after the closing bracket.
    const bool bracketed = !rest.empty() && rest.front() == '[';
    const auto close = rest.rfind(']');
    // A bracketed host is searched for a port only when "]" is directly followed by ":"; an
    // unbracketed one always tries its last ":".
    if (!bracketed || (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':')) {
        const auto colon = rest.rfind(':');
        if (colon != std::string::npos && colon + 1 < rest.size() && (!bracketed || colon == close + 1)) {
            const std::string digits = rest.substr(colon + 1);
            int64_t port = 0;
            // from_chars accepts no leading "+", so one is skipped; digits is never empty because
            // the colon is not the last character.
            const char* first = digits.data() + (digits.front() == '+' ? 1 : 0);
            const char* last = digits.data() + digits.size();
            const auto [end, ec] = std::from_chars(first, last, port);
            // The whole remainder must parse: "host:ssh", or a value outside int64_t's range,
            // leaves port 22 and the host with its ":" suffix.
            if (ec == std::errc() && end == last && first != last) {
                t.port = port;
                t.portGiven = true;
                t.host = rest.substr(0, colon);
            }
        }
    }
    // Every "[" and "]" at either end is stripped, so "[]" becomes empty and is refused below.
    size_t begin = 0, end = t.host.size();
    while (begin < end && (t.host[begin] == '[' || t.host[begin] == ']'))
        ++begin;
    while (end > begin && (t.host[end - 1] == '[' || t.host[end - 1] == ']'))
        --end;
    t.host = t.host.substr(begin, end - begin);
    if (t.user.empty() || t.host.empty())
        throw TransportError("Invalid target: " + printableName(target));
    return t;
}

std::string knownHostsName(const SSHTarget& target)
{
    // The int64_t port is narrowed to int for the host-and-port overload.
    return knownHostsName(target.host, int(target.port));
}

SSHClientEnvironment SSHClientEnvironment::current()
{
    SSHClientEnvironment e;
    const passwd* pw = getpwuid(getuid());
    const char* home = std::getenv("HOME");
    // HOME wins when set and non-empty; else the password database's home; "/" when neither
    // exists.
    e.config.home = home && *home ? home : pw ? pw->pw_dir : "/";
    const char* user = std::getenv("USER");
    // Here the password database comes before USER, the reverse of the home's order.
    e.config.localUser = pw ? pw->pw_name : user ? user : "";
    e.config.userConfig = e.config.home + "/.ssh/config";
    e.config.systemConfig = "/etc/ssh/ssh_config";
    // An unset SSH_AUTH_SOCK leaves agentSocket empty.
    if (const char* agent = std::getenv("SSH_AUTH_SOCK"))
        e.agentSocket = agent;
    return e;
}

std::string withoutTerminal(std::string_view tmuxCommand)
{
    std::string s(tmuxCommand);
    const std::string marker = "printf \"\\033P1000p\"; exec tmux -C ";
    // The form with "exec " is tried first: matching "tmux -CC " inside "exec tmux -CC ..." would
    // leave "exec printf ...", so the shell would be replaced by printf and tmux would never
    // start. Only the first occurrence is replaced.
    for (const std::string_view from : {"exec tmux -CC ", "tmux -CC "}) {
        if (const auto at = s.find(from); at != std::string::npos)
            return s.replace(at, from.size(), marker);
    }
    return s;
}

// std::move(*command_) empties the string but leaves the optional engaged, so !command_ below
// still tells whether the caller gave a command. terminal reads command, which is declared, and
// therefore initialized, before it.
DirectSSHTransport::DirectSSHTransport(std::string target_, const std::string& session,
                                       std::shared_ptr<SSHKeyStore> keys_,
                                       std::shared_ptr<FileKnownHosts> knownHosts_,
                                       std::optional<std::string> command_, bool plain_,
                                       std::chrono::milliseconds connectTimeout_)
    : target(std::move(target_)),
      command(command_ ? std::move(*command_) : withoutTerminal(tmuxControlCommand(session))),
      keys(std::move(keys_)), knownHosts(std::move(knownHosts_)), plain(plain_),
      connectTimeout(connectTimeout_), terminal(plain_ || command.find("tmux -C ") == std::string::npos),
      channel_(std::make_shared<SSHChannel>())
{
    if (!command_ && !plain)  // a shell runs no tmux command: the name is not used
        session_ = session;
    channel_->owner = this;
    // Parented to the application object, so it outlives nothing but the application; the
    // destructor schedules its deletion.
    channel_->context = new QObject(QCoreApplication::instance());
    context_ = channel_->context;
}

DirectSSHTransport::~DirectSSHTransport()
{
    // owner is cleared first; the context is then cleared under the connection's lock, which the
    // connection's side also takes, so it never reads the pointer half way.
    channel_->owner = nullptr;
    if (const auto c = channel_->connection) {
        {
            std::lock_guard guard(c->lock);
            channel_->context = nullptr;
        }
        c->cancel(*channel_);
    }
    // Posted callbacks still queued for the context are dropped with it.
    context_->deleteLater();
}

// started_ is set only after every check has passed, so a call that threw can be retried.
void DirectSSHTransport::start(int cols, int rows)
{
    if (started_)
        return;
    if (!validTarget(target))
        throw TransportError("Invalid target: " + printableName(target));
    // An ssh-config alias names no user: the configuration's, else the local one.
    std::string full = target;
    if (target.find('@') == std::string::npos) {
        // A dummy user lets parseTarget split an alias such as "box:2200"; the user then comes
        // from the configuration for "box", else the local user.
        const SSHTarget bare = parseTarget("x@" + target);
        full = resolveSSHConfig(bare.host, std::nullopt, environment.config).user.value_or(environment.config.localUser) +
               "@" + target;
    }
    const SSHTarget parsed = parseTarget(full);
    // The name goes into the remote command unquoted.
    if (session_ && !validSession(*session_))
        throw TransportError("Invalid session name: " + printableName(*session_));
    if (!keys || !knownHosts)
        throw TransportError("The SSH client is not set up.");
    started_ = true;
    SSHChannel& c = *channel_;
    // stop() before start() sets cancelled, so no connection is joined.
    if (c.cancelled)
        return;  // stopped before the start: nothing to run
    c.command = command;
    c.plain = plain;
    c.pty = terminal;
    c.askNothing = askNothing;
    // Sizes are clamped to 1..65535: 0 becomes 1, 70000 becomes 65535.
    c.cols = std::clamp(cols, 1, 65535);
    c.rows = std::clamp(rows, 1, 65535);
    SSHConnection::join(channel_, resolveLogin(parsed, environment, keys, knownHosts, connectTimeout));
}

void DirectSSHTransport::write(std::span<const uint8_t> bytes)
{
    const auto c = channel_->connection;
    if (!c)
        return;
    std::unique_lock guard(c->lock);
    // While this channel is the connection's prompter, the bytes edit the pending answer and are
    // never sent.
    if (c->asking && c->prompter == channel_) {
        c->edit(bytes, guard);
        return;
    }
    if (const auto hop = c->via) {
        // The hop before asks its questions in this pane.
        guard.unlock();
        std::unique_lock hopGuard(hop->lock);
        if (hop->asking && hop->prompter && hop->prompter->relay.lock() == channel_) {
            hop->edit(bytes, hopGuard);
            return;
        }
        hopGuard.unlock();
        guard.lock();
    }
    // Bytes are dropped until the channel is established, after it closes, and when empty.
    if (!channel_->established || channel_->closed || bytes.empty())
        return;
    channel_->outgoing.insert(channel_->outgoing.end(), bytes.begin(), bytes.end());
    guard.unlock();
    c->wakeWorker();
}

void DirectSSHTransport::resize(int cols, int rows)
{
    const auto c = channel_->connection;
    // Without a connection only the size is stored; start() overwrites it with its own arguments.
    if (!c) {
        channel_->cols = std::clamp(cols, 1, 65535);
        channel_->rows = std::clamp(rows, 1, 65535);
        return;
    }
    {
        std::lock_guard guard(c->lock);
        channel_->cols = std::clamp(cols, 1, 65535);
        channel_->rows = std::clamp(rows, 1, 65535);
        channel_->sizeChanged = true;
        // Before the channel opens, sizeChanged stays set and no wake-up is sent.
        if (!channel_->established)
            return;
    }
    c->wakeWorker();
}

size_t DirectSSHTransport::queuedOutput() const
{
    const auto c = channel_->connection;
    if (!c)
        return 0;
    std::lock_guard guard(c->lock);
    return channel_->queued;
}

size_t DirectSSHTransport::unsentInput() const
{
    const auto c = channel_->connection;
    if (!c)
        return 0;
    std::lock_guard guard(c->lock);
    // Counts both the channel's unsent bytes and what still waits in outgoing.
    return channel_->unsent + channel_->outgoing.size();
}

void DirectSSHTransport::stop()
{
    const auto c = channel_->connection;
    if (!c) {
        // Read by start(), which then joins nothing.
        channel_->cancelled = true;
        return;
    }
    c->cancel(*channel_);
    channel_->finish();
}

}  // namespace orvane
