// The help window as a module of its own, which the application loads the first time the help
// is asked for (see HelpLoader in the application): the web engine behind it loads a large
// library and brings up OpenGL, which every start would pay for otherwise.
#include "HelpWindow.h"

extern "C" {

Q_DECL_EXPORT void orvaneShowHelp()
{
    orvane::HelpWindow::shared().show();
}

Q_DECL_EXPORT void orvaneTakeHelpShot(const QString& path)
{
    orvane::HelpWindow::shared().helpShot(path);
}

} // extern "C"
