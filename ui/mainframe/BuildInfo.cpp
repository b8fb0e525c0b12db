#include "ui/mainframe/BuildInfo.h"

// The values come from the build (ui/mainframe/CMakeLists.txt); this file is
// compiled alone with them so that a new commit recompiles nothing else.

namespace BuildInfo {

const char* Version() { return TARVEX_VERSION; }
int Number() { return TARVEX_BUILD_NUMBER; }
const char* Date() { return TARVEX_BUILD_DATE; }

}  // namespace BuildInfo
