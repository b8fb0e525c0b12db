/*
 * Checks a lock file that admits one process at a time. The contention test forks a child that
 * takes the lock and reports over a pipe, so the parent tries the lock only once the outcome is
 * settled; ending the child must then free it. The other tests take the lock in this process and
 * look at the file's mode, its location and the treatment of a symbolic link.
 */
#include "platform/InstanceLock.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

// A child process that takes the lock, reports whether it holds it through a pipe, then waits
// for the parent's word before it ends.
class LockingChild {
public:
    explicit LockingChild(const std::filesystem::path& path) {
        // If a pipe cannot be made, pid_ stays -1, so Holds gives false and End does nothing.
        if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            Platform::InstanceLock lock(Platform::InstanceLock::AtPath{}, path);
            const char held = lock.IsHeld() ? 1 : 0;
            (void)!::write(toParent_[1], &held, 1);
            // Waits for the byte sent by End. The _exit that follows runs no destructors, so the
            // lock is freed by the process ending.
            char go;
            (void)!::read(toChild_[0], &go, 1);
            ::_exit(0);
        }
        char held = 0;
        if (pid_ > 0 && ::read(toParent_[0], &held, 1) == 1) childHolds_ = held == 1;
    }
    ~LockingChild() { End(); }

    bool Holds() const { return childHolds_; }
    // Waiting for the child means its lock is gone when this returns. Resetting pid_ makes the
    // destructor's later call do nothing.
    void End() {
        if (pid_ <= 0) return;
        const char go = 1;
        (void)!::write(toChild_[1], &go, 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) ::close(fd);
    }

private:
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool childHolds_ = false;
};

TEST(InstanceLock, FirstProcessHoldsAndSecondSeesItUntilTheFirstEnds) {
    TarvexTest::TempFolder folder;
    const std::filesystem::path path = folder.PathOf("tarvex.lock");

    LockingChild first(path);
    ASSERT_TRUE(first.Holds());
    {
        Platform::InstanceLock second(Platform::InstanceLock::AtPath{}, path);
        EXPECT_FALSE(second.IsHeld());
        EXPECT_TRUE(second.IsHeldElsewhere());
    }
    first.End();

    Platform::InstanceLock afterwards(Platform::InstanceLock::AtPath{}, path);
    EXPECT_TRUE(afterwards.IsHeld());
    EXPECT_FALSE(afterwards.IsHeldElsewhere());
}

TEST(InstanceLock, LockFileIsPrivateToTheUser) {
    TarvexTest::TempFolder folder;
    const std::filesystem::path path = folder.PathOf("tarvex.lock");
    Platform::InstanceLock lock(Platform::InstanceLock::AtPath{}, path);
    ASSERT_TRUE(lock.IsHeld());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits; 0600 is read and write for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(InstanceLock, NamedLockGoesToTheRuntimeFolder) {
    TarvexTest::TempFolder folder;
    TarvexTest::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", folder.Path());
    Platform::InstanceLock lock("tarvex-test-instance");
    EXPECT_EQ(lock.Path(), std::filesystem::path(folder.Path()) / "tarvex-test-instance.lock");
    EXPECT_TRUE(lock.IsHeld());
}

TEST(InstanceLock, SymbolicLinkIsNotFollowed) {
    TarvexTest::TempFolder folder;
    const std::filesystem::path target = folder.PathOf("elsewhere");
    const std::filesystem::path link = folder.PathOf("tarvex.lock");
    // The target does not exist, so following the link while creating the lock file would make it
    // appear.
    std::filesystem::create_symlink(target, link);
    Platform::InstanceLock lock(Platform::InstanceLock::AtPath{}, link);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
