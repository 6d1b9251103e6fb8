/*
 * Carries one-line requests between a second start and the running instance over a Unix local
 * socket, and answers them in the running one. instanceSocketPath picks and checks a private
 * folder for the socket. sendToRunningInstance connects there, checks the peer's user, writes an
 * encoded request and waits for one answer line. InstanceServer listens on the same path and hands
 * each decoded line to its handler. encodeRequest and decodeRequest are the shared line format,
 * and peerIsThisUser gates both ends.
 */
#include "InstanceChannel.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// A request or an answer is one short line; a longer one is not read on.
constexpr qsizetype kLineLimit = 8192;

// Whether the process at the other end of a connected socket runs as this user.
bool peerIsThisUser(const QLocalSocket& socket)
{
    // SO_PEERCRED reads the connected peer's credentials; a failed or short read counts as another
    // user.
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == getuid();
}

}  // namespace

QString encodeRequest(const InstanceRequest& r)
{
    switch (r.kind) {
    case InstanceRequest::Kind::Window:
        return QStringLiteral("window");
    case InstanceRequest::Kind::Folder:
        return QStringLiteral("folder\t") + r.folder;
    case InstanceRequest::Kind::FolderTab:
        return QStringLiteral("tab\t") + r.folder;
    }
    return {};
}

std::optional<InstanceRequest> decodeRequest(const QString& line)
{
    if (line == u"window")
        return InstanceRequest{InstanceRequest::Kind::Window, {}};
    // Only the first tab splits: "tab\ta\tb" gives kind "tab" and folder "a\tb", and "folder\t"
    // gives an empty folder. "window" followed by anything else is refused.
    const qsizetype tab = line.indexOf(u'\t');
    if (tab < 0)
        return std::nullopt;
    const QString kind = line.left(tab), folder = line.mid(tab + 1);
    if (kind == u"folder")
        return InstanceRequest{InstanceRequest::Kind::Folder, folder};
    if (kind == u"tab")
        return InstanceRequest{InstanceRequest::Kind::FolderTab, folder};
    return std::nullopt;
}

std::optional<QString> instanceSocketPath()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime.isEmpty() ? "/tmp/orvane-" + std::to_string(getuid())
                                                 : runtime.toStdString() + "/orvane";
    // mkdir fails when the folder already exists, so chmod runs only on a new folder; an old one
    // must already pass the check below.
    if (mkdir(folder.c_str(), 0700) == 0)
        chmod(folder.c_str(), 0700);  // whatever the umask took away
    struct stat st {};
    // lstat does not follow links, so a link in the folder's place fails S_ISDIR, and the 07777
    // mask also refuses setuid, setgid and sticky bits. Example: with XDG_RUNTIME_DIR unset and
    // uid 1000, the path is /tmp/orvane-1000/instance.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 07777) != 0700)
        return std::nullopt;
    return QFile::decodeName(QByteArray::fromStdString(folder)) + QStringLiteral("/instance");
}

std::optional<QString> sendToRunningInstance(const InstanceRequest& request, const QString& path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000) || !peerIsThisUser(socket))
        return std::nullopt;
    socket.write((encodeRequest(request) + u'\n').toUtf8());
    if (!socket.waitForBytesWritten(2000))
        return std::nullopt;
    QByteArray answer;
    // Reads until a newline, at most kLineLimit + 1 bytes in all, or until five seconds pass with
    // nothing new. An answer of 8193 bytes with no newline ends the loop and gives none.
    while (!answer.contains('\n') && answer.size() <= kLineLimit && socket.waitForReadyRead(5000))
        answer += socket.read(kLineLimit + 1 - answer.size());
    if (!answer.contains('\n'))
        return std::nullopt;
    return QString::fromUtf8(answer.left(answer.indexOf('\n')));
}

InstanceServer::InstanceServer(std::function<QString(const InstanceRequest&)> handler) : handler_(std::move(handler)) {}

bool InstanceServer::listen(const QString& path)
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        // A socket left by an instance that is gone: nobody answers it, so take it over.
        QLocalSocket probe;
        // If something answers within 300 ms, the path belongs to a live server and this one does
        // not listen. Only a silent path is removed and listened on again.
        probe.connectToServer(path);
        if (probe.waitForConnected(300))
            return false;
        QLocalServer::removeServer(path);
        if (!server_->listen(path))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A peer of another user is aborted before readyRead is connected, so nothing it sent
            // is read.
            if (!peerIsThisUser(*socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, s = QPointer(socket)] {
                // Without a full line, more than kLineLimit buffered bytes drop the connection
                // instead of waiting for the rest.
                if (s && !s->canReadLine() && s->bytesAvailable() > kLineLimit)
                    s->abort();
                if (!s || !s->canReadLine())
                    return;
                const QString line = QString::fromUtf8(s->readLine()).chopped(1);
                const auto request = decodeRequest(line);
                const QString answer = request ? handler_(*request) : QStringLiteral("bad request");
                s->write((answer + u'\n').toUtf8());
                s->flush();
            });
        }
    });
    return true;
}

}  // namespace orvane
