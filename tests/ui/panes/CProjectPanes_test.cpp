#include "ui/panes/CProjectPanes.h"

#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "tests/ui/panes/PanesWindow.h"
#include "ui/widgets/ZelProfile.h"

#include <QDockWidget>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// A main window on a core of its own with the project panel added.
using WindowFixture = PaneTest::PanesWindow<CProjectPanes>;

TEST(CProjectPanes, PanelSitsInTheProjectDockAndRebuildsOnTheTickAfterTakesChanged) {
    WindowFixture f;
    CProjectPanel* panel = f.panes->Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(f.window->Pane(CProjectPanes::kProjectDock)->isAncestorOf(panel));
    MoCapCore::TakeManager& takes = *f.core->TakeManager();
    MoCapCore::Take* take = takes.CreateTake("From the core", false);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(panel->TakeRecord(take->ID()), nullptr);
    f.window->OnUpdateTick();
    ASSERT_NE(panel->TakeRecord(take->ID()), nullptr);
    EXPECT_EQ(panel->TakeRecord(take->ID())->Caption(0), QStringLiteral("From the core"));
    EXPECT_EQ(f.panes->ProjectFilePath(), std::string());
    // The window closes with the panel still listening: no call reaches it
    // after the core has gone.
    f.window->close();
}

TEST(CProjectPanes, TakeAndSkeletonExportsReachTheWindowsExportCommands) {
    WindowFixture f;
    CProjectPanel* panel = f.panes->Panel();
    MoCapCore::Take* take = f.core->TakeManager()->CreateTake("Raw", false);
    ASSERT_NE(take, nullptr);
    f.window->OnUpdateTick();
    ASSERT_NE(panel->TakeRecord(take->ID()), nullptr);
    // The take holds no data: each export refuses it with its own message,
    // which shows that the panel's command reached the window's.
    struct Row {
        int command;
        const char* message;
    };
    for (const Row& row : {Row{CProjectPanel::kExportTrackingData, "Take needs to be trajectorized first."},
                           Row{CProjectPanel::kExportVideo, "Take does not contain scene video."},
                           Row{CProjectPanel::kExportSkeleton, "Please select skeletons to export."}}) {
        SCOPED_TRACE(row.message);
        f.asker.asked.clear();
        panel->SelectRecords({panel->TakeRecord(take->ID())});
        panel->RunCommand(row.command);
        ASSERT_EQ(f.asker.asked.size(), 1u);
        EXPECT_EQ(f.asker.asked[0].content, QString::fromLatin1(row.message));
    }
    f.window->close();
}

}  // namespace
