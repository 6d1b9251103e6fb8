// The folder cloud store: values through files, broken and half-arrived files, and change
// notifications from the folder watcher.
#include "CloudStore.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace orvane;
using orvane::testing::readFile;
using orvane::testing::spin;
using orvane::testing::waitUntil;
using orvane::testing::writeFile;
using namespace std::chrono_literals;

namespace {

// Both keys are always written together, so each file names the other.
const std::vector<std::string> kKeys = {"servers", "serversStamp"};

struct Folder {
    QTemporaryDir tmp;
    // QTemporaryDir makes only the parent, so each store starts on a folder that does not exist
    // yet.
    std::string path() const { return tmp.path().toStdString() + "/cloud"; }
    std::string file(const std::string& key) const { return path() + "/" + key; }
};

// One synchronize() call, so both files share one batch.
void put(FolderCloudStore& store, const std::string& text, double stamp)
{
    store.setString("servers", text);
    store.setNumber("serversStamp", stamp);
    store.synchronize();
}

// Counts the change notifications of a store.
struct Changes {
    explicit Changes(CloudStore& store)
    {
        // The store is the context object, so the connection ends with it.
        QObject::connect(&store, &CloudStore::changedExternally, &store, [this] { ++count; });
    }
    int count = 0;
};

} // namespace

TEST(FolderCloudStore, KeepsValuesInFilesNamedByTheirKeys)
{
    Folder folder;
    FolderCloudStore a(folder.path(), kKeys);
    EXPECT_EQ(a.string("servers"), std::nullopt);
    EXPECT_EQ(a.number("serversStamp"), std::nullopt);
    // With no whole file there is no companion to check, so an empty folder counts as settled.
    EXPECT_TRUE(a.settled());

    // The text has a line break and non-ASCII bytes. The fractional stamp checks that doubles
    // survive the JSON round trip.
    put(a, "web = me@h\n\xe2\x82\xac\n", 1712345678.123);
    // Values read back as numbers of the right kind only.
    EXPECT_EQ(a.string("serversStamp"), std::nullopt);
    EXPECT_EQ(a.number("servers"), std::nullopt);

    // A second store sees the values only through the files.
    FolderCloudStore b(folder.path(), kKeys);
    EXPECT_EQ(b.string("servers"), "web = me@h\n\xe2\x82\xac\n");
    EXPECT_EQ(b.number("serversStamp"), 1712345678.123);
    EXPECT_NE(readFile(folder.file("servers")).find("web = me@h"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.file("serversStamp")));
}

TEST(FolderCloudStore, BrokenFilesAreAbsentAndHalfArrivedChangesUnsettled)
{
    Folder folder;
    {
        FolderCloudStore writer(folder.path(), kKeys);
        // The writer is destroyed at the end of the scope, so only its files remain.
        put(writer, "a = h1\n", 100);
    }
    const std::string whole = readFile(folder.file("servers"));
    const std::string wholeStamp = readFile(folder.file("serversStamp"));
    struct Case {
        const char* name;
        std::optional<std::string> servers;  // file content; none: no file
        std::optional<std::string> stamp;
        bool settled;
        // This is the expected "servers" value; none means absent.
        std::optional<std::string> text;
    } cases[] = {
        {"whole", whole, wholeStamp, true, "a = h1\n"},
        {"empty servers file, no stamp file", "", std::nullopt, true, std::nullopt},
        {"truncated servers file, no stamp file", whole.substr(0, whole.size() / 2), std::nullopt, true,
         std::nullopt},
        {"not JSON", "a = h1\n", std::nullopt, true, std::nullopt},
        {"JSON of another shape", "{\"value\": \"a = h1\"}", std::nullopt, true, std::nullopt},
        {"stamp of the batch not here yet", whole, std::nullopt, false, std::nullopt},
        {"servers of the batch not here yet", std::nullopt, wholeStamp, false, std::nullopt},
        {"stamp file half written", whole, wholeStamp.substr(0, 20), false, std::nullopt},
        {"servers file half written", whole.substr(0, 30), wholeStamp, false, std::nullopt},
    };
    // While neither file is whole, no batch check runs and the store is settled. One whole file
    // with its companion missing or broken makes it unsettled.
    for (const auto& c : cases) {
        // Each case starts from a fresh folder.
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        if (c.servers)
            writeFile(folder.file("servers"), *c.servers);
        if (c.stamp)
            writeFile(folder.file("serversStamp"), *c.stamp);
        const FolderCloudStore store(folder.path(), kKeys);
        EXPECT_EQ(store.settled(), c.settled) << c.name;
        EXPECT_EQ(store.string("servers"), c.text) << c.name;
    }

    // Files of two different batches: the pair is not whole.
    FolderCloudStore mixed(folder.path(), kKeys);
    put(mixed, "a = h1\n", 100);
    const std::string otherBatch = readFile(folder.file("serversStamp"));
    put(mixed, "c = h3\n", 300);
    // Now the stamp file is from the first batch and the servers file from the second, so the
    // batch ids differ.
    writeFile(folder.file("serversStamp"), otherBatch);
    EXPECT_FALSE(FolderCloudStore(folder.path(), kKeys).settled());

    // A folder where a key file is a folder.
    std::filesystem::remove_all(folder.path());
    // A folder stands where the "servers" key file should be, so it cannot be read as a key file.
    std::filesystem::create_directories(folder.file("servers"));
    FolderCloudStore odd(folder.path(), kKeys);
    EXPECT_EQ(odd.string("servers"), std::nullopt);
    put(odd, "a = h1\n", 1);
    // The test checks that put() leaves this folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("servers")));
}

TEST(FolderCloudStore, NeverOverwritesAFileOfSomeoneElse)
{
    Folder folder;
    std::filesystem::create_directories(folder.path());
    // The first non-space character is not '{', so the store treats the file as someone else's.
    writeFile(folder.file("servers"), "my own notes about servers\n");
    FolderCloudStore store(folder.path(), kKeys);
    put(store, "a = h1\n", 1);
    EXPECT_EQ(readFile(folder.file("servers")), "my own notes about servers\n");
}

// Synchronising tools carry links too: a link under a key's name is replaced by the store's
// file, and what it points to is never written.
TEST(FolderCloudStore, ALinkUnderAKeysNameIsReplacedNotFollowed)
{
    Folder folder;
    // This folder sits beside "cloud" in the same temporary folder.
    const std::string outside = folder.tmp.path().toStdString() + "/outside";
    std::filesystem::create_directories(outside);
    {
        FolderCloudStore other(outside, kKeys);  // another store's file
        put(other, "other = o@host\n", 5);
    }
    const std::string otherServers = readFile(outside + "/servers");
    writeFile(outside + "/empty", "");
    // The targets are another store's file, an empty file and a path that does not exist.
    for (const std::string& target : {outside + "/servers", outside + "/empty", outside + "/missing"}) {
        SCOPED_TRACE(target);
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        ASSERT_EQ(symlink(target.c_str(), folder.file("servers").c_str()), 0);
        FolderCloudStore store(folder.path(), kKeys);
        put(store, "a = h1\n", 1);
        EXPECT_EQ(store.string("servers"), "a = h1\n");
        EXPECT_EQ(readFile(outside + "/servers"), otherServers);
        EXPECT_EQ(readFile(outside + "/empty"), "");
        EXPECT_FALSE(std::filesystem::exists(outside + "/missing"));
        const auto status = std::filesystem::symlink_status(folder.file("servers"));
        // symlink_status does not follow links, so a regular file means the link itself was
        // replaced.
        EXPECT_EQ(status.type(), std::filesystem::file_type::regular);
        using std::filesystem::perms;
        // Files are written with mode 0600.
        EXPECT_EQ(status.permissions(), perms::owner_read | perms::owner_write);
    }
}

TEST(FolderCloudStore, ReportsChangesOfOthersOnly)
{
    Folder folder;
    FolderCloudStore a(folder.path(), kKeys);
    FolderCloudStore b(folder.path(), kKeys);
    Changes aChanges(a);
    Changes bChanges(b);

    put(a, "a = h1\n", 1);
    // b learns of a's write only after its quiet timer has run.
    ASSERT_TRUE(waitUntil([&] { return bChanges.count == 1; }));
    EXPECT_EQ(b.string("servers"), "a = h1\n");
    EXPECT_EQ(b.number("serversStamp"), 1);

    // Writing what is there already changes no file.
    const auto before = std::filesystem::last_write_time(folder.file("servers"));
    // b is settled and every value is equal, so synchronize() returns before writing.
    put(b, "a = h1\n", 1);
    EXPECT_EQ(std::filesystem::last_write_time(folder.file("servers")), before);

    put(b, "b = h2\n", 2);
    ASSERT_TRUE(waitUntil([&] { return aChanges.count == 1; }));
    EXPECT_EQ(a.string("servers"), "b = h2\n");
    // Three quiet periods leave time for any late or duplicate report.
    spin(3 * std::chrono::milliseconds(FolderCloudStore::kQuietTime));
    EXPECT_EQ(aChanges.count, 1);
    EXPECT_EQ(bChanges.count, 1);  // its own writes are no news to b
}

TEST(FolderCloudStore, AHalfArrivedChangeIsReportedWhenWhole)
{
    Folder folder;
    // A second folder makes a batch that differs from the one in folder.
    Folder elsewhere;
    {
        FolderCloudStore writer(folder.path(), kKeys);
        put(writer, "a = h1\n", 1);
        FolderCloudStore remote(elsewhere.path(), kKeys);
        put(remote, "b = h2\n", 2);
    }
    FolderCloudStore store(folder.path(), kKeys);
    Changes changes(store);

    // The synchronising tool brings the stamp first...
    std::filesystem::copy_file(elsewhere.file("serversStamp"), folder.file("serversStamp.tmp"));
    std::filesystem::rename(folder.file("serversStamp.tmp"), folder.file("serversStamp"));
    spin(3 * std::chrono::milliseconds(FolderCloudStore::kQuietTime));
    EXPECT_EQ(changes.count, 0);
    // The new stamp's batch does not match the old servers file, so the old pair is kept and
    // nothing is reported.
    EXPECT_FALSE(store.settled());
    EXPECT_EQ(store.string("servers"), "a = h1\n");
    EXPECT_EQ(store.number("serversStamp"), 1);

    // ...and the text later, written in place.
    writeFile(folder.file("servers"), readFile(elsewhere.file("servers")));
    // Now both files share the remote batch, so the read succeeds and differs.
    ASSERT_TRUE(waitUntil([&] { return changes.count == 1; }));
    EXPECT_TRUE(store.settled());
    EXPECT_EQ(store.string("servers"), "b = h2\n");
    EXPECT_EQ(store.number("serversStamp"), 2);
}

TEST(FolderCloudStore, KeepsWatchingFilesReplacedByRenames)
{
    Folder folder;
    FolderCloudStore writer(folder.path(), kKeys);
    put(writer, "a = h1\n", 1);
    FolderCloudStore store(folder.path(), kKeys);
    Changes changes(store);

    // An atomic replacement (rename) drops the watch on the old file...
    put(writer, "b = h2\n", 2);
    ASSERT_TRUE(waitUntil([&] { return changes.count == 1; }));
    // ...so a later change in place is only seen through a watch made anew.
    const std::string text = readFile(folder.file("servers"));
    std::string edited = text;
    edited.replace(edited.find("b = h2"), 6, "c = h3");
    // This gives the store time after its report before the file is edited.
    spin(50ms);
    // Written in place without touching the folder's entries (no rename, no chmod).
    std::ofstream(folder.file("servers"), std::ios::binary | std::ios::trunc) << edited;
    // This passes only if rewatch() added a watch on the new file.
    ASSERT_TRUE(waitUntil([&] { return changes.count == 2; }));
    EXPECT_EQ(store.string("servers"), "c = h3\n");
}

TEST(FolderCloudStore, WaitsForAFolderThatDoesNotExistYet)
{
    Folder folder;
    // The folder is missing here, so the store watches its parent.
    FolderCloudStore store(folder.path(), kKeys);
    Changes changes(store);
    FolderCloudStore writer(folder.path(), kKeys);
    // The writer creates the folder. The parent's change moves the watch into the new folder, and
    // the quiet refresh finds the values.
    put(writer, "a = h1\n", 1);
    ASSERT_TRUE(waitUntil([&] { return changes.count == 1; }));
    EXPECT_EQ(store.string("servers"), "a = h1\n");
}
