// QSettings writing the settings file after prepareSettingsFile: a link there is never
// followed, and the folder and the file end up private.
#include "SettingsFile.h"
#include "TestSupport.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using orvane::testing::readFile;
using orvane::testing::runCommand;
using orvane::testing::writeFile;

namespace {

// lstat, so a link shows as a link and a missing entry gives 0.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The settings folder is two levels below the root and is not made in SetUp; victim holds
// fontSize=7 at 0644 and must never change.
class SettingsFile : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_EQ(mkdir(elsewhere().c_str(), 0755), 0);
        writeFile(victim(), kStored, 0644);
    }
    std::string root() const { return dir.path().toStdString(); }
    std::string folder() const { return root() + "/config/Orvane"; }
    std::string path() const { return folder() + "/Orvane.conf"; }
    std::string elsewhere() const { return root() + "/elsewhere"; }
    std::string victim() const { return elsewhere() + "/Orvane.conf"; }
    // A change made the way the application makes one.
    void change(const char* key, double value) const
    {
        // As the application does, the file is prepared before QSettings writes it; a failed
        // ASSERT here leaves change early.
        ASSERT_TRUE(prepareSettingsFile(path()));
        QSettings settings(QString::fromStdString(path()), QSettings::IniFormat);
        // QSettings writes the value at the latest when settings goes out of scope at the end of
        // change.
        settings.setValue(key, value);
    }
    double stored(const char* key) const
    {
        // A missing key converts to 0, which is what the cases expect for a file copied empty.
        return QSettings(QString::fromStdString(path()), QSettings::IniFormat).value(key).toDouble();
    }

    static constexpr const char* kStored = "[General]\nfontSize=7\n";
    QTemporaryDir dir;
};

} // namespace

TEST_F(SettingsFile, ALinkIsReplacedByAPrivateCopyAndItsTargetKept)
{
    const struct {
        const char* what;
        std::function<std::string(SettingsFile&)> target;
        double fontSize; // read afterwards: the copy keeps what the link showed
    } cases[] = {
        {"a link to a settings file", [](SettingsFile& t) { return t.victim(); }, 7},
        {"a dangling link", [](SettingsFile& t) { return t.elsewhere() + "/missing"; }, 0},
        {"a link to a pipe",
         [](SettingsFile& t) {
             const std::string fifo = t.elsewhere() + "/fifo";
             // A link to a pipe must not hang the preparation, and it is copied as an empty file.
             mkfifo(fifo.c_str(), 0600);
             return fifo;
         },
         0},
        {"a link to a folder", [](SettingsFile& t) { return t.elsewhere(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new folder made by mkdir -p with the umask's modes, so 0700
        // afterwards comes from prepareSettingsFile.
        ASSERT_EQ(runCommand("rm -rf '" + root() + "/config'"), 0);
        ASSERT_EQ(runCommand("mkdir -p '" + folder() + "'"), 0);
        ASSERT_EQ(symlink(c.target(*this).c_str(), path().c_str()), 0);
        // Only a case whose link shows settings has a value to read before the change.
        if (c.fontSize) {
            EXPECT_EQ(stored("fontSize"), c.fontSize); // read through the link, as at start-up
        }

        change("splitRatio", 0.25);
        // The link was replaced, not written through, so its target keeps its text.
        EXPECT_EQ(readFile(victim()), kStored);
        EXPECT_TRUE(S_ISREG(modeOf(path())));
        EXPECT_EQ(modeOf(path()) & 07777, 0600u);
        EXPECT_EQ(modeOf(folder()) & 07777, 0700u);
        EXPECT_EQ(stored("splitRatio"), 0.25);
        // The copy keeps what the link showed: 7 for the link to settings, 0 for the others, which
        // were copied empty.
        EXPECT_EQ(stored("fontSize"), c.fontSize);
        // The dangling link's target is never created.
        EXPECT_EQ(modeOf(elsewhere() + "/missing"), 0u);
    }
}

TEST_F(SettingsFile, NewAndOlderFilesBecomePrivate)
{
    // The first change creates both folders and the file.
    change("fontSize", 9);
    EXPECT_EQ(modeOf(path()) & 07777, 0600u);
    EXPECT_EQ(modeOf(folder()) & 07777, 0700u);
    EXPECT_EQ(modeOf(root() + "/config") & 07777, 0700u);
    EXPECT_EQ(stored("fontSize"), 9);

    // As an older version left them: readable by all.
    ASSERT_EQ(chmod(folder().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path().c_str(), 0644), 0);
    // Both the folder and the file left at older modes are narrowed again, and the values already
    // stored are kept.
    change("splitRatio", 0.5);
    EXPECT_EQ(modeOf(path()) & 07777, 0600u);
    EXPECT_EQ(modeOf(folder()) & 07777, 0700u);
    EXPECT_EQ(stored("fontSize"), 9);
    EXPECT_EQ(stored("splitRatio"), 0.5);

    // Nothing a settings file could be written over.
    ASSERT_EQ(unlink(path().c_str()), 0);
    // A folder at the path cannot be made a settings file, so prepareSettingsFile gives false.
    ASSERT_EQ(mkdir(path().c_str(), 0700), 0);
    EXPECT_FALSE(prepareSettingsFile(path()));
    // A path ending in "/" names no file.
    EXPECT_FALSE(prepareSettingsFile(folder() + "/"));
}
