#include "HelpLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>

#include <cstdio>
#include <optional>

#ifndef ORVANE_HELP_MODULE_DIR
#define ORVANE_HELP_MODULE_DIR "/usr/local/lib/orvane"
#endif

// The toolkit's context that the contexts of its windows share resources with; exported by its
// GUI library, not declared in its public headers.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace orvane {

namespace {

const QString kModuleName = QStringLiteral("orvane-help.so");

using ShowHelp = void (*)();
using TakeHelpShot = void (*)(const QString&);

struct HelpModule {
    ShowHelp show = nullptr;
    TakeHelpShot shot = nullptr;
};

QOpenGLContext* ownShareContext = nullptr;

void dropShareContext()
{
    if (qt_gl_global_share_context() == ownShareContext)
        qt_gl_set_global_share_context(nullptr);
    delete ownShareContext;
    ownShareContext = nullptr;
}

// The web engine hands its pictures to the toolkit's windows through OpenGL contexts that share
// with one global context. Made before the engine's library loads, as it looks for it then.
void shareOpenGLContexts()
{
    if (qt_gl_global_share_context())
        return;
    ownShareContext = new QOpenGLContext;
    // Without OpenGL on this display the context stays invalid; the engine wants one all the
    // same, and the module then draws the page in software.
    const bool made = ownShareContext->create();
    qt_gl_set_global_share_context(ownShareContext);
    qAddPostRoutine(dropShareContext);
    if (!made)
        return;
    // Widgets that draw with OpenGL look for the attribute. The toolkit warns that it comes after
    // the application object, which is on purpose: nothing needed it before.
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
}

std::optional<HelpModule> load()
{
    QStringList tried;
    for (const QString& path : helpModuleCandidates()) {
        if (!QFileInfo(path).isFile()) {
            tried << path + QStringLiteral(": not there");
            continue;
        }
        shareOpenGLContexts();
        // The library stays loaded when the object goes: the window lives until the end.
        QLibrary library(path);
        HelpModule m;
        m.show = reinterpret_cast<ShowHelp>(library.resolve("orvaneShowHelp"));
        m.shot = reinterpret_cast<TakeHelpShot>(library.resolve("orvaneTakeHelpShot"));
        if (m.show && m.shot)
            return m;
        tried << library.errorString();
    }
    std::fprintf(stderr, "Orvane: the help window could not be loaded (%s)\n",
                 tried.join(QStringLiteral("; ")).toLocal8Bit().constData());
    return std::nullopt;
}

const std::optional<HelpModule>& helpModule()
{
    static const std::optional<HelpModule> module = load();
    return module;
}

} // namespace

QStringList helpModuleCandidates()
{
    const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/../lib/orvane/") + kModuleName);
    const QString installed = QDir::cleanPath(QStringLiteral(ORVANE_HELP_MODULE_DIR "/") + kModuleName);
    QStringList out{beside};
    if (installed != beside)
        out.append(installed);
    return out;
}

bool showHelpWindow()
{
    const auto& module = helpModule();
    if (module)
        module->show();
    return module.has_value();
}

bool takeHelpShot(const QString& path)
{
    if (path.isEmpty())
        return false;
    const auto& module = helpModule();
    if (module)
        module->shot(path);
    return module.has_value();
}

} // namespace orvane
