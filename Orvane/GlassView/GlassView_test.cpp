// The glass view offscreen with real shells: tabs, splits, closing rules, the divider,
// font sizes and geometry.
#include "GlassView.h"
#include "SSHClients.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <cstdio>
#include <filesystem>
#include <tuple>

#include <QApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QSysInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::waitUntil;

namespace {

class GlassViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SHELL", "/bin/sh", 1);
        setenv("HOME", home.path().toUtf8().constData(), 1);
        QSettings(userDefaultsPath(), QSettings::IniFormat).clear();
    }
    std::unique_ptr<GlassView> make()
    {
        auto v = std::make_unique<GlassView>(std::nullopt, std::nullopt);
        v->resize(900, 600);
        v->show();
        return v;
    }
    // Tabs are told apart by their first pane.
    static std::vector<TerminalView*> firstPanes(const GlassView& v)
    {
        std::vector<TerminalView*> out;
        for (const auto& t : v.tabs())
            out.push_back(t->panes.at(0));
        return out;
    }
    void key(GlassView& v, int k, Qt::KeyboardModifiers mods)
    {
        TerminalView* pane = v.tabs()[size_t(v.active())]->focusedPane();
        QKeyEvent over(QEvent::ShortcutOverride, k, mods);
        QApplication::sendEvent(pane, &over);
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(pane, &press);
    }
    QTemporaryDir home;
};

}  // namespace

TEST_F(GlassViewTest, ClosingATabKeepsTheRightOneActive)
{
    struct Case {
        int active, closed, expectedFormer;  // expectedFormer: index in the original order
    } cases[] = {
        {2, 0, 2}, {0, 2, 0}, {1, 1, 2}, {2, 2, 1},
    };
    for (const auto& c : cases) {
        auto v = make();
        v->addTab(std::nullopt);
        v->addTab(std::nullopt);
        const auto before = firstPanes(*v);
        v->selectTab(c.active);
        v->closeTab(c.closed);
        ASSERT_EQ(v->tabs().size(), 2u);
        EXPECT_EQ(firstPanes(*v)[size_t(v->active())], before[size_t(c.expectedFormer)])
            << "active " << c.active << " closed " << c.closed;
        // Hidden and shown panes follow the active tab.
        for (size_t t = 0; t < v->tabs().size(); ++t)
            EXPECT_EQ(v->tabs()[t]->panes[0]->isVisibleTo(v.get()), int(t) == v->active());
    }
}

TEST_F(GlassViewTest, SplitAndCloseFocused)
{
    auto v = make();
    TerminalView* top = v->tabs()[0]->panes[0];
    v->splitPane();
    const TabModel& tab = *v->tabs()[0];
    ASSERT_EQ(tab.panes.size(), 2u);
    EXPECT_EQ(tab.panes[0], top);
    EXPECT_EQ(tab.focus, 1);
    EXPECT_LT(tab.panes[0]->geometry().bottom(), tab.panes[1]->geometry().top());

    // Close-focused: the focused pane of a split, then the tab; the last tab leaves none.
    v->closeFocused();
    ASSERT_EQ(v->tabs()[0]->panes.size(), 1u);
    EXPECT_EQ(v->tabs()[0]->panes[0], top);
    EXPECT_EQ(top->geometry(), v->content().toAlignedRect());
    v->splitPane();
    v->splitPane();
    ASSERT_EQ(v->tabs()[0]->panes.size(), 3u);
    v->addTab(std::nullopt);
    v->closeFocused();
    ASSERT_EQ(v->tabs().size(), 1u);
    EXPECT_EQ(v->tabs()[0]->panes.size(), 3u);
    for (int i = 0; i < 3; ++i)
        v->closeFocused();
    EXPECT_TRUE(v->tabs().empty());
}

TEST_F(GlassViewTest, ShortcutsReachTheWindowBeforeThePane)
{
    auto v = make();
    v->addTab(std::nullopt);
    key(*v, Qt::Key_3, Qt::MetaModifier);  // no third tab: nothing, and the pane does not see it
    EXPECT_EQ(v->active(), 1);
    key(*v, Qt::Key_BracketRight, Qt::MetaModifier);
    EXPECT_EQ(v->active(), 0);
    key(*v, Qt::Key_BracketLeft, Qt::MetaModifier);
    EXPECT_EQ(v->active(), 1);
    key(*v, Qt::Key_1, Qt::MetaModifier);
    EXPECT_EQ(v->active(), 0);
    key(*v, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(v->tabs().size(), 3u);
    EXPECT_EQ(v->active(), 2);
    key(*v, Qt::Key_D, Qt::MetaModifier);
    EXPECT_EQ(v->tabs()[2]->panes.size(), 2u);
    key(*v, Qt::Key_Up, Qt::MetaModifier | Qt::AltModifier);
    EXPECT_EQ(v->tabs()[2]->focus, 0);
    key(*v, Qt::Key_Down, Qt::MetaModifier | Qt::AltModifier);
    EXPECT_EQ(v->tabs()[2]->focus, 1);
}

TEST_F(GlassViewTest, FontSizeRules)
{
    auto v = make();
    v->splitPane();
    v->addTab(std::nullopt);
    auto sizes = [&] {
        std::vector<double> out;
        for (const auto& t : v->tabs())
            for (const auto& p : t->panes)
                out.push_back(p->fontSize());
        return out;
    };
    v->changeFontSize(8);
    EXPECT_EQ(sizes(), (std::vector<double>{8, 8, 8}));
    v->perform({WindowAction::FontSmaller});
    EXPECT_EQ(QSettings(userDefaultsPath(), QSettings::IniFormat).value("fontSize").toDouble(), 7);
    EXPECT_EQ(sizes(), (std::vector<double>{14, 14, 14}));
    v->perform({WindowAction::FontSmaller});
    EXPECT_EQ(sizes(), (std::vector<double>{13, 13, 13}));
    v->changeFontSize(40);
    v->perform({WindowAction::FontBigger});
    EXPECT_EQ(sizes(), (std::vector<double>{14, 14, 14}));
    v->perform({WindowAction::FontReset});
    EXPECT_EQ(storedFontSize(), 14);
    // New panes read the stored size.
    v->changeFontSize(20);
    v->addTab(std::nullopt);
    EXPECT_EQ(v->tabs().back()->panes[0]->fontSize(), 20);
}

TEST_F(GlassViewTest, GeometryAndAShellInThePane)
{
    auto v = make();
    EXPECT_EQ(v->card(), QRectF(26, 26, 848, 534));
    EXPECT_EQ(v->content(), QRectF(52, 82, 796, 462));
    EXPECT_EQ(v->trafficLights(), QRectF(46, 46, 74, 26));
    EXPECT_EQ(v->palette(), QRectF(814, 46, 40, 26));
    EXPECT_EQ(v->cornerRadius(), 36);
    TerminalView* pane = v->tabs()[0]->panes[0];
    EXPECT_EQ(QRectF(pane->geometry()), v->content());
    EXPECT_EQ(v->tabs()[0]->displayTitle(), "sh");

    pane->send(std::string_view("echo glass-$((1+1))\r"));
    std::string screen;
    EXPECT_TRUE(waitUntil([&] {
        screen.clear();
        for (int r = 0; r < pane->term.rows(); ++r)
            screen += pane->term.rowText(r) + "\n";
        return screen.find("glass-2\n") != std::string::npos;  // the prompt may come first
    })) << screen;
    // The shell ending closes its tab.
    pane->send(std::string_view("exit\r"));
    EXPECT_TRUE(waitUntil([&] { return v->tabs().empty(); }));
}

// A shell that says where it is (OSC 7) opens the next tab there, when that folder is on this
// machine; a folder elsewhere is not taken for one here.
TEST_F(GlassViewTest, ANewTabOpensWhereTheShellSaidItIs)
{
    auto v = make();
    TerminalView* pane = v->tabs()[0]->panes[0];
    QTemporaryDir there;
    const std::string host = QSysInfo::machineHostName().toStdString();
    pane->receive("\x1b]7;file://" + host + there.path().toStdString() + "\x1b\\");
    EXPECT_EQ(v->focusedDirectory(), there.path());
    pane->receive("\x1b]7;file://elsewhere.example" + there.path().toStdString() + "\x1b\\");
    EXPECT_NE(v->focusedDirectory(), there.path());
    pane->receive("\x1b]7;file://" + host + there.path().toStdString() + "\a");

    v->newTab();
    ASSERT_TRUE(waitUntil([&] { return v->tabs().size() == 2 && v->tabs()[1]->focusedPane(); }));
    TerminalView* second = v->tabs()[1]->focusedPane();
    second->send(std::string_view("pwd\r"));
    EXPECT_TRUE(waitUntil([&] {
        for (int r = 0; r < second->term.rows(); ++r)
            if (second->term.rowText(r).ends_with(there.path().toStdString()))
                return true;  // after the prompt when typed before it showed
        return false;
    }));
}

TEST_F(GlassViewTest, ServerListRowsAndEdits)
{
    auto v = make();
    v->showServers();
    ASSERT_TRUE(v->picker());
    const auto& rows = [&]() -> const std::vector<PickerItem>& { return v->picker()->items; };
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0], (PickerItem{"Local tmux", "attach or start", false, false, false, false, true}));
    EXPECT_TRUE(v->picker()->numbered && v->picker()->zeroIndexed);

    std::optional<GlassView::ServerFields> answer;
    v->editServer = [&](const std::optional<Server>&) { return answer; };
    for (const auto& [name, target, tmux] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"", "me@alpha", true}, {"beta", "me@beta:2222", false}, {"gamma", "root@gamma", true}}) {
        answer = GlassView::ServerFields{name, target, tmux};
        v->picker()->onAdd();
    }
    answer = GlassView::ServerFields{"bad", "-oProxyCommand=x", true};  // refused without a message
    v->picker()->onAdd();
    answer = GlassView::ServerFields{"blank", "me@ho st", true};  // the dialog takes it, the list does not
    v->picker()->onAdd();
    ASSERT_EQ(rows().size(), 4u);
    EXPECT_EQ(rows()[1].title, "me@alpha");
    EXPECT_EQ(rows()[2].detail, "me@beta:2222  (ssh only)");
    EXPECT_FALSE(rows()[2].highlighted);
    EXPECT_TRUE(rows()[3].highlighted);

    // The third server dragged to the top becomes the first; row 0 never moves.
    v->picker()->onReorder(3, 1);
    EXPECT_EQ(rows()[1].title, "gamma");
    v->picker()->onReorder(2, 0);
    EXPECT_EQ(rows()[1].title, "me@alpha");
    v->picker()->onDelete(1);
    EXPECT_EQ(rows().size(), 3u);

    // Choosing opens a window for the server and closes the list.
    std::optional<Server> opened;
    v->onOpenServer = [&](const Server& s) { opened = s; };
    v->picker()->onChoose(0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "Local tmux");
    EXPECT_FALSE(v->picker());
}

TEST_F(GlassViewTest, OpenServerListFollowsEditsMadeElsewhere)
{
    auto v = make();
    const std::string ssh = home.path().toStdString() + "/.ssh";
    v->showServers();
    ASSERT_TRUE(v->picker());
    const std::string own = v->serverStore().places().dir + "/servers";
    auto titles = [&] {
        std::string out;
        for (const auto& row : v->picker()->items)
            out += (out.empty() ? "" : ",") + row.title.toStdString();
        return out;
    };
    EXPECT_EQ(titles(), "Local tmux");

    // Made while the list is open: the ssh folder, then another program's save of the list.
    std::filesystem::create_directories(ssh);
    orvane::testing::writeFile(ssh + "/config", "Host fromConfig\n");
    EXPECT_TRUE(waitUntil([&] { return titles() == "Local tmux,fromConfig"; })) << titles();
    v->picker()->selected = 2;
    orvane::testing::writeFile(own + ".new", "mine = me@mine\n");
    std::rename((own + ".new").c_str(), own.c_str());
    EXPECT_TRUE(waitUntil([&] { return titles() == "Local tmux,mine,fromConfig"; })) << titles();
    orvane::testing::writeFile(ssh + "/config", "\n");
    EXPECT_TRUE(waitUntil([&] { return titles() == "Local tmux,mine"; })) << titles();
    EXPECT_EQ(v->picker()->selected, 1); // kept on a row that is still there

    // Closed, the list no longer watches; opened again, it reads what changed meanwhile.
    v->closePicker();
    EXPECT_FALSE(v->serverStore().watching());
    orvane::testing::writeFile(own, "other = me@other\n");
    v->showServers();
    EXPECT_EQ(titles(), "Local tmux,other");
}

TEST_F(GlassViewTest, SwitchToLocalTmuxOnlyFromOnePane)
{
    auto v = make();
    v->addTab(std::nullopt);
    v->switchToLocalTmux();
    EXPECT_FALSE(v->link());
    EXPECT_EQ(v->tabs().size(), 2u);
}

TEST_F(GlassViewTest, TabTitlesRenameAndTheTmuxOffer)
{
    auto v = make();
    TabModel& tab = *v->tabs()[0];
    EXPECT_EQ(v->windowTitle(), std::to_string(v->number()) + "  sh");

    // The poll finds the command running in the shell, and keeps it after it ends.
    TerminalView* pane = tab.panes[0];
    pane->send(std::string_view("exec 2>/dev/null; sleep 3\r"));
    EXPECT_TRUE(waitUntil([&] { return tab.lastCommand == "sleep"; }, std::chrono::seconds(15)));
    EXPECT_EQ(tab.displayTitle(), "sleep");

    // A program's title wins over the command, a user's name over both; blanks restore.
    pane->receive(std::string_view("\x1b]2;vim notes\x07"));
    EXPECT_EQ(tab.displayTitle(), "vim notes");
    v->askText = [](const QString&, const QString&, const QString&) { return std::optional<std::string>(" build "); };
    v->renameTab();
    EXPECT_EQ(tab.displayTitle(), " build ");
    v->askText = [](const QString&, const QString&, const QString&) { return std::optional<std::string>("   "); };
    v->renameTab();
    EXPECT_EQ(tab.displayTitle(), "vim notes");

    // tmux in the only pane is offered once, and again after it ended.
    int offers = 0;
    v->confirmTmuxSwitch = [&] {
        ++offers;
        return false;
    };
    const int pid = pane->session->processID();
    v->applyCommands({pid}, {{pid, "tmux"}});
    v->applyCommands({pid}, {{pid, "tmux"}});
    EXPECT_EQ(offers, 1);
    v->applyCommands({pid}, {{pid, "vim"}});
    v->applyCommands({pid}, {{pid, "tmux"}});
    EXPECT_EQ(offers, 2);
    v->addTab(std::nullopt);
    v->applyCommands({pid, 0}, {{pid, "vim"}});
    v->applyCommands({pid, 0}, {{pid, "tmux"}});
    EXPECT_EQ(offers, 2);  // two tabs: no offer
}

// Fifteen tabs opened by keys: every tab is either inside the strip or hidden, and the
// active one is shown whole after each switch; the wheel over the strip scrolls it.
TEST_F(GlassViewTest, FifteenTabsKeepTheActiveOneInTheStrip)
{
    auto v = make();
    for (int i = 1; i < 15; ++i)
        key(*v, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(v->tabs().size(), 15u);
    auto shown = [&](int active) {
        EXPECT_EQ(v->active(), active);
        const TabStripLayout layout = v->stripLayout();
        EXPECT_EQ(layout.tabRects.size(), 15u);
        EXPECT_FALSE(layout.tabRects.at(size_t(active)).isEmpty()) << "tab " << active + 1 << " is hidden";
        for (const QRectF& r : layout.tabRects)
            if (!r.isEmpty()) {
                EXPECT_GT(r.left(), v->trafficLights().right());
                EXPECT_LE(r.right(), v->palette().left() - 10);
            }
        return layout;
    };
    EXPECT_GT(shown(14).hiddenBefore, 0);
    key(*v, Qt::Key_1, Qt::MetaModifier);
    const TabStripLayout first = shown(0);
    EXPECT_EQ(first.hiddenBefore, 0);
    EXPECT_GT(first.hiddenAfter, 0);
    v->selectTab(14);
    EXPECT_EQ(shown(14).hiddenAfter, 0);
    v->selectTab(0);
    shown(0);

    auto wheel = [&](int angle) {
        const QPointF at((v->trafficLights().right() + v->palette().left()) / 2,
                         v->trafficLights().center().y());
        QWheelEvent w(at, v->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(v.get(), &w);
    };
    wheel(-240); // two notches down: two tabs on
    EXPECT_EQ(v->active(), 2);
    wheel(120);
    EXPECT_EQ(v->active(), 1);
    for (int i = 0; i < 20; ++i)
        wheel(-120);
    shown(14); // the wheel stops at the last tab, and keeps it in view
    // The mark of the hidden tabs before chooses the nearest of them.
    const TabStripLayout last = v->stripLayout();
    ASSERT_GT(last.hiddenBefore, 0);
    const QPointF mark = last.markBefore.center();
    QMouseEvent press(QEvent::MouseButtonPress, mark, v->mapToGlobal(mark), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(v.get(), &press);
    shown(last.hiddenBefore - 1);
}

// The find keys are the pane's: the window takes none of them.
TEST_F(GlassViewTest, FindKeysReachThePane)
{
    auto v = make();
    TerminalView* pane = v->tabs()[0]->focusedPane();
    key(*v, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(pane->finding());
    key(*v, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(pane->finding());
    key(*v, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(pane->finding());
}

// Which SSH client reaches a server: ORVANE_SSH_CLIENT, then the server's own choice, then the
// user default; anything else is the system ssh program.
TEST(SSHClients, TheEnvironmentThenTheServerThenTheUserDefaultDecide)
{
    using C = SSHClientChoice;
    struct Case {
        const char* environment;  // nullptr: unset
        C server;
        const char* userDefault;  // nullptr: unset
        bool builtin;
    } cases[] = {
        {nullptr, C::userDefault, nullptr, false},
        {nullptr, C::userDefault, "builtin", true},
        {nullptr, C::userDefault, "Builtin", false},
        {nullptr, C::system, "builtin", false},
        {nullptr, C::builtin, "system", true},
        {"builtin", C::system, "system", true},
        {"system", C::builtin, "builtin", false},
        {"fast", C::builtin, nullptr, true},  // a word it does not know is no choice
    };
    for (const auto& c : cases) {
        QSettings settings(userDefaultsToChange(), QSettings::IniFormat);
        if (c.userDefault)
            settings.setValue("sshClient", c.userDefault);
        else
            settings.remove("sshClient");
        settings.sync();
        if (c.environment)
            setenv("ORVANE_SSH_CLIENT", c.environment, 1);
        else
            unsetenv("ORVANE_SSH_CLIENT");
        Server s{"s", "me@host", true, 0, true, c.server};
        EXPECT_EQ(usesBuiltinSSH(s), c.builtin) << (c.environment ? c.environment : "-") << " " << int(c.server) << " "
                                                << (c.userDefault ? c.userDefault : "-");
    }
    unsetenv("ORVANE_SSH_CLIENT");
    QSettings(userDefaultsToChange(), QSettings::IniFormat).remove("sshClient");
}
