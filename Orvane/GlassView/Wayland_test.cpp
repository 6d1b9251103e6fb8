// The window on native Wayland: a private Xvfb runs weston's X11 back end (it has a seat, which
// its headless back end lacks: without one there is no keyboard focus, no clipboard and no
// interactive move or resize), and this process is a Wayland client of that weston. The pointer
// is driven with xdotool on the Xvfb; the screen is read back from the Xvfb's root window.
#include "Compositor.h"
#include "GlassDrawing.h"
#include "GlassView.h"
#include "GlassWindow.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using orvane::testing::spin;
using orvane::testing::waitUntil;

namespace {

std::string xDisplay;  // the Xvfb weston draws into

// Runs a program to its end while this process keeps serving its Wayland events.
std::optional<QString> run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted())
        return std::nullopt;
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(15)))
        p.kill();
    p.waitForFinished();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool xdotool(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xDisplay));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted())
        return false;
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(15));
    return p.exitCode() == 0;
}

// A press at `from`, the pointer moved in steps to `to`, and a release: a drag in screen pixels.
bool drag(QPoint from, QPoint to)
{
    if (!xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())}))
        return false;
    spin(std::chrono::milliseconds(200));
    xdotool({"mousedown", "1"});
    spin(std::chrono::milliseconds(200));
    for (int i = 1; i <= 8; ++i) {
        const QPoint p = from + (to - from) * i / 8;
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        spin(std::chrono::milliseconds(150));
    }
    spin(std::chrono::milliseconds(500));  // the compositor's last configure, before the release ends the grab
    xdotool({"mouseup", "1"});
    spin(std::chrono::milliseconds(300));
    return true;
}

// The Xvfb's screen, where weston shows its output.
QImage screenImage()
{
    xcb_connection_t* c = xcb_connect(xDisplay.c_str(), nullptr);
    QImage out;
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const int w = screen->width_in_pixels, h = screen->height_in_pixels;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, uint16_t(w), uint16_t(h), ~0u),
            nullptr);
        if (image && xcb_get_image_data_length(image) >= w * h * 4)
            out = QImage(xcb_get_image_data(image), w, h, w * 4, QImage::Format_RGB32).copy();
        std::free(image);
    }
    xcb_disconnect(c);
    return out;
}

// Where the close light's centre shows: the middle of its exactly coloured pixels.
std::optional<QPoint> closeLightOnScreen()
{
    const QImage image = screenImage();
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == kCloseLight) {
                sx += x;
                sy += y;
                ++n;
            }
    if (n < 20)
        return std::nullopt;
    return QPoint(int(sx / n), int(sy / n));
}

// Keeps the screen of a failed check for a look, and says where.
std::string keepScreen(const char* name)
{
    const QString path = QDir::temp().filePath(QStringLiteral("orvane-wayland-%1.png").arg(name));
    screenImage().save(path);
    return " (screen in " + path.toStdString() + ")";
}

struct ShownWindow {
    GlassWindow window{QRect(0, 0, 700, 460)};
    GlassView* view = new GlassView(std::nullopt, std::nullopt);

    ShownWindow()
    {
        window.setContentView(view);
        window.show();
    }
    ~ShownWindow() { window.close(); }
    bool mapped() const { return window.windowHandle() && window.windowHandle()->isExposed(); }
    // The view's point `p` on the screen, given where the close light shows.
    QPoint onScreen(QPointF p, QPoint closeLight) const
    {
        const QPointF light = trafficLightCenter(view->trafficLights(), 0);
        return closeLight + (p - light).toPoint();
    }
};

}  // namespace

TEST(Wayland, TheFramelessWindowMapsMovesAndResizesThroughTheCompositor)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    EXPECT_TRUE(CompositorWatch::shared().composited());
    ShownWindow w;
    ASSERT_TRUE(waitUntil([&] { return w.mapped(); })) << "the window did not map";
    EXPECT_TRUE(w.window.windowFlags().testFlag(Qt::FramelessWindowHint));
    w.window.activateWindow();
    xdotool({"mousemove", "5", "5"});  // the pointer enters weston's output away from the window
    std::optional<QPoint> light;
    ASSERT_TRUE(waitUntil([&] { return (light = closeLightOnScreen()).has_value(); }))
        << "the window's close light never showed on the screen" << keepScreen("map");

    // A drag on the tab strip's background moves the window (weston moves it: a client cannot),
    // to where its corner has room to grow afterwards (weston places new windows at random).
    const QRectF card = w.view->card();
    const QPoint grip = w.onScreen({card.left() + card.width() * 0.6, card.top() + 33}, *light);
    const QPoint by = QPoint(200, 140) - *light;
    ASSERT_TRUE(drag(grip, grip + by)) << "xdotool is not installed (scripts/setup installs it)";
    std::optional<QPoint> moved;
    EXPECT_TRUE(waitUntil([&] {
        moved = closeLightOnScreen();
        return moved && (*moved - QPoint(200, 140)).manhattanLength() <= 4;
    })) << "the close light is at "
        << (moved ? moved->x() : -1) << "," << (moved ? moved->y() : -1) << ", was at " << light->x() << ","
        << light->y() << keepScreen("move");

    // A drag on the bottom-right corner resizes it: the compositor sends the new size.
    const QSize before = w.window.size();
    const QPoint corner = w.onScreen(w.view->card().bottomRight() + QPointF(-3, -3), moved.value_or(*light));
    ASSERT_TRUE(drag(corner, corner + QPoint(90, 50)));
    EXPECT_TRUE(waitUntil([&] {
        return std::abs(w.window.width() - (before.width() + 90)) <= 4 &&
               std::abs(w.window.height() - (before.height() + 50)) <= 4;
    })) << "size "
        << w.window.width() << "x" << w.window.height() << keepScreen("resize");
}

TEST(Wayland, TheClipboardRoundTripsWithOtherPrograms)
{
    ShownWindow w;
    ASSERT_TRUE(waitUntil([&] { return w.mapped(); }));
    w.window.activateWindow();
    spin(std::chrono::milliseconds(300));
    QClipboard* clipboard = QGuiApplication::clipboard();

    clipboard->setText(QStringLiteral("from orvane ✓"));
    const auto pasted = run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    ASSERT_TRUE(pasted) << "wl-paste failed (scripts/setup installs wl-clipboard)";
    EXPECT_EQ(*pasted, QStringLiteral("from orvane ✓"));

    ASSERT_TRUE(run(QStringLiteral("wl-copy"), {}, QByteArray("from wl-copy")));
    EXPECT_TRUE(waitUntil([&] { return clipboard->text() == QStringLiteral("from wl-copy"); }))
        << "the clipboard holds '" << clipboard->text().toStdString() << "'";

    // The primary selection needs the compositor's primary-selection protocol, which weston 10
    // does not offer; where it does, it goes both ways too.
    if (!clipboard->supportsSelection()) {
        std::printf("note: this compositor has no primary selection; not checked\n");
        return;
    }
    clipboard->setText(QStringLiteral("primary from orvane"), QClipboard::Selection);
    EXPECT_EQ(run(QStringLiteral("wl-paste"), {"--primary", "--no-newline"}),
              QStringLiteral("primary from orvane"));
    ASSERT_TRUE(run(QStringLiteral("wl-copy"), {"--primary"}, QByteArray("primary from wl-copy")));
    EXPECT_TRUE(waitUntil(
        [&] { return clipboard->text(QClipboard::Selection) == QStringLiteral("primary from wl-copy"); }));
}

namespace {

pid_t spawn(const std::vector<std::string>& args, int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (keepFd < 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace

// Starts a private Xvfb and weston on it, then the application as a Wayland client of that weston.
int main(int argc, char** argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t xvfb = spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
        fds[1]);
    close(fds[1]);
    std::string display;
    pollfd p{fds[0], POLLIN, 0};
    char ch = 0;
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &ch, 1) == 1 && ch != '\n')
        display += ch;
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start (scripts/setup installs it)\n");
        stop(xvfb);
        return 1;
    }
    xDisplay = ":" + display;

    QTemporaryDir runtime;
    const std::string run = runtime.path().toStdString();
    chmod(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("DISPLAY", xDisplay.c_str(), 1);  // for weston's X11 back end
    // No panel: it has launchers a stray click would start.
    const std::string config = run + "/weston.ini";
    if (FILE* f = std::fopen(config.c_str(), "w")) {
        std::fputs("[shell]\npanel-position=none\nbackground-color=0xff203040\n", f);
        std::fclose(f);
    }
    const pid_t weston = spawn({"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=orvane-test",
                                "--width=1200", "--height=760", "--idle-time=0", "--config=" + config});
    const std::string socket = run + "/orvane-test";
    for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
        usleep(100000);
    int status = 0;
    if (access(socket.c_str(), F_OK) != 0) {
        // Without weston there is nothing to test against: the tests are skipped, saying why.
        std::printf("SKIPPED: weston did not start (scripts/setup installs it)\n");
    } else {
        usleep(500000);  // the shell client's panel and background
        unsetenv("DISPLAY");
        setenv("WAYLAND_DISPLAY", "orvane-test", 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        QTemporaryDir home;
        setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
        setenv("SHELL", "/bin/sh", 1);
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    stop(weston);
    stop(xvfb);
    return status;
}
