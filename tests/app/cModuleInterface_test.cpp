#include "app/core/cModuleInterface.h"

#include "app/core/SuperUserMode.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "camera/cBlockControlMask.h"
#include "core/cLensDistortion.h"
#include "core/cPersistentSettings.h"
#include "mocapcore/TimeManager.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

class SettingsListener : public cAppCoreListener {
public:
    void OnCameraSettingsChanged() override { ++settingsChanged; }
    void OnCameraStateChanged() override { ++stateChanged; }
    std::atomic<int> settingsChanged{0};
    std::atomic<int> stateChanged{0};
};

// A test camera of 320 x 240 pixels with an object mask of 8-pixel blocks
// (40 x 30 blocks) that sends nowhere.
class MaskedTestCamera : public TarvexTest::AppTestCamera {
public:
    explicit MaskedTestCamera(int serial) : AppTestCamera(serial, 11, true, 320, 240) {
        SetMask(new CameraLibrary::cBlockControlMask(nullptr, 320, 240, 8));
    }
};

// The process-wide core (the one the module interface forwards to) with two
// test cameras, deleted again after each test.
class ModuleInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        core = cAppCore::Instance();
        first = core->AddCameraDevice(new TarvexTest::AppTestCamera(31, 11, true), true);
        second = core->AddCameraDevice(new TarvexTest::AppTestCamera(32, 11, true), true);
        core->SetListener(&listener);
    }
    void TearDown() override {
        core->SetListener(nullptr);
        delete core;
    }

    static Core::cLensDistortion Lens() {
        Core::cLensDistortion lens;
        lens.enabled = true;
        lens.cx = 641.5;
        lens.cy = 511.25;
        lens.fx = 1101.0;
        lens.fy = 1099.0;
        lens.k1 = 0.07;
        lens.k2 = -0.02;
        lens.k3 = 0.004;
        return lens;
    }

    CameraLibrary::CameraManager cameras{{}};
    cAppCore* core = nullptr;
    TrackerCamera* first = nullptr;
    TrackerCamera* second = nullptr;
    SettingsListener listener;
    cModuleInterface& modules = *cModuleInterface::Instance();
    // Frames handed to cameras stay alive until the core is gone.
    std::vector<std::unique_ptr<CameraLibrary::Frame>> frames;
};

TEST_F(ModuleInterfaceTest, LooksUpCamerasAndGroupsAndAnswersNullOutOfRange) {
    ASSERT_EQ(modules.CameraCount(), 2);
    EXPECT_EQ(modules.Camera(0), first->Device());
    EXPECT_EQ(modules.Camera(1), second->Device());
    EXPECT_EQ(modules.Camera(2), nullptr);
    EXPECT_EQ(modules.Camera(-1), nullptr);
    EXPECT_EQ(modules.CameraBySerial(32), second->Device());
    EXPECT_EQ(modules.CameraBySerial(99), nullptr);
    ASSERT_GE(modules.CameraGroupCount(), 1);
    EXPECT_NE(modules.CameraInGroup(0, 0), nullptr);
    EXPECT_EQ(modules.CameraInGroup(0, first->Group()->CameraCount()), nullptr);
    EXPECT_EQ(modules.CameraInGroup(modules.CameraGroupCount(), 0), nullptr);
    EXPECT_EQ(modules.ModuleByType(12345), nullptr);
}

TEST_F(ModuleInterfaceTest, CalibrationStoredIntoTheCameraReadsBackAndEnablesItsGroup) {
    SyncGroupSettings settings = first->Group()->GetSettings();
    settings.enabled = 0;
    settings.residual = 10.0;
    first->Group()->ApplySettings(settings);
    const CameraCalibration before = first->Calibration();
    listener.settingsChanged = 0;

    const float position[3] = {1.5f, 2.0f, -3.25f};
    const float orientation[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    ASSERT_TRUE(modules.SetCameraCalibration(first->Device(), Lens(), position, orientation, 0.004f));

    const CameraCalibration after = first->Calibration();
    EXPECT_DOUBLE_EQ(after.cx, 641.5);
    EXPECT_DOUBLE_EQ(after.fy, 1099.0);
    EXPECT_DOUBLE_EQ(after.k[2], 0.004);
    EXPECT_FLOAT_EQ(after.position[2], -3.25f);
    EXPECT_FLOAT_EQ(after.orientation[6], -1.0f);
    // Fields outside the lens and pose keep their values.
    EXPECT_EQ(std::memcmp(after.carried, before.carried, sizeof before.carried), 0);
    EXPECT_EQ(first->Group()->GetSettings().enabled, 1);
    EXPECT_NEAR(first->Group()->GetSettings().residual, 4.0, 1e-5);  // millimetres
    EXPECT_EQ(listener.settingsChanged.load(), 1);

    Core::cLensDistortion read;
    read.p1 = 0.5;  // not part of what is read back
    float readPosition[3] = {};
    float readOrientation[9] = {};
    ASSERT_TRUE(modules.GetCameraCalibration(first->Device(), read, readPosition, readOrientation));
    EXPECT_DOUBLE_EQ(read.fx, 1101.0);
    EXPECT_DOUBLE_EQ(read.k1, 0.07);
    EXPECT_DOUBLE_EQ(read.p1, 0.5);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(readPosition[i], position[i]);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(readOrientation[i], orientation[i]);
}

TEST_F(ModuleInterfaceTest, ZeroResidualOnAnEnabledGroupKeepsItsSettingsAndSendsNothing) {
    SyncGroupSettings settings = first->Group()->GetSettings();
    settings.enabled = 1;
    settings.residual = 7.0;
    first->Group()->ApplySettings(settings);
    listener.settingsChanged = 0;
    const float position[3] = {0, 1, 0};
    const float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_TRUE(modules.SetCameraCalibration(second->Device(), Lens(), position, orientation, 0.0f));
    EXPECT_DOUBLE_EQ(second->Group()->GetSettings().residual, 7.0);
    EXPECT_EQ(listener.settingsChanged.load(), 0);
    EXPECT_FLOAT_EQ(second->Calibration().position[1], 1.0f);
}

TEST_F(ModuleInterfaceTest, UnknownDeviceIsRefusedAndNoCameraChanges) {
    TarvexTest::AppTestCamera stranger(77, 11, true);
    const CameraCalibration before = first->Calibration();
    const float position[3] = {9, 9, 9};
    const float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_FALSE(modules.SetCameraCalibration(&stranger, Lens(), position, orientation, 0.01f));
    EXPECT_FALSE(modules.SetCameraCalibration(nullptr, Lens(), position, orientation, 0.01f));
    const CameraCalibration after = first->Calibration();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    Core::cLensDistortion lens;
    lens.fx = 5.0;
    float out[3] = {7, 7, 7};
    float rotation[9] = {};
    EXPECT_FALSE(modules.GetCameraCalibration(&stranger, lens, out, rotation));
    EXPECT_DOUBLE_EQ(lens.fx, 5.0);
    EXPECT_FLOAT_EQ(out[0], 7.0f);
}

TEST_F(ModuleInterfaceTest, SettingsRoundTripAndMissingOnesLeaveTheValue) {
    int number = 42;
    double real = 4.5;
    EXPECT_FALSE(modules.GetIntSetting("ModuleInterfaceTestInt", number));
    EXPECT_FALSE(modules.GetDoubleSetting("ModuleInterfaceTestDouble", real));
    EXPECT_EQ(number, 42);
    EXPECT_DOUBLE_EQ(real, 4.5);
    modules.SetIntSetting("ModuleInterfaceTestInt", -17);
    modules.SetDoubleSetting("ModuleInterfaceTestDouble", 0.625);
    EXPECT_TRUE(modules.GetIntSetting("ModuleInterfaceTestInt", number));
    EXPECT_TRUE(modules.GetDoubleSetting("ModuleInterfaceTestDouble", real));
    EXPECT_EQ(number, -17);
    EXPECT_DOUBLE_EQ(real, 0.625);
}

// The super-user mode is an access right: only the access code of the settings
// switches it on, and it stays on for the rest of the run.
TEST_F(ModuleInterfaceTest, SuperUserModeNeedsTheAccessCodeOfTheSettings) {
    SuperUserMode::ResetForTesting();
    ASSERT_TRUE(Core::cPersistentSettings::Instance()->ClearAll());
    EXPECT_FALSE(modules.IsSuperUser());
    // Wrong entries, the delivered code with a space, and no entry at all.
    for (const char* entry : {"", "vor", "vorqq", " vorq", "vorq ", "void"}) {
        EXPECT_FALSE(SuperUserMode::Enter(entry)) << '"' << entry << '"';
        EXPECT_FALSE(modules.IsSuperUser()) << '"' << entry << '"';
    }
    EXPECT_FALSE(SuperUserMode::Enter(nullptr));

    // Without a stored code the delivered one applies, in any letter case.
    EXPECT_TRUE(SuperUserMode::Enter("VorQ"));
    EXPECT_TRUE(modules.IsSuperUser());
    // A wrong entry later does not switch it off.
    EXPECT_FALSE(SuperUserMode::Enter("nope"));
    EXPECT_TRUE(modules.IsSuperUser());

    // A code set by the site replaces the delivered one, which then fails; the
    // settings file holds the digest, never the code.
    SuperUserMode::ResetForTesting();
    EXPECT_FALSE(SuperUserMode::SetAccessCode(""));
    ASSERT_TRUE(SuperUserMode::SetAccessCode("Kiwi"));
    EXPECT_FALSE(SuperUserMode::Enter("vorq"));
    EXPECT_FALSE(modules.IsSuperUser());
    Core::cSerializer stored;
    ASSERT_TRUE(Core::cPersistentSettings::Instance()->GetData("SuperUserAccessCode", stored));
    ASSERT_EQ(stored.Size(), 20);
    std::string bytes(20, '\0');
    ASSERT_EQ(stored.ReadBytes(bytes.data(), 20), 20);
    EXPECT_EQ(bytes.find("kiwi"), std::string::npos);
    EXPECT_TRUE(SuperUserMode::Enter("KIWI"));
    EXPECT_TRUE(modules.IsSuperUser());

    SuperUserMode::ResetForTesting();
    ASSERT_TRUE(Core::cPersistentSettings::Instance()->ClearAll());
}

// Runs call and expects it to throw the text.
template <class Call>
void ExpectFailureText(Call call, const char* text, const char* what) {
    try {
        call();
        ADD_FAILURE() << what << ": no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), text) << what;
    }
}

// The shutter-glasses checks, each requirement in the order the core checks
// them, with the text a tool module shows.
TEST_F(ModuleInterfaceTest, ShutterGlassesRequirementsAnswerTheExposureOrTheFirstFailure) {
    struct Case {
        const char* what;
        void (*change)(CameraLibrary::Camera& device);
        const char* text;  // null: the check passes
    };
    const Case cases[] = {
        {"all alike", [](CameraLibrary::Camera&) {}, nullptr},
        {"exposure", [](CameraLibrary::Camera& d) { d.SetExposure(d.Exposure() + 10); },
         "Camera must all be set to the same exposure"},
        {"frame rate", [](CameraLibrary::Camera& d) { d.SetFrameRate(60); },
         "All cameras must be running at the same frame rate and frame decimation values"},
        {"automatic exposure", [](CameraLibrary::Camera& d) { d.SetAECFlag(true); },
         "Cameras must disable AEC for Shutter Goggles Mode"},
    };
    for (const Case& c : cases) {
        for (TrackerCamera* camera : {first, second}) {
            camera->Device()->SetExposure(120);
            camera->Device()->SetFrameRate(100);
            camera->Device()->SetAECFlag(false);
        }
        c.change(*second->Device());
        if (c.text == nullptr) {
            EXPECT_EQ(modules.CheckShutterGogglesRequirements(), 120) << c.what;
            EXPECT_TRUE(modules.CamerasShareGroupAndModel()) << c.what;
            continue;
        }
        ExpectFailureText([&] { modules.CheckShutterGogglesRequirements(); }, c.text, c.what);
    }

    // A camera in a second group.
    for (TrackerCamera* camera : {first, second}) camera->Device()->SetAECFlag(false);
    second->Device()->SetFrameRate(100);
    SyncGroup* other = core->AddCameraGroup(nullptr);
    ASSERT_NE(other, nullptr);
    core->MoveCameraToGroup(second, core->CameraGroupCount() - 1);
    EXPECT_FALSE(modules.CamerasShareGroupAndModel());
    ExpectFailureText([&] { modules.CheckShutterGogglesRequirements(); },
                      "You may not have more than one camera group when using Shutter Goggles Mode", "two groups");
}

// The upload's refusals reach the tool module before anything is sent: two
// cameras, then one that is not on Ethernet.
TEST_F(ModuleInterfaceTest, FirmwareUploadRefusesAnythingButOneEthernetCamera) {
    ExpectFailureText([&] { modules.FlashEthernetCameraFirmware("/nonexistent/image.bin"); },
                      "Multiple cameras detected for flashing.", "two cameras");
    core->RemoveCamera(1, true);
    core->RemoveCamera(0, true);
    ASSERT_EQ(modules.CameraCount(), 0);
    ExpectFailureText([&] { modules.FlashEthernetCameraFirmware("/nonexistent/image.bin"); },
                      "No camera detected for flashing.", "no camera");
    core->AddCameraDevice(new TarvexTest::AppTestCamera(51, 11, false), true);
    ExpectFailureText([&] { modules.FlashEthernetCameraFirmware("/nonexistent/image.bin"); },
                      "Non-ethernet camera detected", "a USB camera");
}

TEST_F(ModuleInterfaceTest, CommonFrameRateIsTheFirstCamerasOrFailsWithItsText) {
    first->Device()->SetFrameRate(100);
    second->Device()->SetFrameRate(100);
    EXPECT_EQ(modules.CommonFrameRate(), first->Device()->FrameRate());
    second->Device()->SetFrameRate(first->Device()->FrameRate() / 2);
    ExpectFailureText([&] { modules.CommonFrameRate(); }, "Camera must all be set to the same frame rate",
                      "different frame rates");
}

TEST_F(ModuleInterfaceTest, SyncInputRatesReportTheTimeModeAndRefuseWithoutSynchronisationStatus) {
    MoCapCore::TimeManager& time = *core->TimeManager();
    struct Case {
        void (*enter)(MoCapCore::TimeManager& time);
        bool paused, playing;
    };
    const Case cases[] = {
        {[](MoCapCore::TimeManager& t) { t.GoLive(); }, false, false},
        {[](MoCapCore::TimeManager& t) { t.Pause(false); }, true, false},
        {[](MoCapCore::TimeManager& t) { t.PlayForward(); }, false, true},
        {[](MoCapCore::TimeManager& t) { t.PlayReverse(); }, false, true},
    };
    for (const Case& c : cases) {
        c.enter(time);
        float rates[6] = {-1, -1, -1, -1, -1, -1};
        bool flagsA[6] = {}, flagsB[6] = {};
        bool paused = !c.paused, playing = !c.playing;
        // No synchronisation device has reported: false, the arrays untouched.
        EXPECT_FALSE(modules.SyncInputRates(rates, flagsA, flagsB, paused, playing));
        EXPECT_EQ(paused, c.paused) << time.GetMode();
        EXPECT_EQ(playing, c.playing) << time.GetMode();
        EXPECT_FLOAT_EQ(rates[0], -1.0f);
    }
    time.GoLive();
}

TEST_F(ModuleInterfaceTest, SynchronizationAppliedEndsARecordingAndTellsTheMainWindow) {
    MoCapCore::TimeManager& time = *core->TimeManager();
    for (const bool recording : {false, true}) {
        time.GoLive();
        if (recording) time.StartRecording();
        ASSERT_EQ(time.GetMode(), recording ? MoCapCore::TimeManager::kModeRecording
                                            : MoCapCore::TimeManager::kModeLive);
        listener.settingsChanged = 0;
        listener.stateChanged = 0;
        modules.OnSynchronizationApplied();
        EXPECT_EQ(time.GetMode(), MoCapCore::TimeManager::kModeLive) << recording;
        EXPECT_EQ(listener.settingsChanged.load(), 1) << recording;
        EXPECT_EQ(listener.stateChanged.load(), 0) << recording;
    }
}

// One horizontal run of bright pixels per object: (first column, last column, row).
struct PixelRun {
    int first, last, row;
};

TEST_F(ModuleInterfaceTest, BlockVisibleMarkersMasksWhatEveryCameraSawForASecond) {
    TrackerCamera* objectCamera = core->AddCameraDevice(new MaskedTestCamera(41), true);
    TrackerCamera* segmentCamera = core->AddCameraDevice(new MaskedTestCamera(42), true);
    ASSERT_NE(objectCamera, nullptr);
    ASSERT_NE(segmentCamera, nullptr);
    double now = 10.0;
    for (TrackerCamera* camera : {objectCamera, segmentCamera}) camera->SetClock([&now] { return now; });
    objectCamera->Device()->SetVideoType(2);
    segmentCamera->Device()->SetVideoType(0);
    for (TrackerCamera* camera : {objectCamera, segmentCamera}) {
        SyncGroupSettings settings = camera->Group()->GetSettings();
        settings.blockingWidth = 16.9;  // truncated: 16 pixels, one block to each side
        settings.blockingHeight = 16.0;  // one block, grown by two rows up and down
        camera->Group()->ApplySettings(settings);
    }
    auto feed = [&](TrackerCamera* camera, const std::vector<PixelRun>& runs) {
        auto frame = std::make_unique<CameraLibrary::Frame>();
        frame->SetObjectCount(static_cast<int>(runs.size()));
        frame->SetSegmentCount(static_cast<int>(runs.size()));
        for (size_t i = 0; i < runs.size(); ++i) {
            CameraLibrary::FrameSegment* segment = frame->Segment(static_cast<int>(i));
            segment->Set(runs[i].first, runs[i].row, runs[i].last);
            frame->Object(static_cast<int>(i))->AppendSegment(segment);
        }
        frame->AddRef();  // handed over to the camera
        camera->ProcessFrame(frame.get());
        frames.push_back(std::move(frame));
    };
    auto blocked = [](TrackerCamera* camera) {
        std::vector<unsigned char> mask(40 * 30);
        camera->Device()->GetBlockingMask(mask.data(), static_cast<int>(mask.size()));
        return mask;
    };

    // A stray run seen before a second start is forgotten.
    modules.BlockVisibleMarkers();
    ASSERT_TRUE(objectCamera->IsBlockingVisibleMarkers());
    EXPECT_EQ(objectCamera->Device()->VideoType(), 0);  // segment video while collecting
    EXPECT_FALSE(first->IsBlockingVisibleMarkers());    // no mask: nothing to do
    for (int i = 0; i < 5; ++i) feed(objectCamera, {{300, 310, 200}});
    listener.stateChanged = 0;
    modules.BlockVisibleMarkers();
    EXPECT_EQ(objectCamera->Device()->VideoType(), 0);

    // After a second, a marker at columns 160..167 of row 100 for 50 frames:
    // not yet more than 50, so still collecting.
    now += 1.05;
    for (int i = 0; i < 50; ++i) {
        feed(objectCamera, {{160, 167, 100}});
        feed(segmentCamera, {{160, 167, 100}});
    }
    EXPECT_TRUE(objectCamera->IsBlockingVisibleMarkers());
    EXPECT_TRUE(segmentCamera->IsBlockingVisibleMarkers());
    // The 51st frame also shows a light in the top-left corner.
    feed(objectCamera, {{160, 167, 100}, {0, 3, 0}});
    feed(segmentCamera, {{160, 167, 100}, {0, 3, 0}});

    // Block rows 12 (the run's) and two more each way, columns 19..21 widened
    // by one; the corner run clipped at the edges and grown downward only.
    std::vector<unsigned char> expected(40 * 30, 0);
    for (int row = 10; row <= 14; ++row)
        for (int column = 18; column <= 22; ++column) expected[row * 40 + column] = 1;
    for (int row = 0; row <= 2; ++row)
        for (int column = 0; column <= 2; ++column) expected[row * 40 + column] = 1;
    for (TrackerCamera* camera : {objectCamera, segmentCamera}) {
        EXPECT_FALSE(camera->IsBlockingVisibleMarkers());
        const std::vector<unsigned char> mask = blocked(camera);
        for (int row = 0; row < 30; ++row)
            for (int column = 0; column < 40; ++column)
                EXPECT_EQ(mask[row * 40 + column] != 0, expected[row * 40 + column] != 0)
                    << camera->Device()->Serial() << " block " << column << ", " << row;
    }
    // On the GUI thread's next tick the object camera is back in object video,
    // even though it was started again while in segment video; the other kept
    // its video type throughout.
    EXPECT_EQ(objectCamera->Device()->VideoType(), 0);
    core->RefreshCameraViewBitmaps();
    EXPECT_EQ(objectCamera->Device()->VideoType(), 2);
    EXPECT_EQ(segmentCamera->Device()->VideoType(), 0);
    EXPECT_EQ(listener.stateChanged.load(), 1);
}

}  // namespace
