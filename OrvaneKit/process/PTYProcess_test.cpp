// A real child under a real pseudo-terminal, driven by the Qt event loop.
#include "PTYProcess.h"
#include "TestSupport.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

using namespace orvane;
using orvane::testing::processExists;
using orvane::testing::waitUntil;

namespace {

// A started child that records everything it hears.
struct Child {
    // The callbacks capture this, so a Child must stay where it was built: a copy would share the
    // process while the callbacks still update the original.
    std::shared_ptr<PTYProcess> process;
    std::string output;
    int closes = 0;
    // Set when onData runs after onClose has run; |= keeps it set, and the first test expects it
    // never to be.
    bool outputAfterClose = false;

    // args[0] is both the program's path and its argv[0], so args must not be empty.
    Child(std::vector<std::string> args, PTYProcess::Env env = {}, int cols = 80, int rows = 24)
    {
        process = std::make_shared<PTYProcess>(args[0], args, std::move(env), std::nullopt);
        process->onData = [this](std::span<const uint8_t> b) {
            outputAfterClose |= closes > 0;
            output.append(b.begin(), b.end());
        };
        process->onClose = [this] { ++closes; };
        process->start(cols, rows);
    }
    bool waitFor(const std::string& text)
    {
        return waitUntil([&] { return output.find(text) != std::string::npos; });
    }
    bool waitClosed()
    {
        return waitUntil([&] { return closes > 0; });
    }
    // The output with the terminal's CR LF line ends turned into LF.
    std::string lines() const
    {
        std::string s;
        // Every CR is dropped, not only those before LF: "a\r\nb\r\n" becomes "a\nb\n".
        for (char c : output)
            if (c != '\r')
                s += c;
        return s;
    }
};

std::vector<std::string> sh(const std::string& script)
{
    return {"/bin/sh", "-c", script};
}

}  // namespace

TEST(PTYProcess, OutputArrivesBeforeTheCloseNotice)
{
    // The exit status 3 is not checked: onClose carries none, and the test only checks the output
    // and the order of events.
    Child c(sh("echo hello from the child; exit 3"));
    ASSERT_GT(c.process->processID(), 0);
    ASSERT_TRUE(c.waitClosed());
    EXPECT_EQ(c.lines(), "hello from the child\n");
    EXPECT_FALSE(c.outputAfterClose);
    // Spinning after the close gives a second close notice time to arrive, so the count of one is
    // meaningful.
    orvane::testing::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(c.closes, 1);
    EXPECT_FALSE(processExists(c.process->processID()));  // reaped
}

TEST(PTYProcess, ChildThatEndsAtOnceAndMissingExecutable)
{
    Child quick({"/bin/true"});
    ASSERT_TRUE(quick.waitClosed());
    EXPECT_EQ(quick.output, "");

    // Exec cannot succeed here, yet the test expects a positive pid, no output and one close: the
    // failure shows only as the child's end.
    Child missing({"/no/such/program", "x"});
    EXPECT_GT(missing.process->processID(), 0);
    ASSERT_TRUE(missing.waitClosed());
    orvane::testing::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(missing.output, "");
    EXPECT_EQ(missing.closes, 1);

    // Writing and resizing after the end are ignored.
    missing.process->write("ignored\n");
    missing.process->resize(10, 10);
    // stop after the end must stay silent as well, so the close count is still one.
    missing.process->stop();
    EXPECT_EQ(missing.closes, 1);
}

TEST(PTYProcess, StopBeforeStartAndStopSilencesTheChild)
{
    // Never started and held without a shared_ptr: stop and write must still be harmless when
    // there is no child, and the pid stays 0.
    PTYProcess idle("/bin/sh", {"sh"}, {}, std::nullopt);
    idle.stop();
    EXPECT_EQ(idle.processID(), 0);
    idle.write("nothing");

    Child c(sh("echo started; sleep 30"));
    ASSERT_TRUE(c.waitFor("started"));
    const int pid = c.process->processID();
    // stop must end the child (the wait for its pid to vanish) and must not report that end
    // (closes stays 0).
    c.process->stop();
    EXPECT_TRUE(waitUntil([&] { return !processExists(pid); }));
    orvane::testing::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(c.closes, 0);
}

TEST(PTYProcess, ReleaseHangsUpOnTheChild)
{
    int pid = 0;
    {
        // Leaving this scope drops the only shared_ptr without calling stop; destruction alone
        // must end the child.
        Child c(sh("echo up; sleep 30"));
        ASSERT_TRUE(c.waitFor("up"));
        pid = c.process->processID();
    }
    EXPECT_TRUE(waitUntil([&] { return !processExists(pid); }));
}

TEST(PTYProcess, WindowSizeReachesTheChild)
{
    // stty size prints rows before columns; starting at 0x0 is expected to give "1 1", so sizes
    // below one become one cell.
    Child c(sh("stty size; read x; stty size; read x; stty size"), {}, 0, 0);
    ASSERT_TRUE(c.waitFor("1 1\r\n"));
    // -5 columns by 40 rows gives "40 1"; the newline then lets the script's read move on to the
    // next stty.
    c.process->resize(-5, 40);
    c.process->write("\n");
    ASSERT_TRUE(c.waitFor("40 1\r\n"));
    c.process->resize(132, 50);
    c.process->write("\n");
    ASSERT_TRUE(c.waitFor("50 132\r\n"));
    EXPECT_TRUE(c.waitClosed());
}

TEST(PTYProcess, EnvironmentAndExtraVariables)
{
    // ${VAR-unset} prints "unset" only when the variable is not set at all; TERM and COLORTERM are
    // expected from the process itself.
    Child plain(sh("echo \"$TERM $COLORTERM ${ORVANE_TEST_VAR-unset}\""));
    ASSERT_TRUE(plain.waitClosed());
    EXPECT_EQ(plain.lines(), "xterm-256color truecolor unset\n");

    // An extra variable replaces TERM but leaves COLORTERM alone, and a value with a space and "="
    // must arrive intact.
    Child extra(sh("echo \"$TERM $COLORTERM $ORVANE_TEST_VAR\""),
                {{"TERM", "dumb"}, {"ORVANE_TEST_VAR", "a b=c"}});
    ASSERT_TRUE(extra.waitClosed());
    EXPECT_EQ(extra.lines(), "dumb truecolor a b=c\n");
}

TEST(PTYProcess, DirectoryOfTheChild)
{
    auto p = std::make_shared<PTYProcess>("/bin/pwd", std::vector<std::string>{"pwd"}, PTYProcess::Env{},
                                          std::optional<std::string>("/usr/share"));
    std::string out;
    bool closed = false;
    p->onData = [&](std::span<const uint8_t> b) { out.append(b.begin(), b.end()); };
    p->onClose = [&] { closed = true; };
    p->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(out, "/usr/share\r\n");

    // A folder that cannot be entered leaves the child where the parent is.
    auto q = std::make_shared<PTYProcess>("/bin/pwd", std::vector<std::string>{"pwd"}, PTYProcess::Env{},
                                          std::optional<std::string>("/no/such/folder"));
    out.clear();
    closed = false;
    q->onData = p->onData;
    q->onClose = [&] { closed = true; };
    q->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    // The child is expected in the test's own folder, so that folder is the reference.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(out, std::string(cwd) + "\r\n");
}

TEST(PTYProcess, LargeOutputArrivesCompleteAndInOrder)
{
    // 1,500,000 lines come to over 10 MB (checked below), far more than a terminal buffer holds,
    // so the output passes through the reading thread in many chunks.
    Child c(sh("seq 1 1500000"));
    ASSERT_TRUE(waitUntil([&] { return c.closes > 0; }, std::chrono::seconds(60)));
    std::string expected;
    // The reference comes from running seq without a terminal; comparing it to lines() with CRs
    // stripped shows that no byte was lost or reordered.
    ASSERT_EQ(orvane::testing::runCommand("seq 1 1500000", &expected), 0);
    ASSERT_GT(expected.size(), 10u * 1000 * 1000);
    EXPECT_TRUE(c.lines() == expected) << "got " << c.lines().size() << " bytes, expected " << expected.size();
}

TEST(PTYProcess, WritesToASlowReaderAreQueuedInOrder)
{
    // The child takes its input only after a pause: the writes must not wait for it.
    Child c(sh("stty raw -echo; echo ready; sleep 1; head -c 1048576 | md5sum; echo done"));
    ASSERT_TRUE(c.waitFor("ready"));
    std::string data;
    for (int i = 0; data.size() < 1048576; ++i)
        data += "line " + std::to_string(i) + " of the data that the child reads slowly\n";
    // The last line is cut so that exactly the count head reads is sent.
    data.resize(1048576);
    const std::string first = data.substr(0, 300000), second = data.substr(300000);
    c.process->write(first);
    // The child is still asleep, so not all 300000 bytes can be taken before write returns.
    EXPECT_GT(c.process->queuedBytes(), 0u);  // the call returned with bytes still waiting
    c.process->write(second);
    // The second write is queued behind the first, so at least its whole size must still be
    // waiting.
    EXPECT_GE(c.process->queuedBytes(), second.size());
    // toHex gives lowercase hex, the form md5sum prints.
    const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Md5).toHex();
    ASSERT_TRUE(waitUntil([&] { return c.output.find("done") != std::string::npos; }, std::chrono::seconds(30)));
    EXPECT_NE(c.output.find(md5.toStdString()), std::string::npos) << c.output;
    EXPECT_EQ(c.process->queuedBytes(), 0u);
}

TEST(PTYProcess, AChildThatDoesNotReadCannotMakeUsQueueWithoutEnd)
{
    // The child floods device-attribute queries and reads nothing for two seconds; every query
    // is answered as the terminal would. The answers wait for it, and its output is not read
    // while too many do; once it reads, everything flows again.
    Child c(sh(R"sh(stty raw -echo; (yes "$(printf '\033[c')" | head -n 400000; echo flood-over) & sleep 2; exec cat >/dev/null)sh"));
    size_t most = 0;
    c.process->onData = [&](std::span<const uint8_t> b) {
        c.output.append(b.begin(), b.end());
        std::string replies;
        for (uint8_t ch : b)
            if (ch == 'c')
                replies += "\x1b[?62;22c";
        c.process->write(replies);
        most = std::max(most, c.process->queuedBytes());
        // Only the last 100 bytes are kept, enough to find "flood-over" even when it arrives split
        // across chunks.
        if (c.output.size() > 100000)
            c.output.erase(0, c.output.size() - 100);
    };
    ASSERT_TRUE(waitUntil([&] { return c.output.find("flood-over") != std::string::npos; }, std::chrono::seconds(60)));
    // The bound leaves 256 KiB over kMaxQueuedBytes for replies to output that was read before
    // reading paused.
    EXPECT_LE(most, PTYProcess::kMaxQueuedBytes + 256 * 1024);
    EXPECT_TRUE(waitUntil([&] { return c.process->queuedBytes() == 0; }));
}

TEST(PTYProcess, DataCallbackCanBeSetLaterOrReleaseTheProcess)
{
    auto p = std::make_shared<PTYProcess>("/bin/sh", sh("echo one; read x; echo two; read x"), PTYProcess::Env{},
                                          std::nullopt);
    p->start(80, 24);
    // No onData is set during this spin; the later check shows that output arriving then is
    // dropped, not held for a callback set afterwards.
    orvane::testing::spin(std::chrono::milliseconds(300));  // "one" is read and dropped
    std::string out;
    p->onData = [&](std::span<const uint8_t> b) { out.append(b.begin(), b.end()); };
    p->write("\n");
    ASSERT_TRUE(waitUntil([&] { return out.find("two") != std::string::npos; }));
    EXPECT_EQ(out.find("one"), std::string::npos);

    // The owner may drop the process from inside its own callback.
    const int pid = p->processID();
    std::weak_ptr<PTYProcess> weak = p;
    // p.reset() drops the test's last reference from inside the callback; the weak pointer
    // expiring shows the process is then freed, and the child goes with it.
    p->onData = [&](std::span<const uint8_t>) { p.reset(); };
    p->write("\n");
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
    EXPECT_TRUE(waitUntil([&] { return !processExists(pid); }));
}

// The foreground group: the shell's own at its prompt, the program's while one runs, none once
// the child is stopped.
TEST(PTYProcess, ForegroundGroupFollowsTheRunningProgram)
{
    // -m turns on job control, so the shell runs sleep in a process group of its own and gives
    // that group the terminal.
    Child c({"/bin/sh", "-mc", "echo ready; read x; sleep 100; echo done"});
    ASSERT_TRUE(c.waitFor("ready"));
    EXPECT_EQ(c.process->foregroundGroup(), c.process->processID());
    c.process->write("\n");
    pid_t group = 0;
    // The shell forks, gives the child the terminal, then the child becomes sleep.
    ASSERT_TRUE(waitUntil([&] {
        group = c.process->foregroundGroup();
        // Checking comm tells sleep apart from the forked shell that has not yet replaced itself,
        // since both are in the new group.
        return group != 0 && group != c.process->processID() &&
               orvane::testing::readFile("/proc/" + std::to_string(group) + "/comm") == "sleep\n";
    }));
    c.process->stop();
    EXPECT_EQ(c.process->foregroundGroup(), 0);
    // kill with a positive id signals only the process with that id, the group's leader sleep,
    // which stop did not end.
    kill(group, SIGKILL);
}
