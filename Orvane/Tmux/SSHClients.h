// Which SSH client reaches a server, and the transports to it: the system ssh program under a
// pseudo-terminal, or a channel of the built-in client (one connection per server).
#pragma once

#include "ServerList.h"

#include <memory>
#include <string>

namespace orvane {

class ByteTransport;

// Whether the built-in client reaches this server: ORVANE_SSH_CLIENT ("builtin" or "system")
// first, then the server's own choice, then the user default "sshClient" (the same words;
// "system" when it is not set or says something else).
bool usesBuiltinSSH(const Server& server);

// tmux in control mode on the server, on the named session (made when it is missing).
std::shared_ptr<ByteTransport> tmuxTransport(const Server& server, const std::string& session);
// An interactive shell on the server.
std::shared_ptr<ByteTransport> shellTransport(const Server& server);

}  // namespace orvane
