/*
 * Extends SanitizeFileName so that a result of dots only, such as "..", becomes equally many
 * underscores ("__").
 */
#include "mocapcore/SafeFileName.h"

#include "mocapcore/FilePath.h"

namespace MoCapCore {

std::string SafeFileName(const std::string& name) {
    std::string safe = SanitizeFileName(name);
    if (!safe.empty() && safe.find_first_not_of('.') == std::string::npos) {
        safe.assign(safe.size(), '_');
    }
    return safe;
}

}  // namespace MoCapCore
