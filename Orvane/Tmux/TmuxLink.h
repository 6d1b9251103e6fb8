// A window's binding to one tmux session: the transport and control-mode client, the view of
// every tmux pane, and what the login and the listings brought.
#pragma once

#include "ModeKeys.h"
#include "PaneScreens.h"
#include "ServerList.h"
#include "TerminalView.h"
#include "TmuxControlClient.h"
#include "ByteTransport.h"

#include <QPointer>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

struct TmuxLink {
    Server server;
    std::string sessionName;
    std::string sessionId;  // "$N", once tmux said which session this client is on
    std::shared_ptr<ByteTransport> transport;
    std::unique_ptr<TmuxControlClient> client;
    std::map<uint32_t, QPointer<TerminalView>> panes;
    std::vector<WinView> wins;
    QPointer<TerminalView> first;  // the login pane
    bool inLogin = true;
    std::string loginText;  // the last 2000 characters of the login output
    bool closed = false;  // the connection ended and the window stays open with the message
    std::string failure;  // why the client ended the connection, when it did
    std::vector<SessionInfo> sessions;
    // History on attach, pane by pane (tmuxHistoryLines lines each).
    HistoryQueue history;
    int historyLines = 0;
    // Panes tmux has in a mode (copy mode, a chooser), with the key table the mode's keys run
    // and the prompt of a binding being answered; and the key tables fetched so far.
    struct PaneMode {
        std::string mode;   // "copy-mode"
        std::string table;  // "copy-mode" or "copy-mode-vi"; empty for a mode without one
        std::optional<PromptBinding> prompt;
        std::string answer;
        std::string position;  // "[12/300]", where copy mode looks, as tmux shows it
        std::string held;      // typed while the mode's key table was still being fetched
    };
    std::map<uint32_t, PaneMode> modes;
    std::map<std::string, std::map<std::string, std::string>> keyTables;
    std::set<std::string> keyTablesAsked;
    // How each pane's output is let through (PaneScreens.h); panes that never flooded have none.
    std::map<uint32_t, PaneFlow> flow;
    bool exited = false;    // tmux ended control mode (%exit): the session was left, not the link lost
    bool sessionEnded = false;  // and the session had ended (killed, or its server stopped)
    bool closing = false;   // this window ended its last session: the end closes the window
    bool lost = false;      // the link ended without tmux ending it: the window waits to re-attach
    bool reattach = false;  // this link re-attaches a window whose link was lost; its login is not shown
    bool sessionSeen = false;  // tmux said which session this client is on (%session-changed)

    static constexpr size_t kLoginTextLimit = 2000;
    // Appends login output, decoded as UTF-8, keeping the last 2000 characters.
    void appendLoginText(std::span<const uint8_t> bytes);
};

// The pseudo-server for tmux on this machine.
Server localTmuxServer();

// A transport of the same kind as `lost` (local tmux or the system ssh) that attaches to the
// session again, never creating one: the session by its name when that is a plain name, else by
// its id. None for another kind of transport or when neither names the session.
std::shared_ptr<ByteTransport> reattachTransport(const ByteTransport& lost, const std::string& name,
                                                 const std::string& id);
// Seconds to wait before re-attach attempt `attempt` (0 first): 1, 2, 4, 8, 16, then 30.
int reattachDelay(int attempt);

// Whether the last login to each server (by id) needed no password, kept in the user default
// "orvaneAuthKey".
std::map<std::string, bool>& keyLoginRecord();
void saveKeyLoginRecord();

// The text shown in the login pane when the connection ends before tmux showed the session. The
// server's name is shown printable: a name carries no escape sequence into the pane.
std::string loginClosedMessage(const std::string& loginText, const std::string& serverName);
// The text shown in the focused pane when the client ended the connection, with its reason.
std::string failedMessage(const std::string& failure);

}  // namespace orvane
