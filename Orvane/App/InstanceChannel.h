// One process owns all windows: a second start hands its request (a folder, as a window or a
// tab, or a new window) to the running instance over a local socket.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;

namespace orvane {

struct InstanceRequest {
    enum class Kind { Window, Folder, FolderTab };
    Kind kind = Kind::Window;
    QString folder;
};

// "window", "folder\tPATH" or "tab\tPATH"; none for anything else.
QString encodeRequest(const InstanceRequest& r);
std::optional<InstanceRequest> decodeRequest(const QString& line);

// The socket of this user's instance: $XDG_RUNTIME_DIR/orvane/instance (else
// /tmp/orvane-UID/instance). The folder is created with mode 0700 and used only when it is a
// folder (not a link) of this user with mode 0700: in /tmp anyone may take the name first, and
// whoever owns the folder could receive and answer the requests. None when it is not so.
std::optional<QString> instanceSocketPath();

// Sends a request to the instance listening at `path`. Returns its answer ("ok" or an error
// text), or none when no instance of this user answers: a peer of another user is hung up on.
std::optional<QString> sendToRunningInstance(const InstanceRequest& request, const QString& path);

class InstanceServer : public QObject {
public:
    // Answers each request with "ok" or the error text the handler returns. Connections from
    // other users are closed unread.
    explicit InstanceServer(std::function<QString(const InstanceRequest&)> handler);
    bool listen(const QString& path);

private:
    std::function<QString(const InstanceRequest&)> handler_;
    QLocalServer* server_ = nullptr;
};

}  // namespace orvane
