#include "platform/FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

// A name beside `target` that is unlikely to be taken; callers create it with O_EXCL and try
// again when it is.
std::string TemporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const auto now = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%x-%x-%llx", static_cast<unsigned>(::getpid()),
                  counter.fetch_add(1), now & 0xffffffffull);
    return target + suffix;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the hexadecimal digits at text up to the end or a '-'; false when
// there are none, or others, or more than fit.
bool ReadHexField(const char*& text, unsigned long long limit, unsigned long long& value) {
    value = 0;
    const char* start = text;
    for (; *text != '\0' && *text != '-'; ++text) {
        const char c = *text;
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = unsigned(c - 'a' + 10);
        } else {
            return false;
        }
        if (value > (limit - digit) / 16) return false;
        value = value * 16 + digit;
    }
    return text != start;
}

// The id of the process that named a temporary file of TemporaryName's form
// "<target>.tmp-<pid>-<counter>-<clock>" (all hexadecimal), given the part of
// the name after ".tmp-"; 0 for any other name.
pid_t WriterOfTemporaryName(const char* suffix) {
    unsigned long long pid = 0, counter = 0, clock = 0;
    if (!ReadHexField(suffix, INT_MAX, pid) || pid == 0 || *suffix++ != '-') return 0;
    if (!ReadHexField(suffix, UINT_MAX, counter) || *suffix++ != '-') return 0;
    if (!ReadHexField(suffix, ULLONG_MAX, clock) || *suffix != '\0') return 0;
    return static_cast<pid_t>(pid);
}

// Removes the temporary files that a replacement of target left beside it when
// its process ended between naming the file and renaming it (killed, or the
// machine stopped). A file whose writer still runs, or may (a process of
// another user), is left alone, as is anything not of the temporary form.
void RemoveStaleTemporaryFiles(const std::string& target) {
    const std::string prefix = BaseNameOf(target) + ".tmp-";
    const std::string folder = FolderOf(target);
    DIR* entries = ::opendir(folder.c_str());
    if (entries == nullptr) return;
    const int folderFd = ::dirfd(entries);
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        const pid_t writer = WriterOfTemporaryName(entry->d_name + prefix.size());
        if (writer == 0 || ::kill(writer, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(entries);
}

// Makes the rename itself durable; a failure here cannot undo the rename, so it is not reported.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file a replacement of path writes: a symbolic link is followed.
std::string ResolvedTarget(const char* path) {
    struct stat link {};
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(path, nullptr)) {
            std::string target = resolved;
            std::free(resolved);
            return target;
        }
    }
    return path;
}

}  // namespace

void FileReplacement::RemoveLeftovers(const char* path) {
    if (path == nullptr || *path == '\0') return;
    RemoveStaleTemporaryFiles(ResolvedTarget(path));
}

FileReplacement::FileReplacement(const char* path) {
    if (path == nullptr || *path == '\0') return;
    mTarget = ResolvedTarget(path);

    struct stat existing {};
    const bool exists = ::stat(mTarget.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return;
    if (exists && !S_ISREG(existing.st_mode)) {
        mInPlace = true;
        mFd = ::open(mTarget.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return;
    }

    // An unnamed file needs /proc to be given a name at the end.
    if (::access("/proc/self/fd", X_OK) == 0) {
        mFd = ::open(FolderOf(mTarget).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        mUnnamed = mFd >= 0;
    }
    for (int attempt = 0; mFd < 0 && attempt < 100; ++attempt) {
        const std::string name = TemporaryName(mTarget);
        mFd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (mFd >= 0) {
            mNamedTemp = name;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (mFd >= 0 && exists && ::fchmod(mFd, existing.st_mode & 07777) != 0) Abandon();
}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Abandon() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    if (!mNamedTemp.empty()) ::unlink(mNamedTemp.c_str());
    mNamedTemp.clear();
    mFinished = true;
}

bool FileReplacement::Write(const void* data, std::size_t count) {
    if (mFd < 0 || mFinished) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (count > 0) {
        const ssize_t written = ::write(mFd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            Abandon();
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool FileReplacement::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
    if (mFd < 0 || mFinished) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (count > 0) {
        const ssize_t written = ::pwrite(mFd, bytes, count, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            Abandon();
            return false;
        }
        bytes += written;
        offset += static_cast<std::uint64_t>(written);
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool FileReplacement::Commit() {
    if (mFd < 0 || mFinished) return false;
    if (mInPlace) {
        const bool ok = ::close(mFd) == 0;
        mFd = -1;
        mFinished = true;
        return ok;
    }
    if (::fsync(mFd) != 0) {
        Abandon();
        return false;
    }
    if (mUnnamed) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", mFd);
        for (int attempt = 0; mNamedTemp.empty() && attempt < 100; ++attempt) {
            const std::string name = TemporaryName(mTarget);
            if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                mNamedTemp = name;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (mNamedTemp.empty()) {
            Abandon();
            return false;
        }
    }
    const bool closed = ::close(mFd) == 0;
    mFd = -1;
    if (!closed || ::rename(mNamedTemp.c_str(), mTarget.c_str()) != 0) {
        Abandon();
        return false;
    }
    mNamedTemp.clear();
    mFinished = true;
    SyncFolder(FolderOf(mTarget));
    RemoveStaleTemporaryFiles(mTarget);
    return true;
}

}  // namespace Platform
