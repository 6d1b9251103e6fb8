// Target and session rules, command lines of the four transports, and local shells.
#include "TestSupport.h"
#include "TransportError.h"
#include "Transports.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

using namespace orvane;
using orvane::testing::waitUntil;

namespace {

// Sets an environment variable for the scope of a test.
class ScopedEnv {
public:
    // Copies any previous value first, because a later setenv may overwrite what getenv returned.
    // A null value unsets the variable, and the destructor restores or unsets it.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

using Args = std::vector<std::string>;

}  // namespace

// "%" is allowed for an IPv6 zone, while "/", spaces, ";", quotes and UTF-8 bytes such as "ö" are
// refused.
TEST(Transports, TargetRule)
{
    struct Case {
        std::string target;
        bool valid;
    } cases[] = {
        {"root@server", true},
        {"user.name@host-1.example.com", true},
        {"me@host:2222", true},
        {"me@[fe80::1%en0]", true},
        {"alias_1", true},
        {"", false},
        {"-oProxyCommand=x", false},
        {"me@ho st", false},
        {"me@host;rm", false},
        {"'me'@host", false},
        {"j\xc3\xb6rg@host", false},
        {"me@host/x", false},
        {"a-b@c", true},
        {"me@host-1", true},
        {"[fe80::1]", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validTarget(c.target), c.valid) << c.target;
}

// Targets that arrive in a synchronised list from another machine: none may reach ssh as an
// option, whatever brackets or "@" it hides behind.
TEST(Transports, HostileTargetsAreRefused)
{
    // Each target hides a leading "-" behind brackets, behind an "@", or behind both. "[-" checks
    // that an unclosed bracket is still refused, and "a@b@-F/tmp/x" that the check runs after
    // every "@".
    for (const char* target : {"[-Eauthorized_keys]", "[[-oProxyCommand=x]]", "me@-oProxyCommand=x",
                               "me@[-oProxyCommand=x]", "a@b@-F/tmp/x", "me@[[-E.x]:22", "-", "[-",
                               "me@-", "me@host;id"}) {
        EXPECT_FALSE(validTarget(target)) << target;
        try {
            // start() must throw before spawning anything. These targets are already printable, so
            // the message repeats them unchanged.
            PlainSSHTransport(target).start(80, 24);
            ADD_FAILURE() << "started: " << target;
        } catch (const TransportError& e) {
            EXPECT_EQ(e.message, std::string("Invalid target: ") + target);
        }
    }
    // The message goes into a pane: a target carrying a control sequence is shown inert.
    try {
        PlainSSHTransport("me@host\x1b]52;c;eA==\x07").start(80, 24);
        ADD_FAILURE() << "started";
    } catch (const TransportError& e) {
        // printableName drops ESC and BEL, leaving the rest of the sequence as plain text.
        EXPECT_EQ(e.message, "Invalid target: me@host]52;c;eA==");
    }
}

TEST(Transports, SessionRule)
{
    struct Case {
        std::string session;
        bool valid;
    } cases[] = {
        {"orvane", true},         {"my.session_2-b", true}, {"", false},
        {"my session", false},    {"a:b", false},           {"caf\xc3\xa9", false},
        {std::string(60, 'a'), true}, {std::string(61, 'a'), false}, {"x'y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validSession(c.session), c.valid) << c.session;
    // The name appears verbatim between the single quotes, with no escaping.
    EXPECT_EQ(tmuxControlCommand("work"), "$SHELL -lc 'tmux -CC new-session -A -s work'");
}

TEST(Transports, AttachCommandsNameOneSessionExactly)
{
    struct Case {
        std::string session;
        std::optional<std::string> command;
    } cases[] = {
        {"work", "exec tmux -CC attach-session -t =work"},
        {"my.session_2-b", "exec tmux -CC attach-session -t =my.session_2-b"},
        {"$0", "exec tmux -CC attach-session -t \\$0"},
        {"$4294967295", "exec tmux -CC attach-session -t \\$4294967295"},
        {"", std::nullopt},
        {"my session", std::nullopt},
        {"$", std::nullopt},
        {"$1;x", std::nullopt},
        {"$12345678901", std::nullopt},
        {"=work", std::nullopt},
        {"x'y", std::nullopt},
    };
    // "=work" is refused because the function adds the "=" itself and "=" is no name character.
    // "$4294967295" sits exactly at the 11-character limit.
    for (const auto& c : cases)
        EXPECT_EQ(tmuxAttachCommand(c.session), c.command) << c.session;
}

TEST(Transports, SshDestinationCarriesThePortAsAnOption)
{
    struct Case {
        std::string target;
        Args args;
    } cases[] = {
        {"root@server", {"--", "root@server"}},
        {"root@server:2222", {"-p", "2222", "--", "root@server"}},
        {"root@10.0.0.5:22", {"-p", "22", "--", "root@10.0.0.5"}},
        {"server:2200", {"-p", "2200", "--", "server"}},
        {"root@server:", {"--", "root@server:"}},
        {"root@server:ssh", {"--", "root@server:ssh"}},
        {"root@[fe80::1%eth0]", {"--", "root@fe80::1%eth0"}},
        {"root@::1", {"--", "root@::1"}},
        {"alias", {"--", "alias"}},
        // A bracketed address carries its port after the bracket.
        {"me@[::1]:2222", {"-p", "2222", "--", "me@::1"}},
        {"[fe80::1%eth0]:22", {"-p", "22", "--", "fe80::1%eth0"}},
        {"me@[::1]:", {"--", "me@::1]:"}},
        {"me@[::1]:123456", {"--", "me@::1]:123456"}},
        {"me@[", {"--", "me@["}},
    };
    // The last cases show port text that is empty, too long or unclosed being left inside the
    // destination rather than split off.
    for (const auto& c : cases)
        EXPECT_EQ(sshDestination(c.target), c.args) << c.target;
}

TEST(Transports, CommandLines)
{
    // Both variables must be set before the transports below are constructed, because executable
    // and arguments are computed in the constructors.
    ScopedEnv shell("SHELL", "/usr/local/bin/fish");
    ScopedEnv ssh("ORVANE_SSH", nullptr);

    SystemSSHTransport system("me@host:2222", "work");
    EXPECT_EQ(system.executable(), "/usr/bin/ssh");
    // The order is base options, keepalive options, port, "--", destination, then the remote
    // command.
    EXPECT_EQ(system.arguments(),
              (Args{"ssh", "-tt", "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "-p", "2222",
                    "--", "me@host", "$SHELL -lc 'tmux -CC new-session -A -s work'"}));
    EXPECT_TRUE(system.extraEnv().empty());
    EXPECT_EQ(system.directory(), std::nullopt);

    PlainSSHTransport plain("me@host");
    EXPECT_EQ(plain.arguments(),
              (Args{"ssh", "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "--", "me@host"}));

    LocalShellTransport local(std::string("/tmp"));
    EXPECT_EQ(local.executable(), "/usr/local/bin/fish");
    EXPECT_EQ(local.arguments(), (Args{"fish", "-l"}));
    EXPECT_EQ(local.extraEnv(), (PTYProcess::Env{{"TERM_PROGRAM", "Orvane"}}));
    EXPECT_EQ(local.directory(), "/tmp");

    // The bool constructor maps false to Attach with no session, giving "tmux -CC attach", and
    // true to New.
    LocalTmuxTransport attach(false), fresh(true);
    EXPECT_EQ(attach.arguments(), (Args{"fish", "-lc", "tmux -CC attach"}));
    EXPECT_EQ(fresh.arguments(), (Args{"fish", "-lc", "tmux -CC new-session"}));
    SystemSSHTransport reattach("me@host", "$2", SystemSSHTransport::Start::Attach);
    // In the C++ literal "\\$2" is a single backslash before "$2" in the actual argument.
    EXPECT_EQ(reattach.arguments(),
              (Args{"ssh", "-tt", "-o", "BatchMode=yes", "-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=15",
                    "-o", "ServerAliveCountMax=3", "--", "me@host",
                    "$SHELL -lc 'exec tmux -CC attach-session -t \\$2'"}));
    LocalTmuxTransport one(LocalTmuxTransport::Start::Attach, "work");
    EXPECT_EQ(one.arguments(), (Args{"fish", "-lc", "exec tmux -CC attach-session -t =work"}));
    LocalTmuxTransport either(LocalTmuxTransport::Start::AttachOrNew);
    EXPECT_EQ(either.arguments(),
              (Args{"fish", "-lc",
                    "if tmux has-session 2>/dev/null; then exec tmux -CC attach; else exec tmux -CC new-session; fi"}));
    LocalTmuxTransport named(LocalTmuxTransport::Start::AttachOrNew, "work");
    EXPECT_EQ(named.arguments(), (Args{"fish", "-lc", "exec tmux -CC new-session -A -s work"}));

    // Set after the earlier transports were built; only a transport constructed now picks it up.
    ScopedEnv other("ORVANE_SSH", "/opt/ssh-wrapper");
    EXPECT_EQ(PlainSSHTransport("a@b").executable(), "/opt/ssh-wrapper");
}

TEST(Transports, LoginShellFallsBackToThePasswordDatabase)
{
    // An empty SHELL counts as unset, so the expectation mirrors loginShell's password-database
    // fallback.
    ScopedEnv shell("SHELL", "");
    const passwd* pw = getpwuid(getuid());
    const std::string expected = pw && pw->pw_shell && *pw->pw_shell ? pw->pw_shell : "/bin/sh";
    const std::string s = loginShell();
    EXPECT_EQ(s, expected);
    LocalShellTransport local;
    EXPECT_EQ(local.executable(), s);
}

TEST(Transports, InvalidTargetsAndSessionsStartNothing)
{
    struct Case {
        // Held as PTYProcess, so start() reaches each override through virtual dispatch.
        std::shared_ptr<PTYProcess> transport;
        std::string message;
    } cases[] = {
        {std::make_shared<SystemSSHTransport>("-oProxyCommand=touch /tmp/pwned", "s"),
         "Invalid target: -oProxyCommand=touch /tmp/pwned"},
        {std::make_shared<SystemSSHTransport>("", "s"), "Invalid target: "},
        {std::make_shared<SystemSSHTransport>("me@host", "my session"), "Invalid session name: my session"},
        {std::make_shared<SystemSSHTransport>("me@host", std::string(61, 'a')),
         "Invalid session name: " + std::string(61, 'a')},
        {std::make_shared<SystemSSHTransport>("me@host", "a b", SystemSSHTransport::Start::Attach),
         "Invalid session name: a b"},
        {std::make_shared<LocalTmuxTransport>(LocalTmuxTransport::Start::Attach, "x;touch /tmp/pwned"),
         "Invalid session name: x;touch /tmp/pwned"},
        {std::make_shared<LocalTmuxTransport>(LocalTmuxTransport::Start::AttachOrNew, "$1"),
         "Invalid session name: $1"},
        {std::make_shared<PlainSSHTransport>("-oProxyCommand=x"), "Invalid target: -oProxyCommand=x"},
        {std::make_shared<PlainSSHTransport>("me@host;id"), "Invalid target: me@host;id"},
    };
    for (auto& c : cases) {
        try {
            c.transport->start(80, 24);
            ADD_FAILURE() << "started: " << c.message;
        } catch (const TransportError& e) {
            EXPECT_EQ(e.message, c.message);
            EXPECT_STREQ(e.what(), c.message.c_str());
        }
        // A process id of 0 confirms that no child was spawned.
        EXPECT_EQ(c.transport->processID(), 0) << c.message;
    }
}

TEST(Transports, LocalShellStartsInHomeAndReportsItsDirectory)
{
    QTemporaryDir home;
    ScopedEnv h("HOME", home.path().toUtf8().constData());
    ScopedEnv shell("SHELL", "/bin/sh");
    auto t = std::make_shared<LocalShellTransport>();
    // Before start() there is no child, hence no directory.
    EXPECT_EQ(t->workingDirectory(), std::nullopt);
    std::string out;
    t->onData = [&](std::span<const uint8_t> b) { out.append(b.begin(), b.end()); };
    t->start(80, 24);
    const std::string dir = home.path().toStdString();
    // At once too, while the child may not have reached its folder (a split made right after
    // a new tab asks this).
    EXPECT_EQ(t->workingDirectory(), dir);
    EXPECT_TRUE(waitUntil([&] { return t->workingDirectory() == dir; }));
    // TERM_PROGRAM comes from extraEnv. The cd changes the cwd link that workingDirectory reads on
    // each call.
    t->write("echo \"[$TERM_PROGRAM]\"; cd /usr/share\n");
    EXPECT_TRUE(waitUntil([&] { return t->workingDirectory() == std::string("/usr/share"); }));
    EXPECT_TRUE(waitUntil([&] { return out.find("[Orvane]") != std::string::npos; }));
    t->stop();
    // After stop() the child is gone, so the read eventually returns nothing.
    EXPECT_TRUE(waitUntil([&] { return t->workingDirectory() == std::nullopt; }));
}
