#pragma once

// Waiting in a GUI test: the event loop runs until a condition holds.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace TarvexTest {

// Spins the event loop until condition holds or timeout_ms pass; the
// condition's last value.
inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 30000) {
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

}  // namespace TarvexTest
