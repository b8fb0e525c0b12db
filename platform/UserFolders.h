#pragma once

#include <filesystem>

namespace Platform {

// The user's home folder: $HOME when set, otherwise the password database's entry for the user;
// empty when neither is known.
std::filesystem::path HomeFolder();

// The folder for the user's documents (projects, takes, exports): XDG_DOCUMENTS_DIR of the
// "user-dirs.dirs" file in $XDG_CONFIG_HOME (default ~/.config) when that file names it, as
// "$HOME/..." or as an absolute path, otherwise ~/Documents. Empty when no home folder is known.
// Touches nothing on disk but that file.
std::filesystem::path DocumentsFolder();

}  // namespace Platform
