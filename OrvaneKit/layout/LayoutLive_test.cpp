// The tree's edits next to a real tmux (a private server in a temporary folder): each split,
// close, divider drag and window resize made in tmux gives the layout the same edit of our tree predicts, and
// each layout tmux prints reads as the panes tmux lists.
#include "LayoutString.h"
#include "LayoutTestPrinting.h"
#include "PaneEdits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

using namespace orvane;

namespace {

using Leaves = std::vector<std::pair<uint32_t, CellRect>>;

// Each test runs its own tmux server on the socket named "layout" inside a new temporary folder,
// which TearDown kills and removes.
class LayoutLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = (std::filesystem::temp_directory_path() / "orvane-layout-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the buffer must be writable; it returns null on
        // failure.
        ASSERT_TRUE(mkdtemp(dir.data()));
        dir_ = dir;
        // TMUX_TMPDIR puts the server's socket inside the temporary folder, and unsetting TMUX
        // keeps tmux from treating the test as running inside another tmux session.
        setenv("TMUX_TMPDIR", dir.c_str(), 1);
        setenv("HOME", dir.c_str(), 1);
        setenv("SHELL", "/bin/sh", 1);
        unsetenv("TMUX");
        // A detached 120x40 session running cat; success prints nothing.
        ASSERT_EQ(tmux("new-session -d -x 120 -y 40 cat"), "");
    }
    void TearDown() override
    {
        tmux("kill-server");
        std::filesystem::remove_all(dir_);
    }

    // What tmux prints, without the last line break.
    static std::string tmux(const std::string& args)
    {
        // -f /dev/null reads no configuration, so tmux runs with its defaults; stderr is merged,
        // so an error comes back as the text.
        const std::string command = "tmux -L layout -f /dev/null " + args + " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        if (!p)
            return "popen failed";
        std::string out;
        char buffer[4096];
        while (const size_t n = fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        pclose(p);
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // The window's layout as tmux prints it, checked against tmux's own list of its panes.
    PaneNode window()
    {
        const std::string text = tmux("display -p -t @0 '#{window_layout}'");
        const auto parsed = parseLayout(text);
        EXPECT_TRUE(parsed && parsed->complete && parsed->checksumMatches) << text;
        if (!parsed)
            return {};
        Leaves listed;
        std::istringstream rows(tmux("list-panes -t @0 -F '#{pane_id} #{pane_left} #{pane_top} #{pane_width} "
                                     "#{pane_height}'"));
        // Takes the "%" that tmux puts before each pane id.
        char percent;
        uint32_t id;
        CellRect r;
        while (rows >> percent >> id >> r.x >> r.y >> r.cols >> r.rows)
            listed.emplace_back(id, r);
        Leaves read = leaves(parsed->root);
        std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::sort(listed.begin(), listed.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // The parsed tree's panes must equal tmux's own pane list, compared by id after both are
        // sorted.
        EXPECT_EQ(read, listed) << text;
        return parsed->root;
    }

    std::filesystem::path dir_;
};

}  // namespace

TEST_F(LayoutLive, EditsGiveWhatTmuxGives)
{
    // A fixed seed makes the walk and any failure repeatable.
    std::minstd_rand random(14);
    auto below = [&](size_t n) { return size_t(random() % n); };
    PaneNode now = window();
    int splits = 0, closes = 0, drags = 0, resizes = 0;
    // Of the values 0 to 9, 0 to 4 split when fewer than 10 panes exist, otherwise they close; 5
    // and 6 close; 7 resizes the window; 8 and 9 drag a divider. A window of one pane gets no
    // close, and anything with no divider to drag skips the step.
    for (int step = 0; step < 80; ++step) {
        const Leaves panes = leaves(now);
        const auto [pane, cells] = panes[below(panes.size())];
        const std::vector<Divider> borders = dividers(now);
        const size_t what = below(10);
        std::string done;
        std::optional<PaneNode> expected;
        if (what < 5 && panes.size() < 10) {
            const Axis axis = below(2) ? Axis::LeftRight : Axis::TopBottom;
            // Two times in three no size is given; otherwise the size is 0 to the pane's size plus
            // 2, so tmux can refuse it.
            const std::optional<int> size =
                below(3) ? std::nullopt : std::optional(int(below(size_t(sizeAlong(cells, axis)) + 3)));
            done = "split-window -P -F '#{pane_id}' -t %" + std::to_string(pane) +
                   (axis == Axis::LeftRight ? " -h" : " -v") + (size ? " -l " + std::to_string(*size) : "") +
                   " cat";
            const std::string answer = tmux(done);
            // With -P -F tmux prints the new pane's id, such as "%5"; any other text is its error
            // message.
            if (answer.starts_with("%")) {
                expected = splitPane(now, pane, axis, uint32_t(std::stoul(answer.substr(1))), size);
                ASSERT_TRUE(expected) << done;
                ++splits;
            } else {  // too small for tmux too
                // When tmux refuses, the tree must refuse too; 9999 is an id that no pane here
                // has.
                EXPECT_EQ(splitPane(now, pane, axis, 9999, size), std::nullopt) << done << ": " << answer;
                expected = now;
            }
        } else if (what < 7 && panes.size() > 1) {
            done = "kill-pane -t %" + std::to_string(pane);
            ASSERT_EQ(tmux(done), "");
            expected = removePane(now, pane);
            ++closes;
        } else if (what == 7) {
            // The window resized, as a local window is when its frame changes.
            const int cols = 30 + int(below(130)), rows = 20 + int(below(30));
            done = "resize-window -t @0 -x " + std::to_string(cols) + " -y " + std::to_string(rows);
            ASSERT_EQ(tmux(done), "");
            expected = resizeLayout(now, cols, rows);
            ++resizes;
        } else if (!borders.empty()) {
            const Divider& d = borders[below(borders.size())];
            const auto [first, last] = *dividerRange(now, d);
            // The position runs from two before the divider's range to two past it; for a range 10
            // to 20 that is 8 to 22.
            const int position = first - 2 + int(below(size_t(last - first + 5)));
            const auto resize = resizeForDrag(now, d, position);
            // A drag the tree does not turn into a resize runs no tmux command.
            if (!resize)
                continue;
            done = "resize-pane -t %" + std::to_string(resize->pane) +
                   (resize->axis == Axis::LeftRight ? " -x " : " -y ") + std::to_string(resize->size);
            ASSERT_EQ(tmux(done), "");
            expected = moveDivider(now, d, position);
            ++drags;
        } else {
            continue;
        }
        const PaneNode after = window();
        ASSERT_TRUE(expected);
        // Only the panes and their cells are compared, not the shape of the tree.
        ASSERT_EQ(leaves(after), leaves(*expected)) << "step " << step << ": " << done;
        // The next step starts from tmux's own layout, so an error cannot carry over into later
        // steps.
        now = after;
    }
    // The walk does each kind of edit more than once.
    EXPECT_GT(splits, 5);
    EXPECT_GT(closes, 3);
    EXPECT_GT(drags, 5);
    EXPECT_GT(resizes, 3);
}
