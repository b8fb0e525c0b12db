/*
 * Drives the tracking statistics through BeginFrame, StartStage, StageResult and EndFrame and
 * checks the rates, durations and counters that result. Most tests set a manual clock before the
 * calls, so elapsed times are known exactly and do not depend on real time. BeginFrame comes
 * before the stage calls of a frame, because it clears the counters that belong to the current
 * frame.
 */
#include "skeleton/CTrackingStatistics.h"

#include <gtest/gtest.h>

using namespace SkeletonSolver;

namespace {

// Statistics on a clock that the test sets.
class ManualClockStatistics : public CTrackingStatistics {
public:
    float Now() const override { return now; }
    float now = 0.0f;
};

// The loop's 30 frames span only 0.5 s, so the preset 42 must survive. The frame at 1.25 s closes
// the window with 31 / 1.25 = 24.8 and restarts it with a count of 0.
TEST(CTrackingStatistics, RateChangesOnlyOnceASecondHasPassed) {
    ManualClockStatistics s;
    s.rate = 42.0f;
    for (int i = 0; i < 30; ++i) {
        s.now = 0.5f * static_cast<float>(i) / 29.0f;
        s.BeginFrame(s.now, i);
        s.EndFrame();
    }
    EXPECT_EQ(42.0f, s.rate);
    s.now = 1.25f;
    s.BeginFrame(s.now, 30);
    s.EndFrame();
    EXPECT_FLOAT_EQ(31.0f / 1.25f, s.rate);
    EXPECT_EQ(0, s.windowFrames);
    EXPECT_EQ(1.25f, s.windowStart);
    EXPECT_EQ(31, s.frames);
}

TEST(CTrackingStatistics, DurationsAndTheirConsumption) {
    ManualClockStatistics s;
    s.now = 1.0f;
    s.BeginFrame(0.0f, 1);
    s.now = 1.5f;
    s.EndFrame();
    s.now = 2.0f;
    s.BeginFrame(1.0f / 120.0f, 2);
    s.now = 2.25f;
    s.EndFrame();
    EXPECT_FLOAT_EQ(0.25f, s.LastDuration());
    // The two frames last 0.5 s and 0.25 s, hence the mean of 0.375. The time step comes from the
    // times passed in, not from the clock.
    EXPECT_FLOAT_EQ(0.375f, s.meanDuration);
    EXPECT_FLOAT_EQ(1.0f / 120.0f, s.timeStep);
    EXPECT_FLOAT_EQ(0.25f, s.ConsumeSolveDuration());
    EXPECT_EQ(0.0f, s.ConsumeSolveDuration());
    s.enabled = false;
    s.BeginFrame(5.0f, 3);
    s.EndFrame();
    EXPECT_EQ(2, s.frameNumber);
    EXPECT_EQ(0.0f, s.ConsumeSolveDuration());
}

TEST(CTrackingStatistics, StageCountersAndSolvedAttemptTimes) {
    ManualClockStatistics s;
    s.BeginFrame(0.0f, 1);
    auto attempt = [&](int stage, bool solved, float seconds) {
        s.now = 10.0f;
        s.StartStage();
        s.now = 10.0f + seconds;
        s.StageResult(stage, solved);
    };
    attempt(2, true, 0.25f);
    // This failure's 1 s adds no solved time but counts towards k, so the mean ends at 1/3 rather
    // than 0.375.
    attempt(2, false, 1.0f);
    attempt(2, true, 0.5f);  // mean over k = 2 earlier attempts: (0.25 * 2 + 0.5) / 3
    attempt(1, true, 0.125f);
    attempt(6, false, 0.0f);
    attempt(8, false, 0.75f);
    EXPECT_EQ(6, s.allAttempts);
    EXPECT_EQ(3, s.allSolved);
    EXPECT_EQ(3, s.allFailed);
    EXPECT_EQ(3, s.frameAttempts[0]);
    EXPECT_EQ(2, s.frameSolved[0]);
    EXPECT_EQ(1, s.frameFailed[0]);
    EXPECT_FLOAT_EQ((0.25f * 2 + 0.5f) / 3.0f, s.meanSolvedTime[0]);
    EXPECT_EQ(0.125f, s.kdTreeTime);
    EXPECT_EQ(0.75f, s.reassignmentTime);
    EXPECT_EQ(1, s.totalFailed[5]);
    s.BeginFrame(0.1f, 2);
    EXPECT_EQ(0, s.frameAttempts[0]);
    EXPECT_EQ(3, s.totalAttempts[0]);
}

TEST(CTrackingStatistics, PerBoneRecordsOnlyWhenSwitchedOn) {
    CTrackingStatistics s;
    s.RecordBoneResult(1, 2, 3, 0, true, 0);
    EXPECT_EQ(0, s.GetSize());
    s.perBoneRecords = true;
    s.RecordBoneResult(1, 2, 3, 0, false, -4);
    ASSERT_EQ(1, s.GetSize());
    EXPECT_EQ(-4, s[0]->code);
    EXPECT_EQ(2, s[0]->boneId);
    s.ClearResults();
    EXPECT_EQ(0, s.GetSize());
}

}  // namespace
