// Key files and known-hosts text through their readers: arbitrary text, and arbitrary bytes
// armoured as Base64 so that the binary key reader sees them too.
#include "Encoding.h"
#include "KnownHosts.h"
#include "SSHKey.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::span bytes(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (data[0] % 3) {
    case 0:
        try {
            const auto key = orvane::parseOpenSSHEd25519(text);
            if (orvane::publicKeyLine(key).size() != 12 + 68 + 7)
                std::abort();
        } catch (const orvane::SSHKeyError&) {
        }
        break;
    case 1: {
        const std::string armoured = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + orvane::base64Encode(bytes) +
                                     "\n-----END OPENSSH PRIVATE KEY-----\n";
        try {
            (void)orvane::parseOpenSSHEd25519(armoured);
        } catch (const orvane::SSHKeyError&) {
        }
        const auto decoded = orvane::base64Decode(orvane::base64Encode(bytes));
        if (!decoded || !std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()))
            std::abort();
        // The secret forms read and write exactly what the plain ones do.
        const auto secret = orvane::base64DecodeSecret(orvane::base64EncodeSecret(bytes).text());
        if (!secret || !std::equal(secret->bytes().begin(), secret->bytes().end(), bytes.begin(), bytes.end()))
            std::abort();
        if (orvane::base64DecodeSecret(text).has_value() != orvane::base64Decode(text).has_value())
            std::abort();
        break;
    }
    default: {
        // The first line names the host to look up in the rest.
        const auto end = text.find('\n');
        const std::string_view name = text.substr(0, end);
        const std::string_view rest =
            end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (const auto key = orvane::knownHostsKey(rest, name)) {
            if (key->empty() || rest.find(*key) == std::string_view::npos)
                std::abort();
        }
        const std::string print = orvane::fingerprint(text);
        if (print != "?" && (print.size() != 7 + 43 || print.rfind("SHA256:", 0) != 0))
            std::abort();
        if (orvane::decodeUTF8LossySecret(bytes).text() != orvane::decodeUTF8Lossy(bytes))
            std::abort();
        break;
    }
    }
    return 0;
}
