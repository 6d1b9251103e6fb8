// Bells and desktop notifications of real panes, with a notification service of our own on a
// private session bus: what reaches the desktop, when, and what a click on it does.
#include "DesktopNotifications.h"
#include "GlassView.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::waitUntil;

namespace {

// The freedesktop notification service, as far as Notify goes: it keeps what it was asked.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString app, summary, body;
        QStringList actions;
    };
    std::vector<Shown> shown;

public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        shown.push_back({app, summary, body, actions});
        return uint(shown.size());
    }
};

class GlassViewAlerts : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SHELL", "/bin/sh", 1);
        setenv("HOME", home.path().toUtf8().constData(), 1);
        QSettings(userDefaultsPath(), QSettings::IniFormat).clear();
        // A session bus of the test's own, before anything connects to one.
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForReadyRead(10000));
        const QByteArray address = bus.readLine().trimmed();
        setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
        server = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromUtf8(address), "service"));
        ASSERT_TRUE(server->registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(server->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                           QDBusConnection::ExportAllSlots));
    }
    void TearDown() override
    {
        server.reset();
        QDBusConnection::disconnectFromBus("service");
        bus.kill();
        bus.waitForFinished();
    }
    void click(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        server->send(signal);
    }

    QTemporaryDir home;
    QProcess bus;
    std::unique_ptr<QDBusConnection> server;
    NotificationService service;
};

}  // namespace

// A notification from a pane out of sight reaches the desktop once in two seconds, named after
// its tab, its text escaped; clicking it brings the pane to the front. Bells mark a tab out of
// sight until it is chosen.
TEST_F(GlassViewAlerts, NotificationsAndBellsFromPanesOutOfSight)
{
    GlassView view(std::nullopt, std::nullopt);
    view.resize(900, 600);
    view.show();
    view.newTab();
    ASSERT_TRUE(waitUntil([&] { return view.tabs().size() == 2 && view.active() == 1; }));
    TerminalView* background = view.tabs()[0]->focusedPane();
    view.tabs()[0]->name = "builder";

    background->receive(std::string_view("\x1b]777;notify;make;<b>done</b> & ok\a"));
    ASSERT_TRUE(waitUntil([&] { return service.shown.size() == 1; }));
    EXPECT_EQ(service.shown[0].app, "Orvane");
    EXPECT_EQ(service.shown[0].summary, QStringLiteral("make \u2014 builder"));
    EXPECT_EQ(service.shown[0].body, "&lt;b&gt;done&lt;/b&gt; &amp; ok");
    EXPECT_TRUE(service.shown[0].actions.contains("default"));
    background->receive(std::string_view("\x1b]9;again\a\x1b]9;and again\a"));
    orvane::testing::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(service.shown.size(), 1u) << "one in two seconds";

    // A bell there marks its tab; a bell in front marks nothing.
    background->receive(std::string_view("\a"));
    EXPECT_TRUE(view.tabs()[0]->bell);
    EXPECT_FALSE(view.tabs()[1]->bell);

    click(1);
    EXPECT_TRUE(waitUntil([&] { return view.active() == 0; })) << "the click brings its tab";
    EXPECT_FALSE(view.tabs()[0]->bell) << "seen";
    EXPECT_EQ(view.tabs()[0]->focusedPane(), background);

    // A visual bell where the user asked for one.
    QSettings(userDefaultsPath(), QSettings::IniFormat).setValue("bell", "visual");
    orvane::testing::spin(std::chrono::milliseconds(150));
    background->receive(std::string_view("\a"));
    EXPECT_TRUE(background->flashing());
}

#include "GlassViewAlerts_test.moc"
