#include "SessionState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace orvane;

namespace {

const std::string kHome = "/home/u";
const std::set<std::string> kFolders = {"/home/u", "/home/u/src", "/tmp", "/srv/data"};

bool knownFolder(const std::string& path)
{
    return kFolders.contains(path);
}

std::optional<SavedSession> parse(const std::string& text)
{
    return parseSession(text, kHome, knownFolder);
}

// One window of a session file, read on its own; none when it was dropped.
std::optional<SavedWindow> readWindow(const std::string& windowJson)
{
    const auto session = parse(R"({"version": 1, "windows": [)" + windowJson + "]}");
    if (!session || session->windows.empty())
        return std::nullopt;
    return session->windows[0];
}

SavedTab savedTab(std::optional<std::string> name, std::vector<std::string> folders)
{
    SavedTab tab;
    tab.name = std::move(name);
    tab.folders = std::move(folders);
    return tab;
}

SavedSession sample()
{
    SavedSession s;
    SavedWindow local;
    local.frame = Box{100, 80, 1080, 700};
    local.screen = "HDMI-1";
    // One pane; three in an L (one beside two stacked), the second zoomed.
    SavedTab three = savedTab(std::string("logs"), {"/tmp", "/srv/data", "/home/u"});
    three.layout = PaneNode::split(Axis::LeftRight, {0, 0, 100, 30},
                                   {PaneNode::leaf(0, {0, 0, 50, 30}),
                                    PaneNode::split(Axis::TopBottom, {51, 0, 49, 30},
                                                    {PaneNode::leaf(2, {51, 0, 49, 10}), PaneNode::leaf(1, {51, 11, 49, 19})})});
    three.focus = 2;
    three.zoomed = 1;
    local.tabs = {savedTab(std::nullopt, {"/home/u/src"}), three};
    local.active = 1;
    SavedWindow tmux;
    tmux.kind = SavedWindow::Kind::Tmux;
    tmux.frame = Box{-1900, 0, 800, 600};
    tmux.state = SavedWindow::State::Maximized;
    tmux.serverId = std::string(kLocalServerId);
    tmux.session = "work";
    SavedWindow remote = tmux;
    remote.serverId = "own:2";
    remote.serverTarget = "me@host:2222";
    remote.session = "orvane";
    remote.state = SavedWindow::State::FullScreen;
    remote.frame.reset();
    SavedWindow shell;
    shell.kind = SavedWindow::Kind::Shell;
    shell.serverId = "ssh:box";
    shell.serverTarget = "box";
    shell.tabs = {savedTab(std::nullopt, {kHome}), savedTab(std::string("db"), {kHome})};
    s.windows = {local, tmux, remote, shell};
    s.front = 2;
    return s;
}

} // namespace

TEST(SessionState, RoundTripKeepsEveryWindowKind)
{
    const SavedSession s = sample();
    const std::string text = sessionJson(s);
    const auto back = parse(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, s) << text;
    // The same session always gives the same text: unchanged state is not written again.
    EXPECT_EQ(sessionJson(*back), text);
    // No windows (the last one was closed) is a session too, and opens none.
    const auto empty = parse(sessionJson(SavedSession{}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->windows.empty());
}

TEST(SessionState, FilesThatAreNoSessionAreIgnored)
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text :
         {std::string(), std::string("not json"), std::string("[]"), std::string("{\"version\": 1"),
          std::string(R"({"windows": []})"), std::string(R"({"version": 2, "windows": []})"),
          std::string(R"({"version": "1", "windows": []})"), std::string(R"({"version": 1, "windows": {}})"),
          std::string("\xff\xfe{}"), deep,
          std::string(R"({"version": 1, "windows": [], "pad": ")") + std::string(kMaxSessionBytes, 'x') +
              "\"}"})
        EXPECT_FALSE(parse(text)) << text.substr(0, 60);
}

TEST(SessionState, WindowsThatCannotBeUsedAreDropped)
{
    for (const char* w : {
             R"(3)", R"({})", R"({"kind": "telnet", "tabs": []})",
             R"({"kind": "tmux", "session": "x"})",                     // no server
             R"({"kind": "tmux", "server": 7, "target": "a@b"})",       // server not text
             R"({"kind": "tmux", "server": "local", "target": "a@b"})", // local with a target
             R"({"kind": "tmux", "server": "own:1", "target": ""})",    // saved server without one
             R"({"kind": "ssh", "server": "local", "target": ""})",     // a shell needs a server
         })
        EXPECT_FALSE(readWindow(w)) << w;
}

TEST(SessionState, BadValuesInAWindowAreMended)
{
    struct Case {
        std::string json;
        std::function<void(const SavedWindow&)> check;
    };
    const std::vector<Case> cases = {
        // Folders: not absolute, gone, not text, empty.
        {R"({"kind": "local", "tabs": [{"folders": ["src", "/nonexistent"]}, {"folders": [5]},
             {"folders": []}, {}]})",
         [](const SavedWindow& w) {
             ASSERT_EQ(w.tabs.size(), 4u);
             EXPECT_EQ(w.tabs[0].folders, (std::vector<std::string>{kHome, kHome}));
             EXPECT_EQ(w.tabs[1].folders, (std::vector<std::string>{kHome}));
             EXPECT_EQ(w.tabs[2].folders, (std::vector<std::string>{kHome}));
             EXPECT_EQ(w.tabs[3].folders, (std::vector<std::string>{kHome}));
         }},
        // A layout that does not hold exactly the tab's panes (a pane missing, one twice, an id
        // past the folders, not a layout, a window far too large): the panes stacked instead.
        {R"({"kind": "local", "tabs": [
             {"folders": ["/tmp", "/tmp", "/tmp"], "layout": "0000,80x24,0,0{40x24,0,0,0,39x24,41,0,1}"},
             {"folders": ["/tmp", "/tmp"], "layout": "0000,80x24,0,0{40x24,0,0,0,39x24,41,0,0}"},
             {"folders": ["/tmp", "/tmp"], "layout": "0000,80x24,0,0{40x24,0,0,0,39x24,41,0,7}"},
             {"folders": ["/tmp", "/tmp"], "layout": ["80x24"]},
             {"folders": ["/tmp", "/tmp"], "layout": "0000,99999x24,0,0{99990x24,0,0,0,8x24,99991,0,1}"}]})",
         [](const SavedWindow& w) {
             ASSERT_EQ(w.tabs.size(), 5u);
             EXPECT_EQ(w.tabs[0].layout, stackedLayout(3));
             for (size_t t = 1; t < 4; ++t)
                 EXPECT_EQ(w.tabs[t].layout, stackedLayout(2)) << t;
             // Cut at the largest window a layout may have, and then it lacks pane 1.
             EXPECT_EQ(w.tabs[4].layout, stackedLayout(2));
         }},
        // More panes than a tab brings back: the first ones, stacked.
        {R"({"kind": "local", "tabs": [{"focus": 30, "zoomed": 30, "folders": [)" + [] {
             std::string many;
             for (int i = 0; i < 40; ++i)
                 many += std::string(i ? "," : "") + "\"/tmp\"";
             return many;
         }() + "]}]}",
         [](const SavedWindow& w) {
             EXPECT_EQ(w.tabs[0].folders.size(), leaves(w.tabs[0].layout).size());
             EXPECT_LE(w.tabs[0].folders.size(), kMaxSavedPanes);
             EXPECT_LT(w.tabs[0].focus, int(w.tabs[0].folders.size()));
             EXPECT_LT(*w.tabs[0].zoomed, int(w.tabs[0].folders.size()));
         }},
        // No tabs at all: one in the home folder. Tabs that are not objects are skipped.
        {R"({"kind": "local", "tabs": "many", "active": 3})",
         [](const SavedWindow& w) {
             ASSERT_EQ(w.tabs.size(), 1u);
             EXPECT_EQ(w.tabs[0].folders, (std::vector<std::string>{kHome}));
             EXPECT_EQ(w.active, 0);
         }},
        {R"({"kind": "local", "tabs": [1, {"folders": ["/tmp"]}, null]})",
         [](const SavedWindow& w) { EXPECT_EQ(w.tabs.size(), 1u); }},
        // Indexes clamped. An older file's two stacked panes keep their ratio, unless it lies
        // outside the draggable range.
        {R"({"kind": "local", "active": 99, "tabs": [{"focus": -4, "ratio": 5, "zoomed": 0}, {"focus": 9, "ratio": 0.2,
             "folders": ["/tmp", "/tmp"]}, {"ratio": 0.9, "folders": ["/tmp", "/tmp"]}]})",
         [](const SavedWindow& w) {
             EXPECT_EQ(w.active, 2);
             EXPECT_EQ(w.tabs[0].focus, 0);
             EXPECT_EQ(w.tabs[0].zoomed, std::nullopt);  // one pane is never zoomed
             EXPECT_EQ(w.tabs[1].focus, 1);
             EXPECT_EQ(w.tabs[1].layout, stackedLayout(2, 0.2));
             EXPECT_EQ(w.tabs[2].layout, stackedLayout(2));
         }},
        {R"({"kind": "local", "active": "second", "tabs": [{}, {}]})",
         [](const SavedWindow& w) { EXPECT_EQ(w.active, 0); }},
        // Names: escape sequences cannot reach the strip; empty and non-text names are none.
        {R"({"kind": "local", "tabs": [{"name": "\u001b]0;x\u0007ok"}, {"name": ""}, {"name": 4}]})",
         [](const SavedWindow& w) {
             EXPECT_EQ(w.tabs[0].name, std::optional<std::string>("]0;xok"));
             EXPECT_EQ(w.tabs[1].name, std::nullopt);
             EXPECT_EQ(w.tabs[2].name, std::nullopt);
         }},
        // Frames with absurd numbers, the wrong count or the wrong types are dropped.
        {R"({"kind": "local", "frame": [0, 0, 1e300, 700]})",
         [](const SavedWindow& w) { EXPECT_FALSE(w.frame); }},
        {R"({"kind": "local", "frame": [0, 0, -800, 700]})",
         [](const SavedWindow& w) { EXPECT_FALSE(w.frame); }},
        {R"({"kind": "local", "frame": [0, 0, 800]})", [](const SavedWindow& w) { EXPECT_FALSE(w.frame); }},
        {R"({"kind": "local", "frame": ["0", 0, 800, 600]})",
         [](const SavedWindow& w) { EXPECT_FALSE(w.frame); }},
        {R"({"kind": "local", "frame": [10.6, -20, 800, 600], "state": "sideways"})",
         [](const SavedWindow& w) {
             EXPECT_EQ(w.frame, (Box{11, -20, 800, 600}));
             EXPECT_EQ(w.state, SavedWindow::State::Normal);
         }},
        // A session name tmux would not take means a new session; a shell's panes open where
        // the server puts them.
        {R"({"kind": "tmux", "server": "local", "target": "", "session": "a b;rm"})",
         [](const SavedWindow& w) { EXPECT_EQ(w.session, ""); }},
        {R"({"kind": "ssh", "server": "own:0", "target": "a@b", "tabs": [{"folders": ["/tmp", "/tmp"]}]})",
         [](const SavedWindow& w) { EXPECT_EQ(w.tabs[0].folders, (std::vector<std::string>{kHome, kHome})); }},
    };
    for (const Case& c : cases) {
        const auto w = readWindow(c.json);
        ASSERT_TRUE(w) << c.json;
        SCOPED_TRACE(c.json);
        c.check(*w);
    }
}

TEST(SessionState, CountsAreCapped)
{
    std::string windows;
    for (int i = 0; i < 1000; ++i)
        windows += std::string(i ? "," : "") + R"({"kind": "local"})";
    const auto many = parse(R"({"version": 1, "front": 1e9, "windows": [)" + windows + "]}");
    ASSERT_TRUE(many);
    EXPECT_EQ(many->windows.size(), kMaxSavedWindows);
    EXPECT_EQ(many->front, 0);

    std::string tabs;
    for (int i = 0; i < 40000; ++i) // just under the size limit
        tabs += std::string(i ? "," : "") + R"({"folders": ["/tmp"]})";
    const auto w = readWindow(R"({"kind": "local", "active": 500, "tabs": [)" + tabs + "]}");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->tabs.size(), kMaxSavedTabs);
    EXPECT_EQ(w->active, int(kMaxSavedTabs) - 1);

    // The front window keeps pointing at the same window when others before it are dropped.
    const auto front = parse(R"({"version": 1, "front": 2, "windows": [{"kind": "x"}, {"kind": "local"},
                                 {"kind": "local", "tabs": [{"name": "me"}]}]})");
    ASSERT_TRUE(front);
    ASSERT_EQ(front->windows.size(), 2u);
    EXPECT_EQ(front->front, 1);
    EXPECT_EQ(front->windows[1].tabs[0].name, std::optional<std::string>("me"));
}

TEST(SessionState, SavedServersAreFoundByIdThenTarget)
{
    const std::vector<Server> servers = {{"web", "me@web", true, 0, true},
                                         {"db", "me@db:2222", true, 3, true},
                                         {"box", "box", false, 0, false}};
    struct Case {
        std::string id, target;
        std::optional<std::string> found; // its name
    };
    for (const Case& c : std::vector<Case>{
             {"own:3", "me@db:2222", "db"},
             {"own:1", "me@db:2222", "db"}, // its line moved
             {"ssh:box", "box", "box"},
             {"own:0", "me@gone", std::nullopt}, // removed, its line now holds another server
             {"own:9", "me@nowhere", std::nullopt},
         }) {
        const auto s = findSavedServer(servers, c.id, c.target);
        EXPECT_EQ(s ? std::optional(s->name) : std::nullopt, c.found) << c.id << " " << c.target;
    }
}

TEST(SessionState, FramesComeBackOntoAVisibleScreen)
{
    const std::vector<ScreenBox> screens = {{"DP-1", {0, 0, 1920, 1080}, {0, 32, 1920, 1048}},
                                            {"HDMI-1", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}};
    struct Case {
        const char* what;
        Box frame;
        std::string screen;
        Box expected;
    };
    for (const Case& c : std::vector<Case>{
             {"on a screen", {100, 100, 800, 600}, "DP-1", {100, 100, 800, 600}},
             {"on the second screen", {2000, 50, 800, 600}, "HDMI-1", {2000, 50, 800, 600}},
             {"mostly off a screen, 80 points still on it",
              {-720, 1000, 800, 600},
              "DP-1",
              {-720, 1000, 800, 600}},
             {"on a screen that is gone", {3400, 0, 800, 600}, "DP-2", {560, 256, 800, 600}},
             {"off its own screen, which is still there",
              {5000, 5000, 800, 600},
              "HDMI-1",
              {2160, 212, 800, 600}},
             {"larger than the screen", {-9000, -9000, 5000, 3000}, "", {0, 32, 1920, 1048}},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(placeFrame(c.frame, c.screen, screens), c.expected);
    }
    EXPECT_EQ(placeFrame({-9000, 0, 800, 600}, "x", {}), (Box{-9000, 0, 800, 600}));
}
