#pragma once

// Pieces of the end-to-end tests that run the program as scripts/run.sh does:
// the device emulator as a child program, the window's event loop run until a
// condition holds, and what the 3D view drew at a world point.

#include "render/C3DView.h"

#include <QCoreApplication>
#include <QImage>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Eigen/Core>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace TarvexTest {

// The device emulator as a child program, its output on a pipe. Started with
// posix_spawn, not QProcess: QProcess starts a child with clone(CLONE_VM |
// CLONE_VFORK), which ThreadSanitizer's clone handling takes for a fork: the
// child's after-fork reset lands in the test's own memory, wiping its thread
// history (false reports afterwards) and refusing its next thread.
class EmulatorProcess {
public:
    explicit EmulatorProcess(std::vector<std::string> arguments) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        mOut = out[0];
    }
    ~EmulatorProcess() {
        Stop();
        if (mOut >= 0) ::close(mOut);
    }
    bool Started() const { return mPid > 0; }
    pid_t Pid() const { return mPid; }
    // True while the program runs (not ended, or ended and not reaped yet by
    // this call: one that ends is reaped here).
    bool Running() {
        if (mPid <= 0) return false;
        int status = 0;
        if (::waitpid(mPid, &status, WNOHANG) != mPid) return true;
        mPid = -1;
        return false;
    }
    // The next line the program writes (without its end), or what came before
    // the time-out or the end of its output.
    std::string ReadLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{mOut, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return line;
            char c = 0;
            if (::read(mOut, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }
    // Asks the program to end and waits for it; true when it was reaped.
    bool Stop() {
        if (mPid <= 0) return true;
        ::kill(mPid, SIGTERM);
        int status = 0;
        const bool reaped = ::waitpid(mPid, &status, 0) == mPid;
        mPid = -1;
        return reaped;
    }

private:
    pid_t mPid = -1;
    int mOut = -1;
};

// Runs the window's event loop until done() holds; false after the time-out.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
    }
    return done();
}

// The 3D view's background while the pictures are taken (the sky dome,
// drawn with the fog effect, would cover it).
inline const QRgb kBackground = qRgb(0x10, 0x20, 0x40);

inline bool IsBackground(QRgb c) {
    return std::abs(qRed(c) - qRed(kBackground)) + std::abs(qGreen(c) - qGreen(kBackground)) +
               std::abs(qBlue(c) - qBlue(kBackground)) <=
           6;
}

// Whether something is drawn within radius pixels of the world point's pixel
// (the view's own projection; the picture may be scaled from the view).
// Points outside the picture answer nullopt.
inline std::optional<bool> DrawnNear(const QImage& picture, const C3DView& camera, const Eigen::Vector3f& world,
                              int radius) {
    float pixel[2];
    const float point[3] = {world.x(), world.y(), world.z()};
    if (!camera.WorldToScreen(pixel, point)) return std::nullopt;
    const double sx = double(picture.width()) / std::max(1, camera.ViewportWidth);
    const double sy = double(picture.height()) / std::max(1, camera.ViewportHeight);
    const int x0 = int(std::lround(pixel[0] * sx)), y0 = int(std::lround(pixel[1] * sy));
    if (x0 < radius || y0 < radius || x0 >= picture.width() - radius || y0 >= picture.height() - radius)
        return std::nullopt;
    for (int y = y0 - radius; y <= y0 + radius; ++y)
        for (int x = x0 - radius; x <= x0 + radius; ++x)
            if (!IsBackground(picture.pixel(x, y))) return true;
    return false;
}

}  // namespace TarvexTest
