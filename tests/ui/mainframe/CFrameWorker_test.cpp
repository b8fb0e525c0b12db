// The frame worker against a scripted core: one pass per frame-group signal in
// the live modes, a 1 ms pace otherwise, "ModeChange" only going round, and a
// stop that waits for a pass in progress.

#include "ui/mainframe/CFrameWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A live wait without time-out in practice: every pass comes from a signal.
constexpr int kNoTimeout = 3600 * 1000;

// A core stand-in: its mode, and a count of the passes it was asked for; a
// pass can be held inside ProcessPendingFrames until the test lets it go.
class ScriptedCore : public IFrameWorkerTarget {
public:
    int TimeMode() override { return mode.load(); }
    void ProcessPendingFrames() override {
        std::unique_lock<std::mutex> guard(mutex);
        ++passes;
        inside = true;
        changed.notify_all();
        changed.wait(guard, [this] { return !holdPasses; });
        inside = false;
        changed.notify_all();
    }
    // Waits until at least count passes happened.
    bool WaitForPasses(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, timeout, [&] { return passes >= count; });
    }
    int Passes() {
        std::lock_guard<std::mutex> guard(mutex);
        return passes;
    }

    std::atomic<int> mode{0};
    std::mutex mutex;
    std::condition_variable changed;
    int passes = 0;           // guarded by mutex
    bool inside = false;      // guarded by mutex
    bool holdPasses = false;  // guarded by mutex
};

TEST(FrameWorkerEvents, SignalsMergeAndFrameGroupsComeFirst) {
    CFrameWorkerEvents events;
    events.Open();
    EXPECT_EQ(events.Wait(0), CFrameWorkerEvents::kTimeout);
    events.SignalIncomingFrameGroup();
    events.SignalIncomingFrameGroup();
    events.SignalModeChange();
    EXPECT_EQ(events.Wait(0), CFrameWorkerEvents::kIncomingFrameGroup);
    EXPECT_EQ(events.Wait(0), CFrameWorkerEvents::kModeChange);
    EXPECT_EQ(events.Wait(0), CFrameWorkerEvents::kTimeout);
    events.Close();
    events.SignalIncomingFrameGroup();  // a closed event ignores signals
    EXPECT_EQ(events.Wait(1000), CFrameWorkerEvents::kTimeout);
}

// In live mode each signal, given after the previous pass ended, makes
// exactly one pass.
TEST(FrameWorker, InLiveModeEachFrameGroupSignalGivesOnePass) {
    ScriptedCore core;
    CFrameWorker worker(core, kNoTimeout);
    ASSERT_TRUE(worker.Start());
    for (int i = 1; i <= 20; ++i) {
        worker.SignalFrameGroup();
        ASSERT_TRUE(core.WaitForPasses(i));
        ASSERT_EQ(core.Passes(), i);
    }
    // The passes counted by the worker are the core's calls.
    worker.Stop();
    EXPECT_EQ(static_cast<int>(worker.Passes()), core.Passes());
    EXPECT_FALSE(worker.IsRunning());
}

TEST(FrameWorker, ABurstOfSignalsDuringAPassIsMergedIntoOneMore) {
    ScriptedCore core;
    {
        std::lock_guard<std::mutex> guard(core.mutex);
        core.holdPasses = true;
    }
    CFrameWorker worker(core, kNoTimeout);
    ASSERT_TRUE(worker.Start());
    worker.SignalFrameGroup();
    ASSERT_TRUE(core.WaitForPasses(1));
    for (int i = 0; i < 50; ++i) worker.SignalFrameGroup();
    {
        std::lock_guard<std::mutex> guard(core.mutex);
        core.holdPasses = false;
    }
    core.changed.notify_all();
    ASSERT_TRUE(core.WaitForPasses(2));
    // The fifty signals woke one wait: no third pass comes.
    worker.Stop();
    EXPECT_EQ(core.Passes(), 2);
}

// With the real 100 ms wait, outside the live modes the worker calls the
// core on its own at its 1 ms pace.
TEST(FrameWorker, OutsideTheLiveModesItPacesItselfWithoutSignals) {
    ScriptedCore core;
    core.mode = 3;  // playing forward
    CFrameWorker worker(core, kNoTimeout);
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(core.WaitForPasses(30, std::chrono::seconds(5)));
    // Back to live: the worker waits on its event again.
    core.mode = 0;
    worker.SignalFrameGroup();
    const int before = core.Passes();
    EXPECT_TRUE(core.WaitForPasses(before + 1));
    worker.Stop();
}

TEST(FrameWorker, StopWaitsForThePassInProgressAndEndsTheThread) {
    ScriptedCore core;
    {
        std::lock_guard<std::mutex> guard(core.mutex);
        core.holdPasses = true;
    }
    CFrameWorker worker(core, kNoTimeout);
    ASSERT_TRUE(worker.Start());
    worker.SignalFrameGroup();
    ASSERT_TRUE(core.WaitForPasses(1));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        worker.Stop();
        stopped = true;
    });
    {
        std::unique_lock<std::mutex> guard(core.mutex);
        // The pass is still inside the core: the stop cannot have returned.
        EXPECT_TRUE(core.inside);
        EXPECT_FALSE(stopped.load());
        core.holdPasses = false;
    }
    core.changed.notify_all();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(worker.IsRunning());
    {
        std::lock_guard<std::mutex> guard(core.mutex);
        EXPECT_FALSE(core.inside);
    }
    // The events are closed: a late signal from a core thread is harmless.
    worker.SignalFrameGroup();
}

TEST(FrameWorker, AModeChangeWakesTheWaitWithoutAPass) {
    ScriptedCore core;
    CFrameWorker worker(core, kNoTimeout);
    ASSERT_TRUE(worker.Start());
    worker.SignalFrameGroup();
    ASSERT_TRUE(core.WaitForPasses(1));
    // Stop signals "ModeChange": the worker waiting on its events ends
    // without another call into the core.
    worker.Stop();
    EXPECT_EQ(core.Passes(), 1);
    EXPECT_FALSE(worker.IsRunning());
}

}  // namespace
