/*
 * Runs one tmux control-mode connection over a byte stream. feed() passes bytes through as login
 * output until the marker appears, then splits lines, collects %begin…%end/%error reply blocks and
 * dispatches %-notifications as TmuxEvents through onEvent. Each command sent appends a Pending
 * entry to a FIFO, and every reply block this client owns pops the front entry, so replies and
 * requests must stay in the same order. Window and pane listings are coalesced by
 * inflight_/dirty_, a pane snapshot is assembled in building_ across three consecutive replies,
 * and fail() tears all of this down at once. Until the start-up probe is answered, no other reply
 * is dispatched.
 */
#include "TmuxControlClient.h"

#include "Utf8.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvane {

namespace {

// feed searches for the first appearance of these bytes. Everything before it is login output,
// everything after it is control data, and the marker itself is never passed on.
constexpr std::string_view kMarker = "\x1bP1000p";

// While a pane is zoomed the layout field also holds the visible layout, after a blank.
constexpr std::string_view kWindowFormat = "W|#{window_id}|#{window_index}|#{window_active}|"
                                           "#{window_layout}#{?window_zoomed_flag, #{window_visible_layout},}|"
                                           "#{window_name}";
// Fields are separated by "|" and tagged by their first letter, so the order here has to match
// what parseWindows, parsePanes and parseSessions read.
constexpr std::string_view kPaneFormat = "P|#{window_id}|#{pane_id}|#{pane_active}|#{cursor_x}|#{cursor_y}";
constexpr std::string_view kSessionFormat =
    "S|#{session_windows}|#{session_attached}|#{session_activity}|#{session_id}|#{session_name}";
// The start-up probe: its reply is "READY" and the server's version.
constexpr std::string_view kProbe = "display-message -p \"READY #{version}\"";
// A probe reply longer than "READY " plus this many bytes is not taken as the probe's answer.
constexpr size_t kMaxVersion = 64;

// Reinterprets the bytes without copying, so the view is valid only while the span's storage
// lives.
std::string_view view(std::span<const uint8_t> b)
{
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

bool startsWith(std::span<const uint8_t> b, std::string_view prefix)
{
    return view(b).starts_with(prefix);
}

// The field at `index` of a text split at single blanks (repeated blanks give empty fields).
std::string blankField(std::string_view text, size_t index)
{
    // For example, blankField("%end 123 7 1", 2) skips two blanks and returns "7". An index past
    // the last blank returns an empty string.
    for (size_t i = 0; i < index; ++i) {
        const auto blank = text.find(' ');
        if (blank == std::string_view::npos)
            return {};
        text.remove_prefix(blank + 1);
    }
    return std::string(text.substr(0, text.find(' ')));
}

std::vector<std::string> decodeLines(const std::vector<Bytes>& lines)
{
    std::vector<std::string> out;
    out.reserve(lines.size());
    // There is one decoded string for each input line, with invalid UTF-8 replaced, in the same
    // order.
    for (const Bytes& l : lines)
        out.push_back(sanitizeUtf8(view(l)));
    return out;
}

bool isOctal(uint8_t c)
{
    return c >= '0' && c <= '7';
}

// A pane, window or session id as tmux prints it ("%3"), the number without its tag.
std::optional<uint32_t> idOf(std::string_view token, char tag)
{
    if (!isTmuxId(token, tag))
        return std::nullopt;
    uint32_t v = 0;
    // isTmuxId has already accepted the token, so only digits follow the tag: "%3" gives 3.
    for (const char c : token.substr(1))
        v = v * 10 + uint32_t(c - '0');
    return v;
}

// Splits a notification's text after its keyword into `n` blank-separated words and the rest
// of the line (which keeps its blanks, as names do). Fewer words: what there is, rest empty.
struct Words {
    std::vector<std::string_view> words;
    std::string_view rest;
    bool hasRest = false;
};
// For example, words("%window-renamed @1 my name", 1) gives words {"@1"} and rest "my name" with
// hasRest true. words("%window-add @1", 1) gives {"@1"} with hasRest false, which is how callers
// tell a bare word from one with trailing text.
Words words(std::string_view text, size_t n)
{
    Words w;
    const auto blank = text.find(' ');
    // A text with no blank is the keyword alone and yields no words.
    text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
    while (w.words.size() < n && !text.empty()) {
        const auto at = text.find(' ');
        w.words.push_back(text.substr(0, at));
        text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
        // The line ended inside the words, so hasRest stays false and rest stays empty.
        if (at == std::string_view::npos)
            return w;
    }
    if (w.words.size() == n) {
        w.rest = text;
        w.hasRest = true;
    }
    return w;
}

}  // namespace

// Reads two dot-separated numbers of one to four digits each, and whatever follows them is
// ignored. For example, "3.3a" gives {3, 3}, which is at least 3.2, and "next-3.4" is read as 3.4.
// The limit of four digits keeps the parts within int.
bool tmuxVersionAtLeast(std::string_view version, int major, int minor)
{
    if (version == "master")
        return true;
    // OpenBSD's own tmux prints the system's version: 6.9 was the first with tmux 3.2.
    const bool openbsd = version.starts_with("openbsd-");
    if (openbsd)
        version.remove_prefix(8);
    else if (version.starts_with("next-"))
        version.remove_prefix(5);
    // "3.3a": a number, a dot, a number, then anything.
    int parts[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (i == 1) {
            // A version with no minor part, such as "3", is not accepted at all.
            if (!version.starts_with('.'))
                return false;
            version.remove_prefix(1);
        }
        const size_t digits = std::min(version.find_first_not_of("0123456789"), version.size());
        if (digits == 0 || digits > 4)
            return false;
        for (const char c : version.substr(0, digits))
            parts[i] = parts[i] * 10 + (c - '0');
        version.remove_prefix(digits);
    }
    auto atLeast = [](int a, int b, int x, int y) { return a > x || (a == x && b >= y); };
    if (openbsd)
        return atLeast(parts[0], parts[1], 6, 9) && atLeast(3, 2, major, minor);
    return atLeast(parts[0], parts[1], major, minor);
}

// Replaces each backslash followed by three octal digits with that byte, so "\101" becomes 65, and
// keeps any other backslash as it is.
Bytes octalDecode(std::span<const uint8_t> data)
{
    // The result is never longer than the input: write into it directly, then trim.
    Bytes out(data.size());
    uint8_t* o = out.data();
    const uint8_t* p = data.data();
    const uint8_t* const end = p + data.size();
    while (p < end) {
        // Runs without a backslash are copied in bulk up to the next one.
        const auto* slash = static_cast<const uint8_t*>(std::memchr(p, '\\', size_t(end - p)));
        const uint8_t* stop = slash ? slash : end;
        std::memcpy(o, p, size_t(stop - p));
        o += stop - p;
        p = stop;
        if (p == end)
            break;
        // The check for end - p > 3 requires the backslash and all three digits to be inside the
        // data. A backslash among the last three bytes is copied literally.
        if (end - p > 3 && isOctal(p[1]) && isOctal(p[2]) && isOctal(p[3])) {
            *o++ = uint8_t((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
            p += 4;
        } else {
            *o++ = '\\';
            ++p;
        }
    }
    out.resize(size_t(o - out.data()));
    return out;
}

// send_ carries the encoded command lines toward tmux. If it is empty, commands are still recorded
// in pending_ but go nowhere.
TmuxControlClient::TmuxControlClient(std::string session, std::function<void(std::span<const uint8_t>)> send)
    : sessionName(std::move(session)), send_(std::move(send))
{
}

// With no onEvent handler set, events are dropped.
void TmuxControlClient::deliver(TmuxEvent event)
{
    if (onEvent)
        onEvent(event);
}

// State is cleared before Exited is delivered, so a handler that calls back in finds a failed
// client: feed, command, query and run all stop at failed_. Waiting queries are answered with
// nullopt.
void TmuxControlClient::fail(std::string why)
{
    failed_ = true;
    block_.reset();
    line_ = {};
    pending_.clear();
    dropQueries();
    deliver(tmuxevent::Exited{std::move(why)});
}

void TmuxControlClient::dropQueries()
{
    // The map is moved out before any reply runs, so a reply that calls query() adds to the fresh,
    // cleared map and is never walked here. The clear() gives the moved-from map a known empty
    // state.
    std::map<uint64_t, Reply> queries = std::move(queries_);
    queries_.clear();
    for (auto& [key, reply] : queries)
        if (reply)
            reply(std::nullopt);
}

void TmuxControlClient::command(Pending pending, std::string_view text)
{
    if (failed_)
        return;
    // The send time feeds oldestWait. Because replies pop pending_ from the front, every sent line
    // must push exactly one entry, in send order.
    pending.sent = std::chrono::steady_clock::now();
    pending_.push_back(pending);
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    if (send_)
        send_(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

void TmuxControlClient::feed(std::span<const uint8_t> bytes)
{
    if (failed_)
        return;
    // Once the marker has been seen, every later byte is control data.
    if (inControl_) {
        controlData(bytes);
        return;
    }
    loginBuffer_.insert(loginBuffer_.end(), bytes.begin(), bytes.end());
    const std::string_view buffer = view(loginBuffer_);
    const auto at = buffer.find(kMarker);
    if (at != std::string_view::npos) {
        // Bytes before the marker go out as login output, and bytes after it in the same read are
        // parsed at once as control lines.
        Bytes login(loginBuffer_.begin(), loginBuffer_.begin() + std::ptrdiff_t(at));
        Bytes rest(loginBuffer_.begin() + std::ptrdiff_t(at + kMarker.size()), loginBuffer_.end());
        loginBuffer_.clear();
        if (!login.empty())
            deliver(tmuxevent::LoginOutput{std::move(login)});
        startControl();
        controlData(rest);
        return;
    }
    // Hold back a possible beginning of the marker, so a marker split across reads is
    // still recognised and never shown.
    size_t keep = 0;
    // Finds the longest tail, shorter than the marker, that equals the marker's beginning. Those
    // bytes are held back until the next read shows whether the marker follows.
    for (size_t k = std::min(kMarker.size() - 1, buffer.size()); k > 0; --k) {
        if (buffer.substr(buffer.size() - k) == kMarker.substr(0, k)) {
            keep = k;
            break;
        }
    }
    // Everything before the held tail is shown now, so login output never waits for a newline.
    if (loginBuffer_.size() > keep) {
        Bytes login(loginBuffer_.begin(), loginBuffer_.end() - std::ptrdiff_t(keep));
        loginBuffer_.erase(loginBuffer_.begin(), loginBuffer_.end() - std::ptrdiff_t(keep));
        deliver(tmuxevent::LoginOutput{std::move(login)});
    }
}

void TmuxControlClient::controlData(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        const auto* nl = static_cast<const uint8_t*>(std::memchr(bytes.data(), '\n', bytes.size()));
        const size_t len = nl ? size_t(nl - bytes.data()) : bytes.size();
        // This is the fast path: a whole line lies in the input, no partial line is held, and it
        // fits kMaxLine.
        if (nl && line_.empty() && len <= kMaxLine) {
            // A whole line in the input: handled where it lies, without copying.
            std::span<const uint8_t> line = bytes.first(len);
            if (!line.empty() && line.back() == '\r')
                line = line.first(line.size() - 1);
            bytes = bytes.subspan(len + 1);
            handleLine(line);
            // handleLine may have called fail(), which cleared line_, block_ and pending_. Parsing
            // the remaining bytes would work against that torn-down state.
            if (failed_)
                return;
            continue;
        }
        // A held line never grows past kMaxLine bytes. The excess up to the newline is dropped, so
        // an overlong line arrives cut short rather than split.
        const size_t room = kMaxLine - std::min(kMaxLine, line_.size());
        const size_t take = std::min(len, room);
        line_.insert(line_.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(take));
        if (!nl)
            return;
        bytes = bytes.subspan(len + 1);
        if (!line_.empty() && line_.back() == '\r')
            line_.pop_back();
        handleLine(line_);
        if (failed_)
            return;
        line_.clear();  // keeps its capacity for the next line
    }
}

void TmuxControlClient::startControl()
{
    // The probe goes first so that its reply is the first block this client owns. The size and
    // listings queue behind it and are dispatched only after ready_.
    inControl_ = true;
    command({Pending::Kind::Ready}, kProbe);
    sendClientSize();
    refresh();
    deliver(tmuxevent::ControlStarted{});
}

void TmuxControlClient::handleLine(std::span<const uint8_t> line)
{
    // Inside a block, a line ends it only if it starts with %end or %error, at least `content`
    // lines have been gathered, and its third field matches the %begin's number. A pane line that
    // merely looks like an end line is kept as content.
    if (block_) {
        const bool end = startsWith(line, "%end ");
        const bool error = startsWith(line, "%error ");
        if ((end || error) && block_->lines.size() >= block_->content &&
            blankField(sanitizeUtf8(view(line)), 2) == block_->number) {
            std::vector<Bytes> lines = std::move(block_->lines);
            const bool ours = block_->ours;
            block_.reset();
            // Blocks that are not ours are discarded and pop nothing.
            if (ours)
                finishBlock(std::move(lines), error);
            return;
        }
        // The limits are checked before the line is stored. Reaching kMaxBlockLines, or the byte
        // count exceeding kMaxBlockBytes, ends the whole connection.
        block_->bytes += line.size();
        if (block_->lines.size() >= kMaxBlockLines || block_->bytes > kMaxBlockBytes) {
            fail("tmux sent a reply of more than " + std::to_string(kMaxBlockLines) + " lines or " +
                 std::to_string(kMaxBlockBytes >> 20) + " MiB, so the connection was ended.");
            return;
        }
        block_->lines.emplace_back(line.begin(), line.end());
        return;
    }
    if (startsWith(line, "%begin ")) {
        // The last field is 0 around the output of a command this client did not send (its
        // own attach command, a hook): no reply to any of ours, so it answers no pending one.
        const std::string begin = sanitizeUtf8(view(line));
        // For example, "%begin 1700 42 1" gives the number "42" and, since its last field is not
        // "0", a block of ours.
        const bool ours = blankField(begin, 3) != "0";
        block_ = Block{blankField(begin, 2), {}, 0, ours ? expectedLines() : 0, ours};
        return;
    }
    // Lines outside a block that do not start with "%" are ignored.
    if (!line.empty() && line[0] == '%')
        notification(line);
}

size_t TmuxControlClient::expectedLines() const
{
    // A snapshot's screen: its state, taken in the same batch, says how many rows and history
    // lines tmux prints (one line each with -N), unless the sizes were clamped. (The normal
    // screen behind an alternate one keeps the size it had when the alternate screen was
    // entered, which no format tells, so its capture cannot be counted.)
    if (!ready_ || pending_.empty() || pending_.front().kind != Pending::Kind::SnapScreen || !building_ ||
        building_->pane != pending_.front().pane || building_->state.height >= kMaxPaneCells)
        return 0;
    const Pending& p = pending_.front();
    // For example, with height 40, historyLines 1000 and historySize 250, tmux prints 40 + 250 =
    // 290 lines. With historyLines 0 it prints 40.
    const int64_t history = std::min<int64_t>(p.historyLines, building_->state.historySize);
    return size_t(building_->state.height) + size_t(std::max<int64_t>(history, 0));
}

void TmuxControlClient::finishBlock(std::vector<Bytes> lines, bool error)
{
    // Before ready_, only a one-line probe reply counts. Anything else is dropped without popping
    // pending_, and on success the probe's Ready entry is popped.
    if (!ready_) {
        // "READY" and the version (an old probe's reply, or a server that did not say: none).
        const std::string_view probe = lines.size() == 1 ? view(lines[0]) : std::string_view{};
        // The 6 is the length of "READY ". For example, "READY 3.4" sets version_ to "3.4".
        if (probe == "READY" || (probe.starts_with("READY ") && probe.size() <= 6 + kMaxVersion)) {
            if (!pending_.empty())
                pending_.pop_front();
            ready_ = true;
            if (probe.size() > 6)
                version_ = sanitizeUtf8(probe.substr(6));
            // This is the first moment the version is known, so a pause-after value set earlier
            // can go out now.
            sendPauseAfter();
        }
        return;
    }
    if (pending_.empty())
        return;
    const Pending p = pending_.front();
    pending_.pop_front();
    // tmux skips the rest of a command line once one of its commands fails: the later parts of
    // a snapshot get no reply and must not wait for one, or every reply after it goes astray.
    if (error && (p.kind == Pending::Kind::SnapState || p.kind == Pending::Kind::SnapScreen))
        while (!pending_.empty() && pending_.front().pane == p.pane &&
               (pending_.front().kind == Pending::Kind::SnapScreen || pending_.front().kind == Pending::Kind::SnapPrimary))
            pending_.pop_front();
    switch (p.kind) {
    case Pending::Kind::Ready:
        break;
    case Pending::Kind::Ignore:
        notificationsIn(lines);
        break;
    case Pending::Kind::Setting:
        settingsFailed_ = settingsFailed_ || error;
        notificationsIn(lines);
        break;
    case Pending::Kind::Windows:
        if (!error) {
            // The windows are only stored here. The panes reply that follows from the same
            // refresh() combines them in applyPanes.
            windows_ = parseWindows(decodeLines(lines));
        } else {
            inflight_ = false;
            if (dirty_)
                refresh();
        }
        break;
    case Pending::Kind::Panes:
        if (!error)
            applyPanes(parsePanes(decodeLines(lines)));
        inflight_ = false;
        if (dirty_)
            refresh();
        break;
    case Pending::Kind::Sessions:
        sessionsInflight_ = false;
        if (!error)
            deliver(tmuxevent::Sessions{parseSessions(decodeLines(lines))});
        // While one listing was out, requests only marked it dirty, and one more is sent now for
        // all of them.
        if (std::exchange(sessionsDirty_, false))
            requestSessions(wantSessions_);
        break;
    case Pending::Kind::SnapState:
    case Pending::Kind::SnapScreen:
    case Pending::Kind::SnapPrimary:
        snapshotPart(p, std::move(lines), error);
        break;
    case Pending::Kind::Resume:
        notificationsIn(lines);
        break;
    case Pending::Kind::Query:
        if (auto it = queries_.find(p.query); it != queries_.end()) {
            // The entry is removed before the reply runs, so the reply may issue a new query. An
            // error reply gives nullopt.
            Reply reply = std::move(it->second);
            queries_.erase(it);
            if (reply)
                reply(error ? std::nullopt : std::optional(decodeLines(lines)));
        }
        break;
    }
}

void TmuxControlClient::notificationsIn(const std::vector<Bytes>& lines)
{
    // refresh-client -A writes %pause or %continue inside its own reply. Only replies that hold
    // no pane text come here, so a pane cannot fake these.
    for (const Bytes& line : lines) {
        const std::string_view text = view(line);
        const std::string_view keyword = text.substr(0, text.find(' '));
        if (keyword == "%continue" || keyword == "%pause")
            flowControl(keyword, line);
    }
}

void TmuxControlClient::snapshotPart(const Pending& p, std::vector<Bytes> lines, bool error)
{
    switch (p.kind) {
    case Pending::Kind::SnapState: {
        building_.reset();
        const auto states = error ? std::vector<PaneState>{} : parsePaneStates(decodeLines(lines));
        // A snapshot starts only if the state reply describes exactly this pane. Otherwise the
        // screen and primary parts that follow find no building_ and are dropped.
        if (states.size() == 1 && states[0].id == p.pane)
            building_ = PaneSnapshot{p.pane, states[0], std::nullopt, {}, {}};
        break;
    }
    case Pending::Kind::SnapScreen:
        if (!building_ || building_->pane != p.pane || error) {
            building_.reset();
            break;
        }
        {
            // The last `height` lines are the screen, any before them the history.
            const size_t height = size_t(building_->state.height);
            // For example, 290 lines with height 40 give 250 history lines and 40 screen lines.
            // With fewer lines than the height, everything is screen.
            const size_t above = lines.size() > height ? lines.size() - height : 0;
            // History is filled only when one was asked for. A resized pane's snapshot therefore
            // has no history at all, while a new pane's has an empty one.
            if (p.history)
                building_->history.emplace(std::make_move_iterator(lines.begin()),
                                           std::make_move_iterator(lines.begin() + std::ptrdiff_t(above)));
            building_->screen.assign(std::make_move_iterator(lines.begin() + std::ptrdiff_t(above)),
                                     std::make_move_iterator(lines.end()));
        }
        break;
    case Pending::Kind::SnapPrimary:
        if (building_ && building_->pane == p.pane) {
            // The primary screen is kept only for a pane on its alternate screen. The snapshot is
            // delivered even if this part failed.
            if (building_->state.alternate && !error)
                building_->primary = std::move(lines);
            PaneSnapshot snapshot = std::move(*building_);
            building_.reset();
            deliver(std::move(snapshot));
        }
        break;
    default:
        break;
    }
}

void TmuxControlClient::applyPanes(const std::vector<PaneInfo>& rows)
{
    // Sizes come from the stored window layouts, and known_ is replaced by them, so panes that are
    // gone drop out. A pane that reappears later counts as fresh again.
    std::vector<PaneSize> sizes = paneSizes(windows_);
    std::vector<uint32_t> fresh;
    std::vector<uint32_t> resized;
    std::map<uint32_t, PaneSize> now;
    for (const PaneSize& s : sizes) {
        const auto known = known_.find(s.id);
        if (known == known_.end())
            fresh.push_back(s.id);
        else if (known->second != s)
            resized.push_back(s.id);
        now[s.id] = s;
    }
    known_ = std::move(now);
    auto among = [](const std::vector<uint32_t>& ids, uint32_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // A new pane's screen (its scrollback starts empty), and a resized one's again: tmux has
    // rewrapped its lines, which a local copy resized on its own would not match. Their history
    // is the window's to ask for (it knows how much it keeps).
    for (const PaneInfo& row : rows) {
        // Only panes that appear both in the layouts and in the pane listing are captured.
        if (among(fresh, row.id))
            requestSnapshot(row.id, 0);
        else if (among(resized, row.id))
            requestSnapshot(row.id, std::nullopt);
    }
    deliver(tmuxevent::Layout{windowViews(windows_, rows), std::move(sizes), std::move(fresh), std::move(resized)});
}

void TmuxControlClient::requestSnapshot(uint32_t pane, std::optional<int> history)
{
    if (!inControl_ || failed_)
        return;
    // For pane 5 with history 500, this sends "display-message -p -t %5 \"<format>\" ;
    // capture-pane -p -e -N -S -500 -t %5 ; capture-pane -p -e -N -a -q -t %5".
    const std::string target = " -t %" + std::to_string(pane);
    std::string screen = "capture-pane -p -e -N";
    if (history && *history > 0)
        screen += " -S -" + std::to_string(std::min(*history, kMaxHistory));
    // One line, so tmux runs the three commands back to back with no output between them.
    const std::string text = "display-message -p" + target + " \"" + std::string(kPaneStateFormat) + "\" ; " +
                             screen + target + " ; capture-pane -p -e -N -a -q" + target;
    if (failed_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Three replies come for this one line, so three entries go in, in reply order. The third is
    // pushed by command(), which also sends the line.
    pending_.push_back({Pending::Kind::SnapState, pane, false, 0, 0, now});
    pending_.push_back({Pending::Kind::SnapScreen, pane, history.has_value(),
                        history ? std::clamp(*history, 0, kMaxHistory) : 0, 0, now});
    command({Pending::Kind::SnapPrimary, pane}, text);
}

void TmuxControlClient::setPauseAfter(int seconds)
{
    // The value is clamped to between 0 and 24 hours. Before the probe's reply it is only stored,
    // and the reply's handling sends it.
    pauseAfter_ = std::clamp(seconds, 0, 24 * 3600);
    if (ready_)
        sendPauseAfter();
}

void TmuxControlClient::sendPauseAfter()
{
    // Nothing is sent when the value equals the last one sent or the server is older than 3.2. A
    // value of 0 clears the flag.
    if (pauseAfter_ == pauseSent_ || !tmuxVersionAtLeast(version_, 3, 2))
        return;
    pauseSent_ = pauseAfter_;
    command({Pending::Kind::Setting}, pauseAfter_ > 0 ? "refresh-client -f pause-after=" + std::to_string(pauseAfter_)
                                                    : std::string("refresh-client -f !pause-after"));
}

bool TmuxControlClient::pausePane(uint32_t pane)
{
    // A false return tells the caller that no pause was asked for.
    if (!inControl_ || !tmuxVersionAtLeast(version_, 3, 2))
        return false;
    command({Pending::Kind::Resume, pane}, "refresh-client -A '%" + std::to_string(pane) + ":pause'");
    return true;
}

void TmuxControlClient::resumePane(uint32_t pane, std::optional<int> history)
{
    if (!inControl_)
        return;
    // The history is remembered per pane until that pane's %continue arrives, and then used for
    // its snapshot.
    if (history)
        resumeHistory_[pane] = *history;
    else
        resumeHistory_.erase(pane);
    command({Pending::Kind::Resume, pane}, "refresh-client -A '%" + std::to_string(pane) + ":continue'");
}

void TmuxControlClient::flowControl(std::string_view keyword, std::span<const uint8_t> line)
{
    const Words w = words(view(line), 1);
    // Only "%pause %N" or "%continue %N", with nothing after the id, is accepted.
    const auto pane = w.words.size() == 1 && !w.hasRest ? idOf(w.words[0], '%') : std::nullopt;
    if (!pane)
        return;
    if (keyword == "%pause") {
        deliver(tmuxevent::Paused{*pane});
        return;
    }
    deliver(tmuxevent::Continued{*pane});
    // tmux dropped the pane's output while it was paused: its screen comes again.
    std::optional<int> history;
    if (const auto it = resumeHistory_.find(*pane); it != resumeHistory_.end()) {
        history = it->second;
        resumeHistory_.erase(it);
    }
    // With no remembered history, the snapshot takes the screen only.
    requestSnapshot(*pane, history);
}

void TmuxControlClient::notification(std::span<const uint8_t> line)
{
    const std::string_view raw = view(line);
    const std::string_view keyword = raw.substr(0, raw.find(' '));
    // Output and flow control are handled on the raw bytes without a UTF-8 pass, since pane data
    // is arbitrary bytes.
    if (keyword == "%output" || keyword == "%extended-output") {
        paneOutput(line);
        return;
    }
    if (keyword == "%pause" || keyword == "%continue") {
        flowControl(keyword, line);
        return;
    }
    // Everything else is short: names are decoded (invalid UTF-8 replaced) before they go out.
    const std::string decoded = sanitizeUtf8(raw);
    const std::string_view text = decoded;
    auto window = [](std::string_view word) { return idOf(word, '@'); };
    auto session = [](std::string_view word) { return isTmuxId(word, '$'); };

    if (keyword == "%layout-change") {
        // The window id is checked, and the next three words are passed on as they stand, empty
        // when missing. A listing is requested whether or not the line parsed.
        const Words w = words(text, 4);
        if (const auto id = w.words.empty() ? std::nullopt : window(w.words[0]))
            deliver(tmuxevent::LayoutChanged{*id, std::string(w.words.size() > 1 ? w.words[1] : ""),
                                             std::string(w.words.size() > 2 ? w.words[2] : ""),
                                             std::string(w.words.size() > 3 ? w.words[3] : "")});
        refresh();
    } else if (keyword == "%window-add" || keyword == "%window-close" || keyword == "%unlinked-window-add" ||
               keyword == "%unlinked-window-close") {
        const Words w = words(text, 1);
        // Each of these four keywords needs exactly one window id and nothing after it.
        if (const auto id = w.words.size() == 1 && !w.hasRest ? window(w.words[0]) : std::nullopt) {
            if (keyword == "%window-add")
                deliver(tmuxevent::WindowAdd{*id});
            else if (keyword == "%window-close")
                deliver(tmuxevent::WindowClose{*id});
            else if (keyword == "%unlinked-window-add")
                deliver(tmuxevent::UnlinkedWindowAdd{*id});
            else
                deliver(tmuxevent::UnlinkedWindowClose{*id});
        }
        // Another session's window count changed (or this one's).
        if (keyword.starts_with("%unlinked") && wantSessions_)
            requestSessions(true);
        refresh();
    } else if (keyword == "%window-renamed" || keyword == "%unlinked-window-renamed") {
        const Words w = words(text, 1);
        // The name is the rest of the line, blanks included. It is empty if the line ends after
        // the id.
        if (const auto id = w.words.size() == 1 ? window(w.words[0]) : std::nullopt) {
            if (keyword == "%window-renamed")
                deliver(tmuxevent::WindowRenamed{*id, std::string(w.rest)});
            else
                deliver(tmuxevent::UnlinkedWindowRenamed{*id, std::string(w.rest)});
        }
        // Only a rename in this session asks for a new listing.
        if (keyword == "%window-renamed")
            refresh();
    } else if (keyword == "%linked-window-add" || keyword == "%linked-window-close") {
        refresh();
    } else if (keyword == "%session-window-changed") {
        const Words w = words(text, 2);
        if (w.words.size() == 2 && !w.hasRest && session(w.words[0]))
            if (const auto id = window(w.words[1]))
                deliver(tmuxevent::SessionWindowChanged{std::string(w.words[0]), *id});
        refresh();
    } else if (keyword == "%window-pane-changed") {
        const Words w = words(text, 2);
        if (w.words.size() == 2 && !w.hasRest) {
            const auto id = window(w.words[0]);
            const auto pane = idOf(w.words[1], '%');
            if (id && pane)
                deliver(tmuxevent::WindowPaneChanged{*id, *pane});
        }
        refresh();
    } else if (keyword == "%session-changed") {
        const Words w = words(text, 1);
        // The name is the rest of the line. The id is kept only if it is a well-formed "$N", and
        // is empty otherwise.
        if (w.words.size() == 1 && w.hasRest) {
            sessionName = std::string(w.rest);
            sessionId_ = session(w.words[0]) ? std::string(w.words[0]) : std::string();
            deliver(tmuxevent::SessionChanged{sessionName, sessionId_});
        }
        if (std::exchange(settingsFailed_, false)) {
            // The panes were captured at the size they had before this client's: capture them
            // again, with history, once tmux has resized them.
            known_.clear();
            // Setting pauseSent_ to 0 makes sendPauseAfter see a change and send the flag again.
            sendClientSize();
            if (pauseSent_ > 0) {
                pauseSent_ = 0;
                sendPauseAfter();
            }
        }
        refresh();
    } else if (keyword == "%session-renamed") {
        // tmux 3.3a: "$N name"; older: the name alone.
        const Words w = words(text, 1);
        std::string id, name;
        if (w.words.size() == 1 && w.hasRest && session(w.words[0])) {
            id = w.words[0];
            name = w.rest;
        } else {
            // Otherwise, everything after the keyword and its blank is the name.
            name = text.substr(std::min(text.size(), keyword.size() + 1));
        }
        if (!name.empty()) {
            // The stored name changes only for this session's id, or when the line carried no id.
            if (id.empty() || id == sessionId_)
                sessionName = name;
            deliver(tmuxevent::SessionRenamed{std::move(id), std::move(name)});
        }
        if (wantSessions_)
            requestSessions(true);
    } else if (keyword == "%client-session-changed") {
        const Words w = words(text, 2);
        if (w.words.size() == 2 && w.hasRest && session(w.words[1]))
            deliver(tmuxevent::ClientSessionChanged{std::string(w.words[0]), std::string(w.words[1]),
                                                    std::string(w.rest)});
        // The sessions' attached counts changed.
        if (wantSessions_)
            requestSessions(true);
    } else if (keyword == "%pane-mode-changed") {
        const Words w = words(text, 1);
        if (const auto pane = w.words.size() == 1 && !w.hasRest ? idOf(w.words[0], '%') : std::nullopt)
            deliver(tmuxevent::PaneModeChanged{*pane});
    } else if (keyword == "%sessions-changed") {
        if (wantSessions_)
            requestSessions(true);
        refresh();
    } else if (keyword == "%exit") {
        // The reason is the text after the keyword. The last field tells whether the notification
        // just before this one was %sessions-changed.
        deliver(tmuxevent::Exited{{}, std::string(text.substr(std::min(text.size(), keyword.size() + 1))),
                                  sessionsChangedLast_});
    }
    // This is reached by every notification except output, %pause and %continue, which return
    // earlier.
    sessionsChangedLast_ = keyword == "%sessions-changed";
}

void TmuxControlClient::paneOutput(std::span<const uint8_t> line)
{
    // "%output %N data" or "%extended-output %N age ... : data".
    const bool extended = startsWith(line, "%extended-output ");
    // The 17 and 8 are the lengths of "%extended-output " and "%output ".
    std::span<const uint8_t> rest = line.subspan(std::min(line.size(), extended ? size_t(17) : size_t(8)));
    const auto* blank = static_cast<const uint8_t*>(std::memchr(rest.data(), ' ', rest.size()));
    if (!blank)
        return;
    const size_t tokenLength = size_t(blank - rest.data());
    // The token must hold its tag and at least one digit, and the digits must fit in 32 bits.
    if (tokenLength < 2)
        return;
    uint64_t id = 0;
    for (size_t i = 1; i < tokenLength; ++i) {
        const uint8_t c = rest[i];
        if (c < '0' || c > '9')
            return;
        id = id * 10 + uint64_t(c - '0');
        if (id > UINT32_MAX)
            return;
    }
    rest = rest.subspan(tokenLength + 1);
    uint64_t age = 0;
    if (extended) {
        // The age, then words for later use up to a lone ":", then the data.
        const std::string_view head = view(rest.first(std::min(rest.size(), size_t(256))));
        const auto colon = head.find(" : ");
        if (colon == std::string_view::npos)
            return;
        const std::string_view ageText = head.substr(0, head.find(' '));
        // At most 19 digits always fit in uint64_t.
        if (ageText.empty() || ageText.size() > 19 || ageText.find_first_not_of("0123456789") != std::string_view::npos)
            return;
        for (const char c : ageText)
            age = age * 10 + uint64_t(c - '0');
        rest = rest.subspan(colon + 3);
    }
    // The data is what follows the header, with its octal escapes turned back into bytes.
    deliver(tmuxevent::PaneOutput{uint32_t(id), octalDecode(rest), age});
}

void TmuxControlClient::refresh()
{
    // While a listing is out, further requests only mark it dirty, and the panes reply sends one
    // more. This keeps at most one windows/panes pair in flight.
    if (inflight_) {
        dirty_ = true;
        return;
    }
    inflight_ = true;
    dirty_ = false;
    // Windows go before panes, so applyPanes reads the layouts from the same refresh.
    command({Pending::Kind::Windows}, "list-windows -F \"" + std::string(kWindowFormat) + "\"");
    command({Pending::Kind::Panes}, "list-panes -s -F \"" + std::string(kPaneFormat) + "\"");
}

void TmuxControlClient::finish()
{
    // If fail() already ran, it delivered Exited and answered the queries.
    if (failed_)
        return;  // the end was told already
    dropQueries();
    if (inControl_) {
        deliver(tmuxevent::Exited{});
    } else if (!loginBuffer_.empty()) {
        Bytes login = std::move(loginBuffer_);
        loginBuffer_.clear();
        deliver(tmuxevent::LoginOutput{std::move(login)});
    }
}

bool TmuxControlClient::query(std::string_view text, Reply reply)
{
    // A CR, LF or NUL would split the text into more than one command line. That would give more
    // replies than pending entries, so such text is refused, and the reply is neither stored nor
    // called.
    if (!inControl_ || failed_ || text.empty() ||
        text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
    // Keys only increase, so each query has its own entry even if replies arrive late.
    const uint64_t key = nextQuery_++;
    queries_[key] = std::move(reply);
    Pending p{Pending::Kind::Query};
    p.query = key;
    command(p, text);
    return true;
}

std::chrono::steady_clock::duration TmuxControlClient::oldestWait(std::chrono::steady_clock::time_point now) const
{
    if (pending_.empty() || failed_)
        return {};
    // This is the time since the oldest unanswered command was sent. It is zero when none is
    // waiting.
    return now - pending_.front().sent;
}

bool TmuxControlClient::run(std::string_view text)
{
    if (!inControl_ || failed_ || text.empty() ||
        text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
    // The reply's lines are read only for %pause and %continue.
    command({Pending::Kind::Ignore}, text);
    return true;
}

void TmuxControlClient::sendKeys(uint32_t pane, std::span<const uint8_t> bytes)
{
    if (!inControl_ || bytes.empty())
        return;
    static constexpr char hex[] = "0123456789abcdef";
    const std::string prefix = "send-keys -t %" + std::to_string(pane) + " -H";
    // Bytes go as hex, at most kKeysPerCommand per command. For example, {0x1b, 'a'} to pane 2
    // gives "send-keys -t %2 -H 1b 61".
    for (size_t at = 0; at < bytes.size(); at += kKeysPerCommand) {
        const size_t n = std::min(kKeysPerCommand, bytes.size() - at);
        std::string text = prefix;
        text.reserve(prefix.size() + n * 3);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = bytes[at + i];
            text += ' ';
            text += hex[b >> 4];
            text += hex[b & 0xF];
        }
        command({Pending::Kind::Ignore}, text);
    }
}

void TmuxControlClient::setClientSize(int cols, int rows)
{
    // The size is stored even before control mode, and startControl sends it.
    if (cols == cols_ && rows == rows_)
        return;
    cols_ = cols;
    rows_ = rows;
    if (inControl_)
        sendClientSize();
}

void TmuxControlClient::sendClientSize()
{
    command({Pending::Kind::Setting}, "refresh-client -C " + std::to_string(cols_) + "," + std::to_string(rows_));
}

void TmuxControlClient::requestSessions(bool keepFresh)
{
    // The wish is stored even when nothing can be sent yet, so later notifications still ask for
    // listings.
    wantSessions_ = keepFresh;
    if (!inControl_ || failed_)
        return;
    // One listing at a time: a burst of changes asks once more when the outstanding one is in.
    if (sessionsInflight_) {
        sessionsDirty_ = true;
        return;
    }
    sessionsInflight_ = true;
    command({Pending::Kind::Sessions}, "list-sessions -F \"" + std::string(kSessionFormat) + "\"");
}

}  // namespace orvane
