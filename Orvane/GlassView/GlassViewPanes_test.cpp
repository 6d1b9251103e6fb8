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
#include <functional>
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
        {Qt::Key_Right, 2},  // of the two on the right, the one tmux had active last, as tmux's select-pane -R
        {Qt::Key_Up, 1},
        {Qt::Key_Left, 0},
        {Qt::Key_Up, 0},     // nothing above: it stays
        {Qt::Key_Right, 1},  // the one last used
        {Qt::Key_Down, 2},
        {Qt::Key_Right, 2},  // nothing to the right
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

namespace {

// A tab's shape without its ids: each pane's cells in the tree's order, the focused pane's and
// the zoomed one's.
struct TabShape {
    std::vector<CellRect> panes;
    std::optional<CellRect> focused;
    bool zoomed = false;
    friend bool operator==(const TabShape&, const TabShape&) = default;
};

TabShape shapeOf(const TabModel& tab)
{
    TabShape s;
    for (const auto& [id, cells] : leaves(tab.layout))
        s.panes.push_back(cells);
    if (const TerminalView* f = tab.focusedPane(); f && f->paneID)
        s.focused = paneCells(tab.layout, *f->paneID);
    s.zoomed = tab.zoomed.has_value();
    return s;
}

std::string describe(const TabShape& s)
{
    std::string out;
    for (const CellRect& c : s.panes)
        out += std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.cols) + "x" +
               std::to_string(c.rows) + (s.focused == c ? "*" : "") + "  ";
    return out + (s.zoomed ? "zoomed" : "");
}

}  // namespace

// The same keys give the same shape in a local tab as in a tmux tab of the same size: splits
// below and beside, focus moves, a divider drag, zoom, closing the focused pane.
TEST_F(GlassViewPanes, TheSameKeysGiveTheSameShapeLocallyAndInTmux)
{
    ASSERT_TRUE(shown(3));
    tmux("kill-pane -a -t " + pane[0]);
    ASSERT_TRUE(shown(1));
    GlassView local(std::nullopt, std::nullopt);
    local.resize(view->size());
    local.show();
    ASSERT_EQ(local.contentGridSize().cols, view->contentGridSize().cols);
    auto press = [](GlassView& v, int k, Qt::KeyboardModifiers mods) {
        TerminalView* p = v.tabs()[size_t(v.active())]->focusedPane();
        QKeyEvent over(QEvent::ShortcutOverride, k, mods);
        QApplication::sendEvent(p, &over);
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(p, &e);
    };
    auto drag = [](GlassView& v, double down) {
        const auto handles = v.dividerHandles();
        ASSERT_FALSE(handles.empty());
        const QPointF from = handles.back().rect.center();
        ASSERT_TRUE(v.beginDividerDrag(from));
        v.dragDivider(from + (handles.back().axis == Axis::TopBottom ? QPointF(0, down) : QPointF(down, 0)));
        v.endDividerDrag();
    };
    struct Step {
        const char* what;
        std::function<void(GlassView&)> act;
    };
    const Step steps[] = {
        {"split beside", [&](GlassView& v) { press(v, Qt::Key_D, Super | Shift); }},
        {"split below", [&](GlassView& v) { press(v, Qt::Key_D, Super); }},
        {"focus left", [&](GlassView& v) { press(v, Qt::Key_Left, Super | Alt); }},
        {"split below", [&](GlassView& v) { press(v, Qt::Key_D, Super); }},
        {"split beside", [&](GlassView& v) { press(v, Qt::Key_D, Super | Shift); }},
        {"drag the last divider", [&](GlassView& v) { drag(v, -30); }},
        {"focus up", [&](GlassView& v) { press(v, Qt::Key_Up, Super | Alt); }},
        {"focus right", [&](GlassView& v) { press(v, Qt::Key_Right, Super | Alt); }},
        {"zoom", [&](GlassView& v) { press(v, Qt::Key_Return, Super | Shift); }},
        {"zoom back", [&](GlassView& v) { press(v, Qt::Key_Return, Super | Shift); }},
        {"close", [&](GlassView& v) { press(v, Qt::Key_W, Super); }},
        {"focus down", [&](GlassView& v) { press(v, Qt::Key_Down, Super | Alt); }},
        {"close", [&](GlassView& v) { press(v, Qt::Key_W, Super); }},
    };
    for (const Step& step : steps) {
        step.act(local);
        step.act(*view);
        const TabShape want = shapeOf(*local.tabs()[0]);
        EXPECT_TRUE(waitUntil([&] { return shapeOf(tab()) == want; }))
            << step.what << "\n local " << describe(want) << "\n tmux  " << describe(shapeOf(tab()));
    }
    EXPECT_EQ(local.tabs()[0]->panes.size(), 3u);
    local.teardown();
}

// A local tab edits its tree with tmux's arithmetic: after each action its tree is the one the
// layout functions predict, each pane is drawn at its cells, and the focus is where tmux's would be.
TEST(GlassViewLocalPanes, EachEditGivesThePredictedTree)
{
    QTemporaryDir home;
    setenv("SHELL", "/bin/sh", 1);
    setenv("HOME", home.path().toUtf8().constData(), 1);
    QSettings(userDefaultsPath(), QSettings::IniFormat).clear();
    GlassView view(std::nullopt, std::nullopt);
    view.resize(900, 600);
    view.show();
    const TabModel& tab = *view.tabs()[0];
    using A = WindowAction;
    const uint32_t first = *tab.panes[0]->paneID;
    // One pane: the focus and zoom keys go on to the pane.
    for (const A a : {A::FocusUp, A::FocusLeft, A::ZoomPane})
        EXPECT_FALSE(view.perform({a})) << int(a);

    auto focused = [&] { return *tab.focusedPane()->paneID; };
    auto newest = [&] {
        uint32_t most = 0;
        for (const auto& [id, cells] : leaves(tab.layout))
            most = std::max(most, id);
        return most;
    };
    struct Case {
        const char* what;
        A action;
        // The tree expected from the tree before, the focused pane and the next new id.
        std::function<PaneNode(const PaneNode&, uint32_t, uint32_t)> tree;
        bool focusesNew = false;
    };
    const auto same = [](const PaneNode& t, uint32_t, uint32_t) { return t; };
    const Case cases[] = {
        {"split below", A::SplitPane,
         [](const PaneNode& t, uint32_t f, uint32_t n) { return *splitPane(t, f, Axis::TopBottom, n); }, true},
        {"split beside", A::SplitBeside,
         [](const PaneNode& t, uint32_t f, uint32_t n) { return *splitPane(t, f, Axis::LeftRight, n); }, true},
        {"focus up", A::FocusUp, same},
        {"split beside", A::SplitBeside,
         [](const PaneNode& t, uint32_t f, uint32_t n) { return *splitPane(t, f, Axis::LeftRight, n); }, true},
        {"focus left", A::FocusLeft, same},
        {"focus down", A::FocusDown, same},
        {"split below", A::SplitPane,
         [](const PaneNode& t, uint32_t f, uint32_t n) { return *splitPane(t, f, Axis::TopBottom, n); }, true},
        {"close", A::CloseFocused, [](const PaneNode& t, uint32_t f, uint32_t) { return *removePane(t, f); }},
        {"zoom", A::ZoomPane, same},
        {"zoom back", A::ZoomPane, same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PaneNode before = tab.layout;
        const uint32_t was = focused(), next = newest() + 1;
        const std::optional<uint32_t> neighbourWanted =
            c.action == A::FocusUp     ? neighbour(before, was, Direction::Up)
            : c.action == A::FocusLeft ? neighbour(before, was, Direction::Left)
            : c.action == A::FocusDown ? neighbour(before, was, Direction::Down)
                                       : std::nullopt;
        EXPECT_TRUE(view.perform({c.action}));
        EXPECT_EQ(tab.layout, c.tree(before, was, next));
        if (c.focusesNew) {
            EXPECT_EQ(focused(), next);
        }
        if (neighbourWanted) {
            EXPECT_EQ(focused(), *neighbourWanted);
        }
        // Every shown pane lies at its cells, sized to them.
        const QRectF area = view.content();
        for (size_t i = 0; i < tab.panes.size(); ++i) {
            const auto cells = tab.cellsOf(i);
            if (!cells)
                continue;
            const TerminalView* p = tab.panes[i];
            EXPECT_EQ(std::lround((p->geometry().x() - area.x()) / p->cellWidth()), cells->x);
            EXPECT_EQ(std::lround((p->geometry().y() - area.y()) / p->cellHeight()), cells->y);
            EXPECT_EQ(p->term.cols(), cells->cols);
            EXPECT_EQ(p->term.rows(), cells->rows);
        }
        if (c.action == A::ZoomPane) {
            EXPECT_EQ(view.dividerHandles().empty(), tab.zoomed.has_value());
        }
    }
    // Closing a pane focuses the one focused before it.
    EXPECT_TRUE(view.perform({A::FocusUp}));
    const uint32_t previous = focused();
    EXPECT_TRUE(view.perform({A::FocusDown}));
    view.closeFocused();
    EXPECT_EQ(focused(), previous);

    // Every divider drags, within the bounds the tree gives it.
    ASSERT_EQ(view.dividerHandles().size(), dividers(tab.layout).size());
    for (size_t i = 0; i < dividers(tab.layout).size(); ++i) {
        const auto handles = view.dividerHandles();
        const auto all = dividers(tab.layout);
        const PaneNode before = tab.layout;
        const QPointF from = handles[i].rect.center(), to = from + QPointF(-1000, -1000);
        ASSERT_TRUE(view.beginDividerDrag(from));
        view.dragDivider(to);
        view.endDividerDrag();
        EXPECT_EQ(tab.layout, moveDivider(before, all[i], dividerRange(before, all[i])->first)) << i;
    }

    // A window resized resizes the tree as tmux resizes a window.
    const PaneNode large = tab.layout;
    view.resize(700, 500);
    const TerminalView::Grid grid = view.contentGridSize();
    EXPECT_EQ(tab.layout, resizeLayout(large, grid.cols, grid.rows));
    EXPECT_EQ(leaves(tab.layout).front().first, first);
    view.teardown();
}
