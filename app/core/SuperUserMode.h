#pragma once

// The hidden super-user mode: one process-wide flag, off at start, switched on
// for the rest of the run by entering the access code, never switched off
// again. The modules read it through cModuleInterface::IsSuperUser.
//
// The access code is a setting, not part of the program: the persistent setting
// "SuperUserAccessCode" holds the SHA-1 digest of the lower-case code (the code
// itself is stored nowhere). Without that setting the delivered code applies,
// kept here only as its digest. SetSuperUserAccessCode replaces the stored one.
//
// Threads: any; the flag is atomic. Entering reads the settings file.

namespace SuperUserMode {

// True while the mode is on.
bool IsOn();

// Lower-cases the entry (ASCII letters only) and compares it with the access
// code; on a match switches the mode on and returns true. A wrong or null
// entry changes nothing and returns false; once the mode is on it stays on.
bool Enter(const char* entry);

// Stores the digest of the lower-cased code as the access code. False, nothing
// stored, for a null or empty code or when the settings file can't be written.
bool SetAccessCode(const char* code);

// Tests only: switches the mode off again.
void ResetForTesting();

}  // namespace SuperUserMode
