#include "FileWatch.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace orvane {

QString watchFolderFor(const QString& file)
{
    QString folder = QFileInfo(file).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            return {};
        folder = up;
    }
    return QDir::cleanPath(folder);
}

FileWatch::FileWatch(std::function<std::vector<std::string>()> paths, int quietMs, QObject* parent)
    : QObject(parent), paths_(std::move(paths))
{
    quiet_.setSingleShot(true);
    quiet_.setInterval(std::max(quietMs, 0));
    connect(&quiet_, &QTimer::timeout, this, [this] {
        rewatch();
        emit changed();
    });
    const auto touched = [this] {
        // Renamed-over files lose their watch at once: take up the new ones before waiting.
        rewatch();
        quiet_.start();
    };
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, touched);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, touched);
    rewatch();
}

void FileWatch::rewatch()
{
    QSet<QString> files, folders;
    for (const std::string& path : paths_ ? paths_() : std::vector<std::string>{}) {
        const QString file = QDir::cleanPath(QString::fromStdString(path));
        if (file.isEmpty())
            continue;
        if (QFileInfo(file).isFile())
            files.insert(file);
        if (const QString folder = watchFolderFor(file); !folder.isEmpty())
            folders.insert(folder);
    }
    // A file replaced by a rename keeps its name but not its watch, which stays on the old
    // copy: files are always watched afresh. Folders stay as long as they are wanted.
    QStringList gone = watcher_.files();
    for (const QString& d : watcher_.directories())
        if (!folders.contains(d))
            gone << d;
    if (!gone.isEmpty())
        watcher_.removePaths(gone);
    QStringList add(files.begin(), files.end());
    const QStringList dirs = watcher_.directories();
    for (const QString& d : folders)
        if (!dirs.contains(d))
            add << d;
    if (!add.isEmpty())
        watcher_.addPaths(add);
}

QStringList FileWatch::watched() const
{
    QStringList all = watcher_.files() + watcher_.directories();
    all.sort();
    return all;
}

} // namespace orvane
