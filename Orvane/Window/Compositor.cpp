/*
 * Tracks whether an X11 compositing manager is running by asking who owns the _NET_WM_CM_S<screen>
 * selection. The constructor interns that atom for the default screen. It then either subscribes
 * to XFixes owner events on that screen's root window and filters native events, or falls back to
 * a two-second poll. Both paths end in check(), which queries the owner and emits
 * compositedChanged only on a real change. Without an X11 connection or the atom, composited_
 * keeps its initial true.
 */
#include "Compositor.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace orvane {

namespace {

// Null when there is no application object or the platform is not X11.
xcb_connection_t* x11Connection()
{
    if (!qGuiApp)
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The default screen's number, from DISPLAY (":0.1" is screen 1).
int defaultScreen()
{
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // Returns 0 on failure, and then screen 0 is used and there is no host to free; on success
    // host is allocated and must be freed.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        return 0;
    std::free(host);
    return screen;
}

xcb_window_t rootOf(xcb_connection_t* c, int screen)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // If the setup lists fewer screens than `screen`, rem reaches 0 and XCB_NONE results, which
    // sends the constructor to polling.
    for (int i = 0; it.rem && i < screen; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : XCB_NONE;
}

// xcb replies are malloc'd, so they are released with std::free.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

CompositorWatch& CompositorWatch::shared()
{
    static auto* watch = new CompositorWatch;  // lives as long as the process
    return *watch;
}

CompositorWatch::CompositorWatch()
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    const int screen = defaultScreen();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr),
        &std::free);
    // x11_ then stays false, so check() never queries and composited() stays true.
    if (!atom)
        return;
    x11_ = true;
    selection_ = atom->atom;

    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    const Reply<xcb_xfixes_query_version_reply_t> version(
        ext && ext->present ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr)
                            : nullptr,
        &std::free);
    const xcb_window_t root = rootOf(c, screen);
    if (version && root != XCB_NONE) {
        // XCB_XFIXES_SELECTION_NOTIFY is added to this base code in nativeEventFilter.
        xfixesEvent_ = ext->first_event;
        xcb_xfixes_select_selection_input(c, root, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c);
        qGuiApp->installNativeEventFilter(this);
    } else {
        poll_ = new QTimer(this);
        connect(poll_, &QTimer::timeout, this, &CompositorWatch::check);
        poll_->start(2000);
    }
    // Sets the first state; with no owner this emits compositedChanged(false), since composited_
    // starts true.
    check();
}

CompositorWatch::~CompositorWatch()
{
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

void CompositorWatch::check()
{
    // x11_ keeps check() from querying atom 0 when interning failed.
    xcb_connection_t* c = x11_ ? x11Connection() : nullptr;
    if (!c)
        return;
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr), &std::free);
    const bool now = owner && owner->owner != XCB_NONE;
    // Repeated polls or several notifications for one change stay silent.
    if (now == composited_)
        return;
    composited_ = now;
    emit compositedChanged(now);
}

bool CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!xfixesEvent_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking off the top bit, which marks events sent by another client, matches those events
    // too.
    if ((event->response_type & 0x7f) != xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
    if (notify->selection == selection_) {
        // Asked afresh rather than taken from the event: a later event may already be queued.
        QTimer::singleShot(0, this, &CompositorWatch::check);
    }
    return false;  // the toolkit follows other selections through the same events
}

}  // namespace orvane
