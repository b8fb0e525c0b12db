/*
 * Checks that module sources end up in a fixed order in the factory, that modules are created by
 * index, and how a pane size is derived from what a module reports. A TestSource registers itself
 * with the factory passed to its constructor, and the factory later calls its CreateModule to get
 * a NamedModule. SourceOrder reads the resulting sequence back through the factory's own index.
 */
#include "app/core/cModuleFactory.h"

#include "app/core/cApplicationModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NamedModule : public cApplicationModule {
public:
    NamedModule(std::string name, int type) : mName(std::move(name)), mType(type) {}
    // The pointer refers to the module's own string, so it is valid only as long as the module
    // lives.
    const char* Name() override { return mName.c_str(); }
    int ModuleType() override { return mType; }

private:
    std::string mName;
    int mType;
};

// Stands in for a real module source. With declines set it returns null, which lets a test tell a
// refusing source from a missing one by index.
class TestSource : public cModuleSource {
public:
    TestSource(const char* moduleClass, cModuleFactory& factory, bool declines = false)
        : cModuleSource(moduleClass, factory), mDeclines(declines) {}
    cApplicationModule* CreateModule() override {
        return mDeclines ? nullptr : new NamedModule(ModuleClassName(), 0);
    }

private:
    bool mDeclines;
};

std::vector<std::string> SourceOrder(const cModuleFactory& factory) {
    std::vector<std::string> names;
    for (int i = 0; i < factory.SourceCount(); ++i) names.push_back(factory.Source(i)->ModuleClassName());
    return names;
}

TEST(cModuleFactory, KeepsTheFixedRegistrationOrderWhateverOrderSourcesArrive) {
    cModuleFactory factory;
    // Static initialisers run in link order; register in reverse and scattered.
    for (const char* name : {"cModuleSynchronization", "cModuleSomethingNew", "cModuleHistory",
                             "cModuleVexoCalibration", "cModuleBallTracker",
                             "cModuleVexoCalibration2", "cModuleProductionTools", "cModuleIdentify",
                             "cModuleEthernetProdTools", "cModuleAccuracyWand",
                             "cModuleCoordinateSystemTools", "cModuleLaterStill"}) {
        // Constructing the source is what registers it, so the pointer is not kept here.
        new TestSource(name, factory);
    }
    // Known names take their fixed places: cModuleVexoCalibration2 comes before
    // cModuleVexoCalibration although it arrived after it. The two unknown names,
    // cModuleSomethingNew and cModuleLaterStill, go to the end in order of arrival.
    EXPECT_EQ(SourceOrder(factory),
              (std::vector<std::string>{"cModuleHistory", "cModuleIdentify", "cModuleAccuracyWand",
                                        "cModuleBallTracker", "cModuleCoordinateSystemTools",
                                        "cModuleEthernetProdTools", "cModuleVexoCalibration2",
                                        "cModuleVexoCalibration", "cModuleProductionTools",
                                        "cModuleSynchronization", "cModuleSomethingNew",
                                        "cModuleLaterStill"}));
}

TEST(cModuleFactory, CreateModuleIsNullOutOfRangeAndWhenTheSourceDeclines) {
    cModuleFactory factory;
    new TestSource("cModuleHistory", factory);
    new TestSource("cModuleIdentify", factory, /*declines=*/true);
    // The caller owns the created module.
    std::unique_ptr<cApplicationModule> first(factory.CreateModule(0));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Name(), "cModuleHistory");
    // Index 1 has a source that declines, 2 is one past the end and -1 lies before the start. A
    // caller gets null for all three and must check for it.
    EXPECT_EQ(factory.CreateModule(1), nullptr);
    EXPECT_EQ(factory.CreateModule(2), nullptr);
    EXPECT_EQ(factory.CreateModule(-1), nullptr);
}

TEST(cApplicationModule, BaseModuleDefaultsAndPaneSizes) {
    cApplicationModule module;
    EXPECT_STREQ(module.Name(), "Base Application Module");
    EXPECT_STREQ(module.Version(), "1.00");
    EXPECT_EQ(module.ModuleType(), 0);
    EXPECT_FALSE(module.HasPane());
    EXPECT_EQ(module.MaxPaneWidth(), 100000);
    EXPECT_EQ(module.MaxPaneHeight(), 100000);
    const cModulePaneSize size = ModulePaneSize(module);
    EXPECT_EQ(size.width, 260);
    EXPECT_EQ(size.height, 400);
    EXPECT_EQ(size.minimumWidth, 220);
    EXPECT_EQ(size.minimumHeight, 250);
    // The module itself allows 100000, but the pane size caps both maximums at 10000.
    EXPECT_EQ(size.maximumWidth, 10000);
    EXPECT_EQ(size.maximumHeight, 10000);
}

TEST(cApplicationModule, PaneOfAModuleWithItsOwnSize) {
    // The overrides are private here, which does no harm, as they are called virtually through the
    // base class.
    class Sized : public cApplicationModule {
        int PaneWidth() override { return 300; }
        int PaneHeight() override { return 0; }
        int MaxPaneWidth() override { return 640; }
    } module;
    const cModulePaneSize size = ModulePaneSize(module);
    EXPECT_EQ(size.width, 300);
    EXPECT_EQ(size.height, 0);
    // The minimum width rises from 220 to the module's own 300, so it does not fall below the
    // requested width. A height of 0 is passed on as it is, beside the usual minimum of 250, and a
    // maximum of 640 is under the cap and stays.
    EXPECT_EQ(size.minimumWidth, 300);
    EXPECT_EQ(size.minimumHeight, 250);
    EXPECT_EQ(size.maximumWidth, 640);
}

}  // namespace
