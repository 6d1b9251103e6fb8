/*
 * Runs SSH logins for terminal panes over libssh, with one shared session per set of login
 * settings: join looks up the pool by poolKey, and either attaches the channel or starts a
 * detached worker thread for a new SSHConnection. The worker's run connects a socket (directly, or
 * through a bridge channel on the next ProxyJump hop's connection), checks the host key against
 * the app's store and OpenSSH's files, then authenticates and enters serve, which opens channels
 * and pumps their bytes until the link ends or it idles. Output and events reach the UI thread
 * through post, queued to each channel's Qt context. Questions block the worker in ask until edit
 * or cancel sets reply. Shared fields are guarded by the connection's lock, and the pool lock is
 * always taken before a connection's lock.
 */
#include "SSHConnection.h"

#include "Encoding.h"
#include "KeyAgent.h"
#include "OpenSSHKnownHosts.h"
#include "TransportError.h"
#include "Transports.h"

#include <QMetaObject>
#include <QObject>

#include <libssh/callbacks.h>
#include <libssh/server.h>  // ssh_send_keepalive, which clients may send too

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

// Shown when every login method fails, and in place of any library error that mentions
// authentication.
constexpr std::string_view kLoginRejected = "Login rejected (key or password is wrong).";
// Questions a server may ask in one login, and prompts in one round: a server that asks for
// ever is given up on.
constexpr int kMaxQuestionRounds = 8;
// The server's name, instruction and prompt texts are cut to kMaxPromptText characters before they
// are shown.
constexpr int kMaxPromptsPerRound = 16;
constexpr size_t kMaxPromptText = 300;

// The check ignores case and looks anywhere in the message, so a text such as "Authentication
// failed" becomes kLoginRejected; any other message passes through unchanged.
std::string failureText(const std::string& libraryError)
{
    if (asciiLower(libraryError).find("auth") != std::string::npos)
        return std::string(kLoginRejected);
    return libraryError;
}

// "type base64" of a key.
std::pair<std::string, std::string> keyParts(ssh_key key)
{
    // The type is taken from the first string of the decoded blob, which is the same field
    // knownHostKeys reads. An empty pair comes back when the key cannot be exported, and "?" as
    // the type when the blob cannot be read.
    char* b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK || !b64)
        return {};
    std::string encoded = b64;
    ssh_string_free_char(b64);
    std::string type = "?";
    if (const auto blob = base64Decode(encoded)) {
        WireReader reader(*blob);
        if (const auto name = reader.string())
            type.assign(name->begin(), name->end());
    }
    return {type, encoded};
}

// A text from the server (a prompt, a banner line) as it may be shown: printable and short.
std::string serverText(const char* text)
{
    // A longer text keeps its first kMaxPromptText characters, passed through printableName once
    // more, and gets "..." appended.
    std::string s = printableName(text ? text : "");
    if (s.size() > kMaxPromptText)
        s = printableName(s.substr(0, kMaxPromptText)) + "...";
    return s;
}

// Reading the eventfd resets its counter to zero, so any number of wakeWorker calls since the last
// read are taken as one and poll stops reporting the descriptor.
int onWake(socket_t fd, int, void*)
{
    uint64_t count;
    [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
    return 0;
}

// Registered for bridge sockets only, so that ssh_event_dopoll returns when the next hop has
// written bytes.
int onReadable(socket_t, int, void*)
{
    return 0;  // the loop reads the bridge itself
}

// user is the SSHChannel that openChannel set as userdata; pump reads the flag to end the channel
// once its data is drained.
void onChannelClose(ssh_session, ssh_channel, void* user)
{
    static_cast<SSHChannel*>(user)->remoteClosed = true;
}

// Live connections by poolKey. A login with the same key joins the existing session instead of
// logging in again.
struct Pool {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<SSHConnection>> open;
};

// Never destroyed: workers may still look at it while the program ends.
Pool& pool()
{
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

// How long a connection with no channels stays in the pool, waiting for a new one, before serve
// ends it.
std::chrono::milliseconds SSHConnection::linger{10000};

SSHLogin resolveLogin(const SSHTarget& target, const SSHClientEnvironment& environment,
                      std::shared_ptr<SSHKeyStore> keys, std::shared_ptr<FileKnownHosts> appKnownHosts,
                      std::chrono::milliseconds timeout)
{
    // HostName from the configuration replaces the host. A port given in the target wins over the
    // configured Port, which in turn wins over 22. portGiven is then set because the port is
    // final.
    const SSHHostConfig config = resolveSSHConfig(target.host, target.user, environment.config);
    SSHLogin l;
    l.target.user = target.user;
    l.target.host = config.hostName.empty() ? target.host : config.hostName;
    l.target.port = target.portGiven ? target.port : config.port.value_or(22);
    l.target.portGiven = true;
    // Keys are looked up under HostKeyAlias when one is set, otherwise under the name
    // knownHostsName gives for the final host and port.
    l.hostName = config.hostKeyAlias ? *config.hostKeyAlias : knownHostsName(l.target);
    // ProxyCommand is flagged only when there is no ProxyJump, so ProxyJump wins when both are
    // configured; run refuses a flagged login.
    l.proxyCommand = config.proxyJump.empty() && config.proxyCommand.has_value();
    l.identityFiles = config.identityFiles;
    // With no IdentityFile configured, the usual three default keys are tried, in that order.
    if (l.identityFiles.empty()) {
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"})
            l.identityFiles.push_back(environment.config.home + "/.ssh/" + name);
    }
    l.identitiesOnly = config.identitiesOnly;
    l.knownHostsFiles = config.userKnownHostsFiles;
    l.hashKnownHosts = config.hashKnownHosts;
    l.strictHostKeys = config.strictHostKeyChecking;
    // IdentityAgent unset or SSH_AUTH_SOCK uses the environment's socket. "$NAME" reads that
    // variable, giving empty when it is unset. "none" leaves the field as SSHLogin starts it. Any
    // other value is taken as a path.
    if (!config.identityAgent || *config.identityAgent == "SSH_AUTH_SOCK") {
        l.agentSocket = environment.agentSocket;
    } else if (config.identityAgent->starts_with('$')) {
        const char* value = std::getenv(config.identityAgent->c_str() + 1);
        l.agentSocket = value ? value : "";
    } else if (*config.identityAgent != "none") {
        l.agentSocket = *config.identityAgent;
    }
    l.proxyJump = config.proxyJump;
    // An interval of 0 or less falls back to 15 seconds, so keep-alives are always sent.
    l.aliveInterval = config.serverAliveInterval > 0 ? config.serverAliveInterval : 15;
    l.aliveCountMax = config.serverAliveCountMax;
    l.timeout = timeout;
    l.keys = std::move(keys);
    l.appKnownHosts = std::move(appKnownHosts);
    l.environment = environment;
    return l;
}

SSHLogin jumpLogin(const std::string& hop, const SSHLogin& from)
{
    // A hop may leave out its user: the configuration's, else the local one.
    std::string target = hop;
    // A hop such as "jump" becomes "user@jump". The "x@" prefix only lets parseTarget split out
    // the host for the configuration lookup.
    const bool userGiven = hop.find('@') != std::string::npos;
    if (!userGiven) {
        const SSHTarget bare = parseTarget("x@" + hop);
        const SSHHostConfig config = resolveSSHConfig(bare.host, std::nullopt, from.environment.config);
        target = config.user.value_or(from.environment.config.localUser) + "@" + hop;
    }
    // A hop that is not valid throws TransportError; connectSocket catches it and reports it as a
    // connection failure.
    if (!validTarget(target))
        throw TransportError("Invalid ProxyJump host: " + printableName(hop));
    // The hop inherits the environment, key store, known-hosts store and timeout. connectSocket
    // then replaces the hop's ProxyJump with the remaining hops.
    SSHLogin l = resolveLogin(parseTarget(target), from.environment, from.keys, from.appKnownHosts, from.timeout);
    return l;
}

SSHChannel::~SSHChannel()
{
    // The channel owns its end of the bridge socket pair; the other end belongs to the connection
    // that uses it as its socket.
    if (bridge >= 0)
        close(bridge);
}

std::string SSHLogin::poolKey() const
{
    // Two logins share a connection only when every part matches. The key store and known-hosts
    // store count by object address, and the "i" and "k" prefixes keep identity files and
    // known-hosts files apart. For user me, host h, port 22 and no hops, the key starts
    // "me@h:22|".
    std::string k = target.user + "@" + target.host + ":" + std::to_string(target.port);
    for (const auto& hop : proxyJump)
        k += "|" + hop;
    k += "|" + std::to_string(reinterpret_cast<uintptr_t>(keys.get())) + "|" +
         std::to_string(reinterpret_cast<uintptr_t>(appKnownHosts.get())) + "|" + agentSocket + "|" +
         std::to_string(timeout.count());
    for (const auto& f : identityFiles)
        k += "|i" + f;
    for (const auto& f : knownHostsFiles)
        k += "|k" + f;
    return k;
}

// MARK: channels

void SSHChannel::post(std::function<void(DirectSSHTransport&)> f, size_t output)
{
    // The lock keeps context from changing while the call is queued; with no context, the call is
    // dropped and the output is not counted. queued counts output bytes posted but not yet
    // handled.
    std::lock_guard guard(connection->lock);
    if (!context)
        return;
    queued += output;
    // The lambda runs on context's thread. It calls taken before anything else, so flow control is
    // released even when the owner is gone, and the transport is kept alive while f runs.
    QMetaObject::invokeMethod(
        context,
        [self = shared_from_this(), f = std::move(f), output] {
            if (output > 0)
                self->taken(output);
            DirectSSHTransport* t = self->owner;
            if (!t)
                return;
            const auto keep = t->weak_from_this().lock();
            f(*t);
        },
        Qt::QueuedConnection);
}

void SSHChannel::deliver(std::vector<uint8_t> bytes, bool output)
{
    // Only output bytes count toward queued, and so toward the pause in pump; text from emitText
    // does not.
    const size_t size = output ? bytes.size() : 0;
    post(
        [bytes = std::move(bytes)](DirectSSHTransport& t) {
            if (auto cb = t.onData)
                cb(bytes);
        },
        size);
}

void SSHChannel::taken(size_t size)
{
    bool wakeUp = false;
    {
        std::lock_guard guard(connection->lock);
        queued -= size;
        // Reading resumes only once the queue has fallen below a quarter of the limit, so it does
        // not switch on and off with every chunk. The wake makes the worker's poll return so that
        // pump reads again.
        if (readingPaused && queued < DirectSSHTransport::kQueueLimit / 4) {
            readingPaused = false;
            wakeUp = true;
        }
    }
    if (wakeUp)
        connection->wakeWorker();
}

void SSHChannel::emitText(std::string_view text)
{
    // A bridge or forward channel has no pane of its own; its text goes to relay, the channel
    // whose pane this hop serves.
    if (bridge >= 0 || !forwardHost.empty()) {
        if (const auto r = relay.lock())
            r->emitText(text);
        return;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() + 8);
    // A lone \n gets a \r before it for the terminal, so "a\nb\r\n" becomes "a\r\nb\r\n".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            bytes.push_back('\r');
        bytes.push_back(uint8_t(text[i]));
    }
    deliver(std::move(bytes));
}

void SSHChannel::finish()
{
    {
        std::lock_guard guard(connection->lock);
        // Only the first call does anything, so a channel is closed and onClose is posted at most
        // once.
        if (closed)
            return;
        closed = true;
        if (bridge >= 0) {
            // The next hop's connection reads the end of its socket.
            shutdown(bridge, SHUT_RDWR);
        }
    }
    post([](DirectSSHTransport& t) {
        if (auto cb = t.onClose)
            cb();
    });
}

void SSHChannel::fail(std::string_view text)
{
    // The text goes to the pane before finish, so it is posted ahead of onClose.
    emitText("\nConnection failed: " + std::string(text) + "\n");
    finish();
}

// MARK: the pool

void SSHConnection::join(const std::shared_ptr<SSHChannel>& channel, const SSHLogin& login)
{
    // The pool lock is taken before the connection's lock, the same order used at the end of the
    // worker thread and in serve's idle check. Joining a connection that has not ended attaches
    // the channel, and the wake makes serve open it.
    const std::string key = login.poolKey();
    Pool& p = pool();
    std::lock_guard poolGuard(p.lock);
    if (auto it = p.open.find(key); it != p.open.end()) {
        const auto& c = it->second;
        std::lock_guard guard(c->lock);
        if (!c->ended) {
            channel->connection = c;
            c->channels.push_back(channel);
            if (!c->prompter)
                c->prompter = channel;
            c->wakeWorker();
            return;
        }
    }
    auto c = std::make_shared<SSHConnection>();
    c->login = login;
    c->key = key;
    // Non-blocking, so that onWake's read and wakeWorker's write never block the thread that calls
    // them.
    c->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    channel->connection = c;
    c->channels.push_back(channel);
    c->prompter = channel;
    p.open[key] = c;
    // The thread holds a shared_ptr to c, keeping the connection alive until the thread ends.
    std::thread([c] {
        c->run();
        // Whatever ended the connection, nobody joins it any more, and every channel is told.
        {
            Pool& all = pool();
            std::lock_guard allGuard(all.lock);
            std::lock_guard guard(c->lock);
            c->ended = true;
            // The entry is removed only if it is still this connection; after serve's idle exit, a
            // newer connection may already stand under the same key.
            if (auto it = all.open.find(c->key); it != all.open.end() && it->second == c)
                all.open.erase(it);
        }
        // Channels are taken out under the lock and finished outside it, because finish and
        // emitText lock the connection again and the mutex does not allow a second lock by the
        // same thread.
        std::vector<std::shared_ptr<SSHChannel>> left;
        {
            std::lock_guard guard(c->lock);
            left.swap(c->channels);
            c->prompter.reset();
            c->via.reset();
        }
        for (const auto& ch : left)
            ch->finish();
    }).detach();
}

// The number of connections currently in the pool, ended or not.
size_t SSHConnection::openCount()
{
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    return p.open.size();
}

SSHConnection::~SSHConnection()
{
    if (wake >= 0)
        close(wake);
}

void SSHConnection::wakeWorker() const
{
    // Adds 1 to the eventfd counter, which makes the worker's poll in connectSocket or
    // ssh_event_dopoll return.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
}

void SSHConnection::cancel(SSHChannel& channel)
{
    {
        std::lock_guard guard(lock);
        channel.cancelled = true;
        // A question shown in this channel is released with an empty reply. reply then has a
        // value, so ask's wait returns and the caller sees an empty answer.
        if (asking && prompter.get() == &channel) {
            asking = false;
            line.clear();
            reply = SecretBuffer();
            answered.notify_all();
        }
        // Nobody waits for this connection any more: a worker still logging in stops at once.
        const bool nobody = std::all_of(channels.begin(), channels.end(), [](const auto& c) { return c->cancelled; });
        // During login (running is false), the socket is shut down once every channel has
        // cancelled, so blocking library calls return at once.
        if (nobody && !running && socket >= 0)
            shutdown(socket, SHUT_RDWR);
    }
    // via is copied under this lock and then locked on its own, so the two connection locks are
    // never held together here.
    if (auto v = [&] {
            std::lock_guard guard(lock);
            return via;
        }()) {
        // The previous hop may be asking in this channel's pane.
        std::lock_guard guard(v->lock);
        if (v->asking) {
            v->asking = false;
            v->line.clear();
            v->reply = SecretBuffer();
            v->answered.notify_all();
        }
    }
    wakeWorker();
}

// MARK: questions in the terminal

void SSHConnection::edit(std::span<const uint8_t> bytes, std::unique_lock<std::mutex>& guard)
{
    for (const uint8_t b : bytes) {
        // Called with guard holding lock. 8 and 127 delete a byte; CR or LF ends the answer, and
        // any bytes after it in the same span are dropped.
        if (b == 8 || b == 127) {
            line.pop_back();
        } else if (b == 13 || b == 10) {
            SecretBuffer text = decodeUTF8LossySecret(line.bytes());
            const bool secret = secretPrompt;
            asking = false;
            line.clear();
            const auto shownIn = prompter;
            // The lock is released around emitText because emitText posts through the channel,
            // which takes this connection's lock. A secret answer is echoed as a line end only.
            guard.unlock();
            if (shownIn)
                shownIn->emitText(secret ? std::string("\r\n") : std::string(text.text()) + "\r\n");
            guard.lock();
            reply = std::move(text);
            answered.notify_all();
            return;
        } else if (line.size() < 4096) {
            line.push_back(b);  // a longer answer (a flood pasted at the prompt) is cut
        }
    }
}

SecretBuffer SSHConnection::ask(std::string_view prompt, bool secret)
{
    // Returns an empty answer at once when there is no pane to ask in, or the pane cancelled or
    // must not be asked. Otherwise the worker blocks until edit or cancel sets reply; callers
    // treat an empty answer as a refusal.
    std::shared_ptr<SSHChannel> shownIn;
    {
        std::lock_guard ready(lock);
        shownIn = prompter;
        if (!shownIn || shownIn->cancelled || shownIn->askNothing)
            return {};
        asking = true;
        secretPrompt = secret;
        line.clear();
        reply.reset();
    }
    shownIn->emitText(prompt);
    std::unique_lock guard(lock);
    answered.wait(guard, [this] { return reply.has_value(); });
    SecretBuffer result = std::move(*reply);
    reply.reset();
    return result;
}

// MARK: the worker

void SSHConnection::failAll(std::string_view text)
{
    // Channels are copied and handled outside the lock, as in the worker's end. Cancelled channels
    // get no message but are still finished.
    std::vector<std::shared_ptr<SSHChannel>> all;
    {
        std::lock_guard guard(lock);
        all = channels;
    }
    for (const auto& c : all) {
        bool stopped;
        {
            std::lock_guard guard(lock);
            stopped = c->cancelled;
        }
        if (!stopped)
            c->emitText("\nConnection failed: " + std::string(text) + "\n");
        c->finish();
    }
}

bool SSHConnection::cancelledAll()
{
    std::lock_guard guard(lock);
    // True also when there are no channels at all, so a connection left with nobody counts as
    // stopped.
    return std::all_of(channels.begin(), channels.end(), [](const auto& c) { return c->cancelled; });
}

int SSHConnection::connectSocket(std::string& error)
{
    const SSHTarget& t = login.target;
    // Returns a connected socket, or -1 with error set.
    if (t.port < 1 || t.port > 65535) {
        error = "Invalid port " + std::to_string(t.port);
        return -1;
    }
    if (!login.proxyJump.empty()) {
        // The next hop carries the connection: a channel to host:port there, bridged to a socket
        // pair whose other end is this connection's socket.
        int pair[2];
        // pair[0] becomes this connection's socket. pair[1] becomes the bridge channel, a forward
        // to host:port on the next hop's connection, and is non-blocking because pump reads and
        // writes it without waiting.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error = std::strerror(errno);
            return -1;
        }
        SSHLogin hop;
        try {
            hop = jumpLogin(login.proxyJump.front(), login);
        } catch (const std::exception& e) {
            close(pair[0]);
            close(pair[1]);
            error = e.what();
            return -1;
        }
        hop.proxyJump.assign(login.proxyJump.begin() + 1, login.proxyJump.end());
        auto bridge = std::make_shared<SSHChannel>();
        bridge->forwardHost = t.host;
        bridge->forwardPort = int(t.port);
        bridge->bridge = pair[1];
        fcntl(pair[1], F_SETFL, O_NONBLOCK);
        {
            std::lock_guard guard(lock);
            // The hop's questions and messages are shown in this connection's pane.
            bridge->relay = prompter;
        }
        // join may reuse an existing connection to the hop. via keeps it so that cancel can
        // release a question the hop is asking.
        SSHConnection::join(bridge, hop);
        {
            std::lock_guard guard(lock);
            via = bridge->connection;
        }
        return pair[0];
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(t.port);
    if (const int rc = getaddrinfo(t.host.c_str(), port.c_str(), &hints, &list); rc != 0) {
        error = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
        return -1;
    }
    // One deadline covers all addresses together, not each one. Each address is tried with a
    // non-blocking connect and a poll that also watches the wake descriptor.
    const auto deadline = std::chrono::steady_clock::now() + login.timeout;
    int result = -1;
    // error keeps the last failure, so the message names why the final address failed.
    error = "Connection refused";
    for (addrinfo* ai = list; ai && result < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            result = fd;
            break;
        }
        if (errno != EINPROGRESS) {
            error = std::strerror(errno);
            close(fd);
            continue;
        }
        bool giveUp = false;  // out of time, or stopped
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                error = "Connection timed out";
                giveUp = true;
                break;
            }
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
            // The poll timeout is capped at 2^30 ms to fit in an int. A poll error other than
            // EINTR moves on to the next address, while EINTR just polls again.
            if (poll(fds, 2, int(std::min<int64_t>(left.count(), 1 << 30))) < 0 && errno != EINTR) {
                error = std::strerror(errno);
                break;
            }
            if (cancelledAll()) {
                giveUp = true;
                break;
            }
            if (fds[1].revents & POLLIN)
                onWake(wake, 0, nullptr);
            // Any event on the socket (writable, error or hang-up) ends the wait; SO_ERROR tells
            // success from failure.
            if (fds[0].revents) {
                int soError = 0;
                socklen_t length = sizeof soError;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
                if (soError == 0)
                    result = fd;
                else
                    error = std::strerror(soError);
                break;
            }
        }
        if (result < 0) {
            close(fd);
            if (giveUp)
                break;
        }
    }
    freeaddrinfo(list);
    return result;
}

void SSHConnection::libraryFailure(ssh_session s)
{
    // Returns with no message when every channel is cancelled.
    if (cancelledAll())
        return;  // stopped: the broken connection is our own doing
    const std::string error = ssh_get_error(s);
    bool wasRunning;
    {
        std::lock_guard guard(lock);
        wasRunning = authenticated;
    }
    // Before login succeeds, a session the server has dropped is reported in words of our own
    // instead of the library's text.
    if (!wasRunning && !ssh_is_connected(s)) {
        failAll("disconnected by the server before login succeeded.");
        return;
    }
    failAll(failureText(error));
}

bool SSHConnection::checkHostKey(ssh_session s)
{
    ssh_key serverKey = nullptr;
    // The key is checked after ssh_connect and before any login method. Every rejection reports
    // through failAll and returns false.
    if (ssh_get_server_publickey(s, &serverKey) != SSH_OK || !serverKey) {
        libraryFailure(s);
        return false;
    }
    const auto [type, base64] = keyParts(serverKey);
    ssh_key_free(serverKey);
    const std::string presented = type + " " + base64;
    const std::string& name = login.hostName;

    // The app's own file first, then OpenSSH's.
    std::optional<std::string> ownKey;
    // The app's store may throw KnownHostsUnreadable, which stops the login rather than treating
    // the host as new.
    try {
        ownKey = login.appKnownHosts ? login.appKnownHosts->key(name) : std::nullopt;
    } catch (const KnownHostsUnreadable& e) {
        failAll(e.what());
        return false;
    }
    bool known = ownKey && *ownKey == presented;
    std::optional<std::string> changedFrom = ownKey && !known ? ownKey : std::nullopt;
    std::vector<std::string> otherTypes;
    for (const auto& file : login.knownHostsFiles) {
        const auto text = readKnownHostsFile(file);
        // A missing file reads as empty text and lists no keys. A file that exists but cannot be
        // read stops the login, so that the host is not taken for a new one.
        if (!text) {
            failAll("cannot read " + printableName(file) + "; refusing to take " + printableName(name) +
                    " for a new host.");
            return false;
        }
        for (const auto& k : knownHostKeys(*text, name)) {
            // @cert-authority lines are skipped, since no certificates are checked here.
            if (k.marker == KnownHostKey::Marker::certAuthority)
                continue;
            const bool same = k.type == type && k.base64 == base64;
            // A revoked line stops the login only when it holds the presented key; a revoked line
            // for another key is ignored.
            if (k.marker == KnownHostKey::Marker::revoked) {
                if (same) {
                    failAll("the key of " + printableName(name) + " is marked as revoked in " + printableName(file) + ".");
                    return false;
                }
                continue;
            }
            // A matching line in any file, or in the app's store, outweighs a changed key
            // elsewhere. Given ssh-ed25519 lines for K1 and K2 with K2 presented, the host is
            // known. Keys of another type only add a note.
            if (same)
                known = true;
            else if (k.type == type)
                changedFrom = k.type + " " + k.base64;
            else
                otherTypes.push_back(k.type);
        }
    }
    if (changedFrom && !known) {
        const auto shownIn = [&] {
            std::lock_guard guard(lock);
            return prompter;
        }();
        if (shownIn)
            shownIn->emitText("\n@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
                              "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
                              "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
                              "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\n"
                              "The " + type + " key of " + printableName(name) + " is not the one you have seen before.\n"
                              "Presented: " + fingerprint(presented) + "\nKnown:     " + fingerprint(*changedFrom) +
                              "\nIf the server's key was changed on purpose, remove its old line from your "
                              "known hosts file (ssh-keygen -R '" + printableName(name) + "').\n");
        failAll("Host key changed");
        return false;
    }
    if (known)
        return true;
    std::string note;
    if (!otherTypes.empty())
        note = "(A " + printableName(otherTypes.front()) + " key is known for this host, not a " + type + " one.)\n";
    bool store = false;
    // acceptNew and no store a new key without asking. ask accepts only "yes", in any case, and
    // anything else stops the login.
    switch (login.strictHostKeys) {
    case StrictHostKeys::yes:
        failAll("no " + type + " key is known for " + printableName(name) +
                " and strict host key checking is on.");
        return false;
    case StrictHostKeys::acceptNew:
    case StrictHostKeys::no:
        store = true;
        break;
    case StrictHostKeys::ask: {
        const SecretBuffer response =
            ask("The authenticity of " + printableName(name) + " can't be established.\n" + note + type +
                    " fingerprint: " + fingerprint(presented) + "\nContinue connecting (yes/no)? ",
                false);
        if (asciiLower(std::string(response.text())) != "yes") {
            failAll("Host key not confirmed");
            return false;
        }
        store = true;
        break;
    }
    }
    if (store) {
        // The key is stored in the first OpenSSH file, hashed when HashKnownHosts is set, and in
        // the app's store only when no such file is configured.
        if (!login.knownHostsFiles.empty()) {
            appendKnownHost(login.knownHostsFiles.front(), knownHostsLine(name, type, base64, login.hashKnownHosts));
        } else if (login.appKnownHosts) {
            login.appKnownHosts->save(name, presented);
        }
    }
    return true;
}

bool SSHConnection::tryAgent(ssh_session s, int fd, int& rc)
{
    // Takes ownership of fd: on failure it is closed and false is returned. On success rc holds
    // the agent login's result.
    if (fd < 0)
        return false;
    if (ssh_set_agent_socket(s, fd) != SSH_OK) {
        close(fd);
        return false;
    }
    // The library closes only the socket it holds last.
    if (agentSocket >= 0)
        close(agentSocket);
    agentSocket = fd;
    rc = ssh_userauth_agent(s, nullptr);
    return true;
}

bool SSHConnection::tryKeyFile(ssh_session s, const std::string& path, int& rc)
{
    // An unreadable path is skipped. When a .pub file sits beside the key, it is offered first, so
    // that no passphrase is asked for a key the server would refuse.
    if (access(path.c_str(), R_OK) != 0)
        return false;
    ssh_key pub = nullptr;
    if (ssh_pki_import_pubkey_file((path + ".pub").c_str(), &pub) == SSH_OK && pub) {
        const int offer = ssh_userauth_try_publickey(s, nullptr, pub);
        ssh_key_free(pub);
        if (offer == SSH_AUTH_ERROR) {
            rc = offer;
            return true;
        }
        if (offer != SSH_AUTH_SUCCESS)
            return false;  // the server would not take this key: no passphrase asked
    }
    ssh_key priv = nullptr;
    // First without a passphrase, then up to three typed ones; an empty or cancelled answer gives
    // up. typed records that a person typed something, which later sets keyOnly.
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &priv) != SSH_OK) {
        priv = nullptr;
        for (int tries = 0; tries < 3 && !priv; ++tries) {
            const SecretBuffer passphrase = ask("Enter passphrase for key '" + printableName(path) + "': ", true);
            if (passphrase.empty())
                return false;
            typed = true;
            if (ssh_pki_import_privkey_file(path.c_str(), passphrase.c_str(), nullptr, nullptr, &priv) != SSH_OK)
                priv = nullptr;
        }
        if (!priv)
            return false;
    }
    // Returning true means a login was attempted and rc holds its result, success or not.
    rc = ssh_userauth_publickey(s, nullptr, priv);
    ssh_key_free(priv);
    return true;
}

bool SSHConnection::keyboardInteractive(ssh_session s, int& rc)
{
    // The library returns SSH_AUTH_INFO while the server has questions. Each round's prompts are
    // answered and sent back with a new call.
    rc = ssh_userauth_kbdint(s, nullptr, nullptr);
    for (int round = 0; rc == SSH_AUTH_INFO; ++round) {
        const int prompts = ssh_userauth_kbdint_getnprompts(s);
        if (round >= kMaxQuestionRounds || prompts > kMaxPromptsPerRound || prompts < 0) {
            failAll("the server asked too many questions.");
            return false;
        }
        const std::string name = serverText(ssh_userauth_kbdint_getname(s));
        const std::string instruction = serverText(ssh_userauth_kbdint_getinstruction(s));
        const auto shownIn = [&] {
            std::lock_guard guard(lock);
            return prompter;
        }();
        if (shownIn && (!name.empty() || !instruction.empty()))
            shownIn->emitText((name.empty() ? "" : name + "\n") + (instruction.empty() ? "" : instruction + "\n"));
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            const std::string prompt = serverText(ssh_userauth_kbdint_getprompt(s, unsigned(i), &echo));
            // A prompt the server does not want echoed is asked as a secret.
            const SecretBuffer answer = ask(prompt, !echo);
            if (cancelledAll())
                return false;
            typed = true;
            if (ssh_userauth_kbdint_setanswer(s, unsigned(i), answer.c_str()) < 0) {
                failAll(kLoginRejected);
                return false;
            }
        }
        rc = ssh_userauth_kbdint(s, nullptr, nullptr);
    }
    // True means rc holds the server's last answer; false means the login was already failed or
    // cancelled.
    return true;
}

bool SSHConnection::authenticate(ssh_session s)
{
    // The "none" method starts the exchange; a server that takes it needs nothing more. Each pass
    // re-reads the methods the server still allows.
    int rc = ssh_userauth_none(s, nullptr);
    // Each method is tried once per login, in the order agent, key files, the app's own key,
    // questions, then up to three passwords.
    bool triedAgent = false, triedFiles = false, triedOwnKey = false, triedQuestions = false;
    int passwordTries = 0;
    while (rc != SSH_AUTH_SUCCESS) {
        // rc may also be a partial or denied result, which leads to the next method.
        if (rc == SSH_AUTH_ERROR || cancelledAll()) {
            libraryFailure(s);
            return false;
        }
        const int methods = ssh_userauth_list(s, nullptr);
        bool tried = false;
        if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && !triedAgent) {
            triedAgent = true;
            if (!login.agentSocket.empty() && !login.identitiesOnly) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                // The path must fit in sun_path with a terminating zero; addr was zeroed, so a
                // size below sizeof sun_path leaves one.
                if (fd >= 0 && login.agentSocket.size() < sizeof addr.sun_path) {
                    std::memcpy(addr.sun_path, login.agentSocket.data(), login.agentSocket.size());
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                        tried = tryAgent(s, fd, rc);
                    } else {
                        close(fd);
                    }
                } else if (fd >= 0) {
                    close(fd);
                }
            }
            // With no agent, or one that could not be reached, the same pass goes on to the key
            // files.
            if (tried)
                continue;
        }
        if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && !triedFiles) {
            triedFiles = true;
            for (const auto& file : login.identityFiles) {
                // The key files stop at the first success or error; a refusal tries the next file.
                if (tryKeyFile(s, file, rc) && (rc == SSH_AUTH_SUCCESS || rc == SSH_AUTH_ERROR))
                    break;
            }
            continue;
        }
        if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && !triedOwnKey) {
            triedOwnKey = true;
            // The KeyAgent exists only inside this block. The library gets its client socket, and
            // the agent goes away once the login call has returned.
            if (auto own = login.keys ? login.keys->privateKey() : std::nullopt) {
                // The library signs through an agent of our own and never holds the key.
                KeyAgent agent(std::move(*own));
                if (tryAgent(s, agent.takeClientSocket(), rc))
                    continue;
            }
        }
        if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && !triedQuestions) {
            triedQuestions = true;
            if (!keyboardInteractive(s, rc))
                return false;
            continue;
        }
        // passwordTries of 0, 1 and 2 pass the test, giving three prompts.
        if ((methods & SSH_AUTH_METHOD_PASSWORD) && passwordTries <= 2) {
            ++passwordTries;
            const SecretBuffer password = ask(login.target.user + "'s password: ", true);
            if (!password.empty()) {
                typed = true;
                rc = ssh_userauth_password(s, nullptr, password.c_str());
                continue;
            }
        }
        break;  // given up: nothing left to try, the tries used up, or an empty answer
    }
    if (rc == SSH_AUTH_SUCCESS)
        return true;
    if (!cancelledAll())
        failAll(kLoginRejected);
    return false;
}

bool SSHConnection::openChannel(ssh_session s, SSHChannel& c)
{
    // On any false return, the caller frees the handle with closeChannel.
    c.handle = ssh_channel_new(s);
    if (!c.handle)
        return false;
    if (!c.forwardHost.empty()) {
        if (ssh_channel_open_forward(c.handle, c.forwardHost.c_str(), c.forwardPort, "127.0.0.1", 0) != SSH_OK)
            return false;
    } else if (ssh_channel_open_session(c.handle) != SSH_OK) {
        return false;
    }
    c.callbacks = {};
    // The callbacks are set before the pty and shell requests, so a close during them is still
    // noticed.
    c.callbacks.userdata = &c;
    c.callbacks.channel_close_function = onChannelClose;
    ssh_callbacks_init(&c.callbacks);
    ssh_set_channel_callbacks(c.handle, &c.callbacks);
    if (!c.forwardHost.empty())
        return true;
    int width, height;
    {
        std::lock_guard guard(lock);
        width = c.cols;
        height = c.rows;
        // The current size goes with the pty request, so a pending resize is already applied.
        c.sizeChanged = false;
    }
    // A plain pane gets a pty and a shell; otherwise the command is run, with a pty only when pty
    // is set.
    if ((c.plain || c.pty) && ssh_channel_request_pty_size(c.handle, "xterm-256color", width, height) != SSH_OK)
        return false;
    if (c.plain)
        return ssh_channel_request_shell(c.handle) == SSH_OK;
    return ssh_channel_request_exec(c.handle, c.command.c_str()) == SSH_OK;
}

namespace {

void closeChannel(SSHChannel& c)
{
    if (!c.handle)
        return;
    // size is nonzero only once ssh_callbacks_init has run, so the callbacks are removed only if
    // they were set. A second call does nothing, because handle is cleared.
    if (c.callbacks.size)
        ssh_remove_channel_callbacks(c.handle, &c.callbacks);
    if (ssh_channel_is_open(c.handle))
        ssh_channel_close(c.handle);
    ssh_channel_free(c.handle);
    c.handle = nullptr;
}

}  // namespace

bool SSHConnection::pump(SSHChannel& c)
{
    // One pass over a channel: it takes the pane's input, reads the server's output within the
    // room left, writes what the window allows, and returns false when the channel should end.
    bool resize = false;
    int width = 0, height = 0;
    size_t room = 0;
    bool stop;
    {
        std::lock_guard guard(lock);
        stop = c.cancelled;
        c.pending.insert(c.pending.end(), c.outgoing.begin(), c.outgoing.end());
        c.outgoing.clear();
        resize = c.sizeChanged;
        c.sizeChanged = false;
        width = c.cols;
        height = c.rows;
        // room is what the UI queue can still take; with queued at kQueueLimit - 1000, room is
        // 1000. While sent input waits in pending, room is further cut so it reaches 0 at
        // kUnsentLimit unsent bytes.
        room = c.queued < DirectSSHTransport::kQueueLimit ? DirectSSHTransport::kQueueLimit - c.queued : 0;
        // A program that does not read its input gets no more of its output read either.
        c.unsent = c.pending.size() - c.sent;
        if (c.unsent > 0)
            room = std::min(room, c.unsent < DirectSSHTransport::kUnsentLimit ? DirectSSHTransport::kUnsentLimit - c.unsent : 0);
        // Set while room is 0, so that taken wakes the worker once the UI has caught up.
        c.readingPaused = room == 0;
    }
    if (stop)
        return false;
    if (c.bridge >= 0) {
        // Bytes the next hop's connection wrote.
        if (c.pending.size() - c.sent < (256 << 10)) {
            uint8_t buffer[64 << 10];
            const ssize_t n = ::read(c.bridge, buffer, sizeof buffer);
            if (n > 0)
                c.pending.insert(c.pending.end(), buffer, buffer + n);
            else if (n == 0)
                return false;
        }
        // The bridge takes what it can; the channel is read again once it took everything.
        while (!c.toBridge.empty()) {
            const ssize_t n = ::write(c.bridge, c.toBridge.data(), c.toBridge.size());
            if (n <= 0)
                break;
            c.toBridge.erase(c.toBridge.begin(), c.toBridge.begin() + n);
        }
        // For a bridge, the UI queue does not limit reading. Up to 256 KiB is read once the bridge
        // has taken everything, and nothing until then.
        room = c.toBridge.empty() ? size_t(256) << 10 : 0;
    }
    // What the channel holds is read before an end is noticed: nothing the server sent is lost.
    bool drained = room > 0;
    uint8_t buffer[64 << 10];
    // drained stays true only if both streams were read until they had nothing left without
    // running out of room.
    for (const int stream : {0, 1}) {  // normal, then extended (stderr) data
        while (drained) {
            if (room == 0) {
                drained = false;
                break;
            }
            const int n = ssh_channel_read_nonblocking(c.handle, buffer, uint32_t(std::min(room, sizeof buffer)), stream);
            if (n <= 0)
                break;
            room -= size_t(n);
            if (c.bridge >= 0)
                c.toBridge.insert(c.toBridge.end(), buffer, buffer + n);
            else
                c.deliver(std::vector<uint8_t>(buffer, buffer + n), true);
        }
    }
    // The end is taken only when everything was read and the bridge took all of it.
    if ((c.remoteClosed || ssh_channel_is_closed(c.handle) || ssh_channel_is_eof(c.handle)) && drained &&
        c.toBridge.empty())
        return false;
    // Forward channels have no pty, so only panes are resized.
    if (resize && c.bridge < 0)
        ssh_channel_change_pty_size(c.handle, width, height);
    // No more than the server's window is written, so the write fits what the server will take
    // now; the rest stays in pending for the next pass.
    const size_t writable = std::min<size_t>(c.pending.size() - c.sent, ssh_channel_window_size(c.handle));
    if (writable > 0) {
        const int n = ssh_channel_write(c.handle, c.pending.data() + c.sent, uint32_t(writable));
        if (n < 0)
            return false;
        // sent is an offset into pending. Once everything has been sent, both are reset.
        c.sent += size_t(n);
        if (c.sent == c.pending.size()) {
            c.pending.clear();
            c.sent = 0;
        }
    }
    return true;
}

void SSHConnection::serve(ssh_session s)
{
    struct EventFree {
        void operator()(ssh_event e) const { ssh_event_free(e); }
    };
    // The event holds the session and the wake descriptor, and later each bridge socket.
    // ssh_event_dopoll handles the session's packets and returns on any of them.
    const std::unique_ptr<std::remove_pointer_t<ssh_event>, EventFree> event(ssh_event_new());
    if (!event || ssh_event_add_session(event.get(), s) != SSH_OK ||
        ssh_event_add_fd(event.get(), wake, POLLIN, onWake, nullptr) != SSH_OK) {
        failAll("out of memory");
        return;
    }
    // Bytes the socket received: anything from the server shows the link alive.
    ssh_counter_struct received{};
    // received is local, which is why the counters are detached again before serve returns.
    ssh_set_counters(s, &received, nullptr);
    using Clock = std::chrono::steady_clock;
    auto lastPacket = Clock::now();
    uint64_t packets = 0;
    int unanswered = 0;
    Clock::time_point idleSince{};
    bool idle = false;
    std::vector<int> watched;  // bridge sockets in the event
    std::string lost;
    for (;;) {
        std::vector<std::shared_ptr<SSHChannel>> all;
        {
            std::lock_guard guard(lock);
            all = channels;
        }
        // Open new channels, move bytes, and drop the ones that ended.
        std::vector<std::shared_ptr<SSHChannel>> done;
        for (const auto& c : all) {
            // A channel without a handle is new. It is opened here unless it was cancelled first.
            if (!c->handle) {
                bool stopped;
                {
                    std::lock_guard guard(lock);
                    stopped = c->cancelled;
                }
                if (stopped) {
                    done.push_back(c);
                    continue;
                }
                if (!openChannel(s, *c)) {
                    closeChannel(*c);
                    // When the session itself is gone, the loop stops and every channel ends
                    // below; otherwise only this channel fails.
                    if (!ssh_is_connected(s))
                        break;
                    c->fail(failureText(ssh_get_error(s)));
                    done.push_back(c);
                    continue;
                }
                {
                    std::lock_guard guard(lock);
                    c->established = true;
                }
                if (c->bridge >= 0) {
                    ssh_event_add_fd(event.get(), c->bridge, POLLIN, onReadable, nullptr);
                    watched.push_back(c->bridge);
                }
                const bool keys = keyOnly;
                // keyOnly tells the pane whether the login needed nothing typed.
                c->post([keys](DirectSSHTransport& t) {
                    if (auto cb = t.onAuthenticated)
                        cb(keys);
                });
                if (c->plain) {
                    c->post([](DirectSSHTransport& t) {
                        if (auto cb = t.onStarted)
                            cb();
                    });
                }
            }
            if (!pump(*c))
                done.push_back(c);
        }
        for (const auto& c : done) {
            if (c->bridge >= 0) {
                ssh_event_remove_fd(event.get(), c->bridge);
                std::erase(watched, c->bridge);
            }
            closeChannel(*c);
            c->finish();
            std::lock_guard guard(lock);
            std::erase(channels, c);
            // When the channel that asked questions leaves, the first remaining channel takes
            // over.
            if (prompter == c)
                prompter = channels.empty() ? nullptr : channels.front();
        }
        if (!ssh_is_connected(s))
            break;
        // Idle: linger a while for the next channel, then end. The pool lock (every new channel
        // takes it) is taken only while no channel is left.
        bool none;
        {
            std::lock_guard guard(lock);
            none = channels.empty();
        }
        if (!none) {
            idle = false;
        } else {
            Pool& p = pool();
            std::lock_guard poolGuard(p.lock);
            std::lock_guard guard(lock);
            if (channels.empty()) {
                if (!idle)
                    idleSince = Clock::now();
                idle = true;
                if (Clock::now() - idleSince >= linger) {
                    ended = true;
                    if (auto it = p.open.find(key); it != p.open.end() && it->second.get() == this)
                        p.open.erase(it);
                    break;
                }
            } else {
                idle = false;
            }
        }
        // Keep-alives: a link that says nothing for the interval is asked; unanswered too often,
        // it is taken for dead.
        if (received.in_bytes != packets) {
            packets = received.in_bytes;
            lastPacket = Clock::now();
            unanswered = 0;
        } else if (login.aliveInterval > 0 &&
                   Clock::now() - lastPacket >= std::chrono::seconds(login.aliveInterval) * (unanswered + 1)) {
            if (unanswered + 1 >= std::max(login.aliveCountMax, 1)) {
                lost = "no answer from the server for " +
                       std::to_string(login.aliveInterval * std::max(login.aliveCountMax, 1)) + " s.";
                break;
            }
            ++unanswered;
            // Without blocking, the library sends the request and takes its reply later; a
            // reply it holds from the last request is taken by the first call, and then the
            // second sends the new request (while a request waits, neither sends).
            ssh_set_blocking(s, 0);
            ssh_send_keepalive(s);
            ssh_send_keepalive(s);
            ssh_set_blocking(s, 1);
        }
        // The 500 ms limit bounds how late the idle and keep-alive checks run; a library error
        // ends the loop.
        if (ssh_event_dopoll(event.get(), 500) == SSH_ERROR)
            break;
    }
    for (const int fd : watched)
        ssh_event_remove_fd(event.get(), fd);
    ssh_event_remove_fd(event.get(), wake);
    ssh_event_remove_session(event.get(), s);
    ssh_set_counters(s, nullptr, nullptr);
    std::vector<std::shared_ptr<SSHChannel>> left;
    {
        std::lock_guard guard(lock);
        left = channels;
    }
    for (const auto& c : left) {
        closeChannel(*c);
        // Only a lost link is announced here. The channels are finished afterwards, at the end of
        // the worker thread.
        if (!lost.empty()) {
            bool stopped;
            {
                std::lock_guard guard(lock);
                stopped = c->cancelled;
            }
            if (!stopped)
                c->emitText("\nConnection lost: " + lost + "\n");
        }
    }
}

void SSHConnection::run()
{
    // Only a connection that opens a TCP socket itself announces it. With ProxyJump, that is the
    // first hop, whose text reaches the pane through the bridge's relay.
    const auto first = [&] {
        std::lock_guard guard(lock);
        return prompter;
    }();
    if (first && login.proxyJump.empty())
        first->emitText("Connecting to " + login.target.host + ":" + std::to_string(login.target.port) + " ...\n");
    if (login.proxyCommand) {
        failAll("the built-in client runs no ProxyCommand; use ProxyJump, or the system ssh program for this server.");
        return;
    }
    std::string error;
    const int fd = connectSocket(error);
    if (fd < 0) {
        if (!cancelledAll())
            failAll(error);
        return;
    }
    {
        std::lock_guard guard(lock);
        // socket is published so that cancel can shut it down during login.
        socket = fd;
    }
    ssh_session s = ssh_new();
    struct Closer {
        SSHConnection& c;
        ssh_session s;
        int fd;
        // Runs on every return once the socket exists. It clears socket under the lock first, then
        // lets ssh_free close the socket, or closes it directly when ssh_new failed.
        ~Closer()
        {
            {
                std::lock_guard guard(c.lock);
                c.socket = -1;
            }
            if (s) {
                ssh_disconnect(s);
                ssh_free(s);  // closes the socket
            } else {
                close(fd);
            }
        }
    } closer{*this, s, fd};
    if (!s) {
        failAll("out of memory");
        return;
    }
    if (cancelledAll())
        return;
    const int verbosity = SSH_LOG_NOLOG;
    const int no = 0;
    // The timeout is split into seconds and microseconds, so 10500 ms gives 10 s and 500000 µs.
    const long seconds = long(login.timeout.count() / 1000);
    const long micros = long(login.timeout.count() % 1000 * 1000);
    const unsigned int port = unsigned(login.target.port);
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);  // the configuration is read by us
    ssh_options_set(s, SSH_OPTIONS_HOST, login.target.host.c_str());
    ssh_options_set(s, SSH_OPTIONS_USER, login.target.user.c_str());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &micros);
    // The host-key algorithm is chosen to match what the known-hosts files hold for this server.
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS,
                    login.knownHostsFiles.empty() ? "/dev/null" : login.knownHostsFiles.front().c_str());
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS,
                    login.appKnownHosts ? login.appKnownHosts->url.c_str() : "/dev/null");
    socket_t sock = fd;
    // The library uses this already connected socket instead of connecting on its own.
    ssh_options_set(s, SSH_OPTIONS_FD, &sock);

    if (ssh_connect(s) != SSH_OK) {
        libraryFailure(s);
        return;
    }
    if (!checkHostKey(s) || !authenticate(s))
        return;
    {
        std::lock_guard guard(lock);
        authenticated = true;
        // keyOnly is true only when no passphrase, answer or password was typed during the login.
        keyOnly = !typed;
        // With running set, cancel no longer shuts the socket down, and serve takes over.
        running = true;
    }
    serve(s);
}

}  // namespace orvane
