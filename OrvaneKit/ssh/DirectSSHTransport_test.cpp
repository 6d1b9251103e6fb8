// The built-in SSH transport against a real sshd on 127.0.0.1, and against small fake servers
// for the failures a real one does not show on demand.
#include "DirectSSHTransport.h"
#include "SSHConnection.h"
#include "Terminal.h"
#include "TestSupport.h"
#include "TransportError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;
using orvane::testing::readFile;
using orvane::testing::spin;
using orvane::testing::SshServer;
using orvane::testing::SshServerOptions;
using orvane::testing::TestUser;
using orvane::testing::waitUntil;
using orvane::testing::writeFile;

namespace {

// The line the transport prints when the server refuses the key and no password method is left, or
// the password attempts run out.
const std::string kRejected = "\r\nConnection failed: Login rejected (key or password is wrong).\r\n";

// "type base64" of an OpenSSH .pub file.
std::string publicPart(const std::string& pubFile)
{
    // From "ssh-ed25519 AAAA... user@host\n" keeps everything up to the second space or the
    // newline; with neither, the whole line.
    const std::string line = readFile(pubFile);
    const auto first = line.find(' ');
    return line.substr(0, line.find_first_of(" \n", first + 1));
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The search moves on by one byte, so matches may overlap: count("aaa", "aa") is 2.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// What a transport told its owner, and on which thread.
struct Recorder {
    std::string out;
    int closes = 0;
    int started = 0;
    std::vector<bool> authenticated;
    bool offThread = false;

    void attach(DirectSSHTransport& t)
    {
        // Any callback that runs off the application's main thread sets offThread, which
        // expectClosedOnce checks.
        const auto check = [this] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offThread = true;
        };
        t.onData = [this, check](std::span<const uint8_t> b) {
            check();
            out.append(b.begin(), b.end());
        };
        t.onClose = [this, check] {
            check();
            ++closes;
        };
        t.onStarted = [this, check] {
            check();
            ++started;
        };
        t.onAuthenticated = [this, check](bool keyOnly) {
            check();
            authenticated.push_back(keyOnly);
        };
    }
    bool saw(const std::string& part) const { return out.find(part) != std::string::npos; }
};

class DirectSSH : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh sshd; a server that failed to start ends the test at once.
        server = std::make_unique<SshServer>(options());
        if (!server->running())
            GTEST_FAIL() << server->error();
        knownHosts = std::make_shared<FileKnownHosts>(dir.path().toStdString() + "/known_hosts");
        // The key the server already trusts.
        keys = std::make_shared<MemoryKeyStore>(parseOpenSSHEd25519(readFile(server->clientKey())));
    }

    // The known-hosts name for a non-22 port, the same form knownHostsName produces.
    std::string hostName() const { return "[127.0.0.1]:" + std::to_string(server->port()); }
    std::string hostKey() const { return publicPart(server->hostKey() + ".pub"); }
    void trustServer() { knownHosts->save(hostName(), hostKey()); }

    std::shared_ptr<DirectSSHTransport> make(const std::string& target, bool plain = true,
                                             std::optional<std::string> command = std::nullopt)
    {
        // Session "orvane-direct" and plain mode by default, so the login shell runs unless a test
        // passes false or a command.
        auto t =
            std::make_shared<DirectSSHTransport>(target, "orvane-direct", keys, knownHosts, command, plain);
        t->environment = environment();
        rec.attach(*t);
        return t;
    }

    // A home of the test's own: no ssh configuration, no agent, an empty ~/.ssh/known_hosts.
    SSHClientEnvironment environment() const
    {
        SSHClientEnvironment e;
        e.config.home = dir.path().toStdString() + "/home";
        e.config.localUser = server->user();
        e.config.userConfig = e.config.home + "/.ssh/config";
        // An empty system configuration path, and a home inside the temporary directory that no
        // test has created yet.
        e.config.systemConfig.clear();
        return e;
    }
    std::string userKnownHosts() const { return dir.path().toStdString() + "/home/.ssh/known_hosts"; }
    // Whether OpenSSH's own tool finds the server in the user's known hosts.
    bool sshKeygenFinds() const
    {
        // ssh-keygen -F exits 0 only when the name is found in the given file.
        return orvane::testing::runCommand("ssh-keygen -F '" + hostName() + "' -f '" + userKnownHosts() +
                                           "' >/dev/null 2>&1") == 0;
    }

    bool waitFor(const std::string& part, std::chrono::milliseconds timeout = 10s)
    {
        return waitUntil([&] { return rec.saw(part); }, timeout);
    }
    // onClose arrives, and no second one follows.
    void expectClosedOnce()
    {
        EXPECT_TRUE(waitUntil([&] { return rec.closes > 0; })) << rec.out;
        // Waits so a second onClose, had one been posted, would be counted.
        spin(150ms);
        EXPECT_EQ(rec.closes, 1) << rec.out;
        EXPECT_FALSE(rec.offThread);
    }

    // Overridden by subclasses that need password login.
    virtual SshServerOptions options() const { return {.privateHome = true}; }

    QTemporaryDir dir;
    std::unique_ptr<SshServer> server;
    std::shared_ptr<FileKnownHosts> knownHosts;
    std::shared_ptr<SSHKeyStore> keys;
    Recorder rec;
};

// A listening TCP socket on a free port of 127.0.0.1.
int loopbackListener(int& port)
{
    // sin_port stays 0, so bind picks a free port, and getsockname reads it back.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// A TCP connection to a port of 127.0.0.1.
int connectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
}

// A TCP listener on 127.0.0.1 that accepts connections and then either closes them at once or
// keeps them open without a word.
class FakeServer {
public:
    explicit FakeServer(bool closeAtOnce) : closeAtOnce_(closeAtOnce)
    {
        fd_ = loopbackListener(port_);
        // Accepts until accept fails or stopping_ is set; held connections stay open without a
        // byte sent.
        thread_ = std::thread([this] {
            for (;;) {
                const int c = accept(fd_, nullptr, nullptr);
                if (c < 0 || stopping_)
                    break;
                if (closeAtOnce_)
                    close(c);
                else
                    held_.push_back(c);
            }
            // One more non-blocking accept closes a connection still queued, if any.
            if (const int c = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK); c >= 0)
                close(c);
        });
    }
    ~FakeServer()
    {
        // stopping_ is set before shutdown so the woken accept's loop sees it; held_ is closed
        // only after the join, since the thread appends to it without a lock.
        stopping_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
        for (const int c : held_)
            close(c);
    }
    int port() const { return port_; }

private:
    bool closeAtOnce_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<int> held_;
    std::thread thread_;
};

} // namespace

TEST(SSHTargetParsing, SplitsUserHostAndPort)
{
    struct Case {
        const char* target;
        SSHTarget parsed;
        const char* name;
    };
    const Case cases[] = {
        {"alice@host", {"alice", "host", 22}, "host"},
        {"alice@host:2222", {"alice", "host", 2222, true}, "[host]:2222"},
        {"alice@[fe80::1]", {"alice", "fe80::1", 22}, "fe80::1"},
        {"alice@[fe80::1%eth0]", {"alice", "fe80::1%eth0", 22}, "fe80::1%eth0"},
        {"alice@[::1]:2222", {"alice", "::1", 2222, true}, "[::1]:2222"},
        {"alice@[::1]2222", {"alice", "::1]2222", 22}, "::1]2222"},
        {"a@b@c", {"a", "b@c", 22}, "b@c"},
        {"alice@host:", {"alice", "host:", 22}, "host:"},
        {"alice@host:ssh", {"alice", "host:ssh", 22}, "host:ssh"},
        {"alice@host:22", {"alice", "host", 22, true}, "host"},
        {"alice@10.0.0.1:99999", {"alice", "10.0.0.1", 99999, true}, "[10.0.0.1]:99999"},
    };
    for (const auto& c : cases) {
        const SSHTarget t = parseTarget(c.target);
        EXPECT_EQ(t, c.parsed) << c.target;
        EXPECT_EQ(knownHostsName(t), c.name) << c.target;
    }
}

TEST(SSHTargetParsing, BadTargetsThrowBeforeAnyConnection)
{
    const auto known = std::make_shared<FileKnownHosts>("/nonexistent/known_hosts");
    const auto keys = std::make_shared<MemoryKeyStore>(std::nullopt);
    const std::pair<std::string, std::string> cases[] = {
        {"@host", "Invalid target: @host"},
        {"alice@", "Invalid target: alice@"},
        {"alice@[]", "Invalid target: alice@[]"},
        {"-oProxyCommand=x@host", "Invalid target: -oProxyCommand=x@host"},
        {"alice@my host", "Invalid target: alice@my host"},
        {"", "Invalid target: "},
        {"alice@-oProxyCommand=x", "Invalid target: alice@-oProxyCommand=x"},
        {"alice@[-oProxyCommand=x]", "Invalid target: alice@[-oProxyCommand=x]"},
    };
    // The session name goes into the remote command unquoted: the system transport's rule holds.
    const std::pair<std::string, std::string> sessions[] = {
        {"x;touch /tmp/owned", "Invalid session name: x;touch /tmp/owned"},
        {"a'b", "Invalid session name: a'b"},
        {"", "Invalid session name: "},
        {std::string(61, 'a'), "Invalid session name: " + std::string(61, 'a')},
    };
    std::vector<std::tuple<std::string, std::string, std::string>> all;
    for (const auto& [target, message] : cases)
        all.emplace_back(target, "s", message);
    for (const auto& [session, message] : sessions)
        all.emplace_back("alice@127.0.0.1:1", session, message);
    for (const auto& [target, session, message] : all) {
        DirectSSHTransport t(target, session, keys, known);
        bool closed = false;
        t.onClose = [&] { closed = true; };
        try {
            t.start(80, 24);
            ADD_FAILURE() << "no error for " << target << " " << session;
        } catch (const TransportError& e) {
            EXPECT_EQ(e.message, message);
        }
        spin(20ms);
        // A start() that throws is never followed by onClose.
        EXPECT_FALSE(closed) << target;
    }
}

TEST(DirectSSHCommand, DefaultsToTmuxControlMode)
{
    const auto known = std::make_shared<FileKnownHosts>("/nonexistent/known_hosts");
    const auto keys = std::make_shared<MemoryKeyStore>(std::nullopt);
    // No terminal in between: tmux -C, and the start marker printed as -CC would send it.
    EXPECT_EQ(DirectSSHTransport("a@b", "work", keys, known).command,
              "$SHELL -lc 'printf \"\\033P1000p\"; exec tmux -C new-session -A -s work'");
    EXPECT_EQ(withoutTerminal("exec tmux -CC attach-session -t =w"),
              "printf \"\\033P1000p\"; exec tmux -C attach-session -t =w");
    EXPECT_EQ(DirectSSHTransport("a@b", "work", keys, known, "uptime").command, "uptime");
}

TEST_F(DirectSSH, NewHostAnsweredYesIsStoredAndTheKeyLogsIn)
{
    auto t = make(server->target());
    t->start(100, 30);
    const std::string question =
        "The authenticity of " + hostName() + " can't be established.\r\nssh-ed25519 " +
        "fingerprint: " + fingerprint(hostKey()) + "\r\nContinue connecting (yes/no)? ";
    ASSERT_TRUE(waitFor("(yes/no)? ")) << rec.out;
    EXPECT_TRUE(rec.saw("Connecting to 127.0.0.1:" + std::to_string(server->port()) + " ...\r\n" + question))
        << rec.out;
    // Typed text shows only after Enter.
    const std::string asked = rec.out;
    // The answer is collected without echo; it shows only after Enter, in upper case as typed.
    t->write("YE");
    spin(50ms);
    EXPECT_EQ(rec.out, asked);
    t->write("S\r");
    ASSERT_TRUE(waitUntil([&] { return !rec.authenticated.empty(); })) << rec.out;
    EXPECT_TRUE(rec.saw("(yes/no)? YES\r\n")) << rec.out;
    EXPECT_EQ(rec.authenticated, std::vector<bool>{true});
    // The new key goes where OpenSSH keeps it, in its format.
    EXPECT_EQ(readFile(userKnownHosts()), hostName() + " " + hostKey() + "\n");
    EXPECT_TRUE(sshKeygenFinds());
    EXPECT_FALSE(knownHosts->key(hostName()));

    // Plain mode: the login shell runs on a pseudo-terminal of the size asked for, follows size
    // changes, and its error output arrives like the rest.
    ASSERT_TRUE(waitUntil([&] { return rec.started == 1; })) << rec.out;
    t->write("echo \"answer $((6 * 7)) $(stty size)\"\n");
    // stty size prints rows then columns: start(100, 30) gives "30 100", and resize(120, 40) gives
    // "40 120".
    EXPECT_TRUE(waitFor("answer 42 30 100")) << rec.out;
    t->resize(120, 40);
    t->write("echo \"now $(stty size)\"; echo on-stderr >&2\n");
    EXPECT_TRUE(waitFor("now 40 120")) << rec.out;
    EXPECT_TRUE(waitFor("on-stderr\r\n")) << rec.out;
    t->write("echo \"home $HOME\"\n");
    EXPECT_TRUE(waitFor("home " + server->dir() + "/home")) << rec.out;
    t->write("exit\n");
    expectClosedOnce();

    // Known now: the next connection asks nothing.
    rec = {};
    // A command of the caller's, not plain: no pseudo-terminal question arises, and the stored key
    // is found.
    auto again = make(server->target(), false, "exec sh");
    again->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return !rec.authenticated.empty(); })) << rec.out;
    EXPECT_FALSE(rec.saw("authenticity")) << rec.out;
    again->write("echo ready-$((2 + 2))\n");
    EXPECT_TRUE(waitFor("ready-4")) << rec.out;
    again->stop();
    expectClosedOnce();
}

TEST_F(DirectSSH, NewHostNotConfirmedIsRefused)
{
    // Only the whole word "yes" confirms: "no", "y", "yes please" and an empty line are refused;
    // "\n" ends an answer like "\r".
    for (const char* answer : {"no\r", "y\r", "yes please\n", "\r"}) {
        rec = {};
        auto t = make(server->target());
        t->start(80, 24);
        ASSERT_TRUE(waitFor("(yes/no)? ")) << rec.out;
        t->write(answer);
        EXPECT_TRUE(waitFor("\r\nConnection failed: Host key not confirmed\r\n")) << answer << rec.out;
        expectClosedOnce();
        EXPECT_TRUE(rec.authenticated.empty());
        EXPECT_FALSE(knownHosts->key(hostName()));
        EXPECT_FALSE(sshKeygenFinds());
    }
}

TEST_F(DirectSSH, ChangedHostKeyIsRefusedWithAWarning)
{
    const std::string other =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBLd0ZjXWfLSWYrmF7EOnRtl5wuCT6OZYkOXyADfDbjg";
    // The client's own file holds another ed25519 key under this name.
    knownHosts->save(hostName(), other);
    const std::string before = readFile(knownHosts->url);
    auto t = make(server->target());
    t->start(80, 24);
    EXPECT_TRUE(waitFor("\r\nConnection failed: Host key changed\r\n")) << rec.out;
    EXPECT_TRUE(rec.saw("REMOTE HOST IDENTIFICATION HAS CHANGED!")) << rec.out;
    EXPECT_TRUE(rec.saw("\r\nPresented: " + fingerprint(hostKey()) + "\r\nKnown:     " + fingerprint(other) + "\r\n"))
        << rec.out;
    expectClosedOnce();
    EXPECT_FALSE(rec.saw("(yes/no)"));
    // A refused changed key leaves the client's file byte for byte as before.
    EXPECT_EQ(readFile(knownHosts->url), before);
}

// The same in OpenSSH's file: a key of the same type that differs refuses without a question,
// whichever way the name is written there; a key of another type alone is no change.
TEST_F(DirectSSH, ChangedKeyInOpenSSHsFileIsRefused)
{
    const std::string other = "AAAAC3NzaC1lZDI1NTE5AAAAIBLd0ZjXWfLSWYrmF7EOnRtl5wuCT6OZYkOXyADfDbjg";
    mkdir((dir.path().toStdString() + "/home").c_str(), 0700);
    mkdir((dir.path().toStdString() + "/home/.ssh").c_str(), 0700);
    for (const bool hashed : {false, true}) {
        rec = {};
        // A comment, a @cert-authority line for a pattern that does not match, and the name with a
        // different key of the same type.
        writeFile(userKnownHosts(), "# old\n@cert-authority *.example ssh-ed25519 " + other + "\n" + hostName() +
                                        " ssh-ed25519 " + other + "\n", 0600);
        if (hashed) {
            // ssh-keygen -H rewrites the file with hashed names, so the name must be matched
            // through its hash.
            ASSERT_EQ(orvane::testing::runCommand("ssh-keygen -q -H -f '" + userKnownHosts() + "' >/dev/null 2>&1"), 0);
        }
        const std::string before = readFile(userKnownHosts());
        auto t = make(server->target());
        t->start(80, 24);
        EXPECT_TRUE(waitFor("\r\nConnection failed: Host key changed\r\n")) << hashed << rec.out;
        expectClosedOnce();
        EXPECT_FALSE(rec.saw("(yes/no)")) << rec.out;
        EXPECT_EQ(readFile(userKnownHosts()), before);
    }
    // Nothing was sent after the key exchange: no login was tried.
    const std::string log = readFile(server->dir() + "/sshd.log");
    EXPECT_EQ(log.find("authenticating user"), std::string::npos) << log;
    EXPECT_EQ(log.find("Accepted"), std::string::npos) << log;
}

TEST_F(DirectSSH, AnUnreadableKnownHostsFileIsNoFirstContact)
{
    // A directory where the file should be cannot be read as one, and the login stops instead of
    // asking as if the host were new.
    ASSERT_EQ(mkdir(knownHosts->url.c_str(), 0700), 0); // a folder where the file should be
    auto t = make(server->target());
    t->start(80, 24);
    EXPECT_TRUE(waitFor("\r\nConnection failed: The known-hosts file " + knownHosts->url + " can't be read.\r\n"))
        << rec.out;
    expectClosedOnce();
    EXPECT_FALSE(rec.saw("(yes/no)")) << rec.out;
    EXPECT_TRUE(rec.authenticated.empty());
}

TEST_F(DirectSSH, ExecModeReachesTmuxControlMode)
{
    trustServer();
    auto t = make(server->target(), false);
    t->start(80, 24);
    // The start marker the printf emits; control mode starts without onStarted, which plain mode
    // alone sends.
    EXPECT_TRUE(waitFor("\x1bP1000p", 20s)) << rec.out;
    EXPECT_EQ(rec.authenticated, std::vector<bool>{true});
    EXPECT_EQ(rec.started, 0);
    t->stop();
    expectClosedOnce();
}

TEST_F(DirectSSH, KeyRefusedWithoutPasswordMethodEndsWithoutQuestions)
{
    trustServer();
    // No key at all; the server of this fixture offers no password method, so the login ends
    // without a prompt.
    keys = std::make_shared<MemoryKeyStore>(std::nullopt);
    auto t = make(server->target());
    t->start(80, 24);
    EXPECT_TRUE(waitFor(kRejected)) << rec.out;
    expectClosedOnce();
    EXPECT_FALSE(rec.saw("'s password: "));
    EXPECT_TRUE(rec.authenticated.empty());

    // A key the server does not know fares no better.
    rec = {};
    keys = std::make_shared<MemoryKeyStore>(Ed25519PrivateKey::generate());
    auto other = make(server->target());
    other->start(80, 24);
    EXPECT_TRUE(waitFor(kRejected)) << rec.out;
    expectClosedOnce();
}

TEST_F(DirectSSH, ConnectionRefusedShowsTheFailureLine)
{
    // freePort() gives a port with nothing listening on it.
    const int port = orvane::testing::freePort();
    auto t = make("alice@127.0.0.1:" + std::to_string(port));
    t->start(80, 24);
    EXPECT_TRUE(waitFor("Connecting to 127.0.0.1:" + std::to_string(port) +
                        " ...\r\n\r\nConnection failed: Connection refused\r\n"))
        << rec.out;
    expectClosedOnce();
}

TEST(DirectSSHFailures, ServerThatSaysNothingTimesOut)
{
    FakeServer silent(false);
    QTemporaryDir dir;
    auto t = std::make_shared<DirectSSHTransport>(
        "alice@127.0.0.1:" + std::to_string(silent.port()), "s",
        std::make_shared<MemoryKeyStore>(std::nullopt),
        std::make_shared<FileKnownHosts>(dir.path().toStdString() + "/kh"), std::nullopt, true, 300ms);
    Recorder rec;
    rec.attach(*t);
    t->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return rec.closes > 0; }, 5s)) << rec.out;
    // Exactly one failure line, and not the login message: the failure comes before any login
    // attempt.
    EXPECT_EQ(count(rec.out, "\r\nConnection failed: "), 1u) << rec.out;
    EXPECT_FALSE(rec.saw("Login rejected")) << rec.out;
}

TEST(DirectSSHFailures, ServerThatHangsUpBeforeLogin)
{
    FakeServer rude(true);
    QTemporaryDir dir;
    auto t = std::make_shared<DirectSSHTransport>(
        "alice@127.0.0.1:" + std::to_string(rude.port()), "s", std::make_shared<MemoryKeyStore>(std::nullopt),
        std::make_shared<FileKnownHosts>(dir.path().toStdString() + "/kh"));
    Recorder rec;
    rec.attach(*t);
    t->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return rec.closes > 0; })) << rec.out;
    // The server accepts the TCP connection, then closes it before the SSH banner.
    EXPECT_TRUE(rec.saw("\r\nConnection failed: disconnected by the server before login succeeded.\r\n"))
        << rec.out;
    spin(100ms);
    EXPECT_EQ(rec.closes, 1);
}

TEST_F(DirectSSH, StopAndReleaseSilenceTheTransport)
{
    // stop() at the host-key question: the question ends as refused, onClose comes once.
    auto t = make(server->target());
    t->start(80, 24);
    ASSERT_TRUE(waitFor("(yes/no)? ")) << rec.out;
    t->stop();
    expectClosedOnce();
    // A second stop() and a write after closing change nothing: closes stays at 1 and no key is
    // saved.
    t->stop();
    t->write("yes\r");
    spin(100ms);
    EXPECT_EQ(rec.closes, 1);
    EXPECT_FALSE(knownHosts->key(hostName()));

    // Released while asking: nothing more arrives, and the worker lets go of the server.
    rec = {};
    auto gone = make(server->target());
    gone->start(80, 24);
    ASSERT_TRUE(waitFor("(yes/no)? ")) << rec.out;
    const std::string seen = rec.out;
    // Dropping the last reference while asking: no further output and no onClose reach the
    // recorder.
    gone.reset();
    spin(300ms);
    EXPECT_EQ(rec.out, seen);
    EXPECT_EQ(rec.closes, 0);

    // Released from inside its own onClose when the remote command ends.
    trustServer();
    std::shared_ptr<DirectSSHTransport> running = make(server->target(), false, "echo done");
    bool released = false;
    running->onClose = [&] {
        // The transport is released from inside its own onClose.
        running.reset();
        released = true;
    };
    running->start(80, 24);
    EXPECT_TRUE(waitUntil([&] { return released; })) << rec.out;
}

// A server that prints far more than the owner takes: the queue towards the owner's thread stays
// at its limit, the server is held back (its command does not get to finish), and once the owner
// takes the output again every byte arrives, in order.
TEST_F(DirectSSH, AFloodWaitsForTheOwnerAndLosesNothing)
{
    trustServer();
    // 32 MiB of "x", eight times kQueueLimit, so the queue must fill while nobody takes it.
    constexpr size_t kFlood = size_t(32) << 20;
    const std::string finished = dir.path().toStdString() + "/flood-finished";
    auto t = make(server->target(), false,
                  "head -c " + std::to_string(kFlood) + " /dev/zero | tr '\\0' x; touch " + finished +
                      "; echo; echo flood-end");
    size_t xs = 0;
    bool inOrder = true;
    std::string tail;
    // Replaces the recorder's onData; closes and authenticated are still recorded.
    t->onData = [&](std::span<const uint8_t> b) {
        for (const uint8_t c : b) {
            if (c == 'x') {
                xs += 1;
                // An "x" after "flood-end" has been seen would mean output arrived out of order.
                inOrder = inOrder && tail.find("flood-end") == std::string::npos;
            } else {
                tail += char(c);
            }
        }
    };
    t->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return !rec.authenticated.empty(); })) << rec.out;

    // The owner's thread is busy elsewhere: no event loop runs while the server floods.
    size_t queued = 0;
    // Sleeping, not spinning: posted output is not delivered. The loop ends once queuedOutput has
    // stayed the same and non-zero for ten samples in a row (one second), or after ten seconds.
    for (int still = 0, i = 0; still < 10 && i < 100; ++i) {
        std::this_thread::sleep_for(100ms);
        const size_t now = t->queuedOutput();
        still = now == queued && now > 0 ? still + 1 : 0;
        queued = now;
    }
    EXPECT_LE(queued, DirectSSHTransport::kQueueLimit);
    EXPECT_GE(queued, DirectSSHTransport::kQueueLimit / 2);
    // The command's touch has not run, so the server is still held back.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(finished)));

    // waitUntil runs the event loop again, and the queued output drains.
    EXPECT_TRUE(waitUntil([&] { return tail.find("flood-end") != std::string::npos; }, 60s))
        << xs << " of " << kFlood;
    EXPECT_EQ(xs, kFlood);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(finished)));
    EXPECT_TRUE(waitUntil([&] { return rec.closes == 1; })) << tail;
    // Once everything is delivered, nothing stays queued.
    EXPECT_EQ(t->queuedOutput(), 0u);
}

TEST_F(DirectSSH, AProgramThatDoesNotReadCannotMakeUsQueueWithoutEnd)
{
    // The remote program floods device-attribute queries and reads nothing for two seconds; a
    // terminal answers them, as in a pane. The answers wait for it, and its output is not read
    // while too many do; once it reads, everything flows again.
    trustServer();
    auto t = make(server->target(), false,
                  R"sh(stty raw -echo; (yes "$(printf '\033[c')" | head -n 5000000; echo flood-over) & sleep 2; exec cat >/dev/null)sh");
    size_t most = 0;
    std::string tail;
    Terminal term(80, 24);
    t->onData = [&](std::span<const uint8_t> b) {
        term.feed(b);
        // The terminal's answers are written back, as a pane would do, and grow unsentInput while
        // the program does not read.
        t->write(term.takeResponses());
        most = std::max(most, t->unsentInput());
        tail.append(b.begin(), b.end());
        // Only the last 64 bytes are kept, so a "flood-over" split across two chunks is still
        // found.
        if (tail.size() > 4096)
            tail.erase(0, tail.size() - 64);
    };
    t->start(80, 24);
    EXPECT_TRUE(waitUntil([&] { return tail.find("flood-over") != std::string::npos; }, 60s)) << rec.out;
    // Output already on its way to us when the limit is reached (up to the queue's limit) still
    // gets its answers: ten bytes for each four-byte query at most. Without the limit, nearly
    // all of the 50 MB of answers would wait here.
    EXPECT_LE(most, DirectSSHTransport::kUnsentLimit + 3 * DirectSSHTransport::kQueueLimit);
    t->stop();
}

TEST_F(DirectSSH, BytesBeforeTheChannelAreDropped)
{
    trustServer();
    auto t = make(server->target(), false, "exec sh");
    t->write("echo early-bird\n"); // before start: dropped
    t->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return !rec.authenticated.empty(); })) << rec.out;
    t->write("echo late-$((1 + 1))\n");
    EXPECT_TRUE(waitFor("late-2")) << rec.out;
    EXPECT_FALSE(rec.saw("early-bird")) << rec.out;
    t->stop();
    expectClosedOnce();
}

namespace {

class DirectSSHPassword : public DirectSSH {
protected:
    void SetUp() override
    {
        if (!user.ready())
            GTEST_SKIP() << user.error();
        DirectSSH::SetUp();
        if (HasFatalFailure())
            return;
        trustServer();
        // A generated key the server does not know: it is tried and refused, then the password is
        // asked.
        keys = std::make_shared<MemoryKeyStore>(Ed25519PrivateKey::generate()); // not authorized
    }
    SshServerOptions options() const override { return {.passwordLogin = true, .privateHome = true}; }
    std::string target() const { return user.name + "@127.0.0.1:" + std::to_string(server->port()); }
    std::string prompt() const { return user.name + "'s password: "; }

    TestUser user{"orvane-pwtest", "Lantern-Quiet-42"};
};

} // namespace

TEST_F(DirectSSHPassword, PasswordLoginAfterTheKeyIsRefusedStartsTheShell)
{
    auto t = make(target());
    t->start(100, 30);
    ASSERT_TRUE(waitFor(prompt())) << rec.out;
    // Nothing is echoed; backspace removes a byte, also one of a multi-byte character.
    const std::string asked = rec.out;
    // Each backspace removes one byte: "x" goes, then the two bytes of "é", leaving exactly the
    // password.
    t->write("x\x7f" + user.password + "\xc3\xa9\x7f\x7f");
    spin(50ms);
    EXPECT_EQ(rec.out, asked);
    t->write("\r");
    ASSERT_TRUE(waitUntil([&] { return !rec.authenticated.empty(); })) << rec.out;
    // false: a password was typed.
    EXPECT_EQ(rec.authenticated, std::vector<bool>{false});
    EXPECT_TRUE(rec.saw(prompt() + "\r\n")) << rec.out;
    // The password itself never reaches the output.
    EXPECT_FALSE(rec.saw(user.password));

    // Plain mode: the account's login shell runs what is typed.
    ASSERT_TRUE(waitUntil([&] { return rec.started == 1; })) << rec.out;
    t->write("echo \"I am $(id -un) $(stty size)\"\n");
    EXPECT_TRUE(waitFor("I am " + user.name + " 30 100")) << rec.out;
    t->write("exit\n");
    expectClosedOnce();
}

TEST_F(DirectSSHPassword, ThreeWrongPasswordsEndTheLogin)
{
    auto t = make(target());
    t->start(80, 24);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(waitUntil([&] { return count(rec.out, prompt()) == size_t(i); })) << rec.out;
        // Text after "\r" is discarded, not carried into the next prompt.
        t->write("wrong-" + std::to_string(i) + "\rignored after enter");
    }
    EXPECT_TRUE(waitFor(kRejected)) << rec.out;
    expectClosedOnce();
    EXPECT_EQ(count(rec.out, prompt()), 3u);
    EXPECT_TRUE(rec.authenticated.empty());
}

TEST_F(DirectSSHPassword, EmptyPasswordEndsAtOnce)
{
    auto t = make(target());
    t->start(80, 24);
    ASSERT_TRUE(waitFor(prompt())) << rec.out;
    t->write("\n");
    EXPECT_TRUE(waitFor(kRejected)) << rec.out;
    expectClosedOnce();
    // An empty answer ends the login after the first prompt, with no retry.
    EXPECT_EQ(count(rec.out, prompt()), 1u);
}

TEST_F(DirectSSHPassword, StopDuringThePasswordQuestion)
{
    auto t = make(target());
    t->start(80, 24);
    ASSERT_TRUE(waitFor(prompt())) << rec.out;
    t->write("half-typed");
    // stop() with a half-typed answer ends the question and closes once.
    t->stop();
    expectClosedOnce();
    EXPECT_TRUE(rec.authenticated.empty());
    EXPECT_EQ(count(rec.out, prompt()), 1u);
}

// The password is typed one byte at a time from a scrambled form, and the account gets only its
// hash: the test itself never holds it in memory that a core dump would keep.
class DirectSSHSecrets : public DirectSSH {
protected:
    static constexpr uint8_t kScrambled[] = {0x0c, 0x3f, 0x36, 0x36, 0x2f, 0x37, 0x77, 0x18, 0x28, 0x33, 0x29,
                                             0x31, 0x77, 0x15, 0x28, 0x33, 0x35, 0x36, 0x3f, 0x77, 0x6f, 0x62};
    // A wrong password short enough to live inside a std::string object (no heap block of its own).
    static constexpr uint8_t kWrong[] = {0x0b, 0x61, 0x24, 0x30, 0x26};
    // One byte of a password; never inlined or folded, so no copy of it all is made on the way.
    [[gnu::noinline]] static uint8_t unscrambled(const uint8_t* scrambled, size_t i)
    {
        // The key is read through volatile on every call, so the compiler cannot fold the array
        // into ready plaintext.
        static volatile uint8_t key = 0x5a;
        return scrambled[i] ^ key;
    }
    static SecretBuffer unscrambled(std::span<const uint8_t> scrambled)
    {
        SecretBuffer p;
        for (size_t i = 0; i < scrambled.size(); ++i)
            p.push_back(unscrambled(scrambled.data(), i));
        return p;
    }
    // Types a password one byte at a time, without the Enter.
    static void type(DirectSSHTransport& t, std::span<const uint8_t> scrambled)
    {
        for (size_t i = 0; i < scrambled.size(); ++i) {
            // One byte per write: no complete copy of the password exists in the test's own
            // memory.
            const uint8_t typed = unscrambled(scrambled.data(), i);
            t.write(std::span(&typed, 1));
        }
    }

    void SetUp() override
    {
        if (!user.ready())
            GTEST_SKIP() << user.error();
        DirectSSH::SetUp();
        if (HasFatalFailure())
            return;
        trustServer();
        // Not authorized: tried and refused, then the password; its seed must be gone from memory
        // too.
        key = Ed25519PrivateKey::generate(); // not authorized: tried, then the password
        keys = std::make_shared<MemoryKeyStore>(key);
    }
    SshServerOptions options() const override { return {.passwordLogin = true, .privateHome = true}; }

    TestUser user{"orvane-pwscan", TestUser::PasswordHash{"$6$orvanescan$TLDt.ed5pzBK7ckngbXwTbALNNJn2meGfKxBxto7jklBl8B"
                                                          "Eviz10kTGhZSBqPvI8pMsnsaMpuqUgjW2jBqO5/"}};
    std::optional<Ed25519PrivateKey> key;
};

// Namespace-scope definitions for the arrays, which are odr-used when passed as spans.
constexpr uint8_t DirectSSHSecrets::kScrambled[];
constexpr uint8_t DirectSSHSecrets::kWrong[];

TEST_F(DirectSSHSecrets, NeitherThePasswordNorTheKeyIsLeftInDumpableMemory)
{
    auto t = make(user.name + "@127.0.0.1:" + std::to_string(server->port()));
    t->start(80, 24);
    const std::string prompt = user.name + "'s password: ";
    ASSERT_TRUE(waitFor(prompt)) << rec.out;
    // A wrong attempt first, so a second prompt appears and the rejected answer must also vanish
    // from memory.
    type(*t, kWrong);
    t->write("\r");
    ASSERT_TRUE(waitUntil([&] { return count(rec.out, prompt) == 2; })) << rec.out;
    // Typed, not yet sent: a core dump now would not hold it either.
    type(*t, kScrambled);
    // Typed but not sent: the pending answer must not sit in dumpable memory.
    EXPECT_FALSE(orvane::testing::dumpableMemoryHolds(unscrambled(kScrambled).bytes())) << "while typed";
    t->write("\r");
    ASSERT_TRUE(waitUntil([&] { return rec.started == 1; })) << rec.out;
    t->write("echo in-$((3 * 3))\n");
    EXPECT_TRUE(waitFor("in-9")) << rec.out;
    // The transport is released, and the spin gives its connection time to let go.
    t.reset();
    spin(300ms);

    // A key login too: the server's own client key signs.
    const auto authorized = parseOpenSSHEd25519(readFile(server->clientKey()));
    keys = std::make_shared<MemoryKeyStore>(authorized);
    rec = {};
    auto keyed = make(server->target(), false, "exec sh");
    keyed->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return !rec.authenticated.empty(); })) << rec.out;
    EXPECT_EQ(rec.authenticated, std::vector<bool>{true});
    keyed.reset();
    // Releasing both the transport and the key store drops every owner of the signing key.
    keys.reset();
    spin(300ms);

    EXPECT_FALSE(orvane::testing::dumpableMemoryHolds(unscrambled(kScrambled).bytes())) << "the password";
    EXPECT_FALSE(orvane::testing::dumpableMemoryHolds(unscrambled(kWrong).bytes())) << "the wrong password";
    const SecretBuffer seed(key->seed());
    EXPECT_FALSE(orvane::testing::dumpableMemoryHolds(seed.bytes())) << "the refused key's seed";
    const SecretBuffer signingSeed(authorized.seed());
    EXPECT_FALSE(orvane::testing::dumpableMemoryHolds(signingSeed.bytes())) << "the signing key's seed";
    // The search does find what is there.
    const std::string plain = std::string(24, 'v') + "-control";
    EXPECT_TRUE(orvane::testing::dumpableMemoryHolds(
        std::span(reinterpret_cast<const uint8_t*>(plain.data()), plain.size())));
}


// --- one connection per server ---

namespace {

// Established TCP connections to a port on this machine, as `ss` lists them (with their
// processes).
std::vector<std::string> connectionsTo(int port)
{
    std::string out;
    // -H drops the header, -t lists TCP, -n keeps numbers, -p adds the processes; only established
    // connections to the port are listed.
    orvane::testing::runCommand("ss -Htnp state established '( dport = :" + std::to_string(port) + " )'", &out);
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        if (!line.empty())
            lines.push_back(line);
        // A last line without a newline is still taken, and the loop ends at the end of the
        // output.
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

bool ours(const std::string& ssLine)
{
    // ss prints each process as "pid=N,", so this matches connections of this test process.
    return ssLine.find("pid=" + std::to_string(getpid()) + ",") != std::string::npos;
}

// A TCP relay to a port on 127.0.0.1 that can go silent: it then neither forwards nor closes,
// like a link whose far end vanished.
class SilentLink {
public:
    explicit SilentLink(int to) : to_(to)
    {
        listener_ = loopbackListener(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~SilentLink()
    {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    void silence() { silent_ = true; }

private:
    void serve()
    {
        // Serves one client only, relaying to the target port.
        const int a = accept(listener_, nullptr, nullptr);
        if (a < 0)
            return;
        const int b = connectLoopback(to_);
        char buffer[65536];
        while (!stopping_) {
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            // While silent, nothing is read, so data stays in the sockets and neither side sees a
            // close.
            if (poll(fds, 2, 50) <= 0 || silent_)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!fds[i].revents)
                    continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                // End of stream or an error on either side stops the relay.
                if (n <= 0) {
                    stopping_ = true;
                    break;
                }
                [[maybe_unused]] const ssize_t w = write(i == 0 ? b : a, buffer, size_t(n));
            }
        }
        close(a);
        close(b);
    }

    int to_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> silent_{false};
    std::thread thread_;
};

} // namespace

TEST_F(DirectSSH, TabsOnOneServerShareOneConnection)
{
    trustServer();
    const auto linger = SSHConnection::linger;
    // A short linger so the shared connection closes within the wait below; the old value is
    // restored at the end.
    SSHConnection::linger = 400ms;
    std::vector<std::shared_ptr<DirectSSHTransport>> tabs;
    std::vector<Recorder> recs(3);
    for (size_t i = 0; i < recs.size(); ++i) {
        auto t = std::make_shared<DirectSSHTransport>(server->target(), "s", keys, knownHosts, std::nullopt, true);
        t->environment = environment();
        recs[i].attach(*t);
        t->start(80, 24);
        ASSERT_TRUE(waitUntil([&] { return recs[i].started == 1; })) << recs[i].out;
        t->write("echo tab-$((" + std::to_string(i) + " * 11))\n");
        tabs.push_back(t);
    }
    for (size_t i = 0; i < recs.size(); ++i)
        EXPECT_TRUE(waitUntil([&] { return recs[i].saw("tab-" + std::to_string(i * 11)); })) << recs[i].out;
    // One handshake: only the first tab says it connects; one TCP connection carries them all.
    EXPECT_TRUE(recs[0].saw("Connecting to"));
    EXPECT_FALSE(recs[1].saw("Connecting to")) << recs[1].out;
    const auto links = connectionsTo(server->port());
    // All three tabs run over one TCP connection of this process.
    EXPECT_EQ(std::count_if(links.begin(), links.end(), ours), 1) << ::testing::PrintToString(links);

    // A tab that ends leaves the others running; the connection outlives the last one briefly.
    tabs[1]->write("exit\n");
    EXPECT_TRUE(waitUntil([&] { return recs[1].closes == 1; })) << recs[1].out;
    tabs[0]->write("echo still-$((6 * 7))\n");
    EXPECT_TRUE(waitUntil([&] { return recs[0].saw("still-42"); })) << recs[0].out;
    tabs[0]->stop();
    tabs[2]->stop();
    const size_t open = SSHConnection::openCount();
    EXPECT_GE(open, 1u);
    // openCount falls by one once the connection has lingered after the last tab stopped.
    EXPECT_TRUE(waitUntil([&] { return SSHConnection::openCount() == open - 1; }, 5s));
    EXPECT_TRUE(waitUntil([&] {
        const auto left = connectionsTo(server->port());
        return std::none_of(left.begin(), left.end(), ours);
    }));
    SSHConnection::linger = linger;
}

TEST_F(DirectSSH, TheUsersAgentLogsIn)
{
    trustServer();
    keys = std::make_shared<MemoryKeyStore>(std::nullopt);
    const std::string socket = dir.path().toStdString() + "/agent.sock";
    std::string out;
    ASSERT_EQ(orvane::testing::runCommand("ssh-agent -a '" + socket + "'", &out), 0) << out;
    const auto at = out.find("SSH_AGENT_PID=");
    ASSERT_NE(at, std::string::npos) << out;
    // 14 is the length of "SSH_AGENT_PID="; atoi stops at the ";" after the number.
    const int agent = std::atoi(out.c_str() + at + 14);
    ASSERT_EQ(orvane::testing::runCommand("SSH_AUTH_SOCK='" + socket + "' ssh-add -q '" + server->clientKey() +
                                          "' 2>&1"),
              0);
    auto t = make(server->target(), false, "echo agent-$((3 * 3))");
    t->environment.agentSocket = socket;
    t->start(80, 24);
    EXPECT_TRUE(waitFor("agent-9")) << rec.out;
    // true: the agent signed and nothing was typed.
    EXPECT_EQ(rec.authenticated, std::vector<bool>{true});
    kill(agent, SIGTERM);
}

TEST_F(DirectSSH, AnEncryptedKeyFileAsksForItsPassphrase)
{
    trustServer();
    keys = std::make_shared<MemoryKeyStore>(std::nullopt);
    const std::string ssh = dir.path().toStdString() + "/home/.ssh";
    // An ed25519 key file under the test home, encrypted with a passphrase and authorized on the
    // server.
    ASSERT_EQ(orvane::testing::runCommand("mkdir -p '" + ssh + "' && ssh-keygen -q -t ed25519 -N Tulip-Seven -f '" +
                                          ssh + "/id_ed25519' && cat '" + ssh + "/id_ed25519.pub' >> '" +
                                          server->dir() + "/authorized_keys'"),
              0);
    auto t = make(server->target(), false, "echo key-file-$((5 * 5))");
    t->start(80, 24);
    const std::string prompt = "Enter passphrase for key '" + ssh + "/id_ed25519': ";
    ASSERT_TRUE(waitFor(prompt)) << rec.out;
    t->write("wrong\r");
    // A wrong passphrase asks again, for the same file.
    ASSERT_TRUE(waitUntil([&] { return count(rec.out, prompt) == 2; })) << rec.out;
    t->write("Tulip-Seven\r");
    EXPECT_TRUE(waitFor("key-file-25")) << rec.out;
    // false: the passphrase was typed; it is never echoed.
    EXPECT_EQ(rec.authenticated, std::vector<bool>{false});
    EXPECT_FALSE(rec.saw("Tulip")) << rec.out;
}

TEST_F(DirectSSH, ProxyJumpGoesThroughTheFirstServer)
{
    SshServer inner({.privateHome = true});
    ASSERT_TRUE(inner.running()) << inner.error();
    writeFile(inner.dir() + "/authorized_keys", readFile(server->clientKey() + ".pub"), 0600);
    const std::string ssh = dir.path().toStdString() + "/home/.ssh";
    ASSERT_EQ(orvane::testing::runCommand("mkdir -p '" + ssh + "'"), 0);
    // The alias "inner" reaches the second server through the first; accept-new lets both new host
    // keys be stored without a question.
    writeFile(ssh + "/config", "Host inner\n  HostName 127.0.0.1\n  Port " + std::to_string(inner.port()) +
                                   "\n  ProxyJump " + server->target() + "\n"
                                   "Host *\n  StrictHostKeyChecking accept-new\n",
              0600);
    // The target names no port, so the configuration's Port and ProxyJump apply.
    auto t = make(server->user() + "@inner", true);
    t->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return rec.started == 1; })) << rec.out;
    t->write("echo \"inside $HOME\"\n");
    EXPECT_TRUE(waitFor("inside " + inner.dir() + "/home")) << rec.out;
    // This process talks to the first server only; the first server reaches the second.
    const auto direct = connectionsTo(inner.port());
    EXPECT_TRUE(std::none_of(direct.begin(), direct.end(), ours)) << ::testing::PrintToString(direct);
    // Connections to the inner server exist, but all belong to the first server's process.
    EXPECT_FALSE(direct.empty());
    // Both hosts were new and are known now, each under its own name.
    for (const int port : {server->port(), inner.port()})
        EXPECT_EQ(orvane::testing::runCommand("ssh-keygen -F '[127.0.0.1]:" + std::to_string(port) + "' -f '" +
                                              userKnownHosts() + "' >/dev/null"),
                  0)
            << port;
    t->stop();
    expectClosedOnce();
}

TEST_F(DirectSSH, ASilentLinkIsNoticedByKeepAlives)
{
    SilentLink link(server->port());
    // The client connects to the relay's port, so the key is stored under that name.
    knownHosts->save("[127.0.0.1]:" + std::to_string(link.port()), hostKey());
    const std::string ssh = dir.path().toStdString() + "/home/.ssh";
    ASSERT_EQ(orvane::testing::runCommand("mkdir -p '" + ssh + "'"), 0);
    // One keep-alive per second, two unanswered ones allowed: the loss is reported after 2 s.
    writeFile(ssh + "/config", "Host *\n  ServerAliveInterval 1\n  ServerAliveCountMax 2\n", 0600);
    auto t = make(server->user() + "@127.0.0.1:" + std::to_string(link.port()), true);
    t->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return rec.started == 1; })) << rec.out;
    // Quiet but alive: keep-alives are answered and the link stays.
    spin(3500ms);
    EXPECT_EQ(rec.closes, 0) << rec.out;
    link.silence();
    EXPECT_TRUE(waitFor("\r\nConnection lost: no answer from the server for 2 s.\r\n", 10s)) << rec.out;
    expectClosedOnce();
}

TEST_F(DirectSSH, TmuxRunsWithoutATerminalInBetween)
{
    trustServer();
    auto tmux = make(server->target(), false);
    EXPECT_FALSE(tmux->terminal);
    EXPECT_TRUE(make(server->target(), true)->terminal);
    EXPECT_TRUE(make(server->target(), false, "tty")->terminal);
    auto t = make(server->target(), false, "tty; echo done");
    t->terminal = false;
    t->start(80, 24);
    // tty prints "not a tty" without a pseudo-terminal, and its newline stays a bare "\n" with no
    // line discipline to add "\r".
    EXPECT_TRUE(waitFor("not a tty\ndone")) << rec.out;
}

// --- the server's questions, and servers that misbehave ---

namespace {

// A server built on libssh's server side, for what sshd asks only through PAM: rounds of
// keyboard-interactive questions. `rounds` are asked in turn (forever with `endless`); the login
// succeeds when every answer equals the one expected, and the session then prints "logged-in".
class QuestionServer {
public:
    struct Question {
        std::string prompt;
        bool echo;
        std::string answer;
    };

    QuestionServer(std::vector<std::vector<Question>> rounds, bool endless = false)
        : rounds_(std::move(rounds)), endless_(endless)
    {
        hostKey_ = dir_.path().toStdString() + "/host";
        // A fresh passwordless host key for each server object.
        orvane::testing::runCommand("ssh-keygen -q -t ed25519 -N '' -f '" + hostKey_ + "'");
        port_ = orvane::testing::freePort();
        bind_ = ssh_bind_new();
        const unsigned int port = unsigned(port_);
        ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
        ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDPORT, &port);
        ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_HOSTKEY, hostKey_.c_str());
        // listening() stays false when the bind fails, and no thread is started.
        if (ssh_bind_listen(bind_) != SSH_OK)
            return;
        listening_ = true;
        thread_ = std::thread([this] { serve(); });
    }
    ~QuestionServer()
    {
        // Ends a session still open (a client's connection lingers): its socket is shut down
        // under it, so the serving thread's wait returns.
        {
            std::lock_guard guard(lock_);
            if (session_)
                shutdown(ssh_get_fd(session_), SHUT_RDWR);
        }
        // Only a started thread is joined; stopping_ is set before the wake-up connection so
        // serve() returns after accept.
        if (thread_.joinable()) {
            stopping_ = true;
            // Wakes an accept that still waits.
            close(connectLoopback(port_));
            thread_.join();
        }
        ssh_bind_free(bind_);
    }
    bool listening() const { return listening_; }
    int port() const { return port_; }
    std::string hostKey() const { return publicPart(hostKey_ + ".pub"); }
    int roundsAsked() const { return asked_; }

private:
    void ask(ssh_message msg, const std::vector<Question>& round)
    {
        std::vector<const char*> prompts;
        std::vector<char> echo;
        for (const auto& q : round) {
            prompts.push_back(q.prompt.c_str());
            echo.push_back(q.echo ? 1 : 0);
        }
        // The name and instruction appear in the client's output before the first prompt.
        ssh_message_auth_interactive_request(msg, "Second factor", "Answer the questions.", unsigned(round.size()),
                                             prompts.data(), echo.data());
        ++asked_;
    }

    void serve()
    {
        ssh_session s = ssh_new();
        // Serves a single session: after it ends, the thread returns.
        if (ssh_bind_accept(bind_, s) != SSH_OK || stopping_ || ssh_handle_key_exchange(s) != SSH_OK) {
            ssh_free(s);
            return;
        }
        {
            std::lock_guard guard(lock_);
            session_ = s;
        }
        // Only keyboard-interactive is offered.
        ssh_set_auth_methods(s, SSH_AUTH_METHOD_INTERACTIVE);
        bool loggedIn = false;
        size_t round = 0;
        bool right = true;
        ssh_channel channel = nullptr;
        while (ssh_message msg = ssh_message_get(s)) {
            const int type = ssh_message_type(msg);
            if (!loggedIn && type == SSH_REQUEST_AUTH && ssh_message_subtype(msg) == SSH_AUTH_METHOD_INTERACTIVE) {
                if (ssh_message_auth_kbdint_is_response(msg)) {
                    // round was incremented after asking, so round - 1 names the round these
                    // answers belong to; right stays false once any answer was wrong.
                    const auto& asked = rounds_[(round - 1) % rounds_.size()];
                    for (size_t i = 0; i < asked.size(); ++i) {
                        const char* a = ssh_userauth_kbdint_getanswer(s, unsigned(i));
                        right = right && a && asked[i].answer == a;
                    }
                }
                // With endless, questions never stop; otherwise after the last round the login
                // succeeds only if every answer was right.
                if (endless_ || round < rounds_.size()) {
                    ask(msg, rounds_[round % rounds_.size()]);
                    ++round;
                } else if (right) {
                    ssh_message_auth_reply_success(msg, 0);
                    loggedIn = true;
                } else {
                    ssh_message_reply_default(msg);
                }
            } else if (type == SSH_REQUEST_AUTH) {
                // Any other method is refused with keyboard-interactive named as the one left.
                ssh_message_auth_set_methods(msg, SSH_AUTH_METHOD_INTERACTIVE);
                ssh_message_reply_default(msg);
            } else if (loggedIn && type == SSH_REQUEST_CHANNEL_OPEN && !channel) {
                channel = ssh_message_channel_request_open_reply_accept(msg);
            } else if (loggedIn && type == SSH_REQUEST_CHANNEL && channel) {
                ssh_message_channel_request_reply_success(msg);
                if (ssh_message_subtype(msg) == SSH_CHANNEL_REQUEST_EXEC ||
                    ssh_message_subtype(msg) == SSH_CHANNEL_REQUEST_SHELL) {
                    // "logged-in\r\n" is 11 bytes; the channel is then ended so the client sees
                    // the command finish.
                    ssh_channel_write(channel, "logged-in\r\n", 11);
                    ssh_channel_send_eof(channel);
                    ssh_channel_close(channel);
                }
            } else {
                ssh_message_reply_default(msg);
            }
            ssh_message_free(msg);
        }
        {
            // Cleared under lock_, so the destructor never shuts down a session already freed.
            std::lock_guard guard(lock_);
            session_ = nullptr;
        }
        ssh_disconnect(s);
        ssh_free(s);
    }

    QTemporaryDir dir_;
    std::string hostKey_;
    std::vector<std::vector<Question>> rounds_;
    bool endless_;
    int port_ = 0;
    ssh_bind bind_ = nullptr;
    std::mutex lock_;
    ssh_session session_ = nullptr;  // under lock_
    bool listening_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<int> asked_{0};
    std::thread thread_;
};

std::shared_ptr<DirectSSHTransport> questionClient(const QuestionServer& server, QTemporaryDir& dir)
{
    const auto known = std::make_shared<FileKnownHosts>(dir.path().toStdString() + "/known_hosts");
    // The host key is trusted in advance, so no question precedes the server's own.
    known->save("[127.0.0.1]:" + std::to_string(server.port()), server.hostKey());
    auto t = std::make_shared<DirectSSHTransport>("alice@127.0.0.1:" + std::to_string(server.port()), "s",
                                                  std::make_shared<MemoryKeyStore>(std::nullopt), known, "true", false);
    t->environment.config.home = dir.path().toStdString();
    t->environment.config.userConfig.clear();
    t->environment.config.systemConfig.clear();
    // No configuration files and no agent, so only the server's questions can log in.
    t->environment.agentSocket.clear();
    return t;
}

} // namespace

TEST(DirectSSHQuestions, TheServersQuestionsAreAskedInThePane)
{
    // Two rounds: the first asks two questions, one hidden and one echoed, the second one more.
    QuestionServer server({{{"Password: ", false, "Maple-Nine"}, {"Code from your phone: ", true, "314159"}},
                           {{"One more, your colour: ", true, "green"}}});
    ASSERT_TRUE(server.listening());
    QTemporaryDir dir;
    auto t = questionClient(server, dir);
    Recorder rec;
    rec.attach(*t);
    t->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return rec.saw("Password: "); })) << rec.out;
    EXPECT_TRUE(rec.saw("Second factor\r\nAnswer the questions.\r\nPassword: ")) << rec.out;
    t->write("Maple-Nine\r");
    ASSERT_TRUE(waitUntil([&] { return rec.saw("Code from your phone: "); })) << rec.out;
    t->write("314159\r");
    ASSERT_TRUE(waitUntil([&] { return rec.saw("One more, your colour: "); })) << rec.out;
    t->write("green\r");
    EXPECT_TRUE(waitUntil([&] { return rec.saw("logged-in"); })) << rec.out;
    // Answers to prompts the server echoes show; the secret one does not.
    EXPECT_TRUE(rec.saw("314159\r\n")) << rec.out;
    EXPECT_FALSE(rec.saw("Maple")) << rec.out;
    // false: answers were typed.
    EXPECT_EQ(rec.authenticated, std::vector<bool>{false});
}

TEST(DirectSSHQuestions, AServerThatAsksForEverIsGivenUpOn)
{
    QuestionServer server({{{"Again: ", true, "x"}}}, true);
    ASSERT_TRUE(server.listening());
    QTemporaryDir dir;
    auto t = questionClient(server, dir);
    Recorder rec;
    rec.attach(*t);
    t->start(80, 24);
    // Answers each new prompt, up to 20 times, until the client gives up.
    for (int i = 1; i <= 20 && rec.closes == 0; ++i) {
        if (!waitUntil([&] { return count(rec.out, "Again: ") == size_t(i) || rec.closes > 0; }))
            break;
        t->write("x\r");
    }
    EXPECT_TRUE(waitUntil([&] { return rec.closes > 0; })) << rec.out;
    EXPECT_TRUE(rec.saw("Connection failed: the server asked too many questions.")) << rec.out;
    // The client stops after a bounded number of rounds: no more than 9 are asked.
    EXPECT_LE(server.roundsAsked(), 9);
    EXPECT_TRUE(rec.authenticated.empty());
}

TEST(DirectSSHFailures, AServerThatSendsGarbageGetsAClearMessage)
{
    // Not an SSH server: a stream of bytes without a line end, then a stream of lines.
    for (const std::string& garbage : {std::string(1 << 20, 'x'), std::string(100000, '\n'),
                                      std::string("SSH-1.0-ancient\r\n") + std::string(64, '\0')}) {
        int port = 0;
        const int listener = loopbackListener(port);
        std::thread talker([&] {
            const int c = accept(listener, nullptr, nullptr);
            if (c < 0)
                return;
            [[maybe_unused]] const ssize_t n = send(c, garbage.data(), garbage.size(), MSG_NOSIGNAL);
            // The connection stays open for two seconds, so the client ends on its own judgement,
            // not on a close.
            std::this_thread::sleep_for(2s);
            close(c);
        });
        QTemporaryDir dir;
        auto t = std::make_shared<DirectSSHTransport>("alice@127.0.0.1:" + std::to_string(port), "s",
                                                      std::make_shared<MemoryKeyStore>(std::nullopt),
                                                      std::make_shared<FileKnownHosts>(dir.path().toStdString() + "/kh"),
                                                      std::nullopt, true, 3s);
        t->environment.config.userConfig.clear();
        t->environment.config.systemConfig.clear();
        Recorder rec;
        rec.attach(*t);
        t->start(80, 24);
        EXPECT_TRUE(waitUntil([&] { return rec.closes > 0; }, 10s)) << garbage.size();
        EXPECT_EQ(count(rec.out, "\r\nConnection failed: "), 1u) << rec.out.substr(0, 300);
        // The garbage is not copied into the output.
        EXPECT_LT(rec.out.size(), 1000u);
        // The talker is joined before the listener it accepts on is closed.
        talker.join();
        close(listener);
    }
}

// Attaching again with nobody watching: what would need an answer fails at once, unasked.
TEST_F(DirectSSHPassword, AskingNothingFailsWhereAnAnswerIsNeeded)
{
    auto t = make(target());
    // With askNothing, the password that would be asked makes the login fail at once.
    t->askNothing = true;
    t->start(80, 24);
    EXPECT_TRUE(waitFor(kRejected)) << rec.out;
    expectClosedOnce();
    EXPECT_FALSE(rec.saw(prompt())) << rec.out;
}
