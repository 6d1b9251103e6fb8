/*
 * Sends desktop notifications through the freedesktop Notify method on a private session-bus
 * connection, and runs a callback when the user activates one. instance() hands out one lazily
 * created object. bus() opens the connection and subscribes to the service's ActionInvoked and
 * NotificationClosed signals before the first Notify goes out. show() calls Notify without
 * blocking and, once the reply carries the notification id, files the callback in clicks_ under
 * that id. actionInvoked() takes the callback out and runs it on the "default" action, and
 * closed() drops it.
 */
#include "DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace orvane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Notifications whose clicks are still awaited; the service forgets old ones too.
constexpr size_t kRemembered = 64;

}  // namespace

DesktopNotifications& DesktopNotifications::instance()
{
    // Created on the first call and not deleted here, so the reference stays valid for the rest of
    // the process.
    static auto* notifications = new DesktopNotifications;
    return *notifications;
}

QDBusConnection& DesktopNotifications::bus()
{
    // Connecting and subscribing happen once, before any Notify, so an activation can't arrive
    // unheard.
    if (!bus_) {
        bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("orvane-notifications"));
        bus_->connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
        bus_->connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                      SLOT(closed(uint, uint)));
    }
    return *bus_;
}

void DesktopNotifications::show(const QString& summary, const QString& body, std::function<void()> clicked)
{
    QDBusConnection& connection = bus();
    // Without a bus the notification is dropped, and so is its callback.
    if (!connection.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.orvane.Orvane")},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    // Notify's arguments are app name, replaces-id 0 (a new notification), icon, summary, body,
    // actions as key/label pairs ("default" labelled "Show"), hints, and timeout -1 (the server's
    // default).
    call << QStringLiteral("Orvane") << uint(0) << QStringLiteral("org.orvane.Orvane") << summary << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, clicked = std::move(clicked)](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                if (reply.isError())
                    return;
                // At 64 entries the lowest id is erased before inserting, so the map never grows
                // past 64.
                if (clicks_.size() >= kRemembered)
                    clicks_.erase(clicks_.begin());
                clicks_[reply.value()] = clicked;
            });
}

void DesktopNotifications::actionInvoked(uint id, const QString& action)
{
    const auto it = clicks_.find(id);
    if (it == clicks_.end() || action != QStringLiteral("default"))
        return;
    // Copied and erased before the call, so a callback that calls show() again edits the map
    // freely.
    const std::function<void()> clicked = it->second;
    clicks_.erase(it);
    if (clicked)
        clicked();
}

void DesktopNotifications::closed(uint id, uint)
{
    // An id with no stored callback erases nothing.
    clicks_.erase(id);
}

}  // namespace orvane
