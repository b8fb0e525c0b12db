/*
 * Checks how a SyncGroup stores its settings, derives camera values from them and passes a change
 * on to its cameras and to the core's listener. Each test gets a new core and works on its group
 * 0; Add puts a test camera into that group, and the tests compare what the device received before
 * and after a call. Camera group records enter through the core's ApplyCameraGroupRecord and are
 * read back with GetSettings. SettingsChange reuses the fixture and waits for the camera's queued
 * commands before it compares.
 */
#include "app/cameras/SyncGroup.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cAppCoreListener.h"
#include "core/cCalibrationData.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

struct ObjectModeCase {
    const char* name;
    int minimumPixels, maximumPixels, floor, tolerance, margin;
    // In the order ObjectModeValues writes them: sizes from the minimum and maximum pixels, the
    // floor, 255 in all these cases, the tolerance and the margin.
    int expected[6];
};

class ObjectModeValues : public ::testing::TestWithParam<ObjectModeCase> {};

TEST_P(ObjectModeValues, FromTheFilterSettings) {
    const ObjectModeCase& c = GetParam();
    SyncGroupSettings settings;
    settings.minimumPixels = c.minimumPixels;
    settings.maximumPixels = c.maximumPixels;
    settings.grayscaleFloor = c.floor;
    settings.aspectTolerance = c.tolerance;
    settings.objectMargin = c.margin;
    int values[6];
    SyncGroup::ObjectModeValues(settings, values);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], c.expected[i]) << "value " << i;
}

// The sizes fit the diameter of a disc with that many pixels, 2*sqrt(n/pi), cut to a whole number
// and held to 1..64: 4 gives 2.26 and so 2, 2000 gives 50.46 and so 50, 5000 gives 79.8 and so 64,
// and 0 is raised to 1. The clamped rows show the other ranges: floor 0..255, tolerance 1..16,
// margin 0..20.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectModeValues,
    ::testing::Values(ObjectModeCase{"Defaults", 4, 2000, 64, 4, 4, {2, 50, 64, 255, 4, 4}},
                      ObjectModeCase{"ZeroAndOnePixel", 0, 1, 64, 4, 4, {1, 1, 64, 255, 4, 4}},
                      ObjectModeCase{"HugeObjects", 4, 5000, 64, 4, 4, {2, 64, 64, 255, 4, 4}},
                      ObjectModeCase{"ClampedHigh", 4, 2000, 300, 40, 99, {2, 50, 255, 255, 16, 20}},
                      ObjectModeCase{"ClampedLow", 4, 2000, -5, 0, -3, {2, 50, 0, 255, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

class SyncGroupTest : public ::testing::Test {
protected:
    // Declared before core, so it is constructed first and outlives it.
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    SyncGroup* group = nullptr;

    void SetUp() override { group = core->CameraGroupAt(0); }
    // The exposure is set after the device has joined, so the value given here comes last. The
    // test never deletes the device; use the returned pointer only while core exists.
    TarvexTest::AppTestCamera* Add(int serial, int exposure = 10) {
        auto* device = new TarvexTest::AppTestCamera(serial, 11, true);
        TrackerCamera* camera = core->AddCameraDevice(device, true);
        EXPECT_EQ(camera->Group(), group);
        device->SetExposure(exposure);
        return device;
    }
    // Read under the device's mutex, because a send may be recorded on another thread.
    static int Sends(TarvexTest::AppTestCamera* device) {
        std::lock_guard<std::mutex> guard(device->mMutex);
        return static_cast<int>(device->objectModeSends.size());
    }
};

TEST_F(SyncGroupTest, FilterTypeAloneDoesNotReachTheCameras) {
    TarvexTest::AppTestCamera* device = Add(1);
    const int before = Sends(device);
    SyncGroupSettings settings = group->GetSettings();
    settings.filterType = 0;
    group->ApplySettings(settings);
    // No wait after ApplySettings: a send has to be recorded by the time it returns.
    EXPECT_EQ(Sends(device), before);
    // settings still carries filterType 0, so this one call changes the pixels only and sends
    // once.
    settings.minimumPixels = 9;
    group->ApplySettings(settings);
    EXPECT_EQ(Sends(device), before + 1);
    EXPECT_EQ(group->GetSettings().filterType, 0);
}

TEST_F(SyncGroupTest, MostCommonExposureKeepsTheEarlierCameraOnTies) {
    EXPECT_EQ(group->CommonExposure(), 1);  // empty group
    // The camera count keeps the serials distinct: 110, 121, 122, 113. Both exposures occur twice
    // and the camera with 10 joined first, so 10 wins until a third 20 is added.
    for (int exposure : {10, 20, 20, 10}) Add(100 + exposure + group->CameraCount(), exposure);
    EXPECT_EQ(group->CommonExposure(), 10);
    Add(900, 20);
    EXPECT_EQ(group->CommonExposure(), 20);
}

// An empty group has fixed answers: 0 for quiet mode, 1 for continuous IR, 3 for the IR filter.
// With cameras, 2 means that they differ in quiet mode.
TEST_F(SyncGroupTest, CombinedQuietAndContinuousStates) {
    EXPECT_EQ(group->QuietModeState(), 0);
    EXPECT_EQ(group->ContinuousIRState(), 1);
    EXPECT_EQ(group->IRFilterState(), 3);
    TarvexTest::AppTestCamera* a = Add(1);
    TarvexTest::AppTestCamera* b = Add(2);
    a->quietCapable = b->quietCapable = true;
    a->SetQuietFlag(true);
    EXPECT_EQ(group->QuietModeState(), 2);
    group->SetQuietMode(1);
    EXPECT_EQ(group->QuietModeState(), 1);
    EXPECT_EQ(group->ContinuousIRState(), 1);  // no capable camera
    // Now one camera counts, and its continuous IR is off; the other is not capable and is left
    // out.
    a->continuousCapable = true;
    EXPECT_EQ(group->ContinuousIRState(), 0);
}

// Only the six items that must be present are set. The thread count and precision cap are absent
// from the record, so the group keeps its own values, 7 in the case of the threads.
TEST_F(SyncGroupTest, GroupRecordWithOnlyTheAlwaysReadItems) {
    SyncGroupSettings before = group->GetSettings();
    before.threadCount = 7;
    group->ApplySettings(before);
    cCameraGroupRecord record;
    record.reconstructionEnabled.Set(true);
    // The record holds metres, the settings thousandths of that: 0.004 is stored as 4.0.
    record.residualMetres.Set(0.004);
    record.minimumAngleDegrees.Set(3.0);
    record.minimumRays.Set(3);
    record.minimumRayLengthMetres.Set(0.5);
    record.maximumRayLengthMetres.Set(9.0);
    core->ApplyCameraGroupRecord(*group, record);
    const SyncGroupSettings after = group->GetSettings();
    EXPECT_EQ(after.enabled, 1);
    EXPECT_DOUBLE_EQ(after.residual, 4.0);
    EXPECT_DOUBLE_EQ(after.minimumAngle, 3.0);
    EXPECT_EQ(after.minimumRays, 3);
    EXPECT_EQ(after.threadCount, 7);
    EXPECT_EQ(after.precisionCap, before.precisionCap);
}

// A file's thread count starts that many workers in every point cloud: it is held to the range
// the pane offers.
TEST_F(SyncGroupTest, GroupRecordThreadCountIsHeldToTheGroupsBound) {
    // 20 and 21 lie on either side of the upper bound; the INT32 extremes catch a clamp that
    // overflows or narrows first.
    const struct { std::int32_t read, kept; } rows[] = {
        {0, 0}, {20, 20}, {21, 20}, {100000, 20}, {INT32_MAX, 20}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto& row : rows) {
        // The six always-read items are set again for each row, since applying a record without
        // them throws.
        cCameraGroupRecord record;
        record.reconstructionEnabled.Set(true);
        record.residualMetres.Set(0.004);
        record.minimumAngleDegrees.Set(3.0);
        record.minimumRays.Set(3);
        record.minimumRayLengthMetres.Set(0.5);
        record.maximumRayLengthMetres.Set(9.0);
        record.threadCount.Set(row.read);
        core->ApplyCameraGroupRecord(*group, record);
        EXPECT_EQ(group->GetSettings().threadCount, row.kept) << "read " << row.read;
    }
}

TEST_F(SyncGroupTest, GroupRecordMissingAnAlwaysReadItemChangesNothing) {
    const SyncGroupSettings before = group->GetSettings();
    cCameraGroupRecord record;
    record.reconstructionEnabled.Set(true);
    // The minimum angle is the first item missing. The two set here must not reach the group
    // before the exception, so everything has to be read before anything is stored.
    record.residualMetres.Set(0.004);
    try {
        core->ApplyCameraGroupRecord(*group, record);
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Accessing uninitialized property");
    }
    EXPECT_TRUE(group->GetSettings() == before);
}

TEST_F(SyncGroupTest, TooManyCamerasAreRefused) {
    // The table counts entries: one camera listed 256 times fills it.
    TrackerCamera camera(*core, new TarvexTest::AppTestCamera(5000, 11, true));
    for (int i = 0; i < SyncGroup::kMaxCameras; ++i) group->AddCamera(&camera);
    try {
        group->AddCamera(&camera);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to add cameras: max cameras reached");
    }
    EXPECT_EQ(group->CameraCount(), SyncGroup::kMaxCameras);
    // The group holds pointers to camera, a local that is destroyed before the fixture's core, so
    // it must be emptied here.
    group->RemoveAllCameras(false);
    EXPECT_EQ(group->CameraCount(), 0);
}

// ---- a settings change and what it reaches ----

struct SettingsNotifications : cAppCoreListener {
    // Atomic, so a callback on another thread can count while the test reads.
    std::atomic<int> syncSettings{0};
    std::atomic<int> groups{0};
    void OnSyncSettingsChanged() override { ++syncSettings; }
    void OnCameraGroupsChanged() override { ++groups; }
};

// One change and what must follow from it. change is a plain function pointer, so the lambdas in
// the rows cannot capture. The markers for "unchanged" mean that a row cannot expect a cap of 0 or
// a negative delay.
struct SettingsChangeCase {
    const char* name;
    void (*change)(SyncGroupSettings&);
    bool announced;       // OnSyncSettingsChanged
    int precisionCap;     // the camera's afterwards; 0: unchanged
    int shutterDelay;     // the camera's afterwards; -1: unchanged
    bool groupsChanged;   // OnCameraGroupsChanged
    bool objectFilterSent;
};

// WithParamInterface rather than TestWithParam, which would bring in a second ::testing::Test base
// beside the fixture's.
class SettingsChange : public SyncGroupTest, public ::testing::WithParamInterface<SettingsChangeCase> {};

TEST_P(SettingsChange, ReachesTheCamerasAndListenerItConcerns) {
    const SettingsChangeCase& c = GetParam();
    TarvexTest::AppTestCamera* device = Add(1);
    // The camera's commands run in order: once a threshold queued after
    // others is applied, so are they. First the settings the camera got when
    // it joined the group.
    device->SetThreshold(122);
    ASSERT_TRUE(device->WaitForThreshold(122));
    SettingsNotifications notifications;
    // Attached, and the values below noted, only once the joining commands are applied, so that
    // only the change is measured.
    core->SetListener(&notifications);
    const int capBefore = device->PrecisionCap();
    const int delayBefore = device->ShutterDelay();
    const int sendsBefore = Sends(device);
    SyncGroupSettings settings = group->GetSettings();
    c.change(settings);
    group->ApplySettings(settings);
    // Then every command the change queued.
    device->SetThreshold(123);
    // Another value than the 122 above, so the earlier threshold cannot satisfy this wait.
    ASSERT_TRUE(device->WaitForThreshold(123));
    // notifications is a local and dies before the core, so the core must let go of it.
    core->SetListener(nullptr);
    EXPECT_TRUE(group->GetSettings() == settings) << "stored";
    // The comparisons ask whether a callback or send happened, not how often.
    EXPECT_EQ(notifications.syncSettings > 0, c.announced);
    EXPECT_EQ(device->PrecisionCap(), c.precisionCap ? c.precisionCap : capBefore);
    EXPECT_EQ(device->ShutterDelay(), c.shutterDelay >= 0 ? c.shutterDelay : delayBefore);
    EXPECT_EQ(notifications.groups > 0, c.groupsChanged);
    EXPECT_EQ(Sends(device) > sendsBefore, c.objectFilterSent);
}

// Applying equal settings announces nothing; every real change here is announced, even those that
// stay in the group, such as the residual or the filter type alone. Only the shutter offset also
// reports changed groups: 7 becomes the camera's delay of 7. Only the pixel limit resends the
// object filter. A new row must set a value that differs from the group's current one, or it
// behaves like "Nothing".
INSTANTIATE_TEST_SUITE_P(
    Items, SettingsChange,
    ::testing::Values(
        SettingsChangeCase{"Nothing", [](SyncGroupSettings&) {}, false, 0, -1, false, false},
        SettingsChangeCase{"PrecisionCap", [](SyncGroupSettings& s) { s.precisionCap = 30000; }, true, 30000, -1,
                           false, false},
        SettingsChangeCase{"ShutterOffset", [](SyncGroupSettings& s) { s.shutterOffset = 7; }, true, 0, 7, true,
                           false},
        SettingsChangeCase{"MinimumPixels", [](SyncGroupSettings& s) { s.minimumPixels = 9; }, true, 0, -1, false,
                           true},
        SettingsChangeCase{"FilterTypeAlone", [](SyncGroupSettings& s) { s.filterType = 0; }, true, 0, -1, false,
                           false},
        SettingsChangeCase{"Residual", [](SyncGroupSettings& s) { s.residual = 4.0; }, true, 0, -1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
