#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

// Writes a new version of a file so that the old one survives any failure: the bytes go to a
// file beside the target (an unnamed one where the file system allows, so that a process killed
// while writing leaves nothing behind), are flushed to the disk, and then take the target's
// place in one rename. Until Commit() succeeds the target is untouched; a failed or abandoned
// replacement removes everything it made. A process killed after naming its temporary file
// leaves a whole copy ("<file>.tmp-<pid>-<n>-<clock>"): a successful Commit() removes such
// copies of the same target whose writing process no longer runs, and so does
// RemoveLeftovers(), which the readers call when they open the file.
//
// A target that exists keeps its permission bits; a new file gets 0644 before the umask. A
// symbolic link is followed, so the file it points at is replaced. A target that exists but is
// not a regular file (a device, a pipe) cannot be replaced: it is written in place, as a plain
// open-and-truncate would. One object serves one thread.
class FileReplacement {
public:
    // Prepares the replacement of `path`; IsOpen() tells whether that worked (the folder must
    // exist and be writable).
    explicit FileReplacement(const char* path);
    // Abandons the replacement unless Commit() succeeded.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Removes the copies that replacements of `path` left beside it when their process ended
    // before the rename (killed, or the machine stopped). A copy whose writer still runs, or may
    // (a process of another user), is left alone, as is anything not of the temporary form.
    static void RemoveLeftovers(const char* path);

    bool IsOpen() const { return mFd >= 0; }
    // Appends `count` bytes. False when a write fails (a full disk, a file too large); the
    // replacement is then abandoned and Commit() fails.
    bool Write(const void* data, std::size_t count);
    // Overwrites `count` bytes at `offset` of what was written so far (headers patched once the
    // sizes are known); the next Write still appends. False, and the replacement abandoned, when
    // the write fails or the target is not a regular file.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t count);
    // Flushes the new content to the disk and puts it in the target's place. False, with the
    // target as it was and nothing left behind, when anything fails.
    bool Commit();

private:
    void Abandon();

    std::string mTarget;      // the file to replace, symbolic links resolved
    std::string mNamedTemp;   // the temporary file's name, once it has one
    int mFd = -1;
    bool mUnnamed = false;    // the new content is an unnamed file not linked yet
    bool mInPlace = false;    // the target is not a regular file: written directly
    bool mFinished = false;  // committed or abandoned
};

}  // namespace Platform
