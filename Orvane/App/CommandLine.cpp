/*
 * Turns the program's arguments into a CommandLine: a help or version answer, a one-line error, or
 * a request for a window or tab in a folder. parseCommandLine reads the arguments twice. The first
 * pass only looks for help and version, and the second sorts options from the single folder.
 * Errors go through failure, and usageText and versionText give the texts that the help and
 * version outcomes print.
 */
#include "CommandLine.h"

#include <QFileInfo>

namespace orvane {

namespace {

// Marks the result as an error and leaves its request at its default.
CommandLine failure(const QString& message)
{
    CommandLine c;
    c.kind = CommandLine::Kind::Error;
    c.error = message;
    return c;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& args, const QString& home)
{
    // Help and version win wherever they stand, so that they answer before any other complaint.
    for (qsizetype i = 1; i < args.size() && args[i] != u"--"; ++i) {
        if (args[i] == u"--help" || args[i] == u"-h")
            return {CommandLine::Kind::Help, {}, {}};
        if (args[i] == u"--version" || args[i] == u"-V")
            return {CommandLine::Kind::Version, {}, {}};
    }
    bool tab = false;
    bool optionsEnded = false;
    QString folder;
    bool haveFolder = false;
    // After "--", every argument counts as a folder, even one that starts with a dash, so "-- -x"
    // asks for the folder "-x".
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // A lone "-" is a folder, not an option, because the size check needs at least one
        // character after the dash.
        if (!optionsEnded && a.startsWith(u'-') && a.size() > 1) {
            if (a == u"--tab")
                tab = true;
            else if (a == u"--")
                optionsEnded = true;
            else
                return failure(QStringLiteral("unknown option '%1'").arg(a));
            continue;
        }
        // Only one folder is allowed: with "a b", the argument "b" fails here.
        if (haveFolder)
            return failure(QStringLiteral("more than one folder"));
        folder = a;
        haveFolder = true;
    }
    CommandLine c;
    // An empty argument such as "" still counts as a given folder, so it is rejected here instead
    // of falling back to home.
    if (haveFolder && folder.isEmpty())
        return failure(QStringLiteral("the folder is empty"));
    // With no folder and no --tab, the default request is returned as it is.
    if (!haveFolder && !tab)
        return c;
    if (!haveFolder)
        folder = home;
    c.request.kind = tab ? InstanceRequest::Kind::FolderTab : InstanceRequest::Kind::Folder;
    // A relative folder is resolved against the current working directory, so "src" run from
    // /home/u becomes /home/u/src. Whether that folder exists is not checked here.
    c.request.folder = QFileInfo(folder).absoluteFilePath();
    return c;
}

QString usageText()
{
    return QStringLiteral(
        "Usage: orvane [--tab] [FOLDER]\n"
        "\n"
        "A terminal with tmux control mode. One process owns all windows: a start while Orvane\n"
        "is running hands its request to the running instance and exits.\n"
        "\n"
        "  orvane                 open a new window; as the first start, reopen the windows\n"
        "                         of the last session (unless restoreSession=false)\n"
        "  orvane FOLDER          open a new window in FOLDER\n"
        "  orvane --tab [FOLDER]  open a tab in the most recently active window, in FOLDER\n"
        "                         (default: the home folder)\n"
        "\n"
        "Options:\n"
        "  --tab          open as a tab instead of a window\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n"
        "\n"
        "Environment:\n"
        "  SHELL            the shell started in each pane (else the password database's,\n"
        "                   then /bin/sh)\n"
        "  ORVANE_SSH       the ssh program for remote servers (default /usr/bin/ssh)\n"
        "  ORVANE_SESSION   the tmux session to attach to on a remote server (default orvane)\n"
        "  XDG_CONFIG_HOME  settings in $XDG_CONFIG_HOME/Orvane/Orvane.conf (default ~/.config)\n"
        "  XDG_DATA_HOME    servers, keys and the last session's windows in\n"
        "                   $XDG_DATA_HOME/Orvane (default ~/.local/share)\n"
        "  XDG_RUNTIME_DIR  where the running instance listens for requests\n"
        "  QT_QPA_PLATFORM  the display system: xcb (X11) or wayland\n"
        "\n"
        "Exit status: 0 on success, 1 when a folder does not exist or the running instance\n"
        "refused the request, 2 on a usage error.\n");
}

QString versionText(const QString& version)
{
    // The trailing newline lets the caller print the text unchanged, as it can with usageText.
    return QStringLiteral("orvane ") + version + QLatin1Char('\n');
}

}  // namespace orvane
