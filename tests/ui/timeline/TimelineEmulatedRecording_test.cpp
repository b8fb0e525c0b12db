// Recording through the timeline pane with the device emulator's Ethernet
// cameras filming a synthetic scene: Record (no delay) creates and records a
// take, Record again saves it and moves on.

#include "tests/app/EmulatedSceneCameras.h"
#include "tests/ui/timeline/TimelinePaneFixture.h"

#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "mocapcore/FilePath.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Runs the path end to end: the rig streams the scene as cameras on a test subnet, the Ethernet
// input finds them, and two presses of the pane's Record button start and then save a take.
TEST(TimelineEmulatedRecording, RecordsATakeFromEmulatedCameras) {
    namespace E = TarvexEmulator;
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(9);
    // This source replaces the adapter list until the last line of the test puts the default back,
    // so the lambda holds its own copy of the subnet.
    CameraLibrary::SetNetworkAdapterSource([subnet] {
        return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    auto scene = TarvexTest::FourCameraScene(31, {{-0.3, 1.0, 0.0}, {0.3, 1.2, 0.2}});
    E::SceneCameraRigOptions options;
    options.subnet = subnet;
    options.maxStreamRate = 100;
    E::SceneCameraRig rig(scene, options);
    ASSERT_TRUE(rig.Start());
    TarvexTest::TempFolder folder("tarvex-timeline-emulated");
    // These are set before the core is built, so folders it derives from them land in the
    // temporary folder. They are declared after that folder and so are destroyed before it.
    TarvexTest::ScopedEnvironmentVariable home("HOME", folder.Path());
    TarvexTest::ScopedEnvironmentVariable data("XDG_DATA_HOME", folder.Path() + "/data");
    TarvexTest::ScopedEnvironmentVariable config("XDG_CONFIG_HOME", folder.Path() + "/config");
    {
        // The manager keeps a pointer to this singleton, so the enclosing block must end before
        // Destroy() is called below.
        CameraLibrary::InputManagerEthernet* ethernet = CameraLibrary::InputManagerEthernet::Instance();
        CameraLibrary::CameraManager manager({ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        std::unique_ptr<cAppCore> core{new cAppCore()};
        core->SetGroupThreadingEnabled(false);
        TarvexTest::UseSceneCameras(*core, *scene);
        // A fatal assertion inside a helper only returns from the helper, so the test has to check
        // for one itself.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        core->StartAllDevices();
        TimelineTest::FakeHost host;
        CTimelineSeams seams;
        seams.runTimers = false;
        auto pane = std::make_unique<CMFCTimelineToolsDialog>(*core, &host, seams);
        pane->ProcessPendingUpdates(true);
        EXPECT_EQ(pane->CountRealCameras(), 4);
        EXPECT_TRUE(pane->Control(1121)->isEnabled());

        pane->OnRecord();
        ASSERT_EQ(core->TimeManager()->GetMode(), MoCapCore::TimeManager::kModeRecording);
        auto* take = dynamic_cast<cTake*>(core->TakeManager()->CurrentTake());
        ASSERT_NE(take, nullptr);
        EXPECT_EQ(pane->TakeNameBox()->text().toStdString(), take->Name());
        EXPECT_GE(TarvexTest::RecordCompleteFrames(*core, *take, 20, 4), 20);
        pane->OnRecord();
        EXPECT_EQ(core->TimeManager()->GetMode(), MoCapCore::TimeManager::kModeLive);
        EXPECT_TRUE(take->HasMarkerData());
        EXPECT_EQ(pane->LastRecordedTakeName(), take->Name());
        EXPECT_TRUE(std::filesystem::exists(MoCapCore::ToSystemPath(take->StoredFilePath().FullPath())));
        EXPECT_TRUE(host.messages.empty());
        // Nothing prepared after it: the name box is cleared for the next one.
        EXPECT_TRUE(pane->TakeNameBox()->text().isEmpty());
        // The pane refers to the core, so it goes first. The rig stops last, when no core is left
        // to read from it.
        pane.reset();
        core.reset();
        rig.Kill();
    }
    CameraLibrary::InputManagerEthernet::Destroy();
    CameraLibrary::SetNetworkAdapterSource({});
}

}  // namespace
