// Arbitrary text through the session reader, with what restoring relies on: at most the capped
// counts, indexes inside their lists, tabs with one or two folders that are absolute, names
// without controls, and a session that reads back as itself once written.
#include "SessionState.h"
#include "Transports.h"

#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto anyFolder = [](const std::string&) { return true; };
    const auto session = parseSession(text, "/home/u", anyFolder);
    if (!session)
        return 0;
    check(session->windows.size() <= kMaxSavedWindows);
    check(session->windows.empty() ||
          (session->front >= 0 && size_t(session->front) < session->windows.size()));
    for (const SavedWindow& w : session->windows) {
        check(w.tabs.size() <= kMaxSavedTabs);
        if (w.kind != SavedWindow::Kind::Tmux)
            check(!w.tabs.empty() && w.active >= 0 && size_t(w.active) < w.tabs.size());
        for (const SavedTab& t : w.tabs) {
            check(!t.folders.empty() && t.folders.size() <= kMaxSavedPanes);
            check(t.focus >= 0 && size_t(t.focus) < t.folders.size());
            // The tree holds exactly the tab's panes, and writes back as it reads.
            check(leaves(t.layout).size() == t.folders.size());
            check(!t.zoomed || (*t.zoomed >= 0 && size_t(*t.zoomed) < t.folders.size()));
            for (const std::string& f : t.folders)
                check(!f.empty() && f[0] == '/');
            if (t.name)
                check(!t.name->empty() && printableName(*t.name) == *t.name);
        }
        if (w.frame)
            check(w.frame->width > 0 && w.frame->height > 0);
    }
    const auto again = parseSession(sessionJson(*session), "/home/u", anyFolder);
    check(again && *again == *session);
    return 0;
}
