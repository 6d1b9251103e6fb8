// The content of every window: the glass card with its chrome, the numbered tabs, each with
// one pane or two stacked panes, and the window jobs a system frame would do (moving,
// resizing, buttons). Local windows run login shells, plain-server windows ssh sessions.
#pragma once

#include "CloseQuestion.h"
#include "GlassDrawing.h"
#include "Look.h"
#include "PaneEdits.h"
#include "PickerView.h"
#include "TmuxLink.h"
#include "ServerList.h"
#include "ServerStore.h"
#include "SessionState.h"
#include "TerminalView.h"
#include "WindowChrome.h"
#include "WindowShortcuts.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QKeyEvent;
class QTimer;

namespace orvane {

class ReconnectOverlay;
class TabControl;

struct TabModel {
    std::vector<QPointer<TerminalView>> panes;
    int focus = 0;
    std::optional<std::string> name;
    std::string lastCommand;
    std::string fallbackName;
    // Its tree of splits, whose pane ids are the panes' paneID (tmux's in a tmux tab, the
    // window's own in a local one), and the pane zoomed to the whole tab (the others are hidden).
    PaneNode layout;
    std::optional<uint32_t> zoomed;
    bool bell = false;  // a bell rang in it while it was not shown; the strip marks it

    int focusIndex() const { return std::clamp(focus, 0, std::max(int(panes.size()) - 1, 0)); }
    TerminalView* focusedPane() const { return panes.empty() ? nullptr : panes[size_t(focusIndex())].data(); }
    // The index of the pane with that id.
    std::optional<size_t> indexOf(uint32_t id) const;
    // What the strip shows: the user's name, else the program's title, else the running
    // command, else the shell.
    std::string displayTitle() const;
    // Where pane i lies in the tab's grid: its cells in the tree, the whole grid when it is
    // zoomed; none when another pane is.
    std::optional<CellRect> cellsOf(size_t i) const;
    // Whether pane i is shown: every pane, unless another one is zoomed.
    bool shows(size_t i) const;
};

// The login shell's file name, for tabs that know nothing better.
std::string shellName();

class GlassView : public QWidget {
    Q_OBJECT
public:
    // A tmux server's window attaches to `session` when given (for this machine's tmux: making it
    // when it is missing), else as the server list opens it.
    GlassView(std::optional<Server> server, std::optional<QString> directory,
              std::optional<std::string> session = std::nullopt, QWidget* parent = nullptr);
    ~GlassView() override;

    // Window-level actions.
    void newTab();
    void splitPane();
    void addTab(std::optional<QString> directory);
    void selectTab(int index);
    // splitPane puts a new pane below the focused one. Closing a tab or the focused pane asks
    // first while a program other than the shell runs there.
    void closeTab(int index);
    void closeFocused();
    // Whether the window may close: asks when a pane's shell runs a program.
    bool mayCloseWindow();
    // The sessions of every pane; none in a tmux window.
    std::vector<const PaneSession*> localSessions() const;
    // Answers the question before closing in place of the dialog; tests set it.
    CloseAnswer confirmClose;
    void layoutPanes();
    TerminalView* makePane();
    std::optional<QString> focusedDirectory() const;
    void changeFontSize(double size);
    // The user's terminal settings as they now are, applied to every pane of the window.
    void applyTerminalSettings(const TerminalSettings& settings);
    void teardown();
    // Applies a shortcut; false when it does not apply here (the key goes on to the pane).
    bool perform(const ShortcutMatch& match);

    const std::vector<std::unique_ptr<TabModel>>& tabs() const { return tabs_; }
    int active() const { return active_; }
    int number() const { return number_; }
    int glowIndex() const { return glowIndex_; }
    const Look& look() const { return look_; }
    std::string windowTitle() const;

    // Geometry, in view coordinates.
    bool fullScreen() const;
    // In full screen or without a compositing manager the card fills the view, square.
    bool edgeToEdge() const;
    QRectF card() const;
    QRectF content() const;
    QRectF trafficLights() const;
    QRectF palette() const;
    double cornerRadius() const;

    // What the window would bring back in the next session (GlassViewSession.cpp): its kind, its
    // server and session, its tabs with their panes' folders (read from the shells now), names
    // the user gave them, the active tab. The frame is the window's business.
    SavedWindow sessionState() const;
    // Makes the tabs of a saved local or plain-shell window: the first tab the view opened takes
    // the first saved one (its panes, name, focus, zoom), the others are added. Nothing in a tmux
    // window.
    void restoreTabs(const std::vector<SavedTab>& tabs, int active);
    // Run when what sessionState() gives may have changed: tabs, splits, names, the tmux session,
    // and after each look at the shells (their folders change without telling).
    std::function<void()> onSessionChanged;

    // Set by the application.
    std::function<void()> onNewWindow;
    // Opens a new window for a server (the application's openWindow).
    std::function<void(const Server&)> onOpenServer;

    // The server and session lists in the picker overlay.
    void showServers();
    void showSessions();
    PickerView* openPicker(bool sessions);
    void closePicker();
    PickerView* picker() const { return picker_; }
    bool sessionsOpen() const { return sessionsOpen_; }
    void fillSessions();
    // Tab names from the process table, once a second; the tmux offer.
    void pollCommands();
    void applyCommands(const std::vector<int>& pids, const std::map<int, std::string>& names);
    void renameTab();
    void offerTmuxUpgrade();
    // The tmux offer's answer; tests replace it.
    std::function<bool()> confirmTmuxSwitch;
    // Turns an ordinary one-pane window into one bound to the local tmux server.
    void switchToLocalTmux();
    ServerStore& serverStore();
    // The dialogs; tests replace them.
    struct ServerFields {
        std::string name;
        std::string target;
        bool tmux = true;
        SSHClientChoice client = SSHClientChoice::userDefault;
    };
    std::function<std::optional<ServerFields>(const std::optional<Server>&)> editServer;
    std::function<std::optional<std::string>(const QString& title, const QString& placeholder,
                                             const QString& initial)>
        askText;
    // The application menu, opened from the window number and by a right click on the strip.
    std::function<void(QPoint globalPos)> onShowMenu;

    // tmux mode.
    void attachTmux(std::shared_ptr<ByteTransport> transport, const Server& server, const std::string& session);
    void handleEvent(const TmuxEvent& event);
    TmuxLink* link() const { return link_.get(); }
    // What the window shows over its panes while its tmux link is down; none while it is up.
    const ReconnectOverlay* reconnectOverlay() const;
    // Columns and rows of the content area in the panes' cells: a local tab's grid, the tmux
    // client size.
    TerminalView::Grid contentGridSize() const;

    void setLook(const Look& look);
    void cycleGlow();
    void showLook();
    // Divider drags, for tests as well as the mouse: a press in a divider's grab rectangle starts
    // one, moves drag it, the release ends it. dragDivider(y) drags the first top-bottom divider.
    // A local tab's tree changes at once; a tmux tab's dividers resize tmux's panes
    // (GlassViewPanes.cpp).
    struct DividerHandle {
        QRectF rect;
        Axis axis;
    };
    std::vector<DividerHandle> dividerHandles() const;
    bool beginDividerDrag(QPointF p);
    void dragDivider(QPointF p);
    void dragDivider(double y);
    void endDividerDrag();
    // The active tab's panes: the focus to the neighbour in a direction, a new pane beside or
    // below the focused one, the focused pane zoomed or back. False where they do not apply.
    bool moveFocus(Direction direction);
    bool splitFocused(Axis axis);
    bool toggleZoom();
    // The tab strip as drawn now (GlassViewStrip.cpp): the active tab brought into view when
    // it, the tabs or the width changed. The wheel over it and the marks of hidden tabs choose
    // a tab, so the active one never leaves it.
    TabStripLayout stripLayout();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    friend class LocalTabs;
    friend class TmuxTabs;
    void sessionChanged();
    void paneFocused(TerminalView* pane);
    void paneTitleChanged(const std::string& title);
    // GlassViewAlerts.cpp: the bell and desktop notifications of a pane.
    void paneBell(TerminalView* pane);
    void paneNotified(TerminalView* pane, const DesktopNotification& note);
    void bringToFront(TerminalView* pane);
    std::optional<size_t> tabOf(const TerminalView* pane) const;
    std::map<const TerminalView*, std::chrono::steady_clock::time_point> notified_;
    std::chrono::steady_clock::time_point lastBell_;
    void removePane(TabModel& tab, TerminalView* pane);
    void showTabPanes(const TabModel& tab);
    // Local tabs (LocalTabs.cpp). A new pane of a tab at `id` in its tree, its shell started in
    // `directory`; a pane taken out of its tab's tree, its cells to its neighbours, the focus to
    // the pane focused before it; a shell that ended.
    TerminalView* addLocalPane(TabModel& tab, uint32_t id, std::optional<QString> directory);
    void dropLocalPane(TabModel& tab, TerminalView* pane);
    void dropTab(int index);
    void paneExited(TerminalView* pane);
    bool mayClose(const std::vector<QPointer<TerminalView>>& panes, ClosePlace place);
    void focusPane(TabModel& tab);
    void applyLookToPanes();
    void saveWindowFrame();
    void updateCursor(QPointF p);
    void applyLayout(const std::vector<WinView>& wins, const std::vector<PaneSize>& sizes);
    TerminalView* makeTmuxPane(uint32_t id);
    // Screens, history and flow control of tmux panes (GlassViewTmuxScreens.cpp).
    void paneSnapshot(const PaneSnapshot& snapshot);
    void fetchHistory(const std::vector<uint32_t>& fresh);
    // Whether output for a pane is shown: false while it is paused for flooding the stream.
    bool admitOutput(uint32_t pane, size_t bytes, uint64_t ageMs);
    void panePaused(uint32_t pane, bool paused);
    void typedIntoPane(uint32_t pane);
    void flowTick();
    void armFlowTimer();
    void connectionClosed();
    void releaseLinkAndClose();
    // The one-time hint that Ctrl+B (tmux's prefix) goes to the program.
    void prefixHint(uint32_t pane);
    // Panes in a tmux mode (GlassViewTmuxModes.cpp): which ones, marked; keys typed there sent
    // by name, and a binding's prompt asked here, so no command of this window waits on tmux.
    void queryModes(std::optional<uint32_t> pane);
    void modesListed(const std::vector<std::string>& rows, std::optional<uint32_t> pane);
    void typeInMode(uint32_t pane, std::span<const uint8_t> bytes);
    void leaveMode(uint32_t pane);  // tmux says the pane left its mode
    void keyTableArrived(const std::string& table, std::map<std::string, std::string> keys);
    void promptKey(uint32_t pane, const std::string& key);
    void showMode(uint32_t pane);
    // tmux draws copy mode only on its own terminals: the pane's view is scrolled back as far
    // as copy mode looks, and its position shown with the mark.
    void followCopyMode(uint32_t pane);
    void watchReplies();
    // ORVANE_PANES: rewritten at most ten times a second after output and layout changes.
    void schedulePanesDump();
    void writePanesDump();
    void runLinked(const std::string& command);
    bool shortcutApplies(WindowAction action) const;
    // The resize-pane a divider drag last wanted goes out, at most one a frame.
    void sendResize();
    // Runs `kill` (a tmux pane's or window's) once tmux answered `ask` with what runs there and
    // the user agreed, where a program other than a shell does.
    void killAfterAsking(const std::string& ask, const std::string& kill, ClosePlace place);
    // Re-attaching after the link ended without tmux ending it (GlassViewReconnect.cpp).
    std::unique_ptr<TmuxLink> bindLink(std::shared_ptr<ByteTransport> transport, const Server& server,
                                         const std::string& session);
    bool canReattach() const;
    void linkLost(const std::string& reason);
    void retryTick();
    void retryLink();
    void reattachEnded();
    void reattached();
    void giveUpLink(const std::string& message);
    void showLinkState();
    // Shows the overlay over the panes with these lines.
    void showOverlay(const QStringList& lines);
    // A key pressed while the link is down: taken (true), and it retries at once.
    bool linkDownKey(const QKeyEvent& key);

    std::unique_ptr<TabControl> control_;  // what the tabs are asked to do: LocalTabs or TmuxTabs
    std::vector<std::unique_ptr<TabModel>> tabs_;
    int active_ = 0;
    int glowIndex_ = 0;
    int number_ = 1;
    std::optional<int> hover_;
    TabStripLayout strip_;
    TabStripInputs stripInputs() const;
    bool stripMarkPressed(QPointF p);
    int stripFirst_ = 0;
    // What the strip last showed the active tab for: its index, the number of tabs, the width.
    std::tuple<int, size_t, int> stripShown_{-1, 0, 0};
    double stripWheel_ = 0;
    QStringList drawnTitles_;
    // The glass as last drawn, and what it was drawn for.
    QPixmap glass_;
    GlassInputs glassKey_;
    bool draggingDivider_ = false;
    std::optional<ResizeEdges> resizeEdges_;
    QRect resizeStartFrame_;
    QPoint resizeStartMouse_;
    std::optional<Server> plainServer_;
    std::string askedSession_; // the tmux session this window was opened for; empty: any
    Look look_;
    bool tornDown_ = false;
    std::unique_ptr<TmuxLink> link_;
    QSizeF cell_{8, 16};  // the panes' cell size (one font for the window): the grid's unit
    // The divider being dragged (its index among the active tab's), and the resize-pane last
    // wanted and last sent: at most one goes out per frame.
    std::optional<size_t> dragged_;
    std::optional<PaneResize> wantedResize_;
    std::optional<PaneResize> sentResize_;
    bool resizeThrottled_ = false;
    std::vector<uint32_t> recentPanes_;  // panes the user chose, latest first
    void notePaneChosen(uint32_t id);
    uint32_t nextPaneId_ = 0;           // a local window's own pane ids
    bool keepFocus_ = false;            // set while Qt moves the focus by itself
    QPointer<PickerView> picker_;
    bool sessionsOpen_ = false;
    QTimer* commandTimer_ = nullptr;
    bool tmuxUpgradeOffered_ = false;
    std::unique_ptr<ServerStore> serverStore_;
    bool panesDumpPending_ = false;
    QTimer* flowTimer_ = nullptr;
    QTimer* replyWatch_ = nullptr;  // gives up on a link whose replies stopped coming  // looks at and resumes paused tmux panes while there are any
    QPointer<ReconnectOverlay> reconnectOverlay_;
    QTimer* retryTimer_ = nullptr;
    int retryAttempt_ = 0;  // re-attach attempts since the link last worked
    int retryIn_ = 0;       // seconds to the next one
    std::string retryReason_;
    std::vector<QPointer<TerminalView>> stalePanes_;  // the lost link's panes, shown until tmux's come
    void fillServers();
};

}  // namespace orvane
