#pragma once

// What the build knows of itself: the program's version and the number and
// date of the commit it was built from (the About box and --version).

namespace BuildInfo {

// "0.1.0": the project's version.
const char* Version();
// The count of commits up to the one built; 0 when the build had no history.
int Number();
// "December 28, 2026": the date of the commit built (the build's date without history).
const char* Date();

}  // namespace BuildInfo
