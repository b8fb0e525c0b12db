/*
 * Drives the settings pane of the current camera group the way a user's edits would and checks
 * what reaches the group's settings and what the grid then shows. A test builds a
 * GroupPaneFixture, finds a row by its caption, gives it a value and passes it to OnGridNotify,
 * then reads the result back from the core or from the pane. Changes made on the core's side show
 * after a rebuild, which a test asks for itself, directly or through Tick. Super-user mode is
 * shared by the whole process, so the fixture resets it at both ends.
 */
#include "ui/panes/cSyncGroupPane.h"

#include "app/cameras/SyncGroup.h"
#include "app/core/SuperUserMode.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridDescription.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

struct GroupPaneFixture : PaneTest::CoreFixture {
    std::unique_ptr<cSyncGroupPane> pane;
    // Mode and setting are put in place before the pane exists, so its first grid already has the
    // rows that belong to them. A test that changes them later has to rebuild the grid.
    explicit GroupPaneFixture(bool superUser = false, bool advanced = true) {
        // Clears a mode that an earlier test in the same process may have left on; without this
        // the row counts would depend on the test order.
        SuperUserMode::ResetForTesting();
        if (superUser) {
            EXPECT_TRUE(SuperUserMode::SetAccessCode("letmein"));
            EXPECT_TRUE(SuperUserMode::Enter("letmein"));
        }
        core->ApplicationSettings().ShowAdvancedSettings = advanced ? 1 : 0;
        pane = std::make_unique<cSyncGroupPane>(*core);
        // A fixed size gives the geometry checks and screenshots the same layout on each run, and
        // showing the pane is needed for isVisible to hold for its children.
        pane->resize(300, 600);
        pane->show();
    }
    // The pane goes here, in the derived destructor, while the base fixture's core still exists.
    ~GroupPaneFixture() {
        SuperUserMode::ResetForTesting();
        pane.reset();
    }
    // Null when the grid has no such row, which some tests expect. Look a row up again after a
    // rebuild rather than keeping the pointer.
    CZelPropertyGridItem* Item(const char* caption) { return pane->FindItem(QString::fromLatin1(caption)); }
    void Change(const char* caption, double value) {
        CZelPropertyGridItem* item = Item(caption);
        // A failed ASSERT returns from Change but not from the calling test, which goes on; the
        // caption in the message tells which row was missing.
        ASSERT_NE(item, nullptr) << caption;
        item->SetNumber(value);
        pane->OnGridNotify(cSyncGroupPane::kValueChanged, item);
    }
    // The main window's next tick after the core's notifications.
    void Tick() {
        pane->Refresh();
        pane->RebuildSettingsGrid();
    }
};

TEST(cSyncGroupPane, AChangeIsAppliedAtOnceAndRebuiltOnce) {
    GroupPaneFixture f;
    // The selected row differs from the edited one, so the check after the rebuild shows that the
    // selection was carried over and not merely set by the edit.
    f.pane->Grid().SelectItem(f.Item("Minimum Rays"));
    const int before = f.pane->RebuildCount();
    f.Change("Residual (mm)", 12.5);
    EXPECT_DOUBLE_EQ(f.core->CurrentCameraGroup()->GetSettings().residual, 12.5);
    // The edit leaves the skip flag set, yet one tick later the count is up by exactly one: the
    // change costs a single rebuild, neither none nor two.
    EXPECT_TRUE(f.pane->SkipRebuild());
    f.Tick();
    EXPECT_EQ(f.pane->RebuildCount(), before + 1);
    EXPECT_DOUBLE_EQ(f.Item("Residual (mm)")->Number(), 12.5);
    ASSERT_NE(f.pane->Grid().SelectedItem(), nullptr);
    EXPECT_EQ(f.pane->Grid().SelectedItem()->Caption(), QStringLiteral("Minimum Rays"));
    EXPECT_TRUE(f.pane->Grid().isExpanded(f.pane->Grid().IndexOf(f.Item("2D Object Filter"))));
    PaneTest::SaveScreenshot(*f.pane, QStringLiteral("CameraGroupPane"));
}

TEST(cSyncGroupPane, ThreadCountAppliesWithoutSkippingTheGroupsOwnRebuild) {
    // Super-user mode is needed, as the Thread Count row is absent without it.
    GroupPaneFixture f(true);
    ASSERT_NE(f.Item("Thread Count"), nullptr);
    const int before = f.pane->RebuildCount();
    f.Change("Thread Count", 50);
    // The slider's range holds: 50 becomes 20.
    EXPECT_EQ(f.core->CurrentCameraGroup()->GetSettings().threadCount, 20);
    // Unlike the residual, this change leaves the skip flag clear, so the very next rebuild has to
    // go through and be counted.
    EXPECT_FALSE(f.pane->SkipRebuild());
    f.pane->RebuildSettingsGrid();
    EXPECT_EQ(f.pane->RebuildCount(), before + 1);
}

TEST(cSyncGroupPane, FilterRowsByFilterTypeAndSuperUserMode) {
    for (bool superUser : {false, true}) {
        GroupPaneFixture f(superUser);
        const char* rows[6] = {"Min Thresholded Pixels", "Max Thresholded Pixels", "Circularity",
                               "Grayscale Floor", "Aspect Tolerance", "Object Margin"};
        // Looks the rows up by caption on each call, so the same lambda works before and after a
        // rebuild. It counts 3 of the 6 rows for a normal user, 6 for a super user and 0 with
        // filter type 0.
        auto shown = [&] {
            int n = 0;
            for (const char* row : rows) n += f.pane->IsItemShown(f.Item(row)) ? 1 : 0;
            return n;
        };
        EXPECT_EQ(shown(), superUser ? 6 : 3);
        EXPECT_EQ(f.Item("Thread Count") != nullptr, superUser);
        CZelPropertyGridItem* type = f.Item("Filter Type");
        type->SetChoiceValue(0);
        f.pane->OnGridNotify(cSyncGroupPane::kValueChanged, type);
        EXPECT_EQ(shown(), 0);
        EXPECT_EQ(f.core->CurrentCameraGroup()->GetSettings().filterType, 0);
        f.Tick();  // the same after a rebuild
        EXPECT_EQ(shown(), 0);
        // The tick rebuilt the grid, so the row is fetched anew instead of reusing the earlier
        // pointer.
        type = f.Item("Filter Type");
        type->SetChoiceValue(2);
        f.pane->OnGridNotify(cSyncGroupPane::kValueChanged, type);
        // No tick comes first: the notification by itself has to bring the rows back.
        EXPECT_EQ(shown(), superUser ? 6 : 3);
    }
}

TEST(cSyncGroupPane, CollapsedFilterStaysCollapsedAcrossAGroupChange) {
    GroupPaneFixture f;
    CZelPropertyGrid& grid = f.pane->Grid();
    // The row's index is asked for again after the rebuild below, since an index taken here
    // belongs to the rows as they are now.
    grid.collapse(grid.IndexOf(f.Item("2D Object Filter")));
    f.core->SetCurrentCameraGroup(1);
    f.pane->RebuildSettingsGrid();
    EXPECT_FALSE(grid.isExpanded(grid.IndexOf(f.Item("2D Object Filter"))));
    // The new group's values are shown.
    EXPECT_DOUBLE_EQ(f.Item("Residual (mm)")->Number(), f.core->CameraGroupAt(1)->GetSettings().residual);
}

TEST(cSyncGroupPane, AdvancedOptionsOnlyWithAdvancedSettings) {
    GroupPaneFixture f(false, false);
    EXPECT_EQ(f.Item("Advanced Options"), nullptr);
    // Writing the setting does not touch the grid; the section appears with the rebuild that
    // follows.
    f.core->ApplicationSettings().ShowAdvancedSettings = 1;
    f.pane->RebuildSettingsGrid();
    ASSERT_NE(f.Item("Advanced Options"), nullptr);
    // The new section starts collapsed, whereas the 2D Object Filter section starts expanded.
    EXPECT_FALSE(f.pane->Grid().isExpanded(f.pane->Grid().IndexOf(f.Item("Advanced Options"))));
}

TEST(cSyncGroupPane, EnableBoxAppliesTheRecord) {
    GroupPaneFixture f;
    f.pane->EnableBox().click();
    EXPECT_EQ(f.core->CurrentCameraGroup()->GetSettings().enabled, f.pane->EnableBox().isChecked() ? 1 : 0);
    // One click toggles the box, so ending checked means it began unchecked. Without this line the
    // comparison above would also pass if the click had done nothing.
    EXPECT_TRUE(f.pane->EnableBox().isChecked());
}

TEST(cSyncGroupPane, TheDescriptionAreaShowsTheSelectedRowsHelp) {
    GroupPaneFixture f(true);
    struct Row {
        const char* caption;
        const char* help;
    };
    // The order matters for the rows with empty help: Filter Type follows Thread Count, so text
    // left over from the previous row would fail the check.
    for (const Row& row : {
             Row{"Residual (mm)", "The maximum distance in millimeters between contributing camera rays."},
             Row{"Minimum Rays", "The minimum allowable ray count for marker reconstruction."},
             Row{"Maximum Calculation Time (ms)", "Maximum reconstruction time (ms)."},
             Row{"Thread Count", "Number of threads to perform calculation."},
             Row{"Filter Type", ""},
             Row{"Circularity", "The minimum allowable circularity (normalized circularity)."},
             Row{"Object Margin",
                 "The number of additional pixels beyond the thresholded region to process (pixels)."},
             Row{"Bound Reconstruction", "Ignore reconstructed 3D points outside of the reconstruction bounds."},
             Row{"Minimum X (meters)", ""},
             Row{"Realtime Speed Boost", "Speeds up the calculation of real time reconstruction."},
             Row{"Small Marker Optimization", "Improve reconstruction of smaller, crowded markers."},
         }) {
        CZelPropertyGridItem* item = f.Item(row.caption);
        ASSERT_NE(item, nullptr) << row.caption;
        f.pane->Grid().SelectItem(item);
        EXPECT_EQ(f.pane->Description().text(), QString::fromLatin1(row.help)) << row.caption;
    }
    // It sits under the grid, inside the group box, and the rebuild after a
    // change keeps the text with the selection.
    const QRect grid = f.pane->Grid().geometry();
    const QRect area = f.pane->Description().geometry();
    // QRect's bottom is top + height - 1, so the + 1 means that the two areas touch without gap or
    // overlap.
    EXPECT_EQ(area.top(), grid.bottom() + 1);
    EXPECT_EQ(area.height(), CZelPropertyGridDescription::kHeight);
    EXPECT_TRUE(f.pane->Description().isVisible());
    // The loop ended on another row, so the selection is set back to the row whose text is checked
    // after the rebuild.
    f.pane->Grid().SelectItem(f.Item("Residual (mm)"));
    f.Change("Residual (mm)", 11);
    f.Tick();
    EXPECT_EQ(f.pane->Description().text(),
              QStringLiteral("The maximum distance in millimeters between contributing camera rays."));
    PaneTest::SaveScreenshot(*f.pane, QStringLiteral("CameraGroupPaneHelp"));
}

}  // namespace
