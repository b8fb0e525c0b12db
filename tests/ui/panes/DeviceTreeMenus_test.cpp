// The device tree's camera menu is the main window's: a right click on a
// camera builds it, keeps the camera as the menu's target and routes the
// chosen item; on the device emulator's cameras the choice and a slider move
// reach the device, as do the super-user resets and the devices menu's
// "Reset Camera Frame Queues".

#include "app/cameras/TrackerCamera.h"
#include "app/core/SuperUserMode.h"
#include "camera/Camera.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"
#include "ui/mainframe/CMainFrameMenus.h"
#include "ui/panes/CDevicePanes.h"
#include "ui/panes/CResourcesPane.h"
#include "ui/widgets/ZelProfile.h"

#include <QMenu>
#include <QSettings>
#include <QSlider>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;

// A main window on the given core with the device panes added.
struct MenuWindow {
    // The window takes ownership of the core but only borrows the asker and the profile, so the
    // asker passed in must outlive this struct. With the timer off and the clock fixed at 100,
    // nothing advances by itself: tests call OnUpdateTick themselves.
    explicit MenuWindow(cAppCore* core, PaneTest::ScriptedAsker& asker, const std::string& folder) {
        profile = std::make_unique<QSettings>(QString::fromStdString(folder + "/menus-profile.ini"),
                                              ZelProfile::Format());
        CMainFrameSeams seams;
        seams.core = core;
        seams.ownsCore = true;
        seams.asker = &asker;
        seams.profile = profile.get();
        seams.clock = [] { return 100.0; };
        seams.runTimer = false;
        seams.createEngine = false;
        seams.createVoice = false;
        window = std::make_unique<CMainFrame>(seams);
        auto own = std::make_unique<CDevicePanes>(*window);
        // The raw pointer is taken before the move, since the window owns the panes afterwards. It
        // dangles once the window is reset.
        panes = own.get();
        window->AddPanes(std::move(own));
    }
    // Declared before the window, so it is destroyed after it; the window holds a plain pointer to
    // these settings.
    std::unique_ptr<QSettings> profile;
    std::unique_ptr<CMainFrame> window;
    CDevicePanes* panes = nullptr;
};

// Looks the action up by object name, so 42011 is sought as "command42011". findChild searches
// nested children too and returns null when no such item was built.
QAction* Item(const QMenu& menu, int id) {
    return menu.findChild<QAction*>(QStringLiteral("command%1").arg(id));
}

TEST(DeviceTreeMenus, RightClickOnACameraRunsTheWindowsCameraMenu) {
    PaneTest::UserFolders folders;
    CameraLibrary::CameraManager noBuses{{}};
    PaneTest::ScriptedAsker asker;
    MenuWindow w(new cAppCore(), asker, folders.Path());
    cAppCore& core = w.window->Core();
    TrackerCamera* first = core.CreateVirtualCamera(12, 31);
    TrackerCamera* second = core.CreateVirtualCamera(12, 32);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // No timer runs here, so the ticks are made by hand before the tree's rows are counted.
    for (int i = 0; i < 2; ++i) w.window->OnUpdateTick();
    CResourcesPane& tree = *w.panes->DeviceTree();
    ASSERT_EQ(tree.CamerasRoot()->childCount(), 2);

    QStringList titles;
    // The runner stands in for showing the pop-up: it receives the finished menu and returns the
    // action the user would have picked.
    w.window->Menus().SetMenuRunner([&](QMenu& menu, const QPoint&) {
        // value(0) yields null for an empty menu, which then records an empty title and fails the
        // comparison below instead of indexing past the end.
        titles.append(menu.actions().value(0) ? menu.actions()[0]->objectName() : QString());
        return Item(menu, 42011);  // "Show Field of View"
    });
    QTreeWidgetItem* item = tree.CamerasRoot()->child(1);
    TrackerCamera* clicked = core.CameraByID(tree.CameraIdOf(item));
    ASSERT_NE(clicked, nullptr);
    // The clicked camera is found through the row's own ID and the other one derived from it, so
    // the test does not depend on the rows following the order of creation.
    TrackerCamera* other = clicked == first ? second : first;
    tree.OnRightClick(item, QPoint(5, 5));
    // A single entry also shows that one right click ran the menu exactly once.
    EXPECT_EQ(titles, QStringList{QStringLiteral("cameraTitle")});
    EXPECT_TRUE(clicked->ShowFieldOfView());
    EXPECT_FALSE(other->ShowFieldOfView());
    // The menu is still held after the right click has returned, with the clicked camera's UID as
    // its target.
    ASSERT_NE(w.window->Menus().KeptMenu(), nullptr);
    EXPECT_EQ(w.window->Menus().KeptMenu()->cameraID, clicked->Device()->UID());
    w.window.reset();
}

class CameraMenuEndToEnd : public ::testing::Test {
protected:
    static constexpr int kCameras = 2;
    // Starts two emulated cameras on a test subnet and connects a real camera manager to them. The
    // ports and the adapter source are set first, because the rig and the Ethernet input manager
    // are created after them.
    void SetUp() override {
        TarvexTest::UseTestPorts();
        const std::string subnet = TarvexTest::TestSubnet(43);
        // Reports one adapter, address .10 on the test subnet, in place of the machine's own. The
        // subnet is captured by value because the function stays installed after SetUp returns.
        CameraLibrary::SetNetworkAdapterSource([subnet] {
            return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
        });
        auto scene = std::make_shared<S::Scene>(7, 100.0);
        scene->AddCameraRing(kCameras, 4.0, 2.0, {0, 1, 0}, 1000, E::EmulatedCameraIntrinsics(S::LensModel::Division),
                             E::EmulatedCameraIntrinsics(S::LensModel::Polynomial));
        E::SceneCameraRigOptions options;
        options.subnet = subnet;
        rig = std::make_unique<E::SceneCameraRig>(scene, options);
        ASSERT_TRUE(rig->Start());
        ethernet = CameraLibrary::InputManagerEthernet::Instance();
        cameras = std::make_unique<CameraLibrary::CameraManager>(
            std::vector<CameraLibrary::InputManager*>{ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        auto* core = new cAppCore();
        // The cameras turn up over the network in their own time, so the core is updated again on
        // each poll until both are counted. Only then does the window take the core over.
        ASSERT_TRUE(TarvexTest::Eventually(
            [&] {
                core->UpdateConnectedDevices();
                return core->CameraCount() == kCameras;
            },
            std::chrono::seconds(60)))
            << core->CameraCount() << " cameras";
        window = std::make_unique<MenuWindow>(core, asker, folders.Path());
    }
    // Runs even when SetUp stopped at a failed assertion, hence the check on the rig. The window
    // and its core go first, while the cameras they use still exist; the manager goes before the
    // Ethernet instance whose pointer it was given.
    void TearDown() override {
        SuperUserMode::ResetForTesting();
        window.reset();
        if (rig) rig->Kill();
        cameras.reset();
        CameraLibrary::InputManagerEthernet::Destroy();
        CameraLibrary::SetNetworkAdapterSource({});
    }
    // Pairs a core camera with its emulator by serial, since the two lists need not share an
    // order. Returns null when no serial matches, which callers must check.
    E::DeviceEmulator* EmulatorOf(TrackerCamera* camera) {
        for (int i = 0; i < rig->Count(); ++i) {
            if (rig->Serial(i) == camera->Device()->Serial()) return &rig->Emulator(i);
        }
        return nullptr;
    }

    PaneTest::UserFolders folders;
    PaneTest::ScriptedAsker asker;
    std::unique_ptr<E::SceneCameraRig> rig;
    CameraLibrary::InputManagerEthernet* ethernet = nullptr;
    std::unique_ptr<CameraLibrary::CameraManager> cameras;
    std::unique_ptr<MenuWindow> window;
};

// Reads four bytes as a little-endian number: 05 10 00 00 gives 0x1005. A packet too short for the
// field gives 0xFFFFFFFF, which equals none of the values awaited here. The top byte is cast
// before its shift, as shifting it as an int could reach the sign bit.
std::uint32_t Field(const E::Bytes& packet, std::size_t offset) {
    if (packet.size() < offset + 4) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(packet[offset] | packet[offset + 1] << 8 | packet[offset + 2] << 16) |
           static_cast<std::uint32_t>(packet[offset + 3]) << 24;
}

TEST_F(CameraMenuEndToEnd, MenuChoiceAndSliderReachTheEmulatedCamera) {
    constexpr std::uint16_t kThresholdCommand = 13, kVideoTypeCommand = 17;
    constexpr std::uint32_t kObjectModeCode = 0x1005;
    CMainFrame& frame = *window->window;
    for (int i = 0; i < 2; ++i) frame.OnUpdateTick();
    CResourcesPane& tree = *window->panes->DeviceTree();
    ASSERT_EQ(tree.CamerasRoot()->childCount(), kCameras);
    QTreeWidgetItem* item = tree.CamerasRoot()->child(0);
    TrackerCamera* camera = frame.Core().CameraByID(tree.CameraIdOf(item));
    ASSERT_NE(camera, nullptr);
    E::DeviceEmulator* emulator = EmulatorOf(camera);
    ASSERT_NE(emulator, nullptr);

    // The Ethernet camera's menu: no "Frame Rate" pop-up, its video types.
    bool sawFrameRate = true;
    frame.Menus().SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        // The flag starts true and is cleared only here, so the check below also fails if the
        // runner was never called.
        sawFrameRate = false;
        for (QAction* action : menu.actions())
            if (action->menu() && action->text() == QStringLiteral("Frame Rate")) sawFrameRate = true;
        auto* threshold = menu.findChild<QSlider*>(QStringLiteral("slider41905"));
        // Changing the value emits the slider's signal as a drag would, while the menu is still
        // open and before an item is chosen. If the slider is missing, the wait for 97 fails.
        if (threshold) threshold->setValue(97);
        return Item(menu, 36791);  // "Object Mode"
    });
    tree.OnRightClick(item, QPoint(5, 5));
    EXPECT_FALSE(sawFrameRate);
    // The device object holds the choice as video type 2, while the command sent to the camera
    // carries 0x1005 for it.
    EXPECT_EQ(camera->Device()->VideoType(), 2);
    EXPECT_TRUE(emulator->WaitUntil(
        [&] { return Field(emulator->LastCommand(kVideoTypeCommand), 4) == kObjectModeCode; }, 20000));
    EXPECT_TRUE(
        emulator->WaitUntil([&] { return Field(emulator->LastCommand(kThresholdCommand), 4) == 97; }, 20000));
}

TEST_F(CameraMenuEndToEnd, ResetsReachOnlyTheMenusCamera) {
    CMainFrame& frame = *window->window;
    for (int i = 0; i < 2; ++i) frame.OnUpdateTick();
    CResourcesPane& tree = *window->panes->DeviceTree();
    ASSERT_EQ(tree.CamerasRoot()->childCount(), kCameras);
    // Entered before the right clicks because each click builds its menu anew; TearDown leaves the
    // mode again.
    ASSERT_TRUE(SuperUserMode::Enter("vorq"));
    TrackerCamera* camera = frame.Core().CameraByID(tree.CameraIdOf(tree.CamerasRoot()->child(0)));
    TrackerCamera* other = frame.Core().CameraByID(tree.CameraIdOf(tree.CamerasRoot()->child(1)));
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(other, nullptr);
    E::DeviceEmulator* emulator = EmulatorOf(camera);
    E::DeviceEmulator* otherEmulator = EmulatorOf(other);
    ASSERT_NE(emulator, nullptr);
    ASSERT_NE(otherEmulator, nullptr);

    // The uneven counts tell the two commands apart: one hard and two soft resets are expected, so
    // swapped routing would give two and one.
    for (const int id : {42001, 42002, 42002}) {
        frame.Menus().SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
            QAction* item = Item(menu, id);
            EXPECT_NE(item, nullptr) << id;
            // A disabled item counts as no choice, so the reset totals would fall short and the
            // wait below would fail.
            return item && item->isEnabled() ? item : nullptr;
        });
        tree.OnRightClick(tree.CamerasRoot()->child(0), QPoint(5, 5));
    }
    EXPECT_TRUE(emulator->WaitUntil([&] { return emulator->HardResets() == 1 && emulator->SoftResets() == 2; }, 20000))
        << emulator->HardResets() << " hard, " << emulator->SoftResets() << " soft";
    // Checked after the first camera's resets have arrived, so a zero here is not merely a matter
    // of looking too early.
    EXPECT_EQ(otherEmulator->HardResets() + otherEmulator->SoftResets(), 0);
}

TEST_F(CameraMenuEndToEnd, ResetCameraFrameQueuesStopsAndRestartsEveryCamera) {
    constexpr std::uint16_t kStartCommand = 6;
    CMainFrame& frame = *window->window;
    for (int i = 0; i < 2; ++i) frame.OnUpdateTick();
    CResourcesPane& tree = *window->panes->DeviceTree();
    ASSERT_TRUE(SuperUserMode::Enter("vorq"));
    std::vector<E::DeviceEmulator*> emulators;
    std::vector<int> before;
    for (int i = 0; i < kCameras; ++i) {
        TrackerCamera* camera = frame.Core().CameraAt(i);
        ASSERT_NE(camera, nullptr);
        emulators.push_back(EmulatorOf(camera));
        ASSERT_NE(emulators.back(), nullptr);
        // The start sent on connecting must be in the baseline; counted late, it would pass for
        // part of the reset. Commands are recorded before they are acted on, so a started emulator
        // has already logged it.
        ASSERT_TRUE(emulators.back()->WaitUntil([&] { return emulators.back()->IsStarted(); }, 20000));
        before.push_back(emulators.back()->CountCommands(kStartCommand));
    }
    frame.Menus().SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* action : menu.actions())
            if (action->data().toInt() == CResourcesPane::kResetFrameQueues) return action;
        // The lambda returns a value, so a fatal ASSERT cannot be used in it; the failure is
        // recorded and null returned.
        ADD_FAILURE() << "no \"Reset Camera Frame Queues\" item";
        return nullptr;
    });
    // The click is on the root row, not on a camera, which brings up the devices menu.
    tree.OnRightClick(tree.CamerasRoot(), QPoint(5, 5));
    for (int i = 0; i < kCameras; ++i) {
        E::DeviceEmulator& emulator = *emulators[i];
        // A stop and a start, in that order, leave the camera running (the
        // emulator records a command before it acts on it).
        EXPECT_TRUE(emulator.WaitUntil(
            [&] {
                // Start and stop share one command code, with zero in the field meaning stop. With
                // one start before, the values go from 1 to 1, 0, 1: three entries, the last
                // nonzero and the one before it zero.
                std::vector<std::uint32_t> values;
                for (const E::ReceivedCommand& command : emulator.Commands())
                    if (command.code == kStartCommand) values.push_back(Field(command.bytes, 4));
                // The size test comes first and guarantees two entries before the last two are
                // read.
                return static_cast<int>(values.size()) >= before[i] + 2 && values.back() != 0 &&
                       values[values.size() - 2] == 0 && emulator.IsStarted();
            },
            20000))
            << "camera " << i;
    }
}

}  // namespace
