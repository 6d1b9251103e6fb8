#include "SSHKey.h"

#include "Encoding.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvane {

namespace {

constexpr std::string_view kKeyType = "ssh-ed25519";
constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
constexpr std::string_view kPassphraseMessage = "The key is protected by a passphrase. Create one without "
                                                "(ssh-keygen -N \"\") or let the app create one.";

struct PKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

bool equalText(std::span<const uint8_t> bytes, std::string_view text)
{
    return bytes.size() == text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// Lines split at line feeds that do not follow a carriage return (a CR LF pair stays inside its
// line), empty lines dropped.
std::vector<std::string_view> keyFileLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r'))
            continue;
        if (i > start)
            lines.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Holds decoded key data and wipes it on every way out.
struct SecretBytes {
    std::vector<uint8_t> bytes;
    ~SecretBytes() { wipe(bytes); }
};
struct SecretText {
    std::string text;
    ~SecretText() { wipe(text); }
};

} // namespace

Ed25519PrivateKey Ed25519PrivateKey::generate()
{
    Ed25519PrivateKey key;
    if (RAND_priv_bytes(key.seed_.data(), int(key.seed_.size())) != 1)
        std::abort(); // no usable randomness: never hand out a predictable key
    return key;
}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::fromSeed(std::span<const uint8_t> seed)
{
    if (seed.size() != kSeedSize)
        return std::nullopt;
    Ed25519PrivateKey key;
    std::memcpy(key.seed_.data(), seed.data(), kSeedSize);
    return key;
}

Ed25519PrivateKey::~Ed25519PrivateKey()
{
    wipe(seed_);
}

std::array<uint8_t, 32> Ed25519PrivateKey::publicKey() const
{
    std::array<uint8_t, 32> pub{};
    std::unique_ptr<EVP_PKEY, PKeyFree> pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size()));
    size_t length = pub.size();
    if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), pub.data(), &length) != 1 || length != pub.size())
        std::abort(); // cannot happen for a 32-byte seed
    return pub;
}

std::vector<uint8_t> Ed25519PrivateKey::publicKeyBlob() const
{
    std::vector<uint8_t> blob;
    putString(blob, kKeyType);
    putString(blob, publicKey());
    return blob;
}

std::string Ed25519PrivateKey::openSSHPrivateKey(std::string_view comment) const
{
    const auto pub = publicKey();
    uint32_t check = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check);

    SecretBytes priv;
    putU32(priv.bytes, check);
    putU32(priv.bytes, check);
    putString(priv.bytes, kKeyType);
    putString(priv.bytes, pub);
    SecretBytes both;
    both.bytes.insert(both.bytes.end(), seed_.begin(), seed_.end());
    both.bytes.insert(both.bytes.end(), pub.begin(), pub.end());
    putString(priv.bytes, both.bytes);
    putString(priv.bytes, comment);
    for (uint8_t pad = 1; priv.bytes.size() % 8 != 0; ++pad)
        priv.bytes.push_back(pad);

    SecretBytes file;
    file.bytes.assign(kMagic.begin(), kMagic.end());
    putString(file.bytes, "none");
    putString(file.bytes, "none");
    putString(file.bytes, "");
    putU32(file.bytes, 1);
    putString(file.bytes, publicKeyBlob());
    putString(file.bytes, priv.bytes);

    std::string encoded = base64Encode(file.bytes);
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (size_t i = 0; i < encoded.size(); i += 70) {
        text.append(encoded, i, 70);
        text += '\n';
    }
    text += "-----END OPENSSH PRIVATE KEY-----\n";
    wipe(encoded);
    return text;
}

bool Ed25519PrivateKey::operator==(const Ed25519PrivateKey& other) const
{
    return CRYPTO_memcmp(seed_.data(), other.seed_.data(), kSeedSize) == 0;
}

std::string publicKeyLine(const Ed25519PrivateKey& key)
{
    return std::string(kKeyType) + " " + base64Encode(key.publicKeyBlob()) + " orvane";
}

Ed25519PrivateKey parseOpenSSHEd25519(std::string_view text)
{
    SecretText joined;
    joined.text.reserve(text.size()); // no reallocation leaves copies behind
    for (const std::string_view line : keyFileLines(text)) {
        if (line.find("-----") == std::string_view::npos)
            joined.text += line;
    }
    SecretBytes data;
    if (auto decoded = base64Decode(joined.text))
        data.bytes = std::move(*decoded);
    else
        throw SSHKeyError::malformed();

    WireReader file(data.bytes);
    const auto magic = file.bytes(kMagic.size());
    if (!magic || !equalText(*magic, kMagic))
        throw SSHKeyError::malformed();
    const auto cipher = file.string();
    const auto kdf = file.string();
    const auto kdfOptions = file.string();
    const auto count = file.u32();
    if (!cipher || !kdf || !kdfOptions || !count)
        throw SSHKeyError::malformed();
    if (decodeUTF8Lossy(*cipher) != "none" || decodeUTF8Lossy(*kdf) != "none")
        throw SSHKeyError::unsupported(std::string(kPassphraseMessage));
    if (*count != 1)
        throw SSHKeyError::malformed();
    const auto publicBlob = file.string();
    const auto privateSection = file.string();
    if (!publicBlob || !privateSection)
        throw SSHKeyError::malformed();

    WireReader section(*privateSection);
    const auto check1 = section.u32();
    const auto check2 = section.u32();
    if (!check1 || !check2 || *check1 != *check2)
        throw SSHKeyError::malformed();
    const auto type = section.string();
    if (!type)
        throw SSHKeyError::malformed();
    const std::string typeName = decodeUTF8Lossy(*type);
    if (typeName != kKeyType)
        throw SSHKeyError::unsupported("Only Ed25519 keys are supported (found: " + typeName + ").");
    const auto pub = section.string();
    const auto priv = section.string();
    if (!pub || !priv || priv->size() != 64)
        throw SSHKeyError::malformed();
    auto key = *Ed25519PrivateKey::fromSeed(priv->first(32));
    // The second half is the public key; a file where it does not belong to the seed is damaged.
    const auto derived = key.publicKey();
    if (std::memcmp(derived.data(), priv->data() + 32, 32) != 0)
        throw SSHKeyError::malformed();
    return key;
}

} // namespace orvane
