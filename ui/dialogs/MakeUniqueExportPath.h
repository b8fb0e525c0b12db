#pragma once

// The file name proposed by the export dialogs: one that does not exist yet.

#include <string>

// path with extension (".csv", ...) in place of a ".tak" or equal ending
// (compared without case), made unique: while the file exists, a bracketed
// number at the end of the name ("walk(7)") is counted on ("walk(8)"), any
// other name gets "(1)", then "(2)" and so on. Only digits in brackets count
// as a number: "run (final)" stays whole and becomes "run (final)(1)". An
// empty path is returned as it is.
std::string MakeUniqueExportPath(const std::string& path, const std::string& extension);
