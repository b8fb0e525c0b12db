#pragma once

// Runs part of a test in a forked child process, for what a test cannot do to
// itself: give up root, see a small file system of its own, or be killed
// midway. GoogleTest expectations work inside the body as usual; the child's
// failures are printed by the child and reported to the parent through its exit
// status.

#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace TarvexTest {

enum class ChildOutcome {
    kPassed,
    kFailed,       // an expectation failed in the child, or it died
    kUnavailable,  // the child could not be set up (no namespaces here, ...)
};

namespace detail {

constexpr int kUnavailableStatus = 77;

// Forks, runs inChild in the child (which must end with _exit) and returns the
// child's wait status; -1 when no child could be made.
inline int ForkAndWait(const std::function<void()>& inChild) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        inChild();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return status;
}

// Runs setup (false: unavailable) and body in a child and maps the child's end
// to an outcome.
inline ChildOutcome RunForked(const std::function<bool()>& setup,
                              const std::function<void()>& body) {
    const int status = ForkAndWait([&] {
        if (!setup()) ::_exit(kUnavailableStatus);
        body();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    if (status == -1) return ChildOutcome::kUnavailable;
    if (!WIFEXITED(status)) return ChildOutcome::kFailed;
    if (WEXITSTATUS(status) == kUnavailableStatus) return ChildOutcome::kUnavailable;
    return WEXITSTATUS(status) == 0 ? ChildOutcome::kPassed : ChildOutcome::kFailed;
}

inline bool WriteText(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace detail

// Runs body in a child process that has a mount namespace of its own (and a
// user namespace when not run as root) with a fresh tmpfs of `bytes` bytes
// mounted over the existing folder `mountPoint`.
inline ChildOutcome RunWithSmallFileSystem(const std::string& mountPoint, std::size_t bytes,
                                           const std::function<void()>& body) {
    const auto setup = [&] {
        if (::geteuid() == 0) {
            if (::unshare(CLONE_NEWNS) != 0) return false;
        } else {
            const std::string uid = std::to_string(::geteuid());
            const std::string gid = std::to_string(::getegid());
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
                !detail::WriteText("/proc/self/setgroups", "deny") ||
                !detail::WriteText("/proc/self/uid_map", uid + " " + uid + " 1") ||
                !detail::WriteText("/proc/self/gid_map", gid + " " + gid + " 1")) {
                return false;
            }
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tarvex-test", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0;
    };
    return detail::RunForked(setup, body);
}

// Makes the file system mounted at mountPoint read-only; for use inside the
// body of RunWithSmallFileSystem. Root cannot write to it either.
inline bool RemountReadOnly(const std::string& mountPoint) {
    return ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Runs body in a child process without root's rights (as the user "nobody"
// when run as root), so that file permissions hold for it.
inline ChildOutcome RunWithoutRoot(const std::function<void()>& body) {
    const auto setup = [] {
        if (::geteuid() != 0) return true;
        constexpr uid_t kNobody = 65534;
        return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
               ::setresuid(kNobody, kNobody, kNobody) == 0;
    };
    return detail::RunForked(setup, body);
}

// Runs body in a child process and reports whether the child was killed by a
// signal (as body is meant to arrange) rather than ending on its own.
inline bool RunUntilKilled(const std::function<void()>& body) {
    const int status = detail::ForkAndWait(body);
    return status != -1 && WIFSIGNALED(status);
}

}  // namespace TarvexTest
