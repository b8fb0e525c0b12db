/*
 * Checks when health events count as active and when listeners hear of it. Report stores an event
 * with a hold time, the tests move the fake manager's clock by hand, and Update tells listeners
 * about changes only. Ordinary codes are active while their hold lasts, inverted ones once it has
 * run out, and queue overflows only after going on for some seconds. The fixture's recorder
 * collects the changes, so that tests can compare the whole sequence.
 */
#include "camera/HealthMonitor.h"

#include "camera/Bitmap.h"
#include "tests/support/FakeCameraManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CameraLibrary::HealthEvent;
using CameraLibrary::HealthMonitor;
using TarvexTest::FakeCameraManager;

// Holds its own copy of the text, so the comparison is by content and does not depend on the
// monitor's buffer later on.
struct Change {
    int code;
    bool active;
    std::string text;
    bool operator==(const Change&) const = default;
};

class Recorder : public CameraLibrary::cHealthMonitorListener {
public:
    void OnHealthEvent(int code, const HealthEvent&, bool active, const char* text) override {
        changes.push_back({code, active, text});
    }
    std::vector<Change> changes;
};

// The constructor body runs after all members exist, so the monitor can be given the recorder's
// address. Codes 0 and 1 are made inverted before a report is sent.
class HealthMonitorTest : public ::testing::Test {
protected:
    HealthMonitorTest() {
        monitor.SetInverted(1, "Receiving Frame Data");
        monitor.SetInverted(0, "Alive");
        monitor.AddListener(&recorder);
    }
    FakeCameraManager manager{100.0};
    HealthMonitor monitor;
    Recorder recorder;
};

// Holds for the inverted codes too: one that was never reported does not count as overdue.
TEST_F(HealthMonitorTest, NothingIsActiveAtFirst) {
    for (int code = 0; code < HealthMonitor::kEventCount; ++code)
        EXPECT_FALSE(monitor.IsEventActive(code)) << code;
    monitor.Update();
    EXPECT_TRUE(recorder.changes.empty());
}

TEST_F(HealthMonitorTest, NormalEventIsActiveForItsHoldAndToldTwice) {
    monitor.Report(3, 1.0, "Packet Header CRC Fail");
    manager.Advance(0.5);
    monitor.Update();
    EXPECT_TRUE(monitor.IsEventActive(3));
    manager.Advance(0.5);
    monitor.Update();  // exactly at the end of the hold: still active
    manager.Advance(0.01);
    monitor.Update();
    // The second call finds nothing new and must not tell the listener again.
    monitor.Update();
    EXPECT_EQ(recorder.changes, (std::vector<Change>{{3, true, "Packet Header CRC Fail"},
                                                     {3, false, "Packet Header CRC Fail"}}));
}

TEST_F(HealthMonitorTest, InvertedEventBecomesActiveWhenItsReportIsOverdue) {
    monitor.Report(1, 0.5, "Receiving Frame Data");
    EXPECT_STREQ(monitor.EventText(1), "Not Receiving Frame Data");
    EXPECT_EQ(monitor.Event(1).reportCount, 0);
    manager.Advance(0.4);
    EXPECT_FALSE(monitor.IsEventActive(1));
    // Makes 0.6 s without a report, past the 0.5 s allowed.
    manager.Advance(0.2);
    monitor.Update();
    EXPECT_EQ(recorder.changes, (std::vector<Change>{{1, true, "Not Receiving Frame Data"}}));
    monitor.Report(1, 0.5, "Receiving Frame Data");
    monitor.Update();
    EXPECT_EQ(recorder.changes.back(), (Change{1, false, "Not Receiving Frame Data"}));
}

TEST_F(HealthMonitorTest, ReportCountRisesWhileActiveAndRestartsAfterwards) {
    for (int i = 0; i < 3; ++i) {
        // Each report renews the 1 s hold before it ends, so the count runs up to 3.
        monitor.Report(2, 1.0, "Invalid Packet Received");
        manager.Advance(0.1);
        EXPECT_TRUE(monitor.IsEventActive(2));
    }
    EXPECT_EQ(monitor.Event(2).reportCount, 3);
    manager.Advance(2.0);
    EXPECT_FALSE(monitor.IsEventActive(2));
    EXPECT_EQ(monitor.Event(2).reportCount, 0);
}

TEST_F(HealthMonitorTest, QueueOverflowsShowOnlyWhenTheyLast) {
    // A single overflow is never shown.
    monitor.Report(9, 1.0, "Frame Queue Overflow");
    manager.Advance(0.5);
    EXPECT_FALSE(monitor.IsEventActive(9));
    // 2.5 s after its report the single overflow has run out, so the series below starts afresh.
    manager.Advance(2.0);
    // Overflows every half second: shown once they went on for 5 s.
    double elapsed = 0;
    bool shownEarly = false;
    // Ten reports, at 0 to 4.5 s; the eleventh, at 5 s, makes the event show. The 0.5 s spacing
    // stays under the 1 s hold, so the series is unbroken.
    for (; elapsed < 4.9; elapsed += 0.5) {
        monitor.Report(9, 1.0, "Frame Queue Overflow");
        manager.Advance(0.5);
        shownEarly = shownEarly || monitor.IsEventActive(9);
    }
    EXPECT_FALSE(shownEarly);
    monitor.Report(9, 1.0, "Frame Queue Overflow");
    manager.Advance(0.5);
    EXPECT_TRUE(monitor.IsEventActive(9));
    // The same rule holds for the synchroniser queues; other codes show at once.
    monitor.Report(21, 1.0, "Synchronizer Queue Overflow");
    monitor.Report(12, 1.0, "Dropped Frame");
    manager.Advance(0.5);
    EXPECT_FALSE(monitor.IsEventActive(21));
    EXPECT_TRUE(monitor.IsEventActive(12));
}

TEST_F(HealthMonitorTest, TextsAreBoundedAndBadCodesIgnored) {
    const std::string longText(60, 'x');
    monitor.Report(6, 1.0, longText.c_str());
    // 39 characters is the limit for the whole text: the prefix of an inverted event takes 4 and
    // leaves 35.
    EXPECT_EQ(std::string(monitor.EventText(6)), std::string(39, 'x'));
    monitor.Report(0, 1.0, longText.c_str());
    EXPECT_EQ(std::string(monitor.EventText(0)), "Not " + std::string(35, 'x'));
    monitor.Report(23, 1.0, "nothing");
    monitor.Report(-1, 1.0, "nothing");
    monitor.SetInverted(40, "nothing");
    EXPECT_FALSE(monitor.IsEventActive(23));
    EXPECT_EQ(monitor.Event(0).code, 0);
    EXPECT_EQ(monitor.Event(22).code, 22);
}

// The fixture has already added the recorder, so the call here is the second.
TEST_F(HealthMonitorTest, ListenerAddedTwiceIsToldOnce) {
    monitor.AddListener(&recorder);
    monitor.Report(5, 1.0, "Grayscale Packet Size Fail");
    manager.Advance(0.1);
    monitor.Update();
    EXPECT_EQ(recorder.changes.size(), 1u);
}

TEST_F(HealthMonitorTest, WithoutAManagerNothingEverShows) {
    HealthMonitor lonely;
    {
        FakeCameraManager none;  // installed, then removed again
    }
    // No clock is left to read, though the fixture's manager object still exists, so the report
    // leaves the time at 0.
    lonely.Report(3, 1.0, "Packet Header CRC Fail");
    EXPECT_DOUBLE_EQ(lonely.Event(3).lastReportTime, 0.0);
    EXPECT_FALSE(lonely.IsEventActive(3));
}

TEST_F(HealthMonitorTest, ActiveTextsAreDrawnFromTheBottomUp) {
    CameraLibrary::Bitmap bitmap(200, 100, 0, 8);
    bitmap.Clear(0);
    monitor.Report(3, 1.0, "Packet Header CRC Fail");
    monitor.Report(5, 1.0, "Grayscale Packet Size Fail");
    manager.Advance(0.5);
    monitor.Draw(bitmap);
    // Looks for lit pixels in one text line: 11 rows from the given top, starting at column 15,
    // where the texts begin.
    auto rowHasText = [&](int top) {
        int lit = 0;
        for (int y = top; y < top + 11; ++y)
            for (int x = 15; x < 200; ++x) lit += bitmap.GetPixel(x, y) == 255;
        return lit > 0;
    };
    EXPECT_TRUE(rowHasText(100 - 25));
    EXPECT_TRUE(rowHasText(100 - 36));
    // Two events fill the two lowest lines, at y 75 and 64; the third, at 53, must stay dark.
    EXPECT_FALSE(rowHasText(100 - 47));
    for (int y = 0; y < 100; ++y) EXPECT_NE(bitmap.GetPixel(14, y), 255u) << y;
    EXPECT_EQ(recorder.changes.size(), 2u);  // Draw updates first
}

}  // namespace
