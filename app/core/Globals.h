#pragma once

// Objects and texts that several parts of the application share and that
// exist before the application object starts.
//
// Threads: the program's start-up asks IsAnotherInstanceRunning first, on the
// main thread; the lock object is made once (a function-local static), so a
// later call from any thread is safe.

namespace Tarvex {

// The version written by the CSV export in its "info,version,%s" line.
inline constexpr const char* kCsvFormatVersion = "1.1";

// The name of the single-instance lock ("<name>.lock" in the user's runtime
// folder).
inline constexpr const char* kInstanceLockName = "{7D31A6F0-2C58-4E9B-9A07-5B6E0C1D83F2}";

// Takes the single-instance lock on the first call and keeps it until the
// process ends. True when another process already holds it. The program's
// start-up asks this first.
bool IsAnotherInstanceRunning();

}  // namespace Tarvex
