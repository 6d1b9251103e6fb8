// Orvane: starts the application, or hands the request to the instance already running.
//
//   orvane                 a new window
//   orvane FOLDER          a new window in FOLDER
//   orvane --tab [FOLDER]  a new tab in FOLDER (else home) in the most recently active window
//   orvane --help | --version
#include "AppDelegate.h"
#include "CommandLine.h"
#include "InstanceChannel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace orvane;

namespace {

const char* const kUnsafeSocketFolder =
    "Orvane: the folder for its socket is not private to this user; this start does not share "
    "its windows with other starts.";
const char* const kRequestNotTaken = "Orvane: the running instance did not take the request.";

int missingFolder()
{
    std::fprintf(stderr, "%s\n", kMissingFolder);
    return 1;
}

QStringList argumentsOf(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

bool mayHoldToolkitOptions(int argc, char** argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '-' && argv[i][1] != '\0')
            return true;
    return false;
}

// SIGTERM and SIGHUP (the desktop session or the system ending) reach the event loop through a
// pipe: the open windows are saved, then the signal ends the program as it would have.
int endSignalPipe[2] = {-1, -1};

void onEndSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = write(endSignalPipe[1], &byte, 1);
}

void catchEndSignals(AppDelegate& delegate)
{
    if (pipe2(endSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(endSignalPipe[0], QSocketNotifier::Read, &delegate);
    QObject::connect(notifier, &QSocketNotifier::activated, &delegate, [&delegate] {
        char byte = 0;
        if (read(endSignalPipe[0], &byte, 1) != 1)
            return;
        delegate.saveSession(true);
        std::signal(byte, SIG_DFL);
        std::raise(byte);
    });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// While the application object connects to the display. The toolkit aborts the process when it
// cannot start there (no display, or one not yet or no longer answering); the start says so
// plainly after the toolkit's own lines and ends with status 1 instead.
void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    if (type != QtFatalMsg)
        return;
    const QByteArray x11 = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    std::fprintf(stderr,
                 "Orvane: no window can be opened: the toolkit could not start on this display "
                 "(DISPLAY=%s, WAYLAND_DISPLAY=%s).\n",
                 x11.isEmpty() ? "unset" : x11.constData(),
                 wayland.isEmpty() ? "unset" : wayland.constData());
    std::fflush(stderr);
    std::_Exit(1);
}

int usageError(const CommandLine& line)
{
    std::fprintf(stderr, "orvane: %s\nusage: orvane [--tab] [FOLDER]; orvane --help for more\n",
                 line.error.toLocal8Bit().constData());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Usage and version are answered before anything connects to a display.
    const CommandLine early = parseCommandLine(argumentsOf(argc, argv), QDir::homePath());
    if (early.kind == CommandLine::Kind::Help) {
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (early.kind == CommandLine::Kind::Version) {
        std::fputs(versionText(QStringLiteral(ORVANE_VERSION)).toLocal8Bit().constData(), stdout);
        return 0;
    }

    // A usage error is also told without a display, unless a single-dash option could be one of
    // the toolkit's own (-platform, -display...), which only the application object takes.
    if (early.kind == CommandLine::Kind::Error && !mayHoldToolkitOptions(argc, argv))
        return usageError(early);

    const QtMessageHandler previousHandler = qInstallMessageHandler(startupMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.orvane.Orvane"));

    // Read again without the toolkit's own options (-platform, -display...), which it has taken.
    const CommandLine line = parseCommandLine(QApplication::arguments(), QDir::homePath());
    if (line.kind == CommandLine::Kind::Error)
        return usageError(line);

    const InstanceRequest& request = line.request;
    if (request.kind != InstanceRequest::Kind::Window && !QFileInfo::exists(request.folder))
        return missingFolder();

    const auto socket = instanceSocketPath();
    if (!socket)
        std::fprintf(stderr, "%s\n", kUnsafeSocketFolder);
    if (const auto answer = socket ? sendToRunningInstance(request, *socket) : std::nullopt) {
        if (*answer == u"ok")
            return 0;
        // The program's own words only: the answer's bytes are not shown.
        std::fprintf(stderr, "%s\n", answer->toUtf8() == kMissingFolder ? kMissingFolder : kRequestNotTaken);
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
    if (request.kind != InstanceRequest::Kind::Window)
        folder = {request.folder, request.kind == InstanceRequest::Kind::FolderTab};
    catchEndSignals(delegate);
    delegate.start(folder);
    return QApplication::exec();
}
