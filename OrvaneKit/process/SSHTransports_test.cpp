// The system ssh transports against a real sshd on 127.0.0.1.
#include "TestSupport.h"
#include "Transports.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvane;
using orvane::testing::SshServer;
using orvane::testing::waitUntil;

namespace {

// Fixture for tests against the local test sshd. SetUp fails the test when the server did not
// start, then points ORVANE_SSH at the server's ssh wrapper. sshProgram() reads that variable
// inside each transport's constructor, so it must be set before any transport object is made.
// TearDown removes it again.
class SSHTransports : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_FAIL() << server.error();
        setenv("ORVANE_SSH", server.sshWrapper().c_str(), 1);
    }
    void TearDown() override { unsetenv("ORVANE_SSH"); }

    // Routes a transport's output into out and its close into closed. Both lambdas capture by
    // reference, so the caller's locals must outlive any callback the transport still fires.
    template <typename T>
    void attach(T& t, std::string& out, bool& closed)
    {
        t->onData = [&out](std::span<const uint8_t> b) { out.append(b.begin(), b.end()); };
        t->onClose = [&closed] { closed = true; };
    }

    SshServer server{orvane::testing::SshServerOptions{.passwordLogin = false, .privateHome = true}};
};

}  // namespace

TEST_F(SSHTransports, PlainSessionRunsACommandThroughThePortForm)
{
    auto t = std::make_shared<PlainSSHTransport>(server.target());
    std::string out;
    bool closed = false;
    attach(t, out, closed);
    // The 100 by 30 size reaches the remote pty. stty prints rows first ("30 100"), which is why
    // the check reads "answer 42 30 100", with 42 computed by the remote shell from 6 * 7.
    t->start(100, 30);
    // The trailing exit ends the remote shell, so ssh exits and onClose fires; the wait below
    // depends on that.
    t->write("echo \"answer $((6 * 7)) $(stty size)\"; exit\n");
    ASSERT_TRUE(waitUntil([&] { return closed; }, std::chrono::seconds(20))) << out;
    EXPECT_NE(out.find("answer 42 30 100"), std::string::npos) << out;
}

TEST_F(SSHTransports, SystemTransportReachesTmuxControlMode)
{
    auto t = std::make_shared<SystemSSHTransport>(server.target(), "orvane-test");
    std::string out;
    bool closed = false;
    attach(t, out, closed);
    t->start(80, 24);
    // tmux announces control mode with a DCS introducer before its first line.
    ASSERT_TRUE(waitUntil([&] { return out.find("\x1bP1000p") != std::string::npos; }, std::chrono::seconds(20)))
        << out;
    EXPECT_TRUE(waitUntil([&] { return out.find("%session-changed") != std::string::npos; })) << out;
    // The pid is read before stop(), because the check afterwards must find that exact process
    // gone.
    const int pid = t->processID();
    t->stop();
    EXPECT_TRUE(waitUntil([&] { return !orvane::testing::processExists(pid); }));
    // Checks that stop() by itself does not invoke onClose.
    EXPECT_FALSE(closed);
}

TEST_F(SSHTransports, ChildrenDoNotOutliveTheirTransports)
{
    {
        auto plain = std::make_shared<PlainSSHTransport>(server.target());
        plain->start(80, 24);
        auto tmux = std::make_shared<SystemSSHTransport>(server.target(), "orvane-test2");
        std::string out;
        tmux->onData = [&](std::span<const uint8_t> b) { out.append(b.begin(), b.end()); };
        tmux->start(80, 24);
        // The scope ends here with both shared_ptrs released and no stop() call. The check after
        // it relies on destruction alone ending the ssh clients, which it finds by the "-F" option
        // naming this server's ssh_config.
        ASSERT_TRUE(waitUntil([&] { return out.find("\x1bP1000p") != std::string::npos; }, std::chrono::seconds(20)));
    }
    // Released: every ssh client this test started ends.
    EXPECT_TRUE(waitUntil(
        [&] { return orvane::testing::processesMatching("-F " + server.dir() + "/ssh_config").empty(); }));
}

// A re-attach names one session, by name or by id, and never makes one: over ssh the command
// passes two shells, and "$N" must reach tmux as it is.
TEST_F(SSHTransports, AttachOnlyReachesAnExistingSession)
{
    // Starts one transport and waits for tmux to report a session, or for the transport to close,
    // since a failed attach ends the process. It then stops the transport and returns everything
    // it printed.
    auto connect = [&](const std::string& session, SystemSSHTransport::Start start) {
        auto t = std::make_shared<SystemSSHTransport>(server.target(), session, start);
        std::string out;
        bool closed = false;
        attach(t, out, closed);
        t->start(80, 24);
        EXPECT_TRUE(waitUntil([&] { return out.find("%session-changed") != std::string::npos || closed; },
                              std::chrono::seconds(20)))
            << session;
        t->stop();
        return out;
    };
    const std::string made = connect("keep", SystemSSHTransport::Start::NewOrAttach);
    const auto at = made.find("%session-changed $");
    ASSERT_NE(at, std::string::npos) << made;
    // Offset 17 is the length of "%session-changed ", so the id keeps its "$": "%session-changed
    // $3 keep" gives "$3".
    const std::string id = made.substr(at + 17, made.find(' ', at + 17) - at - 17);

    EXPECT_NE(connect("keep", SystemSSHTransport::Start::Attach).find("%session-changed " + id + " keep"),
              std::string::npos);
    // Attaching by id: the "$" must survive both the quoted and the unquoted shell, which is why
    // tmuxAttachCommand escapes it.
    EXPECT_NE(connect(id, SystemSSHTransport::Start::Attach).find("%session-changed " + id + " keep"),
              std::string::npos);
    // A name that does not exist yields tmux's error and an exit, not a new session.
    const std::string gone = connect("gone", SystemSSHTransport::Start::Attach);
    EXPECT_NE(gone.find("can't find session"), std::string::npos) << gone;
    EXPECT_NE(gone.find("%exit"), std::string::npos) << gone;
    std::string sessions;
    orvane::testing::runCommand("TMUX_TMPDIR=" + server.tmuxTmpDir() + " tmux list-sessions -F '#{session_name}'",
                                &sessions);
    // Only "keep" remains, so none of the Attach connections created a session.
    EXPECT_EQ(sessions, "keep\n");
    orvane::testing::runCommand("TMUX_TMPDIR=" + server.tmuxTmpDir() + " tmux kill-server 2>/dev/null");
}
