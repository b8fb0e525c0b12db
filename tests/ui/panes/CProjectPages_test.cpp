// The lower pane's property pages for the record selected in the project report.

#include "ui/panes/CProjectPanel.h"

#include "app/core/cAppCore.h"

#include "app/takes/LabelWarehouse.h"
#include "mocapcore/LabelGroup.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/app/RecordingTakeWriter.h"
#include "tests/app/TestRigidBody.h"
#include "tests/ui/panes/ProjectPanelTestSupport.h"
#include "ui/panes/CProjectPropGroup.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridItem.h"
#include "ui/widgets/CZelTabView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ProjectTest::ProjectFixture;

// The grid's items below its category, as "caption=value".
QStringList GridItems(CZelPropertyGrid& grid) {
    QStringList items;
    const CZelPropertyGridItem& root = grid.Root();
    // Without a category there is no Child(0) to read, so the list comes back empty. The tests
    // read it with value(i), which gives an empty string past the end, so a missing row fails a
    // comparison instead of stopping the run.
    if (root.ChildCount() == 0) return items;
    CZelPropertyGridItem* category = root.Child(0);
    for (int i = 0; i < category->ChildCount(); ++i) {
        items << category->Child(i)->Caption() + QLatin1Char('=') + category->Child(i)->ValueText();
    }
    return items;
}

// Looks only in the first category and matches the whole caption. A null result means the page has
// no such row, which the skeleton test uses to check that a row is absent.
CZelPropertyGridItem* GridItem(CZelPropertyGrid& grid, const QString& caption) {
    CZelPropertyGridItem* category = grid.Root().Child(0);
    for (int i = 0; category && i < category->ChildCount(); ++i) {
        if (category->Child(i)->Caption() == caption) return category->Child(i);
    }
    return nullptr;
}

// The three assets go into the core before MakePanel, so the panel's first tree already holds
// them. The tests count on the resulting order: Asset(0) is the rigid body, Asset(1) the skeleton,
// Asset(2) the marker set.
struct PageFixture : ProjectFixture {
    SkeletonSolver::CSkeleton* skeleton = nullptr;
    PageFixture() {
        TarvexTest::AddTestRigidBody(*core, 4, "Wand");
        skeleton = new SkeletonSolver::CSkeleton(9);
        skeleton->SetName("Walker");
        // The fixture keeps its bare pointer for later checks but never deletes the skeleton.
        core->AddSkeleton(skeleton);
        core->LabelWarehouse()->AddGroup(new MoCapCore::LabelGroup("Hands"));
        MakePanel();
        panel->SetLowerPaneHeight(330);
    }
    CProjectPropGroup& Pane() const { return *panel->PropGroup(); }
    // The cast is unchecked and the index must name an existing asset row. The row is fetched on
    // each call, so it is the right one after a rebuild too.
    CProjectRecord* Asset(int i) const { return static_cast<CProjectRecord*>(panel->AssetsGroup()->Child(i)); }
    void Select(CProjectRecord* record) {
        // Null stands for an empty selection, which the first case of the table needs to get the
        // "Project : None" caption.
        if (record) {
            panel->SelectRecords({record});
        } else {
            panel->SelectRecords({});
        }
    }
};

TEST(CProjectPages, EachKindGetsItsCaptionAndPages) {
    PageFixture f;
    struct Case {
        CProjectRecord* record;
        QString caption;
        QStringList pages;
        const char* shot;
    };
    // The records are fetched once, before the loop, which works because the loop only selects and
    // refills and never calls RebuildProjectTree.
    const Case cases[] = {
        {nullptr, QStringLiteral("Project : None"), {QStringLiteral("Properties")}, "ProjectPageProject"},
        {f.Row(f.alpha), QStringLiteral("Session : Alpha"), {QStringLiteral("Properties")}, "ProjectPageSession"},
        {f.Row(f.gappy), QStringLiteral("Take : Gappy"), {QStringLiteral("Properties"), QStringLiteral("Marker Data")},
         "ProjectPageTake"},
        {f.Asset(0), QStringLiteral("Rigid Body : Wand"), {QStringLiteral("Marker Set")}, "ProjectPageRigidBody"},
        {f.Asset(1), QStringLiteral("Skeleton : Walker"), {QStringLiteral("Properties"), QStringLiteral("Marker Set")},
         "ProjectPageSkeleton"},
        {f.Asset(2), QStringLiteral("MarkerSet : Hands"), {QStringLiteral("Marker Set")}, "ProjectPageMarkerSet"},
    };
    for (const Case& c : cases) {
        f.Select(c.record);
        // Other tests read the grid right after Select, so selecting alone fills the page. This
        // fills it once more, and the caption and page names must come out the same.
        f.panel->UpdatePropertyPage();
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(f.Pane().Caption()->Text(), c.caption);
        EXPECT_EQ(f.Pane().PageNames(), c.pages);
        PaneTest::SaveScreenshot(*f.panel, QString::fromLatin1(c.shot));
    }
    // The session page's path; two selected records keep the last page.
    f.Select(f.Row(f.alpha));
    // Each item reads "caption=value", so the section before the first '=' is the caption. The
    // path is compared only by its end, because its front depends on the test's folder.
    EXPECT_EQ(GridItems(*f.Pane().Grid()).value(0).section(QLatin1Char('='), 0, 0), QStringLiteral("Path"));
    EXPECT_TRUE(GridItems(*f.Pane().Grid()).value(0).endsWith(QStringLiteral("/project/Alpha/")));
    // Select without Clear adds Flat's row to the selection and leaves Alpha's in place, giving
    // the two records checked next.
    f.panel->Report()->selectionModel()->select(f.panel->Report()->Model().IndexOf(f.Row(f.flat)),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(f.panel->GetSelectedRecords().size(), 2);
    EXPECT_EQ(f.Pane().Caption()->Text(), QStringLiteral("Session : Alpha"));
}

TEST(CProjectPages, TakePageValues) {
    PageFixture f;
    // The current take lists the skeleton the core added; a rigid body too.
    f.empty->AddRigidBody(f.core->TrackableByID(4));
    f.panel->RebuildProjectTree();
    f.Select(f.Row(f.empty));
    QStringList items = GridItems(*f.Pane().Grid());
    // The rows are indexed directly below, so a short list must end the test here. Row 0 is the
    // name, 1 the file, 2 the assets and 5 the frames.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0], QStringLiteral("Name=Empty"));
    EXPECT_TRUE(items[1].endsWith(QStringLiteral("/project/Alpha/Empty.tak"))) << items[1].toStdString();
    // Wand comes first although Walker was in the take before it: rigid bodies are listed ahead of
    // skeletons, not in the order of adding.
    EXPECT_EQ(items[2], QStringLiteral("Assets=Wand, Walker"));
    f.Select(f.Row(f.gappy));
    EXPECT_EQ(GridItems(*f.Pane().Grid()).value(5), QStringLiteral("Frames=7"));
    // A take without data or assets: an empty range.
    MoCapCore::Take* blank = f.core->TakeManager()->CreateTake("Blank", false);
    // The new take gets its row from this rebuild, so Row(blank) has to come after it.
    f.panel->RebuildProjectTree();
    f.Select(f.Row(blank));
    // mid(2) drops the name and file rows and compares the four that are left.
    EXPECT_EQ(GridItems(*f.Pane().Grid()).mid(2),
              (QStringList{"Assets=", "Time Range=--", "Duration=0.00 secs", "Frames=0"}));
    // Outside edit mode the Properties page shows; in edit mode Marker Data.
    EXPECT_EQ(f.Pane().Tabs()->currentIndex(), 0);
    f.SetMode(MoCapCore::TimeManager::kModePaused);
    // The take is selected again after the mode change, so the tab is chosen under the new mode.
    f.Select(f.Row(blank));
    EXPECT_EQ(f.Pane().Tabs()->currentIndex(), 1);
}

// A take being recorded grows on the camera groups' threads: its 2D frames
// under the frame-processing lock, its markers under the live-frame lock. The
// page asked for while another thread holds one of them and writes shows what
// that thread wrote: it was read once the lock was free, not during the write.
TEST(CProjectPages, TheTakeBeingRecordedIsReadUnderTheLocksItsWritersHold) {
    PageFixture f;
    f.SetMode(MoCapCore::TimeManager::kModeRecording);
    MoCapCore::Take* take = f.core->TakeManager()->CurrentTake();
    ASSERT_NE(take, nullptr);
    ASSERT_TRUE(f.core->IsRecordingInto(take));
    f.panel->RebuildProjectTree();
    f.Select(f.Row(take));
    // Starting from zero shows that the counts below come from the writes.
    ASSERT_EQ(GridItems(*f.Pane().Grid()).value(5), QStringLiteral("Frames=0"));
    using TarvexTest::WriterLock;
    struct Case {
        WriterLock lock;
        std::function<void()> write;
        std::string frames;
    };
    // Both cases write into the same take, so their order matters. Keys 0 to 49 give 50 frames; 80
    // frames of 2D data on top give 80, the longer of the two and not the sum 130. Swapped, the
    // marker case would find 80 already there and miss its 50.
    const Case cases[] = {
        {WriterLock::kLiveFrame,
         [&] {
             std::vector<int> keys(50);
             for (int i = 0; i < 50; ++i) keys[i] = i;
             ProjectTest::AddMarker(*take, "Live", keys);
         },
         "Frames=50"},
        {WriterLock::kFrameProcessing, [&] { ProjectTest::Add2DData(*take, 80); }, "Frames=80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TarvexTest::WriterLockName(c.lock));
        // A page read before the write finished would still show the earlier count, 0 in the first
        // case and 50 in the second.
        TarvexTest::ReadWhileAWriterHolds(*f.core, c.lock, c.write, [&] { f.panel->RefreshPropertyPage(); });
        EXPECT_EQ(GridItems(*f.Pane().Grid()).value(5).toStdString(), c.frames);
    }
    f.SetMode(MoCapCore::TimeManager::kModeLive);
    EXPECT_FALSE(f.core->IsRecordingInto(take));
}

TEST(CProjectPages, SkeletonPageEditsTheSkeletonAndTheSolversOptions) {
    PageFixture f;
    f.Select(f.Asset(1));
    CZelPropertyGrid& grid = *f.Pane().Grid();
    ASSERT_NE(GridItem(grid, QStringLiteral("Name")), nullptr);
    EXPECT_EQ(GridItem(grid, QStringLiteral("Name"))->ValueText(), QStringLiteral("Walker"));
    EXPECT_EQ(GridItem(grid, QStringLiteral("Fix Swapped Finger Markers")), nullptr) << "no fingers in this template";
    CZelPropertyGridItem* interval = GridItem(grid, QStringLiteral("Find T Pose Interval(msec)"));
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->Number(), 100);
    interval->SetNumber(250);
    // The test calls the handler itself after setting the item; this call carries the new value to
    // the solver's settings.
    f.panel->OnPropertyValueChanged(interval);
    // The page shows milliseconds and the setting holds seconds: 250 / 1000 = 0.25.
    EXPECT_FLOAT_EQ(f.core->SkeletonSolver()->settings.FindTPoseInterval, 0.25f);
    CZelPropertyGridItem* method2 = GridItem(grid, QStringLiteral("Trajectorization Method 2"));
    method2->SetChecked(true);
    f.panel->OnPropertyValueChanged(method2);
    EXPECT_TRUE(f.core->SkeletonSolver()->settings.TrajectorizationMethod2);
    // An item without an identifier is read-only and changes nothing.
    CZelPropertyGridItem* gap = GridItem(grid, QStringLiteral("Marker Group Gap(cm)"));
    EXPECT_TRUE(gap->IsReadOnly());
    // The name is cut at the skeleton's field, and the report shows it.
    CZelPropertyGridItem* name = GridItem(grid, QStringLiteral("Name"));
    name->SetValueText(QString(60, QLatin1Char('n')));
    f.panel->OnPropertyValueChanged(name);
    // Of the 60 characters typed, 49 are kept.
    EXPECT_EQ(std::string(f.skeleton->name), std::string(49, 'n'));
    // The row is checked without a call to RebuildProjectTree in this test, so the edit alone must
    // bring the cut name into the report.
    EXPECT_EQ(f.Asset(1)->Caption(0), QString(49, QLatin1Char('n')));
}

TEST(CProjectPages, APageFilledAgainKeepsTheSelectedRow) {
    PageFixture f;
    f.Select(f.Asset(1));
    CZelPropertyGrid& grid = *f.Pane().Grid();
    grid.SelectItem(GridItem(grid, QStringLiteral("Find T Pose Interval(msec)")));
    // What the update tick does when the scene's nodes changed.
    f.panel->UpdatePropertyPage();
    // Without this check, a lost selection and a missing row would both be null and pass as equal
    // below.
    ASSERT_NE(grid.SelectedItem(), nullptr);
    // The row is looked up again by caption instead of being compared with a pointer from before
    // the refill, so the test holds even if the page makes new items.
    EXPECT_EQ(grid.SelectedItem(), GridItem(grid, QStringLiteral("Find T Pose Interval(msec)")));
}

}  // namespace
