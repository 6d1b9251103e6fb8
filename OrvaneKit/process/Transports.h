// The four process transports, and the rules for ssh targets and tmux session names.
#pragma once

#include "PTYProcess.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// An ssh destination: not empty, only ASCII letters, digits and "._-@:[]%", and neither the
// target nor the part after any "@" begins with "-", brackets before it not counted.
// Text from elsewhere (a name, a target) as it may be shown anywhere, a terminal pane included: invalid UTF-8 becomes U+FFFD,
// tabs and the line and paragraph separators become spaces, and the C0 and C1 controls, DEL and
// the bidirectional controls are dropped, so no escape sequence and no reordering survive.
std::string printableName(std::string_view name);

bool validTarget(std::string_view target);
// A tmux session name: 1 to 60 characters, ASCII letters, digits and "._-".
bool validSession(std::string_view session);
// The remote command that runs tmux in control mode on the named session, creating it.
std::string tmuxControlCommand(std::string_view session);
// The command that runs tmux in control mode attached to one existing session, never creating
// one: `session` is a session name (validSession, matched exactly) or a session id ("$N"). None
// for anything else.
std::optional<std::string> tmuxAttachCommand(std::string_view session);

// The user's login shell: SHELL, else the password database's entry, else /bin/sh.
std::string loginShell();
// The ssh program: ORVANE_SSH when set, else /usr/bin/ssh.
std::string sshProgram();
// ssh arguments for a target: "-p PORT" when the target carries a port (also after a bracketed
// address, "[::1]:2222"), then "--" and the destination with the port removed and a bracketed
// address unbracketed.
std::vector<std::string> sshDestination(const std::string& target);

// The system ssh program running tmux in control mode on the server. `NewOrAttach` creates the
// session when it is missing; `Attach` only attaches to an existing one (a name or "$N"), never
// asks anything (BatchMode) and gives up on a server that does not answer within 15 s.
class SystemSSHTransport : public PTYProcess {
public:
    enum class Start { NewOrAttach, Attach };
    SystemSSHTransport(std::string target, std::string session, Start start = Start::NewOrAttach);
    void start(int cols, int rows) override;

    const std::string target;
    const std::string session;
    const Start startKind;
};

// The system ssh program with an interactive remote shell.
class PlainSSHTransport : public PTYProcess {
public:
    explicit PlainSSHTransport(std::string target);
    void start(int cols, int rows) override;

    const std::string target;
};

// The user's login shell, in the given folder or the home folder.
class LocalShellTransport : public PTYProcess {
public:
    explicit LocalShellTransport(std::optional<std::string> directory = std::nullopt);
    // The shell's current working directory, read on each call; none without a child.
    std::optional<std::string> workingDirectory() const;
};

// The login shell starting local tmux in control mode: a new session, an attach, or an attach
// when the server has sessions and a new session otherwise (the shell decides, so nobody waits
// for the answer). An attach given a session (a name or "$N") attaches to that one only; an
// attach-or-new given a session name attaches to that one, making it when it is missing. start()
// refuses any other session text.
class LocalTmuxTransport : public PTYProcess {
public:
    enum class Start { New, Attach, AttachOrNew };
    explicit LocalTmuxTransport(Start start, std::string session = {});
    explicit LocalTmuxTransport(bool startNew) : LocalTmuxTransport(startNew ? Start::New : Start::Attach) {}
    void start(int cols, int rows) override;

    const Start startKind;
    const std::string session;  // empty: any
};

}  // namespace orvane
