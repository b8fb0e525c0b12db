#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Platform {

// Tells whether another copy of the program runs: a lock file held with flock(2) for the life of
// the process. The first process to take the lock holds it until it ends (or the object is
// destroyed); the kernel lets go of it when the process dies however it ends, so a crashed copy
// never blocks the next one.
//
// The file is "<name>.lock" in $XDG_RUNTIME_DIR when that names an absolute folder, otherwise in
// the system's temporary folder with the user id in the name, so that each user has a lock of
// their own. It is created with mode 0600 and is never followed through a symbolic link.
class InstanceLock {
public:
    // Creates or opens the lock file of `name` and tries to take it without waiting.
    explicit InstanceLock(std::string_view name);
    // The lock file at `path` exactly (tests).
    struct AtPath {};
    InstanceLock(AtPath, const std::filesystem::path& path);
    // Lets go of the lock (the file stays).
    ~InstanceLock();

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object holds the lock.
    bool IsHeld() const { return held_; }
    // True when another process holds it. A lock file that cannot be opened at all counts as
    // not held by anyone: the program then starts rather than refusing to.
    bool IsHeldElsewhere() const { return heldElsewhere_; }

    const std::filesystem::path& Path() const { return path_; }

    // The folder that lock files go to (see above).
    static std::filesystem::path LockFolder();

private:
    void Acquire();

    std::filesystem::path path_;
    int fd_ = -1;
    bool held_ = false;
    bool heldElsewhere_ = false;
};

}  // namespace Platform
