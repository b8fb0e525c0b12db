#pragma once

// Names typed or pasted into the project panel: the one name cleaner of the
// panel (take names, marker names and renames), the tokeniser of pasted name
// lists, and the cut of UTF-8 text to a fixed field on a character boundary.
// Pure functions, any thread.

#include <string>
#include <string_view>
#include <vector>

namespace ProjectNames {

// The byte sizes of the fixed name fields (without the terminating zero): a
// rigid body's name, a skeleton's name and a skeleton's comment.
inline constexpr std::size_t kRigidBodyNameBytes = 31;
inline constexpr std::size_t kSkeletonNameBytes = 49;
inline constexpr std::size_t kSkeletonCommentBytes = 199;
// The longest name the cleaner gives (a file name of the session folder
// with its extension stays below the file system's 255 bytes).
inline constexpr std::size_t kMaxNameBytes = 200;
// Pasted text beyond this many bytes is not read, and at most this many
// tokens are taken from it.
inline constexpr std::size_t kMaxPasteBytes = 64 * 1024;
inline constexpr std::size_t kMaxPasteTokens = 1000;

struct CleanedName {
    std::string name;    // the cleaned name (UTF-8)
    bool fatal = false;  // no valid name can be made of the text
};

// Cleans text (UTF-8) as a file name without a folder: control characters
// (carriage returns, tabs, DEL) are removed; the characters no file name of
// the project's folders may hold (< > : " / \ | ? *) become '_'; malformed
// UTF-8 bytes become '_'; blanks at both ends and dots at the end are
// removed; the result is cut at kMaxNameBytes on a character boundary. Fatal
// when nothing is left, or for "." and "..", or for a device name that other
// systems reading the project cannot open (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, with or without an extension).
CleanedName CleanName(std::string_view text);

// The tokens of pasted text: split at every ',' and newline, empty tokens
// skipped, every other character kept. At most kMaxPasteBytes of text are
// read and kMaxPasteTokens tokens returned.
std::vector<std::string> SplitPastedNames(std::string_view text);

// text cut to at most maxBytes bytes, never inside a UTF-8 character.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace ProjectNames
