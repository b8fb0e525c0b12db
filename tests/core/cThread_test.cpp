/*
 * Runs small routines on a Core::cThread and checks its flags and their traces once the thread has
 * stopped. Tests that start a routine pass Start the address of a local Work, which the routine
 * casts back from Argument(); it then either yields in a loop until a stop is requested or
 * finishes at once. The routines call ClearRunning as their last step, and the non-atomic Work
 * fields are read only after Stop or the destructor has returned. Work is declared before the
 * thread, so it outlives the routine using it.
 */
#include "core/cThread.h"

#include "core/cEvent.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

// Shared state of the routines below; the routine reaches it through Argument().
struct Work {
    Core::cEvent started;
    Core::cThread* seenThread = nullptr;
    bool sawStopRequest = false;
    // Starts true so that the later check for false passes only if the routine really stored a
    // refused Start.
    bool nestedStartResult = true;
    std::atomic<int> jobs{0};
    std::atomic<int> nestedRuns{0};
};

std::uint32_t LoopUntilStopped(Core::cThread* thread) {
    auto* work = static_cast<Work*>(thread->Argument());
    work->seenThread = thread;
    work->started.Set();
    while (!thread->IsStopRequested()) {
        std::this_thread::yield();
    }
    work->sawStopRequest = true;
    // Comes after the last write to Work, because Stop may return once the flag drops and the test
    // then reads those fields.
    thread->ClearRunning();
    return 0;
}

std::uint32_t CountAndQuit(Core::cThread* thread) {
    auto* work = static_cast<Work*>(thread->Argument());
    ++work->nestedRuns;
    thread->ClearRunning();
    return 0;
}

// Tries to start a second routine on its own wrapper while the owner's Stop is in
// progress, then ends.
std::uint32_t StartAgainDuringStop(Core::cThread* thread) {
    auto* work = static_cast<Work*>(thread->Argument());
    work->started.Set();
    while (!thread->IsStopRequested()) {
        std::this_thread::yield();
    }
    // Falls between the stop request and ClearRunning, so the owner is still waiting inside Stop.
    work->nestedStartResult = thread->Start(CountAndQuit, work);
    thread->ClearRunning();
    return 0;
}

std::uint32_t OneJob(Core::cThread* thread) {
    auto* work = static_cast<Work*>(thread->Argument());
    ++work->jobs;
    thread->ClearRunning();
    return 0;
}

TEST(cThread, RunsRoutineWithItselfAndArgumentUntilStopped) {
    Work work;
    Core::cThread thread;
    ASSERT_TRUE(thread.Start(LoopUntilStopped, &work));
    ASSERT_TRUE(work.started.Wait(10000));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_NE(thread.ThreadId(), 0);

    thread.Stop();

    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsStopRequested());
    EXPECT_TRUE(work.sawStopRequest);
    EXPECT_EQ(work.seenThread, &thread);
    EXPECT_EQ(thread.Argument(), &work);
}

TEST(cThread, StopOfNeverStartedThreadReturnsWithFlagsDown) {
    Core::cThread thread;
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsStopRequested());
}

TEST(cThread, StartDuringStopDoesNothing) {
    Work work;
    Core::cThread thread;
    ASSERT_TRUE(thread.Start(StartAgainDuringStop, &work));
    ASSERT_TRUE(work.started.Wait(10000));

    thread.Stop();

    EXPECT_FALSE(work.nestedStartResult);
    EXPECT_EQ(work.nestedRuns.load(), 0);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(cThread, StartWhileRoutineRunsIsRefused) {
    Work work;
    Core::cThread thread;
    ASSERT_TRUE(thread.Start(LoopUntilStopped, &work));
    // Needs no wait on started: the first routine cannot finish before Stop, however late it gets
    // scheduled.
    EXPECT_FALSE(thread.Start(CountAndQuit, &work));
    thread.Stop();
    EXPECT_EQ(work.nestedRuns.load(), 0);
}

TEST(cThread, FinishedRoutineCanBeStartedAgain) {
    Work work;
    Core::cThread thread;
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(thread.Start(OneJob, &work));
        // Stop waits for the routine to clear its running flag.
        thread.Stop();
        // Work is shared by the rounds, so jobs reads 1, 2, 3 when each Start runs its routine
        // exactly once.
        EXPECT_EQ(work.jobs.load(), round);
        EXPECT_FALSE(thread.IsRunning());
    }
}

TEST(cThread, DestructionStopsTheRoutineFirst) {
    Work work;
    {
        // The inner scope destroys the thread while Work is still alive, with no explicit Stop.
        Core::cThread thread;
        ASSERT_TRUE(thread.Start(LoopUntilStopped, &work));
        ASSERT_TRUE(work.started.Wait(10000));
    }
    EXPECT_TRUE(work.sawStopRequest);
}

bool MayRaiseThreadPriority() {
    bool permitted = false;
    // On Linux, a who of 0 means the calling thread, so the short-lived probe takes the change and
    // the test's own thread keeps its nice value.
    std::thread probe([&permitted] { permitted = ::setpriority(PRIO_PROCESS, 0, -1) == 0; });
    probe.join();
    return permitted;
}

TEST(cThread, PriorityLevelsBecomeTheThreadsNiceValue) {
    if (!MayRaiseThreadPriority()) {
        GTEST_SKIP() << "this process may not raise a thread's priority";
    }
    Work work;
    Core::cThread thread;
    ASSERT_TRUE(thread.Start(LoopUntilStopped, &work));
    ASSERT_TRUE(work.started.Wait(10000));

    struct Level {
        void (Core::cThread::*set)();
        int nice;
    };
    // Normal comes last, so 0 is checked as a return from -20 and not as a value left untouched.
    const Level levels[] = {{&Core::cThread::SetPriorityAboveNormal, -5},
                            {&Core::cThread::SetPriorityHighest, -10},
                            {&Core::cThread::SetPriorityTimeCritical, -20},
                            {&Core::cThread::SetPriorityNormal, 0}};
    for (const Level& level : levels) {
        (thread.*level.set)();
        // getpriority can return -1 as a valid nice value, so only errno, cleared beforehand,
        // tells a failure apart.
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread.ThreadId()));
        ASSERT_EQ(errno, 0);
        EXPECT_EQ(nice, level.nice);
    }
    thread.Stop();
}

}  // namespace
