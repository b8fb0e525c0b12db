/*
 * Fills a core fixture with cameras, builds the device tree pane on it and reads back item
 * captions, menu contents and blink times; a separate parameterised test checks the USB location
 * text against a folder tree built on disk. The pane hands its menus to a recording object, so a
 * test can compare command ids after a right click. Cameras added before the pane is made show up
 * in its first build, while the test that adds them later calls RebuildDeviceTree before it reads
 * the tree again.
 */
#include "ui/panes/CResourcesPane.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/SuperUserMode.h"
#include "camera/Camera.h"
#include "mocapcore/TimeManager.h"
#include "tests/ui/panes/PaneTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Stands in for the real menu code and keeps a log of the calls. A camera's menu leaves a UID in
// built when it is constructed and an entry in shown when it is displayed, so tests can tell the
// two steps apart.
struct RecordingMenus : IDeviceTreeMenus {
    void BuildCameraContextMenu(QMenu& menu, TrackerCamera& camera) override {
        built.push_back(camera.Device()->UID());
        menu.addAction(QStringLiteral("Camera"));
    }
    void AddSuperUserMenu(QMenu& menu, CameraLibrary::Camera& device) override { superUser.push_back(device.UID()); }
    void ShowContextMenu(QMenu& menu, const QPoint&) override {
        QStringList texts;
        QList<int> ids;
        // Separators are skipped so the expected lists hold commands alone. An action without
        // data, such as the "Camera" one added above, is recorded with id 0.
        for (QAction* action : menu.actions()) {
            if (action->isSeparator()) continue;
            texts << action->text();
            ids << action->data().toInt();
        }
        // The pane passes the clicked item's ids as dynamic properties of the menu. A property
        // that was not set reads as 0 here.
        shown.push_back({texts, ids, menu.property(CResourcesPane::kCameraIdProperty).toInt(),
                         menu.property(CResourcesPane::kDeviceIdProperty).toInt()});
    }
    struct Shown {
        QStringList texts;
        QList<int> ids;
        int cameraId, deviceId;
    };
    std::vector<int> built, superUser;
    std::vector<Shown> shown;
};

struct TreeFixture : PaneTest::CoreFixture {
    RecordingMenus menus;
    std::unique_ptr<CResourcesPane> pane;
    // Separate from construction, so that a test can add cameras and set their sync indices before
    // the tree is first built.
    void MakePane() {
        pane = std::make_unique<CResourcesPane>(*core, menus);
        pane->resize(300, 400);
        pane->show();
    }
    // Super user mode outlives the fixture object, so it is reset here or later tests would see
    // the longer menus. The pane is dropped in the body because it refers to the core, which
    // belongs to the base class and is destroyed afterwards.
    ~TreeFixture() {
        SuperUserMode::ResetForTesting();
        pane.reset();
    }
};

TEST(CResourcesPane, EmptyRootsReadWithoutCounts) {
    TreeFixture f;
    f.MakePane();
    EXPECT_EQ(f.pane->CamerasRoot()->text(0), QStringLiteral("Cameras"));
    EXPECT_EQ(f.pane->DevicesRoot()->text(0), QStringLiteral("Devices"));
    EXPECT_EQ(f.pane->ConnectionRoot()->text(0), QStringLiteral("Devices By Connection"));
    // The four connection items are fixed and exist without a device; the tests reach them by
    // index.
    EXPECT_EQ(f.pane->ConnectionRoot()->childCount(), 4);
}

TEST(CResourcesPane, CamerasOrderedBySyncIndexUnderCamerasAndVirtual) {
    TreeFixture f;
    // The cameras are added in the order 3, 1, unnumbered, 2, so a tree that kept insertion order
    // would fail.
    TrackerCamera* c3 = f.AddCamera(12, 31);
    TrackerCamera* c1 = f.AddCamera(12, 11);
    TrackerCamera* unnumbered = f.AddCamera(12, 99);
    TrackerCamera* c2 = f.AddCamera(12, 21);
    c3->SetSyncIndex(3);
    c1->SetSyncIndex(1);
    c2->SetSyncIndex(2);
    unnumbered->ClearSyncIndex();
    f.MakePane();
    QTreeWidgetItem* cameras = f.pane->CamerasRoot();
    EXPECT_EQ(cameras->text(0), QStringLiteral("Cameras (4)"));
    ASSERT_EQ(cameras->childCount(), 4);
    auto name = [](TrackerCamera* c) { return QString::fromLocal8Bit(c->Device()->Name()); };
    // A camera without a sync index sorts before the numbered ones and gets no "n: " prefix.
    EXPECT_EQ(cameras->child(0)->text(0), name(unnumbered));
    EXPECT_EQ(cameras->child(1)->text(0), QStringLiteral("1: ") + name(c1));
    EXPECT_EQ(cameras->child(2)->text(0), QStringLiteral("2: ") + name(c2));
    EXPECT_EQ(cameras->child(3)->text(0), QStringLiteral("3: ") + name(c3));
    // Virtual cameras appear again under "Virtual" (connection item 3).
    QTreeWidgetItem* virtualItem = f.pane->ConnectionRoot()->child(2);
    EXPECT_EQ(virtualItem->text(0), QStringLiteral("Virtual"));
    EXPECT_EQ(virtualItem->childCount(), 4);
    // CameraIdOf leads from a tree item back to the camera's UID, independent of the caption.
    EXPECT_EQ(f.pane->CameraIdOf(cameras->child(1)), c1->Device()->UID());
    PaneTest::SaveScreenshot(*f.pane, QStringLiteral("DeviceTreePane"));

    // A left click makes the camera blink.
    EXPECT_EQ(c2->IdentifyTime(), 0.0);
    // Row 2 is c2, because the unnumbered camera takes row 0. The check on c1 shows that the click
    // does not spread to its neighbours.
    f.pane->OnLeftClick(cameras->child(2));
    EXPECT_GT(c2->IdentifyTime(), 0.0);
    EXPECT_EQ(c1->IdentifyTime(), 0.0);
}

TEST(CResourcesPane, ExpansionIsRememberedAndPlaybackFreezesTheTree) {
    TreeFixture f;
    f.AddCamera(12, 1);
    f.MakePane();
    // The root is collapsed before the rebuild, which replaces the camera items and must carry
    // this state over.
    f.pane->CamerasRoot()->setExpanded(false);
    f.AddCamera(12, 2);
    f.pane->RebuildDeviceTree();
    EXPECT_EQ(f.pane->CamerasRoot()->text(0), QStringLiteral("Cameras (2)"));
    EXPECT_FALSE(f.pane->CamerasRoot()->isExpanded());

    f.core->TimeManager()->Pause(false);
    // Confirms the precondition: outside the paused mode the rebuild below would be expected to
    // count the third camera.
    ASSERT_EQ(f.core->TimeManager()->GetMode(), MoCapCore::TimeManager::kModePaused);
    f.AddCamera(12, 3);
    f.pane->RebuildDeviceTree();
    // Three cameras exist by now, but the rebuild left the tree as it was, so the caption still
    // says 2.
    EXPECT_EQ(f.pane->CamerasRoot()->text(0), QStringLiteral("Cameras (2)"));
}

TEST(CResourcesPane, MenusCarryTheirCommandsAndIds) {
    TreeFixture f;
    TrackerCamera* camera = f.AddCamera(12, 1);
    f.MakePane();
    f.pane->OnRightClick(f.pane->CamerasRoot(), {});
    ASSERT_EQ(f.menus.shown.size(), 1u);
    EXPECT_EQ(f.menus.shown[0].ids, (QList<int>{CResourcesPane::kOpenFile}));
    EXPECT_EQ(f.menus.shown[0].texts, (QStringList{QStringLiteral("Open File...")}));

    // The code has to be set before Enter can match it. Both calls are asserted because the longer
    // menu expected below depends on them.
    ASSERT_TRUE(SuperUserMode::SetAccessCode("letmein"));
    ASSERT_TRUE(SuperUserMode::Enter("letmein"));
    f.pane->OnRightClick(f.pane->CamerasRoot(), {});
    EXPECT_EQ(f.menus.shown[1].ids, (QList<int>{CResourcesPane::kOpenFile, CResourcesPane::kAddCameraFromFile,
                                                CResourcesPane::kRecordAllCameras, CResourcesPane::kResetFrameQueues}));
    EXPECT_EQ(f.menus.shown[1].texts[2], QStringLiteral("Record All Cameras..."));

    f.pane->OnRightClick(f.pane->CamerasRoot()->child(0), {});
    ASSERT_EQ(f.menus.shown.size(), 3u);
    EXPECT_EQ(f.menus.shown[2].cameraId, camera->Device()->UID());
    // Exactly one UID: the two clicks on the root did not go through the camera menu builder.
    EXPECT_EQ(f.menus.built, (std::vector<int>{camera->Device()->UID()}));
    // Connection items and "Devices By Connection" have no menu.
    f.pane->OnRightClick(f.pane->ConnectionRoot(), {});
    f.pane->OnRightClick(f.pane->ConnectionRoot()->child(0), {});
    // The count is unchanged from before the two clicks, which proves that no menu was shown, not
    // even an empty one.
    EXPECT_EQ(f.menus.shown.size(), 3u);
}

// ---- the USB path from sysfs ----

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    // Makes the parent folders as needed, so callers can name deep paths in any order.
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next step. The newline mirrors sysfs attributes; the expected texts contain none, so the
    // reader has to drop it.
    std::ofstream(path) << text << "\n";
}

// One lookup: the device path that goes in and the complete location text that must come out, with
// the camera's name as its last part.
struct UsbCase {
    const char* name;
    const char* devicePath;
    const char* expected;
};

class UsbPath : public ::testing::TestWithParam<UsbCase> {};

TEST_P(UsbPath, FromAFakeSysfsTree) {
    namespace fs = std::filesystem;
    TarvexTest::TempFolder folder("tarvex-sysfs");
    const fs::path root = folder.Path();
    const fs::path controller = root / "devices/pci0000:00/0000:00:1d.7";
    WriteFile(controller / "class", "0x0c0320");
    // This value returns in the expected texts as "1E26", in upper case and without the 0x.
    WriteFile(controller / "device", "0x1e26");
    const fs::path roothub = controller / "usb2";
    WriteFile(roothub / "product", "EHCI Host Controller");
    // Hubs nest as folders, so the chain of hubs is found by going up from the device. The product
    // text of the device itself does not appear in the result; the name given by the caller takes
    // that place.
    WriteFile(roothub / "2-1/product", "Camera Hub A");
    WriteFile(roothub / "2-1/2-1.4/product", "Camera Hub B");
    WriteFile(roothub / "2-1/2-1.4/2-1.4.2/product", "Lumet R2");
    WriteFile(roothub / "2-3/product", "Direct");
    fs::create_directories(root / "bus/usb/devices");
    // As in the real sysfs, the bus folder holds links. The name between "usb:" and "#" picks the
    // link, and its target must be resolved, since the hubs are parents of the target and not of
    // the link.
    fs::create_directory_symlink(roothub / "2-1/2-1.4/2-1.4.2", root / "bus/usb/devices/2-1.4.2");
    fs::create_directory_symlink(roothub / "2-3", root / "bus/usb/devices/2-3");
    const UsbCase& c = GetParam();
    EXPECT_EQ(CResourcesPane::UsbLocationText(root.string(), c.devicePath, QStringLiteral("Camera 7")),
              QString::fromLatin1(c.expected));
}

// In TwoHubs, 2-1.4.2 lies below 2-1.4 (Hub B) and 2-1 (Hub A), and the text lists them from the
// controller down. With no matching device the result is the bare camera name. The case names
// become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Trees, UsbPath,
    ::testing::Values(UsbCase{"TwoHubs", "usb:2-1.4.2#vid_1234&pid_0011", "USB EHCI 1E26\\Camera Hub A\\Camera Hub B\\Camera 7"},
                      UsbCase{"DirectOnTheRootHub", "usb:2-3#vid_1234&pid_0011", "USB EHCI 1E26\\Camera 7"},
                      UsbCase{"UnknownDevice", "usb:5-9#vid_1234&pid_0011", "Camera 7"},
                      // A path that could lead out of the tree names nothing.
                      UsbCase{"NotADevicePath", "usb:../../etc#vid_1234", "Camera 7"},
                      UsbCase{"Empty", "", "Camera 7"}),
    [](const ::testing::TestParamInfo<UsbCase>& info) { return std::string(info.param.name); });

}  // namespace
