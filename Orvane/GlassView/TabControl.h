// What a window's tabs can be asked to do, as the user asks it of the active tab and its
// focused pane. A local window's tabs do it at once, on their trees and shells; a tmux window's
// ask tmux with typed commands, and the tabs come back with tmux's next layout.
#pragma once

#include "PaneSession.h"
#include "PaneTree.h"
#include "SessionState.h"

#include <QString>

#include <optional>
#include <string>

namespace orvane {

class GlassView;

class TabControl {
public:
    virtual ~TabControl() = default;

    virtual void newTab(std::optional<QString> directory) = 0;
    // The user chose tab `index` (the view shows it).
    virtual void tabChosen(int index) = 0;
    virtual void closeTab(int index) = 0;
    // The focused pane closes; the last one closes its tab.
    virtual void closeFocused() = 0;
    // A new pane beside (LeftRight) or below (TopBottom) the focused one.
    virtual void split(Axis axis) = 0;
    // The pane at `index` of the active tab becomes the focused one.
    virtual void focus(size_t index) = 0;
    // The focused pane zoomed to the whole tab, or back.
    virtual void zoom() = 0;
    virtual void moveDivider(const Divider& divider, int position) = 0;
    virtual void dividerReleased() = 0;
    // A blank name gives the tab its own name back.
    virtual void rename(int index, const std::string& name) = 0;
    // What the window brings into the next session.
    virtual SavedWindow describe() const = 0;
    // The content holds this many cells now: the active tab's panes fill them.
    virtual void fit(PaneSession::Size grid) = 0;
};

// Local shells, or plain ssh shells of a server.
class LocalTabs final : public TabControl {
public:
    explicit LocalTabs(GlassView& view) : view_(view) {}
    void newTab(std::optional<QString> directory) override;
    void tabChosen(int) override {}
    void closeTab(int index) override;
    void closeFocused() override;
    void split(Axis axis) override;
    void focus(size_t index) override;
    void zoom() override;
    void moveDivider(const Divider& divider, int position) override;
    void dividerReleased() override;
    void rename(int index, const std::string& name) override;
    SavedWindow describe() const override;
    void fit(PaneSession::Size grid) override;

private:
    GlassView& view_;
};

// The windows and panes of a tmux session.
class TmuxTabs final : public TabControl {
public:
    explicit TmuxTabs(GlassView& view) : view_(view) {}
    void newTab(std::optional<QString> directory) override;
    void tabChosen(int index) override;
    void closeTab(int index) override;
    void closeFocused() override;
    void split(Axis axis) override;
    void focus(size_t index) override;
    void zoom() override;
    void moveDivider(const Divider& divider, int position) override;
    void dividerReleased() override {}
    void rename(int index, const std::string& name) override;
    SavedWindow describe() const override;
    void fit(PaneSession::Size grid) override;

private:
    GlassView& view_;
};

}  // namespace orvane
