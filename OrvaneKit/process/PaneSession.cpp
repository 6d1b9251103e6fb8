/*
 * Adapts byte transports and outside carriers to the PaneSession interface a pane talks to.
 * TransportSession passes start, write, resize and stop to one transport and relays its onData and
 * onClose to onOutput and onExit. RestartableSession builds a new transport from its factory each
 * time Enter is typed after an end, and shows a notice in between. ForwardedSession only hands
 * writes and sizes to the functions it was given. The pseudo-terminal queries look through
 * dynamic_cast and answer empty or zero for other transports, and the two transport-backed
 * sessions unset the transport's callbacks before stopping it.
 */
#include "PaneSession.h"

#include "ProcessNames.h"
#include "TransportError.h"
#include "Transports.h"

#include <algorithm>

namespace orvane {

TransportSession::TransportSession(std::shared_ptr<ByteTransport> transport) : process_(std::move(transport))
{
    // The lambda reads onOutput at each chunk rather than capturing it, so the pane may replace or
    // unset onOutput at any time.
    process_->onData = [this](std::span<const uint8_t> bytes) {
        if (onOutput)
            onOutput(bytes);
    };
    process_->onClose = [this] {
        if (onExit)
            onExit();
    };
}

TransportSession::~TransportSession()
{
    // Both lambdas capture this, and the transport is shared and may outlive the session, so they
    // are unset before stop.
    process_->onData = nullptr;
    process_->onClose = nullptr;
    process_->stop();
}

void TransportSession::start(int cols, int rows)
{
    process_->start(cols, rows);
}

void TransportSession::write(std::span<const uint8_t> bytes)
{
    process_->write(bytes);
}

void TransportSession::resize(int cols, int rows)
{
    process_->resize(cols, rows);
}

void TransportSession::stop()
{
    process_->onData = nullptr;
    process_->onClose = nullptr;
    process_->stop();
}

std::optional<std::string> TransportSession::workingDirectory() const
{
    // Only a LocalShellTransport can report its folder; any other transport yields nullopt.
    const auto* local = dynamic_cast<const LocalShellTransport*>(process_.get());
    return local ? local->workingDirectory() : std::nullopt;
}

std::string TransportSession::foregroundProgram() const
{
    const auto* pty = dynamic_cast<const PTYProcess*>(process_.get());
    return pty ? foregroundProgramOf(*pty) : std::string();
}

int TransportSession::processID() const
{
    const auto* pty = dynamic_cast<const PTYProcess*>(process_.get());
    return pty ? pty->processID() : 0;
}

RestartableSession::RestartableSession(Make make, std::string endedText)
    : make_(std::move(make)), endedText_(std::move(endedText))
{
}

RestartableSession::~RestartableSession()
{
    stop();
}

void RestartableSession::start(int cols, int rows)
{
    // started_ is never reset, so start after stop does nothing; later runs come only from begin,
    // which write calls.
    if (started_)
        return;
    started_ = true;
    cols_ = cols;
    rows_ = rows;
    begin();
}

void RestartableSession::begin()
{
    // The old transport is silenced first, so a late close from it cannot set ended_ or print the
    // notice for the new one.
    detach();
    ended_ = false;
    transport_ = make_();
    transport_->onData = [this](std::span<const uint8_t> bytes) {
        if (onOutput)
            onOutput(bytes);
    };
    transport_->onClose = [this] {
        // The transport stays alive until the next begins: this runs inside it.
        ended_ = true;
        // What the program left on goes with it: its alternate screen, and keys reported as
        // escape codes (Enter must reach this session as a carriage return).
        const std::string text = "\x1b[?1049l\x1b[<99u" + endedText_;
        if (onOutput)
            onOutput(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    // A TransportError from start does not reach the caller: the session counts as ended and shows
    // the message, so Enter retries.
    try {
        transport_->start(cols_, rows_);
    } catch (const TransportError& e) {
        ended_ = true;
        const std::string text = "\r\nCould not connect: " + e.message + "\r\n" + endedText_;
        if (onOutput)
            onOutput(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
}

void RestartableSession::detach()
{
    if (!transport_)
        return;
    transport_->onData = nullptr;
    transport_->onClose = nullptr;
    transport_->stop();
}

void RestartableSession::write(std::span<const uint8_t> bytes)
{
    // Before start and after stop there is no transport, and typed bytes are dropped.
    if (!transport_)
        return;
    if (!ended_) {
        transport_->write(bytes);
        return;
    }
    // While ended, one CR anywhere in the chunk restarts and the rest of the chunk is lost; "ab"
    // alone is dropped, "x\r" restarts without sending the x.
    if (std::find(bytes.begin(), bytes.end(), uint8_t('\r')) != bytes.end())
        begin();
}

void RestartableSession::resize(int cols, int rows)
{
    // The size is kept even while ended, so the next begin starts at the pane's current grid.
    cols_ = cols;
    rows_ = rows;
    if (transport_ && !ended_)
        transport_->resize(cols, rows);
}

std::string RestartableSession::foregroundProgram() const
{
    // After the end the transport is kept alive until the next begin, so without the ended_ check
    // a dead child's ids would still be reported.
    const auto* pty = ended_ ? nullptr : dynamic_cast<const PTYProcess*>(transport_.get());
    return pty ? foregroundProgramOf(*pty) : std::string();
}

int RestartableSession::processID() const
{
    const auto* pty = ended_ ? nullptr : dynamic_cast<const PTYProcess*>(transport_.get());
    return pty ? pty->processID() : 0;
}

void RestartableSession::stop()
{
    detach();
    // detach only silences and stops the transport; reset then releases it, so write and resize
    // find none.
    transport_.reset();
}

ForwardedSession::ForwardedSession(Send send, std::function<void(int, int)> resized, bool dropReplies)
    : send_(std::move(send)), resized_(std::move(resized)), dropReplies_(dropReplies)
{
}

void ForwardedSession::write(std::span<const uint8_t> bytes)
{
    if (send_)
        send_(bytes);
}

void ForwardedSession::resize(int cols, int rows)
{
    if (resized_)
        resized_(cols, rows);
}

void ForwardedSession::stop()
{
    // Dropping both functions makes later write and resize calls do nothing.
    send_ = nullptr;
    resized_ = nullptr;
}

std::string foregroundProgramOf(const PTYProcess& process)
{
    const pid_t group = process.foregroundGroup();
    // A group equal to the child's pid means the shell itself holds the terminal; zero or below
    // means there is no group.
    if (group <= 0 || group == process.processID())
        return {};
    // The group is named after its leader; a pipeline whose first program has ended has none.
    std::string name = processName(group);
    // For a tmux client, the programs run inside tmux and outlive the client, so closing need not
    // ask.
    if (name == "tmux")
        return {};
    // An empty name means the leader is gone, for example the first program of a pipeline that has
    // ended.
    return name.empty() ? "a program" : name;
}

}  // namespace orvane
