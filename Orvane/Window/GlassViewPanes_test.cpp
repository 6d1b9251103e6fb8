// Working with the panes of a tmux tab against a real tmux server (private TMUX_TMPDIR and HOME):
// a session made beforehand with a pane on the left and two stacked on the right, then attached.
// Dividers drag, the focus moves in four directions, the focused pane splits, closes and zooms,
// and tmux's own answers (list-panes, display) are the reference.
#include "TestSupport.h"
#include "TmuxWindowFixture.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::waitUntil;

namespace {

constexpr auto Super = Qt::MetaModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;

std::string sortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

class GlassViewPanes : public orvane::testing::TmuxWindowFixture {
protected:
    void SetUp() override
    {
        TmuxWindowFixture::SetUp();
        // Left | (top / bottom), the bottom right pane active.
        tmux("new-session -d -s work -x 100 -y 30");
        tmux("split-window -h");
        tmux("split-window -v");
        std::istringstream ids(tmux("list-panes -F '#{pane_id}'"));
        for (std::string id; std::getline(ids, id);)
            pane.push_back(id);
        openWindow();
    }
    const TabModel& tab() const { return *view->tabs()[size_t(view->active())]; }
    bool shown(size_t panes)
    {
        return waitUntil([&] {
            return view->link() && !view->link()->inLogin && !view->tabs().empty() && tab().panes.size() == panes;
        });
    }
    std::string focusedId() const
    {
        const TerminalView* p = tab().focusedPane();
        return p && p->paneID ? "%" + std::to_string(*p->paneID) : "";
    }
    // The shown panes where this view places them, in cells of the tab's grid, as list-panes
    // prints them.
    std::string placed() const
    {
        const QRectF c = view->content();
        std::string s;
        for (size_t i = 0; i < tab().panes.size(); ++i) {
            const TerminalView* p = tab().panes[i];
            if (!p || !tab().shows(i) || !p->isVisibleTo(view))
                continue;
            const QRectF g = p->geometry();
            s += "%" + std::to_string(*p->paneID) + " " + std::to_string(std::lround((g.x() - c.x()) / p->cellWidth())) +
                 "," + std::to_string(std::lround((g.y() - c.y()) / p->cellHeight())) + " " +
                 std::to_string(p->term.cols()) + "x" + std::to_string(p->term.rows()) + "\n";
        }
        return sortedLines(s);
    }
    std::string tmuxPlaced(const std::string& target = "")
    {
        const std::string format = "'#{pane_id} #{pane_left},#{pane_top} #{pane_width}x#{pane_height}'";
        return sortedLines(target.empty() ? tmux("list-panes -F " + format) : tmux("display -p -t " + target + " " + format));
    }
    // The view shows every pane where tmux has it.
    bool agrees()
    {
        return waitUntil([&] { return placed() == tmuxPlaced(); });
    }
    void key(int k, Qt::KeyboardModifiers mods)
    {
        TerminalView* p = tab().focusedPane();
        QKeyEvent over(QEvent::ShortcutOverride, k, mods);
        QApplication::sendEvent(p, &over);
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(p, &press);
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    std::string activePane() { return tmux("display -p '#{pane_id}'"); }

    std::vector<std::string> pane;  // tmux's ids: left, top right, bottom right
};

}  // namespace

TEST_F(GlassViewPanes, EveryDividerDragsAndTmuxResizesItsPane)
{
    ASSERT_TRUE(shown(3));
    ASSERT_EQ(pane.size(), 3u);
    EXPECT_TRUE(agrees()) << placed() << tmuxPlaced();
    auto handles = view->dividerHandles();
    ASSERT_EQ(handles.size(), 2u);
    const QRectF c = view->content();
    const double w = tab().panes[0]->cellWidth(), h = tab().panes[0]->cellHeight();

    // The divider between the left pane and the right column, through the drag functions. Many
    // moves in one turn send at most one command per frame, and the last position wins.
    ASSERT_EQ(handles[0].axis, Axis::LeftRight);
    ASSERT_TRUE(view->beginDividerDrag(handles[0].rect.center()));
    for (int column = 40; column >= 30; --column)
        view->dragDivider(QPointF(c.left() + (column + 0.5) * w, handles[0].rect.center().y()));
    view->endDividerDrag();
    EXPECT_TRUE(waitUntil([&] { return tmux("display -p -t " + pane[0] + " '#{pane_width}'") == "30\n"; }))
        << tmuxPlaced();
    EXPECT_TRUE(agrees()) << placed() << tmuxPlaced();
    // Past the window's edge it stops at one column.
    ASSERT_TRUE(view->beginDividerDrag(view->dividerHandles()[0].rect.center()));
    view->dragDivider(QPointF(c.left() - 100, c.center().y()));
    view->endDividerDrag();
    EXPECT_TRUE(waitUntil([&] { return tmux("display -p -t " + pane[0] + " '#{pane_width}'") == "1\n"; }))
        << tmuxPlaced();

    // The divider between the two panes on the right, with the mouse: the resize cursor over it,
    // then a press, a move and a release.
    ASSERT_TRUE(agrees());
    handles = view->dividerHandles();
    ASSERT_EQ(handles.size(), 2u);
    ASSERT_EQ(handles[1].axis, Axis::TopBottom);
    mouse(QEvent::MouseMove, handles[0].rect.center(), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeHorCursor);
    const QPointF grab = handles[1].rect.center();
    mouse(QEvent::MouseMove, grab, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeVerCursor);
    mouse(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(grab.x(), c.top() + 8.5 * h), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(grab.x(), c.top() + 8.5 * h), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(waitUntil([&] { return tmux("display -p -t " + pane[1] + " '#{pane_height}'") == "8\n"; }))
        << tmuxPlaced();
    EXPECT_TRUE(agrees()) << placed() << tmuxPlaced();
}

TEST_F(GlassViewPanes, TheFocusMovesToTheNeighbourInEachDirection)
{
    ASSERT_TRUE(shown(3));
    ASSERT_EQ(pane.size(), 3u);
    // On attach the focus is tmux's active pane; tmux changing it elsewhere moves it here too.
    EXPECT_TRUE(waitUntil([&] { return focusedId() == pane[2]; })) << focusedId();
    tmux("select-pane -t " + pane[0]);
    ASSERT_TRUE(waitUntil([&] { return focusedId() == pane[0]; })) << focusedId();

    struct Step {
        int key;
        size_t expected;  // index into `pane`
    } steps[] = {
        {Qt::Key_Right, 1},  // of the two on the right, the top one
        {Qt::Key_Down, 2},
        {Qt::Key_Left, 0},
        {Qt::Key_Up, 0},     // nothing above: it stays
        {Qt::Key_Right, 2},  // the one last used
        {Qt::Key_Up, 1},
        {Qt::Key_Right, 1},  // nothing to the right
    };
    for (const Step& s : steps) {
        key(s.key, Super | Alt);
        EXPECT_TRUE(waitUntil([&] { return activePane() == pane[s.expected] + "\n"; }))
            << "key " << std::hex << s.key << " gives " << activePane();
        EXPECT_EQ(focusedId(), pane[s.expected]);
    }
}

TEST_F(GlassViewPanes, TheFocusedPaneSplitsClosesAndZooms)
{
    ASSERT_TRUE(shown(3));
    ASSERT_EQ(pane.size(), 3u);
    tmux("select-pane -t " + pane[1]);
    ASSERT_TRUE(waitUntil([&] { return focusedId() == pane[1]; })) << focusedId() << " " << activePane();
    const std::string where = "'#{pane_left} #{pane_top} #{pane_width} #{pane_height}'";
    auto at = [&](const std::string& id) {
        int x = 0, y = 0, cols = 0, rows = 0;
        std::istringstream(tmux("display -p -t " + id + " " + where)) >> x >> y >> cols >> rows;
        return CellRect{x, y, cols, rows};
    };

    // Super+Shift+D: a new pane beside the focused one, in its rows; tmux focuses it.
    const CellRect top = at(pane[1]);
    key(Qt::Key_D, Super | Shift);
    ASSERT_TRUE(shown(4));
    ASSERT_TRUE(waitUntil([&] { return focusedId() != pane[1]; }));
    const std::string beside = focusedId();
    EXPECT_EQ(activePane(), beside + "\n");
    EXPECT_EQ(at(beside).y, top.y);
    EXPECT_EQ(at(beside).rows, top.rows);
    EXPECT_GT(at(beside).x, top.x);
    EXPECT_TRUE(agrees()) << placed() << tmuxPlaced();

    // With more than two panes, Super+D splits the focused pane below it.
    key(Qt::Key_D, Super);
    ASSERT_TRUE(shown(5));
    ASSERT_TRUE(waitUntil([&] { return focusedId() != beside; }));
    const std::string below = focusedId();
    EXPECT_EQ(at(below).x, at(beside).x);
    EXPECT_EQ(at(below).cols, at(beside).cols);
    EXPECT_GT(at(below).y, at(beside).y);
    EXPECT_TRUE(agrees()) << placed() << tmuxPlaced();

    // Super+W closes the focused pane only; the tmux window keeps the others.
    key(Qt::Key_W, Super);
    ASSERT_TRUE(shown(4));
    EXPECT_EQ(tmux("list-panes -F '#{pane_id}'").find(below), std::string::npos);
    EXPECT_EQ(tmux("list-windows -F x"), "x\n");
    EXPECT_FALSE(closed);
    EXPECT_TRUE(agrees()) << placed() << tmuxPlaced();

    // Zoom: the focused pane alone at the whole grid, the others hidden but kept, no dividers.
    const std::string zoomed = focusedId();
    key(Qt::Key_Return, Super | Shift);
    ASSERT_TRUE(waitUntil([&] { return tab().zoomed.has_value(); }));
    EXPECT_EQ(tmux("display -p '#{window_zoomed_flag}'"), "1\n");
    EXPECT_EQ("%" + std::to_string(*tab().zoomed), zoomed);
    EXPECT_TRUE(waitUntil([&] { return placed() == tmuxPlaced(zoomed); })) << placed() << tmuxPlaced(zoomed);
    const TerminalView::Grid grid = view->contentGridSize();
    EXPECT_EQ(placed(), sortedLines(zoomed + " 0,0 " + std::to_string(grid.cols) + "x" + std::to_string(grid.rows) + "\n"));
    EXPECT_EQ(tab().panes.size(), 4u);
    EXPECT_TRUE(view->dividerHandles().empty());
    EXPECT_TRUE(tab().borders.empty());
    // tmux ending the zoom (here typed elsewhere) shows every pane again.
    tmux("resize-pane -Z");
    ASSERT_TRUE(waitUntil([&] { return !tab().zoomed; }));
    EXPECT_TRUE(agrees()) << placed() << tmuxPlaced();
    EXPECT_EQ(view->dividerHandles().size(), 3u);

    // The last pane of the last tmux window closes the window; the session stays.
    tmux("kill-pane -a -t " + pane[0]);
    ASSERT_TRUE(shown(1));
    key(Qt::Key_W, Super);
    EXPECT_TRUE(closed);
    EXPECT_EQ(tmux("list-panes -t work -F x"), "x\n");
}

// A local window keeps its stacked split: up and down pick its panes, the tmux-only keys go on to
// the pane, and the divider keeps its ratio.
TEST(GlassViewLocalPanes, TheStackedSplitKeepsItsKeys)
{
    QTemporaryDir home;
    setenv("SHELL", "/bin/sh", 1);
    setenv("HOME", home.path().toUtf8().constData(), 1);
    QSettings(userDefaultsPath(), QSettings::IniFormat).clear();
    GlassView view(std::nullopt, std::nullopt);
    view.resize(900, 600);
    view.show();
    using A = WindowAction;
    struct Case {
        A action;
        bool handled;
        int focus;
    };
    const Case single[] = {{A::FocusUp, false, 0}, {A::FocusLeft, false, 0}, {A::SplitBeside, false, 0},
                           {A::ZoomPane, false, 0}};
    for (const Case& c : single) {
        EXPECT_EQ(view.perform({c.action}), c.handled) << int(c.action);
        EXPECT_EQ(view.tabs()[0]->panes.size(), 1u);
    }
    view.splitPane();
    ASSERT_EQ(view.tabs()[0]->panes.size(), 2u);
    const Case split[] = {{A::FocusUp, true, 0},      {A::FocusDown, true, 1},   {A::FocusLeft, true, 1},
                          {A::FocusUp, true, 0},      {A::FocusRight, true, 0},  {A::SplitBeside, false, 0},
                          {A::ZoomPane, false, 0}};
    for (const Case& c : split) {
        EXPECT_EQ(view.perform({c.action}), c.handled) << int(c.action);
        EXPECT_EQ(view.tabs()[0]->focus, c.focus) << int(c.action);
        EXPECT_EQ(view.tabs()[0]->panes.size(), 2u);
    }
    const auto handles = view.dividerHandles();
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0].axis, Axis::TopBottom);
    const QRectF c = view.content();
    ASSERT_TRUE(view.beginDividerDrag(handles[0].rect.center()));
    view.dragDivider(QPointF(c.center().x(), c.top() + 5 + (c.height() - 10) * 0.3));
    view.endDividerDrag();
    EXPECT_NEAR(view.tabs()[0]->ratio, 0.3, 1e-9);
    EXPECT_NEAR(QSettings(userDefaultsPath(), QSettings::IniFormat).value("splitRatio").toDouble(), 0.3, 1e-9);
    view.teardown();
}
