// One authenticated SSH connection to a server, shared by every transport that reaches it with
// the same login: each transport is a channel on it. The connection runs on a worker thread of
// its own, which alone calls the SSH library; transports only set flags, queue bytes and wake
// it. A connection stays open a short while after its last channel closes, so the next tab on
// that server opens without a second handshake or a second password.
//
// Private to the SSH client's library.
#pragma once

#include "DirectSSHTransport.h"
#include "OpenSSHConfig.h"
#include "Secret.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace orvane {

struct SSHConnection;

// How to reach and log in to a server: the target after the user's ssh configuration.
struct SSHLogin {
    SSHTarget target;      // user, the host to connect to (HostName), port
    std::string hostName;  // the name its key is known under
    std::vector<std::string> identityFiles;
    bool identitiesOnly = false;
    std::vector<std::string> knownHostsFiles;  // OpenSSH's, the first takes new keys
    bool hashKnownHosts = false;
    StrictHostKeys strictHostKeys = StrictHostKeys::ask;
    std::string agentSocket;  // empty: no agent
    std::vector<std::string> proxyJump;
    bool proxyCommand = false;  // the configuration wants a command to carry the connection
    int aliveInterval = 15;   // seconds without a packet before a keep-alive; 0: none
    int aliveCountMax = 3;    // keep-alives unanswered before the link counts as dead
    std::chrono::milliseconds timeout{15000};
    std::shared_ptr<SSHKeyStore> keys;
    std::shared_ptr<FileKnownHosts> appKnownHosts;
    SSHClientEnvironment environment;  // for the hops

    // Logins with the same key share a connection.
    std::string poolKey() const;
};

// The login for a target after the user's ssh configuration: the target's user and port win
// over the configuration's, the configuration's HostName names the host to connect to.
SSHLogin resolveLogin(const SSHTarget& target, const SSHClientEnvironment& environment,
                      std::shared_ptr<SSHKeyStore> keys, std::shared_ptr<FileKnownHosts> appKnownHosts,
                      std::chrono::milliseconds timeout);
// The login for one ProxyJump hop, "[user@]host[:port]", with the first login's keys and files.
// Throws TransportError for a hop that is no valid target.
SSHLogin jumpLogin(const std::string& hop, const SSHLogin& from);

// What a transport and the worker share about one channel. Fields under "guarded" are read and
// written with the connection's lock held.
struct SSHChannel : std::enable_shared_from_this<SSHChannel> {
    std::shared_ptr<SSHConnection> connection;
    std::string command;
    bool plain = false;  // an interactive shell on a pseudo-terminal
    bool pty = true;     // a command gets a pseudo-terminal too (not the tmux control stream)
    bool askNothing = false;  // questions shown here are answered with nothing at once
    // A channel to host:port through the server (ProxyJump): its bytes go to and come from
    // `bridge`, one end of a socket pair whose other end the next connection uses as its socket.
    std::string forwardHost;
    int forwardPort = 0;
    int bridge = -1;
    // Where the texts of a bridge channel's connection show (the pane that asked for the hop).
    std::weak_ptr<SSHChannel> relay;

    // The owner's thread only.
    DirectSSHTransport* owner = nullptr;

    // guarded
    QObject* context = nullptr;  // where callbacks go; none once the owner is gone
    bool closed = false;         // onClose has been posted
    bool established = false;    // the channel is open on the server
    bool cancelled = false;      // the owner stopped
    int cols = 80, rows = 24;
    bool sizeChanged = false;
    std::vector<uint8_t> outgoing;
    size_t unsent = 0;  // taken from outgoing by the worker, not sent yet
    size_t queued = 0;  // output posted to the owner's thread, not delivered yet
    bool readingPaused = false;

    // The worker's own.
    ssh_channel handle = nullptr;
    ssh_channel_callbacks_struct callbacks{};  // the library keeps a pointer to it
    bool remoteClosed = false;
    std::vector<uint8_t> pending;
    size_t sent = 0;
    std::vector<uint8_t> toBridge;  // server output the bridge has not taken yet

    ~SSHChannel();

    // Delivery to the owner's thread, in order; nothing once the owner is gone. `output` counts
    // server output for the queue's limit. Call without the lock.
    void post(std::function<void(DirectSSHTransport&)> f, size_t output = 0);
    void deliver(std::vector<uint8_t> bytes, bool output = false);
    // The transport's own texts, with terminal line ends.
    void emitText(std::string_view text);
    // onClose, once.
    void finish();
    void fail(std::string_view text);
    // On the owner's thread: output left the queue.
    void taken(size_t size);
};

struct SSHConnection : std::enable_shared_from_this<SSHConnection> {
    // Finds the open connection for this login or makes one, and adds the channel to it.
    static void join(const std::shared_ptr<SSHChannel>& channel, const SSHLogin& login);
    // How long a connection stays open without channels.
    static std::chrono::milliseconds linger;
    // Connections that are open now (for tests and benchmarks).
    static size_t openCount();

    ~SSHConnection();
    void wakeWorker() const;
    // On the owner's thread: the channel's owner stopped it.
    void cancel(SSHChannel& channel);
    // With the lock held: the bytes edit the answer to the question being asked.
    void edit(std::span<const uint8_t> bytes, std::unique_lock<std::mutex>& guard);

    SSHLogin login;
    std::string key;
    int wake = -1;  // eventfd: news for the worker

    std::mutex lock;
    // guarded
    std::vector<std::shared_ptr<SSHChannel>> channels;
    std::shared_ptr<SSHChannel> prompter;  // where questions are asked
    bool ended = false;                    // no more channels join
    bool authenticated = false;
    bool keyOnly = false;                  // logged in without anything typed
    bool running = false;                  // in the data phase
    int socket = -1;
    bool asking = false;
    bool secretPrompt = false;
    SecretBuffer line;
    std::optional<SecretBuffer> reply;
    std::condition_variable answered;
    std::shared_ptr<SSHConnection> via;  // the connection to the previous hop (ProxyJump)

    // The worker's own.
    bool typed = false;  // a password, passphrase or answer was typed
    int agentSocket = -1;  // the agent connection the library holds

    // --- the worker ---
    void run();
    int connectSocket(std::string& error);
    bool checkHostKey(ssh_session s);
    bool authenticate(ssh_session s);
    bool tryAgent(ssh_session s, int fd, int& rc);
    bool tryKeyFile(ssh_session s, const std::string& path, int& rc);
    bool keyboardInteractive(ssh_session s, int& rc);
    SecretBuffer ask(std::string_view prompt, bool secret);
    void failAll(std::string_view text);
    void libraryFailure(ssh_session s);
    void serve(ssh_session s);
    bool openChannel(ssh_session s, SSHChannel& c);
    // Moves one channel's bytes; false once it has ended.
    bool pump(SSHChannel& c);
    bool cancelledAll();
};

}  // namespace orvane
