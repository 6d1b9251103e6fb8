/*
 * Reads a settings path into a state where a rewrite cannot reach another file: the folder is made
 * private, a link at the path is replaced through writeFileAtomically by a 0600 regular file
 * holding what the link showed, a missing file is created empty, and an existing regular file is
 * narrowed to 0600. contentsBehindLink supplies the copied text, bounded by kSettingsLimit.
 */
#include "SettingsFile.h"

#include "AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// 16 << 20 is 16,777,216 bytes; both the size reported by fstat and the bytes actually read are
// held to it.
constexpr size_t kSettingsLimit = 16u << 20;

// What a link points to, when that is a readable regular file of a sensible size; else nothing.
// Non-blocking, so that a link to a pipe does not hang.
std::string contentsBehindLink(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kSettingsLimit) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // The file may grow after fstat, so the running total is checked on each read; a read
            // error or going over the limit gives empty text, never a partial copy.
            if (n < 0 || text.size() + size_t(n) > kSettingsLimit) {
                text.clear();
                break;
            }
            if (n == 0)
                break;
            text.append(buffer, size_t(n));
        }
    }
    close(fd);
    return text;
}

} // namespace

bool prepareSettingsFile(const std::string& path)
{
    // A trailing slash cannot name a file; the folder is made private first, so that no other user
    // can add a link at the path between the checks below and the write.
    if (path.empty() || path.back() == '/' || !makePrivateFolder(folderOf(path)))
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT && writeFileAtomically(path, std::string_view(), 0600);
    if (S_ISLNK(st.st_mode))
        return writeFileAtomically(path, contentsBehindLink(path), 0600);
    if (!S_ISREG(st.st_mode))
        return false;
    // Already private, so there is nothing to write.
    if ((st.st_mode & 07777) == 0600)
        return true;
    // O_NOFOLLOW makes the open fail if a link was put at the path after lstat, so fchmod only
    // ever narrows the file that is opened here, never what a link points to.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool narrowed = fchmod(fd, 0600) == 0;
    close(fd);
    return narrowed;
}

} // namespace orvane
