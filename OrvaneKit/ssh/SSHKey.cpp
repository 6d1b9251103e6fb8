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
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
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

} // namespace

Ed25519PrivateKey::Ed25519PrivateKey(std::span<const uint8_t> seed)
    : seed_(std::make_shared<const SecretBuffer>(seed))
{
}

Ed25519PrivateKey Ed25519PrivateKey::generate()
{
    SecretBuffer seed;
    seed.resize(kSeedSize);
    if (RAND_priv_bytes(&seed[0], int(kSeedSize)) != 1)
        std::abort(); // no usable randomness: never hand out a predictable key
    return Ed25519PrivateKey(seed.bytes());
}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::fromSeed(std::span<const uint8_t> seed)
{
    if (seed.size() != kSeedSize)
        return std::nullopt;
    return Ed25519PrivateKey(seed);
}

std::array<uint8_t, 32> Ed25519PrivateKey::publicKey() const
{
    std::array<uint8_t, 32> pub{};
    std::unique_ptr<EVP_PKEY, PKeyFree> pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed().data(), kSeedSize));
    size_t length = pub.size();
    if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), pub.data(), &length) != 1 || length != pub.size())
        std::abort(); // cannot happen for a 32-byte seed
    return pub;
}

std::optional<std::array<uint8_t, 64>> Ed25519PrivateKey::sign(std::span<const uint8_t> data) const
{
    // OpenSSL keeps its copy of the seed in memory it wipes when the key is freed.
    std::unique_ptr<EVP_PKEY, PKeyFree> pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed().data(), kSeedSize));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    std::array<uint8_t, 64> signature{};
    size_t length = signature.size();
    if (!pkey || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1 ||
        length != signature.size())
        return std::nullopt;
    return signature;
}

std::vector<uint8_t> Ed25519PrivateKey::publicKeyBlob() const
{
    std::vector<uint8_t> blob;
    putString(blob, kKeyType);
    putString(blob, publicKey());
    return blob;
}

SecretBuffer Ed25519PrivateKey::openSSHPrivateKey(std::string_view comment) const
{
    const auto pub = publicKey();
    uint32_t check = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check);

    SecretBuffer priv;
    putU32(priv, check);
    putU32(priv, check);
    putString(priv, kKeyType);
    putString(priv, pub);
    SecretBuffer both(seed());
    both.append(pub);
    putString(priv, both.bytes());
    putString(priv, comment);
    for (uint8_t pad = 1; priv.size() % 8 != 0; ++pad)
        priv.push_back(pad);

    SecretBuffer file(kMagic);
    putString(file, "none");
    putString(file, "none");
    putString(file, "");
    putU32(file, 1);
    putString(file, publicKeyBlob());
    putString(file, priv.bytes());

    const SecretBuffer encoded = base64EncodeSecret(file.bytes());
    SecretBuffer text("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    for (size_t i = 0; i < encoded.size(); i += 70) {
        text.append(encoded.text().substr(i, 70));
        text.push_back('\n');
    }
    text.append("-----END OPENSSH PRIVATE KEY-----\n");
    return text;
}

bool Ed25519PrivateKey::operator==(const Ed25519PrivateKey& other) const
{
    return CRYPTO_memcmp(seed().data(), other.seed().data(), kSeedSize) == 0;
}

std::string publicKeyLine(const Ed25519PrivateKey& key)
{
    return std::string(kKeyType) + " " + base64Encode(key.publicKeyBlob()) + " orvane";
}

Ed25519PrivateKey parseOpenSSHEd25519(std::string_view text)
{
    SecretBuffer joined;
    joined.reserve(text.size());
    for (const std::string_view line : keyFileLines(text)) {
        if (line.find("-----") == std::string_view::npos)
            joined.append(line);
    }
    const auto data = base64DecodeSecret(joined.text());
    if (!data)
        throw SSHKeyError::malformed();

    WireReader file(data->bytes());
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
