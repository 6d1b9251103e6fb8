// The tmux control-mode protocol over a byte stream: login text until the start marker,
// then lines of reply blocks and notifications, turned into events; commands go out
// through `send`, each matched with the meaning of its reply.
//
// Beyond the window listing, the client offers:
// - snapshots (`requestSnapshot`, and for every new and resized pane of a listing): a pane's
//   state, screen, normal screen behind the alternate one and history, taken in one batch of
//   commands so no output falls between them; `restoreBytes` turns one into terminal bytes;
// - flow control (`setPauseAfter`, `resumePane`): tmux 3.2 and later pause a pane whose output
//   waits too long for us, told by `Paused` and `Continued`; its output then comes as
//   %extended-output, delivered as PaneOutput with its age;
// - typed events for tmux's notifications about sessions, windows and panes.
// Unknown lines are ignored; ids from the server are checked ($N, @N, %N) before they are used.
#pragma once

#include "PaneState.h"
#include "TmuxModel.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane {

using Bytes = std::vector<uint8_t>;

namespace tmuxevent {

struct LoginOutput {
    Bytes bytes;
    friend bool operator==(const LoginOutput&, const LoginOutput&) = default;
};
struct PaneOutput {
    uint32_t pane = 0;
    Bytes bytes;
    // For %extended-output (flow control on): how long tmux held the output, in milliseconds.
    uint64_t ageMs = 0;
    friend bool operator==(const PaneOutput&, const PaneOutput&) = default;
};
// Every pane in `fresh` (new in this listing) and in `resized` (tmux changed its size) also comes
// as a Snapshot of its screen, exact to the moment it was taken: a new one with an empty
// scrollback, a resized one keeping its own.
struct Layout {
    std::vector<WinView> windows;
    std::vector<PaneSize> sizes;
    std::vector<uint32_t> fresh;
    std::vector<uint32_t> resized;
    friend bool operator==(const Layout&, const Layout&) = default;
};
struct Sessions {
    std::vector<SessionInfo> sessions;
    friend bool operator==(const Sessions&, const Sessions&) = default;
};
// This client is attached to another session (%session-changed).
struct SessionChanged {
    std::string name;
    std::string id = {};  // "$N"; empty when tmux sent none
    friend bool operator==(const SessionChanged&, const SessionChanged&) = default;
};
struct ControlStarted {
    friend bool operator==(const ControlStarted&, const ControlStarted&) = default;
};
// Control mode has ended. `failure` says why when the client itself ended it because the
// server broke one of its limits (empty when tmux or the stream ended).
struct Exited {
    std::string failure;
    std::string reason = {};  // what tmux gave as the reason after %exit, if anything
    // tmux said the session list changed just before: the session was killed or its server
    // ended (a detach says nothing first).
    bool sessionEnded = false;
    friend bool operator==(const Exited&, const Exited&) = default;
};
// A pane's snapshot (requestSnapshot, or a new or resized pane of a listing).
using Snapshot = PaneSnapshot;
// Flow control: tmux stopped sending a pane's output (%pause), or sends it again (%continue).
struct Paused {
    uint32_t pane = 0;
    friend bool operator==(const Paused&, const Paused&) = default;
};
struct Continued {
    uint32_t pane = 0;
    friend bool operator==(const Continued&, const Continued&) = default;
};
// Notifications, each as tmux 3.3a prints it. Session ids keep their "$"; a notification whose
// ids do not parse is dropped (any listing it would cause still happens).
struct SessionRenamed {  // %session-renamed $N name (older tmux: the name only, id empty)
    std::string id;
    std::string name;
    friend bool operator==(const SessionRenamed&, const SessionRenamed&) = default;
};
struct ClientSessionChanged {  // %client-session-changed client $N name: another client moved
    std::string client;
    std::string id;
    std::string name;
    friend bool operator==(const ClientSessionChanged&, const ClientSessionChanged&) = default;
};
struct SessionWindowChanged {  // %session-window-changed $N @N: a session's current window
    std::string session;
    uint32_t window = 0;
    friend bool operator==(const SessionWindowChanged&, const SessionWindowChanged&) = default;
};
struct WindowPaneChanged {  // %window-pane-changed @N %N: a window's active pane
    uint32_t window = 0;
    uint32_t pane = 0;
    friend bool operator==(const WindowPaneChanged&, const WindowPaneChanged&) = default;
};
struct WindowAdd {  // %window-add @N: linked to this session
    uint32_t window = 0;
    friend bool operator==(const WindowAdd&, const WindowAdd&) = default;
};
struct WindowClose {  // %window-close @N
    uint32_t window = 0;
    friend bool operator==(const WindowClose&, const WindowClose&) = default;
};
struct WindowRenamed {  // %window-renamed @N name
    uint32_t window = 0;
    std::string name;
    friend bool operator==(const WindowRenamed&, const WindowRenamed&) = default;
};
// Windows not linked to this session. tmux 3.3a also says %unlinked-window-close when a window
// of this session is killed, so that one refreshes the listing too.
struct UnlinkedWindowAdd {
    uint32_t window = 0;
    friend bool operator==(const UnlinkedWindowAdd&, const UnlinkedWindowAdd&) = default;
};
struct UnlinkedWindowClose {
    uint32_t window = 0;
    friend bool operator==(const UnlinkedWindowClose&, const UnlinkedWindowClose&) = default;
};
struct UnlinkedWindowRenamed {  // tmux 3.3a adds the new name
    uint32_t window = 0;
    std::string name;
    friend bool operator==(const UnlinkedWindowRenamed&, const UnlinkedWindowRenamed&) = default;
};
// %layout-change @N layout visible-layout flags: the visible layout differs while a pane is
// zoomed, and the flags then hold "Z". The listing that follows brings the sizes.
struct LayoutChanged {
    uint32_t window = 0;
    std::string layout;
    std::string visibleLayout;
    std::string flags;
    friend bool operator==(const LayoutChanged&, const LayoutChanged&) = default;
};
struct PaneModeChanged {  // %pane-mode-changed %N: copy mode or another mode entered or left
    uint32_t pane = 0;
    friend bool operator==(const PaneModeChanged&, const PaneModeChanged&) = default;
};

}  // namespace tmuxevent

using TmuxEvent =
    std::variant<tmuxevent::LoginOutput, tmuxevent::PaneOutput, tmuxevent::Layout, tmuxevent::Sessions,
                 tmuxevent::SessionChanged, tmuxevent::ControlStarted, tmuxevent::Exited,
                 tmuxevent::Snapshot, tmuxevent::Paused, tmuxevent::Continued,
                 tmuxevent::SessionRenamed, tmuxevent::ClientSessionChanged, tmuxevent::SessionWindowChanged,
                 tmuxevent::WindowPaneChanged, tmuxevent::WindowAdd, tmuxevent::WindowClose,
                 tmuxevent::WindowRenamed, tmuxevent::UnlinkedWindowAdd, tmuxevent::UnlinkedWindowClose,
                 tmuxevent::UnlinkedWindowRenamed, tmuxevent::LayoutChanged, tmuxevent::PaneModeChanged>;

// Whether a tmux version as #{version} prints it ("3.3a", "next-3.4", "openbsd-7.4", "master")
// is at least major.minor. Unknown forms are not.
bool tmuxVersionAtLeast(std::string_view version, int major, int minor);

// Unescapes %output data: a backslash and three octal digits become one byte.
Bytes octalDecode(std::span<const uint8_t> data);

class TmuxControlClient {
public:
    // A control-mode line longer than this keeps its first bytes; the rest is dropped.
    static constexpr size_t kMaxLine = 16 * 1024 * 1024;
    static constexpr size_t kKeysPerCommand = 200;
    // A reply block longer than this (in lines, or in bytes of its lines) ends the connection:
    // generous for a capture of the largest pane, and a bound on what a server can make us hold.
    static constexpr size_t kMaxBlockLines = 100'000;
    static constexpr size_t kMaxBlockBytes = 64 * 1024 * 1024;

    TmuxControlClient(std::string session, std::function<void(std::span<const uint8_t>)> send);

    std::function<void(const TmuxEvent&)> onEvent;
    std::string sessionName;
    bool inControl() const { return inControl_; }

    void feed(std::span<const uint8_t> bytes);
    void feed(std::string_view bytes)
    {
        feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    // The stream has ended.
    void finish();
    // Sends a tmux command in control mode. Refuses (returns false) empty text, which detaches
    // the client, and text with a line break or a NUL, which would end the command early and
    // smuggle the rest into the protocol. Its reply is not used, except for the %pause and
    // %continue that `refresh-client -A` writes into it: run no command that prints pane text.
    bool run(std::string_view command);
    void sendKeys(uint32_t pane, std::span<const uint8_t> bytes);
    void setClientSize(int cols, int rows);
    void requestSessions(bool keepFresh);

    // Runs a command whose reply goes to `reply`: its lines (UTF-8, invalid sequences replaced),
    // or none when tmux answered with an error or the connection ended first. The same rules
    // as run() apply; false when it was not sent (and `reply` is not called).
    using Reply = std::function<void(const std::optional<std::vector<std::string>>&)>;
    bool query(std::string_view command, Reply reply);

    // How long the oldest command still without a reply has waited; zero when none waits.
    // tmux answers in order, so a command that never ends (one waiting for an answer on a
    // terminal this client does not have) holds up every reply after it.
    std::chrono::steady_clock::duration oldestWait(std::chrono::steady_clock::time_point now) const;

    // The server's version as the start-up probe printed it ("3.3a"); empty until the probe's
    // reply is in, and when the server did not say.
    const std::string& serverVersion() const { return version_; }

    // Takes a snapshot of a pane in one command line (its state, `capture-pane -p -e -N` of the
    // screen with `history` lines above it when given, and `-a` of the normal screen), so no
    // output lands between the parts: a Snapshot event, or nothing when the pane is gone.
    // History is limited to kMaxHistory lines; zero asks for none but still replaces the
    // scrollback (with nothing), none keeps it.
    static constexpr int kMaxHistory = int(kMaxBlockLines) - kMaxPaneCells;
    void requestSnapshot(uint32_t pane, std::optional<int> history);


    // Flow control: asks tmux to pause a pane whose output has waited `seconds` for this
    // client (`refresh-client -f pause-after=N`); 0 turns it off. Only tmux 3.2 and later know
    // it: with an older or unknown version nothing is sent. Before the start-up probe's reply
    // the setting waits for it.
    void setPauseAfter(int seconds);
    // Pauses a pane (`refresh-client -A '%N:pause'`): tmux drops what it holds of the pane's
    // output and sends none until it is resumed. tmux answers with %pause (a Paused event).
    // tmux 3.2 and later; false (nothing sent) with an older or unknown version.
    bool pausePane(uint32_t pane);
    // Resumes a paused pane (`refresh-client -A '%N:continue'`). tmux answers with %continue,
    // which comes as a Continued event. tmux drops a paused pane's output, so every Continued
    // is followed by a Snapshot of the pane: with `history` lines of history when given (the
    // scrollback is rebuilt), else without.
    void resumePane(uint32_t pane, std::optional<int> history = std::nullopt);

private:
    struct Pending {
        enum class Kind : uint8_t {
            Ready,
            Ignore,
            Windows,
            Panes,
            Sessions,
            SnapState,    // the first part of a snapshot: the pane's state
            SnapScreen,   // then the screen, with history when `history` is set
            SnapPrimary,  // then the normal screen behind the alternate one
            Resume,       // refresh-client -A: tmux writes %continue inside this reply
            Setting,      // refresh-client -C or -f: sent again when it failed before the attach
            Query,        // query(): the reply goes to the callback kept under `query`
        };
        Kind kind = Kind::Ignore;
        uint32_t pane = 0;
        bool history = false;
        int historyLines = 0;  // SnapScreen: the history lines asked for
        uint64_t query = 0;    // Query: the callback's key
        std::chrono::steady_clock::time_point sent{};
    };
    struct Block {
        std::string number;
        std::vector<Bytes> lines;
        size_t bytes = 0;
        // This many lines are content whatever they look like: a pane's screen can hold a line
        // that reads like the end of the reply.
        size_t content = 0;
        bool ours = true;  // a reply to a command of this client
    };

    void deliver(TmuxEvent event);
    void fail(std::string why);
    void command(Pending pending, std::string_view text);
    void startControl();
    void controlData(std::span<const uint8_t> bytes);
    void handleLine(std::span<const uint8_t> line);
    void finishBlock(std::vector<Bytes> lines, bool error);
    void notification(std::span<const uint8_t> line);
    void paneOutput(std::span<const uint8_t> line);
    void refresh();
    void applyPanes(const std::vector<PaneInfo>& rows);
    void sendPauseAfter();
    void sendClientSize();
    void flowControl(std::string_view keyword, std::span<const uint8_t> line);
    void snapshotPart(const Pending& p, std::vector<Bytes> lines, bool error);
    size_t expectedLines() const;
    void notificationsIn(const std::vector<Bytes>& lines);
    void dropQueries();

    std::function<void(std::span<const uint8_t>)> send_;
    bool inControl_ = false;
    bool failed_ = false;  // the client ended the connection: input is dropped, nothing is sent
    Bytes loginBuffer_;
    Bytes line_;
    std::optional<Block> block_;
    bool ready_ = false;
    std::deque<Pending> pending_;
    int cols_ = 80;
    int rows_ = 24;
    std::map<uint32_t, PaneSize> known_;  // the panes of the last listing, with their sizes
    bool inflight_ = false;
    bool dirty_ = false;
    std::vector<WinInfo> windows_;
    bool wantSessions_ = false;
    bool sessionsChangedLast_ = false;  // the last notification was %sessions-changed
    bool sessionsInflight_ = false;  // a session listing is outstanding
    bool sessionsDirty_ = false;     // and another is wanted when it is in
    std::string version_;
    std::string sessionId_;                 // "$N" from the last %session-changed
    std::optional<PaneSnapshot> building_;  // the snapshot whose parts are coming in
    int pauseAfter_ = 0;
    std::map<uint32_t, int> resumeHistory_;
    std::map<uint64_t, Reply> queries_;
    uint64_t nextQuery_ = 1;  // history the snapshot after a pane's %continue takes
    int pauseSent_ = 0;  // the pause-after that tmux has
    // tmux may run the first commands before it has attached this client, and then refuses
    // the client's settings ("no current client"): they go again at %session-changed.
    bool settingsFailed_ = false;
};

}  // namespace orvane
