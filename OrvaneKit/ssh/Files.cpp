#include "Files.h"

#include "Encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

FileContents readWholeFile(const std::string& path, size_t limit)
{
    FileContents result;
    // Non-blocking: a FIFO in the file's place opens at once and is refused below, not waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.status = errno == ENOENT ? FileContents::Status::missing : FileContents::Status::unreadable;
        return result;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        result.status = FileContents::Status::unreadable;
        return result;
    }
    // Sized up front; when the file grows meanwhile, the buffer grows and the old one is wiped,
    // so that no copy of a secret is left behind.
    result.bytes.resize(std::min<size_t>(size_t(st.st_size), limit) + 1);
    size_t done = 0;
    for (;;) {
        if (done == result.bytes.size()) {
            if (done > limit)
                break;
            std::vector<uint8_t> bigger(std::min(done * 2, limit + 1));
            std::copy(result.bytes.begin(), result.bytes.end(), bigger.begin());
            wipe(result.bytes);
            result.bytes.swap(bigger);
        }
        const ssize_t n = read(fd, result.bytes.data() + done, result.bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            wipe(result.bytes);
            result.bytes.clear();
            result.status = FileContents::Status::unreadable;
            return result;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    close(fd);
    result.bytes.resize(done);
    result.status = FileContents::Status::ok;
    return result;
}

std::string dataFolder()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/Orvane";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h)
        home = h;
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    return home + "/.local/share/Orvane";
}

} // namespace orvane
