/*
 * Drives a StatusEventManager with a clock the tests set by hand and checks how posted messages
 * and camera health reports turn into list entries and announcements. Post and Health feed the
 * manager at the time held in now, All and FindEvent read back what it keeps, and a
 * RecordingListener collects what it announces. Because time moves only when a test assigns now,
 * ages and merge times are exact and nothing sleeps. The parameterised suite at the end checks the
 * mapping from health code to category and severity without a manager.
 */
#include "app/core/StatusEventManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Fennick::StatusEvent;
using Fennick::StatusEventManager;

class RecordingListener : public Fennick::IStatusEventListener {
public:
    void OnStatusEvent(StatusEventManager* manager, const StatusEvent& event) override {
        announced.push_back(event);
        // A listener may read the lists: the lock is not held here.
        std::vector<StatusEvent> copy;
        // The copy is thrown away: the call itself is the check, since it would hang if the
        // manager announced while holding a non-recursive lock.
        manager->CopyAllEvents(copy);
    }
    std::vector<StatusEvent> announced;
};

class StatusEventManagerTest : public ::testing::Test {
protected:
    double now = 100.0;
    // Declared after now because members are initialised in this order and the clock reads now
    // through this.
    StatusEventManager manager{[this] { return now; }};

    // PostEvent updates the event it is given, so the returned copy carries the count and sequence
    // after a merge.
    StatusEvent Post(const std::string& message, int category = StatusEvent::kGeneral,
                     int source = 0) {
        StatusEvent event;
        event.message = message;
        event.category = category;
        event.source = source;
        event.time = now;
        manager.PostEvent(event);
        return event;
    }
    // Reports a condition, then looks it up by category and camera, not by code: another event of
    // the same category and camera could be the one returned. The lookup's result is not checked,
    // so use the return value only after a report that starts or repeats a condition.
    StatusEvent Health(int code, bool active, int camera = 7) {
        CameraLibrary::HealthEvent record;
        record.lastReportTime = now;
        record.cameraUID = camera;
        manager.OnHealthEvent(code, record, active, "Camera Stalled");
        StatusEvent found;
        manager.FindEvent(StatusEventManagerTest::CategoryOf(code), found, camera);
        return found;
    }
    static int CategoryOf(int code) {
        int category, severity;
        StatusEventManager::HealthCategory(code, category, severity);
        return category;
    }
    std::vector<StatusEvent> All() {
        std::vector<StatusEvent> all;
        manager.CopyAllEvents(all);
        return all;
    }
};

// The entry posted at 100.0 is posted again at 101.0: it moves ahead of the other message with
// count 2 and the new time, but keeps its first sequence number.
TEST_F(StatusEventManagerTest, RepeatedMessageMergesIntoOneEntryAtTheFront) {
    const StatusEvent first = Post("Client connected");
    Post("Something else");
    now = 101.0;
    const StatusEvent second = Post("Client connected");
    EXPECT_EQ(second.count, 2);
    EXPECT_EQ(second.sequence, first.sequence);
    const std::vector<StatusEvent> all = All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].message, "Client connected");
    EXPECT_EQ(all[0].count, 2);
    EXPECT_DOUBLE_EQ(all[0].time, 101.0);
}

// Four posts leave three entries: the device events from 3 and 5 stay apart, the two client events
// merge.
TEST_F(StatusEventManagerTest, SourceSeparatesDeviceEventsOnly) {
    Post("Lost", StatusEvent::kDevice, 3);
    Post("Lost", StatusEvent::kDevice, 5);
    Post("Joined", StatusEvent::kStreamingClient, 3);
    Post("Joined", StatusEvent::kStreamingClient, 5);
    EXPECT_EQ(All().size(), 3u);
}

TEST_F(StatusEventManagerTest, HealthConditionStartsRepeatsAndEnds) {
    RecordingListener listener;
    manager.AddListener(&listener);
    // Adding the same listener twice must not double the announcements; the first report below
    // gives exactly one.
    manager.AddListener(&listener);

    Health(13, true);
    std::vector<StatusEvent> all = All();
    ASSERT_EQ(all.size(), 2u);  // one active, one history entry
    EXPECT_EQ(all[0].count, 1);
    EXPECT_EQ(all[1].count, 1);
    EXPECT_EQ(listener.announced.size(), 1u);

    // A repeat raises the count of the active and the history entry alike, and is announced again.
    Health(13, true);
    all = All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].count, 2);
    EXPECT_EQ(all[1].count, 2);
    EXPECT_EQ(listener.announced.size(), 2u);

    // The end removes the active entry, keeps the history entry and announces nothing.
    Health(13, false);
    all = All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].stateful);
    EXPECT_EQ(listener.announced.size(), 2u);
}

TEST_F(StatusEventManagerTest, SuppressedConditionIsRecordedButNotAnnounced) {
    RecordingListener listener;
    manager.AddListener(&listener);
    manager.SetSuppressNotifications(true);
    Health(2, true);
    EXPECT_EQ(All().size(), 2u);
    EXPECT_TRUE(listener.announced.empty());
}

TEST_F(StatusEventManagerTest, HistoryKeepsTheNewestThousand) {
    // 1001 different texts, so none merge; the oldest, "event 0", is the one dropped.
    for (int i = 0; i <= 1000; ++i) Post("event " + std::to_string(i));
    const std::vector<StatusEvent> all = All();
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.front().message, "event 1000");
    EXPECT_EQ(all.back().message, "event 1");
}

TEST_F(StatusEventManagerTest, FindEventMatchesSourceAndHistoryWindow) {
    Health(2, true, 9);  // active, device 9
    // Back in time, so that at 100.0 the entry for device 7 is 2.5 seconds old and no longer
    // found.
    now = 97.5;
    Post("Old", StatusEvent::kDevice, 7);
    now = 100.0;
    StatusEvent out;
    EXPECT_FALSE(manager.FindEvent(StatusEvent::kDevice, out, 7));

    now = 99.0;
    // Only one second old, but from device 9, so a search for device 7 still misses. Source 0
    // accepts an event from any device.
    Post("Recent other", StatusEvent::kDevice, 9);
    now = 100.0;
    EXPECT_FALSE(manager.FindEvent(StatusEvent::kDevice, out, 7));
    ASSERT_TRUE(manager.FindEvent(StatusEvent::kDevice, out, 0));
    EXPECT_EQ(out.source, 9);
}

// The copy taken at the start still identifies the condition after it has ended.
TEST_F(StatusEventManagerTest, FirstActiveEventFollowsTheCondition) {
    const StatusEvent started = Health(4, true);
    EXPECT_TRUE(manager.FirstActiveEvent(started));
    Health(4, false);
    EXPECT_FALSE(manager.FirstActiveEvent(started));
}

TEST_F(StatusEventManagerTest, CurrentEventsLeaveOutOldHistory) {
    now = 97.0;
    Post("Three seconds ago");
    now = 100.0;
    // Leaves an active and a history entry, yet only the active one is returned.
    Health(12, true);
    std::vector<StatusEvent> current;
    manager.CopyCurrentEvents(current);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_TRUE(current[0].active);
}

struct HealthCase {
    int code;
    int category;
    int severity;
};

class HealthCategoryTest : public ::testing::TestWithParam<HealthCase> {};

TEST_P(HealthCategoryTest, CodeGivesCategoryAndSeverity) {
    // No case expects -1, so an output left unwritten fails.
    int category = -1, severity = -1;
    StatusEventManager::HealthCategory(GetParam().code, category, severity);
    EXPECT_EQ(category, GetParam().category);
    EXPECT_EQ(severity, GetParam().severity);
}

// The code names the test, so each code may appear in one row only.
INSTANTIATE_TEST_SUITE_P(Codes, HealthCategoryTest,
                         ::testing::Values(HealthCase{0, 0, 0}, HealthCase{1, 0, 2},
                                           HealthCase{10, 0, 2}, HealthCase{16, 0, 2},
                                           HealthCase{12, 0, 3}, HealthCase{14, 0, 3},
                                           HealthCase{11, 1, 4}, HealthCase{13, 1, 4},
                                           HealthCase{15, 1, 4}, HealthCase{19, 1, 4},
                                           HealthCase{20, 0, 0}, HealthCase{22, 0, 0}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

}  // namespace
