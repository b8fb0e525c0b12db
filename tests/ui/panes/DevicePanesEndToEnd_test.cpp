// The device panes on emulated hardware: eight Ethernet cameras of the device
// emulator on loopback, found by the core through its Ethernet input; the
// camera pane lists them with their values, and its changes reach the
// devices, checked where the emulator records the commands it received.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "camera/Camera.h"
#include "camera/HealthMonitor.h"
#include "camera/SyncSettings.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"
#include "ui/panes/CCameraPane.h"
#include "ui/panes/CResourcesPane.h"
#include "ui/panes/CStatusLogPanel.h"
#include "ui/widgets/CZelSliderCtrl.h"

#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;
using R = CCameraReportRecord;

// Sets the size of the emulated ring and is also the count that the setup waits for and the tests
// expect.
constexpr int kCameras = 8;
// The command under which the emulator keeps a received threshold; the tests read its value at
// offset 4.
constexpr std::uint16_t kThresholdCommand = 13;

// Reads a 32-bit little-endian value: the bytes 96 00 00 00 (hex) give 150. A packet too short for
// the field gives 0xFFFFFFFF, which equals none of the awaited thresholds, so a wait goes on. The
// top byte is widened to unsigned before the shift, because as an int a value of 128 or more would
// run into the sign bit.
std::uint32_t Field(const E::Bytes& packet, std::size_t offset) {
    if (packet.size() < offset + 4) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(packet[offset] | packet[offset + 1] << 8 | packet[offset + 2] << 16) |
           static_cast<std::uint32_t>(packet[offset + 3]) << 24;
}

// The tree pane needs a menu object, but these tests open no menus.
struct NoMenus : IDeviceTreeMenus {
    void BuildCameraContextMenu(QMenu&, TrackerCamera&) override {}
    void AddSuperUserMenu(QMenu&, CameraLibrary::Camera&) override {}
    void ShowContextMenu(QMenu&, const QPoint&) override {}
};

// Brings up the whole chain for a test: emulated devices, the Ethernet input, the camera manager
// on top of it and the core. The panes are left to the tests, each of which makes the one it
// needs.
class DevicePanesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        TarvexTest::UseTestPorts();
        const std::string subnet = TarvexTest::TestSubnet(41);
        // Replaces the machine's adapter list with a single test adapter in the emulators' subnet.
        // The subnet is captured by value because the function is called after SetUp has returned.
        CameraLibrary::SetNetworkAdapterSource([subnet] {
            return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
        });
        auto scene = std::make_shared<S::Scene>(7, 100.0);
        scene->AddCameraRing(kCameras, 4.0, 2.0, {0, 1, 0}, 1000, E::EmulatedCameraIntrinsics(S::LensModel::Division),
                             E::EmulatedCameraIntrinsics(S::LensModel::Polynomial));
        E::SceneCameraRigOptions options;
        options.subnet = subnet;
        rig = std::make_unique<E::SceneCameraRig>(scene, options);
        // The emulators must be running before the adapter scan below, so that there is something
        // to find.
        ASSERT_TRUE(rig->Start());
        ethernet = CameraLibrary::InputManagerEthernet::Instance();
        // The Ethernet input is the sole input given to the manager, so hardware on other
        // connections cannot change the camera count.
        cameras = std::make_unique<CameraLibrary::CameraManager>(
            std::vector<CameraLibrary::InputManager*>{ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        core = std::make_unique<cAppCore>();
        // Cameras are found in the background, and no application tick runs here, so the condition
        // itself calls UpdateConnectedDevices on each try. If not all eight arrive within 60
        // seconds, the test body is skipped.
        ASSERT_TRUE(TarvexTest::Eventually(
            [&] {
                core->UpdateConnectedDevices();
                return core->CameraCount() == kCameras;
            },
            std::chrono::seconds(60)))
            << core->CameraCount() << " cameras";
    }
    void TearDown() override {
        // Takes the chain down from the top: the core before the panes, then the devices, and the
        // camera manager before the Ethernet input it holds a pointer to. The last call removes
        // the test adapter source.
        core.reset();
        log.reset();
        pane.reset();
        tree.reset();
        // TearDown also runs after a failed SetUp, when the rig may not exist yet.
        if (rig) rig->Kill();
        cameras.reset();
        CameraLibrary::InputManagerEthernet::Destroy();
        CameraLibrary::SetNetworkAdapterSource({});
    }
    // Matches by serial, since the core may number the cameras in another order than the rig.
    // Returns null when no emulator has that serial, which the callers assert against.
    E::DeviceEmulator* EmulatorOf(TrackerCamera* camera) {
        for (int i = 0; i < rig->Count(); ++i) {
            if (rig->Serial(i) == camera->Device()->Serial()) return &rig->Emulator(i);
        }
        return nullptr;
    }

    PaneTest::UserFolders folders;
    PaneTest::ScriptedAsker asker;
    NoMenus menus;
    std::unique_ptr<E::SceneCameraRig> rig;
    // Not owned: this is the shared instance, which TearDown destroys by its class function.
    CameraLibrary::InputManagerEthernet* ethernet = nullptr;
    std::unique_ptr<CameraLibrary::CameraManager> cameras;
    std::unique_ptr<cAppCore> core;
    std::unique_ptr<CCameraPane> pane;
    std::unique_ptr<CResourcesPane> tree;
    std::unique_ptr<CStatusLogPanel> log;
};

TEST_F(DevicePanesEndToEnd, PaneListsTheEmulatedCamerasAndItsChangesReachThem) {
    pane = std::make_unique<CCameraPane>(*core, asker);
    pane->resize(420, 800);
    pane->show();
    R* group = pane->GroupRecord(0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->ChildCount(), kCameras);
    TrackerCamera* camera = core->CameraAt(0);
    R* record = pane->CameraRecord(camera->Device()->UID());
    ASSERT_NE(record, nullptr);
    // The caption is compared with the device's own value, so the test does not depend on a
    // particular default exposure.
    EXPECT_EQ(record->Caption(R::kExp), QString::number(camera->Device()->Exposure()));
    EXPECT_EQ(record->current.revision, camera->Device()->Revision());
    PaneTest::SaveScreenshot(*pane, QStringLiteral("CameraPaneEmulated"));

    // The threshold slider sends the threshold to the selected camera.
    pane->SelectRecord(record);
    CZelSliderCtrl& threshold = pane->Slider(CCameraPane::kThrSlider);
    // The slider runs backwards: the threshold is its maximum minus its value, so this position
    // stands for 150.
    threshold.setValue(threshold.maximum() - 150);
    // Called by hand in place of a user's drag.
    pane->OnSliderMoved(CCameraPane::kThrSlider);
    E::DeviceEmulator* emulator = EmulatorOf(camera);
    ASSERT_NE(emulator, nullptr);
    // The command travels over the network to the emulator, so its arrival has to be awaited.
    EXPECT_TRUE(emulator->WaitUntil([&] { return Field(emulator->LastCommand(kThresholdCommand), 4) == 150; }, 20000));

    // An in-place edit of another camera's threshold reaches that camera only.
    TrackerCamera* other = core->CameraAt(1);
    R* otherRecord = pane->CameraRecord(other->Device()->UID());
    pane->SelectRecord(otherRecord);
    CZelReportModel& model = pane->Report().Model();
    // The edit role is what an item editor uses, so this takes the path of a typed value. A true
    // result means that the model accepted it.
    ASSERT_TRUE(model.setData(model.IndexOf(otherRecord, R::kThr), QStringLiteral("90"), Qt::EditRole));
    E::DeviceEmulator* otherEmulator = EmulatorOf(other);
    ASSERT_NE(otherEmulator, nullptr);
    EXPECT_TRUE(otherEmulator->WaitUntil([&] { return Field(otherEmulator->LastCommand(kThresholdCommand), 4) == 90; },
                                         20000));
    // Checked after the other emulator has its 90, so a command sent to both cameras would have
    // had time to show here.
    EXPECT_EQ(Field(emulator->LastCommand(kThresholdCommand), 4), 150u);

    // A drag into the Reference group moves the camera; an external sync
    // source refuses the next one.
    pane->OnRecordsDropped({pane->CameraRecord(other->Device()->UID())}, pane->GroupRecord(1));
    EXPECT_EQ(other->Group(), core->CameraGroupAt(1));
    EXPECT_EQ(pane->GroupRecord(1)->ChildCount(), 1);
    CameraLibrary::SyncSettings sync;
    // The current settings are read first so that the write below changes the mode alone.
    core->CameraManager()->GetSyncSettings(&sync);
    sync.Mode = 1;
    core->CameraManager()->SetSyncSettings(sync);
    pane->OnRecordsDropped({pane->CameraRecord(camera->Device()->UID())}, pane->GroupRecord(1));
    // The refusal must leave the camera where it was as well as explain itself. The check for an
    // empty list guards the back() that follows.
    EXPECT_EQ(camera->Group(), core->CameraGroupAt(0));
    ASSERT_FALSE(asker.asked.empty());
    EXPECT_EQ(asker.asked.back().content,
              QStringLiteral("Cameras may only belong to a single sync group when external sync is present."));
}

TEST_F(DevicePanesEndToEnd, DeviceTreeShowsTheCamerasUnderEthernet) {
    tree = std::make_unique<CResourcesPane>(*core, menus);
    tree->resize(300, 500);
    tree->show();
    EXPECT_EQ(tree->CamerasRoot()->text(0), QStringLiteral("Cameras (%1)").arg(kCameras));
    EXPECT_EQ(tree->ConnectionRoot()->child(0)->text(0), QStringLiteral("Ethernet"));
    EXPECT_EQ(tree->ConnectionRoot()->child(0)->childCount(), kCameras);
    // The branches are opened so that the cameras can be seen in the screenshot.
    tree->ConnectionRoot()->setExpanded(true);
    tree->ConnectionRoot()->child(0)->setExpanded(true);
    PaneTest::SaveScreenshot(*tree, QStringLiteral("DeviceTreeEmulated"));
    // Goes from the tree item through its id to the core's camera, because the first row need not
    // be the core's camera 0.
    TrackerCamera* camera = core->CameraByID(tree->CameraIdOf(tree->CamerasRoot()->child(0)));
    ASSERT_NE(camera, nullptr);
    tree->OnLeftClick(tree->CamerasRoot()->child(0));
    EXPECT_GT(camera->IdentifyTime(), 0.0);
}

// A camera that falls silent: its health monitor posts "Not Receiving Frame Data"
// (on the tick's health update), which the status log shows in Current and
// keeps in History.
TEST_F(DevicePanesEndToEnd, ASilentCameraReachesTheStatusLog) {
    log = std::make_unique<CStatusLogPanel>(*core, asker);
    log->resize(400, 600);
    log->show();
    TrackerCamera* camera = core->CameraAt(2);
    E::DeviceEmulator* emulator = EmulatorOf(camera);
    ASSERT_NE(emulator, nullptr);
    // The camera is silent from its start (a loaded machine may not deliver
    // any camera's frames in time, so no frames are awaited first).
    emulator->SetSilent(true);
    // The camera's number in the message is its place in the sync chain.
    camera->SetSyncIndex(3);
    // Started after the emulator was silenced, so this camera has no frames to deliver from the
    // beginning.
    core->StartAllDevices();
    const QString expected = QStringLiteral("Camera 3: Not Receiving Frame Data");
    // Counts the rows whose caption is exactly the expected text; each comparison adds 0 or 1.
    auto rowsWith = [&](int section) {
        int n = 0;
        const CZelReportRecord& root = log->Section(section).Report().Model().Root();
        for (int i = 0; i < root.ChildCount(); ++i)
            n += root.Child(i)->Caption(CStatusLogRow::kMessage) == expected;
        return n;
    };
    // Joins the History captions for the failure message, to show what was logged instead.
    auto history = [&] {
        std::string texts;
        const CZelReportRecord& root = log->Section(CStatusLogPanel::kHistory).Report().Model().Root();
        for (int i = 0; i < root.ChildCount(); ++i)
            texts += root.Child(i)->Caption(CStatusLogRow::kMessage).toStdString() + "; ";
        return texts;
    };
    // Plays the application's tick: the health update posts the event, and the log update right
    // after it makes the row in the same pass. The wait asks for exactly one row, as repeated
    // reports of the same condition must share it.
    ASSERT_TRUE(TarvexTest::Eventually(
        [&] {
            core->UpdateHealthMonitors();
            log->UpdateLog();
            return rowsWith(CStatusLogPanel::kHistory) == 1;
        },
        std::chrono::seconds(20)))
        << "History: " << history();
    EXPECT_EQ(rowsWith(CStatusLogPanel::kCurrent), 1);
    PaneTest::SaveScreenshot(*log, QStringLiteral("StatusLogEmulated"));
    emulator->SetSilent(false);
}

}  // namespace
