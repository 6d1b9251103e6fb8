// The help window lives in a module the application loads the first time the help is asked for:
// the web engine that shows the page loads a large library and brings up OpenGL, time and memory
// every start would pay for otherwise.
#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

// Where the module is looked for, in order: lib/orvane beside the executable's folder (the build
// tree's build/bin -> build/lib/orvane, an installed prefix/bin -> prefix/lib/orvane), then the
// folder of the installation the application was built for.
QStringList helpModuleCandidates();

// Shows the help window, loading the module on first use. False, with a line on standard error,
// when the module cannot be loaded; the application goes on without help.
bool showHelpWindow();
// ORVANE_HELPSHOT: shows the help window and writes a picture of it to `path` a little later.
bool takeHelpShot(const QString& path);

} // namespace orvane
