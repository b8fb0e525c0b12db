#pragma once

// What the main window asks of the club tracker, the application module with
// id 5: the club definition it identified from the selected markers, and the
// text of its last identification. This system builds no club tracker of its
// own; a module that registers under that id serves the "Create Club Rigid
// Body" command.
//
// Threads: every call on the user-interface thread.

#include "app/core/cApplicationModule.h"

#include <array>
#include <string>

// The club definition record: its 328 bytes, and whether the identification
// made a usable one.
struct cClubDefinition {
    static constexpr int kSize = 328;
    std::array<unsigned char, kSize> bytes{};
    bool valid = false;
};

class cModuleClubTracker : public cApplicationModule {
public:
    static constexpr int kModuleID = 5;

    const char* Name() override { return "Club Tracker"; }
    int ModuleType() override { return kModuleID; }

    // A copy of the current definition.
    virtual cClubDefinition GetClubDefinition() = 0;
    // Makes definition the one the module tracks.
    virtual void SetClubDefinition(const cClubDefinition& definition) = 0;
    // Why the last identification succeeded or failed, for the user.
    virtual std::string IdentificationResultText() = 0;
};

// Writes the definition's 328 bytes to path, replacing the file only once all
// of them are written. False when the file cannot be written (the old file,
// if any, stays).
bool SaveClubDefinitionFile(const cClubDefinition& definition, const char* path);
