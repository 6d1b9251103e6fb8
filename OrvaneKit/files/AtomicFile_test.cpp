// The atomic writer against whatever may already be at the destination, and against another
// user's link in a shared folder such as /tmp.
#include "AtomicFile.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using orvane::testing::readFile;
using orvane::testing::writeFile;

namespace {

// Names in a folder without "." and "..", so a test can check that exactly the expected entries
// remain; a folder that cannot be opened gives an empty set.
std::set<std::string> entries(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                names.insert(e->d_name);
        }
        closedir(d);
    }
    return names;
}

// lstat looks at the entry itself, so a link reports S_IFLNK and not its target's type; 0 when
// nothing is there, which fails S_ISREG and every permission comparison.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Each test gets a fresh temporary root with "folder", where writes go, and "elsewhere", holding
// "victim" at 0600 with "precious", which no write may change.
class AtomicFile : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_EQ(mkdir(folder().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(elsewhere().c_str(), 0755), 0);
        writeFile(victim(), "precious", 0600);
    }
    std::string root() const { return dir.path().toStdString(); }
    std::string folder() const { return root() + "/folder"; }
    std::string elsewhere() const { return root() + "/elsewhere"; }
    std::string path() const { return folder() + "/file"; }
    std::string victim() const { return elsewhere() + "/victim"; }
    QTemporaryDir dir;
};

} // namespace

TEST_F(AtomicFile, ReplacesWhatIsThereAndNeverWritesThroughALink)
{
    // Each case plants something at path() before the write, and the same checks must hold for all
    // of them.
    const struct {
        const char* what;
        std::function<void(AtomicFile&)> plant;
    } cases[] = {
        {"nothing", [](AtomicFile&) {}},
        {"a file", [](AtomicFile& t) { writeFile(t.path(), "old text, longer than the new", 0644); }},
        {"a link to a file",
         [](AtomicFile& t) { ASSERT_EQ(symlink(t.victim().c_str(), t.path().c_str()), 0); }},
        {"a dangling link",
         [](AtomicFile& t) { ASSERT_EQ(symlink((t.elsewhere() + "/new").c_str(), t.path().c_str()), 0); }},
        {"a link to a folder",
         [](AtomicFile& t) { ASSERT_EQ(symlink(t.elsewhere().c_str(), t.path().c_str()), 0); }},
        {"a link to itself",
         [](AtomicFile& t) { ASSERT_EQ(symlink(t.path().c_str(), t.path().c_str()), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case left there; unlink removes a link and not its target, and
        // simply fails when nothing is there.
        unlink(path().c_str());
        c.plant(*this);
        EXPECT_TRUE(writeFileAtomically(path(), "new", 0640));
        EXPECT_TRUE(S_ISREG(modeOf(path())));
        EXPECT_EQ(modeOf(path()) & 07777, 0640u); // exactly, whatever the umask
        EXPECT_EQ(readFile(path()), "new");
        // A write through any of the links would change victim or add an entry to elsewhere, for
        // example "new" for the dangling link.
        EXPECT_EQ(readFile(victim()), "precious");
        EXPECT_EQ(entries(elsewhere()), std::set<std::string>{"victim"});
        EXPECT_EQ(entries(folder()), std::set<std::string>{"file"}); // no temporary file left
    }
}

TEST_F(AtomicFile, AFailedWriteSaysSoAndLeavesNothingBehind)
{
    // A folder at the destination makes the write fail, and its contents stay as they were.
    ASSERT_EQ(mkdir(path().c_str(), 0755), 0);
    writeFile(path() + "/inside", "kept", 0600);
    EXPECT_FALSE(writeFileAtomically(path(), "new", 0600)); // a folder is not replaced
    EXPECT_EQ(readFile(path() + "/inside"), "kept");
    EXPECT_EQ(entries(folder()), std::set<std::string>{"file"});

    // "inside" is a regular file, so nothing can be created below it, and the file itself is left
    // alone.
    EXPECT_FALSE(writeFileAtomically(path() + "/inside/below", "new", 0600)); // a file as a folder
    EXPECT_EQ(readFile(path() + "/inside"), "kept");
    // A path ending in "/" and an empty path name no file, so both fail.
    EXPECT_FALSE(writeFileAtomically(folder() + "/", "new", 0600));
    EXPECT_FALSE(writeFileAtomically("", "new", 0600));
    // None of the failed writes leaves a temporary file beside "file".
    EXPECT_EQ(entries(folder()), std::set<std::string>{"file"});
}

TEST_F(AtomicFile, NewFoldersArePrivateAndOwnFoldersAreNarrowed)
{
    const std::string deep = folder() + "/a/b/file";
    const std::vector<uint8_t> bytes{0, 1, 2, 255};
    // The writer does not create missing folders; makeFolders does, with the given mode on each
    // level it makes.
    EXPECT_FALSE(writeFileAtomically(deep, bytes, 0600)); // no folder, no file
    EXPECT_TRUE(makeFolders(folderOf(deep), 0700));
    EXPECT_TRUE(writeFileAtomically(deep, bytes, 0600));
    EXPECT_EQ(readFile(deep), std::string("\0\1\2\377", 4));
    EXPECT_EQ(modeOf(folder() + "/a") & 07777, 0700u);
    EXPECT_EQ(modeOf(folder() + "/a/b") & 07777, 0700u);

    // A folder made by an older version, readable by all, and one that is a link elsewhere.
    EXPECT_TRUE(makePrivateFolder(folder()));
    // folder() was made 0755 in SetUp, so makePrivateFolder narrowed an existing folder.
    EXPECT_EQ(modeOf(folder()) & 07777, 0700u);
    ASSERT_EQ(symlink(elsewhere().c_str(), (root() + "/link").c_str()), 0);
    // A link to a folder is accepted, but the mode of its target is left at 0755: the mode is not
    // changed through the link.
    EXPECT_TRUE(makePrivateFolder(root() + "/link"));
    EXPECT_EQ(modeOf(elsewhere()) & 07777, 0755u);
    // Missing parents are created along the way, and the new folder ends at 0700.
    EXPECT_TRUE(makePrivateFolder(root() + "/new/one"));
    EXPECT_EQ(modeOf(root() + "/new/one") & 07777, 0700u);
    // A regular file is not a folder, so this fails.
    EXPECT_FALSE(makePrivateFolder(victim()));
}

// As in /tmp: a folder everyone may write to, where names are taken first come, first served.
TEST_F(AtomicFile, ALinkAnotherUserPlantsInASharedFolderIsReplacedNotFollowed)
{
    // Creating the link as a different user needs root to switch identity; other users skip the
    // test.
    if (getuid() != 0)
        GTEST_SKIP() << "needs root, to act as a second user";
    orvane::testing::TestUser other{"orvane-planter", "Copper-Ferry-83"};
    ASSERT_TRUE(other.ready()) << other.error();
    const std::string shared = root() + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // mkdir's mode is filtered by the umask, so chmod sets 01777: writable by all with the sticky
    // bit, as /tmp is.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    // 0711 lets the other user pass through the root to reach shared without listing it.
    ASSERT_EQ(chmod(root().c_str(), 0711), 0);
    chmod(elsewhere().c_str(), 0700); // the victim is out of the other user's reach
    const std::string planted = shared + "/count";
    const std::string target = victim();
    // The link is made by the other user, so in the sticky folder it belongs to them.
    const int child = orvane::testing::startAs(
        other.name, [&] { return symlink(target.c_str(), planted.c_str()) == 0 ? 0 : 1; });
    ASSERT_EQ(orvane::testing::waitForChild(child), 0);
    ASSERT_TRUE(S_ISLNK(modeOf(planted)));

    // The writer runs as root, replaces the link with its own regular file instead of writing into
    // victim, and leaves only "count" in shared.
    EXPECT_TRUE(writeFileAtomically(planted, "1 min=false", 0644));
    EXPECT_EQ(readFile(victim()), "precious");
    EXPECT_TRUE(S_ISREG(modeOf(planted)));
    EXPECT_EQ(readFile(planted), "1 min=false");
    EXPECT_EQ(entries(shared), std::set<std::string>{"count"});
}
