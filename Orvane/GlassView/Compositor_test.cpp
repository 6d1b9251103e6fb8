// Windows on a bare X server (Xvfb, no compositing manager) and with one started and stopped
// while they are open. This executable starts its own Xvfb and runs on the xcb platform.
#include "Compositor.h"
#include "GlassView.h"
#include "GlassWindow.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using orvane::testing::waitUntil;

namespace {

// A 640x420 window at (60, 60) showing a GlassView; it is closed when the struct goes out of
// scope.
struct ShownWindow {
    GlassWindow window{QRect(60, 60, 640, 420)};
    GlassView* view = new GlassView(std::nullopt, std::nullopt);

    ShownWindow()
    {
        window.setContentView(view);
        window.show();
    }
    ~ShownWindow() { window.close(); }
};

// What the view paints, as the window holds it (with alpha).
QImage painted(GlassView* view)
{
    // Converted to ARGB32 so that qAlpha reads each pixel's alpha.
    return view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

bool opaqueEverywhere(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 255)
                return false;
    return true;
}

}  // namespace

TEST(Compositor, WithoutOneTheWindowIsAnOpaqueCardToItsEdges)
{
    // No compositing manager runs yet, so the card fills the view and its corners are square.
    ASSERT_FALSE(CompositorWatch::shared().composited());
    ShownWindow w;
    ASSERT_TRUE(waitUntil([&] { return w.window.windowHandle() && w.window.windowHandle()->isExposed(); }));
    // A short spin lets the window paint before it is grabbed.
    orvane::testing::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(w.view->card(), QRectF(w.view->rect()));
    EXPECT_EQ(w.view->cornerRadius(), 0);
    const QImage own = painted(w.view);
    EXPECT_TRUE(opaqueEverywhere(own));

    // On the screen the edges and corners are the card's rim, not the black of transparent pixels.
    const QRect frame = w.window.geometry();
    // grabWindow(0) grabs the whole screen, so each point is offset by the window's top-left.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // Points sit one pixel inside each edge (for a 640-wide frame, right is 638), taking the four
    // corners and the four edge midpoints.
    const int right = frame.width() - 2, bottom = frame.height() - 2;
    for (const QPoint p : {QPoint(1, 1), QPoint(right, 1), QPoint(1, bottom), QPoint(right, bottom),
                           QPoint(1, frame.height() / 2), QPoint(right, frame.height() / 2),
                           QPoint(frame.width() / 2, 1), QPoint(frame.width() / 2, bottom)}) {
        const QRgb shown = screen.pixel(frame.topLeft() + p);
        // Each point must be non-black and match the view's own painting in RGB, with alpha
        // ignored.
        EXPECT_NE(shown & 0xFFFFFF, 0u) << p.x() << "," << p.y();
        EXPECT_EQ(shown & 0xFFFFFF, own.pixel(p) & 0xFFFFFF) << p.x() << "," << p.y();
    }
}

TEST(Compositor, ACompositingManagerStartingAndStoppingIsFollowed)
{
    ShownWindow w;
    ASSERT_TRUE(waitUntil([&] { return w.window.windowHandle() && w.window.windowHandle()->isExposed(); }));
    ASSERT_FALSE(CompositorWatch::shared().composited());

    QProcess manager;
    manager.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(manager.waitForStarted()) << "xcompmgr is not installed (scripts/setup installs it)";
    EXPECT_TRUE(waitUntil([] { return CompositorWatch::shared().composited(); }));
    // The glow margin is back, around rounded corners that leave the window's corners clear.
    EXPECT_EQ(w.view->card().topLeft(), QPointF(26, 26));
    EXPECT_GT(w.view->cornerRadius(), 0);
    EXPECT_EQ(qAlpha(painted(w.view).pixel(0, 0)), 0);

    // Stopping the manager must bring back the opaque, full-size card in the same window.
    manager.terminate();
    ASSERT_TRUE(manager.waitForFinished());
    EXPECT_TRUE(waitUntil([] { return !CompositorWatch::shared().composited(); }));
    EXPECT_EQ(w.view->card(), QRectF(w.view->rect()));
    EXPECT_TRUE(opaqueEverywhere(painted(w.view)));
}

// Starts a private Xvfb, then the application on it.
int main(int argc, char** argv)
{
    int fds[2];
    // Xvfb writes the display number it picked, followed by a newline, to the pipe's write end
    // named by -displayfd.
    if (pipe(fds) != 0)
        return 1;
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached only when exec fails; 127 is the usual status for a command that cannot be
        // found.
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    // Reads byte by byte until the newline, giving up when 20 seconds pass with nothing to read.
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start (scripts/setup installs it)\n");
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        return 1;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    // The xcb platform is forced and WAYLAND_DISPLAY is removed, so the application runs on this
    // Xvfb.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("SHELL", "/bin/sh", 1);
    int status = 1;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return status;
}
