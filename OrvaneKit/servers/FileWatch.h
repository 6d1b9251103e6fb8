// A watch on a few files that calls back once they have settled after a change. Each file's
// folder is watched as well: editors and atomic writers replace a file by renaming another over
// it, which ends a watch on the file itself, and a file that is not there yet can only be seen
// appearing in its folder (or, when that is missing too, in the nearest folder above that is).
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace orvane {

class FileWatch : public QObject {
    Q_OBJECT
public:
    // `paths` is asked again after every change, so that a list that depends on the files'
    // contents (the files a configuration includes) follows them. `quietMs`: how long the
    // files must stay unchanged before `changed` is sent, so that a burst of writes is one.
    explicit FileWatch(std::function<std::vector<std::string>()> paths, int quietMs = 250,
                       QObject* parent = nullptr);

    // What is watched now, files and folders, sorted (for tests).
    QStringList watched() const;

signals:
    void changed();

private:
    void rewatch();

    std::function<std::vector<std::string>()> paths_;
    QFileSystemWatcher watcher_;
    QTimer quiet_;
};

// The folder to watch for `file`: its own folder, else the nearest existing one above it.
QString watchFolderFor(const QString& file);

} // namespace orvane
