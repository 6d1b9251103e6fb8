// A transport that reaches a server with the built-in SSH client (libssh) instead of the
// system ssh program. It reads the user's ssh configuration, checks the host key against the
// user's known-hosts files and the client's own, logs in as OpenSSH would (the agent, key files,
// the client's stored key, the server's questions, passwords asked in the terminal) and runs the
// tmux control-mode command (without a pseudo-terminal) or, in plain mode, an interactive shell.
// Transports with the same login share one connection, each a channel of its own.
//
// Every callback is delivered on the thread that created the transport, through that thread's Qt
// event loop, in the order the connection produced it; none runs once the transport has been
// destroyed. Own it through std::shared_ptr so a callback can release it safely.
#pragma once

#include "KnownHosts.h"
#include "OpenSSHConfig.h"
#include "SSHKeyStore.h"
#include "ByteTransport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;

namespace orvane {

// The parts of a user@host[:port] target.
struct SSHTarget {
    std::string user;
    std::string host;
    int64_t port = 22;
    bool portGiven = false;  // the target named its port; else the configuration may
    bool operator==(const SSHTarget&) const = default;
};

// Splits a target that passes validTarget: the user before the first "@"; a port after the last
// ":" when it reads as a decimal number (after a closing bracket for a bracketed address); "["
// and "]" removed from both ends of the host. Throws TransportError without "@", or with an
// empty user or host.
SSHTarget parseTarget(const std::string& target);
// The name a server's key is kept under: the host for port 22, else "[host]:port".
std::string knownHostsName(const SSHTarget& target);

// Where the user's OpenSSH files and agent are.
struct SSHClientEnvironment {
    SSHConfigContext config;
    std::string agentSocket;  // empty: no agent
    // HOME (or the password database), the user's name, ~/.ssh/config, /etc/ssh/ssh_config and
    // SSH_AUTH_SOCK.
    static SSHClientEnvironment current();
};

// The remote tmux command for a stream without a terminal: "tmux -C", with the start marker
// that "-CC" would have sent printed first. Other commands come back as they are.
std::string withoutTerminal(std::string_view tmuxCommand);

class DirectSSHTransport : public ByteTransport, public std::enable_shared_from_this<DirectSSHTransport> {
public:
    // `command` defaults to the tmux control-mode command for `session`; `plain` asks for a shell
    // `connectTimeout` bounds the TCP connect and each step of the handshake.
    DirectSSHTransport(std::string target, const std::string& session, std::shared_ptr<SSHKeyStore> keys,
                       std::shared_ptr<FileKnownHosts> knownHosts,
                       std::optional<std::string> command = std::nullopt, bool plain = false,
                       std::chrono::milliseconds connectTimeout = std::chrono::seconds(15));
    ~DirectSSHTransport() override;
    DirectSSHTransport(const DirectSSHTransport&) = delete;
    DirectSSHTransport& operator=(const DirectSSHTransport&) = delete;

    using ByteTransport::write;
    // Checks the target and, when the command is the tmux command for the session, the session
    // name (the rules of the system ssh transports), then connects in the background and returns
    // at once. Throws TransportError for a target that is invalid or lacks a user or host, and
    // for an invalid session name. Later calls do nothing.
    void start(int cols, int rows) override;
    // While a question is asked in this transport's pane, the bytes edit the answer; otherwise
    // they go to the server once the channel is open, and are dropped before.
    void write(std::span<const uint8_t> bytes) override;
    void resize(int cols, int rows) override;
    // Ends the channel (the connection lingers for other channels); a pending question in this
    // pane is answered with nothing. onClose still follows once, unless the transport had ended.
    void stop() override;

    // Server output on its way to onData is held to this many bytes: while the owner's thread
    // does not take it, the transport stops reading and the server's window closes.
    static constexpr size_t kQueueLimit = size_t(4) << 20;
    // Server output posted to the owner's thread and not delivered yet.
    size_t queuedOutput() const;
    // While this much written input waits for a server program that does not read it, its
    // output is not read either, so what it makes us owe it (terminal replies) stays bounded.
    static constexpr size_t kUnsentLimit = size_t(1) << 20;
    // Bytes written and not yet taken by the server.
    size_t unsentInput() const;

    // The interactive shell has started (plain mode only).
    std::function<void()> onStarted;
    // The channel is open; true when the login needed nothing typed (no password, passphrase
    // or answer).
    std::function<void(bool)> onAuthenticated;

    const std::string target;
    const std::string command;
    const std::shared_ptr<SSHKeyStore> keys;
    const std::shared_ptr<FileKnownHosts> knownHosts;
    const bool plain;
    const std::chrono::milliseconds connectTimeout;
    // The files and agent used; set before start().
    SSHClientEnvironment environment = SSHClientEnvironment::current();
    // Whether the command runs on a pseudo-terminal: a shell and any command does, tmux in
    // control mode without -CC ("tmux -C ", see withoutTerminal) does not. Set before start().
    bool terminal;
    // Asks nothing (no host key, passphrase, question or password): what would need an answer
    // fails at once, as ssh's BatchMode does. For attaching again without anyone watching.
    bool askNothing = false;

private:
    std::shared_ptr<struct SSHChannel> channel_;
    // The session name the command was made for; none for a command of the caller's.
    std::optional<std::string> session_;
    QObject* context_ = nullptr;
    bool started_ = false;
};

} // namespace orvane
