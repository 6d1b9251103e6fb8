// tmux panes in a mode (copy mode, view mode, the choosers): marked in their corner, keys typed
// there sent by tmux's key names, and the prompts of copy-mode bindings (jump to a character,
// go to a line, search) asked here: tmux would open them on this control client, which cannot
// answer them, and hold every later command of the window until somebody did.
// Also the watch on tmux's replies: a link whose replies stop coming is attached again.
#include "GlassView.h"
#include "TmuxCommands.h"

#include <QTimer>

#include <set>

namespace orvane {

namespace {

constexpr auto kModeFormat = "#{pane_id}|#{pane_in_mode}|#{pane_mode}|#{mode-keys}";
// A reply this late, with the link otherwise up, means tmux holds this client's commands.
constexpr auto kReplyGiveUp = std::chrono::seconds(15);

std::string modeText(const TmuxLink::PaneMode& m)
{
    if (m.prompt)
        return m.prompt->prompt + " " + m.answer + "\u2581";
    std::string name = m.mode;
    std::replace(name.begin(), name.end(), '-', ' ');
    return "tmux " + name + (m.position.empty() ? "" : " " + m.position) + " \u00b7 q leaves";
}

bool printable(const std::string& key)
{
    return key == "Space" || (!key.empty() && (key.size() == 1 ? key[0] > 0x20 && key[0] < 0x7f
                                                               : static_cast<unsigned char>(key[0]) >= 0xC2));
}

}  // namespace

void GlassView::queryModes(std::optional<uint32_t> pane)
{
    if (!link_ || link_->lost)
        return;
    const std::string command = pane ? tmuxcmd::displayPane(*pane, kModeFormat) : tmuxcmd::listSessionPanes(kModeFormat);
    const QPointer<GlassView> view(this);
    TmuxLink* asked = link_.get();
    link_->client->query(command, [view, asked, pane](const std::optional<std::vector<std::string>>& rows) {
        if (view && view->link_.get() == asked)
            view->modesListed(rows.value_or(std::vector<std::string>{}), pane);
    });
}

void GlassView::modesListed(const std::vector<std::string>& rows, std::optional<uint32_t> only)
{
    TmuxLink& link = *link_;
    std::set<uint32_t> seen;
    for (const std::string& row : rows) {
        // %N|in mode|mode|mode-keys
        std::vector<std::string> f;
        for (size_t at = 0;;) {
            const size_t bar = row.find('|', at);
            f.push_back(row.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos)
                break;
            at = bar + 1;
        }
        if (f.size() != 4 || !isTmuxId(f[0], '%'))
            continue;
        const auto id = uint32_t(std::stoul(f[0].substr(1)));
        seen.insert(id);
        if (f[1] != "1") {
            if (link.modes.contains(id))
                leaveMode(id);
            continue;
        }
        TmuxLink::PaneMode& m = link.modes[id];
        if (m.mode != f[2])
            m.prompt.reset();
        m.mode = f[2];
        // Copy and view mode run the bindings of a key table; the choosers take keys themselves.
        m.table = f[2] == "copy-mode" || f[2] == "view-mode" ? (f[3] == "vi" ? "copy-mode-vi" : "copy-mode") : "";
        if (!m.table.empty() && link.keyTablesAsked.insert(m.table).second) {
            const QPointer<GlassView> view(this);
            TmuxLink* asked = link_.get();
            const std::string table = m.table;
            link.client->query("list-keys -T " + table, [view, asked, table](const std::optional<std::vector<std::string>>& keys) {
                if (view && view->link_.get() == asked)
                    view->keyTableArrived(table, keys ? parseKeyTable(*keys) : std::map<std::string, std::string>{});
            });
        }
        showMode(id);
        followCopyMode(id);
    }
    // A pane the listing left out is no longer in a mode (or gone).
    for (auto it = link.modes.begin(); it != link.modes.end();) {
        const bool asked = !only || *only == it->first;
        if (asked && !seen.contains(it->first)) {
            leaveMode((it++)->first);
        } else {
            ++it;
        }
    }
}

void GlassView::leaveMode(uint32_t id)
{
    const auto mode = link_->modes.find(id);
    const std::string held = std::move(mode->second.held);
    link_->modes.erase(mode);
    if (!held.empty())
        link_->client->sendKeys(id, std::span(reinterpret_cast<const uint8_t*>(held.data()), held.size()));
    showMode(id);
    followCopyMode(id);
}

void GlassView::showMode(uint32_t id)
{
    const auto pane = link_->panes.find(id);
    if (pane == link_->panes.end() || !pane->second)
        return;
    const auto mode = link_->modes.find(id);
    const QString notice = mode == link_->modes.end() ? QString() : QString::fromStdString(modeText(mode->second));
    if (pane->second->notice != notice) {
        pane->second->notice = notice;
        pane->second->update();
    }
}

void GlassView::keyTableArrived(const std::string& table, std::map<std::string, std::string> keys)
{
    link_->keyTables[table] = std::move(keys);
    // Keys typed meanwhile go now, in order, by the table's bindings.
    std::vector<std::pair<uint32_t, std::string>> held;
    for (auto& [id, m] : link_->modes)
        if (m.table == table && !m.held.empty())
            held.emplace_back(id, std::exchange(m.held, {}));
    for (const auto& [id, bytes] : held)
        typeInMode(id, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void GlassView::typeInMode(uint32_t id, std::span<const uint8_t> bytes)
{
    TmuxLink& link = *link_;
    // Until the mode's bindings are known a key could open a prompt tmux would wait on: keys wait.
    if (const auto mode = link.modes.find(id);
        mode != link.modes.end() && !mode->second.table.empty() && !link.keyTables.contains(mode->second.table)) {
        if (mode->second.held.size() + bytes.size() <= 4096)
            mode->second.held.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
    }
    std::vector<std::string> batch;
    auto flush = [&] {
        if (batch.empty())
            return;
        std::string keys;
        for (const std::string& key : batch)
            keys += (keys.empty() ? "" : " ") + quotedKey(key);
        link.client->run(tmuxcmd::sendKeys(id, keys));
        batch.clear();
    };
    for (const std::string& key : tmuxKeyNames(bytes)) {
        const auto mode = link.modes.find(id);
        if (mode == link.modes.end()) {
            batch.push_back(key);
            continue;
        }
        if (mode->second.prompt) {
            flush();
            promptKey(id, key);
            continue;
        }
        const std::string* binding = nullptr;
        if (const auto table = link.keyTables.find(mode->second.table); table != link.keyTables.end())
            if (const auto found = table->second.find(key); found != table->second.end())
                binding = &found->second;
        if (binding) {
            if (auto prompt = promptBinding(*binding)) {
                flush();
                mode->second.answer = prompt->initial;
                mode->second.prompt = std::move(prompt);
                showMode(id);
                continue;
            }
            if (mayWait(*binding))
                continue;  // it would wait for an answer on a terminal this window is not
        }
        batch.push_back(key);
    }
    flush();
    followCopyMode(id);
}

void GlassView::followCopyMode(uint32_t id)
{
    const auto pane = link_->panes.find(id);
    if (pane == link_->panes.end() || !pane->second)
        return;
    const auto mode = link_->modes.find(id);
    if (mode == link_->modes.end() || mode->second.table.empty()) {
        if (pane->second->scrollOffset() != 0)
            pane->second->scrollBy(-pane->second->scrollOffset());
        return;
    }
    const QPointer<GlassView> view(this);
    TmuxLink* asked = link_.get();
    link_->client->query(tmuxcmd::displayPane(id, "#{scroll_position}|#{history_size}"),
                         [view, asked, id](const std::optional<std::vector<std::string>>& rows) {
        if (!view || view->link_.get() != asked || !rows || rows->size() != 1)
            return;
        const std::string& row = rows->front();
        const size_t bar = row.find('|');
        if (bar == std::string::npos || bar == 0 || bar > 9 || row.size() - bar - 1 > 9 || row.size() == bar + 1 ||
            row.find_first_not_of("0123456789|") != std::string::npos || row.find('|', bar + 1) != std::string::npos)
            return;
        const int position = std::stoi(row.substr(0, bar));
        const auto inMode = view->link_->modes.find(id);
        const auto shown = view->link_->panes.find(id);
        if (inMode == view->link_->modes.end() || shown == view->link_->panes.end() || !shown->second)
            return;
        inMode->second.position = "[" + row.substr(0, bar) + "/" + row.substr(bar + 1) + "]";
        shown->second->scrollBy(position - shown->second->scrollOffset());
        view->showMode(id);
    });
}

void GlassView::promptKey(uint32_t id, const std::string& key)
{
    TmuxLink::PaneMode& m = link_->modes[id];
    const PromptBinding prompt = *m.prompt;
    auto answer = [&](std::string text) {  // a copy: the answer is cleared first
        m.prompt.reset();
        m.answer.clear();
        if (const auto command = promptCommand(prompt, text, id))
            link_->client->run(*command);
        showMode(id);
    };
    const std::string text = key == "Space" ? " " : key;
    if (key == "Escape" || key == "C-c" || key == "C-g") {
        m.prompt.reset();
        m.answer.clear();
        showMode(id);
    } else if (prompt.single) {
        if (printable(key))
            answer(text);
    } else if (prompt.numeric && !(key.size() == 1 && key[0] >= '0' && key[0] <= '9')) {
        // Any other key ends the count and then counts as typed.
        answer(m.answer);
        if (key != "Enter")
            link_->client->run(tmuxcmd::sendKeys(id, quotedKey(key)));
    } else if (key == "Enter") {
        answer(m.answer);
    } else if (key == "BSpace") {
        while (!m.answer.empty() && (static_cast<unsigned char>(m.answer.back()) & 0xC0) == 0x80)
            m.answer.pop_back();
        if (!m.answer.empty())
            m.answer.pop_back();
        showMode(id);
    } else if (printable(key) && m.answer.size() < 256) {
        m.answer += text;
        showMode(id);
    }
}

void GlassView::watchReplies()
{
    if (!replyWatch_) {
        replyWatch_ = new QTimer(this);
        replyWatch_->setInterval(1000);
        connect(replyWatch_, &QTimer::timeout, this, [this] {
            if (!link_ || link_->lost || link_->closed || link_->inLogin)
                return;
            if (link_->client->oldestWait(std::chrono::steady_clock::now()) < kReplyGiveUp || !canReattach())
                return;
            // tmux holds this client's commands (something waits for an answer it cannot give):
            // a fresh client attaches to the same session.
            link_->transport->onClose = nullptr;
            link_->client->onEvent = nullptr;
            linkLost("tmux stopped answering this window");
        });
    }
    replyWatch_->start();
}

}  // namespace orvane
