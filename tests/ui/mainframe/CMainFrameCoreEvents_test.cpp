// The core's notifications that reach a module's pane: a change of the sync
// settings has the synchronisation pane read them again. The module is
// registered by the test itself (the program registers every module), so
// that the other tests' windows have none.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/core/cModuleFactory.h"
#include "modules/synchronization/cModuleSynchronization.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
