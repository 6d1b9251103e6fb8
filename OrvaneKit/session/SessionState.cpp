/*
 * Converts a SavedSession to and from JSON and fits restored windows to the servers and screens
 * that exist now. sessionJson writes each window through windowJson and tabJson, and the keys it
 * writes depend on the window's kind. parseSession reads them back through windowOf and tabOf,
 * which mend or drop bad values instead of failing the whole file. Only an oversized text, a
 * non-object, another version or a missing windows array makes parseSession return none.
 * stackedLayout supplies the fallback tree for bad layouts, and findSavedServer and placeFrame
 * resolve servers and frames.
 */
#include "SessionState.h"

#include "LayoutString.h"
#include "Transports.h" // printableName

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace orvane {

namespace {

constexpr int kVersion = 1;
// Larger than any desktop: a frame beyond it is not a frame.
constexpr double kLargest = 1'000'000;
// How many points of a frame must overlap some screen on each axis for placeFrame to leave the
// frame where it was.
constexpr int kReachable = 80;
// Byte caps: names, the screen and the session are cut to the first, and server ids and targets
// are cut to the second. A folder path longer than the second becomes home instead of being cut.
constexpr size_t kMaxNameBytes = 256;
constexpr size_t kMaxPathBytes = 4096;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

const char* kindName(SavedWindow::Kind kind)
{
    switch (kind) {
    case SavedWindow::Kind::Tmux:
        return "tmux";
    case SavedWindow::Kind::Shell:
        return "ssh";
    case SavedWindow::Kind::Local:
        break;
    }
    return "local";
}

const char* stateName(SavedWindow::State state)
{
    switch (state) {
    case SavedWindow::State::Maximized:
        return "maximized";
    case SavedWindow::State::FullScreen:
        return "fullScreen";
    case SavedWindow::State::Normal:
        break;
    }
    return "normal";
}

QJsonObject tabJson(const SavedTab& tab)
{
    QJsonObject o;
    if (tab.name)
        o.insert(QStringLiteral("name"), qs(*tab.name));
    QJsonArray folders;
    for (const std::string& f : tab.folders)
        folders.append(qs(f));
    o.insert(QStringLiteral("folders"), folders);
    if (tab.folders.size() > 1)
        o.insert(QStringLiteral("layout"), qs(layoutText(tab.layout)));
    o.insert(QStringLiteral("focus"), tab.focus);
    if (tab.zoomed)
        o.insert(QStringLiteral("zoomed"), *tab.zoomed);
    return o;
}

QJsonObject windowJson(const SavedWindow& w)
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), QString::fromLatin1(kindName(w.kind)));
    if (w.frame)
        o.insert(QStringLiteral("frame"),
                 QJsonArray{w.frame->x, w.frame->y, w.frame->width, w.frame->height});
    o.insert(QStringLiteral("screen"), qs(w.screen));
    o.insert(QStringLiteral("state"), QString::fromLatin1(stateName(w.state)));
    // The keys follow the kind, matching what windowOf reads: server and target for Tmux and
    // Shell, the session for Tmux only, and tabs with the active index for Local and Shell.
    if (w.kind != SavedWindow::Kind::Local) {
        o.insert(QStringLiteral("server"), qs(w.serverId));
        o.insert(QStringLiteral("target"), qs(w.serverTarget));
    }
    if (w.kind == SavedWindow::Kind::Tmux)
        o.insert(QStringLiteral("session"), qs(w.session));
    if (w.kind != SavedWindow::Kind::Tmux) {
        QJsonArray tabs;
        for (const SavedTab& t : w.tabs)
            tabs.append(tabJson(t));
        o.insert(QStringLiteral("tabs"), tabs);
        o.insert(QStringLiteral("active"), w.active);
    }
    return o;
}

// A text value, made printable and cut to `limit` bytes at a character boundary; none when the
// value is not text.
std::optional<std::string> text(const QJsonValue& v, size_t limit)
{
    if (!v.isString())
        return std::nullopt;
    std::string s = v.toString().toStdString();
    if (s.size() > limit) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a character's
        // first byte. With limit 256 and a two-byte character at bytes 255 and 256, s[256] is a
        // continuation byte, so cut becomes 255 and the whole character goes.
        size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
            --cut;
        s.resize(cut);
    }
    return s;
}

// Turns a JSON number into an index in 0..count-1, truncating toward zero. With count 3, 2.7 gives
// 2 and -4 gives 0; a non-number reads as 0, and an empty range also gives 0.
int index(const QJsonValue& v, int count)
{
    const double d = v.toDouble(0);
    if (!std::isfinite(d) || count <= 0)
        return 0;
    return int(std::clamp(d, 0.0, double(count - 1)));
}

std::optional<Box> frameOf(const QJsonValue& v)
{
    if (!v.isArray())
        return std::nullopt;
    const QJsonArray a = v.toArray();
    if (a.size() != 4)
        return std::nullopt;
    double n[4];
    for (int i = 0; i < 4; ++i) {
        if (!a[i].isDouble())
            return std::nullopt;
        n[i] = a[i].toDouble();
        // The test is negated so that a NaN fails too; each of the four numbers must lie within
        // plus or minus kLargest.
        if (!(std::abs(n[i]) <= kLargest))
            return std::nullopt;
    }
    if (n[2] < 1 || n[3] < 1)
        return std::nullopt;
    return Box{int(std::lround(n[0])), int(std::lround(n[1])), int(std::lround(n[2])),
               int(std::lround(n[3]))};
}

std::string folderOrHome(const QJsonValue& v, const std::string& home,
                         const std::function<bool(const std::string&)>& isFolder)
{
    const auto path = v.isString() ? std::optional(v.toString().toStdString()) : std::nullopt;
    // Any failed test gives home: not text, empty, not starting with '/', over kMaxPathBytes,
    // holding a NUL, or rejected by isFolder. The NUL test runs first, so isFolder never sees such
    // a path.
    if (!path || path->empty() || path->front() != '/' || path->size() > kMaxPathBytes ||
        path->find('\0') != std::string::npos || !isFolder(*path))
        return home;
    return *path;
}

// Whether the tree's panes are 0...count-1, each once.
bool holdsPanes(const PaneNode& root, size_t count)
{
    // Fails when the leaf count differs from count, an id is count or more, or an id repeats; with
    // count 2, leaves 0 and 0 fail on the repeat.
    const auto all = leaves(root);
    if (all.size() != count)
        return false;
    std::vector<bool> seen(count);
    for (const auto& [pane, cells] : all) {
        if (pane >= count || seen[pane])
            return false;
        seen[pane] = true;
    }
    return true;
}

std::optional<SavedTab> tabOf(const QJsonValue& v, const std::string& home,
                              const std::function<bool(const std::string&)>& isFolder)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    SavedTab tab;
    if (const auto name = text(o.value(QStringLiteral("name")), kMaxNameBytes)) {
        const std::string shown = printableName(*name);
        if (!shown.empty())
            tab.name = shown;
    }
    const QJsonArray folders = o.value(QStringLiteral("folders")).toArray();
    // Folders past kMaxSavedPanes are ignored. An unusable folder becomes home rather than being
    // dropped, so the pane count still matches the saved layout.
    for (qsizetype i = 0; i < folders.size() && tab.folders.size() < kMaxSavedPanes; ++i)
        tab.folders.push_back(folderOrHome(folders[i], home, isFolder));
    if (tab.folders.empty())
        tab.folders.push_back(home);
    size_t panes = tab.folders.size();
    const auto parsed = parseLayout(o.value(QStringLiteral("layout")).toString().toStdString());
    // The saved tree is kept only when it parsed completely and names each pane 0..panes-1 exactly
    // once; otherwise the panes are stacked.
    if (parsed && parsed->complete && holdsPanes(parsed->root, panes)) {
        tab.layout = parsed->root;
    } else {
        // Older files: two stacked panes and the first one's share.
        const double ratio = o.value(QStringLiteral("ratio")).toDouble(0.5);
        // A missing, non-finite or out-of-range ratio falls back to 0.5: 0.2 is kept, while 0.9
        // and 5 are not.
        tab.layout = stackedLayout(panes, std::isfinite(ratio) && ratio >= 0.15 && ratio <= 0.85 ? ratio : 0.5);
        // stackedLayout stacks at most 12 panes, so the folders are cut to its leaf count. Sixteen
        // saved folders come back as 12, which keeps focus and zoom in range.
        tab.folders.resize(leaves(tab.layout).size());
        panes = tab.folders.size();
    }
    tab.focus = index(o.value(QStringLiteral("focus")), int(panes));
    if (const QJsonValue z = o.value(QStringLiteral("zoomed")); z.isDouble() && panes > 1)
        tab.zoomed = index(z, int(panes));
    return tab;
}

std::optional<SavedWindow> windowOf(const QJsonValue& v, const std::string& home,
                                    const std::function<bool(const std::string&)>& isFolder)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    SavedWindow w;
    const QString kind = o.value(QStringLiteral("kind")).toString();
    if (kind == u"local")
        w.kind = SavedWindow::Kind::Local;
    else if (kind == u"tmux")
        w.kind = SavedWindow::Kind::Tmux;
    else if (kind == u"ssh")
        w.kind = SavedWindow::Kind::Shell;
    else
        return std::nullopt;
    w.frame = frameOf(o.value(QStringLiteral("frame")));
    w.screen = text(o.value(QStringLiteral("screen")), kMaxNameBytes).value_or("");
    const QString state = o.value(QStringLiteral("state")).toString();
    w.state = state == u"maximized"    ? SavedWindow::State::Maximized
              : state == u"fullScreen" ? SavedWindow::State::FullScreen
                                       : SavedWindow::State::Normal;
    if (w.kind != SavedWindow::Kind::Local) {
        const auto id = text(o.value(QStringLiteral("server")), kMaxPathBytes);
        const auto target = text(o.value(QStringLiteral("target")), kMaxPathBytes);
        if (!id || id->empty() || !target)
            return std::nullopt;
        // Only this machine's tmux goes without a target; a plain shell always has one.
        if (target->empty() != (*id == kLocalServerId) ||
            (w.kind == SavedWindow::Kind::Shell && target->empty()))
            return std::nullopt;
        w.serverId = *id;
        w.serverTarget = *target;
    }
    if (w.kind == SavedWindow::Kind::Tmux) {
        // A session tmux may no longer have: any name that is one, else none (a new session).
        const auto session = text(o.value(QStringLiteral("session")), kMaxNameBytes);
        // A session name that validSession rejects becomes empty, and the window is kept rather
        // than dropped.
        w.session = session && validSession(*session) ? *session : std::string();
        return w;
    }
    const QJsonArray tabs = o.value(QStringLiteral("tabs")).toArray();
    // The cap counts kept tabs, so entries that tabOf rejects do not use up places.
    for (qsizetype i = 0; i < tabs.size() && w.tabs.size() < kMaxSavedTabs; ++i)
        if (auto tab = tabOf(tabs[i], home, isFolder))
            w.tabs.push_back(std::move(*tab));
    if (w.tabs.empty())
        w.tabs.emplace_back().folders = {home};
    if (w.kind == SavedWindow::Kind::Shell)
        for (SavedTab& tab : w.tabs)
            std::fill(tab.folders.begin(), tab.folders.end(), home); // a remote shell opens where the server puts it
    // Clamped only once the tab list is final, so 500 with 40 kept tabs gives 39.
    w.active = index(o.value(QStringLiteral("active")), int(w.tabs.size()));
    return w;
}

} // namespace

PaneNode stackedLayout(size_t panes, double firstShare)
{
    // For 3 panes at 0.5: free is 22, first is 11, and the other two panes split the remaining 11
    // as 6 and 5. y runs 0, 12, 19, so the rows plus two border rows fill 24.
    constexpr int kCols = 80, kRows = 24;
    if (panes < 2)
        return PaneNode::leaf(0, {0, 0, kCols, kRows});
    // Capped at 12 so each pane keeps at least one row; the upper clamp on first likewise leaves
    // one row for every other pane.
    panes = std::min<size_t>(panes, kRows / 2);
    const int free = kRows - int(panes) + 1;  // rows without the borders
    const int first = std::clamp(int(std::lround(free * firstShare)), 1, free - int(panes) + 1);
    std::vector<PaneNode> children;
    int y = 0;
    for (size_t i = 0; i < panes; ++i) {
        const int rest = free - first, others = int(panes) - 1;
        const int rows = i == 0 ? first : rest / others + (int(i) - 1 < rest % others ? 1 : 0);
        children.push_back(PaneNode::leaf(uint32_t(i), {0, y, kCols, rows}));
        y += rows + 1;
    }
    return PaneNode::split(Axis::TopBottom, {0, 0, kCols, kRows}, std::move(children));
}

std::string sessionJson(const SavedSession& session)
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), kVersion);
    QJsonArray windows;
    for (const SavedWindow& w : session.windows)
        windows.append(windowJson(w));
    o.insert(QStringLiteral("windows"), windows);
    o.insert(QStringLiteral("front"), session.front);
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

std::optional<SavedSession> parseSession(std::string_view text, const std::string& home,
                                         const std::function<bool(const std::string&)>& isFolder)
{
    if (text.size() > kMaxSessionBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("version")).toDouble(0) != kVersion ||
        !o.value(QStringLiteral("windows")).isArray())
        return std::nullopt;
    SavedSession session;
    const QJsonArray windows = o.value(QStringLiteral("windows")).toArray();
    // The front window is counted among those that are kept.
    const int savedFront = index(o.value(QStringLiteral("front")), int(windows.size()));
    for (qsizetype i = 0; i < windows.size() && session.windows.size() < kMaxSavedWindows; ++i) {
        if (auto w = windowOf(windows[i], home, isFolder)) {
            if (i == savedFront)
                session.front = int(session.windows.size());
            session.windows.push_back(std::move(*w));
        }
    }
    return session;
}

bool isFolderPath(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<Server> findSavedServer(const std::vector<Server>& servers, const std::string& id,
                                      const std::string& target)
{
    for (const Server& s : servers)
        if (s.id() == id && s.target == target)
            return s;
    for (const Server& s : servers)
        if (s.target == target)
            return s;
    return std::nullopt;
}

Box placeFrame(const Box& frame, const std::string& screen, const std::vector<ScreenBox>& screens)
{
    if (screens.empty())
        return frame;
    // The arithmetic is done in long so adding a size to an int coordinate cannot overflow. On a
    // 0,0,1920,1080 screen, the frame -720,1000,800,600 counts as reachable: its right edge 80 is
    // at least 80, and its top 1000 is at most 1000.
    const bool reachable = std::any_of(screens.begin(), screens.end(), [&](const ScreenBox& s) {
        const Box& g = s.geometry;
        const long left = g.x, top = g.y, right = long(g.x) + g.width, bottom = long(g.y) + g.height;
        return long(frame.x) + frame.width >= left + kReachable && frame.x <= right - kReachable &&
               long(frame.y) + frame.height >= top + kReachable && frame.y <= bottom - kReachable;
    });
    if (reachable)
        return frame;
    const auto own =
        std::find_if(screens.begin(), screens.end(), [&](const ScreenBox& s) { return s.name == screen; });
    const Box& area = (own != screens.end() ? *own : screens.front()).available;
    Box placed = frame;
    // Each size is capped at the available area and never drops below 1 from an empty area, then
    // the frame is centred. An 800x600 frame in 0,32,1920,1048 lands at 560,256.
    placed.width = std::min(frame.width, std::max(area.width, 1));
    placed.height = std::min(frame.height, std::max(area.height, 1));
    placed.x = area.x + (area.width - placed.width) / 2;
    placed.y = area.y + (area.height - placed.height) / 2;
    return placed;
}

} // namespace orvane
