// The application: opens and tracks the windows, builds the menu and the tray menu, takes
// folder requests from other programs and runs the automation of the environment.
#pragma once

#include "FileWatch.h"
#include "ServerList.h"
#include "SessionState.h"
#include "TerminalSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMenu;
class QTimer;
class QSystemTrayIcon;

namespace orvane {

class GlassView;
class GlassWindow;

// Automation actions from ORVANE_ACTIONS: pieces between commas, empty ones dropped, not trimmed.
std::vector<QString> splitActions(const QString& value);
// The message a folder request gets when the folder does not exist.
inline const char* const kMissingFolder = "Orvane couldn't find that folder.";

class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWindows = 6;

    AppDelegate();
    ~AppDelegate() override;

    // Start-up: menu, tray, the first windows or a folder, automation. A folder from the command
    // line (with true: as a tab of the front window) takes the place of the first window, as
    // ORVANE_TEST_FOLDER_SERVICE and ORVANE_CONNECT do. Without such a request the windows of the
    // last session come back (unless the user default restoreSession is false); without any, one
    // window opens.
    void start(std::optional<std::pair<QString, bool>> folder = std::nullopt);

    // A new window; `restored` gives it the frame, tabs and session of a saved window.
    GlassWindow* openWindow(std::optional<Server> server, std::optional<QString> directory,
                            const SavedWindow* restored = nullptr);
    // Opens the windows of a saved session, the one worked in last in front; those whose server
    // is gone are left out. How many opened.
    int restoreSession(const SavedSession& session);
    // The open windows as a session, in the order of their numbers.
    SavedSession currentSession() const;
    // The session file: "session.json" in the data folder.
    static QString sessionPath();
    // Writes the open windows to the session file when they differ from what it holds. Once
    // `last` is set (quitting, the desktop session ending) later changes are not written: the
    // windows closing on the way out stay in it.
    void saveSession(bool last = false);
    void openDefaultWindow();
    // Opens a folder in a new window or as a tab of the most recently active window; false when it
    // does not exist.
    bool openFolder(const QString& path, bool asTab);

    void newWindow() { openWindow(std::nullopt, std::nullopt); }
    void quitOrCloseWindow();
    // Quits, once the user agreed to end the programs still running in any window's shells.
    void quit();
    // Answers the question before quitting in place of the dialog; tests set it.
    std::function<bool(const QString& question)> confirmQuit;
    void minimizeWindow();
    void zoomWindow();
    void showAbout();
    void showHelp();
    void runAction(const QString& action);
    void takeSnapshot(const QString& path);

    const std::vector<QPointer<GlassWindow>>& windows() const { return windows_; }
    QMenu* mainMenu() const { return menu_; }
    // The tray menu's items, built afresh: one per window, a separator, "New Window".
    void fillTrayMenu(QMenu* menu);

private:
    static GlassView* viewOf(GlassWindow* window);
    GlassWindow* keyOrLastWindow() const;
    // The active window, else the one active last, else the newest.
    GlassWindow* mostRecentlyActiveWindow() const;
    void closeWindow(GlassWindow* window);
    void runViewAction(GlassView* view, const QString& action);
    void buildMainMenu();
    void writeCount();
    // The settings file changed: open windows take up the terminal settings that differ.
    void settingsChanged();
    // The open windows changed (a window, a tab, a folder, a frame): saved a second later.
    void scheduleSessionSave();
    // Reads the session file; none when restoring is off, the file is missing or unusable.
    std::optional<SavedSession> readSession();

    std::vector<QPointer<GlassWindow>> windows_;
    bool quitting_ = false; // agreed: the windows close without asking again
    QMenu* menu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    TerminalSettings terminalSettings_;
    std::unique_ptr<FileWatch> settingsWatch_;
    bool restoreSession_ = true;     // the user default restoreSession
    QTimer* sessionTimer_ = nullptr; // the pending save
    bool sessionFinal_ = false;      // the last save was made: the session is over
    std::string sessionText_;        // what the session file holds
};

}  // namespace orvane
