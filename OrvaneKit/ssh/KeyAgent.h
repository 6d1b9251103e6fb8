// A private SSH agent holding the client key, so that the SSH library never holds the key
// itself: the library's key-file reader leaves copies of the key in freed memory, while signing
// here keeps the seed in secret memory and in OpenSSL's own, which it wipes.
#pragma once

#include "SSHKey.h"

#include <thread>

namespace orvane {

// Serves one key on one end of a socket pair from a thread of its own: the identities request
// and the signature request of the SSH agent protocol, a failure for anything else.
class KeyAgent {
public:
    explicit KeyAgent(Ed25519PrivateKey key);
    // Ends the thread: the connection is shut down and the thread joined.
    ~KeyAgent();
    KeyAgent(const KeyAgent&) = delete;
    KeyAgent& operator=(const KeyAgent&) = delete;

    // The library's end of the connection, handed over once (to ssh_set_agent_socket, which
    // closes it with its session); -1 when the agent could not start or after the first call.
    int takeClientSocket();

private:
    void serve();

    const Ed25519PrivateKey key_;
    int client_ = -1;
    int server_ = -1;
    std::thread thread_;
};

} // namespace orvane
