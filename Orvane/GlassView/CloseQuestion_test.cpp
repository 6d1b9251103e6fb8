// Asking before closing shells that run a program: the question's words, and real shells in a
// window (a tab, the second pane, the window), an idle shell, and a tmux window.
#include "CloseQuestion.h"
#include "GlassView.h"
#include "GlassWindow.h"
#include "TestSupport.h"
#include "TmuxWindowFixture.h"
#include "UserDefaults.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvane;
using orvane::testing::waitUntil;

// Each case traces closeQuestion: no programs give an empty question, and one name takes "is".
// More names take "are", with commas and a final "and". Application replaces the place with "Quit
// Orvane?".
TEST(CloseQuestion, Words)
{
    struct Case {
        std::vector<std::string> programs;
        ClosePlace place;
        const char* question;
    } cases[] = {
        {{}, ClosePlace::Tab, ""},
        {{"vim"}, ClosePlace::Tab, "vim is still running in this tab. Close it?"},
        {{"vim", "sleep"}, ClosePlace::Window, "vim and sleep are still running in this window. Close it?"},
        {{"vim", "sleep", "less"},
         ClosePlace::Pane,
         "vim, sleep and less are still running in this pane. Close it?"},
        {{"a program"}, ClosePlace::Application, "A program is still running. Quit Orvane?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(closeQuestion(c.programs, c.place).toStdString(), c.question);
}

namespace {

class CloseShells : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Panes start /bin/sh, HOME points at a fresh temporary folder, and the user defaults file
        // is cleared, so runs do not depend on the user's shell or settings.
        setenv("SHELL", "/bin/sh", 1);
        setenv("HOME", home.path().toUtf8().constData(), 1);
        QSettings(userDefaultsPath(), QSettings::IniFormat).clear();
        window = new GlassWindow(QRect(0, 0, 900, 600));
        view = new GlassView(std::nullopt, std::nullopt);
        window->setContentView(view);
        // The window's close goes through the view's question, and every question is recorded and
        // answered with agree. agree starts false, so a close is refused until a test sets it.
        window->mayClose = [this] { return view->mayCloseWindow(); };
        window->teardown = [this] { view->teardown(); };
        window->onClose = [this] { closed = true; };
        view->confirmClose = [this](const QString& q) {
            questions.push_back(q.toStdString());
            return agree;
        };
        window->show();
    }
    void TearDown() override { delete window; }
    // Types a command into a pane and waits until its shell runs `program` in the foreground.
    static bool run(TerminalView* pane, const std::string& command, const std::string& program)
    {
        // "\r" is the Enter key as a terminal sends it; the wait ends once the pane's shell
        // reports the program in the foreground.
        pane->send(command + "\r");
        return waitUntil([&] { return pane->session && pane->session->foregroundProgram() == program; });
    }
    TerminalView* pane(size_t tab, size_t index) const { return view->tabs().at(tab)->panes.at(index); }

    QTemporaryDir home;
    GlassWindow* window = nullptr;
    GlassView* view = nullptr;
    bool closed = false;
    bool agree = false;
    std::vector<std::string> questions;
};

} // namespace

TEST_F(CloseShells, ATabRunningAProgramAsksFirst)
{
    struct Case {
        const char* command;
        const char* program;
    } cases[] = {{"sleep 100", "sleep"}, {"vim -u NONE -N", "vim"}};
    for (const auto& c : cases) {
        // vim is skipped where /usr/bin/vim is not executable; -u NONE -N starts it without a user
        // vimrc.
        if (c.program == std::string("vim") && access("/usr/bin/vim", X_OK) != 0)
            continue;
        view->addTab(std::nullopt);
        const size_t last = view->tabs().size() - 1;
        ASSERT_TRUE(run(pane(last, 0), c.command, c.program)) << c.command;
        questions.clear();
        agree = false;
        // The first close is refused, so the tab stays and exactly one question is recorded; the
        // second close is agreed to and removes the tab.
        view->closeTab(int(last));
        ASSERT_EQ(view->tabs().size(), last + 1);
        EXPECT_EQ(questions, (std::vector<std::string>{std::string(c.program) +
                                                       " is still running in this tab. Close it?"}));
        agree = true;
        view->closeTab(int(last));
        EXPECT_EQ(view->tabs().size(), last);
    }
}

TEST_F(CloseShells, IdleShellsCloseAtOnce)
{
    view->addTab(std::nullopt);
    view->splitPane();
    ASSERT_EQ(view->tabs()[1]->panes.size(), 2u);
    // Once a program ends, its shell is idle again.
    ASSERT_TRUE(run(pane(1, 1), "sleep 0.3", "sleep"));
    // The shell must be idle again before closing; otherwise the pane would still ask.
    ASSERT_TRUE(waitUntil([&] { return pane(1, 1)->session->foregroundProgram().empty(); }));
    view->closeFocused();
    EXPECT_EQ(view->tabs()[1]->panes.size(), 1u);
    view->closeTab(1);
    EXPECT_EQ(view->tabs().size(), 1u);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(questions.empty());
}

TEST_F(CloseShells, ClosingAPaneAndTheWindowAsk)
{
    view->splitPane();
    // The focused pane is the one that goes: asked about that pane alone.
    ASSERT_EQ(view->tabs()[0]->focusIndex(), 1);
    ASSERT_TRUE(run(pane(0, 1), "sleep 100", "sleep"));
    view->closeFocused();
    EXPECT_EQ(view->tabs()[0]->panes.size(), 2u);
    view->closeFocused();
    EXPECT_EQ(view->tabs()[0]->panes.size(), 2u);
    // Each refused close asks again, so the same question is recorded twice and both panes remain.
    EXPECT_EQ(questions, (std::vector<std::string>(2, "sleep is still running in this pane. Close it?")));

    // The window names every program, once.
    view->addTab(std::nullopt);
    view->addTab(std::nullopt);
    ASSERT_TRUE(run(pane(1, 0), "cat", "cat"));
    ASSERT_TRUE(run(pane(2, 0), "sleep 100", "sleep"));
    questions.clear();
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(closed);
    // sleep runs in tab 0's second pane and in tab 2, yet it is named once, before cat.
    EXPECT_EQ(questions,
              (std::vector<std::string>{"sleep and cat are still running in this window. Close it?"}));
    agree = true;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(closed);
}

namespace {

// Questions here are recorded and refused, so any question asked would keep the window open.
class CloseTmux : public orvane::testing::TmuxWindowFixture {};

} // namespace

// A tmux window closes without asking: its programs live on in tmux.
TEST_F(CloseTmux, TmuxPanesNeverAsk)
{
    openWindow();
    window->mayClose = [this] { return view->mayCloseWindow(); };
    std::vector<std::string> questions;
    view->confirmClose = [&](const QString& q) {
        questions.push_back(q.toStdString());
        return false;
    };
    ASSERT_TRUE(shown());
    view->tabs()[0]->panes[0]->send("sleep 100\r");
    // Waits until tmux itself sees sleep in the pane before closing.
    ASSERT_TRUE(waitUntil([&] { return tmux("display -p '#{pane_current_command}'") == "sleep\n"; }));
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(questions.empty());
    // After the window closes, tmux still runs sleep in its pane.
    EXPECT_EQ(tmux("list-panes -a -F '#{pane_current_command}'"), "sleep\n");
}
