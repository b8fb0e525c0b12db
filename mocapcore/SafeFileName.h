#pragma once

// Names of sessions and takes become folder and file names. Names read from
// project and take files are outside input, so besides the nine forbidden
// characters (SanitizeFileName) a name made of dots only ("." or "..") would
// name the folder itself or its parent; its dots become underscores too.

#include <string>

namespace MoCapCore {

// SanitizeFileName(name), with every dot replaced as well when the result is
// made of dots only. The empty text stays empty.
std::string SafeFileName(const std::string& name);

}  // namespace MoCapCore
