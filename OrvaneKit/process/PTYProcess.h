// One child program under a pseudo-terminal, driven by the Qt event loop of the thread
// that starts it: output chunks go to onData, the end of the child to onClose (once).
// Own it through std::shared_ptr so event handlers can keep it alive while they run.
// A thread of its own reads the child's output as soon as it is written, so the child is
// never held up while the event loop's thread draws; handlers still run on the latter.
#pragma once

#include "ByteTransport.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace orvane {

class PTYProcess : public ByteTransport, public std::enable_shared_from_this<PTYProcess> {
public:
    using Env = std::map<std::string, std::string>;

    PTYProcess(std::string executable, std::vector<std::string> arguments, Env env,
               std::optional<std::string> directory);
    ~PTYProcess() override;
    PTYProcess(const PTYProcess&) = delete;
    PTYProcess& operator=(const PTYProcess&) = delete;

    using ByteTransport::write;
    void start(int cols, int rows) override;
    // Never blocks: what the child does not take at once is queued, in order.
    void write(std::span<const uint8_t> bytes) override;
    void resize(int cols, int rows) override;
    // Hangs up on the child; no callback afterwards.
    void stop() override;

    pid_t processID() const { return pid_; }
    // The process group the terminal runs in its foreground: the child's own while it waits
    // (a shell at its prompt), another one while a program it started runs; 0 when there is
    // none, or the child is not running.
    pid_t foregroundGroup() const;
    const std::string& executable() const { return executable_; }
    const std::vector<std::string>& arguments() const { return arguments_; }
    const Env& extraEnv() const { return extraEnv_; }
    const std::optional<std::string>& directory() const { return directory_; }
    // Bytes written but not yet taken by the child.
    size_t queuedBytes() const { return pending_.size() - pendingOffset_; }
    // While this much waits for a child that does not read its input, its output is not read
    // either, so what it makes us owe it (terminal replies) cannot grow without end.
    static constexpr size_t kMaxQueuedBytes = 1 << 20;
    // What the reading thread hands over to the event loop's thread.
    struct Inbox;

private:
    void readAvailable();
    void stopReading();
    void writeQueued();
    void updateReading();
    void childExited();
    void cleanUp();
    void hangUp();

    std::string executable_;
    std::vector<std::string> arguments_;
    Env extraEnv_;
    std::optional<std::string> directory_;

    int master_ = -1;
    int keepAlive_ = -1;
    int pidfd_ = -1;
    pid_t pid_ = 0;
    bool reaped_ = false;
    // The reading thread, what it read and not yet handed on, its wake-up for this thread
    // (reader_ watches it) and the one that stops it.
    std::thread readingThread_;
    std::shared_ptr<Inbox> inbox_;
    int wakeFd_ = -1;
    int stopFd_ = -1;
    std::unique_ptr<QSocketNotifier> reader_;
    std::unique_ptr<QSocketNotifier> writer_;
    std::unique_ptr<QSocketNotifier> exitWatcher_;
    std::unique_ptr<QTimer> exitPoll_;  // where pidfd_open is not available
    std::vector<uint8_t> pending_;
    size_t pendingOffset_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace orvane
