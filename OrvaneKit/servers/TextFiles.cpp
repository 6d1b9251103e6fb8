/*
 * Reads a whole file into a string and reports one of three states: missing when nothing is at the
 * path, unreadable when it is not a regular file, is over the byte limit, comes up short or fails
 * mid-read, and otherwise read with the bytes.
 */
#include "TextFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace orvane {

TextFile readTextFile(const std::string& path, uintmax_t limit)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // This is checked before ec, because status reports a missing path by setting ec as well as
    // returning this type.
    if (status.type() == fs::file_type::not_found)
        return {TextFile::missing, {}};
    if (ec || status.type() != fs::file_type::regular)
        return {TextFile::unreadable, {}};
    const auto size = fs::file_size(path, ec);
    if (ec || size > limit)
        return {TextFile::unreadable, {}};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {TextFile::unreadable, {}};
    std::string text;
    text.resize(size_t(size));
    in.read(text.data(), std::streamsize(size));
    // Getting fewer bytes than the size taken above means the file shrank after the size was read.
    if (in.gcount() != std::streamsize(size) || in.bad())
        return {TextFile::unreadable, {}};
    // Grown since the size was taken: read the rest, within the limit.
    char extra[4096];
    while (in.read(extra, sizeof extra) || in.gcount() > 0) {
        text.append(extra, size_t(in.gcount()));
        if (text.size() > limit)
            return {TextFile::unreadable, {}};
    }
    if (in.bad())
        return {TextFile::unreadable, {}};
    return {TextFile::read, std::move(text)};
}

} // namespace orvane
