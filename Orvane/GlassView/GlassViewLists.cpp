// The glass view's server and session lists, their dialogs, and the switch to local tmux.
#include "GlassView.h"
#include "TmuxCommands.h"

#include "Glow.h"
#include "Transports.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// Trims whitespace from both ends, so input that is only spaces becomes an empty string.
std::string trimmed(const QString& s)
{
    return s.trimmed().toStdString();
}

// A small modal dialog: a message, the given fields, OK and Cancel.
bool runDialog(QWidget* parent, const QString& message, const std::vector<QWidget*>& fields)
{
    // The dialog lives on the stack and exec() blocks until it closes; the layout, label and
    // buttons made with new belong to it and go with it.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Orvane"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(message));
    for (QWidget* f : fields) {
        // The fields come from the caller's stack and are lent to the dialog only while it runs,
        // each 280 pixels wide.
        f->setParent(&dialog);
        f->setFixedWidth(280);
        layout->addWidget(f);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Typing goes into the first field without a click.
    if (!fields.empty())
        fields.front()->setFocus();
    const bool ok = dialog.exec() == QDialog::Accepted;
    // Without this the dialog's destructor would delete widgets that the caller's stack still
    // owns.
    for (QWidget* f : fields)
        f->setParent(nullptr);  // the caller reads them after the dialog is gone
    return ok;
}

// Returns nullopt on Cancel and does no checks on the text, which the caller makes. The combo's
// index is cast to and from SSHClientChoice, so the order of its three items is tied to that
// enum's values.
std::optional<GlassView::ServerFields> serverDialog(QWidget* parent, const std::optional<Server>& server)
{
    QLineEdit name, target;
    QCheckBox tmux(QStringLiteral("Use tmux on this server"));
    QComboBox client;
    client.addItem(QStringLiteral("SSH client: the default"));
    client.addItem(QStringLiteral("SSH client: the system ssh program"));
    client.addItem(QStringLiteral("SSH client: built in"));
    name.setPlaceholderText(QStringLiteral("Name (optional)"));
    target.setPlaceholderText(QStringLiteral("user@server"));
    if (server) {
        name.setText(QString::fromStdString(server->name));
        target.setText(QString::fromStdString(server->target));
    }
    // A new server starts with tmux on.
    tmux.setChecked(!server || server->tmux);
    client.setCurrentIndex(server ? int(server->client) : 0);
    const bool ok = runDialog(parent, server ? QStringLiteral("Edit server") : QStringLiteral("Add server"),
                              {&name, &target, &tmux, &client});
    if (!ok)
        return std::nullopt;
    // Name and target are trimmed but may come back empty.
    GlassView::ServerFields f{trimmed(name.text()), trimmed(target.text()), tmux.isChecked(),
                              SSHClientChoice(client.currentIndex())};
    return f;
}

// Returns nullopt on Cancel and also when the trimmed text is empty, so the caller never receives
// a blank string.
std::optional<std::string> textDialog(QWidget* parent, const QString& title, const QString& placeholder,
                                      const QString& initial)
{
    QLineEdit field;
    field.setPlaceholderText(placeholder);
    field.setText(initial);
    if (!runDialog(parent, title, {&field}))
        return std::nullopt;
    const std::string text = trimmed(field.text());
    return text.empty() ? std::nullopt : std::optional(text);
}

// Whether a listed session is the one this window shows: by id once tmux said it, else by name.
bool isCurrentSession(const TmuxLink& link, const SessionInfo& s)
{
    // Example: right after attaching, sessionId is still empty and the session named "work" is
    // matched by name; once tmux has reported the id, a rename does not lose the match.
    return link.sessionId.empty() ? s.name == link.sessionName : s.id == link.sessionId;
}

}  // namespace

// The store is made on first use, so the change handler is connected only once.
ServerStore& GlassView::serverStore()
{
    if (!serverStore_) {
        serverStore_ = std::make_unique<ServerStore>();
        // Edits from elsewhere (another window, the user's editor) show in an open list.
        connect(serverStore_.get(), &ServerStore::serversChanged, this, [this] {
            // Only the server list is refilled; the session list uses the same picker_ and is left
            // alone.
            if (picker_ && !sessionsOpen_)
                fillServers();
        });
    }
    return *serverStore_;
}

PickerView* GlassView::openPicker(bool sessions)
{
    // The picker covers the content area grown by 10 pixels on each side.
    auto* p = new PickerView(content().adjusted(-10, -10, 10, 10).toAlignedRect(), this);
    // The accent wraps around the glow list, e.g. glowIndex_ 7 with 5 glows gives glow 2.
    p->accent = Glow::all()[size_t(glowIndex_) % Glow::all().size()].accent();
    // The picker can outlive the view, so its callbacks check this guard before using it.
    const QPointer<GlassView> view(this);
    p->onClose = [view] {
        if (view)
            view->closePicker();
    };
    p->show();
    p->raise();
    p->setFocus(Qt::OtherFocusReason);
    picker_ = p;
    // The server store's change handler reads picker_ and sessionsOpen_ to decide whether to
    // refill.
    sessionsOpen_ = sessions;
    return p;
}

void GlassView::closePicker()
{
    // File watching started by showServers ends with whichever list closes.
    if (serverStore_)
        serverStore_->watch(false);
    if (picker_) {
        picker_->hide();
        // Not deleted at once, because closePicker is called from inside the picker's own
        // callbacks, and deleting it would destroy the lambda that is still running.
        picker_->deleteLater();
        picker_ = nullptr;
    }
    // Keyboard focus goes back to the active tab's pane, if there is a tab.
    if (!tabs_.empty())
        focusPane(*tabs_[size_t(active_)]);
}

void GlassView::fillServers()
{
    if (!picker_)
        return;
    std::vector<PickerItem> rows;
    // Row 0 is always local tmux, so server k of the store sits at row k+1; only this row has the
    // last flag set.
    rows.push_back({QStringLiteral("Local tmux"), QStringLiteral("attach or start"), false, false, false, false, true});
    // A server's flag is set only when the record holds its id with the value true.
    const auto& record = keyLoginRecord();
    for (const Server& s : serverStore().servers()) {
        const auto key = record.find(s.id());
        rows.push_back({QString::fromStdString(s.name),
                        QString::fromStdString(s.target) + (s.tmux ? QString() : QStringLiteral("  (ssh only)")),
                        true, s.tmux, s.own, key != record.end() && key->second, false});
    }
    picker_->items = std::move(rows);
    // The list may have shrunk under the selection.
    const int shown = int(picker_->filtered().size());
    // Example: selected 5 with 3 rows shown becomes 2; with no rows it becomes 0.
    picker_->selected = std::clamp(picker_->selected, 0, std::max(shown - 1, 0));
    if (picker_->hover && *picker_->hover >= shown)
        picker_->hover.reset();
    picker_->update();
}

void GlassView::showServers()
{
    // Any open list, servers or sessions, is closed first.
    closePicker();
    PickerView* p = openPicker(false);
    p->numbered = true;
    // Numbering from 0 matches the rows: local tmux is 0 and the servers are 1 to n.
    p->zeroIndexed = true;
    p->heading = QStringLiteral("Servers");
    // Reads the files afresh, then follows them while the list is open.
    serverStore().watch(true);
    fillServers();
    const QPointer<GlassView> view(this);
    // Maps a row to the store's server at index i-1; row 0 and rows past the end give nullopt. It
    // uses view without a check, so each caller checks view first.
    auto server = [view](int i) -> std::optional<Server> {
        const auto& list = view->serverStore().servers();
        if (i < 1 || i > int(list.size()))
            return std::nullopt;
        return list[size_t(i - 1)];
    };
    p->onChoose = [view, server](int i) {
        if (!view)
            return;
        const std::optional<Server> chosen = i == 0 ? std::optional(localTmuxServer()) : server(i);
        view->closePicker();
        if (chosen && view->onOpenServer)
            view->onOpenServer(*chosen);
    };
    p->onDelete = [view, server](int i) {
        if (!view)
            return;
        if (const auto s = server(i)) {
            view->serverStore().remove(*s);
            view->fillServers();
        }
    };
    // Uses the editServer hook if one is set, otherwise the dialog. Input that is rejected returns
    // nullopt, and nothing is added or changed.
    auto ask = [view](const std::optional<Server>& s) -> std::optional<ServerFields> {
        auto fields = view->editServer ? view->editServer(s) : serverDialog(view, s);
        if (!fields)
            return std::nullopt;
        // A target must pass the target rule, or at least look like user@host.
        if (fields->target.empty() || (!validTarget(fields->target) && fields->target.find('@') == std::string::npos))
            return std::nullopt;
        // A blank name shows the target instead.
        if (fields->name.empty())
            fields->name = fields->target;
        return fields;
    };
    p->onEdit = [view, server, ask](int i) {
        if (!view)
            return;
        const auto s = server(i);
        if (!s)
            return;
        if (const auto fields = ask(s)) {
            // The old value s tells the store which entry to replace.
            view->serverStore().update(*s, fields->name, fields->target, fields->tmux, fields->client);
            view->fillServers();
        }
    };
    p->onAdd = [view, ask] {
        if (!view)
            return;
        if (const auto fields = ask(std::nullopt)) {
            view->serverStore().add(fields->name, fields->target, fields->tmux, fields->client);
            view->fillServers();
        }
    };
    // from and to are rows, so both are shifted down by one. Example: with 3 servers, from 1 to 3
    // removes the first and inserts at min(2, 2) = 2, the end; to 0, the local row, clamps to the
    // top.
    p->onReorder = [view](int from, int to) {
        if (!view)
            return;
        std::vector<Server> list = view->serverStore().servers();
        if (from < 1 || from > int(list.size()))
            return;
        const Server moved = list[size_t(from - 1)];
        list.erase(list.begin() + (from - 1));
        const int at = std::min(std::max(to - 1, 0), int(list.size()));
        list.insert(list.begin() + at, moved);
        view->serverStore().reorder(list);
        view->fillServers();
    };
}

void GlassView::showSessions()
{
    // Sessions exist only over a tmux link; without one the key just beeps.
    if (!link_) {
        QApplication::beep();
        return;
    }
    closePicker();
    openPicker(true);
    // Shows the sessions already known at once, then asks tmux for the list.
    fillSessions();
    link_->client->requestSessions(true);
}

void GlassView::fillSessions()
{
    if (!link_ || !picker_)
        return;
    PickerView* p = picker_;
    p->numbered = true;
    // numbered is set on every fill, but zeroIndexed is not, unlike the server list.
    p->heading = QStringLiteral("Sessions on ") + QString::fromStdString(link_->server.name);
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    std::vector<PickerItem> rows;
    for (const SessionInfo& s : link_->sessions) {
        PickerItem item;
        item.title = QString::fromStdString(s.name) +
                     (isCurrentSession(*link_, s) ? QStringLiteral(" \u25CF") : QString());
        // Example: 1 window and 2 clients give "1 window, 2 attached, " followed by the activity
        // age.
        item.detail = QStringLiteral("%1 %2, %3 attached, %4")
                          .arg(s.windows)
                          .arg(s.windows == 1 ? QStringLiteral("window") : QStringLiteral("windows"))
                          .arg(s.attached)
                          .arg(QString::fromStdString(ago(now, s.activity)));
        rows.push_back(item);
    }
    // The callbacks are rebuilt on each fill and index link_->sessions by row, so rows must stay
    // in that vector's order.
    p->items = std::move(rows);
    const QPointer<GlassView> view(this);
    // Only a session id of tmux's own form becomes a command's target.
    auto session = [view](int i) -> std::optional<SessionInfo> {
        // A missing view or link, or a row out of range, also gives nullopt.
        if (!view || !view->link_ || i < 0 || i >= int(view->link_->sessions.size()) ||
            !isTmuxId(view->link_->sessions[size_t(i)].id, '$'))
            return std::nullopt;
        return view->link_->sessions[size_t(i)];
    };
    p->onChoose = [view, session](int i) {
        if (const auto s = session(i)) {
            // The switch command is sent before the picker closes.
            view->runLinked(tmuxcmd::switchClient(s->id));
            view->closePicker();
        }
    };
    p->onDelete = [view, session](int i) {
        const auto s = session(i);
        if (!s)
            return;
        if (isCurrentSession(*view->link_, *s)) {
            // This client moves to the session used last before its own goes; without another
            // one the window closes with it.
            std::optional<SessionInfo> next;
            // Takes the other session with the greatest activity, e.g. activity 250 over 100,
            // skipping ids that are not tmux ids.
            for (const SessionInfo& other : view->link_->sessions)
                if (other.id != s->id && isTmuxId(other.id, '$') && (!next || other.activity > next->activity))
                    next = other;
            if (next)
                view->runLinked(tmuxcmd::switchClient(next->id));
            else
                view->link_->closing = true;
        }
        // Sent after any switch, so the client has already left the session that is being killed.
        view->runLinked(tmuxcmd::killSession(s->id));
    };
    p->onAdd = [view] {
        if (!view)
            return;
        const auto name = view->askText ? view->askText(QStringLiteral("New session"), QStringLiteral("Name"), {})
                                        : textDialog(view, QStringLiteral("New session"), QStringLiteral("Name"), {});
        // view is checked again because the dialog's event loop may have destroyed the window
        // while it was open.
        if (!view || !name || !validSession(*name))
            return;
        // The session is created first, then the client switches to it by name.
        view->runLinked(tmuxcmd::newSession(*name));
        view->runLinked(tmuxcmd::switchClient(*name));
        view->closePicker();
    };
    p->update();
}

void GlassView::switchToLocalTmux()
{
    // Works only for a plain local window with one tab and one pane; in every other case it does
    // nothing.
    if (link_ || tabs_.size() != 1 || tabs_[0]->panes.size() != 1)
        return;
    // The single shell is ended and its view deleted later before tabs_ is cleared and tmux
    // attaches in its place.
    if (TerminalView* pane = tabs_[0]->panes[0]) {
        pane->endSession();
        pane->hide();
        pane->deleteLater();
    }
    tabs_.clear();
    attachTmux(std::make_shared<LocalTmuxTransport>(false), localTmuxServer(), "local");
}

}  // namespace orvane
