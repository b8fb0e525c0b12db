// The "Application Settings" pane's option grids on a window with a core of
// its own: rows, defaults and bindings, the notification's special rows, the
// selected skeletons' copy, and the tick's rebuild and refresh.

#include "ui/mainframe/CMainFrameOptionGrids.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/SuperUserMode.h"
#include "camera/Camera.h"
#include "core/DisplaySettings.h"
#include "skeleton/CSkeleton.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMouseEvent>
#include <QTabWidget>

#include <gtest/gtest.h>
#include "tests/support/TestPaths.h"

namespace {

using Item = CZelPropertyGridItem;

// Built once and kept until the process ends. As the tests share its path, settings stored by one
// window are loaded by the next, which is why the fixture resets the records.
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

// Every row as "Category/Row=value", in grid order (categories alone as
// "Category").
QStringList Rows(const CZelPropertyGrid& grid) {
    QStringList rows;
    // Only two levels are walked, the categories and their direct rows. A category without rows
    // still adds its caption, so an empty one shows up in a comparison too.
    for (int c = 0; c < grid.Root().ChildCount(); ++c) {
        const Item* category = grid.Root().Child(c);
        rows << category->Caption();
        for (int r = 0; r < category->ChildCount(); ++r) {
            const Item* row = category->Child(r);
            rows << category->Caption() + QLatin1Char('/') + row->Caption() + QLatin1Char('=') + row->ValueText();
        }
    }
    return rows;
}

QStringList Categories(const CZelPropertyGrid& grid) {
    QStringList names;
    for (int c = 0; c < grid.Root().ChildCount(); ++c) names << grid.Root().Child(c)->Caption();
    return names;
}

class OptionGrids : public ::testing::Test {
protected:
    void SetUp() override {
        fixture = std::make_unique<TarvexTest::WindowFixture>(Environment().Path());
        // The records load what earlier windows stored: start from the defaults.
        ResetRecords();
        // Has to follow the reset. The rows take their values from the records when they are
        // built, and a field changed later shows only after a refresh or rebuild.
        Grids().CreateOptionsPane();
    }
    void TearDown() override {
        // The mode belongs to the process and not to the window, so leaving it on would add rows
        // to the grids of later tests.
        SuperUserMode::ResetForTesting();
        ResetRecords();  // stored again when the core goes
        fixture.reset();
    }
    void ResetRecords() {
        // Assigning through the values type replaces just the stored values with their defaults
        // and leaves the rest of the settings object as it is.
        static_cast<cDisplayValues&>(Core().DisplaySettings()) = cDisplayValues{};
        static_cast<cApplicationValues&>(Core().ApplicationSettings()) = cApplicationValues{};
    }
    cAppCore& Core() { return fixture->window->Core(); }
    CMainFrameOptionGrids& Grids() { return fixture->window->OptionGrids(); }
    CZelPropertyGrid& Display() { return *Grids().DisplayGrid(); }
    CZelPropertyGrid& Options() { return *Grids().ApplicationGrid(); }
    // Looks the row up anew on each call, since a rebuild replaces the items and a pointer kept
    // from before would be stale. A missing row is reported here but still returned as null; Edit
    // and ClickValue stop at their own check then.
    Item* Row(CZelPropertyGrid& grid, const char* category, const char* row) {
        Item* item = CMainFrameOptionGrids::FindRow(grid, QString::fromLatin1(category), QString::fromLatin1(row));
        EXPECT_NE(item, nullptr) << category << "/" << row;
        return item;
    }
    // What the grid does after the user changed a value in place.
    template <typename Change>
    void Edit(CZelPropertyGrid& grid, Item* item, Change change) {
        ASSERT_NE(item, nullptr);
        // Changing the item alone writes no setting. The handlers act on the signal sent next.
        change(*item);
        // The handlers run before this returns and may rebuild the grid, so the item must not be
        // used afterwards.
        emit grid.ValueChanged(item);
    }
    // A real click on a check row's value.
    void ClickValue(CZelPropertyGrid& grid, Item* item) {
        ASSERT_NE(item, nullptr);
        // Tall enough to hold the rows without much scrolling; scrollTo then makes sure the wanted
        // one lies in the viewport before its rectangle is taken.
        grid.resize(300, 2000);
        grid.show();
        grid.scrollTo(grid.IndexOf(item));
        const QRect row = grid.ItemRect(item);
        // Twenty pixels right of the divider is inside the value column, and half the row's height
        // keeps the point clear of its neighbours.
        const QPointF at(grid.DividerPosition() + 20, row.center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // Sent and not posted, so the grid has handled the press before the release is made.
        QApplication::sendEvent(grid.viewport(), &press);
        // The button set is empty here, because it describes the state after the event, when the
        // left button is already up.
        QMouseEvent release(QEvent::MouseButtonRelease, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &release);
    }
    SkeletonSolver::CSkeleton* AddSkeleton(int id, bool selected) {
        auto* skeleton = new SkeletonSolver::CSkeleton(id);
        EXPECT_TRUE(skeleton->CreateBones(1, 1.8f));
        // Set before the skeleton is added and without any notification. The tests therefore
        // rebuild the grid or tick the window to make the selection show.
        skeleton->selected = selected;
        // The core takes the pointer over and the tests never delete it. They use it only while
        // the fixture, and with it the core, exists.
        Core().AddSkeleton(skeleton);
        return skeleton;
    }

    std::unique_ptr<TarvexTest::WindowFixture> fixture;
};

TEST_F(OptionGrids, PaneHoldsBothGridsWithEveryRowAtItsDefault) {
    QDockWidget* pane = fixture->window->Pane(4004);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Application Settings"));
    QTabWidget* tabs = Grids().Tabs();
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(pane->isAncestorOf(tabs));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Options"));
    EXPECT_EQ(tabs->widget(0), &Options());
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Display"));
    EXPECT_EQ(tabs->widget(1), &Display());

    // The whole list is compared, so a missing, extra or moved row fails as well as a wrong
    // default.
    const QStringList options = {
        "Application Options",
        "Application Options/Track Selected Markers=True",
        "Application Options/Right Handed System=True",
        "Application Options/Active Marker Labeling=False",
        "Application Options/Show Advanced Settings=True",
        "Interface: 2D Viewport",
        "Interface: 2D Viewport/Left Mouse Button=Draw Mask",
        "Interface: 2D Viewport/Middle Mouse Button=Pan Viewport",
        "Interface: 3D Viewport",
        "Interface: 3D Viewport/Left Mouse Button=Select",
        "Interface: 3D Viewport/Middle Mouse Button=Pan Viewport",
        "Interface: 3D Viewport/Right Mouse Button=Rotate Viewport",
        "Interface: 3D Viewport/Pan Sensitivity=100.00",
        "Interface: 3D Viewport/Rotate Sensitivity=100.00",
        "Interface: 3D Viewport/Invert Pan=False",
        "Interface: 3D Viewport/Invert Rotate=False",
        "Interface: 3D Viewport/Zoom To Mouse=True",
        "Camera Button",
        "Camera Button/Switch To MJPEG=True",
        "Camera Button/Boost Exposure=True",
        "Camera Button/Aiming Crosshairs=True",
        "Camera Status Ring",
        "Camera Status Ring/Live Color=0, 2, 4",
        "Camera Status Ring/Recording Color=10, 0, 0",
        "Camera Status Ring/Playback Color=0, 0, 0",
        "Camera Status Ring/Selection Color=50, 30, 0",
        "Networking",
        "Networking/LLDP (PoE+) Detection=Automatic",
    };
    EXPECT_EQ(Rows(Options()), options);

    // No skeleton is added in this test, so the first category holds only its placeholder row,
    // whose value is empty.
    const QStringList display = {
        "Selected Skeleton Options",
        "Selected Skeleton Options/No Skeleton Selected=",
        "2D Display Options",
        "2D Display Options/Camera Info Overlay=True",
        "2D Display Options/Verbose Camera Info=False",
        "2D Display Options/Camera Health Info=False",
        "2D Display Options/Camera Reticle=False",
        "2D Display Options/Backproject Markers=True",
        "2D Display Options/Object Filter=True",
        "2D Display Options/Object Centroids=False",
        "2D Display Options/Object Extents=False",
        "2D Display Options/Object Coordinates=False",
        "2D Display Options/Object Aspect Ratio=False",
        "2D Display Options/Object Size=False",
        "2D Display Options/Object Circularity=False",
        "2D Display Options/Object Label=False",
        "2D Display Options/Pixel Inspection=False",
        "2D Display Options/Visual FPS Target=65.00",
        "2D Display Options/Background Color=60, 60, 60",
        "Distortion Map",
        "Distortion Map/Show Distortion=False",
        "Distortion Map/Overlay Color=204, 255, 102",
        "Distortion Map/Overlay Transparency=10.00",
        "Distortion Map/Overlay Resolution=40.00",
        "Distortion Map/Show as Predistortion=False",
        "Multi-Camera 2D Display",
        "Multi-Camera 2D Display/Display Mode=Automatic LOD",
        "Multi-Camera 2D Display/Pane Gap=12.00",
        "Multi-Camera 2D Display/LOD Threshold=40.00",
        "Multi-Camera 2D Display/Raster Priority=1.00",
        "3D Display Options",
        "3D Display Options/Camera Names=True",
        "3D Display Options/Text Size=60.00",
        "3D Display Options/Solid Camera=True",
        // No marker-history module here: its two rows are absent.
        "3D Display Options/Show Marker Count=False",
        "3D Display Options/Show Marker Labels=False",
        "3D Display Options/Display Mode=Camera Number",
        "3D Display Options/Marker Diameter=Calculate",
        "3D Display Options/Diameter (mm)=12.0",
        "3D Display Options/Background Color=0, 0, 0",
        "3D Display Options/Fog Effect=True",
        "3D Display Options/Tarvex Logo=False",
        "3D Display Options/Grid Color=255, 255, 255",
        "3D Display Options/Grid Transparency=100.00",
        "3D Display Options/Grid Size=30.00",
        "3D Display Options/Video Overlay Display FPS=30.00",
        "Ray Options",
        "Ray Options/Tracked Rays=True",
        "Ray Options/Untracked Rays=False",
        "Ray Options/Missing Rays=False",
        "Ray Options/Maximum Displayed Rays=512",
        "Ray Options/Tracked Ray Color=0, 255, 0",
        "Ray Options/Untracked Ray Color=255, 0, 0",
        "Ray Options/Missing Ray Color=255, 255, 0",
        "Ray Options/Tracked Ray Transparency=80.00",
        "Ray Options/Untracked Ray Transparency=100.00",
        "Ray Options/Missing Ray Transparency=100.00",
        "Ray Options/Missing Ray Threshold=10.00",
        "Graphs",
        "Graphs/Color Scheme=Dark",
        "Graphs/Background Color=32, 32, 32",
        "Graphs/Scope=False",
    };
    EXPECT_EQ(Rows(Display()), display);

    // The 3D buttons list "Pan Viewport" first although "Select" is 0.
    const Item* left = Row(Options(), "Interface: 3D Viewport", "Left Mouse Button");
    ASSERT_NE(left, nullptr);
    ASSERT_EQ(left->Choices().size(), 3);
    // "Pan Viewport" is stored as 1 and "Select" as 0, so the position in the list cannot stand
    // for the value. The rows have to go through the value of each choice.
    EXPECT_EQ(left->Choices()[0].text, QStringLiteral("Pan Viewport"));
    // Every category is expanded; in super-user mode the video row is there.
    for (int c = 0; c < Display().Root().ChildCount(); ++c) EXPECT_TRUE(Display().Root().Child(c)->IsExpanded());
    // Starts from a known state before a code is set, whatever ran earlier in the process.
    SuperUserMode::ResetForTesting();
    ASSERT_TRUE(SuperUserMode::SetAccessCode("grid-test"));
    // Entered in capitals although it was set in small letters: the comparison ignores case.
    ASSERT_TRUE(SuperUserMode::Enter("GRID-TEST"));
    // The video row is added or left out while the grid is built, so entering the mode needs a
    // rebuild to show.
    Grids().RebuildDisplayGrid();
    EXPECT_TRUE(Rows(Display()).contains(QStringLiteral("3D Display Options/Undistort Video Overlay=True")));

    // Screenshots of both tabs.
    const QString folder = TarvexTest::TestOutputDir() + QStringLiteral("/mainframe");
    QDir().mkpath(folder);
    // Floating frees the pane from the main window's dock layout, so it can take the tall size
    // that shows many rows in one picture.
    pane->setFloating(true);
    pane->resize(340, 1000);
    pane->show();
    for (int tab = 0; tab < 2; ++tab) {
        // A tab widget shows only its current page, so each tab has to be brought up before it is
        // grabbed.
        tabs->setCurrentIndex(tab);
        EXPECT_TRUE(pane->grab().save(folder + QStringLiteral("/option-grid-%1.png").arg(tab == 0 ? "options" : "display")));
    }
}

TEST_F(OptionGrids, BoundRowsWriteTheirFieldsWithinTheirBounds) {
    cDisplaySettings& d = Core().DisplaySettings();
    struct Case {
        const char* category;
        const char* row;
        QString typed;
        QString shown;  // the row afterwards
    };
    // The cases run in order on the same settings and build on each other: the two refused colours
    // must leave the "1, 2, 3" that the case before them stored.
    const Case cases[] = {
        {"3D Display Options", "Grid Size", "55", "55.00"},
        {"3D Display Options", "Grid Size", "500", "100.00"},  // the slider's maximum
        {"3D Display Options", "Text Size", "5", "10.00"},      // and minimum
        {"2D Display Options", "Visual FPS Target", "300", "300.00"},  // no slider
        {"Ray Options", "Maximum Displayed Rays", "5000", "4000"},
        {"Ray Options", "Maximum Displayed Rays", "17.6", "18"},
        {"3D Display Options", "Grid Color", "1, 2, 3", "1, 2, 3"},
        {"3D Display Options", "Grid Color", "1, 2", "1, 2, 3"},         // not a colour: kept
        {"3D Display Options", "Grid Color", "300, 0, 0", "1, 2, 3"},    // out of range: kept
    };
    for (const Case& c : cases) {
        // The row is fetched again for the check after the edit, which also proves that the row
        // shows the corrected value and not the typed text.
        Edit(Display(), Row(Display(), c.category, c.row), [&](Item& item) { item.SetValueText(c.typed); });
        EXPECT_EQ(Row(Display(), c.category, c.row)->ValueText(), c.shown) << c.row << " " << c.typed.toStdString();
    }
    // The last grid size typed was 500, which the slider's maximum cut to 100, so the field holds
    // the limited value just as the row does.
    EXPECT_EQ(d.GridSize, 100.0);
    EXPECT_EQ(d.TextSize, 10.0);
    EXPECT_EQ(d.VisualFpsTarget, 300.0);
    // The count is a whole number: 17.6 is rounded up to 18 and not cut to 17.
    EXPECT_EQ(d.MaximumDisplayedRays, 18u);
    // Red sits in the lowest byte, then green, then blue. So 1, 2, 3 becomes 0x030201, and reading
    // the number as red first would swap the outer two.
    EXPECT_EQ(d.GridColor, 0x030201u);

    Edit(Display(), Row(Display(), "2D Display Options", "Camera Reticle"), [](Item& item) { item.SetChecked(true); });
    EXPECT_EQ(d.ShowReticles, 1);
    // Takes the value of the choice and not its place in the list.
    Edit(Display(), Row(Display(), "Multi-Camera 2D Display", "Display Mode"), [](Item& item) { item.SetChoiceValue(2); });
    EXPECT_EQ(d.MultiCameraDisplayMode, 2);
    Edit(Display(), Row(Display(), "3D Display Options", "Display Mode"), [](Item& item) { item.SetChoiceValue(0); });
    EXPECT_EQ(d.CameraDisplayMode, 0);

    // The five mouse rows are read back together.
    cApplicationSettings& s = Core().ApplicationSettings();
    // Changes the item without sending the signal, so nothing is stored yet. The edit of the next
    // row makes the handler read this one as well.
    Row(Options(), "Interface: 2D Viewport", "Middle Mouse Button")->SetChoiceValue(3);
    Edit(Options(), Row(Options(), "Interface: 3D Viewport", "Right Mouse Button"), [](Item& item) { item.SetChoiceValue(1); });
    // Untouched, so this is the stored value of the default "Draw Mask". The middle button now has
    // the same 3, as two buttons may share an action.
    EXPECT_EQ(s.CameraViewLeftButton, 3);
    EXPECT_EQ(s.CameraViewMiddleButton, 3);
    EXPECT_EQ(s.ViewportLeftButton, 0);
    EXPECT_EQ(s.ViewportMiddleButton, 1);
    EXPECT_EQ(s.ViewportRightButton, 1);
}

TEST_F(OptionGrids, AdvancedSwitchRebuildsBothGridsAtOnce) {
    // Selected, so that the skeleton rows are built and the test can see which of them the switch
    // takes away.
    AddSkeleton(7, true);
    Grids().RebuildDisplayGrid();
    const QStringList advancedCategories = {"Distortion Map", "Multi-Camera 2D Display"};
    for (const QString& category : advancedCategories) EXPECT_TRUE(Categories(Display()).contains(category));
    // Joining the rows into one text lets a part of a row's name be searched for without its
    // category or value.
    EXPECT_TRUE(Rows(Display()).join('|').contains(QStringLiteral("Rim Light Start")));

    // A real click makes the rebuild happen inside the grid's own mouse handling, where the
    // clicked row itself is replaced. No tick follows, so the rows read next show that both grids
    // changed at once.
    ClickValue(Options(), Row(Options(), "Application Options", "Show Advanced Settings"));
    EXPECT_EQ(Core().ApplicationSettings().ShowAdvancedSettings, 0);
    const QString options = Rows(Options()).join('|');
    const QString display = Rows(Display()).join('|');
    for (const char* gone : {"Camera Status Ring", "Networking", "Active Marker Labeling", "Pan Sensitivity", "Zoom To Mouse"})
        EXPECT_FALSE(options.contains(QLatin1String(gone))) << gone;
    for (const char* gone : {"Distortion Map", "Multi-Camera 2D Display", "Tracked Ray Transparency",
                             "Missing Ray Threshold", "Specular Color", "Rim Light Start", "Show Tracking Color"})
        EXPECT_FALSE(display.contains(QLatin1String(gone))) << gone;
    // Simple mode drops single rows and not whole subjects: the ray colours stay while their
    // transparencies go.
    for (const char* kept : {"Ray Options/Tracked Ray Color", "Selected Skeleton Options/Bone Color",
                             "Selected Skeleton Options/Show Label"})
        EXPECT_TRUE(display.contains(QLatin1String(kept))) << kept;

    // The first click rebuilt this grid, so the row is looked up again instead of reusing the
    // earlier item.
    ClickValue(Options(), Row(Options(), "Application Options", "Show Advanced Settings"));
    EXPECT_EQ(Core().ApplicationSettings().ShowAdvancedSettings, 1);
    EXPECT_TRUE(Categories(Options()).contains(QStringLiteral("Networking")));
    EXPECT_TRUE(Categories(Display()).contains(QStringLiteral("Distortion Map")));

    // Handedness rebuilds too (through the pane refresh), and keeps its value.
    ClickValue(Options(), Row(Options(), "Application Options", "Right Handed System"));
    // The default is on, so one click stores 0, and the rebuilt row must show that and not fall
    // back to True.
    EXPECT_EQ(Core().ApplicationSettings().RightHandedSystem, 0);
    EXPECT_EQ(Row(Options(), "Application Options", "Right Handed System")->ValueText(), QStringLiteral("False"));
}

TEST_F(OptionGrids, SelectedSkeletonsShareTheCopyWithOpaqueSegmentsAndBones) {
    SkeletonSolver::CSkeleton* first = AddSkeleton(11, true);
    SkeletonSolver::CSkeleton* other = AddSkeleton(12, false);
    SkeletonSolver::CSkeleton* second = AddSkeleton(13, true);
    // The two selected skeletons get different values on purpose, so the checks can tell whose
    // values the copy holds.
    first->showBones = true;
    first->boneColor[3] = 0.5f;
    first->rimLightStart = 0.25f;
    second->segmentColor[3] = 0.25f;
    second->showBones = false;
    Grids().RebuildDisplayGrid();
    ASSERT_TRUE(Grids().ShowsSkeletonCopy());

    // The copy is the first selected skeleton's.
    EXPECT_EQ(Row(Display(), "Selected Skeleton Options", "Bones")->ValueText(), QStringLiteral("Visible"));
    EXPECT_EQ(Row(Display(), "Selected Skeleton Options", "Bone Color")->ValueText(), QStringLiteral("255, 255, 0"));
    // The field is a fraction and the row a percentage: 0.25 is shown as 25.0.
    EXPECT_EQ(Row(Display(), "Selected Skeleton Options", "Rim Light Start")->ValueText(), QStringLiteral("25.0"));
    EXPECT_EQ(Row(Display(), "Selected Skeleton Options", "Segment Color")->ValueText(), QStringLiteral("150, 150, 150"));

    // A colour typed as 0 to 255 is stored as a fraction, so 51 becomes 51 / 255 = 0.2. The text
    // has no fourth number for the opacity.
    Edit(Display(), Row(Display(), "Selected Skeleton Options", "Bone Color"),
         [](Item& item) { item.SetValueText(QStringLiteral("255, 0, 51")); });
    for (SkeletonSolver::CSkeleton* skeleton : {first, second}) {
        EXPECT_FLOAT_EQ(skeleton->boneColor[0], 1.0f);
        EXPECT_FLOAT_EQ(skeleton->boneColor[1], 0.0f);
        EXPECT_FLOAT_EQ(skeleton->boneColor[2], 0.2f);
        // The copy always carries full opacity for bones and segments. The first skeleton's 0.5
        // and the second's segment value of 0.25 both end at 1 although only the bone colour was
        // edited.
        EXPECT_FLOAT_EQ(skeleton->boneColor[3], 1.0f);
        EXPECT_FLOAT_EQ(skeleton->segmentColor[3], 1.0f);
        // The whole copy goes: the second takes the first's flags and rim.
        EXPECT_TRUE(skeleton->showBones);
        EXPECT_FLOAT_EQ(skeleton->rimLightStart, 0.25f);
    }
    // The unselected skeleton keeps its own colour: blue is still 0 and not the 0.2 just typed.
    EXPECT_FLOAT_EQ(other->boneColor[2], 0.0f);
    EXPECT_FLOAT_EQ(other->boneColor[3], 1.0f);

    // A change in the other grid writes the copy back as well.
    second->showLabel = false;
    Edit(Options(), Row(Options(), "Camera Button", "Boost Exposure"), [](Item& item) { item.SetChecked(false); });
    EXPECT_TRUE(second->showLabel);
    // Choice 0 is "Hidden". Being part of the copy, it reaches both selected skeletons and leaves
    // the third alone.
    Edit(Display(), Row(Display(), "Selected Skeleton Options", "Skeleton"), [](Item& item) { item.SetChoiceValue(0); });
    EXPECT_FALSE(first->visible);
    EXPECT_FALSE(second->visible);
    EXPECT_TRUE(other->visible);
}

// The 3D view's show and hide commands change the skeletons' display flags
// that the grid's copy holds: the copy follows them, so that a later change
// in either grid (which writes the copy back) does not undo them.
TEST_F(OptionGrids, SkeletonShowAndHideCommandsSurviveALaterGridChange) {
    SkeletonSolver::CSkeleton* first = AddSkeleton(21, true);
    SkeletonSolver::CSkeleton* other = AddSkeleton(22, false);
    Grids().RebuildDisplayGrid();
    ASSERT_TRUE(Grids().ShowsSkeletonCopy());
    struct Case {
        const char* name;
        int command;
        bool visible, segments;  // of both skeletons before
        bool selectedVisible, selectedSegments;
    } cases[] = {
        {"HideSelected", 42040, true, true, false, true},
        {"HideAll", 42039, true, true, false, true},
        {"ShowAll", 42038, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting state is written straight to the skeletons, so each case begins the same
        // way whatever the one before it left.
        for (SkeletonSolver::CSkeleton* skeleton : {first, other}) {
            skeleton->visible = c.visible;
            skeleton->showSegments = c.segments;
            skeleton->showBones = false;
        }
        // Loads that state into the copy. Without it the copy would still hold the result of the
        // previous case.
        Grids().RebuildDisplayGrid();
        ASSERT_TRUE(fixture->window->Router().Route(c.command));
        // Flips the option on each pass, so it is a real change every time and makes the grid
        // write its copy back after the command.
        Edit(Options(), Row(Options(), "Camera Button", "Boost Exposure"),
             [](Item& item) { item.SetChecked(!item.Checked()); });
        // A copy left at its state from before the command would undo it here. After
        // "HideSelected", for example, the write-back would set visible to true again.
        EXPECT_EQ(first->visible, c.selectedVisible);
        // Hiding leaves the segments as they were, while showing all turns them on again from
        // false.
        EXPECT_EQ(first->showSegments, c.selectedSegments);
        EXPECT_EQ(Row(Display(), "Selected Skeleton Options", "Skeleton")->ValueText(),
                  c.selectedVisible ? QStringLiteral("Visible") : QStringLiteral("Hidden"));
    }
}

TEST_F(OptionGrids, DiameterIsReadOnlyWhileMarkerDiameterIsCalculate) {
    cDisplaySettings& d = Core().DisplaySettings();
    // The default mode is "Calculate", where the diameter is worked out, so a typed one would have
    // no use.
    EXPECT_TRUE(Row(Display(), "3D Display Options", "Diameter (mm)")->IsReadOnly());
    Edit(Display(), Row(Display(), "3D Display Options", "Marker Diameter"), [](Item& item) { item.SetChoiceValue(1); });
    EXPECT_EQ(d.MarkerDiameterMode, 1);
    EXPECT_FALSE(Row(Display(), "3D Display Options", "Diameter (mm)")->IsReadOnly());
    // The change handler has already unlocked the row. The rebuild makes a new row, which has to
    // find the same state from the stored mode.
    Grids().RebuildDisplayGrid();
    EXPECT_FALSE(Row(Display(), "3D Display Options", "Diameter (mm)")->IsReadOnly());
    Edit(Display(), Row(Display(), "3D Display Options", "Marker Diameter"), [](Item& item) { item.SetChoiceValue(0); });
    EXPECT_TRUE(Row(Display(), "3D Display Options", "Diameter (mm)")->IsReadOnly());
    // Writing the field directly sends no signal, so the two rebuilds that follow can only learn
    // the mode from the record. The row must become read-only again when the mode goes back to 0.
    d.MarkerDiameterMode = 1;
    Grids().RebuildDisplayGrid();
    d.MarkerDiameterMode = 0;
    Grids().RebuildDisplayGrid();
    EXPECT_TRUE(Row(Display(), "3D Display Options", "Diameter (mm)")->IsReadOnly());
}

TEST_F(OptionGrids, GraphRowsReplaceTheBackgroundAndRaiseTheTimeNotification) {
    cDisplaySettings& d = Core().DisplaySettings();
    // A scheme of -1 marks a case that types a colour; from 0 up the scheme is chosen and the
    // colour text is unused.
    struct Case {
        const char* row;
        int scheme;
        QString colour;
        std::uint32_t background;
    } cases[] = {
        {"Background Color", -1, "1, 2, 3", 0x030201},  // a custom colour
        {"Color Scheme", 1, "", 0xF5F5F5},              // replaced by the scheme's
        {"Color Scheme", 0, "", 0x101010},
    };
    for (const auto& c : cases) {
        // The tick handles and clears the notification left by the case before, so the check at
        // the end proves that this edit raised it.
        fixture->Ticks(1);
        ASSERT_FALSE(fixture->window->IsFlagSet(CMainFrame::kTime));
        Edit(Display(), Row(Display(), "Graphs", c.row), [&](Item& item) {
            if (c.scheme >= 0) item.SetChoiceValue(c.scheme);
            else item.SetValueText(c.colour);
        });
        // Choosing a scheme overwrites the custom colour. Scheme 0 gives 0x101010, which is 16,
        // 16, 16 and so differs from the 32, 32, 32 of fresh settings.
        EXPECT_EQ(d.GraphBackgroundColor, c.background) << c.row;
        // The background row has to follow even when the edited row was the scheme, so its text is
        // compared with the stored colour.
        EXPECT_EQ(Row(Display(), "Graphs", "Background Color")->ValueText(),
                  CMainFrameOptionGrids::ColorText(c.background));
        EXPECT_TRUE(fixture->window->IsFlagSet(CMainFrame::kTime)) << c.row;
    }
    EXPECT_EQ(d.GraphColorScheme, 0);
}

TEST_F(OptionGrids, LldpChoiceReachesEveryCamera) {
    TrackerCamera* a = Core().CreateVirtualCamera(12, 7001);
    TrackerCamera* b = Core().CreateVirtualCamera(12, 7002);
    // The setting is passed on to the device behind each camera, so both cameras need one for the
    // checks to mean anything.
    ASSERT_TRUE(a && b && a->Device() && b->Device());
    // Besides being stored, the choice goes to both devices during the edit itself; no tick is
    // needed.
    Edit(Options(), Row(Options(), "Networking", "LLDP (PoE+) Detection"), [](Item& item) { item.SetChoiceValue(1); });
    EXPECT_EQ(Core().ApplicationSettings().LldpDetection, 1);
    EXPECT_EQ(a->Device()->LLDPDetection(), 1);
    EXPECT_EQ(b->Device()->LLDPDetection(), 1);
    Edit(Options(), Row(Options(), "Networking", "LLDP (PoE+) Detection"), [](Item& item) { item.SetChoiceValue(0); });
    EXPECT_EQ(a->Device()->LLDPDetection(), 0);
}

TEST_F(OptionGrids, TickRebuildsOnSkeletonSelectionAndRereadsOnOverlayChanges) {
    SkeletonSolver::CSkeleton* skeleton = AddSkeleton(21, false);
    fixture->Ticks(1);
    // A skeleton that exists but is not selected must not bring up the copy, even after a tick.
    ASSERT_FALSE(Grids().ShowsSkeletonCopy());
    skeleton->selected = true;
    // Only reports the change. The rebuild is left to the next tick, so the field and this call
    // alone are not expected to alter the grid.
    fixture->window->OnSkeletonSelectionChanged();
    fixture->Ticks(1);
    EXPECT_TRUE(Grids().ShowsSkeletonCopy());
    EXPECT_NE(CMainFrameOptionGrids::FindRow(Display(), QStringLiteral("Selected Skeleton Options"),
                                             QStringLiteral("Segment Color")),
              nullptr);

    // A field changed elsewhere shows after the overlay notification's tick.
    Item* reticle = Row(Display(), "2D Display Options", "Camera Reticle");
    Core().DisplaySettings().ShowReticles = 1;
    // Proves that the row does not read the field live, so the True found later must come from the
    // tick.
    EXPECT_EQ(reticle->ValueText(), QStringLiteral("False"));
    fixture->window->OnOverlayOptionChanged(1);
    fixture->Ticks(1);
    // The same item is still in place, so the tick has only read the values again. A rebuild here
    // would have replaced the row.
    EXPECT_EQ(Row(Display(), "2D Display Options", "Camera Reticle"), reticle);  // not rebuilt
    EXPECT_EQ(reticle->ValueText(), QStringLiteral("True"));
}

}  // namespace
