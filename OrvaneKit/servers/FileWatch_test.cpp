// The file watch on a real folder: the ways a file changes, bursts, and lists that grow.
#include "FileWatch.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace orvane;
using orvane::testing::spin;
using orvane::testing::waitUntil;
using orvane::testing::writeFile;

namespace {

// This is much shorter than FileWatch's default, to keep the tests quick.
constexpr int kQuietMs = 60;

struct Watched {
    QTemporaryDir tmp;
    // tmp is declared before root, so its path exists when root is set.
    std::string root = tmp.path().toStdString();
    std::vector<std::string> paths;
    int changes = 0;
    // This is declared last, so it is destroyed first, while paths and tmp still exist.
    std::unique_ptr<FileWatch> watch;

    void start()
    {
        // The lambda reads paths on every call, so tests can change the list between changes.
        watch = std::make_unique<FileWatch>([this] { return paths; }, kQuietMs);
        QObject::connect(watch.get(), &FileWatch::changed, [this] { ++changes; });
    }
    // Waits for the change to be reported, then a while longer for any second report.
    bool reported()
    {
        const bool seen = waitUntil([&] { return changes > 0; }, std::chrono::seconds(5));
        // Waiting four quiet periods more lets a second report, if there is one, show up.
        spin(std::chrono::milliseconds(4 * kQuietMs));
        return seen;
    }
};

void replaceByRename(const std::string& path, const std::string& text)
{
    writeFile(path + ".new", text);
    // Renaming over the file replaces it, and the old file's watch is lost.
    std::rename((path + ".new").c_str(), path.c_str());
}

} // namespace

TEST(FileWatch, EachKindOfChangeIsReportedOnce)
{
    using Edit = void (*)(const std::string& file);
    const struct {
        const char* what;
        bool existing; // the file is there before the watch starts
        bool folder;   // its folder is
        Edit edit;
    } cases[] = {
        {"written in place", true, true, [](const std::string& f) { writeFile(f, "two\n"); }},
        {"replaced by a rename", true, true, [](const std::string& f) { replaceByRename(f, "two\n"); }},
        {"removed", true, true, [](const std::string& f) { std::filesystem::remove(f); }},
        {"made", false, true, [](const std::string& f) { writeFile(f, "new\n"); }},
        {"made with its folder", false, false,
         [](const std::string& f) {
             std::filesystem::create_directories(std::filesystem::path(f).parent_path());
             writeFile(f, "new\n");
         }},
        {"a burst of writes", true, true,
         [](const std::string& f) {
             // Five quick writes fall within one quiet period and give one report.
             for (int i = 0; i < 5; ++i)
                 writeFile(f, std::to_string(i));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Watched w;
        const std::string file = w.root + "/sub/list";
        if (c.folder)
            std::filesystem::create_directories(w.root + "/sub");
        if (c.existing)
            writeFile(file, "one\n");
        w.paths = {file};
        w.start();
        c.edit(file);
        EXPECT_TRUE(w.reported());
        // Exactly one report is expected, never one per event.
        EXPECT_EQ(w.changes, 1);
    }
}

TEST(FileWatch, KeepsWatchingAFileAfterItIsReplaced)
{
    Watched w;
    const std::string file = w.root + "/list";
    writeFile(file, "one\n");
    w.paths = {file};
    w.start();
    for (int round = 1; round <= 3; ++round) {
        replaceByRename(file, std::to_string(round));
        ASSERT_TRUE(w.reported());
        EXPECT_EQ(w.changes, round);
    }
    // After three replacements there is one folder watch and one file watch, each taken up again
    // without piling up.
    EXPECT_EQ(w.watch->watched(), (QStringList{w.tmp.path(), QString::fromStdString(file)}));
}

TEST(FileWatch, FollowsTheListOfPathsAsItChanges)
{
    Watched w;
    const std::string first = w.root + "/a/first";
    const std::string later = w.root + "/b/later";
    std::filesystem::create_directories(w.root + "/a");
    std::filesystem::create_directories(w.root + "/b");
    w.paths = {first};
    w.start();
    writeFile(later, "ignored\n");
    spin(std::chrono::milliseconds(4 * kQuietMs));
    // later's folder is not watched yet, so writing it reports nothing.
    EXPECT_EQ(w.changes, 0);

    // The first file now names the second (as an include would), which is watched from then on.
    w.paths = {first, later};
    writeFile(first, "include later\n");
    ASSERT_TRUE(w.reported());
    writeFile(later, "changed\n");
    ASSERT_TRUE(waitUntil([&] { return w.changes == 2; }));

    // A folder no longer wanted stops being watched.
    w.paths = {later};
    writeFile(later, "again\n");
    ASSERT_TRUE(waitUntil([&] { return w.changes == 3; }));
    spin(std::chrono::milliseconds(4 * kQuietMs));
    EXPECT_EQ(w.watch->watched(),
              (QStringList{QString::fromStdString(w.root + "/b"), QString::fromStdString(later)}));
}

TEST(FileWatch, WatchesTheNearestFolderThatExists)
{
    QTemporaryDir tmp;
    EXPECT_EQ(watchFolderFor(tmp.path() + "/x"), tmp.path());
    EXPECT_EQ(watchFolderFor(tmp.path() + "/no/such/x"), tmp.path());
    // Climbing stops at the root, which is its own parent.
    EXPECT_EQ(watchFolderFor(QStringLiteral("/x")), QStringLiteral("/"));
}
