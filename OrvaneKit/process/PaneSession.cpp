#include "PaneSession.h"

#include "ProcessNames.h"
#include "Transports.h"

namespace orvane {

ProcessSession::ProcessSession(std::shared_ptr<PTYProcess> process) : process_(std::move(process))
{
    process_->onData = [this](std::span<const uint8_t> bytes) {
        if (onOutput)
            onOutput(bytes);
    };
    process_->onClose = [this] {
        if (onExit)
            onExit();
    };
}

ProcessSession::~ProcessSession()
{
    process_->onData = nullptr;
    process_->onClose = nullptr;
    process_->stop();
}

void ProcessSession::start(int cols, int rows)
{
    process_->start(cols, rows);
}

void ProcessSession::write(std::span<const uint8_t> bytes)
{
    process_->write(bytes);
}

void ProcessSession::resize(int cols, int rows)
{
    process_->resize(cols, rows);
}

void ProcessSession::stop()
{
    process_->onData = nullptr;
    process_->onClose = nullptr;
    process_->stop();
}

std::optional<std::string> ProcessSession::workingDirectory() const
{
    const auto* local = dynamic_cast<const LocalShellTransport*>(process_.get());
    return local ? local->workingDirectory() : std::nullopt;
}

std::string ProcessSession::foregroundProgram() const
{
    return foregroundProgramOf(*process_);
}

int ProcessSession::processID() const
{
    return process_->processID();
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
    send_ = nullptr;
    resized_ = nullptr;
}

std::string foregroundProgramOf(const PTYProcess& process)
{
    const pid_t group = process.foregroundGroup();
    if (group <= 0 || group == process.processID())
        return {};
    // The group is named after its leader; a pipeline whose first program has ended has none.
    std::string name = processName(group);
    if (name == "tmux")
        return {};
    return name.empty() ? "a program" : name;
}

}  // namespace orvane
