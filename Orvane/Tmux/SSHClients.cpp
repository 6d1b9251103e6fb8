/*
 * Chooses between the built-in SSH client and the system ssh for a server and builds the matching
 * transport, either for a tmux session or for a plain shell. Built-in transports share one key
 * store and one known-hosts file per process, each created on first use.
 */
#include "SSHClients.h"

#include "DirectSSHTransport.h"
#include "Transports.h"
#include "UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>

namespace orvane {

namespace {

// The built-in client's key (in the Secret Service) and its own known-hosts file, for every
// window of this process.
std::shared_ptr<SSHKeyStore> clientKeys()
{
    static const auto keys = std::make_shared<KeychainKeyStore>();
    return keys;
}

std::shared_ptr<FileKnownHosts> clientKnownHosts()
{
    // The file lives under the generic data location, in "Orvane/known_hosts".
    static const auto known = std::make_shared<FileKnownHosts>(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/Orvane/known_hosts");
    return known;
}

std::shared_ptr<DirectSSHTransport> direct(const Server& server, const std::string& session,
                                           std::optional<std::string> command, bool plain)
{
    return std::make_shared<DirectSSHTransport>(server.target, session, clientKeys(), clientKnownHosts(),
                                                std::move(command), plain);
}

}  // namespace

bool usesBuiltinSSH(const Server& server)
{
    const QString forced = qEnvironmentVariable("ORVANE_SSH_CLIENT");
    // The variable decides only when it is exactly one of these two words; any other value falls
    // through to the server's choice.
    if (forced == u"builtin" || forced == u"system")
        return forced == u"builtin";
    if (server.client != SSHClientChoice::userDefault)
        return server.client == SSHClientChoice::builtin;
    const QSettings settings(userDefaultsPath(), QSettings::IniFormat);
    // Any value other than "builtin", including no value at all, means the system client.
    return settings.value(QStringLiteral("sshClient")).toString() == u"builtin";
}

std::shared_ptr<ByteTransport> tmuxTransport(const Server& server, const std::string& session)
{
    if (usesBuiltinSSH(server))
        return direct(server, session, std::nullopt, false);
    return std::make_shared<SystemSSHTransport>(server.target, session);
}

std::shared_ptr<ByteTransport> shellTransport(const Server& server)
{
    // The shell passes an empty session, an empty command and `plain` set, where the tmux
    // transport passes no command and `plain` unset.
    if (usesBuiltinSSH(server))
        return direct(server, "", "", true);
    return std::make_shared<PlainSSHTransport>(server.target);
}

}  // namespace orvane
