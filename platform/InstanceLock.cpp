/*
 * Takes a non-blocking exclusive flock(2) on a named file: both constructors settle the path and
 * call Acquire, which leaves the outcome in two flags, and the destructor unlocks and closes.
 */
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

std::filesystem::path InstanceLock::LockFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return runtime;
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temp;
}

InstanceLock::InstanceLock(std::string_view name) {
    std::string fileName(name);
    // The temporary folder is shared by every user: the user id keeps the locks apart.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); !(runtime && runtime[0] == '/'))
        fileName += "-" + std::to_string(::getuid());
    // With user id 1000, "app" becomes app-1000.lock in the temporary folder but app.lock in the
    // runtime folder.
    path_ = LockFolder() / (fileName + ".lock");
    Acquire();
}

InstanceLock::InstanceLock(AtPath, const std::filesystem::path& path) : path_(path) { Acquire(); }

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        if (held_) ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

void InstanceLock::Acquire() {
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, which would hold
    // the lock after this process ends.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Errors other than EWOULDBLOCK leave both flags false, as a failed open does.
    if (result == 0) {
        held_ = true;
    } else if (errno == EWOULDBLOCK) {
        heldElsewhere_ = true;
    }
}

}  // namespace Platform
