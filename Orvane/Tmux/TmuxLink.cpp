/*
 * Helpers around a tmux link: bounded login text, the local pseudo-server, a rebuilt transport of
 * the lost kind for re-attaching, retry delays, the saved record of key logins, and the messages
 * shown when a connection closes. reattachTransport picks its case from the dynamic type of the
 * lost transport.
 */
#include "TmuxLink.h"

#include "DirectSSHTransport.h"
#include "Transports.h"
#include "UserDefaults.h"
#include "Utf8.h"

#include <QSettings>
#include <QVariantMap>

namespace orvane {

void TmuxLink::appendLoginText(std::span<const uint8_t> bytes)
{
    loginText += sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Keep the last characters (not bytes): cut at a character boundary.
    const QString text = QString::fromStdString(loginText);
    // For example, 2,500 decoded units keep the last 2,000. Cutting the decoded text means no
    // UTF-8 sequence is split.
    if (text.size() > qsizetype(kLoginTextLimit))
        loginText = text.right(qsizetype(kLoginTextLimit)).toStdString();
}

Server localTmuxServer()
{
    return Server{"Local tmux", "", false, 0, true};
}

std::shared_ptr<ByteTransport> reattachTransport(const ByteTransport& lost, const std::string& name,
                                                 const std::string& id)
{
    // The name is used only if validSession accepts it; otherwise the id, such as "$3", is used.
    const std::string session = validSession(name) ? name : id;
    // Without an attach command for the session, no transport is built.
    if (!tmuxAttachCommand(session))
        return nullptr;
    if (dynamic_cast<const LocalTmuxTransport*>(&lost))
        return std::make_shared<LocalTmuxTransport>(LocalTmuxTransport::Start::Attach, session);
    if (const auto* ssh = dynamic_cast<const SystemSSHTransport*>(&lost))
        return std::make_shared<SystemSSHTransport>(ssh->target, session, SystemSSHTransport::Start::Attach);
    // The built-in client gets an empty session and the attach command, with its terminal request
    // removed by withoutTerminal. The target, keys, known hosts, timeout and environment are
    // carried over.
    if (const auto* d = dynamic_cast<const DirectSSHTransport*>(&lost)) {
        auto again = std::make_shared<DirectSSHTransport>(d->target, "", d->keys, d->knownHosts,
                                                          withoutTerminal(*tmuxAttachCommand(session)), false,
                                                          d->connectTimeout);
        again->environment = d->environment;
        again->askNothing = true;  // nobody watches the login of an attach again
        return again;
    }
    return nullptr;
}

int reattachDelay(int attempt)
{
    // Attempts 0 to 4 give 1, 2, 4, 8 and 16 seconds, and any attempt from 5 on gives 30. A
    // negative attempt counts as 0 and gives 1.
    return attempt >= 5 ? 30 : 1 << std::max(attempt, 0);
}

std::map<std::string, bool>& keyLoginRecord()
{
    // Loaded once per process; after that the in-memory map is the record. An INI value may come
    // back as a Boolean or as the text "true" or "false", and one value of any other kind discards
    // the whole stored map.
    static std::map<std::string, bool> record = [] {
        std::map<std::string, bool> r;
        const QSettings settings(userDefaultsPath(), QSettings::IniFormat);
        const QVariantMap stored = settings.value(QStringLiteral("orvaneAuthKey")).toMap();
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            const QString v = it.value().toString();
            if (it.value().typeId() != QMetaType::Bool && v != u"true" && v != u"false")
                return std::map<std::string, bool>();  // not all Booleans: start empty
            r[it.key().toStdString()] = it.value().typeId() == QMetaType::Bool ? it.value().toBool() : v == u"true";
        }
        return r;
    }();
    return record;
}

void saveKeyLoginRecord()
{
    QVariantMap map;
    for (const auto& [id, key] : keyLoginRecord())
        map.insert(QString::fromStdString(id), key);
    // Writes go to userDefaultsToChange, while the record is read from userDefaultsPath.
    QSettings settings(userDefaultsToChange(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("orvaneAuthKey"), map);
}

std::string loginClosedMessage(const std::string& loginText, const std::string& serverName)
{
    const std::string closed = "\r\n[Connection closed. Close this window with Ctrl+Shift+W.]\r\n";
    const QString lower = QString::fromStdString(loginText).toLower();
    // The match ignores case and needs "tmux" plus either phrase. For example, "bash: tmux:
    // command not found" gets the install hint.
    if (lower.contains(u"tmux") && (lower.contains(u"not found") || lower.contains(u"no such file")))
        return "\r\n[tmux does not seem to be installed on " + printableName(serverName) +
               ". Install it there (e.g. apt install tmux).]" + closed;
    return closed;
}

std::string failedMessage(const std::string& failure)
{
    // Without login text the login message is the plain closing line.
    return "\r\n[" + failure + "]" + loginClosedMessage({}, {});
}

}  // namespace orvane
