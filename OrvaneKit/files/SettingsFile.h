// Keeping the settings file safe for QSettings, which writes it through QSaveFile.
#pragma once

#include <string>

namespace orvane {

// QSaveFile follows a symbolic link at the file it replaces and makes a new file readable by
// all. Called before settings are changed, this readies `path` for it: the folder is made
// private (see makePrivateFolder); a link at the file is replaced by a regular copy of what it
// points to (an empty file, when that is not a readable regular file); a missing file is
// created empty; and the file is narrowed to mode 0600, which QSaveFile keeps. Nobody else can
// put a link into the private folder before the write. False when the file cannot be made so;
// it is then not safe to write.
bool prepareSettingsFile(const std::string& path);

} // namespace orvane
