// The built-in SSH client against the system ssh program, on a private sshd on 127.0.0.1:
//  - a new tab: from asking for a shell on a server already connected to, to its prompt;
//  - cat: 20 MB through a tmux pane, read from the control-mode stream over each client.
// Fails loudly when a measurement measures nothing.
#include "DirectSSHTransport.h"
#include "TestSupport.h"
#include "TmuxControlClient.h"
#include "Transports.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace orvane;
using namespace std::chrono_literals;
using orvane::testing::SshServer;
using orvane::testing::waitUntil;
using Clock = std::chrono::steady_clock;

namespace {

// Every failure ends the run with exit status 1, so a measurement that saw nothing never reaches
// the printed figures.
[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "ssh bench: FAILED, %s\n", why.c_str());
    std::exit(1);
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Samples are kept unsorted in v. text() sorts a copy and takes element size/2 as the median,
// which is the upper middle for an even count (15 samples give index 7). It needs at least one
// sample, or indexing and front() are undefined.
struct Figures {
    std::vector<double> v;
    std::string text() const
    {
        auto s = v;
        std::sort(s.begin(), s.end());
        char out[128];
        std::snprintf(out, sizeof out, "median %.1f ms, min %.1f, max %.1f (N=%zu)", s[s.size() / 2], s.front(),
                      s.back(), s.size());
        return out;
    }
};

// A shell on the server, until its prompt (the first output after the login) shows.
double untilPrompt(const std::shared_ptr<ByteTransport>& t)
{
    std::string out;
    // The callback appends into a local string by reference, so onData must be cleared before this
    // function returns.
    t->onData = [&](std::span<const uint8_t> b) { out.append(b.begin(), b.end()); };
    // The clock starts before start(), so the figure includes opening the channel or connection,
    // not only the remote shell's start-up.
    const auto start = Clock::now();
    t->start(80, 24);
    // Any "# " or "$ " in the collected output counts as the prompt.
    const auto prompt = [&] { return out.find("# ") != std::string::npos || out.find("$ ") != std::string::npos; };
    if (!waitUntil(prompt, 20s))
        fail("no prompt in: " + out);
    const double took = ms(Clock::now() - start);
    // Cleared before stop() so that no late data is written into `out` once it is gone.
    t->onData = nullptr;
    t->stop();
    return took;
}

// Seconds for the file through a tmux pane, read from the control-mode stream of `t`.
double catThroughTmux(const std::shared_ptr<ByteTransport>& t, const SshServer& server, const std::string& session,
                      const std::string& file)
{
    // The client sends its own commands back through the same transport; the lambda holds a copy
    // of the shared pointer.
    TmuxControlClient client(session, [t](std::span<const uint8_t> b) { t->write(b); });
    std::string tail;
    size_t bytes = 0;
    client.onEvent = [&](const TmuxEvent& e) {
        if (const auto* o = std::get_if<tmuxevent::PaneOutput>(&e)) {
            bytes += o->bytes.size();
            tail.append(o->bytes.begin(), o->bytes.end());
            // Keeps the tail bounded. Past 256 bytes only the last 64 stay (300 bytes drop 236),
            // which is enough for the end marker to be found across chunk boundaries.
            if (tail.size() > 256)
                tail.erase(0, tail.size() - 64);
        }
    };
    t->onData = [&](std::span<const uint8_t> b) { client.feed(b); };
    t->start(200, 50);
    const std::string tmux = "TMUX_TMPDIR=" + server.tmuxTmpDir() + " tmux ";
    if (!waitUntil([&] { return orvane::testing::runCommand(tmux + "has-session -t " + session + " 2>/dev/null") == 0; }, 20s))
        fail("the tmux session " + session + " did not start");
    // Lets start-up output settle; the tail is then cleared so that only output after send-keys
    // can match.
    orvane::testing::spin(500ms);
    tail.clear();
    const auto start = Clock::now();
    // The shell expands $((6*7)) to 42. The echoed command line shows END-$((6*7)) and so never
    // matches, and only the real output ends the wait.
    orvane::testing::runCommand(tmux + "send-keys -t " + session + " 'cat " + file + "; echo END-$((6*7))' Enter");
    if (!waitUntil([&] { return tail.find("END-42") != std::string::npos; }, 120s))
        fail("the end of the file did not arrive through tmux");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    t->onData = nullptr;
    t->stop();
    // Each run uses its own session name, and that session is removed once timed.
    orvane::testing::runCommand(tmux + "kill-session -t " + session);
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    // Line-buffered so each result line appears as soon as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    SshServer server({.privateHome = true});
    if (!server.running())
        fail(server.error());
    setenv("ORVANE_SSH", server.sshWrapper().c_str(), 1);
    QTemporaryDir home;
    SSHClientEnvironment environment;
    environment.config.home = home.path().toStdString();
    environment.config.localUser = server.user();
    environment.config.userConfig = environment.config.home + "/.ssh/config";
    // With no system config path, only the user config written below takes part.
    environment.config.systemConfig.clear();
    orvane::testing::runCommand("mkdir -p -m 700 '" + environment.config.home + "/.ssh'");
    // accept-new records the host key on first contact without asking, into the known_hosts of the
    // temporary home.
    orvane::testing::writeFile(environment.config.userConfig,
                               "Host *\n  IdentityFile " + server.clientKey() + "\n  StrictHostKeyChecking accept-new\n",
                               0600);
    const auto keys = std::make_shared<MemoryKeyStore>(std::nullopt);
    const auto known = std::make_shared<FileKnownHosts>(environment.config.home + "/known_hosts");
    // Every built-in transport shares the same key store, known hosts and a copy of the
    // environment; `plain` and `session` pass straight through.
    const auto builtin = [&](bool plain, std::optional<std::string> command, const std::string& session) {
        auto t = std::make_shared<DirectSSHTransport>(server.target(), session, keys, known, std::move(command), plain);
        t->environment = environment;
        return t;
    };

    // A new tab on a server already connected to.
    constexpr int kTabs = 15;
    // This transport is kept open while the tabs run, so each built-in tab is timed as an extra
    // shell on a live connection.
    auto open = builtin(true, std::nullopt, "");  // connects, and holds the connection while tabs come and go
    bool opened = false;
    open->onData = [&](std::span<const uint8_t>) { opened = true; };
    open->start(80, 24);
    if (!waitUntil([&] { return opened; }, 20s))
        fail("the built-in client's first shell did not start");
    Figures direct, system;
    // The two clients alternate within each round, so drift over the run affects both alike.
    for (int i = 0; i < kTabs; ++i) {
        direct.v.push_back(untilPrompt(builtin(true, std::nullopt, "")));
        system.v.push_back(untilPrompt(std::make_shared<PlainSSHTransport>(server.target())));
    }
    std::printf("new tab to the remote prompt, the server connected already:\n");
    std::printf("  built-in client (a channel on the open connection): %s\n", direct.text().c_str());
    std::printf("  system ssh program (a new connection each time):    %s\n", system.text().c_str());
    open->stop();

    // cat through a tmux pane.
    const std::string file = home.path().toStdString() + "/big.txt";
    {
        // The fixed seed makes the file the same on every run.
        std::mt19937 random(11);
        std::ofstream out(file);
        const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
        size_t written = 0;
        // Stops once at least 20,000,000 bytes, newlines included, are written, so the file may
        // run over by one line.
        for (int line = 0; written < 20'000'000; ++line) {
            std::string s = std::to_string(line);
            for (int w = 0; w < 10; ++w)
                s += std::string(" ") + words[random() % 8] + std::to_string(random() % 1000);
            out << s << '\n';
            written += s.size() + 1;
        }
    }
    // Opening at the end makes tellg() the file size in bytes.
    const double size = double(std::ifstream(file, std::ios::ate).tellg());
    const double overDirect = catThroughTmux(builtin(false, std::nullopt, "catbuiltin"), server, "catbuiltin", file);
    const double overSystem =
        catThroughTmux(std::make_shared<SystemSSHTransport>(server.target(), "catsystem"), server, "catsystem", file);
    std::printf("cat of %.0f MB through a tmux pane, read from the control-mode stream:\n", size / 1e6);
    // MB/s is bytes / seconds / 1e6: for example, 20e6 bytes in 0.5 s print 40.0.
    std::printf("  built-in client (no remote terminal): %.1f MB/s (%.2f s)\n", size / overDirect / 1e6, overDirect);
    std::printf("  system ssh program (ssh -tt):         %.1f MB/s (%.2f s)\n", size / overSystem / 1e6, overSystem);
    // Removes the tmux server under the private TMUX_TMPDIR.
    orvane::testing::runCommand("TMUX_TMPDIR=" + server.tmuxTmpDir() + " tmux kill-server 2>/dev/null");
    return 0;
}
