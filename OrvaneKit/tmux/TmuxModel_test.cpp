// Layout strings, listings and the views built from them.
#include "TmuxModel.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::vector<PaneSize> single(uint32_t id, int cols, int rows)
{
    return {{id, cols, rows}};
}

// Where each pane of a tab lies in the window's grid: the zoomed one at the whole grid.
std::vector<CellRect> cellsOf(const WinView& w)
{
    std::vector<CellRect> out;
    for (const uint32_t id : w.panes)
        out.push_back(id == w.zoomed ? w.layout.cells : paneCells(w.layout, id).value_or(CellRect{}));
    return out;
}

}  // namespace

// Layout strings are read by the layout model (its own tests); a window's panes are what a tab
// shows of it.
TEST(TmuxLayout, PaneSizes)
{
    struct Case {
        const char* layout;
        std::vector<PaneSize> panes;
    } cases[] = {
        {"b25f,80x24,0,0,5", single(5, 80, 24)},
        {"abcd,80x24,0,0[80x12,0,0,1,80x11,0,13,2]", {{1, 80, 12}, {2, 80, 11}}},
        {"abcd,80x24,0,0[80x12,0,0{40x12,0,0,1,39x12,41,0,4},80x11,0,13,2]", {{1, 40, 12}, {4, 39, 12}, {2, 80, 11}}},
        // What the reader cannot place is not shown: here a floating pane of a newer tmux.
        {"e741,120x40,0,0{60x40,0,0,0,59x40,61,0,1,28x8,21,11,2}<28x8,21,11,2>", {{0, 60, 40}, {1, 59, 40}}},
        {"abcd,2000000000x24,0,0,5", single(5, kMaxPaneCells, 24)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseLayout(c.layout);
        ASSERT_TRUE(parsed) << c.layout;
        EXPECT_EQ(paneSizes(parsed->root), c.panes) << c.layout;
    }
}

TEST(TmuxListings, Windows)
{
    const auto w = parseWindows({
        "W|@3|2|0|b25f,80x24,0,0,7|third",
        "W|@1|0|1|b25f,80x24,0,0,5|name|with|bars",
        "W|@2|1|0|bad layout|dropped",
        "W|@4|1|0|b25f,80x24,0,0,9|second",
        "X|@5|3|0|b25f,80x24,0,0,9|wrong tag",
        "W|5|3|0|b25f,80x24,0,0,9|no at sign",
        "W|@6|x|0|b25f,80x24,0,0,9|bad index",
        "W|@7|4|0|b25f,80x24,0,0,9",  // too few fields
        // A layout holding what the reader does not know still gives a window.
        "W|@8|5|0|e741,120x40,0,0{60x40,0,0,0,59x40,61,0,1,28x8,21,11,2}<28x8,21,11,2>|floating",
    });
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0],
              (WinInfo{1, 0, true, "name|with|bars", single(5, 80, 24), PaneNode::leaf(5, {0, 0, 80, 24})}));
    EXPECT_EQ(w[1].name, "second");
    EXPECT_EQ(w[2].name, "third");
    EXPECT_FALSE(w[2].active);
    EXPECT_EQ(w[3].name, "floating");
    EXPECT_EQ(leaves(w[3].layout).size(), 2u);
}

TEST(TmuxListings, PanesAndSessions)
{
    const auto p = parsePanes({"P|@1|%0|1|2|5", "P|@1|%1|0|0|0|extra", "P|1|%2|1|0|0", "P|@1|3|1|0|0",
                               "P|@2|%4|true|7|8", "P|@2|%5|1||8"});
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], (PaneInfo{1, 0, true, 2, 5}));
    EXPECT_EQ(p[1], (PaneInfo{2, 4, false, 7, 8}));

    const auto s = parseSessions({"S|1|0|100|$0|beta", "S|2|1|100|$1|alpha", "S|3|0|200|$2|zeta|with|bars",
                                  "S|x|0|1|$3|bad", "S|1|0|50|$4"});
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], (SessionInfo{"$2", "zeta|with|bars", 3, 0, 200}));
    EXPECT_EQ(s[1].name, "alpha");
    EXPECT_EQ(s[2].name, "beta");
}

// A session id goes into switch-client and kill-session: only "$" and a number is kept.
TEST(TmuxListings, SessionsWithHostileIdsAreDropped)
{
    for (const char* row : {"S|1|0|100|$1 ; kill-server|evil", "S|1|0|100|$1;kill-server|evil",
                            "S|1|0|100|$1 'x|evil", "S|1|0|100|1|no dollar", "S|1|0|100|$|no number",
                            "S|1|0|100|$-1|sign", "S|1|0|100|$4294967296|too large", "S|1|0|100|$1\n|escape",
                            "S|1|0|100|@1|window id", "S|1|0|100||empty"})
        EXPECT_TRUE(parseSessions({row}).empty()) << row;
    EXPECT_EQ(parseSessions({"S|1|0|100|$4294967295|last"}).size(), 1u);

    struct Case {
        std::string_view id;
        char tag;
        bool valid;
    } cases[] = {{"$0", '$', true}, {"@12", '@', true}, {"%7", '%', true}, {"%7", '$', false},
                 {"$", '$', false}, {"$1 ", '$', false}, {" $1", '$', false}, {"$1 ; kill-server", '$', false},
                 {"", '$', false}};
    for (const auto& c : cases)
        EXPECT_EQ(isTmuxId(c.id, c.tag), c.valid) << c.id;
}

// Each pane shown holds its grid: a server listing endless or enormous windows gets only the
// session's share of cells and windows.
TEST(TmuxListings, WindowsAreBoundedInCellsAndCount)
{
    std::vector<std::string> rows;
    for (int i = 0; i < 5; ++i)  // each 4096 x 1600 after clamping: two fit in a session's share
        rows.push_back("W|@" + std::to_string(i) + "|" + std::to_string(i) +
                       "|0|abcd,9000000x1600,0,0{5000000x1600,0,0,1,3999999x1600,5000001,0,2}|big");
    rows.push_back("W|@9|9|0|b25f,80x24,0,0,7|small");
    auto windows = parseWindows(rows);
    int64_t cells = 0;
    for (const auto& w : windows)
        for (const auto& p : w.panes)
            cells += int64_t(p.cols) * p.rows;
    EXPECT_LE(cells, kMaxSessionCells);
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows.back().name, "small");

    rows.clear();
    for (size_t i = 0; i < kMaxWindows + 500; ++i)
        rows.push_back("W|@" + std::to_string(i) + "|" + std::to_string(i) + "|0|b25f,80x24,0,0," + std::to_string(i) + "|w");
    EXPECT_EQ(parseWindows(rows).size(), kMaxWindows);
}

TEST(TmuxListings, ViewsShowEveryPaneWhereTmuxPlacesIt)
{
    const auto windows = parseWindows({
        "W|@1|0|1|abcd,80x24,0,0[80x12,0,0,1,80x11,0,13,2]|stack",
        "W|@2|1|0|abcd,80x24,0,0{40x24,0,0,3,39x24,41,0,4}|side",
        "W|@3|2|0|abcd,80x24,0,0{40x24,0,0,5,39x24,41,0,6}|side, none active",
        "W|@4|3|0|b25f,80x24,0,0,7|single",
    });
    const auto panes = parsePanes({"P|@1|%1|0|0|0", "P|@1|%2|1|0|0", "P|@2|%3|0|0|0", "P|@2|%4|1|0|0",
                                   "P|@3|%5|0|0|0", "P|@3|%6|0|0|0"});
    const auto views = windowViews(windows, panes);
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(views[0], (WinView{1, "stack", true, {1, 2}, 1, windows[0].layout}));
    EXPECT_EQ(views[1], (WinView{2, "side", false, {3, 4}, 1, windows[1].layout}));
    EXPECT_EQ(views[2], (WinView{3, "side, none active", false, {5, 6}, 0, windows[2].layout}));
    EXPECT_EQ(views[3], (WinView{4, "single", false, {7}, 0, windows[3].layout}));
    // Three panes, a top-bottom split inside a left-right one.
    const auto three = windowViews(parseWindows({"W|@5|4|0|abcd,80x24,0,0{40x24,0,0,8,39x24,41,0[39x12,41,0,9,39x11,41,13,10]}|three"}),
                                   parsePanes({"P|@5|%10|1|0|0"}));
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].panes, (std::vector<uint32_t>{8, 9, 10}));
    EXPECT_EQ(three[0].focus, 2);
    EXPECT_EQ(cellsOf(three[0])[2], (CellRect{41, 13, 39, 11}));
    EXPECT_EQ(paneSizes(windows), (std::vector<PaneSize>{{1, 80, 12}, {2, 80, 11}, {3, 40, 24}, {4, 39, 24},
                                                         {5, 40, 24}, {6, 39, 24}, {7, 80, 24}}));
}

// While a pane is zoomed the layout field holds the window's layout and, after a blank, the visible
// one: the zoomed pane alone at the window's size.
TEST(TmuxListings, AZoomedPaneIsShownAloneAndTheOthersKeepTheirPlaces)
{
    const std::string full = "d67e,80x24,0,0{40x24,0,0,0,39x24,41,0[39x12,41,0,1,39x11,41,13,2]}";
    const auto windows = parseWindows({"W|@1|0|1|" + full + " b25f,80x24,0,0,2|zoomed"});
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].layout, parseLayout(full)->root);
    EXPECT_EQ(windows[0].zoomed, PaneNode::leaf(2, {0, 0, 80, 24}));
    // Sizes as tmux's list-panes gives them: the zoomed pane has the window, the others keep theirs.
    EXPECT_EQ(paneSizes(windows), (std::vector<PaneSize>{{0, 40, 24}, {1, 39, 12}, {2, 80, 24}}));
    const auto views = windowViews(windows, parsePanes({"P|@1|%2|1|0|0"}));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0], (WinView{1, "zoomed", true, {0, 1, 2}, 2, windows[0].layout, 2}));
    EXPECT_EQ(cellsOf(views[0]), (std::vector<CellRect>{{0, 0, 40, 24}, {41, 0, 39, 12}, {0, 0, 80, 24}}));

    // A visible layout that is not one pane of the window is no zoom; the window still shows.
    for (const std::string visible : {"b25f,80x24,0,0,7", "nonsense", "abcd,80x24,0,0{40x24,0,0,0,39x24,41,0,1}", ""}) {
        const auto w = parseWindows({"W|@1|0|1|" + full + " " + visible + "|w"});
        ASSERT_EQ(w.size(), 1u) << visible;
        EXPECT_FALSE(w[0].zoomed) << visible;
        EXPECT_FALSE(windowViews(w, {})[0].zoomed) << visible;
    }
}

TEST(TmuxListings, AgePhrases)
{
    struct Case {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {59, "just now"},          {-500, "just now"},       {60, "1 min. ago"},      {59 * 60, "59 min. ago"},
        {3600, "1 hr. ago"},       {3 * 3600 + 5, "3 hr. ago"}, {86400, "1 day ago"},  {2 * 86400, "2 days ago"},
        {7 * 86400, "1 wk. ago"},  {5 * 7 * 86400, "1 mo. ago"}, {20 * 86400, "2 wk. ago"},
        {70 * 86400, "2 mo. ago"}, {365 * 86400, "1 yr. ago"}, {800 * 86400, "2 yr. ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ago(1'000'000'000, 1'000'000'000 - c.seconds), c.text) << c.seconds;
}
