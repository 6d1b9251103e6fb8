#include "PTYProcess.h"

#include "TransportError.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane {

namespace {

constexpr size_t kChunk = 65536;
// What the reading thread may hold before this thread takes it: enough to keep the child
// writing while a frame is drawn, little enough that Ctrl+C in a flood shows its prompt soon.
constexpr size_t kMaxInbox = 256 * 1024;

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

winsize windowSize(int cols, int rows)
{
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 65535));
    ws.ws_col = static_cast<unsigned short>(std::clamp(cols, 1, 65535));
    return ws;
}

// Disables a notifier or timer and deletes it once control is back in the event loop:
// it may be the one whose handler is running.
template <typename T>
void drop(std::unique_ptr<T>& p)
{
    if (!p)
        return;
    if constexpr (std::is_same_v<T, QTimer>)
        p->stop();
    else
        p->setEnabled(false);
    p.release()->deleteLater();
}

// Reaps a child that was hung up on, whenever it ends, without telling anyone. The reaper
// belongs to the application object, so one still waiting at exit goes with it.
void reapLater(pid_t pid, int pidfd)
{
    if (pidfd < 0) {
        // Without a process descriptor: poll a few times, then leave it to the system.
        auto* timer = new QTimer(QCoreApplication::instance());
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, pid, tries] {
            if (waitpid(pid, nullptr, WNOHANG) != 0 || ++*tries > 100)
                timer->deleteLater();
        });
        timer->start(100);
        return;
    }
    if (waitpid(pid, nullptr, WNOHANG) != 0) {
        close(pidfd);
        return;
    }
    auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pid, pidfd] {
        waitpid(pid, nullptr, WNOHANG);
        notifier->setEnabled(false);
        close(pidfd);
        notifier->deleteLater();
    });
}

}  // namespace

// Shared by the reading thread and the event loop's thread, under its mutex.
struct PTYProcess::Inbox {
    std::mutex mutex;
    std::condition_variable room;  // the thread may read again: taken, resumed or stopped
    std::vector<uint8_t> bytes;
    bool ended = false;   // end of file or an error: the thread has stopped
    bool paused = false;  // too much of our input waits for the child
    bool stop = false;
};

namespace {

// The reading thread: reads whatever the child writes into the inbox, waking the event loop's
// thread when the inbox was empty, until the end, an error or a stop.
void readOutput(int master, int stopFd, int wakeFd, std::shared_ptr<PTYProcess::Inbox> inbox)
{
    std::vector<uint8_t> buffer(kChunk);
    const auto wake = [wakeFd] { eventfd_write(wakeFd, 1); };
    for (;;) {
        {
            std::unique_lock lock(inbox->mutex);
            inbox->room.wait(lock, [&] { return inbox->stop || (!inbox->paused && inbox->bytes.size() < kMaxInbox); });
            if (inbox->stop)
                return;
        }
        // Read first and wait only when there is nothing: a flood costs one call a piece. The
        // window's thread is woken when the inbox was empty; until it takes what is there,
        // more joins it, so a flood goes on in large pieces and an echo at once.
        const ssize_t n = read(master, buffer.data(), buffer.size());
        if (n > 0) {
            bool wasEmpty = false;
            {
                const std::lock_guard lock(inbox->mutex);
                wasEmpty = inbox->bytes.empty();
                inbox->bytes.insert(inbox->bytes.end(), buffer.begin(), buffer.begin() + n);
            }
            if (wasEmpty)
                wake();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd fds[2] = {{master, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (poll(fds, 2, -1) >= 0 || errno == EINTR) {
                if (fds[1].revents)
                    return;
                continue;
            }
        }
        {
            const std::lock_guard lock(inbox->mutex);
            inbox->ended = true;
        }
        wake();
        return;
    }
}

}  // namespace

PTYProcess::PTYProcess(std::string executable, std::vector<std::string> arguments, Env env,
                       std::optional<std::string> directory)
    : executable_(std::move(executable)), arguments_(std::move(arguments)), extraEnv_(std::move(env)),
      directory_(std::move(directory))
{
}

PTYProcess::~PTYProcess()
{
    hangUp();
    cleanUp();
}

void PTYProcess::start(int cols, int rows)
{
    // Everything the child needs is built before the fork: the child only execs.
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["TERM"] = "xterm-256color";
    env["COLORTERM"] = "truecolor";
    for (const auto& [k, v] : extraEnv_)
        env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments_;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* file = executable_.c_str();
    const char* dir = directory_ ? directory_->c_str() : nullptr;

    winsize ws = windowSize(cols, rows);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        // The child: default signal handling, no descriptors of the parent, then exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
            signal(sig, SIG_DFL);
#ifdef SYS_close_range
        syscall(SYS_close_range, 3u, ~0u, 0u);
#endif
        if (dir && chdir(dir) != 0) {
            // Stay in the inherited directory.
        }
        execve(file, argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        throw TransportError(std::string("forkpty: ") + std::strerror(errno));

    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Holding the slave side open keeps the master from reporting its end before the
    // exit watcher has drained the last output.
    if (const char* name = ptsname(master))
        keepAlive_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    master_ = master;
    pid_ = pid;
    buffer_.resize(kChunk);

    // Handlers run on this thread, only while their notifier is alive and enabled, that is
    // while the object is. When it is shared, it is kept alive until the handler returns.
    const std::weak_ptr<PTYProcess> weak = weak_from_this();
    PTYProcess* self = this;
    auto guarded = [weak, self](void (PTYProcess::*handler)()) {
        return [weak, self, handler] {
            const std::shared_ptr<PTYProcess> keep = weak.lock();
            (self->*handler)();
        };
    };
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || stopFd_ < 0)
        throw TransportError(std::string("eventfd: ") + std::strerror(errno));
    inbox_ = std::make_shared<Inbox>();
    reader_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    QObject::connect(reader_.get(), &QSocketNotifier::activated, guarded(&PTYProcess::readAvailable));
    readingThread_ = std::thread(readOutput, master_, stopFd_, wakeFd_, inbox_);
    writer_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    writer_->setEnabled(false);
    QObject::connect(writer_.get(), &QSocketNotifier::activated, guarded(&PTYProcess::writeQueued));

    pidfd_ = openPidfd(pid);
    if (pidfd_ >= 0) {
        exitWatcher_ = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
        QObject::connect(exitWatcher_.get(), &QSocketNotifier::activated, guarded(&PTYProcess::childExited));
    } else {
        exitPoll_ = std::make_unique<QTimer>();
        QObject::connect(exitPoll_.get(), &QTimer::timeout, [weak, self] {
            const std::shared_ptr<PTYProcess> keep = weak.lock();
            if (waitpid(self->pid_, nullptr, WNOHANG) == self->pid_) {
                self->reaped_ = true;
                self->childExited();
            }
        });
        exitPoll_->start(50);
    }
}

pid_t PTYProcess::foregroundGroup() const
{
    if (master_ < 0)
        return 0;
    const pid_t group = tcgetpgrp(master_);
    return group > 0 ? group : 0;
}

void PTYProcess::readAvailable()
{
    if (master_ < 0 || !inbox_)
        return;
    eventfd_t count = 0;
    eventfd_read(wakeFd_, &count);
    // While our answers wait for the child, what it sent stays where it is, and then comes
    // a piece at a time: what it sends may ask for more (see updateReading).
    const size_t queued = queuedBytes();
    if (queued >= kMaxQueuedBytes)
        return;
    const size_t most = queued > 0 ? kChunk : SIZE_MAX;
    bool ended = false, more = false;
    {
        const std::lock_guard lock(inbox_->mutex);
        buffer_.clear();
        if (inbox_->bytes.size() <= most) {
            // The storage handed on goes back to the thread, so neither side allocates anew.
            std::swap(buffer_, inbox_->bytes);
            ended = inbox_->ended;
        } else {
            const auto end = inbox_->bytes.begin() + std::ptrdiff_t(most);
            buffer_.assign(inbox_->bytes.begin(), end);
            inbox_->bytes.erase(inbox_->bytes.begin(), end);
            more = true;
        }
    }
    inbox_->room.notify_one();
    if (more)
        eventfd_write(wakeFd_, 1);  // the rest on the next turn
    if (!buffer_.empty() && onData)
        onData(std::span<const uint8_t>(buffer_.data(), buffer_.size()));
    // End of file or an error: stop reading; the exit watcher still ends the object.
    if (ended && master_ >= 0)
        drop(reader_);
}

// Stops the reading thread and waits for it; what it read and was not handed on stays in
// the inbox.
void PTYProcess::stopReading()
{
    if (!readingThread_.joinable())
        return;
    {
        const std::lock_guard lock(inbox_->mutex);
        inbox_->stop = true;
    }
    inbox_->room.notify_one();
    eventfd_write(stopFd_, 1);
    readingThread_.join();
}

void PTYProcess::childExited()
{
    if (master_ < 0)
        return;
    if (exitWatcher_)
        exitWatcher_->setEnabled(false);
    if (exitPoll_)
        exitPoll_->stop();
    // Drain what the child wrote before it ended: what the thread holds, then the rest.
    stopReading();
    if (inbox_ && !inbox_->bytes.empty()) {
        buffer_ = std::exchange(inbox_->bytes, {});
        if (onData)
            onData(std::span<const uint8_t>(buffer_.data(), buffer_.size()));
        if (master_ < 0)
            return;  // stopped from inside onData
    }
    buffer_.resize(kChunk);
    for (;;) {
        const ssize_t n = read(master_, buffer_.data(), kChunk);
        if (n <= 0)
            break;
        if (onData)
            onData(std::span<const uint8_t>(buffer_.data(), size_t(n)));
        if (master_ < 0)
            return;  // stopped from inside onData
    }
    if (!reaped_)
        waitpid(pid_, nullptr, WNOHANG);
    reaped_ = true;
    cleanUp();
    if (onClose)
        onClose();
}

void PTYProcess::write(std::span<const uint8_t> bytes)
{
    if (master_ < 0 || bytes.empty())
        return;
    if (queuedBytes() > 0) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        updateReading();
        return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += size_t(n);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN) {
            // The child is not reading: keep the rest and write it when it can take more.
            pending_.assign(bytes.begin() + std::ptrdiff_t(done), bytes.end());
            pendingOffset_ = 0;
            if (writer_)
                writer_->setEnabled(true);
            updateReading();
            return;
        } else {
            return;  // the rest is dropped
        }
    }
}

void PTYProcess::writeQueued()
{
    while (master_ >= 0 && queuedBytes() > 0) {
        const ssize_t n = ::write(master_, pending_.data() + pendingOffset_, queuedBytes());
        if (n >= 0) {
            pendingOffset_ += size_t(n);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN) {
            // Keep the queue from holding on to what was already written.
            if (pendingOffset_ > pending_.size() / 2) {
                pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(pendingOffset_));
                pendingOffset_ = 0;
            }
            updateReading();
            return;
        } else {
            break;
        }
    }
    pending_.clear();
    pendingOffset_ = 0;
    if (writer_)
        writer_->setEnabled(false);
    updateReading();
}

void PTYProcess::updateReading()
{
    // Reading resumes once the child has taken half of the limit back.
    if (!inbox_)
        return;
    const size_t queued = queuedBytes();
    bool resumed = false;
    {
        const std::lock_guard lock(inbox_->mutex);
        if (queued >= kMaxQueuedBytes) {
            inbox_->paused = true;
        } else if (queued < kMaxQueuedBytes / 2 && inbox_->paused) {
            inbox_->paused = false;
            resumed = true;
        }
    }
    inbox_->room.notify_one();
    if (resumed && wakeFd_ >= 0)
        eventfd_write(wakeFd_, 1);  // what the thread held meanwhile
}

void PTYProcess::resize(int cols, int rows)
{
    if (master_ < 0)
        return;
    const winsize ws = windowSize(cols, rows);
    ioctl(master_, TIOCSWINSZ, &ws);
}

void PTYProcess::hangUp()
{
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGHUP);
        reaped_ = true;
        reapLater(pid_, pidfd_);
        pidfd_ = -1;  // now owned by the reaper
    }
}

void PTYProcess::stop()
{
    hangUp();
    cleanUp();
}

void PTYProcess::cleanUp()
{
    stopReading();
    drop(reader_);
    drop(writer_);
    drop(exitWatcher_);
    drop(exitPoll_);
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
    if (keepAlive_ >= 0) {
        close(keepAlive_);
        keepAlive_ = -1;
    }
    if (pidfd_ >= 0) {
        close(pidfd_);
        pidfd_ = -1;
    }
    for (int* fd : {&wakeFd_, &stopFd_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    pending_.clear();
    pendingOffset_ = 0;
}

}  // namespace orvane
