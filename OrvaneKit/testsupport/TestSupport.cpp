/*
 * Implements test helpers that read the process's own memory through /proc/self, run the Qt event
 * loop until a condition holds, and start shell commands, child processes, accounts and a private
 * OpenSSH server. Both memory checks parse /proc/self/smaps afresh through mappings() on each
 * call. SshServer writes its keys and configuration into its temporary folder, then forks sshd and
 * waits for its port. On destruction it stops the private tmux server before sshd. TestUser holds
 * an exclusive flock on a shared lock file while it creates, changes or deletes an account, so
 * concurrent test programs take turns.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {

namespace {

// One range from smaps, from start up to but not including end, with whether it is both readable
// and writable and whether its VmFlags carry dd.
struct Mapping {
    uintptr_t start = 0, end = 0;
    bool readWrite = false;
    bool dontDump = false;
};

// The process's mappings, with the flags the kernel keeps for them.
std::vector<Mapping> mappings()
{
    std::vector<Mapping> out;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        // Only a header line yields all three fields. Attribute lines such as "AnonHugePages:" can
        // begin with a hex letter, but they stop at the missing '-'.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3) {
            out.push_back({start, end, perms[0] == 'r' && perms[1] == 'w', false});
        } else if (line.rfind("VmFlags:", 0) == 0 && !out.empty()) {
            // Skips "VmFlags:". The VmFlags line belongs to the header parsed last, so its flags
            // go to out.back().
            std::istringstream flags(line.substr(8));
            for (std::string flag; flags >> flag;)
                out.back().dontDump = out.back().dontDump || flag == "dd";
        }
    }
    return out;
}

} // namespace

bool leftOutOfCoreDumps(const void* address)
{
    // The search is linear and stops at the first mapping that holds the address. An address in no
    // mapping gives false.
    const auto a = reinterpret_cast<uintptr_t>(address);
    for (const Mapping& m : mappings()) {
        if (a >= m.start && a < m.end)
            return m.dontDump;
    }
    return false;
}

bool dumpableMemoryHolds(std::span<const uint8_t> needle)
{
    // An empty needle would match anywhere, so it counts as not found.
    if (needle.empty())
        return false;
    // pread on this file treats the offset as a virtual address in this process, so the loop below
    // reads the mappings directly.
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return false;
    // The window the memory is read through is itself left out, or it would find earlier reads.
    const size_t window = 1 << 20;
    void* pages = mmap(nullptr, window, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        close(mem);
        return false;
    }
    madvise(pages, window, MADV_DONTDUMP);
    auto* buffer = static_cast<uint8_t*>(pages);
    bool found = false;
    // mappings() is read after the madvise call, so the buffer's own mapping already carries dd
    // and is skipped by the check below.
    for (const Mapping& m : mappings()) {
        if (found)
            break;
        // A mapping of exactly 256 MiB is still scanned, because the test is strictly greater
        // than.
        if (!m.readWrite || m.dontDump || m.end - m.start > (size_t(256) << 20))
            continue;
        // Consecutive reads overlap by the needle's length less one, so nothing straddles unseen.
        for (uintptr_t at = m.start; at < m.end && !found;) {
            // For example, with a 1 MiB window and a 16-byte needle, the next read starts 15 bytes
            // before the end of this one.
            const size_t want = std::min<size_t>(window, m.end - at);
            const ssize_t n = pread(mem, buffer, want, off_t(at));
            if (n <= 0)
                break; // a guard page or the like
            found = memmem(buffer, size_t(n), needle.data(), needle.size()) != nullptr;
            // A read shorter than the needle cannot hold it, and the step below would then be zero
            // or would wrap. For the same reason, a needle longer than the 1 MiB window is never
            // found.
            if (size_t(n) < needle.size() || at + size_t(n) >= m.end)
                break;
            at += size_t(n) - (needle.size() - 1);
        }
    }
    std::memset(buffer, 0, window);
    munmap(pages, window);
    close(mem);
    return found;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // The timeout is measured from here and compared in milliseconds against elapsed().
    QElapsedTimer timer;
    timer.start();
    // A real event loop, woken every few milliseconds to look at `done`: it waits on the
    // descriptors of socket notifiers the way the application does.
    QEventLoop loop;
    QTimer tick;
    // The 5 ms tick ends each exec() call, so `done` is checked at least that often even when no
    // other events arrive.
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start();
    while (!done()) {
        // done() is checked once more after the timeout, so a condition met during the last pass
        // still counts.
        if (timer.elapsed() > timeout.count())
            return done();
        loop.exec();
        // Pending deleteLater deletions are delivered on each pass, so objects released by the
        // code under test are gone before `done` is checked again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void spin(std::chrono::milliseconds duration)
{
    // `done` never holds, so the call always runs the event loop until the timeout, plus up to one
    // 5 ms tick.
    waitUntil([] { return false; }, duration);
}

int freePort()
{
    // Binding port 0 lets the kernel choose a free loopback port, and getsockname reads back which
    // one. The port is free only as of this call. A failure at any step, including socket(), gives
    // 0.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return 0;
    }
    close(fd);
    return ntohs(addr.sin_port);
}

int runCommand(const std::string& command, std::string* out)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    char buf[4096];
    size_t n;
    // All output is read until end of file before pclose waits. Only the command's stdout is
    // captured, which is why callers append 2>&1.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    const int status = pclose(p);
    if (out)
        *out = text;
    // Gives -1 when popen fails or when the shell does not exit normally, for example when a
    // signal kills it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool processExists(int pid)
{
    // Signal 0 only checks the process. EPERM means the process exists but belongs to someone
    // else, so only ESRCH counts as gone. Ids of 0 or less are refused, because kill() treats them
    // as process groups.
    return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH);
}

std::vector<int> processesMatching(const std::string& needle)
{
    std::vector<int> pids;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        const int pid = e.toInt(&ok);
        // This process is left out, since its own command line may hold the needle.
        if (!ok || pid == getpid())
            continue;
        std::string cmdline = readFile("/proc/" + e.toStdString() + "/cmdline");
        // Arguments in cmdline are separated by NULs. Turning them into spaces lets a needle span
        // several arguments.
        for (char& c : cmdline)
            if (c == '\0')
                c = ' ';
        if (cmdline.find(needle) != std::string::npos)
            pids.push_back(pid);
    }
    return pids;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text, int mode)
{
    // The temporary stream is flushed and closed at the end of this statement, so chmod applies to
    // the complete file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode_t(mode));
}

SshServer::SshServer() : SshServer(SshServerOptions{}) {}

// Steps run in order: the port is chosen first, because the configuration names it, then the keys
// and files are written, and finally sshd starts. Any failure sets error_ and leaves pid_ 0, so
// running() is false.
SshServer::SshServer(SshServerOptions options) : tmp_(std::make_unique<QTemporaryDir>())
{
    dir_ = tmp_->path().toStdString();
    const passwd* pw = getpwuid(getuid());
    // When the uid has no passwd entry, the name falls back to "root".
    user_ = pw ? pw->pw_name : "root";
    port_ = freePort();
    if (getuid() == 0)
        mkdir("/run/sshd", 0755);
    mkdir(tmuxTmpDir().c_str(), 0700);
    if (options.privateHome)
        mkdir((dir_ + "/home").c_str(), 0700);
    // Both keys have no passphrase, so the BatchMode client can use them without prompting. The &&
    // stops at the first ssh-keygen that fails.
    if (runCommand("ssh-keygen -q -t ed25519 -N '' -f " + hostKey() + " && ssh-keygen -q -t ed25519 -N '' -f " +
                   clientKey()) != 0) {
        error_ = "ssh-keygen failed";
        return;
    }
    writeFile(dir_ + "/authorized_keys", readFile(clientKey() + ".pub"), 0600);
    // StrictModes no lets sshd accept the key files in the temporary folder. SetEnv gives each
    // session the private TMUX_TMPDIR that the destructor's kill-server uses.
    writeFile(dir_ + "/sshd_config",
              "ListenAddress 127.0.0.1\n"
              "Port " + std::to_string(port_) + "\n"
              "HostKey " + hostKey() + "\n"
              "PidFile " + dir_ + "/sshd.pid\n"
              "AuthorizedKeysFile " + dir_ + "/authorized_keys\n"
              "PermitRootLogin yes\n"
              "PasswordAuthentication " + std::string(options.passwordLogin ? "yes" : "no") + "\n"
              "KbdInteractiveAuthentication no\n"
              "UsePAM no\n"
              "StrictModes no\n"
              "PrintMotd no\n"
              "PrintLastLog no\n"
              "SetEnv TMUX_TMPDIR=" + tmuxTmpDir() +
                  (options.privateHome ? " HOME=" + dir_ + "/home" : std::string()) + "\n");
    // Host keys are neither checked nor recorded, so the fresh host key is accepted. BatchMode
    // makes ssh fail instead of prompting.
    writeFile(dir_ + "/ssh_config",
              "Host *\n"
              "  IdentityFile " + clientKey() + "\n"
              "  IdentitiesOnly yes\n"
              "  UserKnownHostsFile /dev/null\n"
              "  StrictHostKeyChecking no\n"
              "  GlobalKnownHostsFile /dev/null\n"
              "  BatchMode yes\n"
              "  LogLevel ERROR\n");
    // The wrapper passes all its arguments through to the system ssh, together with the private
    // configuration.
    writeFile(sshWrapper(), "#!/bin/sh\nexec /usr/bin/ssh -F " + dir_ + "/ssh_config \"$@\"\n", 0755);

    const pid_t pid = fork();
    if (pid == 0) {
        const std::string config = dir_ + "/sshd_config";
        const std::string log = dir_ + "/sshd.log";
        // With -D, sshd stays in the foreground as this child, so pid_ is the daemon itself and
        // waitpid can reap it. -E sends its log to the file read on failure.
        execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", config.c_str(), "-E", log.c_str(),
              static_cast<char*>(nullptr));
        // If exec fails, the child exits with 127 and the readiness check sees it exit.
        _exit(127);
    }
    pid_ = pid;
    // Ready once the port takes connections.
    const bool up = waitUntil([this] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port_));
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        // An exited sshd also ends the wait. Without this, a failed start would wait the full
        // default timeout.
        return ok || waitpid(pid_, nullptr, WNOHANG) == pid_;
    });
    if (!up || waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // pid_ 0 makes running() false and stops the destructor from signalling.
        error_ = "sshd did not start: " + readFile(dir_ + "/sshd.log");
        pid_ = 0;
    }
}

SshServer::~SshServer()
{
    // tmux kill-server reaches only the servers under the private TMUX_TMPDIR that sessions of
    // this server used.
    runCommand("TMUX_TMPDIR=" + tmuxTmpDir() + " tmux kill-server 2>/dev/null");
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // sshd is reaped here. The temporary folder is removed afterwards, when tmp_ is destroyed
        // after this body.
        waitpid(pid_, nullptr, 0);
    }
}

std::string SshServer::target() const
{
    return user_ + "@127.0.0.1:" + std::to_string(port_);
}

namespace {

// Test programs running side by side change accounts one at a time: useradd, userdel and the
// password change each rewrite the account files whole, and one can undo another's change (a
// password set meanwhile is lost).
class AccountLock {
public:
    // O_NOFOLLOW refuses a symlink at the lock path. flock blocks until other holders release the
    // lock, and closing the descriptor releases it. If open fails, the work goes ahead without the
    // lock.
    AccountLock() : fd_(open("/tmp/orvane-test-accounts.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
    }
    ~AccountLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    AccountLock(const AccountLock&) = delete;
    AccountLock& operator=(const AccountLock&) = delete;

private:
    int fd_;
};

} // namespace

TestUser::TestUser(std::string n, std::string p) : TestUser(std::move(n), std::move(p), std::string()) {}

TestUser::TestUser(std::string n, PasswordHash hash) : TestUser(std::move(n), std::string(), std::move(hash.crypt)) {}

TestUser::TestUser(std::string n, std::string p, std::string hash) : name(std::move(n)), password(std::move(p))
{
    // Without root, the constructor only checks that the account exists, and leaves error_ empty
    // when it does.
    const bool exists = runCommand("id -u " + name + " >/dev/null 2>&1") == 0;
    if (getuid() != 0) {
        if (!exists)
            error_ = "the test account " + name + " is missing, and only root can create it";
        return;  // one made beforehand, with this password
    }
    const AccountLock lock;
    // -M creates no home folder, with / as home and /bin/sh as shell. An existing account is
    // reused.
    if (!exists && runCommand("useradd -M -d / -s /bin/sh " + name + " 2>&1") != 0) {
        error_ = "useradd " + name + " failed";
        return;
    }
    // As root the account is ours for the test, also when an earlier run left it behind.
    owned_ = true;
    // A non-empty hash is passed with chpasswd -e as already encrypted. Otherwise the plain
    // password is set.
    const bool hashed = !hash.empty();
    if (runCommand("echo '" + name + ":" + (hashed ? hash : password) + "' | chpasswd" + (hashed ? " -e" : "") +
                   " 2>&1") != 0)
        error_ = "chpasswd failed for " + name;
}

int startAs(const std::string& user, const std::function<int()>& action)
{
    const passwd* pw = getpwnam(user.c_str());
    // Returns -1 for an unknown account or a non-root caller. A failed fork also yields -1.
    if (!pw || getuid() != 0)
        return -1;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const pid_t pid = fork();
    if (pid == 0) {
        // Supplementary groups and the gid are dropped first, while the process is still root.
        // After setresuid gives up root, these calls would fail. Exit status 126 marks a failed
        // switch.
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(126);
        _exit(action());
    }
    return pid;
}

int waitForChild(int pid)
{
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestUser::~TestUser()
{
    // -f: a session of the account may still be winding down.
    if (owned_) {
        // Only accounts this object created or took over as root are deleted, so an account
        // prepared beforehand for non-root runs stays.
        const AccountLock lock;
        runCommand("userdel -f " + name + " >/dev/null 2>&1");
    }
}

}  // namespace orvane::testing
