// OpenSSH's known_hosts files (sshd(8), "SSH_KNOWN_HOSTS FILE FORMAT"): reading the keys listed
// for a host, and adding a line the way ssh does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct KnownHostKey {
    enum class Marker { none, revoked, certAuthority };
    Marker marker = Marker::none;
    // "ssh-ed25519" and the like.
    std::string type;
    // The key blob in Base64.
    std::string base64;

    bool operator==(const KnownHostKey&) const = default;
};

// The name a host's keys are listed under: "host" for port 22, "[host]:port" for another.
std::string knownHostsName(std::string_view host, int port);

// The keys listed for `name` (see knownHostsName) in known_hosts text, in the order of the
// lines. A line's names are comma-separated patterns with * and ?, compared without regard to
// case, any of which may be negated with "!" (a negated match excludes the line), or one hashed
// name "|1|salt|hmac" (Base64 of a 20-byte salt and of the HMAC-SHA1 of the name keyed with it).
// A line may start with a marker, @revoked or @cert-authority; a line with another marker is
// skipped. A comment after the key is ignored. Comment lines, blank lines and lines that cannot
// be read (a key that is not Base64, or not a blob of strings whose first names the type) are
// skipped.
std::vector<KnownHostKey> knownHostKeys(std::string_view text, std::string_view name);

// One line for a new key, as OpenSSH writes it, without a line end: "name type base64" or,
// hashed, "|1|salt|hmac type base64" with 20 random salt bytes. The name is put in lower case,
// as ssh does. Empty, so that nothing is written that would read back as something else, when a
// part is empty or holds a space or a control character, when the name holds one of , * ? ! | #
// @, when the key is not a blob of that type (as knownHostKeys reads it), or when no random salt
// could be had.
std::string knownHostsLine(std::string_view name, std::string_view type, std::string_view base64,
                           bool hashed);

// A known_hosts file's text: empty when the file is missing; none when it exists but cannot be
// read (a folder, no permission) or is over 4 MiB.
std::optional<std::string> readKnownHostsFile(const std::string& path);

// Appends `line` and a line end the way OpenSSH does: in place, with O_APPEND, so that a file
// that is a symbolic link stays one, after a line end when the file does not end with one. A
// missing file is created with mode 0600, and a missing folder for it with mode 0700. False when
// the line is empty or holds a line end, or on failure.
bool appendKnownHost(const std::string& path, const std::string& line);

} // namespace orvane
