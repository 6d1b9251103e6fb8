/*
 * Reads and writes lines of OpenSSH known_hosts files. knownHostKeys splits text into lines and
 * hands each to lineKey, which reads an optional @cert-authority or @revoked marker, then the host
 * field, then the key type and base64 blob, which isKeyOfType must accept. The host field is
 * either a plain pattern list or the hashed "|1|salt|hmac" form, checked by recomputing HMAC-SHA1
 * over the lower-cased name. knownHostsLine builds such a line, hashing the name with a fresh
 * random salt if asked. readKnownHostsFile loads a file up to kFileLimit, and appendKnownHost adds
 * one line to a file.
 */
#include "OpenSSHKnownHosts.h"

#include "Encoding.h"
#include "Files.h"
#include "OpenSSHConfig.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// 4 MiB; readKnownHostsFile refuses larger files.
constexpr size_t kFileLimit = 4 << 20;
constexpr size_t kSaltSize = 20; // SHA-1's size, as OpenSSH has it
constexpr std::string_view kHashMagic = "|1|";


bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The next word of `line` (up to a space or a tab), which is consumed with the blanks after it.
std::string_view nextWord(std::string_view& line)
{
    // For example "a \tb" returns "a" and leaves line as "b".
    size_t end = 0;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    const std::string_view word = line.substr(0, end);
    while (end < line.size() && isBlank(line[end]))
        ++end;
    line.remove_prefix(end);
    return word;
}

std::optional<std::array<uint8_t, kSaltSize>> hmacSHA1(std::span<const uint8_t> key, std::string_view text)
{
    // The digest buffer is sized for any algorithm. The result is refused unless HMAC succeeds and
    // writes exactly kSaltSize bytes, and only those bytes are copied out.
    std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), digest.data(), &length) ||
        length != kSaltSize)
        return std::nullopt;
    std::array<uint8_t, kSaltSize> out{};
    std::copy_n(digest.begin(), kSaltSize, out.begin());
    return out;
}

// Whether a hashed name, "|1|salt|hmac", stands for `name`.
bool hashedNameMatches(std::string_view field, std::string_view name)
{
    // The caller has already checked for the "|1|" prefix. Salt and HMAC must each decode to
    // exactly 20 bytes, and CRYPTO_memcmp compares them in time that does not depend on where they
    // differ.
    field.remove_prefix(kHashMagic.size());
    const size_t bar = field.find('|');
    if (bar == std::string_view::npos)
        return false;
    const auto salt = base64Decode(field.substr(0, bar));
    const auto expected = base64Decode(field.substr(bar + 1));
    if (!salt || !expected || salt->size() != kSaltSize || expected->size() != kSaltSize)
        return false;
    const auto mac = hmacSHA1(*salt, name);
    return mac && CRYPTO_memcmp(mac->data(), expected->data(), kSaltSize) == 0;
}

// Whether `base64` holds a public key blob of type `type`: length-prefixed strings, the first
// naming the type and at least one after it (the key), with nothing left over.
bool isKeyOfType(std::string_view type, std::string_view base64)
{
    const auto blob = base64Decode(base64);
    if (!blob)
        return false;
    // The first string must equal `type` and a second must exist. Every remaining byte must then
    // be consumed as whole length-prefixed strings, so trailing bytes or a cut-off length make the
    // blob invalid.
    WireReader reader(*blob);
    const auto name = reader.string();
    if (!name || std::string_view(reinterpret_cast<const char*>(name->data()), name->size()) != type ||
        !reader.string())
        return false;
    while (reader.remaining() > 0) {
        if (!reader.string())
            return false;
    }
    return true;
}

// The key of one line when the line lists `name` (in lower case).
std::optional<KnownHostKey> lineKey(std::string_view line, std::string_view name)
{
    // Trailing CRs and leading blanks are removed first, so CRLF files and indented lines parse.
    // Blank lines and comments carry no key.
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    while (!line.empty() && isBlank(line.front()))
        line.remove_prefix(1);
    if (line.empty() || line.front() == '#')
        return std::nullopt;
    KnownHostKey key;
    if (line.front() == '@') {
        const std::string_view marker = nextWord(line);
        if (marker == "@cert-authority")
            key.marker = KnownHostKey::Marker::certAuthority;
        else if (marker == "@revoked")
            key.marker = KnownHostKey::Marker::revoked;
        else
            return std::nullopt;
    }
    const std::string_view names = nextWord(line);
    // A host field that starts with "|" but not "|1|", or with "@", is never taken as a pattern.
    const bool listed = names.starts_with(kHashMagic) ? hashedNameMatches(names, name)
                                                      : !names.starts_with('|') && !names.starts_with('@') &&
                                                            sshPatternListMatches(names, name, true);
    if (names.empty() || !listed)
        return std::nullopt;
    key.type = std::string(nextWord(line));
    key.base64 = std::string(nextWord(line));
    if (key.type.empty() || !isKeyOfType(key.type, key.base64))
        return std::nullopt;
    return key;
}

// A part of a line that can be written as one word.
bool isWord(std::string_view part)
{
    // Refuses an empty part and any control byte, space or DEL.
    return !part.empty() &&
           std::none_of(part.begin(), part.end(), [](char c) { return uint8_t(c) <= ' ' || c == 0x7f; });
}

} // namespace

std::string knownHostsName(std::string_view host, int port)
{
    // Port 22 or no port gives the bare host; ("h", 2222) gives "[h]:2222".
    if (port == 22 || port <= 0)
        return std::string(host);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

std::vector<KnownHostKey> knownHostKeys(std::string_view text, std::string_view name)
{
    // The name is lower-cased once here, so both the hashed and the pattern comparison see lower
    // case.
    const std::string host = asciiLower(name);
    std::vector<KnownHostKey> keys;
    while (!text.empty()) {
        // find returns npos for a last line with no newline; min turns that into the text's end.
        const size_t end = std::min(text.find('\n'), text.size());
        if (auto key = lineKey(text.substr(0, end), host))
            keys.push_back(std::move(*key));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return keys;
}

std::string knownHostsLine(std::string_view name, std::string_view type, std::string_view base64, bool hashed)
{
    // A name with a character that means something in the file would be read back as another.
    if (!isWord(name) || name.find_first_of(",*?!|#@") != std::string_view::npos || !isWord(type) ||
        !isWord(base64) || !isKeyOfType(type, base64))
        return {};
    // Lower-casing here makes a hashed entry match the lower-cased name that knownHostKeys
    // compares against.
    std::string host = asciiLower(name);
    if (hashed) {
        std::array<uint8_t, kSaltSize> salt{};
        if (RAND_bytes(salt.data(), int(salt.size())) != 1)
            return {};
        const auto mac = hmacSHA1(salt, host);
        if (!mac)
            return {};
        host = std::string(kHashMagic) + base64Encode(salt) + "|" + base64Encode(*mac);
    }
    return host + " " + std::string(type) + " " + std::string(base64);
}

std::optional<std::string> readKnownHostsFile(const std::string& path)
{
    const FileContents file = readWholeFile(path, kFileLimit);
    // A missing file gives empty text, meaning no keys. Any other failure, or a file over the
    // limit, gives nullopt.
    if (file.status == FileContents::Status::missing)
        return std::string();
    if (file.status != FileContents::Status::ok || file.bytes.size() > kFileLimit)
        return std::nullopt;
    return std::string(file.bytes.begin(), file.bytes.end());
}

bool appendKnownHost(const std::string& path, const std::string& line)
{
    // CR, LF and NUL are refused so that one call adds exactly one line.
    if (line.empty() || line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return false;
    if (!makeFolders(folderOf(path), 0700))
        return false;
    // Non-blocking: a FIFO in the file's place opens at once and is refused below.
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat st {};
    std::string text;
    // Only a regular file is written. If its last byte is not a newline, one is written first so
    // the new entry is not joined to the previous line. An empty file skips the read.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char last = '\n';
        ok = st.st_size == 0 || pread(fd, &last, 1, st.st_size - 1) == 1;
        if (last != '\n')
            text += '\n';
    }
    text += line;
    text += '\n';
    size_t done = 0;
    // Short writes go on from where they stopped and EINTR retries. A write of zero bytes or an
    // error ends with failure.
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    // A failing close also counts as failure.
    return close(fd) == 0 && ok;
}

} // namespace orvane
