// A second copy of the program warns and ends; the first runs on. The first
// copy is the real program in a child process; the second is this test
// program's own start-up with a scripted warning.

#include "ui/mainframe/CTarvexApp.h"

#include "app/core/Globals.h"
#include "platform/InstanceLock.h"
#include "tests/ui/mainframe/EndToEndSupport.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include "tests/support/TestPaths.h"

namespace {

using namespace TarvexTest;

const MainFrameTestEnvironment kEnvironment;

// True when /proc/locks lists an flock held by process pid on the file's inode.
bool HoldsFlock(qint64 pid, const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, mode, access, owner, device;
        fields >> number >> kind >> mode >> access >> owner >> device;
        if (kind != "FLOCK" || owner != std::to_string(pid)) continue;
        const std::size_t colon = device.rfind(':');
        if (colon != std::string::npos && std::stoull(device.substr(colon + 1)) == info.st_ino) return true;
    }
    return false;
}

TEST(StartUp, ASecondInstanceWarnsAndEndsWhileTheFirstRunsOn) {
    // Started as the end-to-end tests start their programs (see
    // EmulatorProcess), which ThreadSanitizer follows.
    TarvexTest::EmulatorProcess first({TarvexTest::QtTestPath("TARVEX_PROGRAM").toStdString()});
    ASSERT_TRUE(first.Started());
    const std::string lockPath =
        (Platform::InstanceLock::LockFolder() / (std::string(Tarvex::kInstanceLockName) + ".lock")).string();
    // The first copy takes the lock as its first act; a sanitizer build takes
    // a while to get there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!HoldsFlock(first.Pid(), lockPath) && std::chrono::steady_clock::now() < deadline && first.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(HoldsFlock(first.Pid(), lockPath)) << lockPath;

    ScriptedAsker asker;
    CStartupSeams seams;
    seams.asker = &asker;
    seams.runLoop = false;
    EXPECT_EQ(RunTarvex(*qApp, {QStringLiteral("tarvex")}, seams), 1);
    ASSERT_EQ(asker.warnings.size(), 1u);
    EXPECT_EQ(asker.warnings[0].first, QStringLiteral("Application Warning"));
    EXPECT_EQ(asker.warnings[0].second, QStringLiteral("Another instance of the software is already running."));
    EXPECT_TRUE(asker.asked.empty());
    EXPECT_FALSE(CMainFrame::HasMainFrame());

    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(HoldsFlock(first.Pid(), lockPath));
    EXPECT_TRUE(first.Stop());
}

}  // namespace
