// The help window as a module of its own, which the application loads the first time the help
// is asked for (see HelpLoader in the application): the web engine behind it loads a large
// library and brings up OpenGL, which every start would pay for otherwise.
#include "HelpWindow.h"

#include <QOpenGLContext>
#include <QQuickWindow>

namespace {

// The application makes an OpenGL context for the engine's pictures to share before loading
// this module. Where it could not be made (a display without OpenGL) the page is drawn in
// software.
void chooseDrawing()
{
    static const bool chosen = [] {
        const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        if (!shared || !shared->isValid())
            QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
        return true;
    }();
    (void)chosen;
}

} // namespace

extern "C" {

Q_DECL_EXPORT void orvaneShowHelp()
{
    chooseDrawing();
    orvane::HelpWindow::shared().show();
}

Q_DECL_EXPORT void orvaneTakeHelpShot(const QString& path)
{
    chooseDrawing();
    orvane::HelpWindow::shared().helpShot(path);
}

} // extern "C"
