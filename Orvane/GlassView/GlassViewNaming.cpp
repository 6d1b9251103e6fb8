// Tab names from the process table, renaming a tab, and the offer to switch to tmux.
#include "GlassView.h"
#include "TabControl.h"
#include "WindowShortcuts.h"

#include "ProcessNames.h"

#include <QCoreApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QThreadPool>

namespace orvane {

// Only local tabs are named this way. pids[i] is the first pane's process of tab i, or 0 when
// there is no pane or session, so the results line up with the tabs by index.
void GlassView::pollCommands()
{
    if (link_)
        return;
    std::vector<int> pids;
    for (const auto& tab : tabs_) {
        const TerminalView* first = tab->panes.empty() ? nullptr : tab->panes[0].data();
        pids.push_back(first && first->session ? first->session->processID() : 0);
    }
    // The process table is read off the main thread; the result comes back to it.
    const QPointer<GlassView> view(this);
    // The job holds copies of pids and the guard; the queued call runs on the main thread and
    // drops the result if the window has gone.
    QThreadPool::globalInstance()->start([view, pids] {
        const auto names = foregroundCommands(pids, readProcessTable());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [view, pids, names] {
                if (view)
                    view->applyCommands(pids, names);
            },
            Qt::QueuedConnection);
    });
}

void GlassView::applyCommands(const std::vector<int>& pids, const std::map<int, std::string>& names)
{
    // Checked again because tmux may have been attached between the poll and its result.
    if (link_)
        return;
    bool changed = false;
    // Tabs may have been added or closed since the poll, so the loop stops at the shorter of the
    // two.
    for (size_t i = 0; i < tabs_.size() && i < pids.size(); ++i) {
        const auto it = names.find(pids[i]);
        if (it != names.end() && it->second != tabs_[i]->lastCommand) {
            tabs_[i]->lastCommand = it->second;
            changed = true;
        }
    }
    if (changed)
        update();
    sessionChanged(); // the shells' folders may have changed too
    // The offer is made once while the single pane runs tmux, and is made again only after
    // something else has been in the foreground.
    if (tabs_.size() == 1 && tabs_[0]->panes.size() == 1 && !pids.empty()) {
        const auto it = names.find(pids[0]);
        if (it != names.end() && it->second == "tmux") {
            if (!tmuxUpgradeOffered_)
                offerTmuxUpgrade();
        } else {
            tmuxUpgradeOffered_ = false;
        }
    }
}

void GlassView::offerTmuxUpgrade()
{
    // Set before the box opens, since exec() runs an event loop in which another poll result could
    // arrive and offer again.
    tmuxUpgradeOffered_ = true;
    bool yes = false;
    if (confirmTmuxSwitch) {
        yes = confirmTmuxSwitch();
    } else {
        QMessageBox box(this);
        box.setText(QStringLiteral("tmux is running here"));
        const QString keys = shortcutText(shortcutKeys("sessions"));
        // The Sessions shortcut is added in parentheses, or left out when no keys are bound.
        box.setInformativeText(
            QStringLiteral(
                "Switch this window to full tmux mode? Tabs become tmux windows, splits become panes, "
                "and Sessions\u2026%1 lists sessions - the same integration a server window gets.")
                .arg(keys.isEmpty() ? QString() : QStringLiteral(" (") + keys + u')'));
        QPushButton* switchButton = box.addButton(QStringLiteral("Switch"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        box.setDefaultButton(switchButton);
        box.exec();
        // Closing the box without a button counts as no.
        yes = box.clickedButton() == switchButton;
    }
    if (yes)
        switchToLocalTmux();
}

void GlassView::renameTab()
{
    if (tabs_.empty())
        return;
    const TabModel& tab = *tabs_[size_t(active_)];
    const QString current = QString::fromStdString(tab.displayTitle());
    std::optional<std::string> typed;
    if (askText) {
        typed = askText(QStringLiteral("Rename tab"), {}, current);
    } else {
        QMessageBox box(this);
        box.setText(QStringLiteral("Rename tab"));
        // The field is parented through the box's layout and is deleted with the box.
        auto* field = new QLineEdit(current);
        field->setFixedSize(260, 24);
        box.layout()->addWidget(field);
        QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        field->setFocus();
        box.exec();
        // Only OK renames; the text is not trimmed, so an empty string is passed on as typed.
        if (box.clickedButton() == ok)
            typed = field->text().toStdString();
    }
    if (typed) {
        control_->rename(active_, *typed);
    }
    // The pane gets focus back whether or not the tab was renamed.
    focusPane(*tabs_[size_t(active_)]);
}

}  // namespace orvane
