// What a pane shows and types into, apart from the widget that draws it: started at a size, the
// far side's bytes and its end reported, the user's bytes and size changes taken. A program
// under a pseudo-terminal (a local shell, the system ssh program) is one, a shell over the
// built-in SSH client another; a pane of a tmux window, whose bytes go through the window's
// control client, is a third.
#pragma once

#include "PTYProcess.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvane {

class PaneSession {
public:
    struct Size {
        int cols = 0;
        int rows = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    virtual ~PaneSession() = default;

    // The far side's bytes, and its end (told once). Either may be replaced or unset any time.
    std::function<void(std::span<const uint8_t>)> onOutput;
    std::function<void()> onExit;
    // The grid the far side sets, where it does (a tmux pane is the size tmux gives it); none
    // where the pane's own size decides. Set by whoever learns it.
    std::optional<Size> fixedSize;

    // Starts the far side; throws TransportError. Nothing for a session that is running already.
    virtual void start(int cols, int rows) = 0;
    virtual void write(std::span<const uint8_t> bytes) = 0;
    virtual void resize(int cols, int rows) = 0;
    // Ends it without a word: no callback afterwards.
    virtual void stop() = 0;

    // The folder the far side works in, where it can be known.
    virtual std::optional<std::string> workingDirectory() const { return std::nullopt; }
    // The program in the terminal's foreground other than the shell itself; empty while the
    // shell waits at its prompt or nothing is known. Such a program makes closing ask first.
    virtual std::string foregroundProgram() const { return {}; }
    // The local process behind it (tab names come from its children), 0 for none.
    virtual int processID() const { return 0; }
    // Whether the terminal's own replies (device attributes, cursor reports) go unsent: the
    // far side answered the program already.
    virtual bool dropsReplies() const { return false; }
};

// A session on a byte transport of its own: a program under a pseudo-terminal of this machine (a
// local shell, the system ssh program) or a channel of the built-in SSH client.
class TransportSession final : public PaneSession {
public:
    explicit TransportSession(std::shared_ptr<ByteTransport> transport);
    ~TransportSession() override;

    void start(int cols, int rows) override;
    void write(std::span<const uint8_t> bytes) override;
    void resize(int cols, int rows) override;
    void stop() override;
    std::optional<std::string> workingDirectory() const override;
    std::string foregroundProgram() const override;
    int processID() const override;

private:
    std::shared_ptr<ByteTransport> process_;
};

// A session that can begin again, for a shell on a server: when its transport ends, `endedText`
// is shown, and Enter starts a new transport from `make` at the pane's size. Other keys typed
// while it has ended are dropped.
class RestartableSession final : public PaneSession {
public:
    using Make = std::function<std::shared_ptr<ByteTransport>()>;
    RestartableSession(Make make, std::string endedText);
    ~RestartableSession() override;

    void start(int cols, int rows) override;
    void write(std::span<const uint8_t> bytes) override;
    void resize(int cols, int rows) override;
    void stop() override;
    std::string foregroundProgram() const override;
    int processID() const override;
    bool ended() const { return ended_; }

private:
    void begin();
    void detach();

    Make make_;
    std::string endedText_;
    std::shared_ptr<ByteTransport> transport_;
    int cols_ = 80, rows_ = 24;
    bool started_ = false;
    bool ended_ = false;
};

// A pane whose bytes someone else carries: what is typed goes to `send`, size changes to
// `resized` (unset: the far side sets the size). A tmux pane sends its keys through the window's
// control client and drops the terminal's replies; the login pane of a tmux window types into the
// link's own transport.
class ForwardedSession final : public PaneSession {
public:
    using Send = std::function<void(std::span<const uint8_t>)>;
    explicit ForwardedSession(Send send, std::function<void(int, int)> resized = {}, bool dropReplies = false);

    void start(int, int) override {}
    void write(std::span<const uint8_t> bytes) override;
    void resize(int cols, int rows) override;
    void stop() override;
    bool dropsReplies() const override { return dropReplies_; }

private:
    Send send_;
    std::function<void(int, int)> resized_;
    bool dropReplies_;
};

// The program in a pseudo-terminal's foreground other than its own child, by name ("a program"
// when it has none); empty while the child waits, once it has ended, and for a tmux client, whose
// programs live on in tmux.
std::string foregroundProgramOf(const PTYProcess& process);

}  // namespace orvane
