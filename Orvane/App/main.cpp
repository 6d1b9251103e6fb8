// Orvane: starts the application, or hands the request to the instance already running.
//
//   orvane                 a new window
//   orvane FOLDER          a new window in FOLDER
//   orvane --tab FOLDER    a new tab in FOLDER in the front window
#include "AppDelegate.h"
#include "InstanceChannel.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace orvane;

namespace {

std::optional<InstanceRequest> parseArguments(const QStringList& args)
{
    InstanceRequest r;
    bool tab = false;
    QString folder;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--tab")
            tab = true;
        else if (folder.isEmpty())
            folder = args[i];
        else
            return std::nullopt;
    }
    if (folder.isEmpty())
        return tab ? std::nullopt : std::optional(r);
    r.kind = tab ? InstanceRequest::Kind::FolderTab : InstanceRequest::Kind::Folder;
    r.folder = QFileInfo(folder).absoluteFilePath();
    return r;
}

const char* const kUnsafeSocketFolder =
    "Orvane: the folder for its socket is not private to this user; this start does not share "
    "its windows with other starts.";
const char* const kRequestNotTaken = "Orvane: the running instance did not take the request.";

int missingFolder()
{
    std::fprintf(stderr, "%s\n", kMissingFolder);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.orvane.Orvane"));

    const auto request = parseArguments(QApplication::arguments());
    if (!request) {
        std::fprintf(stderr, "usage: orvane [--tab] [FOLDER]\n");
        return 2;
    }
    if (request->kind != InstanceRequest::Kind::Window && !QFileInfo::exists(request->folder))
        return missingFolder();

    const auto socket = instanceSocketPath();
    if (!socket)
        std::fprintf(stderr, "%s\n", kUnsafeSocketFolder);
    if (const auto answer = socket ? sendToRunningInstance(*request, *socket) : std::nullopt) {
        if (*answer == u"ok")
            return 0;
        // The program's own words only: the answer's bytes are not shown.
        std::fprintf(stderr, "%s\n",
                     answer->toUtf8() == kMissingFolder ? kMissingFolder : kRequestNotTaken);
        return 1;
    }

    AppDelegate delegate;
    InstanceServer server([&delegate](const InstanceRequest& r) -> QString {
        if (r.kind == InstanceRequest::Kind::Window) {
            delegate.newWindow();
            return QStringLiteral("ok");
        }
        return delegate.openFolder(r.folder, r.kind == InstanceRequest::Kind::FolderTab)
                   ? QStringLiteral("ok")
                   : QString::fromUtf8(kMissingFolder);
    });
    if (socket)
        server.listen(*socket);
    // A folder given at start takes the place of the default window. It is handed over directly:
    // a variable set here would be inherited by every shell.
    std::optional<std::pair<QString, bool>> folder;
    if (request->kind != InstanceRequest::Kind::Window)
        folder = {request->folder, request->kind == InstanceRequest::Kind::FolderTab};
    delegate.start(folder);
    return QApplication::exec();
}
