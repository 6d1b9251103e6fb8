// The client's own known-hosts file and key fingerprints.
#include "KnownHosts.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace orvane;
using orvane::testing::readFile;
using orvane::testing::runCommand;
using orvane::testing::writeFile;

namespace {

// Two distinct OpenSSH public-key lines; the tests compare them only as text.
const std::string kKeyA = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBLd0ZjXWfLSWYrmF7EOnRtl5wuCT6OZYkOXyADfDbjg";
const std::string kKeyB = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOcd7xq1ibuUU6NK1Sf5Pl1s7VMRbTt5+xN8WiZ/tZ7d";

class KnownHostsFile : public ::testing::Test {
protected:
    // The Orvane folder does not exist in the fresh temporary directory, so the first save has to
    // create it.
    std::string path() const { return dir.path().toStdString() + "/Orvane/known_hosts"; }
    QTemporaryDir dir;
};

} // namespace

TEST_F(KnownHostsFile, FirstSaveCreatesTheFolderAndOneLine)
{
    FileKnownHosts known(path());
    EXPECT_FALSE(known.key("host"));
    known.save("host", kKeyA);
    EXPECT_EQ(readFile(path()), "host " + kKeyA + "\n");
    EXPECT_EQ(known.key("host"), kKeyA);
    struct stat st {};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    // A new file gets 0600 and its folder 0700, the modes save uses when nothing exists yet.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(dir.filePath("Orvane").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(KnownHostsFile, EntriesAreOnlyAppendedAndTheFirstWins)
{
    FileKnownHosts known(path());
    known.save("[host]:2222", kKeyB);
    known.save("host", kKeyA);
    known.save("host", kKeyB);
    // Three saves give three lines in call order, even when a host is saved twice.
    EXPECT_EQ(readFile(path()), "[host]:2222 " + kKeyB + "\nhost " + kKeyA + "\nhost " + kKeyB + "\n");
    // key() returns the first line for a name, so the later kKeyB entry for host is ignored; the
    // port form and the upper-case name count as separate names.
    EXPECT_EQ(known.key("host"), kKeyA);
    EXPECT_EQ(known.key("[host]:2222"), kKeyB);
    EXPECT_FALSE(known.key("[host]:22"));
    EXPECT_FALSE(known.key("HOST"));
}

TEST_F(KnownHostsFile, SaveCompletesALastLineWithoutLineFeed)
{
    FileKnownHosts known(path());
    known.save("first", kKeyA);
    // Replaces the file with its one line minus the final line feed, which save must then add
    // before appending.
    writeFile(path(), "first " + kKeyA, 0644);
    known.save("second", kKeyB);
    EXPECT_EQ(readFile(path()), "first " + kKeyA + "\nsecond " + kKeyB + "\n");
}

TEST(KnownHostsText, LinesThatCannotMatchAreSkipped)
{
    const std::string text = "\n"
                             "lonely-word\n"
                             "spacey \n"
                             "   indented " +
                             kKeyA +
                             "\n"
                             "commented " +
                             kKeyA +
                             " root@box\n"
                             "crlf " +
                             kKeyA + "\r\nnext " + kKeyB +
                             "\n"
                             "@cert-authority * " +
                             kKeyA +
                             "\n"
                             "a,b " +
                             kKeyA + "\n";
    struct Case {
        const char* name;
        std::optional<std::string> key;
    };
    // "spacey" has nothing after its space. "*" is the second word of its line, whose name is
    // "@cert-authority". "a" does not match because names are not split at commas. The empty name
    // never matches because leading spaces are dropped before the split.
    const Case cases[] = {
        {"lonely-word", std::nullopt},
        {"spacey", std::nullopt},
        {"indented", kKeyA},
        {"commented", kKeyA + " root@box"}, // never equals a presented key
        {"crlf", kKeyA + "\r\nnext " + kKeyB},
        {"next", std::nullopt}, // inside the CR LF line
        {"*", std::nullopt},
        {"a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(knownHostsKey(text, c.name), c.key) << c.name;
}

TEST_F(KnownHostsFile, SaveKeepsBytesItCannotDecode)
{
    // A line with invalid UTF-8 must not cost the other entries.
    const std::string old = "caf\xE9 " + kKeyB + "\nhost " + kKeyA + "\n";
    // The byte E9 in old is not valid UTF-8 on its own; the raw bytes must come back unchanged.
    FileKnownHosts known(path());
    known.save("seed", kKeyA);
    writeFile(path(), old, 0600);
    known.save("other", kKeyB);
    EXPECT_EQ(readFile(path()), old + "other " + kKeyB + "\n");
    struct stat st {};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    // save keeps the mode it read from the existing file.
    EXPECT_EQ(st.st_mode & 0777, 0600u); // the file's mode stays
}

TEST_F(KnownHostsFile, AFileThatCannotBeReadIsNotReplaced)
{
    // A folder in the file's place cannot be read as a file; a save must not clobber it.
    ASSERT_EQ(mkdir((dir.path().toStdString() + "/Orvane").c_str(), 0700), 0);
    // A directory opens read-only but fails the regular-file check, so readWholeFile reports it as
    // unreadable.
    ASSERT_EQ(mkdir(path().c_str(), 0700), 0);
    writeFile(path() + "/inside", "keep", 0600);
    FileKnownHosts known(path());
    // save returns without writing, while key throws.
    known.save("host", kKeyA);
    EXPECT_THROW(known.key("host"), KnownHostsUnreadable);
    EXPECT_EQ(readFile(path() + "/inside"), "keep");
}

// A file that exists but cannot be read is an error, never "no entries": every known server
// would look new and its key would be asked for again.
TEST_F(KnownHostsFile, AFileThatCannotBeReadIsAnError)
{
    ASSERT_EQ(mkdir((dir.path().toStdString() + "/Orvane").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(path().c_str(), 0600), 0); // nobody writes: opening must not wait
    FileKnownHosts known(path());
    // readWholeFile opens with O_NONBLOCK, so the FIFO opens at once and is then refused as not a
    // regular file.
    try {
        (void)known.key("host");
        ADD_FAILURE() << "no error";
    } catch (const KnownHostsUnreadable& e) {
        EXPECT_EQ(std::string(e.what()), "The known-hosts file " + path() + " can't be read.");
    }
    EXPECT_FALSE(FileKnownHosts(path() + ".missing").key("host")); // missing: simply no entries
}

TEST_F(KnownHostsFile, ConcurrentSavesLoseNoEntry)
{
    FileKnownHosts known(path());
    std::vector<std::thread> threads;
    // Four threads save 25 distinct names each through one object; all 100 must be found
    // afterwards, which holds only if each read-modify-write in save runs under the object's lock.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&known, t] {
            for (int i = 0; i < 25; ++i)
                known.save("h" + std::to_string(t) + "-" + std::to_string(i), kKeyA);
        });
    }
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i)
            EXPECT_TRUE(known.key("h" + std::to_string(t) + "-" + std::to_string(i)));
    }
}

TEST(Fingerprint, MatchesSshKeygen)
{
    QTemporaryDir dir;
    for (const char* type : {"ed25519", "rsa", "ecdsa"}) {
        const std::string key = dir.path().toStdString() + "/" + type;
        // Generates a key pair with an empty passphrase for each type using ssh-keygen.
        ASSERT_EQ(runCommand(std::string("ssh-keygen -q -N '' -t ") + type + " -f " + key), 0);
        std::string listed;
        ASSERT_EQ(runCommand("ssh-keygen -lf " + key + ".pub", &listed), 0);
        // "256 SHA256:... comment (ED25519)"
        const auto start = listed.find("SHA256:");
        // Cuts the fingerprint from "SHA256:" up to the next space in ssh-keygen's listing.
        const std::string expected = listed.substr(start, listed.find(' ', start) - start);
        const std::string printed = fingerprint(readFile(key + ".pub"));
        EXPECT_EQ(printed, expected) << type;
        if (std::string(type) == "ed25519") {
            // 7 characters of "SHA256:" plus 43 of unpadded Base64 for a 32-byte digest.
            EXPECT_EQ(printed.size(), 7u + 43u);
        }
    }
}

TEST(Fingerprint, UnreadableKeysGiveAQuestionMark)
{
    EXPECT_EQ(fingerprint(""), "?");
    EXPECT_EQ(fingerprint("ssh-ed25519"), "?");
    // '*' is not in the Base64 alphabet.
    EXPECT_EQ(fingerprint("ssh-ed25519 not*base64"), "?");
    // kKeyA's Base64 with its last character dropped, which the strict decoder refuses.
    EXPECT_EQ(fingerprint("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBLd0ZjXWfLSWYrmF7EOnRtl5wuCT6OZYkOXyADfDbj"),
              "?");
    // Words are separated by any number of spaces; a comment does not matter.
    EXPECT_EQ(fingerprint("  " + kKeyA.substr(0, 11) + "   " + kKeyA.substr(12) + " comment"),
              fingerprint(kKeyA));
}
