#pragma once

// Reading one named file out of a zip archive held in memory, and writing a new
// archive with one file replaced. Used for the content of older calibration
// files and for the files a multi-imager camera keeps in its own storage.
//
// Entries are stored or deflated. An entry of another method, one that is
// encrypted or fails its CRC check, and one that would unpack to more than
// kMaxZippedEntryBytes are refused (so a small archive can't make the reader
// unpack an unbounded amount).
//
// Threads: none inside; the serializers are used by the calling thread only.

#include "core/cSerializer.h"

#include <cstdint>

namespace CameraLibrary {

// The largest entry either function unpacks.
inline constexpr std::int64_t kMaxZippedEntryBytes = 64 * 1024 * 1024;
// The largest archive WriteZippedFile builds.
inline constexpr int kMaxZippedArchiveBytes = 1000000;

// Takes every byte of archive from its read cursor to its end as a zip archive
// (the cursor ends at the end either way), finds the entry named name with
// ASCII letter case ignored, appends its uncompressed bytes to out and returns
// true. False, with out unchanged, when the archive can't be opened, holds no
// such entry, or the entry can't be unpacked whole (see above).
bool ReadZippedFile(const char* name, Core::cSerializer& archive, Core::cSerializer& out);

// Builds a new archive in memory: every entry of oldArchive (its whole content;
// an empty one contributes nothing), in archive order, except those whose name
// is name with ASCII letter case ignored (as ReadZippedFile looks them up),
// followed by the whole content of data under name. Appends the new archive to newArchive and returns true. False,
// with newArchive unchanged, when oldArchive holds bytes but can't be read as an
// archive (an end record that counts no entry before a directory that holds
// some is refused: ReadZippedFile finds those entries) or one of its entries can't be unpacked, or the new archive would
// exceed kMaxZippedArchiveBytes. The read cursors are not moved.
bool WriteZippedFile(const char* name, const Core::cSerializer& oldArchive,
                     Core::cSerializer& newArchive, const Core::cSerializer& data);

}  // namespace CameraLibrary
