// The one way the application writes a file: whole, atomically, and never through a symbolic
// link at the destination. Plain POSIX, no Qt.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace orvane {

// Writes the bytes to a new file beside `path` (an unpredictable name, created exclusively, so
// that nothing planted in a shared folder is opened), gives it `mode`, flushes it to disk and
// renames it over `path`. The rename replaces whatever is at `path`: a symbolic link there is
// replaced itself, its target is never written. The folder must exist (see makeFolders).
// Returns false when any step fails; the temporary file is then removed and `path` is as it
// was.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, mode_t mode);
bool writeFileAtomically(const std::string& path, std::string_view text, mode_t mode);

// Creates a folder and its missing parents (new ones with `mode`). True when it is a folder.
bool makeFolders(const std::string& path, mode_t mode);

// The folder a file is in: "/a/b" for "/a/b/c", "." for a bare name.
std::string folderOf(const std::string& path);

// The application's own folder for its data or its settings: created with mode 0700, and one
// that this user owns is narrowed to 0700 (an older version made it readable by all). A folder
// that is a symbolic link is the user's arrangement and is left as it is. True when it is a
// folder.
bool makePrivateFolder(const std::string& path);

} // namespace orvane
