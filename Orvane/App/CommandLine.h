// What one start of orvane was asked to do: show its usage or version, or make a request (a
// window, a folder as a window, a tab).
#pragma once

#include "InstanceChannel.h"

#include <QString>
#include <QStringList>

namespace orvane {

struct CommandLine {
    enum class Kind { Request, Help, Version, Error };
    Kind kind = Kind::Request;
    InstanceRequest request;
    // For Error: what was wrong, one line.
    QString error;
};

// Reads the arguments (the program's name first). "--tab" without a folder asks for a tab in the
// home folder, as the launcher's "Open as Tab" does when it is started without one.
CommandLine parseCommandLine(const QStringList& args, const QString& home);

// The text of --help: usage, options and the environment variables a user may set.
QString usageText();
// The text of --version: "orvane VERSION".
QString versionText(const QString& version);

}  // namespace orvane
