// Desktop notifications through the freedesktop notification service on the session bus.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace orvane {

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static DesktopNotifications& instance();
    // Shows a notification without waiting for the service; `clicked` runs when the user
    // activates it. Nothing happens where no service runs.
    void show(const QString& summary, const QString& body, std::function<void()> clicked);

private slots:
    void actionInvoked(uint id, const QString& action);
    void closed(uint id, uint reason);

private:
    DesktopNotifications() = default;
    QDBusConnection& bus();

    std::optional<QDBusConnection> bus_;
    std::map<uint, std::function<void()>> clicks_;
};

}  // namespace orvane
