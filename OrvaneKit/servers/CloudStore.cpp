/*
 * Keeps JSON values in a folder, one file per key, each holding an object with "batch", "keys" and
 * "value". Values written by one synchronize() call share a batch id and list one another. A read
 * accepts the folder only when every listed companion file that this store knows is whole and of
 * the same batch. Otherwise the store is unsettled and keeps its last values. set() only fills
 * pending_, and synchronize() writes it out with atomic writes. A folder watch and a single-shot
 * quiet timer reread after outside changes and emit changedExternally only when the values differ.
 */
#include "CloudStore.h"

#include "AtomicFile.h"
#include "TextFiles.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace orvane {

namespace {

// 4 << 20 = 4194304 bytes. Larger files are not read.
constexpr uintmax_t kFileLimit = 4u << 20;

QString qstr(const std::string& s)
{
    return QString::fromStdString(s);
}

struct KeyFile {
    // When this is false the file is missing, unreadable, not JSON, or missing a member, and its
    // key counts as absent.
    bool whole = false;  // read and parsed
    QString batch;
    QJsonArray keys;
    QJsonValue value;
};

KeyFile readKeyFile(const std::string& path)
{
    const TextFile file = readTextFile(path, kFileLimit);
    if (file.state != TextFile::read)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(file.text));
    if (!doc.isObject())
        return {};
    const QJsonObject o = doc.object();
    // "value" may hold any JSON, including null, but it must be present.
    if (!o.value("batch").isString() || !o.value("keys").isArray() || !o.contains("value"))
        return {};
    return {true, o.value("batch").toString(), o.value("keys").toArray(), o.value("value")};
}

// A file someone else keeps under the same name: never overwritten.
bool foreignFile(const std::string& path)
{
    const TextFile file = readTextFile(path, kFileLimit);
    if (file.state != TextFile::read)
        return false;
    const auto first = file.text.find_first_not_of(" \t\r\n");
    // Empty and whitespace-only files, and unreadable ones, do not count as foreign.
    return first != std::string::npos && file.text[first] != '{';
}

} // namespace

FolderCloudStore::FolderCloudStore(std::string folder, std::vector<std::string> keys, QObject* parent)
    : CloudStore(parent), folder_(std::move(folder)), keys_(std::move(keys))
{
    // "/" on its own is kept.
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietTime);
    connect(&quiet_, &QTimer::timeout, this, [this] {
        // synchronize() already refreshes after its own writes, so the store's own changes find no
        // difference here and are not reported.
        if (refresh())
            emit changedExternally();
    });
    const auto changed = [this] {
        // Rewatching happens at once, before the quiet wait, so a file renamed over an old one is
        // watched again. Restarting the timer folds a burst of events into one refresh.
        rewatch();
        quiet_.start();
    };
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    refresh();
    rewatch();
}

std::optional<FolderCloudStore::Values> FolderCloudStore::readFolder() const
{
    // Companions named in a file but not in keys_ are never looked up, and they do not affect the
    // check.
    std::map<std::string, KeyFile> files;
    for (const auto& key : keys_)
        files[key] = readKeyFile(pathOf(key));
    Values values;
    for (const auto& [key, file] : files) {
        if (!file.whole)
            continue;
        for (const QJsonValue companion : file.keys) {
            const auto other = files.find(companion.toString().toStdString());
            // A companion that is missing, broken or from another batch means the batch is
            // half-arrived, so the whole read fails.
            if (other != files.end() && (!other->second.whole || other->second.batch != file.batch))
                return std::nullopt;
        }
        values[key] = file.value;
    }
    return values;
}

bool FolderCloudStore::refresh()
{
    auto values = readFolder();
    // On a failed read values_ stays as it was, so callers keep seeing the last whole set.
    settled_ = values.has_value();
    if (!values || *values == values_)
        return false;
    values_ = std::move(*values);
    return true;
}

void FolderCloudStore::rewatch()
{
    // Files replaced by a rename lose their watch: watch whatever is there now.
    if (const QStringList files = watcher_.files(); !files.isEmpty())
        watcher_.removePaths(files);
    QString folder = qstr(folder_);
    if (!QFileInfo(folder).isDir())
        folder = QFileInfo(folder).path();  // not made yet: wait for it in its parent
    // Only one folder is watched at a time, so the previous folder is dropped first. If the parent
    // is missing too, no folder is watched.
    if (QFileInfo(folder).isDir() && !watcher_.directories().contains(folder)) {
        if (const QStringList dirs = watcher_.directories(); !dirs.isEmpty())
            watcher_.removePaths(dirs);
        watcher_.addPath(folder);
    }
    QStringList files;
    for (const auto& key : keys_) {
        if (QFileInfo(qstr(pathOf(key))).isFile())
            files << qstr(pathOf(key));
    }
    if (!files.isEmpty())
        watcher_.addPaths(files);
}

QJsonValue FolderCloudStore::value(const std::string& key) const
{
    // Pending values come first, so a value reads back before synchronize().
    if (const auto p = pending_.find(key); p != pending_.end())
        return p->second;
    if (const auto v = values_.find(key); v != values_.end())
        return v->second;
    return QJsonValue(QJsonValue::Undefined);
}

std::optional<std::string> FolderCloudStore::string(const std::string& key) const
{
    const QJsonValue v = value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString().toStdString();
}

std::optional<double> FolderCloudStore::number(const std::string& key) const
{
    const QJsonValue v = value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

void FolderCloudStore::set(const std::string& key, QJsonValue value)
{
    // Keys first seen here are added, so they are read and watched from now on.
    if (std::find(keys_.begin(), keys_.end(), key) == keys_.end())
        keys_.push_back(key);
    pending_[key] = std::move(value);
}

void FolderCloudStore::setString(const std::string& key, const std::string& value)
{
    set(key, QJsonValue(qstr(value)));
}

void FolderCloudStore::setNumber(const std::string& key, double value)
{
    set(key, QJsonValue(value));
}

void FolderCloudStore::synchronize()
{
    if (pending_.empty())
        return;
    Values pending;
    // Swapping empties pending_ before any writing.
    pending.swap(pending_);
    // Values that are there already are not written again: every write is a change that the
    // synchronising tool carries to the other machines.
    const bool same = settled_ && std::all_of(pending.begin(), pending.end(), [this](const auto& kv) {
                          const auto v = values_.find(kv.first);
                          return v != values_.end() && v->second == kv.second;
                      });
    if (same)
        return;
    makeFolders(folder_, 0700);
    QJsonArray keys;
    for (const auto& kv : pending)
        keys.append(qstr(kv.first));
    // One id for the call marks every file written below as one batch.
    const QString batch = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (const auto& [key, value] : pending) {
        const std::string path = pathOf(key);
        // A skipped foreign file is still named in the "keys" of the files written next to it.
        if (foreignFile(path))
            continue;
        const QJsonObject o{{"batch", batch}, {"keys", keys}, {"value", value}};
        const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
        writeFileAtomically(path, std::string_view(json.constData(), size_t(json.size())), 0600);
    }
    // What is there now, ours or not, without telling: the caller acts on it.
    refresh();
    // Atomic writes replace the files, so they must be watched again.
    rewatch();
}

} // namespace orvane
