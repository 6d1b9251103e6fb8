// Reading private-key files written by ssh-keygen, and the public-key line of a key.
#include "Encoding.h"
#include "SSHKey.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::readFile;
using orvane::testing::runCommand;
using orvane::testing::writeFile;

namespace {

const std::string kPassphraseMessage = "The key is protected by a passphrase. Create one without (ssh-keygen "
                                       "-N \"\") or let the app create one.";

class KeyFiles : public ::testing::Test {
protected:
    // Writes a key with ssh-keygen and returns the path of its private-key file.
    std::string keygen(const std::string& name, const std::string& options)
    {
        const std::string path = dir.path().toStdString() + "/" + name;
        EXPECT_EQ(runCommand("ssh-keygen -q " + options + " -C 'someone@somewhere' -f " + path + " 2>&1"), 0);
        return path;
    }

    // "type base64" of a .pub file, without its comment.
    static std::string publicPart(const std::string& pubFile)
    {
        const std::string line = readFile(pubFile);
        const auto first = line.find(' ');
        const auto second = line.find(' ', first + 1);
        return line.substr(0, second);
    }

    SSHKeyError::Kind errorOf(const std::string& text, std::string* message = nullptr)
    {
        try {
            parseOpenSSHEd25519(text);
        } catch (const SSHKeyError& e) {
            if (message)
                *message = e.message;
            return e.kind;
        }
        ADD_FAILURE() << "no error for: " << text;
        return SSHKeyError::Kind::notStored;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(KeyFiles, Ed25519KeyWithoutPassphraseImports)
{
    const std::string path = keygen("id", "-t ed25519 -N ''");
    const auto key = parseOpenSSHEd25519(readFile(path));
    EXPECT_EQ(publicKeyLine(key), publicPart(path + ".pub") + " orvane");
    // The standard blob: 4 + 11 + 4 + 32 bytes, 68 Base64 characters.
    const std::string line = publicKeyLine(key);
    EXPECT_EQ(line.size(), std::string("ssh-ed25519 ").size() + 68 + std::string(" orvane").size());
}

TEST_F(KeyFiles, UnsupportedKeysNameTheReason)
{
    struct Case {
        const char* name;
        const char* options;
        std::string message;
    };
    const Case cases[] = {
        {"with-passphrase", "-t ed25519 -N secret-words", kPassphraseMessage},
        {"rsa", "-t rsa -b 2048 -N ''", "Only Ed25519 keys are supported (found: ssh-rsa)."},
        {"ecdsa", "-t ecdsa -N ''", "Only Ed25519 keys are supported (found: ecdsa-sha2-nistp256)."},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(errorOf(readFile(keygen(c.name, c.options)), &message), SSHKeyError::Kind::unsupported)
            << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
}

TEST_F(KeyFiles, OtherTextIsMalformed)
{
    const std::string ed = readFile(keygen("ed", "-t ed25519 -N ''"));
    std::string crlf;
    for (const char c : ed) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const std::pair<std::string, std::string> cases[] = {
        {"empty", ""},
        {"armour only", "-----BEGIN OPENSSH PRIVATE KEY-----\n-----END OPENSSH PRIVATE KEY-----\n"},
        {"pem rsa", readFile(keygen("pem", "-t rsa -b 2048 -m PEM -N ''"))},
        {"pkcs8 ecdsa", readFile(keygen("pkcs8", "-t ecdsa -m PKCS8 -N ''"))},
        {"public key", readFile(dir.path().toStdString() + "/ed.pub")},
        {"crlf line ends", crlf},
        {"not base64", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn*zaC1rZXktdjE=\n-----END\n"},
    };
    for (const auto& [name, text] : cases) {
        std::string message;
        EXPECT_EQ(errorOf(text, &message), SSHKeyError::Kind::malformed) << name;
        EXPECT_EQ(message, "The key can't be read (expected: OpenSSH format).") << name;
    }
}

TEST_F(KeyFiles, DamagedKeyDataIsMalformed)
{
    const auto key = Ed25519PrivateKey::generate();
    const auto pub = key.publicKey();
    // A key file built field by field, with one field spoiled at a time.
    struct Spoil {
        const char* name;
        std::string magic = std::string("openssh-key-v1\0", 15);
        uint32_t count = 1;
        uint32_t check2 = 7;
        bool wrongPublicHalf = false;
        bool shortPrivate = false;
        size_t cut = 0; // bytes removed from the end
    };
    std::vector<Spoil> spoils(7);
    spoils[0].name = "sound";
    spoils[1].name = "wrong magic";
    spoils[1].magic = std::string("openssh-key-v2\0", 15);
    spoils[2].name = "two keys";
    spoils[2].count = 2;
    spoils[3].name = "check integers differ";
    spoils[3].check2 = 8;
    spoils[4].name = "public half not of this seed";
    spoils[4].wrongPublicHalf = true;
    spoils[5].name = "private key of 48 bytes";
    spoils[5].shortPrivate = true;
    spoils[6].name = "truncated";
    spoils[6].cut = 40;
    for (const auto& s : spoils) {
        std::vector<uint8_t> priv;
        putU32(priv, 7);
        putU32(priv, s.check2);
        putString(priv, "ssh-ed25519");
        putString(priv, pub);
        std::vector<uint8_t> both(key.seed().begin(), key.seed().end());
        both.insert(both.end(), pub.begin(), pub.end());
        if (s.wrongPublicHalf)
            both[40] ^= 1;
        if (s.shortPrivate)
            both.resize(48);
        putString(priv, both);
        putString(priv, "comment");
        std::vector<uint8_t> file(s.magic.begin(), s.magic.end());
        putString(file, "none");
        putString(file, "none");
        putString(file, "");
        putU32(file, s.count);
        putString(file, key.publicKeyBlob());
        putString(file, priv);
        file.resize(file.size() - s.cut);
        const std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64Encode(file) +
                                 "\n-----END OPENSSH PRIVATE KEY-----\n";
        if (std::string(s.name) == "sound") {
            EXPECT_EQ(parseOpenSSHEd25519(text), key);
        } else {
            EXPECT_EQ(errorOf(text), SSHKeyError::Kind::malformed) << s.name;
        }
    }
}

TEST_F(KeyFiles, OwnKeyFilesReadBackAndSshKeygenAgrees)
{
    const auto key = Ed25519PrivateKey::generate();
    const std::string path = dir.path().toStdString() + "/own";
    writeFile(path, std::string(key.openSSHPrivateKey().text()), 0600);
    EXPECT_EQ(parseOpenSSHEd25519(readFile(path)), key);
    writeFile(path + ".pub", "", 0644);
    std::string derived;
    ASSERT_EQ(runCommand("ssh-keygen -y -f " + path + " > " + path + ".pub", &derived), 0);
    EXPECT_EQ(publicPart(path + ".pub") + " orvane", publicKeyLine(key));
}

TEST(Ed25519PrivateKey, SeedsOfOtherLengthsAreRefused)
{
    const std::vector<uint8_t> seed(32, 7);
    EXPECT_TRUE(Ed25519PrivateKey::fromSeed(seed));
    EXPECT_FALSE(Ed25519PrivateKey::fromSeed(std::span(seed).first(31)));
    EXPECT_FALSE(Ed25519PrivateKey::fromSeed(std::vector<uint8_t>(33, 7)));
    EXPECT_NE(Ed25519PrivateKey::generate(), Ed25519PrivateKey::generate());
}
