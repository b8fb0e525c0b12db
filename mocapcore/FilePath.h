#pragma once

// Paths of the data model and the file and folder functions built on them.
//
// Paths are 8-bit text with the slash as the separator: that is the form in
// which they are built, shown, joined and stored. Parsing also takes the
// backslash as a separator, so that a path read from a file written on another
// system ("C:\\Data\\Session 1\\") is understood; it is joined again with
// slashes. The data folders are absolute.
//
// Threads: the current data folder is a plain process-wide text without a lock;
// it is set and read on the user-interface thread.

#include <string>
#include <vector>

namespace MoCapCore {

class FilePath {
public:
    static constexpr char kSeparator = '/';

    FilePath() = default;
    // Parses path (see Parse).
    explicit FilePath(const std::string& path) { Parse(path); }
    explicit FilePath(const char* path) { Parse(path != nullptr ? path : ""); }

    // Splits path into root, folders, name and extension. Every separator ends a
    // piece (a separator at the very end gives no further piece); unless the whole
    // text names an existing folder, a last piece with a dot becomes name and
    // extension, split at its last dot; a first piece holding a colon becomes the
    // root.
    void Parse(const std::string& path);

    bool operator==(const FilePath& other) const = default;

    bool IsEmpty() const;
    void Clear();
    // Empties name and extension: the path then names its folder.
    void ClearFileName();
    // Removes the last folder; false when there is none.
    bool PopFolder();

    // The folders, each followed by the separator.
    std::string FolderString() const;
    // Root then folders.
    std::string DirectoryString() const;
    // Name, then "." and the extension when there is one.
    std::string FileName() const;
    // Directory then file name.
    std::string FullPath() const;

    const std::string& Root() const { return mRoot; }
    const std::vector<std::string>& Folders() const { return mFolders; }
    const std::string& Name() const { return mName; }
    const std::string& Extension() const { return mExtension; }

private:
    std::string mRoot;
    std::vector<std::string> mFolders;
    std::string mName;
    std::string mExtension;
};

// The system's form of a path (every backslash, as a path read from a file
// written on another system may hold, becomes a slash).
std::string ToSystemPath(const std::string& path);

// True when name holds none of < > : " / \ | ? *.
bool IsValidFileName(const std::string& name);
// A copy of name with each of those nine characters replaced by '_'.
std::string SanitizeFileName(const std::string& name);

// True when the path exists and is not a folder.
bool FileExists(const std::string& path);
// True when the path exists and is a folder.
bool DirectoryExists(const std::string& path);
// Deletes the file; true on success.
bool DeleteFile(const std::string& path);
// Renames a file or folder within its parent folder (newName carries the
// extension for a file). Fails when the target already exists.
bool RenameInPlace(const std::string& path, const std::string& newName);
// Moves a file into folder (a directory text ending with the separator) under
// its own file name. Fails when the target already exists.
bool MoveToFolder(const std::string& path, const std::string& folder);
// Creates every missing folder level; true when all levels exist afterwards.
// Stops at the first level that can't be created, keeping the levels made.
bool CreateDirectories(const std::string& path);

// The default data folder: the user's documents folder (XDG_DOCUMENTS_DIR, by
// default ~/Documents; see Platform::DocumentsFolder) followed by "Kalvior" and
// a separator, absolute. Empty when no home folder is known.
std::string DefaultDataFolder();
// The process-wide current data folder (empty at start; it ends with the
// separator). A relative folder is set as the absolute folder it names from
// the working folder, with slashes.
std::string CurrentDataFolder();
void SetCurrentDataFolder(const std::string& folder);
// The absolute form of a folder text with slashes, ending with the separator
// (empty stays empty).
std::string AbsoluteFolder(const std::string& folder);

}  // namespace MoCapCore
