// OpenSSH's known_hosts files: the keys listed for a host, and lines added as ssh adds them,
// checked against ssh-keygen where it can tell.
#include "KnownHosts.h"
#include "OpenSSHKnownHosts.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using orvane::testing::readFile;
using orvane::testing::runCommand;
using orvane::testing::writeFile;

namespace {

using Marker = KnownHostKey::Marker;
using Keys = std::vector<KnownHostKey>;

// The ssh-ed25519 key blob most tests use; kEdKey pairs it with that type, and the tests expect
// knownHostKeys to return it only under that type.
const std::string kEd = "AAAAC3NzaC1lZDI1NTE5AAAAIKMhcUXFPTw4jlDgLltqppYkdpem9eM3RTSkN9vDkUId";
// A blob the tests use as an ecdsa-sha2-nistp256 key; the random-line test also cuts it to 128
// characters or adds a stray '=' to make damaged keys from it.
const std::string kEc =
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBLYL2zX5toU1TpNudFDedbhBKoq3zVWfqSF10dCowgp"
    "Y7hWNVxwzzSy3QGJKK+FCiNleAu6MYEK1VHmIZZSXhYc=";
// Expected results carry Marker::none; marked() gives the forms that @revoked and @cert-authority
// lines return.
const KnownHostKey kEdKey{Marker::none, "ssh-ed25519", kEd};
const KnownHostKey kEcKey{Marker::none, "ecdsa-sha2-nistp256", kEc};

// The key is taken by value, so the constants stay unmarked: marked(kEcKey, Marker::revoked) is
// what an @revoked line holding kEc should give.
KnownHostKey marked(KnownHostKey key, Marker marker)
{
    key.marker = marker;
    return key;
}

// Lines joined with line ends, the last one without.
std::string joined(std::initializer_list<std::string> lines)
{
    // For {"a", "b"} the text is "a\nb", with no line end after the last line, so the parser must
    // also take an unterminated last line. An empty first line adds nothing, because text is still
    // empty when the next one is joined.
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// A file of lines of every kind, and the keys each name finds in it.
const std::string kMixed = joined({
    "# a comment line",
    "   ",
    "",
    "host-a,host-b ssh-ed25519 " + kEd + " root@box",
    "*.example.com,!bad.example.com ecdsa-sha2-nistp256 " + kEc,
    "[host-a]:2222 ecdsa-sha2-nistp256 " + kEc,
    "@revoked host-a ecdsa-sha2-nistp256 " + kEc,
    "@cert-authority *.corp ssh-ed25519 " + kEd,
    "@bogus host-a ssh-ed25519 " + kEd,
    "@revoked @revoked host-a ssh-ed25519 " + kEd,
    "@revoked",
    "host-a ssh-ed25519 AAAA",
    "host-a ssh-ed25519 AAAAC3NzaC1lZDI1NTE5", // the type and no key
    "host-a ssh-ed25519 not*base64",
    "host-a ssh-rsa " + kEd, // the blob says ssh-ed25519
    "host-a ssh-ed25519",
    "host-a",
    "|1|garbage ssh-ed25519 " + kEd,
    "|1|c2FsdA==|aG1hYw== ssh-ed25519 " + kEd, // a salt of 4 bytes
    "\thost-d\t ssh-ed25519\t" + kEd + "\t",
    "HOST-C ssh-ed25519 " + kEd + "\r",
    "web?.lan ssh-ed25519 " + kEd,
});

// One name looked up in kMixed, and the exact keys it must return, in line order.
struct MixedCase {
    const char* name;
    Keys keys;
};

const std::vector<MixedCase>& mixedCases()
{
    // Built once, on the first call, and shared by the parser test and the ssh-keygen test, so
    // both check the same expectations. host-a finds the plain line and the @revoked line, but not
    // the [host-a]:2222 line, the @bogus line, the doubled marker or any broken key. HOST-C,
    // written with a carriage return, is found as host-c. web?.lan takes web1.lan but not
    // web10.lan, since ? stands for exactly one character.
    static const std::vector<MixedCase> cases = {
        {"host-a", {kEdKey, marked(kEcKey, Marker::revoked)}},
        {"HOST-A", {kEdKey, marked(kEcKey, Marker::revoked)}},
        {"host-b", {kEdKey}},
        {"[host-a]:2222", {kEcKey}},
        {"[host-a]:22", {}},
        {"a.example.com", {kEcKey}},
        {"bad.example.com", {}}, // the negated pattern excludes the line
        {"example.com", {}},
        {"x.corp", {marked(kEdKey, Marker::certAuthority)}},
        {"host-c", {kEdKey}},
        {"host-d", {kEdKey}},
        {"web1.lan", {kEdKey}}, // the last line has no line end
        {"web10.lan", {}},
        {"host", {}},
    };
    return cases;
}

// Each test gets its own temporary folder, removed together with the fixture. SetUp stops the test
// when the folder could not be made.
class KnownHostsFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // A path inside the temporary folder; with no argument it is the file the tests treat as the
    // known_hosts file.
    std::string path(const std::string& name = "known_hosts") const
    {
        return dir.path().toStdString() + "/" + name;
    }
    // The exit status of `ssh-keygen -F name -f file`, and what it printed.
    int keygenFind(const std::string& name, const std::string& file, std::string* out = nullptr,
                   const char* options = "") const
    {
        // The name is put in single quotes, so the brackets and colon of [host]:port reach
        // ssh-keygen unchanged. Options go before -F, and stderr is dropped so that only the
        // listing lands in out. The tests read status 0 as found and 1 as not found.
        return runCommand(
            std::string("ssh-keygen ") + options + " -F '" + name + "' -f " + file + " 2>/dev/null", out);
    }

    // QTemporaryDir removes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir dir;
};

} // namespace

TEST(KnownHostsText, TheKeysListedForAName)
{
    // Each name must give exactly its keys, in line order; the name is printed when it does not.
    for (const auto& c : mixedCases())
        EXPECT_EQ(knownHostKeys(kMixed, c.name), c.keys) << c.name;
    // An empty name matches no pattern on any line, and empty text has no lines.
    EXPECT_TRUE(knownHostKeys(kMixed, "").empty());
    EXPECT_TRUE(knownHostKeys("", "host-a").empty());
}

TEST(KnownHostsText, DamagedLinesGiveNoWrongKeys)
{
    // Lines of random fields, some of them damaged: whatever comes back is one of the two keys,
    // whole, under its own type. Lines with bytes changed at random, and random bytes: no crash.
    std::mt19937 random(11);
    // random() % size picks one of the choices. The fixed seed 11 makes the same text on every
    // run, so a failure can be repeated.
    const auto pick = [&](std::initializer_list<std::string> choices) {
        return *(choices.begin() + random() % choices.size());
    };
    int found = 0;
    // 300 rounds split three ways: untouched field lines, lines with five bytes overwritten, and
    // text replaced entirely by random bytes.
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int line = 0; line < 20; ++line) {
            // Each line takes a marker, a name, a separator, a type, a separator, a key (whole,
            // cut at 20, 60 or 128 characters, or with an extra '='), and an ending. Whole and
            // broken lines of every kind are mixed this way, 20 to a text.
            text +=
                pick({"", "@revoked ", "@cert-authority ", "@other ", "@revoked\t"}) +
                pick({"host-a", "host-a,!x", "*", "!host-a,*", "|1|", "|1|x|y", "[host-a]:2222", "", "#"}) +
                pick({" ", "\t", " \t "}) + pick({"ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ""}) +
                pick({" ", "\t"}) +
                pick({kEd, kEc, kEd.substr(0, 20), kEd.substr(0, 60), kEc.substr(0, 128), kEc + "=", ""}) +
                pick({"", " comment", "\r", " #x", "\r\r"}) + "\n";
        }
        // One round in three overwrites five random positions with random bytes.
        if (round % 3 == 1) {
            for (int i = 0; i < 5; ++i)
                text[random() % text.size()] = char(random() % 256);
        } else if (round % 3 == 2) {
            // One round in three replaces the whole text with random bytes, keeping its length.
            std::generate(text.begin(), text.end(), [&] { return char(random() % 256); });
        }
        // All three names are parsed in every round, so damaged text is read too. Only untouched
        // rounds (round % 3 == 0) have their results checked, since changed bytes can make a line
        // that reads as some other key.
        for (const char* name : {"host-a", "[host-a]:2222", "x"}) {
            const Keys keys = knownHostKeys(text, name);
            if (round % 3 != 0)
                continue;
            for (const KnownHostKey& key : keys) {
                ++found;
                // A key that comes back must be kEd under ssh-ed25519 or kEc under
                // ecdsa-sha2-nistp256. A cut key, or a key under the other type, must never be
                // returned.
                EXPECT_TRUE((key.type == "ssh-ed25519" && key.base64 == kEd) ||
                            (key.type == "ecdsa-sha2-nistp256" && key.base64 == kEc))
                    << key.type << " " << key.base64;
            }
        }
    }
    // At least 50 keys must come back from the checked rounds, so the check above ran on real
    // results and not only on empty lists.
    EXPECT_GT(found, 50); // the fields did make lines that count
}

// ssh-keygen -l -F lists the lines whose key it could read, with their markers: the same keys.
TEST_F(KnownHostsFiles, SshKeygenFindsTheSameKeys)
{
    // The same kMixed text the parser test reads, written with mode 0600.
    writeFile(path(), kMixed, 0600);
    for (const auto& c : mixedCases()) {
        std::string printed;
        keygenFind(c.name, path(), &printed, "-l");
        // "# Host NAME found: line N [REVOKED|CA]" and then "NAME TYPE SHA256:... comment".
        std::vector<std::string> listed;
        std::istringstream lines(printed);
        // With -l, ssh-keygen prints two lines per match, a heading and then the key line, so the
        // output is read in pairs. A heading ending in REVOKED or CA gives the marker.
        for (std::string line, key; std::getline(lines, line) && std::getline(lines, key);) {
            const std::string marker = line.ends_with("REVOKED") ? "@revoked "
                                       : line.ends_with("CA")    ? "@ca "
                                                                 : "";
            // Only the SHA256: token is kept, up to the next space, so nothing else on the line
            // enters the comparison.
            const size_t start = key.find("SHA256:");
            listed.push_back(marker + key.substr(start, key.find(' ', start) - start));
        }
        std::vector<std::string> ours;
        for (const KnownHostKey& key : knownHostKeys(kMixed, c.name)) {
            // Our keys are put in the same form: the marker as ssh-keygen shows it, then the
            // fingerprint of "type base64". fingerprint must give the same SHA256: token as
            // ssh-keygen for the two lists to be equal.
            const std::string marker = key.marker == Marker::revoked         ? "@revoked "
                                       : key.marker == Marker::certAuthority ? "@ca "
                                                                             : "";
            ours.push_back(marker + fingerprint(key.type + " " + key.base64));
        }
        EXPECT_EQ(listed, ours) << c.name << "\n" << printed;
    }
}

TEST(KnownHostsText, HashedNames)
{
    // The mixed-case name is lower-cased before it is hashed. This is why the line is found for
    // both host-a and HOST-A below.
    const std::string line = knownHostsLine("Host-A", "ssh-ed25519", kEd, true);
    // 20 bytes of salt, or an HMAC-SHA1, encode to 28 Base64 characters, the last of them a single
    // '=' pad: hence 27 characters and then '='. The '+' signs in kEd are escaped so that the key
    // is matched as plain text.
    EXPECT_TRUE(
        std::regex_match(line, std::regex("\\|1\\|[A-Za-z0-9+/]{27}=\\|[A-Za-z0-9+/]{27}= ssh-ed25519 " +
                                          std::regex_replace(kEd, std::regex("\\+"), "\\+"))))
        << line;
    // The name here is already lower case, so two equal lines could only come from a repeated
    // salt.
    EXPECT_NE(knownHostsLine("host-a", "ssh-ed25519", kEd, true), line); // a new salt every time
    EXPECT_EQ(knownHostKeys(line, "host-a"), Keys{kEdKey});
    EXPECT_EQ(knownHostKeys(line, "HOST-A"), Keys{kEdKey});
    EXPECT_TRUE(knownHostKeys(line, "host-b").empty());
    // [host-a]:2222 is a different name, so its HMAC differs and the line does not match.
    EXPECT_TRUE(knownHostKeys(line, "[host-a]:2222").empty());

    // Hashed names that cannot be read match nothing.
    const std::string salt = line.substr(3, 28);
    // After "|1|" (3 characters), the 28-character salt spans positions 3 to 30, a '|' stands at
    // 31, and the HMAC starts at 32.
    const std::string mac = line.substr(32, 28);
    // Each name breaks the form once: no HMAC, an empty HMAC, an empty salt, version 2, a salt cut
    // to 24 characters (18 bytes), text after the HMAC, a hashed name inside a comma list, and a
    // bare |host-a.
    for (const std::string& name : {"|1|" + salt, "|1|" + salt + "|", "|1||" + mac, "|2|" + salt + "|" + mac,
                                    "|1|" + salt.substr(0, 24) + "|" + mac, "|1|" + salt + "|" + mac + "x",
                                    "|1|" + salt + "|" + mac + ",host-a", std::string("|host-a")}) {
        EXPECT_TRUE(knownHostKeys(name + " ssh-ed25519 " + kEd, "host-a").empty()) << name;
    }
}

TEST(KnownHostsText, LinesAreWrittenAsOpenSSHWritesThem)
{
    // A plain line is "name type base64" with the name lower-cased. A bracketed name with a port
    // is kept as it is given.
    EXPECT_EQ(knownHostsLine("Host-A", "ssh-ed25519", kEd, false), "host-a ssh-ed25519 " + kEd);
    EXPECT_EQ(knownHostsLine("[10.0.0.1]:2222", "ecdsa-sha2-nistp256", kEc, false),
              "[10.0.0.1]:2222 ecdsa-sha2-nistp256 " + kEc);
    // Parts that would be read back as something else, or not at all.
    struct Case {
        const char* name;
        const char* type;
        std::string base64;
    };
    // Each case is refused both plain and hashed. They cover empty parts, spaces and line ends,
    // the pattern and marker characters, a type that the blob does not name, a blob that is not
    // one of its type, and a key followed by a line end or a comment.
    const Case refused[] = {
        {"", "ssh-ed25519", kEd},         {"a b", "ssh-ed25519", kEd},
        {"a\n", "ssh-ed25519", kEd},      {"a,b", "ssh-ed25519", kEd},
        {"*", "ssh-ed25519", kEd},        {"!a", "ssh-ed25519", kEd},
        {"|1|a", "ssh-ed25519", kEd},     {"#a", "ssh-ed25519", kEd},
        {"@revoked", "ssh-ed25519", kEd}, {"a", "", kEd},
        {"a", "ssh ed25519", kEd},        {"a", "ssh-rsa", kEd},
        {"a", "ssh-ed25519", ""},         {"a", "ssh-ed25519", "AAAA"},
        {"a", "ssh-ed25519", kEd + "\n"}, {"a", "ssh-ed25519", kEd + " comment"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(knownHostsLine(c.name, c.type, c.base64, false), "")
            << c.name << "|" << c.type << "|" << c.base64;
        EXPECT_EQ(knownHostsLine(c.name, c.type, c.base64, true), "")
            << c.name << "|" << c.type << "|" << c.base64;
    }
    // Port 22 gives the bare host, even for an IPv6 address; any other port gives the bracketed
    // form.
    EXPECT_EQ(knownHostsName("host", 22), "host");
    EXPECT_EQ(knownHostsName("host", 2222), "[host]:2222");
    EXPECT_EQ(knownHostsName("::1", 22), "::1");
    EXPECT_EQ(knownHostsName("::1", 2200), "[::1]:2200");
}

TEST_F(KnownHostsFiles, SshKeygenFindsTheLinesWritten)
{
    int files = 0;
    // Two names, each written plain and hashed: four lines, each in a new file of its own, so
    // every check sees exactly one line.
    for (const std::string name : {"host", "[127.0.0.1]:2222"}) {
        for (const bool hashed : {false, true}) {
            SCOPED_TRACE(name + (hashed ? " hashed" : " plain"));
            const std::string file = path("known_hosts" + std::to_string(++files));
            ASSERT_TRUE(appendKnownHost(file, knownHostsLine(name, "ssh-ed25519", kEd, hashed)));
            // ssh-keygen finds the line under its own name (status 0) and not under another
            // (status 1), whether the line is hashed or not.
            EXPECT_EQ(keygenFind(name, file), 0);
            EXPECT_EQ(keygenFind("other", file), 1);
            EXPECT_EQ(knownHostKeys(readFile(file), name), Keys{kEdKey});
        }
    }
}

TEST_F(KnownHostsFiles, SeveralKeysForOneHost)
{
    // The host keys a server has, each added as its own line.
    Keys added;
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        const std::string key = path(std::string("host_") + type);
        // -q -N '' makes a key pair with no passphrase and no questions. The type and the base64
        // are then read as the first two fields of the .pub file.
        ASSERT_EQ(runCommand(std::string("ssh-keygen -q -N '' -t ") + type + " -f " + key), 0);
        std::istringstream publicKey(readFile(key + ".pub"));
        KnownHostKey listed;
        publicKey >> listed.type >> listed.base64;
        added.push_back(listed);
        ASSERT_TRUE(
            appendKnownHost(path(), knownHostsLine("[127.0.0.1]:2222", listed.type, listed.base64, true)));
    }
    ASSERT_TRUE(appendKnownHost(path(), knownHostsLine("other", added[0].type, added[0].base64, true)));
    EXPECT_EQ(knownHostKeys(readFile(path()), "[127.0.0.1]:2222"), added);
    std::string printed;
    EXPECT_EQ(keygenFind("[127.0.0.1]:2222", path(), &printed), 0);
    // Three keys with two printed lines each make 6 line ends; the line for "other" adds none.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 6)
        << printed; // a heading and a line for each
}

TEST_F(KnownHostsFiles, AFileHashedBySshKeygenStillListsItsHosts)
{
    // Two names on one line, a bracketed name, and one host with two key types, one of those lines
    // carrying a comment.
    writeFile(path(),
              "host-a,10.0.0.1 ssh-ed25519 " + kEd +
                  "\n"
                  "[host-b]:2222 ecdsa-sha2-nistp256 " +
                  kEc +
                  "\n"
                  "host-c ssh-ed25519 " +
                  kEd +
                  " comment\n"
                  "host-c ecdsa-sha2-nistp256 " +
                  kEc + "\n",
              0600);
    const char* names[] = {"host-a", "10.0.0.1", "[host-b]:2222", "host-c", "host-d"};
    std::vector<Keys> before;
    for (const char* name : names)
        before.push_back(knownHostKeys(readFile(path()), name));
    // ssh-keygen -H rewrites every name as |1|salt|hmac. The keys each name finds must be the same
    // before and after.
    ASSERT_EQ(runCommand("ssh-keygen -H -f " + path() + " >/dev/null 2>&1"), 0);
    const std::string hashed = readFile(path());
    // No plain name is left, and the hashed form is present.
    ASSERT_EQ(hashed.find("host-"), std::string::npos) << hashed;
    ASSERT_NE(hashed.find("|1|"), std::string::npos) << hashed;
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(knownHostKeys(hashed, names[i]), before[i]) << names[i];
    // host-c keeps both of its keys, in line order.
    EXPECT_EQ(before[3], (Keys{kEdKey, kEcKey}));
}

TEST_F(KnownHostsFiles, AppendingCreatesTheFileAndFolderPrivately)
{
    // Neither the .ssh folder nor the file exists yet.
    const std::string file = path(".ssh/known_hosts");
    ASSERT_TRUE(appendKnownHost(file, "first ssh-ed25519 " + kEd));
    ASSERT_TRUE(appendKnownHost(file, "second ssh-ed25519 " + kEd));
    // The second append comes after the first line's line end, and each append ends its own line
    // with one.
    EXPECT_EQ(readFile(file), "first ssh-ed25519 " + kEd + "\nsecond ssh-ed25519 " + kEd + "\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Masking with 07777 keeps only the permission bits and drops the file type.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(path(".ssh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(KnownHostsFiles, AppendingCompletesALastLineWithoutALineEnd)
{
    // The old line has no line end, and mode 0644 is used so that a kept mode can be told apart
    // from the 0600 of a new file.
    writeFile(path(), "old ssh-ed25519 " + kEd, 0644);
    ASSERT_TRUE(appendKnownHost(path(), "new ssh-ed25519 " + kEd));
    EXPECT_EQ(readFile(path()), "old ssh-ed25519 " + kEd + "\nnew ssh-ed25519 " + kEd + "\n");
    struct stat st {};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u); // an existing file keeps its mode
    // After the completing line end, the old line still reads as a whole key.
    EXPECT_EQ(knownHostKeys(readFile(path()), "old"), Keys{kEdKey});
}

TEST_F(KnownHostsFiles, AppendingThroughASymlinkKeepsTheLink)
{
    writeFile(path("dotfiles-known_hosts"), "old ssh-ed25519 " + kEd + "\n", 0600);
    ASSERT_EQ(mkdir(path(".ssh").c_str(), 0700), 0);
    // .ssh/known_hosts is a symbolic link to a file elsewhere in the folder.
    ASSERT_EQ(symlink(path("dotfiles-known_hosts").c_str(), path(".ssh/known_hosts").c_str()), 0);
    ASSERT_TRUE(appendKnownHost(path(".ssh/known_hosts"), "new ssh-ed25519 " + kEd));
    // The link is still a link after the append, and the new line lands in the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(path(".ssh/known_hosts")));
    EXPECT_EQ(readFile(path("dotfiles-known_hosts")),
              "old ssh-ed25519 " + kEd + "\nnew ssh-ed25519 " + kEd + "\n");
}

TEST_F(KnownHostsFiles, AppendingRefusesWhatItCannotWriteSafely)
{
    writeFile(path(), "old ssh-ed25519 " + kEd + "\n", 0600);
    // An empty line, a line end inside or at the end, and a NUL inside: each is refused, and the
    // file is left unchanged.
    for (const std::string& line :
         {std::string(), "a\nb ssh-ed25519 " + kEd, "a ssh-ed25519 " + kEd + "\n", std::string("a\0b", 3)}) {
        EXPECT_FALSE(appendKnownHost(path(), line));
    }
    EXPECT_EQ(readFile(path()), "old ssh-ed25519 " + kEd + "\n");

    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    // A path that names a folder cannot be appended to.
    EXPECT_FALSE(appendKnownHost(path("folder"), "new ssh-ed25519 " + kEd));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0); // nobody reads: opening must not wait
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(appendKnownHost(path("fifo"), "new ssh-ed25519 " + kEd));
    // Five seconds bound the call; an open that waited for a reader would never return.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    writeFile(path("plain-file"), "", 0600);
    // A path under a plain file: no folder can be made there.
    EXPECT_FALSE(appendKnownHost(path("plain-file/known_hosts"), "new ssh-ed25519 " + kEd));
}

TEST_F(KnownHostsFiles, ReadingTheFile)
{
    // A missing file reads as empty text, not as a failure.
    EXPECT_EQ(readKnownHostsFile(path("missing")), "");
    writeFile(path(), "a ssh-ed25519 " + kEd + "\r\n", 0600);
    // The text comes back byte for byte, with the \r\n kept.
    EXPECT_EQ(readKnownHostsFile(path()), "a ssh-ed25519 " + kEd + "\r\n");
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    EXPECT_FALSE(readKnownHostsFile(path("folder")));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(readKnownHostsFile(path("fifo")));
    // Exactly 4 MiB (4 << 20 = 4194304 bytes) is read; one byte more is refused.
    writeFile(path("big"), std::string(4 << 20, '#'), 0600);
    EXPECT_EQ(readKnownHostsFile(path("big"))->size(), size_t(4 << 20));
    writeFile(path("big"), std::string((4 << 20) + 1, '#'), 0600);
    EXPECT_FALSE(readKnownHostsFile(path("big")));
    if (getuid() != 0) { // root reads anything
        writeFile(path("locked"), "a ssh-ed25519 " + kEd + "\n", 0000);
        EXPECT_FALSE(readKnownHostsFile(path("locked")));
    }
}
