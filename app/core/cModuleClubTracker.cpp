/*
 * Saves a club definition through a replacement file, committing it only after opening and writing
 * have both succeeded.
 */
#include "app/core/cModuleClubTracker.h"

#include "platform/FileReplacement.h"

bool SaveClubDefinitionFile(const cClubDefinition& definition, const char* path) {
    if (!path || !*path) return false;
    Platform::FileReplacement file(path);
    return file.IsOpen() && file.Write(definition.bytes.data(), definition.bytes.size()) && file.Commit();
}
