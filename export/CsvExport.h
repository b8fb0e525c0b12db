#pragma once

// The CSV export of a recorded take (the core's ExportCsv): comment rows that
// document the format, the handedness, the format version, the rigid-body
// definitions, and per sample a frame row (tracked rigid-body poses, every
// marker present) and an extended row per rigid body with its marker fit.
// Text with CR LF line ends. The rigid bodies are the core's, solved again
// from the take's markers sample by sample.
//
// Lives above the application core: the core neither includes nor links it.
//
// Threads: the calling thread (the user interface's); holds the core's
// frame-processing lock for the whole export, so the live path does not solve
// the rigid bodies meanwhile.

#include <string>

class cAppCore;
struct ExportOptions;
namespace MoCapCore {
class IProgressIndicator;
}

// Writes the first take of options to path, sampled at the options' frame
// rate from its first to its last frame. True when the file was written.
// False when no take has the ID (nothing is created), the frame rate is not
// positive, the file cannot be created or written, or an exception ended the
// export; an existing file at path is then left as it was. reason, when given,
// receives a text for the user on failure. progress, when given, gets a task
// with a step per sample. The current take is the same afterwards, and the
// take manager's batch is closed, however the export ends.
bool ExportCsv(cAppCore& core, const char* path, const ExportOptions& options,
               MoCapCore::IProgressIndicator* progress = nullptr, std::string* reason = nullptr);

// A name as one CSV field: enclosed in double quotes, with its quotes doubled,
// when quoted is set or it holds a comma, a double quote or a line break.
std::string CsvField(const std::string& name, bool quoted);
