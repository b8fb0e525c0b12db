/*
 * Splits path text into root, folders, name and extension, joins the parts again, and runs file
 * operations on such text. Text is turned into the system's form just before a system call. Parse
 * asks the disk whether the text names a folder, so renaming and moving, which parse first, depend
 * on what exists at that moment. Both go through MoveNoReplace, which refuses an existing target.
 * The current data folder passes through AbsoluteFolder when it is set, so readers get it with its
 * closing separator.
 */
#include "mocapcore/FilePath.h"

#include "platform/UserFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace MoCapCore {

namespace {

constexpr char kForbidden[] = "<>:\"/\\|?*";

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Pieces between separators; a separator at the very end gives no further piece.
std::vector<std::string> SplitPieces(const std::string& path) {
    std::vector<std::string> pieces;
    if (path.empty()) return pieces;
    std::string piece;
    for (char c : path) {
        if (IsSeparator(c)) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // "/data/a" gives "", "data", "a". The empty first piece stands for the leading slash, which
    // FolderString writes back when joining.
    if (!IsSeparator(path.back())) pieces.push_back(piece);
    return pieces;
}

bool StatPath(const std::string& path, struct stat& st) {
    if (path.empty()) return false;
    return ::stat(ToSystemPath(path).c_str(), &st) == 0;
}

// Moves source to target, failing when target exists.
bool MoveNoReplace(const std::string& source, const std::string& target) {
    std::string from = ToSystemPath(source);
    std::string to = ToSystemPath(target);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean that the flag or the call is unsupported. Others, such as EEXIST
    // for a taken target, are final and must not reach the plain rename below, which would replace
    // a file.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag: check, then move.
    struct stat st;
    // lstat does not follow links, so a link whose own target is gone still counts as existing.
    if (::lstat(to.c_str(), &st) == 0) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string& CurrentFolderText() {
    // Built at the first call, and handed out by reference so that the setter assigns to the same
    // text the getter copies.
    static std::string folder;
    return folder;
}

}  // namespace

void FilePath::Parse(const std::string& path) {
    Clear();
    mFolders = SplitPieces(path);
    // An existing folder "/data/v1.2" keeps "v1.2" as a folder. If nothing of that name exists,
    // the same text gives name "v1" and extension "2".
    if (!mFolders.empty() && !DirectoryExists(path)) {
        const std::string& last = mFolders.back();
        std::size_t dot = last.rfind('.');
        if (dot != std::string::npos) {
            mName = last.substr(0, dot);
            mExtension = last.substr(dot + 1);
            mFolders.pop_back();
        }
    }
    // "C:\Data\" gives root "C:/" and the folder "Data". Taking the root out of the folder list
    // keeps PopFolder from removing it.
    if (!mFolders.empty() && mFolders.front().find(':') != std::string::npos) {
        mRoot = mFolders.front() + kSeparator;
        mFolders.erase(mFolders.begin());
    }
}

bool FilePath::IsEmpty() const {
    return mRoot.empty() && mFolders.empty() && mName.empty() && mExtension.empty();
}

void FilePath::Clear() {
    mRoot.clear();
    mFolders.clear();
    ClearFileName();
}

void FilePath::ClearFileName() {
    mName.clear();
    mExtension.clear();
}

bool FilePath::PopFolder() {
    if (mFolders.empty()) return false;
    mFolders.pop_back();
    return true;
}

std::string FilePath::FolderString() const {
    std::string s;
    for (const std::string& f : mFolders) {
        s += f;
        s += kSeparator;
    }
    return s;
}

std::string FilePath::DirectoryString() const {
    return mRoot + FolderString();
}

std::string FilePath::FileName() const {
    if (mExtension.empty()) return mName;
    return mName + "." + mExtension;
}

std::string FilePath::FullPath() const {
    return DirectoryString() + FileName();
}

std::string ToSystemPath(const std::string& path) {
    std::string s = path;
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool IsValidFileName(const std::string& name) {
    return name.find_first_of(kForbidden) == std::string::npos;
}

std::string SanitizeFileName(const std::string& name) {
    std::string s = name;
    // The length leaves out the terminating null of the array, so only the listed characters are
    // replaced.
    for (char& c : s)
        if (std::char_traits<char>::find(kForbidden, sizeof(kForbidden) - 1, c) != nullptr) c = '_';
    return s;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
    if (path.empty() || DirectoryExists(path)) return false;
    return ::unlink(ToSystemPath(path).c_str()) == 0;
}

bool RenameInPlace(const std::string& path, const std::string& newName) {
    FilePath p(path);
    std::string source;
    // Both parts are tested because ".cfg" parses to an empty name with extension "cfg" and is
    // still a file. For a folder, the source text must be taken before PopFolder turns p into its
    // parent.
    if (p.Name().empty() && p.Extension().empty()) {
        source = p.DirectoryString();
        p.PopFolder();
    } else {
        source = p.FullPath();
    }
    return MoveNoReplace(source, p.DirectoryString() + newName);
}

bool MoveToFolder(const std::string& path, const std::string& folder) {
    FilePath p(path);
    return MoveNoReplace(path, folder + p.FileName());
}

bool CreateDirectories(const std::string& path) {
    std::string accumulated;
    // "/data/a" is tested as "/", "/data/" and "/data/a/", so each parent exists before its child
    // is made. An empty path has no pieces and succeeds.
    for (const std::string& piece : SplitPieces(path)) {
        accumulated += piece;
        accumulated += FilePath::kSeparator;
        if (DirectoryExists(accumulated)) continue;
        if (::mkdir(ToSystemPath(accumulated).c_str(), 0777) != 0) return false;
    }
    return true;
}

std::string AbsoluteFolder(const std::string& folder) {
    if (folder.empty()) return std::string();
    std::string text = ToSystemPath(folder);
    if (text.front() != '/') {
        std::error_code failed;
        // The overload with an error code does not throw; if the working folder can't be read, the
        // text stays relative. With working folder "/work", "takes" becomes "/work/takes/".
        const std::filesystem::path working = std::filesystem::current_path(failed);
        if (!failed) text = (working / text).string();
    }
    if (text.back() != FilePath::kSeparator) text += FilePath::kSeparator;
    return text;
}

std::string DefaultDataFolder() {
    // Takes and projects are the user's documents.
    const std::string base = Platform::DocumentsFolder().string();
    if (base.empty()) return std::string();
    // AbsoluteFolder supplies the separator that the appended folder name needs in front of it.
    return AbsoluteFolder(base) + "Kalvior" + FilePath::kSeparator;
}

std::string CurrentDataFolder() {
    return CurrentFolderText();
}

void SetCurrentDataFolder(const std::string& folder) {
    CurrentFolderText() = AbsoluteFolder(folder);
}

}  // namespace MoCapCore
