// Whole-file reads of the store's small text files (written with writeFileAtomically).
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

struct TextFile {
    enum State { missing, unreadable, read };
    State state = missing;
    std::string text;  // the bytes as stored, when read
};

// Reads a regular file of at most `limit` bytes. Anything else (a folder, a pipe, a device, a
// larger file, an I/O error) is unreadable and never blocks.
TextFile readTextFile(const std::string& path, uintmax_t limit = 4u << 20);

} // namespace orvane
