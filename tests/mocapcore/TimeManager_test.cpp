/*
 * Exercises the frame clock: its defaults, the limits on its settings, the order of its
 * notifications, its mode changes and the worker thread that advances it. A Recorder attached as
 * an observer turns notifications into text, so a test drives the manager and then compares the
 * record. Take empties that record, which is why tests call it after their set-up. Tests that
 * depend on the worker wait on a condition variable with a 20 s limit instead of sleeping for a
 * fixed time. The thread has to stop before an observer or a derived member it uses is destroyed.
 */
#include "mocapcore/TimeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using namespace std::chrono_literals;

// Records every notification as text ("frame 12", "mode 3->2", ...), from any
// thread, and lets the test wait for a condition on the record.
class Recorder : public ITimeManagerObserver, public Observer<TimeManager, ITimeManagerObserver> {
public:
    // Keeps the frame in two forms: as text, to check its place among other events, and as a
    // number, for comparisons in the playback tests.
    void OnCurrentFrameChanged(TimeManager* tm) override {
        Add("frame " + std::to_string(tm->CurrentFrame()), tm->CurrentFrame());
    }
    void OnFrameRateChanged(TimeManager*) override { Add("rate"); }
    void OnFrameBoundsChanged(TimeManager*) override { Add("bounds"); }
    void OnPlaybackRangeChanged(TimeManager*) override { Add("playback"); }
    void OnSelectionRangeChanged(TimeManager*) override { Add("selection"); }
    void OnSelectedRangesChanged(TimeManager*) override { Add("ranges"); }
    void OnModeChanged(TimeManager* tm, int previous) override {
        // The new mode is not passed in but read back from the manager, so the manager must store
        // it before notifying. In the expected texts 0 is live, 1 recording, 2 paused and 3
        // forward playback.
        Add("mode " + std::to_string(previous) + "->" + std::to_string(tm->GetMode()));
    }

    // Swaps the events out and drops the frame numbers under one lock, so an event arriving from
    // the clock thread lands wholly before or wholly after the cut.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> out;
        out.swap(mEvents);
        mFrames.clear();
        return out;
    }
    // Filters by prefix and leaves the record intact. It serves where the clock may add an
    // unpredictable number of frame events between the mode changes.
    std::vector<std::string> ModeEvents() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> out;
        for (const auto& e : mEvents)
            if (e.rfind("mode", 0) == 0) out.push_back(e);
        return out;
    }
    // Returns a copy, so a test can walk the list while the clock thread goes on appending to the
    // original.
    std::vector<int> Frames() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFrames;
    }
    // Waits (up to 20 s, so that a fault fails instead of hanging) until pred
    // holds on the recorded events and frames.
    template <class Pred>
    bool WaitFor(Pred pred) {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate is tested before the first wait, so events recorded earlier count too. It
        // runs with mMutex held and must look only at its two arguments: calling Take or Frames
        // from it would lock the same mutex twice. The result is false on timeout.
        return mChanged.wait_for(lock, 20s, [&] { return pred(mEvents, mFrames); });
    }

private:
    // INT_MIN means that the event carries no frame number; only the text is then stored.
    void Add(const std::string& e, int frame = INT_MIN) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEvents.push_back(e);
            if (frame != INT_MIN) mFrames.push_back(frame);
        }
        // Notifies after the inner scope has released the mutex, so a woken waiter can take it
        // straight away.
        mChanged.notify_all();
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mEvents;
    std::vector<int> mFrames;
};

bool Contains(const std::vector<std::string>& events, const std::string& e) {
    return std::find(events.begin(), events.end(), e) != events.end();
}

class TimeManagerTest : public ::testing::Test {
protected:
    void SetUp() override { tm.AddObserver(&rec); }
    // Members are destroyed in reverse order, rec before tm. Stopping the thread here, while both
    // still exist, keeps a late tick from notifying a destroyed recorder.
    void TearDown() override { tm.Stop(); }

    // The true argument gives a manager that starts in live mode and accepts live and recording
    // requests. Its thread is not running until a request starts it.
    TimeManager tm{true};
    Recorder rec;
};

TEST(TimeManagerState, NewManagerStartsWithTheDocumentedDefaults) {
    TimeManager live(true);
    EXPECT_EQ(live.GetMode(), TimeManager::kModeLive);
    EXPECT_EQ(live.CurrentFrame(), 0);
    EXPECT_DOUBLE_EQ(live.FramePeriod(), 1.0 / 120.0);
    EXPECT_DOUBLE_EQ(live.FrameRate(), 120.0);
    EXPECT_DOUBLE_EQ(live.PlaybackSpeed(), 1.0);
    EXPECT_EQ(live.FrameBounds(), FrameRange(0, 1200));
    EXPECT_EQ(live.PlaybackRange(), FrameRange(0, 1200));
    EXPECT_EQ(live.SelectionRange(), FrameRange(0, 1200));
    EXPECT_TRUE(live.IsLooping());
    // INT_MIN shows that no return frame has been set yet; leaving paused mode for live or
    // recording fills it in.
    EXPECT_EQ(live.ReturnFrame(), INT_MIN);
    EXPECT_EQ(live.Period(), 2);
    EXPECT_FALSE(live.IsRunning());
    EXPECT_TRUE(live.SelectedRanges().empty());

    // Built with false, the manager starts paused, ignores the live and recording requests, and
    // does not start its thread even when asked directly.
    TimeManager playbackOnly(false);
    EXPECT_EQ(playbackOnly.GetMode(), TimeManager::kModePaused);
    playbackOnly.GoLive();
    playbackOnly.StartRecording();
    EXPECT_EQ(playbackOnly.GetMode(), TimeManager::kModePaused);
    playbackOnly.Start();
    EXPECT_FALSE(playbackOnly.IsRunning());
}

// The speed asked for, the speed kept after clamping to 0.01..100, and the resulting tick period
// in whole milliseconds.
struct SpeedCase {
    double speed;
    double stored;
    int periodMs;
};

TEST(TimeManagerState, PlaybackSpeedIsClampedAndSetsTheTickPeriod) {
    // The periods match a quarter of a frame's playing time, cut to whole milliseconds. At 120
    // frames per second a frame lasts 8.33 ms, so speed 1 gives 2.08, kept as 2, and speed 0.5
    // gives 4.17, kept as 4. At speed 100 the result is 0.
    const SpeedCase cases[] = {{0.001, 0.01, 208}, {100.0, 100.0, 0}, {1000.0, 100.0, 0},
                               {2.0, 2.0, 1},      {0.5, 0.5, 4},     {1.0, 1.0, 2}};
    TimeManager tm(true);
    for (const SpeedCase& c : cases) {
        tm.SetPlaybackSpeed(c.speed);
        EXPECT_DOUBLE_EQ(tm.PlaybackSpeed(), c.stored) << c.speed;
        EXPECT_EQ(tm.Period(), c.periodMs) << c.speed;
    }
    // A longer frame period lengthens the tick, up to 2 s.
    tm.SetPlaybackSpeed(0.01);
    // A one-second frame at speed 0.01 plays for 100 s, and a quarter of that is 25 s, far above
    // the 2000 ms cap.
    EXPECT_TRUE(tm.SetFramePeriod(1.0));
    EXPECT_EQ(tm.Period(), 2000);
}

TEST_F(TimeManagerTest, FramePeriodRefusesNonPositiveAndUnchangedValues) {
    EXPECT_FALSE(tm.SetFramePeriod(0.0));
    EXPECT_FALSE(tm.SetFramePeriod(-1.0));
    // The same expression as the default yields the identical double, so this counts as no change:
    // the call returns false and notifies nobody.
    EXPECT_FALSE(tm.SetFramePeriod(1.0 / 120.0));
    EXPECT_TRUE(rec.Take().empty());
    EXPECT_TRUE(tm.SetFramePeriod(0.01));
    EXPECT_EQ(rec.Take(), std::vector<std::string>{"rate"});
    EXPECT_DOUBLE_EQ(tm.FrameRate(), 100.0);
    // A quarter of 10 ms is 2.5 ms, which is cut to 2, not rounded up.
    EXPECT_EQ(tm.Period(), 2);
}

// One step from a start frame within the default bounds 0..1200. The sign of forward picks the
// method and its size the number of frames.
struct StepCase {
    const char* name;
    bool looping;
    int start;
    int forward;  // > 0 steps forward, < 0 backward
    int expected;
};

TEST(TimeManagerStepping, StepsWrapWhenLoopingAndClampOtherwise) {
    const StepCase cases[] = {
        {"forward at end, looping", true, 1200, 1, 0},
        {"forward at end, not looping", false, 1200, 1, 1200},
        {"backward past start, not looping", false, 2, -5, 0},
        {"backward past start, looping", true, 2, -5, 1200},
        {"forward inside", false, 10, 5, 15},
        {"backward inside", true, 10, -5, 5},
    };
    for (const StepCase& c : cases) {
        // A manager without live mode starts paused and has no running thread, so the step under
        // test is the only thing that can move the frame.
        TimeManager tm(false);
        Recorder rec;
        tm.AddObserver(&rec);
        tm.SetLooping(c.looping);
        tm.SetCurrentFrame(c.start, true);
        rec.Take();
        if (c.forward > 0) {
            tm.StepForward(c.forward);
        } else {
            tm.StepBackward(-c.forward);
        }
        EXPECT_EQ(tm.CurrentFrame(), c.expected) << c.name;
        const auto events = rec.Take();
        // A step clamped back to its start frame, as at 1200 without looping, must stay silent;
        // the others announce the final frame exactly once.
        if (c.expected == c.start) {
            EXPECT_TRUE(events.empty()) << c.name;
        } else {
            EXPECT_EQ(events, std::vector<std::string>{"frame " + std::to_string(c.expected)})
                << c.name;
        }
    }
}

TEST_F(TimeManagerTest, SetCurrentFrameClampsOnlyWhenAskedAndSkipsNoChange) {
    tm.Pause(false);
    // Discards whatever leaving the start-up live mode recorded, so that the final comparison sees
    // the frame calls alone.
    rec.Take();
    tm.SetCurrentFrame(5000, false);
    EXPECT_EQ(tm.CurrentFrame(), 5000);
    tm.SetCurrentFrame(5000, true);
    EXPECT_EQ(tm.CurrentFrame(), 1200);
    tm.SetCurrentFrame(-7, true);
    EXPECT_EQ(tm.CurrentFrame(), 0);
    // The frame is already 0, so this fourth call adds no event and the record ends with three.
    tm.SetCurrentFrame(0, true);
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"frame 5000", "frame 1200", "frame 0"}));
}

TEST_F(TimeManagerTest, SeekToFractionRoundsIntoTheBounds) {
    tm.Pause(false);
    // Both ends count, so 0..1199 spans 1200 frames. Fraction 0.5 gives frame 600 and reads back
    // as exactly 0.5, while 2.0 gives 2400 unless clamping brings it to the last frame, 1199.
    tm.SetFrameBounds({0, 1199}, true);
    tm.SeekToFraction(0.5, false);
    EXPECT_EQ(tm.CurrentFrame(), 600);
    EXPECT_DOUBLE_EQ(tm.CurrentFraction(), 0.5);
    tm.SeekToFraction(2.0, false);
    EXPECT_EQ(tm.CurrentFrame(), 2400);
    tm.SeekToFraction(2.0, true);
    EXPECT_EQ(tm.CurrentFrame(), 1199);
}

TEST_F(TimeManagerTest, SetFrameBoundsAnnouncesFrameBoundsPlaybackSelectionInOrder) {
    tm.Pause(false);
    tm.SetCurrentFrame(500, false);
    rec.Take();
    EXPECT_TRUE(tm.SetFrameBounds({10, 100}, true));
    EXPECT_EQ(tm.CurrentFrame(), 100);
    // The frame is moved before the bounds are announced, so an observer reacting to "bounds"
    // already finds a frame inside them.
    EXPECT_EQ(rec.Take(),
              (std::vector<std::string>{"frame 100", "bounds", "playback", "selection"}));
    EXPECT_EQ(tm.PlaybackRange(), FrameRange(10, 100));
    EXPECT_EQ(tm.SelectionRange(), FrameRange(10, 100));

    // The same bounds again change nothing.
    EXPECT_FALSE(tm.SetFrameBounds({10, 100}, true));
    EXPECT_TRUE(rec.Take().empty());

    // An inverted range stands for the default bounds.
    EXPECT_TRUE(tm.SetFrameBounds({3, 2}, true));
    EXPECT_EQ(tm.FrameBounds(), FrameRange(0, 1200));
    EXPECT_EQ(tm.PlaybackRange(), FrameRange(0, 1200));
    // Frame 100 lies within 0..1200 as well, so it stays and no frame event precedes the others.
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"bounds", "playback", "selection"}));

    // The frame moves to the new first frame, clamped to the playback range as
    // it stood before the call.
    tm.SetFrameBounds({0, 50}, false);
    tm.SetCurrentFrame(5, false);
    rec.Take();
    // The new first frame is 200, but the playback range is still 0..50 at that moment, so the
    // frame ends at 50, outside the new bounds.
    tm.SetFrameBounds({200, 300}, true);
    EXPECT_EQ(tm.CurrentFrame(), 50);
}

TEST_F(TimeManagerTest, SelectionRangeIsStoredAsGivenWhenItMeetsTheBounds) {
    tm.SetSelectionRange({-100, 50});
    EXPECT_EQ(tm.SelectionRange(), FrameRange(-100, 50));
    EXPECT_EQ(rec.Take(), std::vector<std::string>{"selection"});
    // This range does not touch 0..1200 and the next one is inverted; both are ignored, leaving
    // the stored range and the record untouched. The accepted range above is kept unclipped,
    // although it begins at -100.
    tm.SetSelectionRange({2000, 3000});
    EXPECT_EQ(tm.SelectionRange(), FrameRange(-100, 50));
    tm.SetSelectionRange({5, 4});
    EXPECT_TRUE(rec.Take().empty());
}

TEST_F(TimeManagerTest, SetFrameRateAndBoundsReannouncesTheFirstFrame) {
    tm.Pause(false);
    rec.Take();
    // Frame 0 is announced although it was current already, and here it comes last, after the
    // bounds, unlike in SetFrameBounds.
    tm.SetFrameRateAndBounds(0.01, {0, 300});
    EXPECT_EQ(rec.Take(),
              (std::vector<std::string>{"rate", "bounds", "playback", "selection", "frame 0"}));
    tm.SetCurrentFrame(40, false);
    rec.Take();
    // The rate is unchanged, so "rate" is missing. The move from 40 to 20 appears as a single
    // event at the end.
    tm.SetFrameRateAndBounds(0.01, {20, 300});
    EXPECT_EQ(tm.CurrentFrame(), 20);
    EXPECT_EQ(rec.Take(),
              (std::vector<std::string>{"bounds", "playback", "selection", "frame 20"}));
}

TEST_F(TimeManagerTest, HighlightedRangesReplaceAndClear) {
    tm.SelectRange({10, 20}, true);
    EXPECT_EQ(tm.SelectedRanges(), FrameRangeList{FrameRange(10, 20)});
    tm.SelectRange({10, 20}, true);
    EXPECT_EQ(rec.Take(), std::vector<std::string>{"ranges"});
    // Unlike the selection range, a highlighted range is clipped to the bounds: -50..5 becomes
    // 0..5. It also replaces 10..20 instead of joining it.
    tm.SelectRange({-50, 5}, true);
    EXPECT_EQ(tm.SelectedRanges(), FrameRangeList{FrameRange(0, 5)});
    // A range outside the bounds empties the list.
    tm.SelectRange({2000, 3000}, true);
    EXPECT_TRUE(tm.SelectedRanges().empty());
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"ranges", "ranges"}));
    tm.ClearSelectedRanges();
    EXPECT_TRUE(rec.Take().empty());
    tm.SelectRange({1, 2}, true);
    tm.ClearSelectedRanges();
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"ranges", "ranges"}));
}

TEST_F(TimeManagerTest, PauseFromStartUpLiveGoesToThePlaybackStart) {
    tm.SetFrameBounds({100, 400}, false);
    tm.SetCurrentFrame(250, false);
    // No return frame exists after start-up, so frame 250 is given up for the start of the
    // playback range, which followed the bounds to 100.
    tm.Pause(false);
    EXPECT_EQ(tm.GetMode(), TimeManager::kModePaused);
    EXPECT_EQ(tm.CurrentFrame(), 100);
}

TEST_F(TimeManagerTest, LiveAndRecordingReturnToTheFrameTheyLeft) {
    tm.Pause(false);
    tm.SetCurrentFrame(40, false);
    tm.GoLive();
    EXPECT_EQ(tm.ReturnFrame(), 40);
    EXPECT_TRUE(tm.IsActive());
    tm.Pause(false);
    EXPECT_EQ(tm.CurrentFrame(), 40);
    EXPECT_FALSE(tm.IsActive());

    tm.SetCurrentFrame(30, false);
    rec.Take();
    tm.StartRecording();
    EXPECT_EQ(tm.GetMode(), TimeManager::kModeRecording);
    EXPECT_EQ(tm.ReturnFrame(), 30);
    // The return frame as seconds: frame 30 at 120 frames per second is 0.25 s. Recording itself
    // counts from frame 0.
    EXPECT_DOUBLE_EQ(tm.RecordingStartTime(), 30.0 / 120.0);
    EXPECT_EQ(tm.CurrentFrame(), 0);
    EXPECT_FALSE(tm.IsActive());
    // The frame change comes before the mode change.
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"frame 0", "mode 2->1"}));

    // From recording to live keeps the return frame set when recording began.
    tm.GoLive();
    EXPECT_EQ(tm.ReturnFrame(), 30);
    tm.PlayForward();
    tm.Pause(false);
    // The running clock may have added frame events since GoLive, so only the mode changes have a
    // predictable sequence.
    const auto modes = rec.ModeEvents();
    EXPECT_EQ(modes, (std::vector<std::string>{"mode 1->0", "mode 0->3", "mode 3->2"}));
    EXPECT_EQ(tm.ReturnFrame(), 30);
}

TEST_F(TimeManagerTest, PlayingPastTheEndWithoutLoopingStopsOnTheLastFrame) {
    tm.Pause(false);
    tm.SetFrameBounds({0, 30}, true);
    tm.SetLooping(false);
    tm.SetPlaybackSpeed(20.0);
    rec.Take();
    tm.PlayForward();
    // Waits for the mode change, not for frame 30, because it is the last event of the run;
    // everything before it is then in the record.
    ASSERT_TRUE(
        rec.WaitFor([](const auto& events, const auto&) { return Contains(events, "mode 3->2"); }));
    EXPECT_EQ(tm.GetMode(), TimeManager::kModePaused);
    EXPECT_EQ(tm.CurrentFrame(), 30);
    const auto events = rec.Take();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "mode 2->3");
    EXPECT_EQ(events[events.size() - 2], "frame 30");
    EXPECT_EQ(events.back(), "mode 3->2");
    // The tick only moves forward.
    int last = -1;
    for (const auto& e : events) {
        if (e.rfind("frame ", 0) != 0) continue;
        const int f = std::stoi(e.substr(6));
        EXPECT_GT(f, last);
        last = f;
    }
}

TEST_F(TimeManagerTest, ReversePlaybackWrapsToTheEndWhenLooping) {
    tm.Pause(false);
    tm.SetFrameBounds({0, 30}, true);
    tm.SetCurrentFrame(5, false);
    tm.SetPlaybackSpeed(20.0);
    rec.Take();
    tm.PlayReverse();
    ASSERT_TRUE(rec.WaitFor([](const auto&, const std::vector<int>& frames) {
        return std::find(frames.begin(), frames.end(), 30) != frames.end();
    }));
    tm.Pause(false);
    EXPECT_EQ(tm.GetMode(), TimeManager::kModePaused);
    const auto frames = rec.Frames();
    const auto wrap = std::find(frames.begin(), frames.end(), 30);
    // Counting down from 5, each frame before the first 30 must be below 5, which shows that the
    // wrap landed directly on the last frame.
    for (auto it = frames.begin(); it != wrap; ++it) EXPECT_LT(*it, 5);
}

TEST_F(TimeManagerTest, ForwardPlaybackWrapsToTheStartWhenLooping) {
    tm.Pause(false);
    tm.SetFrameBounds({10, 40}, true);
    tm.SetCurrentFrame(35, false);
    tm.SetPlaybackSpeed(20.0);
    rec.Take();
    tm.PlayForward();
    ASSERT_TRUE(rec.WaitFor([](const auto&, const std::vector<int>& frames) {
        return std::find(frames.begin(), frames.end(), 10) != frames.end();
    }));
    tm.Pause(false);
    const auto frames = rec.Frames();
    const auto wrap = std::find(frames.begin(), frames.end(), 10);
    // The same check forwards: from 35 in 10..40, only frames above 35 may come before the landing
    // on 10.
    for (auto it = frames.begin(); it != wrap; ++it) EXPECT_GT(*it, 35);
    EXPECT_EQ(tm.GetMode(), TimeManager::kModePaused);
}

TEST_F(TimeManagerTest, LiveModeCountsFramesOnFromWhereItBegan) {
    tm.Pause(false);
    tm.SetCurrentFrame(10, false);
    rec.Take();
    tm.GoLive();
    ASSERT_TRUE(rec.WaitFor([](const auto&, const std::vector<int>& frames) {
        return !frames.empty() && frames.back() >= 13;
    }));
    tm.Pause(false);
    EXPECT_EQ(tm.CurrentFrame(), 10);
    const auto frames = rec.Frames();
    // Looks at the front because pausing has put the frame back to 10. At least 11, not exactly
    // 11, since a late tick may skip frames.
    EXPECT_GE(frames.front(), 11);
}

// A time manager that reports every finished tick round.
class TickCountingTimeManager : public TimeManager {
public:
    TickCountingTimeManager() : TimeManager(true) {}
    // Run is overridden here and uses the members below, so the thread must end before they are
    // destroyed; the base destructor would be too late.
    ~TickCountingTimeManager() override { Stop(); }

    int Ticks() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTicks;
    }
    bool WaitForTicks(int n) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, 20s, [&] { return mTicks >= n; });
    }

protected:
    void Run() override {
        // The base round runs first and outside the lock, so a waiter that sees the count rise can
        // check what that round did.
        TimeManager::Run();
        std::lock_guard<std::mutex> lock(mMutex);
        ++mTicks;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mTicks = 0;
};

TEST(TimeManagerTick, AWakeWhilePausedDoesNotMoveTheFrame) {
    TickCountingTimeManager tm;
    Recorder rec;
    tm.AddObserver(&rec);
    tm.Pause(false);
    tm.SetFrameBounds({0, 1000}, true);
    tm.PlayForward();
    tm.Pause(false);
    tm.SetCurrentFrame(700, false);
    rec.Take();
    const int before = tm.Ticks();
    // Forces a round although the manager is paused; that round must leave frame 700 alone and
    // notify nobody.
    tm.Wake();
    ASSERT_TRUE(tm.WaitForTicks(before + 1));
    EXPECT_EQ(tm.CurrentFrame(), 700);
    EXPECT_TRUE(rec.Take().empty());
}

// A closing program stops its clock and then leaves the live or recording
// mode on the way out (returning to live, pausing): none of those requests may
// start the thread again, which would notify observers being torn down.
TEST(TimeManagerShutdown, NoRequestStartsTheThreadAgainOnceShutDown) {
    struct Request {
        const char* name;
        void (*call)(TimeManager&);
    };
    const Request requests[] = {
        {"Start", [](TimeManager& t) { t.Start(); }},
        {"GoLive", [](TimeManager& t) { t.GoLive(); }},
        {"PlayForward", [](TimeManager& t) { t.PlayForward(); }},
        {"PlayReverse", [](TimeManager& t) { t.PlayReverse(); }},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        TimeManager t(true);
        t.Start();
        // Puts the manager in recording mode, so that GoLive after the shutdown is a real change
        // of mode.
        t.StartRecording();
        ASSERT_TRUE(t.IsRunning());
        t.Shutdown();
        EXPECT_FALSE(t.IsRunning());
        r.call(t);
        EXPECT_FALSE(t.IsRunning());
        // The mode still follows the requests; only the thread stays down.
        if (std::string(r.name) == "GoLive") EXPECT_EQ(t.GetMode(), TimeManager::kModeLive);
    }
    // A plain Stop is not final: the next request starts the thread again.
    TimeManager t(true);
    t.Start();
    t.Stop();
    t.StartRecording();
    t.GoLive();
    EXPECT_TRUE(t.IsRunning());
    t.Stop();
}

// A worker that counts its rounds and the time they took.
class CountingThread : public Thread {
public:
    // Stops the thread while the counters and the mutex that Run uses still exist.
    ~CountingThread() override { Stop(); }

    bool WaitForRounds(int n) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, 20s, [&] { return mRounds >= n; });
    }
    int Rounds() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRounds;
    }
    // Time from the first round to the latest; n rounds cover n - 1 waits.
    std::chrono::steady_clock::duration Span() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLast - mFirst;
    }

protected:
    void Run() override {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto now = std::chrono::steady_clock::now();
        if (mRounds == 0) mFirst = now;
        mLast = now;
        ++mRounds;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mRounds = 0;
    std::chrono::steady_clock::time_point mFirst, mLast;
};

TEST(WorkerThread, StartRunsAtOnceAndStopEndsTheThread) {
    CountingThread t;
    EXPECT_FALSE(t.IsRunning());
    // With a full second between rounds, Wake has to bring the next round without waiting for the
    // period.
    t.SetPeriod(1000);
    t.Start();
    EXPECT_TRUE(t.IsRunning());
    EXPECT_TRUE(t.IsActive());
    ASSERT_TRUE(t.WaitForRounds(1));
    t.Deactivate();
    const int before = t.Rounds();
    t.Wake();
    ASSERT_TRUE(t.WaitForRounds(before + 1));
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.IsActive());
    // It can be started again.
    t.Start();
    EXPECT_TRUE(t.IsRunning());
    t.Stop();
}

TEST(WorkerThread, PeriodIsCappedAndAZeroPeriodStillWaitsBetweenRounds) {
    CountingThread t;
    t.SetPeriod(5000);
    EXPECT_EQ(t.Period(), 2000);
    t.SetPeriod(0);
    t.Start();
    // Twenty-one rounds hold twenty waits, about 20 ms at least, and the check allows 1 ms less.
    // Rounds that slip in before Stop only lengthen the span.
    ASSERT_TRUE(t.WaitForRounds(21));
    t.Stop();
    // The first round is the start signal; each of the next twenty waited at
    // least a millisecond instead of spinning.
    EXPECT_GE(t.Span(), 19ms);
}

}  // namespace
