// The core's notifications that reach a module's pane or a dialog: a change
// of the sync settings has the synchronisation pane read them again; a camera
// connected without the hub it needs is warned of. The module is
// registered by the test itself (the program registers every module), so
// that the other tests' windows have none.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/core/cModuleFactory.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "modules/synchronization/cModuleSynchronization.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using namespace TarvexTest;

const MainFrameTestEnvironment kEnvironment;

class SynchronizationSource : public cModuleSource {
public:
    SynchronizationSource() : cModuleSource("cModuleSynchronization") {}
    cApplicationModule* CreateModule() override { return new cModuleSynchronization(); }
};

// The module's pane, counting the times it reads the settings again. Its
// window goes with the window's pane it is put in.
class CountingSyncPane : public cModuleSynchronization::Pane {
public:
    explicit CountingSyncPane(int& reloads) : mReloads(reloads) {}
    void* NativeWindow() override { return mWindow; }
    bool IsVisible() const override { return false; }
    void ReloadSettings() override { ++mReloads; }

private:
    int& mReloads;
    QWidget* mWindow = new QWidget;
};

TEST(CoreEvents, ASyncSettingsChangeHasTheSynchronisationPaneReadThemAgain) {
    static cModuleSource* const source = new SynchronizationSource();
    static_cast<void>(source);
    int reloads = 0;
    cModuleSynchronization::PaneFactory::Set(
        [&reloads](cModuleSynchronization&, void*) { return std::make_unique<CountingSyncPane>(reloads); });
    {
        WindowFixture fixture{kEnvironment.Path()};
        CMainFrame& window = *fixture.window;
        ASSERT_NE(window.Core().ModuleByID(6), nullptr);
        // No pass of the worker notifies the modules between the ticks.
        window.FrameWorker().Stop();
        fixture.Ticks(1);
        reloads = 0;
        window.OnSyncSettingsChanged();
        fixture.Ticks(1);
        EXPECT_EQ(reloads, 1);
        fixture.Ticks(1);
        EXPECT_EQ(reloads, 1);
    }
    cModuleSynchronization::PaneFactory::Set({});
}

// The rescan runs off the GUI thread; the warning comes on the GUI thread,
// once for the camera's connection.
TEST(CoreEvents, ACameraWithoutItsHubIsWarnedOfOnce) {
    WindowFixture fixture{kEnvironment.Path()};
    CMainFrame& window = *fixture.window;
    window.FrameWorker().Stop();
    CameraLibrary::CameraManager& cameras = *window.Core().CameraManager();
    CameraLibrary::Camera* device = cameras.CreateVirtualCamera(21, false, 5150);
    ASSERT_NE(device, nullptr);
    CameraLibrary::VirtualCameraInfo info;
    info.revision = 21;
    info.serial = 5150;
    device->InitializeVirtual(info);
    device->SetInitialized();
    device->SetHubType(0);
    ASSERT_TRUE(cameras.AddCamera(device));
    std::thread rescans([&window] {
        for (int i = 0; i < 2; ++i) {
            window.Core().LockFrameProcessing();
            window.Core().UpdateConnectedDevices();
            window.Core().UnlockFrameProcessing();
        }
    });
    rescans.join();
    EXPECT_TRUE(fixture.asker.asked.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(fixture.asker.asked.size(), 1u);
    const CZelTaskDialogConfig& warning = fixture.asker.asked[0];
    EXPECT_EQ(warning.windowTitle, QStringLiteral("Tamberel Warning"));
    EXPECT_EQ(warning.mainInstruction, QStringLiteral("Tamberel Connectivity"));
    EXPECT_EQ(warning.content, QStringLiteral("Tamberel cameras must be connected through an KalvHub v2."));
    EXPECT_EQ(warning.mainIcon, CZelTaskDialogConfig::Icon::Warning);
}

}  // namespace
