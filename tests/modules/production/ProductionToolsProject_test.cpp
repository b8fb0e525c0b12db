// The hub test's settings travel with the project: the core, with the
// modules' sources linked in (the cModuleSource objects of ModuleSources.cpp),
// writes them into a project's module entries and a read of that project puts
// them back, also into a module whose pane shows them.

#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "camera/CameraManager.h"
#include "core/cSerializer.h"
#include "modules/ModuleSources.h"
#include "modules/production/cModuleEthernetProdTools.h"
#include "modules/production/cModuleProductionTools.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// A pane that counts the reloads the module asks of it.
class CountingPane : public cModuleProductionTools::Pane {
public:
    explicit CountingPane(int& reloads) : mReloads(reloads) {}
    void* NativeWindow() override { return this; }
    bool IsVisible() const override { return true; }
    void ReloadSettings() override { ++mReloads; }

private:
    int& mReloads;
};

TEST(ProductionToolsProject, TheHubTestSettingsAreSavedAndLoadedWithTheProject) {
    LinkApplicationModules();
    int reloads = 0;
    cModuleProductionTools::PaneFactory::Set([&](cModuleProductionTools&, void*) {
        return std::unique_ptr<cModulePaneView>(std::make_unique<CountingPane>(reloads));
    });
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{cAppCore::Instance()};
    auto* hub = dynamic_cast<cModuleProductionTools*>(core->FindModule(9));
    ASSERT_NE(hub, nullptr);
    // The Ethernet panel is a module of its own type: both tool panes find theirs.
    EXPECT_NE(dynamic_cast<cModuleEthernetProdTools*>(core->FindModule(17)), nullptr);
    EXPECT_EQ(dynamic_cast<cModuleEthernetProdTools*>(core->FindModule(13)), nullptr);
    ASSERT_NE(hub->CreatePaneWindow(nullptr), nullptr);

    hub->SetSettings(12.5, 59.9, 60.1);
    Fennick::Project project(*core);
    Core::cSerializer saved(16);
    ASSERT_EQ(project.Write(saved), 0);

    hub->SetSettings(60.0, 99.95, 100.05);
    ASSERT_EQ(project.Read(saved), 0);
    EXPECT_EQ(hub->TestLength(), 12.5);
    EXPECT_EQ(hub->LowRate(), 59.9);
    EXPECT_EQ(hub->HighRate(), 60.1);
    EXPECT_EQ(reloads, 1) << "the pane shows the loaded values";
    core.reset();
    cModuleProductionTools::PaneFactory::Set({});
}

}  // namespace
