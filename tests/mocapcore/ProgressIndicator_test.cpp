/*
 * Tests progress reporting through a stack of nested tasks. Begin opens a task with a number of
 * steps, Step and SetPercent move the innermost one, and End returns to the task around it.
 * Observers hear about real changes of percentage or name, so the recorded events show both what
 * was sent and what was held back.
 */
#include "mocapcore/ProgressIndicator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

// Records every notification as "progress:<percent>" or "name:<task name>".
class RecordingObserver : public IProgressIndicatorObserver,
                          public Observer<IProgressIndicator, IProgressIndicatorObserver> {
public:
    void OnProgressChanged(IProgressIndicator* indicator) override {
        events.push_back("progress:" + std::to_string(indicator->Percent()));
    }
    void OnTaskNameChanged(IProgressIndicator* indicator) override {
        events.push_back("name:" + indicator->TaskName());
    }
    std::vector<std::string> events;
};

class ProgressIndicatorTest : public ::testing::Test {
protected:
    // The observer is attached before each test, and the checks for an empty event list rely on
    // attaching sending nothing.
    void SetUp() override { ASSERT_TRUE(indicator.AddObserver(&observer)); }
    ProgressIndicator indicator;
    RecordingObserver observer;
};

// Each of the 4 steps is worth 25 percent. A fifth step stays at 100, and since the percentage
// didn't change there is no fifth event.
TEST_F(ProgressIndicatorTest, StepsReachHundredAndOvershootClampsSilently) {
    indicator.Begin("x", 4);
    EXPECT_TRUE(observer.events.empty()) << "Begin sends nothing";
    std::vector<int> percents;
    for (int i = 0; i < 4; ++i) {
        indicator.Step();
        percents.push_back(indicator.Percent());
    }
    EXPECT_EQ(percents, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(observer.events, (std::vector<std::string>{"progress:25", "progress:50",
                                                         "progress:75", "progress:100"}));
    indicator.Step();
    EXPECT_EQ(indicator.Percent(), 100);
    EXPECT_EQ(observer.events.size(), 4u) << "a step past the end is silent";
}

// Rounding goes to the nearest whole number: 1/3 is 33.3 and becomes 33, 2/3 is 66.7 and becomes
// 67.
TEST_F(ProgressIndicatorTest, PercentRoundsThirdDown) {
    indicator.Begin("x", 3);
    indicator.Step();
    EXPECT_EQ(indicator.Percent(), 33);
    indicator.Step();
    EXPECT_EQ(indicator.Percent(), 67);
}

// A task with no steps has no fraction to compute. It stands at 0 until the first Step, which
// completes it and sends the one event; the second changes nothing.
TEST_F(ProgressIndicatorTest, ZeroStepsCompleteOnFirstStep) {
    indicator.Begin("empty", 0);
    EXPECT_EQ(indicator.Percent(), 0);
    indicator.Step();
    EXPECT_EQ(indicator.Percent(), 100);
    indicator.Step();
    EXPECT_EQ(indicator.Percent(), 100);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"progress:100"}));
}

// 250 is cut to 100. The percentage may also go down again, here to 40, and repeating a value
// sends nothing.
TEST_F(ProgressIndicatorTest, SetPercentClampsAndNotifiesOnlyOnChange) {
    indicator.Begin("x", 10);
    indicator.SetPercent(250);
    EXPECT_EQ(indicator.Percent(), 100);
    indicator.SetPercent(40);
    indicator.SetPercent(40);
    EXPECT_EQ(indicator.Percent(), 40);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"progress:100", "progress:40"}));
}

TEST_F(ProgressIndicatorTest, SetTaskNameNotifiesOnlyOnChange) {
    indicator.Begin("first", 2);
    indicator.SetTaskName("first");
    indicator.SetTaskName("second");
    indicator.SetTaskName("second");
    EXPECT_EQ(indicator.TaskName(), "second");
    EXPECT_EQ(observer.events, (std::vector<std::string>{"name:second"}));
}

// The inner task counts by itself: one step of ten reads 10, not a share of the outer task's 50.
// Ending it brings back the outer percentage and name silently, so an observer that shows either
// must ask for it again.
TEST_F(ProgressIndicatorTest, NestedTasksReportToInnermostAndRestoreOuter) {
    indicator.Begin("outer", 2);
    indicator.Step();
    indicator.Begin("inner", 10);
    EXPECT_EQ(indicator.Percent(), 0);
    EXPECT_EQ(indicator.TaskName(), "inner");
    indicator.Step();
    EXPECT_EQ(indicator.Percent(), 10);
    indicator.End();
    EXPECT_EQ(indicator.Percent(), 50);
    EXPECT_EQ(indicator.TaskName(), "outer");
    EXPECT_EQ(observer.events, (std::vector<std::string>{"progress:50", "progress:10"}))
        << "End sends nothing";
}

// With no task open the getters give 0 and an empty name, and the other calls do nothing. An
// unmatched End must leave the depth at 0, because an unsigned count would wrap around below it.
TEST_F(ProgressIndicatorTest, NoOpenTaskIsHarmless) {
    EXPECT_EQ(indicator.Percent(), 0);
    EXPECT_EQ(indicator.TaskName(), "");
    indicator.End();
    indicator.Step();
    indicator.SetPercent(50);
    indicator.SetTaskName("x");
    EXPECT_EQ(indicator.Depth(), 0u);
    EXPECT_EQ(indicator.Percent(), 0);
    EXPECT_TRUE(observer.events.empty());
}

TEST_F(ProgressIndicatorTest, ObserversAreCalledInListOrder) {
    RecordingObserver first;
    // Passing append=false puts an observer at the front. After the four additions the list reads
    // b, first, observer, a, which is why b is tagged before a although it was added later.
    ASSERT_TRUE(indicator.AddObserver(&first, /*append=*/false));
    std::vector<std::string> order;
    struct Tagging : IProgressIndicatorObserver,
                     Observer<IProgressIndicator, IProgressIndicatorObserver> {
        std::vector<std::string>* order;
        std::string tag;
        void OnProgressChanged(IProgressIndicator*) override { order->push_back(tag); }
    } a, b;
    a.order = b.order = &order;
    a.tag = "a";
    b.tag = "b";
    indicator.AddObserver(&a);
    indicator.AddObserver(&b, /*append=*/false);
    indicator.Begin("x", 2);
    indicator.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(first.events.size(), 1u);
}

}  // namespace
