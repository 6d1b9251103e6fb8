/*
 * Draws a translucent "glass" card with window buttons and a tab strip, and lays out TerminalView
 * panes on a cell grid inside the card's content rectangle. Tabs are TabModel objects in tabs_,
 * with active_ indexing the one shown. Creating, closing, focusing and fitting tabs goes through
 * control_, which the constructor sets to LocalTabs. Pane callbacks hold QPointers, so a callback
 * arriving after the view or pane is gone does nothing. The painted glass is cached in a pixmap
 * keyed by its inputs. When ORVANE_PANES is set, the front view writes its active tab's panes to
 * that file as JSON, debounced to 100 ms.
 */
#include "GlassView.h"

#include "GlassDrawing.h"
#include "GlassWindow.h"
#include "TabControl.h"
#include "Glow.h"
#include "ReconnectOverlay.h"
#include "SSHClients.h"
#include "AtomicFile.h"
#include "Compositor.h"
#include "LookController.h"
#include "PanesDump.h"
#include "Transports.h"
#include "UserDefaults.h"
#include "WindowFrames.h"
#include "WindowRegistry.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdlib>

namespace orvane {

// Precedence: the user's non-empty name, then the focused pane's terminal title, then the last
// command, then fallbackName.
std::string TabModel::displayTitle() const
{
    if (name && !name->empty())
        return *name;
    if (const TerminalView* pane = focusedPane(); pane && !pane->term.title.empty())
        return pane->term.title;
    if (!lastCommand.empty())
        return lastCommand;
    return fallbackName;
}

// Linear search that skips null entries, i.e. panes already destroyed.
std::optional<size_t> TabModel::indexOf(uint32_t id) const
{
    for (size_t i = 0; i < panes.size(); ++i)
        if (panes[i] && panes[i]->paneID == id)
            return i;
    return std::nullopt;
}

// Nothing for an index out of range, a destroyed pane, a pane without an id, or a hidden one. A
// zoomed tab gives its shown pane the whole grid.
std::optional<CellRect> TabModel::cellsOf(size_t i) const
{
    if (i >= panes.size() || !panes[i] || !panes[i]->paneID || !shows(i))
        return std::nullopt;
    if (zoomed)
        return layout.cells;
    return paneCells(layout, *panes[i]->paneID);
}

std::string shellName()
{
    // Worked out once per process. For example, SHELL=/usr/bin/fish gives "fish", a value without
    // a slash is kept whole, and an unset SHELL gives "zsh".
    static const std::string name = [] {
        const char* shell = std::getenv("SHELL");
        if (!shell)
            return std::string("zsh");
        const std::string s = shell;
        return s.substr(s.rfind('/') == std::string::npos ? 0 : s.rfind('/') + 1);
    }();
    return name;
}

// Four cases: no server opens a local tab; a server without tmux is remembered in plainServer_ and
// opened as a tab; tmux with an empty target attaches to local tmux; otherwise remote tmux
// attaches to a session named by the argument, then ORVANE_SESSION, then "orvane".
GlassView::GlassView(std::optional<Server> server, std::optional<QString> directory,
                     std::optional<std::string> session, QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // A compositing manager starting or stopping moves the card's edges.
    connect(&CompositorWatch::shared(), &CompositorWatch::compositedChanged, this, [this] {
        layoutPanes();
        update();
    });
    // Registration comes first because the window number keys the saved look and the frame.
    const WindowRegistry::Entry entry = WindowRegistry::shared().registerView(this);
    number_ = entry.number;
    glowIndex_ = entry.glow;
    look_ = Look::load(number_);
    control_ = std::make_unique<LocalTabs>(*this);
    if (!server) {
        addTab(directory);
    } else if (!server->tmux) {
        plainServer_ = server;
        addTab(directory);
    } else if (server->target.empty()) {
        // Local tmux: attach when this machine's tmux server already has sessions; to a named
        // session when one is given, made when it is missing.
        if (session && validSession(*session))
            askedSession_ = *session;
        // With no session asked for, the attachment is labelled "local".
        attachTmux(
            std::make_shared<LocalTmuxTransport>(LocalTmuxTransport::Start::AttachOrNew, askedSession_),
            *server, askedSession_.empty() ? "local" : askedSession_);
    } else {
        const QString fromEnv = qEnvironmentVariable("ORVANE_SESSION");
        const std::string name = session                                       ? *session
                                 : qEnvironmentVariableIsSet("ORVANE_SESSION") ? fromEnv.toStdString()
                                                                               : "orvane";
        // A name that validSession rejects attaches nothing.
        if (validSession(name)) {
            askedSession_ = name;
            attachTmux(tmuxTransport(*server, name), *server, name);
        }
    }
}

GlassView::~GlassView()
{
    // teardown() guards itself, so an earlier explicit call makes this one a no-op.
    teardown();
}

// MARK: geometry

bool GlassView::fullScreen() const
{
    return window() && window()->isFullScreen();
}

bool GlassView::edgeToEdge() const
{
    // Full screen or no compositor leaves no transparent margin to draw around, so the card fills
    // the widget.
    return fullScreen() || !CompositorWatch::shared().composited();
}

QRectF GlassView::card() const
{
    const bool edge = edgeToEdge();
    // The margins are 26 on the left, top and right and 40 at the bottom. For example, an 800×600
    // widget gives the card (26,26,748,534), and each side is at least 1.
    const double b = edge ? 0 : 26, e = edge ? 0 : 40;
    return QRectF(b, b, std::max(1.0, width() - 2 * b), std::max(1.0, height() - b - e));
}

QRectF GlassView::content() const
{
    const QRectF c = card();
    // Insets of 26 at the sides, 56 at the top for the strip, and 16 at the bottom. The card
    // (26,26,748,534) gives the content (52,82,696,462).
    return QRectF(c.left() + 26, c.top() + 56, c.width() - 52, c.height() - 72);
}

QRectF GlassView::trafficLights() const
{
    const QRectF c = card();
    return QRectF(c.left() + 20, c.top() + 20, 74, 26);
}

QRectF GlassView::palette() const
{
    const QRectF c = card();
    return QRectF(c.right() - 60, c.top() + 20, 40, 26);
}

double GlassView::cornerRadius() const
{
    const QRectF c = card();
    // At most 36, but never more than half the card's width or height. It is 0 when edge to edge.
    return edgeToEdge() ? 0 : std::min({36.0, c.width() / 2, c.height() / 2});
}

// MARK: panes and tabs

TerminalView* GlassView::makePane()
{
    auto* pane = new TerminalView(this);
    pane->setFontSize(storedFontSize());
    // cell_ follows the newest pane's cell size and later gives grid sizes in cells.
    cell_ = QSizeF(pane->cellWidth(), pane->cellHeight());
    const PaneLook pl = look_.paneLook(glowIndex_);
    pane->lightBackground = pl.lightBackground;
    pane->promptColor = pl.promptColor;
    pane->backgroundColor = pl.background;
    // Callbacks capture weak pointers, so a pane that outlives the view, or the other way round,
    // calls nothing.
    const QPointer<GlassView> view(this);
    const QPointer<TerminalView> weakPane(pane);
    pane->onExit = [view, weakPane] {
        if (view && weakPane)
            view->paneExited(weakPane);
    };
    pane->onFocus = [view, weakPane] {
        if (view && weakPane)
            view->paneFocused(weakPane);
    };
    pane->onTitle = [view](const std::string& title) {
        if (view)
            view->paneTitleChanged(title);
    };
    pane->onBell = [view, weakPane] {
        if (view && weakPane)
            view->paneBell(weakPane);
    };
    pane->onNotify = [view, weakPane](const DesktopNotification& note) {
        if (view && weakPane)
            view->paneNotified(weakPane, note);
    };
    // onOutput is only hooked up when a panes dump is wanted.
    if (!qEnvironmentVariableIsEmpty("ORVANE_PANES"))
        pane->onOutput = [view] {
            if (view)
                view->schedulePanesDump();
        };
    connect(pane, &TerminalView::scrollIndicatorChanged, this, [this] {
        update();
        schedulePanesDump();
    });
    // The filter lets window shortcuts act before the pane gets the key.
    pane->installEventFilter(this);
    pane->show();
    return pane;
}

void GlassView::addTab(std::optional<QString> directory)
{
    control_->newTab(directory);
}

void GlassView::newTab()
{
    addTab(focusedDirectory());
}

std::optional<QString> GlassView::focusedDirectory() const
{
    if (tabs_.empty())
        return std::nullopt;
    const TerminalView* pane = tabs_[size_t(active_)]->focusedPane();
    if (!pane)
        return std::nullopt;
    // The folder the shell said it is in (OSC 7), when it is on this machine and still there.
    const QString host = QString::fromStdString(pane->term.folderHost);
    // The shell's folder is used only in a local view (no plain server, no tmux link), from this
    // host, and when it still exists. Otherwise the session's working directory is used, if any.
    if (!pane->term.folder.empty() && !plainServer_ && !link_ &&
        (host.isEmpty() || host == QStringLiteral("localhost") || host == QSysInfo::machineHostName()) &&
        QFileInfo(QString::fromStdString(pane->term.folder)).isDir())
        return QString::fromStdString(pane->term.folder);
    const auto dir = pane->session ? pane->session->workingDirectory() : std::nullopt;
    return dir ? std::optional(QString::fromStdString(*dir)) : std::nullopt;
}

void GlassView::focusPane(TabModel& tab)
{
    if (TerminalView* pane = tab.focusedPane(); pane && window())
        pane->setFocus(Qt::OtherFocusReason);
}

void GlassView::selectTab(int index)
{
    if (index < 0 || index >= int(tabs_.size()))
        return;
    // control_ is told only of a real change. The bookkeeping below still runs for the current
    // tab, for example to clear its bell.
    if (index != active_)
        control_->tabChosen(index);
    active_ = index;
    tabs_[size_t(index)]->bell = false;
    stripShown_ = {-1, 0, 0}; // the strip brings the chosen tab into view
    // Every tab's panes are walked, so leaving a tab hides its panes and the chosen tab shows only
    // those it shows.
    for (size_t t = 0; t < tabs_.size(); ++t)
        for (size_t i = 0; i < tabs_[t]->panes.size(); ++i)
            if (TerminalView* pane = tabs_[t]->panes[i])
                pane->setVisible(int(t) == index && tabs_[t]->shows(i));
    layoutPanes();
    focusPane(*tabs_[size_t(index)]);
    update();
    sessionChanged();
}

void GlassView::removePane(TabModel& tab, TerminalView* pane)
{
    // The session ends before the pane leaves the tab. deleteLater defers the delete to the event
    // loop, so code still running on this pane sees a live object.
    pane->endSession();
    std::erase(tab.panes, QPointer<TerminalView>(pane));
    pane->hide();
    pane->deleteLater();
}

std::vector<const PaneSession*> GlassView::localSessions() const
{
    std::vector<const PaneSession*> sessions;
    // A tmux-linked view reports no local sessions.
    if (link_)
        return sessions;
    for (const auto& tab : tabs_)
        for (const TerminalView* pane : tab->panes)
            if (pane && pane->session)
                sessions.push_back(pane->session.get());
    return sessions;
}

bool GlassView::mayCloseWindow()
{
    return confirmClosing(this, localSessions(), ClosePlace::Window, confirmClose);
}

void GlassView::closeTab(int index)
{
    control_->closeTab(index);
}

void GlassView::sessionChanged()
{
    // No notification after teardown, when the callback's owner may be gone.
    if (tornDown_)
        return;
    // The callback is copied first, so it may reassign onSessionChanged while it runs.
    if (const auto changed = onSessionChanged)
        changed();
}

SavedWindow GlassView::sessionState() const
{
    return control_->describe();
}

void GlassView::splitPane()
{
    if (!tabs_.empty())
        splitFocused(Axis::TopBottom);
}

void GlassView::closeFocused()
{
    control_->closeFocused();
}

void GlassView::layoutPanes()
{
    if (tabs_.empty())
        return;
    schedulePanesDump();
    TabModel& tab = *tabs_[size_t(active_)];
    // An 8×16 cell is assumed when the first pane is missing.
    const double h = tab.panes.empty() || !tab.panes[0] ? 16 : tab.panes[0]->cellHeight();
    const double w = tab.panes.empty() || !tab.panes[0] ? 8 : tab.panes[0]->cellWidth();
    const QRectF area = content();
    // The grid is fitted before reading cell rectangles, so the layout matches the current content
    // size.
    control_->fit(contentGridSize());
    for (size_t i = 0; i < tab.panes.size(); ++i) {
        const auto cells = tab.cellsOf(i);
        if (!tab.panes[i])
            continue;
        if (!cells) {
            // A tmux window's login pane, before tmux's layout: the whole content.
            if (tab.panes.size() == 1)
                tab.panes[i]->setGeometry(area.toAlignedRect());
            continue;
        }
        // For example, cells 8×16, area origin (52,82) and cells x=10 y=5 cols=40 rows=20 give the
        // frame (132,162,320,320).
        QRectF frame(area.left() + cells->x * w, area.top() + cells->y * h, cells->cols * w, cells->rows * h);
        // A local pane at the grid's right or bottom edge reaches the content's: its
        // background covers what is less than a cell.
        if (!link_ && cells->x + cells->cols >= tab.layout.cells.cols)
            frame.setRight(area.right());
        if (!link_ && cells->y + cells->rows >= tab.layout.cells.rows)
            frame.setBottom(area.bottom());
        tab.panes[i]->setGeometry(frame.toAlignedRect());
    }
    update();
}

void GlassView::paneFocused(TerminalView* pane)
{
    // keepFocus_ makes focus changes leave the tab's focus index as it is.
    if (keepFocus_)
        return;
    schedulePanesDump();
    if (tabs_.empty())
        return;
    TabModel& tab = *tabs_[size_t(active_)];
    const auto it = std::find(tab.panes.begin(), tab.panes.end(), QPointer<TerminalView>(pane));
    if (it != tab.panes.end()) {
        tab.focus = int(it - tab.panes.begin());
        // Only local views record the chosen pane here; a click in a tmux view is passed on
        // through control_->focus in eventFilter.
        if (!link_ && pane->paneID)
            notePaneChosen(*pane->paneID);
        update();
    }
}

void GlassView::paneTitleChanged(const std::string& title)
{
    schedulePanesDump();
    // Redraw the chrome only when a tab title changed.
    QStringList titles;
    for (const auto& tab : tabs_)
        titles << QString::fromStdString(tab->displayTitle());
    // drawnTitles_ is what the last strip paint showed, so an unchanged set of titles causes no
    // repaint.
    if (titles != drawnTitles_)
        update();
    if (tabs_.empty() || !window())
        return;
    const TerminalView* focused = tabs_[size_t(active_)]->focusedPane();
    // Only a title from the pane that has keyboard focus renames the window.
    if (focused && focused->hasFocus() && !title.empty())
        window()->setWindowTitle(QString::fromStdString(title));
}

std::string GlassView::windowTitle() const
{
    std::string title = std::to_string(number_) + "  ";
    if (active_ >= 0 && active_ < int(tabs_.size()))
        title += tabs_[size_t(active_)]->displayTitle();
    return title;
}

void GlassView::changeFontSize(double size)
{
    storeFontSize(size);
    // The size is read back from storage, so the panes get what storeFontSize kept.
    const double applied = storedFontSize();
    for (auto& tab : tabs_)
        for (auto& pane : tab->panes)
            if (pane) {
                pane->setFontSize(applied);
                // A tmux window's client size is counted in cells of the new size.
                cell_ = QSizeF(pane->cellWidth(), pane->cellHeight());
            }
    layoutPanes();
}

void GlassView::applyTerminalSettings(const TerminalSettings& settings)
{
    // A tmux window's panes keep at least the history tmux itself keeps.
    const int minimumScrollback = link_ ? link_->historyLines : 0;
    for (auto& tab : tabs_)
        for (auto& pane : tab->panes)
            if (pane) {
                pane->applySettings(settings, minimumScrollback);
                cell_ = QSizeF(pane->cellWidth(), pane->cellHeight());
            }
    layoutPanes();
}

void GlassView::teardown()
{
    // Runs at most once, from the destructor or earlier. It stops polling and the transport, ends
    // every pane's session, then unregisters the window.
    if (tornDown_)
        return;
    tornDown_ = true;
    if (commandTimer_)
        commandTimer_->stop();
    if (link_)
        link_->transport->stop();
    for (auto& tab : tabs_)
        for (auto& pane : tab->panes)
            if (pane)
                pane->endSession();
    WindowRegistry::shared().unregister(this);
}

bool GlassView::perform(const ShortcutMatch& m)
{
    const int n = int(tabs_.size());
    switch (m.action) {
    case WindowAction::ShowServers:
        showServers();
        return true;
    case WindowAction::ShowSessions:
        showSessions();
        return true;
    case WindowAction::ShowLook:
        showLook();
        return true;
    case WindowAction::NewTab:
        newTab();
        return true;
    case WindowAction::SplitPane:
        splitPane();
        return true;
    case WindowAction::SplitBeside:
        return splitFocused(Axis::LeftRight);
    case WindowAction::ZoomPane:
        return toggleZoom();
    case WindowAction::PreviousPrompt:
    case WindowAction::NextPrompt:
    case WindowAction::SelectOutput: {
        // Without marks to go by, the key is the program's.
        TerminalView* pane = tabs_.empty() ? nullptr : tabs_[size_t(active_)]->focusedPane();
        if (!pane || pane->term.inAltScreen())
            return false;
        return m.action == WindowAction::SelectOutput ? pane->selectCommandOutput()
                                                      : pane->jumpToPrompt(m.action == WindowAction::PreviousPrompt);
    }
    case WindowAction::CloseFocused:
        closeFocused();
        return true;
    case WindowAction::NewWindow:
        if (onNewWindow)
            onNewWindow();
        return true;
    case WindowAction::SelectTab:
        // Out-of-range tabs are ignored, but the key still counts as handled.
        if (m.tab < n)
            selectTab(m.tab);
        return true;
    case WindowAction::PreviousTab:
        // Wraps around. For example, active_ 0 with 3 tabs gives (0+3-1)%3 = 2.
        if (n > 0)
            selectTab((active_ + n - 1) % n);
        return true;
    case WindowAction::NextTab:
        if (n > 0)
            selectTab((active_ + 1) % n);
        return true;
    case WindowAction::FontBigger:
    case WindowAction::FontSmaller:
    case WindowAction::FontReset: {
        // With no pane to measure, nothing changes, but the key is still consumed.
        if (n == 0 || tabs_[size_t(active_)]->panes.empty() || !tabs_[size_t(active_)]->panes[0])
            return true;
        const double size = tabs_[size_t(active_)]->panes[0]->fontSize();
        // The reset goes to 14. Otherwise the step is one point from the first pane's size.
        changeFontSize(m.action == WindowAction::FontReset  ? 14
                       : m.action == WindowAction::FontBigger ? size + 1
                                                              : size - 1);
        return true;
    }
    case WindowAction::ToggleFullScreen:
        if (auto* w = dynamic_cast<GlassWindow*>(window()))
            w->toggleFullScreen();
        return true;
    case WindowAction::FocusLeft:
        return moveFocus(Direction::Left);
    case WindowAction::FocusRight:
        return moveFocus(Direction::Right);
    case WindowAction::FocusUp:
        return moveFocus(Direction::Up);
    case WindowAction::FocusDown:
        return moveFocus(Direction::Down);
    }
    // Reached only for an action value outside the cases above.
    return false;
}

// MARK: look

void GlassView::applyLookToPanes()
{
    const PaneLook pl = look_.paneLook(glowIndex_);
    for (auto& tab : tabs_)
        for (auto& pane : tab->panes)
            if (pane) {
                pane->lightBackground = pl.lightBackground;
                pane->promptColor = pl.promptColor;
                pane->backgroundColor = pl.background;
                pane->lookChanged();
            }
    update();
}

void GlassView::setLook(const Look& look)
{
    look_ = look;
    look_.save(number_);
    applyLookToPanes();
}

void GlassView::cycleGlow()
{
    // The free function gives the next glow index and, when the look must change with it, a new
    // look.
    const GlowCycle next = orvane::cycleGlow(glowIndex_, look_);
    glowIndex_ = next.glowIndex;
    // The registry records the new glow index for this window.
    WindowRegistry::shared().setGlow(glowIndex_, this);
    if (next.lookChanged)
        setLook(next.look);
    else
        applyLookToPanes();
}

void GlassView::showLook()
{
    const QPointer<GlassView> view(this);
    // The popover may report a choice after the view is gone; the weak pointer drops it then.
    auto* popover = new LookController(look_, glowIndex_, [view](const Look& look) {
        if (view)
            view->setLook(look);
    });
    popover->popUp(this, palette());
}

// MARK: drawing

void GlassView::paintEvent(QPaintEvent* e)
{
    // The window title is kept as the number, two spaces and the active tab's title. It is set
    // only when it differs, so the repaint doesn't change it again.
    if (window() && window() != this) {
        const QString title = QString::fromStdString(windowTitle());
        if (window()->windowTitle() != title)
            window()->setWindowTitle(title);
    }
    QPainter p(this);
    GlassInputs in;
    in.card = card();
    in.radius = cornerRadius();
    in.trafficLights = trafficLights();
    in.palette = palette();
    in.fullScreen = fullScreen();
    in.opaque = !CompositorWatch::shared().composited();
    // A view without a window is painted as active.
    in.key = !window() || window()->isActiveWindow();
    in.glowIndex = glowIndex_;
    in.hover = hover_;
    in.look = look_;
    // The glass is drawn once for its inputs and size; repaints behind the panes (their output)
    // copy what they cover.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The pixmap is rebuilt only when the inputs, the pixel size or the scale change. For example,
    // 800×600 at ratio 1.5 gives a 1200×900 pixmap.
    if (glassKey_ != in || glass_.size() != pixels || glass_.devicePixelRatio() != ratio) {
        glass_ = QPixmap(pixels);
        glass_.setDevicePixelRatio(ratio);
        glass_.fill(Qt::transparent);
        QPainter gp(&glass_);
        gp.setRenderHint(QPainter::Antialiasing);
        drawGlass(gp, in);
        glassKey_ = in;
    }
    // Only the exposed rectangles are copied, their source scaled to device pixels.
    for (const QRect& r : e->region())
        p.drawPixmap(r, glass_, QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
    p.setRenderHint(QPainter::Antialiasing);

    // The strip runs from the card's top to the content's top: 56 pixels high.
    const QRectF strip = in.card.adjusted(0, 0, 0, content().top() - in.card.bottom());
    if (e->rect().intersects(strip.toAlignedRect())) {
        // The strip is laid out and drawn only when the repaint touches it. The rectangles kept in
        // strip_ are what the mouse handlers test.
        stripLayout();
        const TabStripInputs inputs = stripInputs();
        drawnTitles_ = inputs.titles;
        strip_ = drawTabStrip(p, inputs);
    }

    if (!tabs_.empty()) {
        const TabModel& tab = *tabs_[size_t(active_)];
        if (!tab.zoomed && tab.panes.size() > 1 && tab.panes[0]) {
            // The borders between panes: a line through the middle of each border cell's row or
            // column.
            const double w = tab.panes[0]->cellWidth(), h = tab.panes[0]->cellHeight();
            const QRectF area = content();
            for (const Divider& d : dividers(tab.layout)) {
                const CellRect& b = d.cells;
                const QRectF cell(area.left() + b.x * w, area.top() + b.y * h, b.cols * w, b.rows * h);
                drawBorder(p, cell, d.axis == Axis::LeftRight, glowIndex_);
            }
        }
        // Scroll indicators sit beside the panes, in the view's margin.
        for (const auto& pane : tab.panes) {
            if (!pane)
                continue;
            const QRectF r = pane->scrollIndicatorRect();
            if (r.isEmpty())
                continue;
            QColor c = pane->highlightColor();
            // The indicator is drawn in the pane's highlight colour at half opacity.
            c.setAlphaF(0.5f);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(r, 1.5, 1.5);
        }
    }
}

void GlassView::resizeEvent(QResizeEvent*)
{
    layoutPanes();
    // An open reconnect overlay is placed again for the new size.
    if (reconnectOverlay_)
        showLinkState();
    saveWindowFrame();
}

void GlassView::saveWindowFrame()
{
    QWidget* w = window();
    // A frame is saved only for a visible, normal top-level window; a full-screen, minimised or
    // hidden one, or a view without a separate window, saves nothing.
    if (!w || w == this || !w->isVisible() || w->isFullScreen() || w->isMinimized())
        return;
    saveFrame(w->geometry(), number_);
}

namespace {

// The window the user last brought to the front (the newest one until then): the one
// ORVANE_PANES describes.
QPointer<GlassView>& frontView()
{
    // A QPointer, so it goes null when that view is destroyed and the next view to schedule takes
    // over.
    static QPointer<GlassView> view;
    return view;
}

}  // namespace

void GlassView::schedulePanesDump()
{
    // One timer at a time per view: bursts of changes within 100 ms give a single write.
    if (panesDumpPending_ || qEnvironmentVariableIsEmpty("ORVANE_PANES"))
        return;
    // With no front view yet, the first view that schedules becomes it.
    if (!frontView())
        frontView() = this;
    panesDumpPending_ = true;
    QTimer::singleShot(100, this, [this] {
        panesDumpPending_ = false;
        writePanesDump();
    });
}

void GlassView::writePanesDump()
{
    const QByteArray path = qgetenv("ORVANE_PANES");
    // Only the front view writes, so several windows never overwrite each other's dump.
    if (path.isEmpty() || frontView() != this || tabs_.empty() || tornDown_)
        return;
    const TabModel& tab = *tabs_[size_t(active_)];
    const QRectF area = content();
    std::vector<PaneDump> panes;
    for (size_t i = 0; i < tab.panes.size(); ++i) {
        const TerminalView* pane = tab.panes[i];
        if (!pane || !tab.shows(i))
            continue;
        PaneDump d;
        // tmux's panes by tmux's ids, local ones by the window's own.
        d.id = !pane->paneID ? std::to_string(i)
               : link_       ? "%" + std::to_string(*pane->paneID)
                             : std::to_string(*pane->paneID);
        const auto cells = tab.cellsOf(i);
        // Without grid cells, the position comes from the geometry: an offset of 80 pixels with
        // 8-pixel cells gives column 10.
        d.x = cells ? cells->x : int(std::lround((pane->geometry().x() - area.x()) / pane->cellWidth()));
        d.y = cells ? cells->y : int(std::lround((pane->geometry().y() - area.y()) / pane->cellHeight()));
        d.cols = pane->term.cols();
        d.rows = pane->term.rows();
        d.focused = pane == tab.focusedPane();
        d.scrollback = pane->term.scrollbackCount();
        d.scrollOffset = pane->scrollOffset();
        for (int r = 0; r < d.rows; ++r)
            d.text.push_back(pane->term.rowText(r));
        panes.push_back(std::move(d));
    }
    const GridPlace grid{area.left(), area.top(), cell_.width(), cell_.height()};
    // Written atomically, so a reader never sees half a file, with mode 0600.
    writeFileAtomically(path.toStdString(), panesJson(active_, grid, tab.zoomed.has_value(), panes), 0600);
}

void GlassView::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ActivationChange) {
        update();
        // Activating a window makes it the one the dump describes, and writes a dump for it at
        // once.
        if (isActiveWindow() && frontView() != this) {
            frontView() = this;
            schedulePanesDump();
        }
    }
    QWidget::changeEvent(e);
}

void GlassView::showEvent(QShowEvent*)
{
    layoutPanes();
    // The command poll timer is created once, on the first show, and ticks every second.
    if (!commandTimer_) {
        commandTimer_ = new QTimer(this);
        connect(commandTimer_, &QTimer::timeout, this, &GlassView::pollCommands);
        commandTimer_->start(1000);
    }
    if (!tabs_.empty())
        focusPane(*tabs_[size_t(active_)]);
}

// MARK: mouse

void GlassView::updateCursor(QPointF p)
{
    std::optional<Qt::CursorShape> shape;
    // Divider handles take precedence over the window's edge cursors; the first handle that holds
    // the point wins.
    for (const DividerHandle& d : dividerHandles())
        if (!shape && d.rect.contains(p))
            shape = d.axis == Axis::LeftRight ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    if (!shape)
        shape = cursorAt(p, cursorAreas(card(), QSizeF(size()), fullScreen()));
    if (shape)
        setCursor(*shape);
    else
        unsetCursor();
}

void GlassView::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF p = e->position();
    // While the left button is down, only a manual resize or a divider drag moves. Hover and
    // tooltips wait.
    if (e->buttons() & Qt::LeftButton) {
        if (resizeEdges_) {
            const QPoint delta = e->globalPosition().toPoint() - resizeStartMouse_;
            // The frame is recomputed from where the drag started, so small errors don't add up.
            window()->setGeometry(resizedFrame(resizeStartFrame_, *resizeEdges_, delta));
        } else if (draggingDivider_) {
            dragDivider(p);
        }
        return;
    }
    const auto h = windowButton(p, trafficLights(), palette());
    if (h != hover_) {
        hover_ = h;
        update();
    }
    // A tab's whole name, which the strip may show cut.
    QString tip;
    // An empty tip, off every tab, clears the tooltip.
    for (size_t i = 0; i < strip_.tabRects.size() && i < tabs_.size(); ++i)
        if (strip_.tabRects[i].contains(p))
            tip = QString::fromStdString(tabs_[i]->displayTitle());
    if (toolTip() != tip)
        setToolTip(tip);
    updateCursor(p);
}

void GlassView::leaveEvent(QEvent*)
{
    if (hover_) {
        hover_.reset();
        update();
    }
}

void GlassView::mousePressEvent(QMouseEvent* e)
{
    const QPointF p = e->position();
    if (e->button() == Qt::RightButton) {
        // A right click on the palette opens the look popover. A right click elsewhere in the
        // strip row opens the menu at the pointer.
        if (palette().contains(p))
            showLook();
        else if (onShowMenu && card().contains(p) && p.y() < content().top())
            onShowMenu(e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    // Edges come first. The window system resizes when it can; if startSystemResize is refused,
    // mouseMoveEvent resizes by hand from the saved frame and pointer.
    if (const auto edges = resizeEdges(p, card(), fullScreen())) {
        QWindow* handle = window()->windowHandle();
        if (!handle || !handle->startSystemResize(qtEdges(*edges))) {
            resizeEdges_ = edges;
            resizeStartFrame_ = window()->geometry();
            resizeStartMouse_ = e->globalPosition().toPoint();
        }
        return;
    }
    // Order matters: dividers, strip marks and close buttons are tested before tab rectangles, so
    // a close button inside a tab closes it rather than selecting it.
    if (beginDividerDrag(p))
        return;
    if (stripMarkPressed(p))
        return;
    for (size_t i = 0; i < strip_.closeRects.size(); ++i) {
        if (strip_.closeRects[i].contains(p) && i < tabs_.size()) {
            closeTab(int(i));
            return;
        }
    }
    for (size_t i = 0; i < strip_.tabRects.size(); ++i) {
        if (strip_.tabRects[i].contains(p) && i < tabs_.size()) {
            // A click on the tab already active renames it.
            if (int(i) != active_)
                selectTab(int(i));
            else
                renameTab();
            return;
        }
    }
    if (const auto button = windowButton(p, trafficLights(), palette())) {
        auto* w = dynamic_cast<GlassWindow*>(window());
        switch (*button) {
        case CloseButton:
            window()->close();
            break;
        case MinimiseButton:
            window()->showMinimized();
            break;
        case FullScreenButton:
            if (w)
                w->toggleFullScreen();
            break;
        case PaletteButton:
            cycleGlow();
            break;
        default:
            break;
        }
        return;
    }
    // The area right of the traffic lights, three 'M' widths wide, opens the menu below it.
    const double cw = QFontMetricsF(stripFonts().regular).horizontalAdvance(u'M');
    const QRectF numberArea(trafficLights().right() + 14, trafficLights().top(), 3 * cw, trafficLights().height());
    if (onShowMenu && numberArea.contains(p)) {
        onShowMenu(mapToGlobal(QPoint(int(numberArea.left()), int(numberArea.bottom()))));
        return;
    }
    // Any other press on the chrome lets the window system move the window.
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
}

void GlassView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPointF p = e->position();
    // A double click on bare chrome toggles the window's zoom. On a control, it acts as a second
    // press.
    const bool onControl = resizeEdges(p, card(), fullScreen()) || windowButton(p, trafficLights(), palette()) ||
                           std::any_of(strip_.tabRects.begin(), strip_.tabRects.end(),
                                       [&](const QRectF& r) { return r.contains(p); });
    if (e->button() == Qt::LeftButton && !onControl) {
        if (auto* w = dynamic_cast<GlassWindow*>(window()))
            w->toggleZoom();
        return;
    }
    mousePressEvent(e);
}

void GlassView::mouseReleaseEvent(QMouseEvent*)
{
    // Releasing the button ends a manual resize and any divider drag.
    resizeEdges_.reset();
    if (draggingDivider_)
        endDividerDrag();
}

// Window shortcuts come before the pane sees the key.
bool GlassView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && !tabs_.empty()) {
        // A click chooses the pane, also the focused one: tmux may have chosen another meanwhile.
        const TabModel& tab = *tabs_[size_t(active_)];
        const auto it = std::find(tab.panes.begin(), tab.panes.end(), QPointer<TerminalView>(qobject_cast<TerminalView*>(watched)));
        if (it != tab.panes.end() && (*it)->paneID)
            control_->focus(size_t(it - tab.panes.begin()));
    }
    // A matched shortcut is claimed at ShortcutOverride and performed at KeyPress, so it runs
    // once. If perform returns false, the key falls through to the pane.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const KeyPress press{k->key(), k->modifiers(), k->text(), k->nativeScanCode()};
        if (const auto match = matchShortcut(press)) {
            if (event->type() == QEvent::ShortcutOverride) {
                // Claim the key so it arrives as a key press, where it is performed once.
                if (shortcutApplies(match->action)) {
                    event->accept();
                    return true;
                }
                // A match that doesn't apply right now leaves the key to normal handling.
                return false;
            }
            if (perform(*match))
                return true;
        }
        // A key of a menu command goes to the menu's action, never to the pane.
        if (event->type() == QEvent::ShortcutOverride && matchMenuShortcut(press))
            return true;
        if (event->type() == QEvent::KeyPress && linkDownKey(*k))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvane
