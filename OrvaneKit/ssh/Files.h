// Whole-file reads for the key and known-hosts files; they are written with the kit's atomic
// writer.
#pragma once

#include "AtomicFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane {

struct FileContents {
    enum class Status { ok, missing, unreadable };
    Status status = Status::missing;
    std::vector<uint8_t> bytes;
};

// Reads a whole regular file; at most `limit` bytes plus one are read (a longer file is
// reported with limit + 1 bytes).
FileContents readWholeFile(const std::string& path, size_t limit = 16 << 20);

// The data folder: $XDG_DATA_HOME/Orvane, or ~/.local/share/Orvane.
std::string dataFolder();

} // namespace orvane
