// What OpenSSH's client configuration says about one host: ~/.ssh/config, then the system's
// ssh_config, read the way ssh(1) reads them (see ssh_config(5)), for the options the built-in
// client uses. Plain reading: nothing here runs a command, and nothing throws.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// StrictHostKeyChecking: "ask" (the default), "yes", "accept-new", "no" (also "off").
enum class StrictHostKeys { ask, yes, acceptNew, no };

struct SSHHostConfig {
    // HostName with %h expanded, else the host asked for; in lower case, as ssh uses it.
    std::string hostName;
    // User. A user named in the target still comes first.
    std::optional<std::string> user;
    // Port, 1 to 65535.
    std::optional<int> port;
    // Every IdentityFile in order, repeats left out, with ~, the %-tokens and ${VARIABLES}
    // expanded (a file whose tokens cannot be expanded is left out). Empty when the files name
    // none: ssh then tries ~/.ssh/id_rsa, id_ecdsa, id_ecdsa_sk, id_ed25519, id_ed25519_sk
    // and id_dsa.
    std::vector<std::string> identityFiles;
    bool identitiesOnly = false;
    // ProxyJump's hops in the order they are visited, each "[user@]host[:port]" (an ssh://
    // address is written that way too); empty for none.
    std::vector<std::string> proxyJump;
    // ProxyCommand as written; none when unset or "none". Of ProxyCommand and ProxyJump the one
    // that comes first wins, as in ssh; "ProxyJump none" only settles ProxyJump.
    std::optional<std::string> proxyCommand;
    // HostKeyAlias, in lower case: the name host keys are looked up and saved under in place of
    // the host's.
    std::optional<std::string> hostKeyAlias;
    // ServerAliveInterval in seconds ("5m" and the like are read too); 0 = off.
    int serverAliveInterval = 0;
    int serverAliveCountMax = 3;
    StrictHostKeys strictHostKeyChecking = StrictHostKeys::ask;
    // UserKnownHostsFile, expanded like IdentityFile; by default home/.ssh/known_hosts and
    // home/.ssh/known_hosts2; empty for "none".
    std::vector<std::string> userKnownHostsFiles;
    bool hashKnownHosts = false;
    // IdentityAgent, expanded like IdentityFile: "none", "SSH_AUTH_SOCK", "$VARIABLE" or a path.
    std::optional<std::string> identityAgent;
};

struct SSHConfigContext {
    // The home folder: ~, %d and ~/.ssh, where relative Include paths of the user's files lie.
    std::string home;
    // The local user's name: %u, Match localuser, and the remote user when nothing names one.
    std::string localUser;
    // Usually home + "/.ssh/config"; empty for none.
    std::string userConfig;
    // Relative Include paths of the system's files lie in its folder; empty for none.
    std::string systemConfig = "/etc/ssh/ssh_config";
};

// ssh_config(5)'s patterns: `text` matches `pattern`, in which * stands for any run of characters
// and ? for any one character.
bool sshPatternMatches(std::string_view pattern, std::string_view text);
// A comma-separated list of patterns, any of which may be negated with "!": true when a pattern
// matches and no negated one does. With `ignoreCase`, ASCII letters match either case.
bool sshPatternListMatches(std::string_view list, std::string_view text, bool ignoreCase);

// The running user's home and name, from the password database as ssh takes them, with the
// usual two files.
SSHConfigContext currentSSHConfigContext();

// What the files say about `host`, as the user typed it, for `user`: the target's own user when
// it names one. Otherwise the files' User stands for the remote user in %r and Match user, and
// then the local user. A missing file reads as empty; a file that cannot be read, is over 1 MiB,
// or (for the user's own files and any included one) is owned by another user than root or
// writable by all is passed over.
SSHHostConfig resolveSSHConfig(std::string_view host, std::optional<std::string_view> user,
                               const SSHConfigContext& context);

// The texts of the files an Include names, in the order they are read. `pattern` is an absolute
// path, ~ already expanded, that may hold glob(7) wildcards.
using SSHConfigIncludes = std::function<std::vector<std::string>(const std::string& pattern)>;

// The files on disk that `pattern` matches, in lexical order: at most 64 of them, each passed
// over like the user's own file when it cannot be trusted or read.
std::vector<std::string> readSSHConfigIncludes(const std::string& pattern);

// The same over texts already read: the user's file, then the system's. Include lines are read
// through `includes` (none are read without one); an Include in a block that does not apply is
// not read. Includes nest at most 16 deep, 1024 Include paths are followed and 16 MiB of text
// read at most; lines over 8 KiB are passed over, and so is what follows a Host or Match line
// that cannot be read, up to the next one.
SSHHostConfig resolveSSHConfigText(std::string_view host, std::optional<std::string_view> user,
                                   const SSHConfigContext& context, std::string_view userText,
                                   std::string_view systemText, const SSHConfigIncludes& includes = {});

} // namespace orvane
