/*
 * Runs an SSH agent over a private socket pair. The constructor opens the pair and starts serve()
 * on its own thread, and the library gets the client end through takeClientSocket. The destructor
 * shuts down the server end so the thread's blocking read returns and the thread can be joined.
 * Each request is a big-endian u32 length followed by a body whose first byte is the message
 * number, and each reply is framed the same way.
 */
#include "KeyAgent.h"

#include "Encoding.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {

namespace {

// Message numbers of the SSH agent protocol.
constexpr uint8_t kFailure = 5;
constexpr uint8_t kRequestIdentities = 11;
constexpr uint8_t kIdentitiesAnswer = 12;
constexpr uint8_t kSignRequest = 13;
constexpr uint8_t kSignResponse = 14;
// Requests are small (a key blob and a session hash); anything larger ends the connection.
constexpr uint32_t kMessageLimit = 64 << 10;

// Returns false on end of stream (read gives 0) as well as on errors; interrupted reads are
// retried.
bool readFully(int fd, uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool writeFully(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

KeyAgent::KeyAgent(Ed25519PrivateKey key) : key_(std::move(key))
{
    int fds[2];
    // On failure both descriptors stay -1 and no thread starts; the destructor and
    // takeClientSocket both handle that state.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    client_ = fds[0];
    server_ = fds[1];
    thread_ = std::thread([this] { serve(); });
}

KeyAgent::~KeyAgent()
{
    if (server_ >= 0)
        shutdown(server_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    // Closed only after the join, so serve() never uses a descriptor that is already closed.
    if (server_ >= 0)
        close(server_);
    if (client_ >= 0)
        close(client_);
}

int KeyAgent::takeClientSocket()
{
    const int fd = client_;
    client_ = -1;
    return fd;
}

void KeyAgent::serve()
{
    const std::vector<uint8_t> blob = key_.publicKeyBlob();
    for (;;) {
        uint8_t header[4];
        if (!readFully(server_, header, sizeof header))
            return;
        const auto length = WireReader(header).u32();
        // A zero length is refused, so the one-byte read of the message type below always
        // succeeds.
        if (!length || *length == 0 || *length > kMessageLimit)
            return;
        std::vector<uint8_t> message(*length);
        if (!readFully(server_, message.data(), message.size()))
            return;

        WireReader request(message);
        const auto type = request.bytes(1);
        // Starts as a failure reply; only a branch that fully succeeds replaces it.
        std::vector<uint8_t> body{kFailure};
        if ((*type)[0] == kRequestIdentities) {
            body = {kIdentitiesAnswer};
            putU32(body, 1);
            putString(body, blob);
            putString(body, std::string_view("orvane"));
        } else if ((*type)[0] == kSignRequest) {
            const auto keyBlob = request.string();
            const auto data = request.string();
            if (keyBlob && data && std::equal(keyBlob->begin(), keyBlob->end(), blob.begin(), blob.end())) {
                if (const auto signature = key_.sign(*data)) {
                    std::vector<uint8_t> sig;
                    putString(sig, std::string_view("ssh-ed25519"));
                    putString(sig, *signature);
                    body = {kSignResponse};
                    putString(body, sig);
                }
            }
        }
        std::vector<uint8_t> reply;
        putString(reply, body);
        if (!writeFully(server_, reply.data(), reply.size()))
            return;
    }
}

} // namespace orvane
