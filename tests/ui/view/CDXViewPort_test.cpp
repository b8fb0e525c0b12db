// The viewport: its toolbar per view type, captions, tool and mask buttons,
// the pop-ups (3D views, cameras in their order, rigid bodies, Visual Aids
// and Information and their toggles) and the framing of the scene.

#include "app/cameras/CameraCalibration.h"
#include "app/cameras/SyncGroup.h"
#include "core/DisplaySettings.h"
#include "render/CDXApp.h"
#include "render/CSelectTool.h"
#include "skeleton/CSkeleton.h"
#include "tests/ui/view/ViewTestSupport.h"
#include "ui/view/CDXViewPort.h"
#include "ui/widgets/CZelToolbar.h"

#include <QAction>
#include <QMenu>

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using ViewTest::CoreFixture;
using ViewTest::ScriptedHost;

// Each test gets its own core, host and viewport. It drives the viewport through SetViewType,
// OnCommand with a button or item id, or an action triggered in a pop-up it has built, and then
// reads the result back from the toolbar, the two windows, the core or the app.
class ViewPortTest : public ::testing::Test {
protected:
    // The layout tests calculate with this size: their widths start from 600 and their heights
    // from 400.
    ViewPortTest() { port.resize(600, 400); }
    CDXViewWnd& view() { return *port.ViewWindow(); }
    C3DView& camera() { return view().Camera(); }
    // The caller owns the pop-up, and its actions go with it. A test that triggers an item keeps
    // the pointer in a local; a one-line check may use the temporary, which lives until the end of
    // the full expression.
    std::unique_ptr<CContextMenu> Popup(int button) { return port.BuildPopup(button); }
    // Separators become "|", so one list comparison covers the texts, their order and the
    // grouping.
    static QStringList Captions(const QMenu* menu) {
        QStringList names;
        for (const QAction* action : menu->actions())
            names << (action->isSeparator() ? QStringLiteral("|") : action->text());
        return names;
    }
    // Returns null when the menu has no item with this id, which the Visual Aids test uses to show
    // that an item is absent.
    static QAction* Item(const QMenu* menu, int id) {
        for (QAction* action : menu->actions())
            if (CContextMenu::CommandId(action) == id) return action;
        return nullptr;
    }
    // The toolbar buttons shown, by id.
    std::vector<int> VisibleButtons() const {
        std::vector<int> ids;
        // Both ends belong to the range, and the ids come out ascending, so the result can be
        // compared directly with a list from Range.
        for (int id = CDXViewPort::kFirstButton; id <= CDXViewPort::kLastButton; ++id)
            if (port.IsToolbarButtonVisible(id)) ids.push_back(id);
        return ids;
    }
    // Both ends are included and the extra ids are appended as given: Range(282, 296, {305, 306})
    // yields 15 + 2 = 17 ids. The extras have to be larger than last and ascending to match the
    // order VisibleButtons produces.
    static std::vector<int> Range(int first, int last, std::vector<int> more = {}) {
        std::vector<int> ids;
        for (int id = first; id <= last; ++id) ids.push_back(id);
        ids.insert(ids.end(), more.begin(), more.end());
        return ids;
    }

    // The order of these members matters. The core reference binds to the fixture's object and the
    // viewport is constructed from core and host, so both must exist before it. Destruction runs
    // backwards, so the viewport goes while they are still alive.
    CoreFixture fixture;
    cAppCore& core = *fixture.core;
    // Not passed to the viewport, yet its tool commands end up here: the tool test presses buttons
    // on the port and reads ActiveTool and SelectTool from this object.
    CDXApp app;
    ScriptedHost host;
    CDXViewPort port{core, host.Host()};
};

TEST_F(ViewPortTest, ToolbarHasItsButtonsInOrderWithTheirTooltips) {
    QStringList tooltips;
    for (QAction* action : port.Toolbar()->actions())
        tooltips << (action->isSeparator() ? QStringLiteral("|") : action->toolTip());
    // Compared character by character, so the trailing blanks in two of the selection tooltips
    // count: trimming them in the toolbar fails this test. The texts stand in id order from 282,
    // which makes "Move 3D Object" 286 and "Draw Mask" 304.
    const QStringList expected = {
        "Multi-Camera 2D View", "3D Views", "View From Camera", "View From Rigid Body", "|",
        "Move 3D Object", "Rotate 3D Object", "Scale 3D Object", "Assign Markers To Skeleton", "Local Axis",
        "Global Axis", "|", "Enable Marker Selection", "Enable Camera Selection ", "Enable Rigid Body Selection ",
        "Enable Skeleton Selection", "Enable Skeleton Assigned Marker Selection", "|", "Switch To 3D View",
        "Zoom To Fit", "Zoom To...", "|", "Block Visible Markers", "Clear Blocking", "Draw Circular Mask",
        "Draw Rectangular Mask", "Draw Mask", "|", "Visual Aids", "Information"};
    EXPECT_EQ(tooltips, expected);
    // Each button shows its command's own drawing (no two alike), at 16 pixels.
    QSet<QByteArray> images;
    for (QAction* action : port.Toolbar()->actions()) {
        if (action->isSeparator()) continue;
        ASSERT_FALSE(action->icon().isNull()) << action->data().toInt();
        // The device pixel ratio of 1.0 is passed explicitly, so the image size does not depend on
        // the scaling of the screen the test runs on.
        const QImage image = action->icon().pixmap(QSize(16, 16), 1.0).toImage();
        // The raw pixels serve as the key: two buttons with the same drawing collapse into one
        // entry and the count below falls short. QByteArray copies the bytes, so the entry
        // outlives the image.
        images.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    // The groups between the separators hold 4 + 6 + 5 + 3 + 5 + 2 = 25 buttons, one for each id
    // from 282 to 306.
    EXPECT_EQ(images.size(), 25);
    // A new viewport: local axes, the first four selection switches on.
    EXPECT_TRUE(port.IsToolbarButtonChecked(290));
    EXPECT_FALSE(port.IsToolbarButtonChecked(291));
    for (int id : {292, 293, 294, 295}) EXPECT_TRUE(port.IsToolbarButtonChecked(id)) << id;
    EXPECT_FALSE(port.IsToolbarButtonChecked(296));
}

TEST_F(ViewPortTest, ToolbarButtonsAndWindowsFollowTheViewType) {
    struct Case {
        int type;
        QString caption;
        bool preview;
    };
    // The rows run on one viewport, each starting from the state the last one left. Type 13 after
    // 11 therefore tests the way back from the camera preview, and the closing type 0 tests a
    // return to perspective.
    const Case cases[] = {
        {0, "Perspective View", false}, {3, "Top View", false},    {4, "Left View", false},
        {5, "Right View", false},       {6, "Bottom View", false}, {7, "Front View", false},
        {8, "Back View", false},        {11, "Camera Preview", true}, {13, "Trefoil View", false},
        {14, "Rigid Body View", false}, {0, "Perspective View", false},
    };
    for (const Case& c : cases) {
        port.SetViewType(c.type);
        EXPECT_EQ(port.windowTitle(), c.caption) << c.type;
        EXPECT_EQ(port.Is3DViewShown(), !c.preview) << c.type;
        EXPECT_EQ(view().isHidden(), c.preview) << c.type;
        EXPECT_EQ(port.CameraWindow()->isHidden(), !c.preview) << c.type;
        // The two sets overlap only in 305 and 306, the Visual Aids and Information pop-ups. The
        // preview has 297 to 306; every other type in the table has 282 to 296 and those two.
        EXPECT_EQ(VisibleButtons(), c.preview ? Range(297, 306) : Range(282, 296, {305, 306})) << c.type;
        // Separators only between shown groups.
        int separators = 0;
        // An action's isVisible is its own flag, so the separators can be counted although the
        // viewport is never shown here.
        for (const QAction* action : port.Toolbar()->actions()) separators += action->isSeparator() && action->isVisible();
        // The preview shows three groups (297-299, 300-304, 305-306), hence two separators. A 3D
        // type shows four (282-285, 286-291, 292-296, 305-306), hence three.
        EXPECT_EQ(separators, c.preview ? 2 : 3) << c.type;
    }
    // An unknown type leaves the windows as they are.
    port.SetViewType(42);
    // The caption does change for an unknown type; just the choice between the two windows is left
    // alone, here the 3D view from the last row.
    EXPECT_EQ(port.windowTitle(), QStringLiteral("Unknown View"));
    EXPECT_FALSE(view().isHidden());
}

TEST_F(ViewPortTest, CameraViewCaptionCarriesTheSyncPositionWhenKnown) {
    TrackerCamera* camera = fixture.AddCamera(7, 5);
    ASSERT_NE(camera, nullptr);
    const QString name = QString::fromLatin1(camera->Device()->Name());
    // Only a positive sync index gets into the caption: -1 and 0 both give "Camera View " and the
    // name, while 3 gives "Camera View 3 " and the name. The 0 row pins that boundary.
    for (const auto& [sync, caption] : std::vector<std::pair<int, QString>>{
             {-1, "Camera View " + name}, {0, "Camera View " + name}, {3, "Camera View 3 " + name}}) {
        camera->SetSyncIndex(sync);
        // Called again for the same camera in each round, so the caption must be made anew from
        // the current sync index even though the followed camera has not changed.
        port.ViewFromCamera(camera);
        EXPECT_EQ(port.windowTitle(), caption) << sync;
        EXPECT_EQ(view().FollowedCamera(), camera);
    }
}

TEST_F(ViewPortTest, ToolButtonsSwitchTheActiveToolAndAxisMode) {
    struct Step {
        int button;
        int kind;  // the active tool's afterwards
        std::vector<int> checked;
    };
    // The steps are one sequence, not independent cases. Pressing the button of the active tool
    // returns to kind 0, as 286, 286 shows. After 289, button 288 leaves kind 4 active but clears
    // the check on 289, and the next 289 goes back to kind 0; the checks therefore cannot be
    // derived from the tool's kind alone.
    const Step steps[] = {
        {286, 1, {286}}, {286, 0, {}}, {287, 2, {287}}, {289, 4, {289}}, {288, 4, {}}, {289, 0, {}},
        {287, 2, {287}}, {287, 0, {}},
    };
    for (const Step& step : steps) {
        port.OnCommand(step.button);
        EXPECT_EQ(app.ActiveTool()->ToolType(), step.kind) << step.button;
        for (int id : {286, 287, 288, 289}) {
            // The list names the buttons that must be checked and the loop tests all four, so an
            // empty list demands that none of them is.
            const bool expected = std::find(step.checked.begin(), step.checked.end(), id) != step.checked.end();
            EXPECT_EQ(port.IsToolbarButtonChecked(id), expected) << step.button << " then " << id;
        }
    }
    // The two axis buttons exclude each other: 291 gives axis mode 1 and 290 gives mode 2. As 290
    // is checked in a new viewport, 291 goes first so that both commands make a real change.
    port.OnCommand(291);
    EXPECT_EQ(app.SelectTool().AxisMode(), 1);
    EXPECT_TRUE(port.IsToolbarButtonChecked(291));
    EXPECT_FALSE(port.IsToolbarButtonChecked(290));
    port.OnCommand(290);
    EXPECT_EQ(app.SelectTool().AxisMode(), 2);
    EXPECT_TRUE(port.IsToolbarButtonChecked(290));
    EXPECT_FALSE(port.IsToolbarButtonChecked(291));
}

TEST_F(ViewPortTest, SelectionSwitchesAndMaskModesToggle) {
    // 292 starts switched on and 296 switched off, so these two commands cover both directions of
    // the toggle.
    port.OnCommand(292);
    EXPECT_FALSE(view().SelectMarkers);
    EXPECT_FALSE(port.IsToolbarButtonChecked(292));
    port.OnCommand(296);
    EXPECT_TRUE(view().SelectSkeletonMarkers);
    EXPECT_TRUE(port.IsToolbarButtonChecked(296));

    struct Step {
        int button;
        int mode;
        std::vector<bool> checked;  // 302, 303, 304
    };
    // Again one sequence. Button 304 pressed three times goes 1, 0, 1, so repeating it clears the
    // mode. 302 and then 303 replace the running mode directly, 1 to 4 to 2, without passing
    // through 0, and no more than one of the three buttons is checked at a time.
    for (const Step& step : {Step{304, 1, {false, false, true}}, Step{304, 0, {false, false, false}},
                             Step{304, 1, {false, false, true}}, Step{302, 4, {true, false, false}},
                             Step{303, 2, {false, true, false}}}) {
        port.OnCommand(step.button);
        EXPECT_EQ(port.MaskMode(), step.mode) << step.button;
        EXPECT_EQ(port.IsToolbarButtonChecked(302), step.checked[0]) << step.button;
        EXPECT_EQ(port.IsToolbarButtonChecked(303), step.checked[1]) << step.button;
        EXPECT_EQ(port.IsToolbarButtonChecked(304), step.checked[2]) << step.button;
    }
}

TEST_F(ViewPortTest, ThreeDViewsPopUpChecksTheCurrentViewAndSwitchesIt) {
    // Left is the fourth entry of the menu, so a check mark that simply stayed on the first item
    // would be noticed.
    port.SetViewType(CDXViewWnd::kLeft);
    const std::unique_ptr<CContextMenu> menu = Popup(283);
    EXPECT_EQ(Captions(menu->Controls()),
              (QStringList{"Perspective View", "Front View", "Back View", "Left View", "Right View", "Top View",
                           "Bottom View"}));
    // Comparing both sides for each action demands a check on "Left View" and none on the other
    // six.
    for (QAction* action : menu->Controls()->actions())
        EXPECT_EQ(action->isChecked(), action->text() == QStringLiteral("Left View")) << action->text().toStdString();
    // 32778 is the "Top View" item. Going through the action rather than OnCommand also tests that
    // the menu is connected to the viewport.
    Item(menu->Controls(), 32778)->trigger();
    EXPECT_EQ(port.ViewType(), CDXViewWnd::kTop);
}

TEST_F(ViewPortTest, CameraPopUpListsImageModeCamerasFirstEachByCameraId) {
    // Without cameras the pop-up is not empty but holds a single placeholder entry.
    EXPECT_EQ(Captions(Popup(284)->Controls()), QStringList{"<No Cameras>"});
    struct Made {
        int serial, cameraId, videoType;
    };
    // Image modes: 1, 6 and 7; two cameras share id 4 in the second set.
    for (const Made& m : {Made{1, 9, 0}, Made{2, 4, 1}, Made{3, 7, 6}, Made{4, 4, 0}, Made{5, 2, 7}, Made{6, 4, 0}}) {
        // Cameras are later looked up with CameraAt in the order they are added here, so serial 1
        // is index 0 and serial 6 is index 5.
        TrackerCamera* camera = fixture.AddCamera(7, m.serial);
        ASSERT_NE(camera, nullptr);
        // The camera id of a virtual camera comes with its description.
        CameraLibrary::Camera& device = *camera->Device();
        // The description is filled from the device's present name and image size, so that
        // initialising it again is meant to change little more than the camera id.
        CameraLibrary::VirtualCameraInfo info;
        std::snprintf(info.name, sizeof info.name, "%s", device.Name());
        info.imageWidth = device.ImageWidth(), info.imageHeight = device.ImageHeight();
        info.revision = 7, info.serial = m.serial, info.cameraID = m.cameraId;
        device.InitializeVirtual(info);
        // Set after InitializeVirtual, so the mode the test wants holds whatever that call does to
        // it.
        device.SetVideoType(m.videoType);
        ASSERT_EQ(device.CameraID(), m.cameraId);
    }
    const std::unique_ptr<CContextMenu> menu = Popup(284);
    auto name = [&](int index) { return QString::fromLatin1(core.CameraAt(index)->Device()->Name()); };
    // Image-mode cameras come first, then a separator, then the rest, each part ascending by
    // camera id. Indices 4, 1 and 2 have ids 2, 4 and 7; of the rest, index 3 has id 4 and index 0
    // has id 9. Index 5 also has id 4 and does not appear: within one part the first camera with
    // an id wins, while the same id may occur in both parts.
    const QStringList expected = {
        QStringLiteral("  2: ") + name(4), QStringLiteral("  4: ") + name(1), QStringLiteral("  7: ") + name(2),
        QStringLiteral("|"), QStringLiteral("  4: ") + name(3), QStringLiteral("  9: ") + name(0)};
    EXPECT_EQ(Captions(menu->Controls()), expected);
    // The item follows the camera it names.
    QAction* item = menu->Controls()->actions().at(2);
    // Position 2 in the menu is the "  7: " entry, which is also camera index 2. The two numbers
    // agree by the choice of data; position 0, for instance, is camera index 4.
    ASSERT_NE(qobject_cast<cViewportViewButton*>(item), nullptr);
    item->trigger();
    EXPECT_EQ(port.ViewType(), CDXViewWnd::kCamera);
    EXPECT_EQ(view().FollowedCamera(), core.CameraAt(2));
}

TEST_F(ViewPortTest, RigidBodyPopUpFollowsTheChosenBodyUnlessItIsGone) {
    EXPECT_EQ(Captions(Popup(285)->Controls()), QStringList{"<No Rigid Bodies>"});
    fixture.AddRigidBody(1, 0, 1, 0);
    cTrackable* second = fixture.AddRigidBody(2, 1, 1, 0);
    const std::unique_ptr<CContextMenu> menu = Popup(285);
    // An assertion rather than an expectation, because at(1) below must not run on a shorter list.
    ASSERT_EQ(menu->Controls()->actions().size(), 2);
    EXPECT_EQ(menu->Controls()->actions().at(1)->text(), QString::fromStdString(second->Settings().Name()));
    menu->Controls()->actions().at(1)->trigger();
    EXPECT_EQ(port.ViewType(), CDXViewWnd::kRigidBody);
    EXPECT_EQ(view().FollowedRigidBody(), second);
    // An index that no longer resolves does nothing.
    port.SetViewType(CDXViewWnd::kPerspective);
    // The menu was built while both bodies existed and is deliberately kept. The view went back to
    // perspective first, so a switch made by the stale item would show. The pointer in second must
    // not be used from here on.
    core.RemoveTrackable(1);
    menu->Controls()->actions().at(1)->trigger();
    EXPECT_EQ(port.ViewType(), CDXViewWnd::kPerspective);
}

TEST_F(ViewPortTest, VisualAidsAndInformationToggleTheDisplayFlags) {
    cDisplaySettings& display = core.DisplaySettings();
    struct Case {
        int button;
        bool preview;
        int id;
        // A pointer to member lets one loop read and check a different flag in each row through
        // display.*(c.flag).
        std::int32_t cDisplaySettings::*flag;
    };
    const Case cases[] = {
        {305, true, 42076, &cDisplaySettings::ShowReticles},
        {305, true, 42077, &cDisplaySettings::ShowMarkerCentroids},
        {305, true, 42078, &cDisplaySettings::ShowMarkerBoundaries},
        {305, false, 42079, &cDisplaySettings::ShowMarkerHistory},
        {305, false, 42081, &cDisplaySettings::ShowTrackedRays},
        {305, false, 42082, &cDisplaySettings::ShowUntrackedRays},
        {305, false, 42083, &cDisplaySettings::ShowMissingRays},
        {306, true, 42087, &cDisplaySettings::ShowMarkerCoordinates},
        {306, true, 42088, &cDisplaySettings::ShowMarkerRoundness},
        {306, true, 42089, &cDisplaySettings::ShowMarkerAspectRatio},
        {306, true, 42090, &cDisplaySettings::ShowMarkerSize},
        {306, true, 42091, &cDisplaySettings::ShowMarkerLabel},
        {306, false, 42092, &cDisplaySettings::ShowCameraLabels},
        {306, false, 42103, &cDisplaySettings::ShowMarkerCount},
        {306, false, 42080, &cDisplaySettings::ShowMarkerLabels},
    };
    for (const Case& c : cases) {
        port.SetViewType(c.preview ? CDXViewWnd::kCameraPreview : CDXViewWnd::kPerspective);
        // The first round flips the flag from whatever it starts as and the second flips it back.
        // Both directions are tested without assuming a default.
        for (int round = 0; round < 2; ++round) {
            const std::int32_t before = display.*(c.flag);
            // Built anew in each round, so the check mark compared below has to come from the
            // flag's current value.
            const std::unique_ptr<CContextMenu> menu = Popup(c.button);
            QAction* item = Item(menu->Controls(), c.id);
            ASSERT_NE(item, nullptr) << c.id;
            EXPECT_EQ(item->isChecked(), before != 0) << c.id;
            // Read after the pop-up is built and just before the trigger, so only the item's own
            // refresh requests are counted.
            const int asked = core.CameraGroupAt(0)->RefreshRequestCount();
            item->trigger();
            EXPECT_EQ(display.*(c.flag), before ? 0 : 1) << c.id;
            // The ray switches have the camera groups make their last frame again.
            const bool rays = c.id == 42081 || c.id == 42082;
            // Missing Rays, 42083, is not among the items that ask for a refresh; its row expects
            // an unchanged count.
            EXPECT_EQ(core.CameraGroupAt(0)->RefreshRequestCount(), asked + (rays ? 1 : 0)) << c.id;
        }
    }
    // The other set's items are not there.
    port.SetViewType(CDXViewWnd::kPerspective);
    // 42076, the reticles item, belongs to the preview's set, so in the perspective view the
    // lookup must come back null.
    EXPECT_EQ(Item(Popup(305)->Controls(), 42076), nullptr);
    EXPECT_EQ(Captions(Popup(305)->Controls()),
              (QStringList{"Capture Volume", "Markers", "Assigned Markers", "Marker History", "Tracked Rays",
                           "Untracked Rays", "Missing Rays"}));
}

TEST_F(ViewPortTest, CameraInfoItemsSwitchBothFlagsAndBasicStaysHidden) {
    cDisplaySettings& display = core.DisplaySettings();
    port.SetViewType(CDXViewWnd::kCameraPreview);
    struct Step {
        int id;
        int basic, verbose;
    };
    // The order makes each change visible. 42086 sets both flags, 42084 clears both, 42086 sets
    // them again, and 42085 must then take verbose from 1 to 0 while leaving basic at 1. Coming
    // straight after 42084, it would not show that it clears verbose.
    for (const Step& step : {Step{42086, 1, 1}, Step{42084, 0, 0}, Step{42086, 1, 1}, Step{42085, 1, 0}}) {
        const std::unique_ptr<CContextMenu> menu = Popup(306);
        // The basic item is in the menu but hidden; the last step triggers it all the same and
        // expects its command to work.
        EXPECT_FALSE(Item(menu->Controls(), 42085)->isVisible());
        Item(menu->Controls(), step.id)->trigger();
        EXPECT_EQ(display.ShowBasicCameraInfo, step.basic) << step.id;
        EXPECT_EQ(display.ShowVerboseCameraInfo, step.verbose) << step.id;
    }
    const std::unique_ptr<CContextMenu> menu = Popup(306);
    // The flags now stand at basic 1 and verbose 0. That matches neither visible item, since 42084
    // stands for both off and 42086 for both on, so neither may be checked.
    EXPECT_FALSE(Item(menu->Controls(), 42084)->isChecked());
    EXPECT_FALSE(Item(menu->Controls(), 42086)->isChecked());
}

TEST_F(ViewPortTest, MarkersAndAssignedMarkersFlipEveryGroupAndSkeletonFromTheFirst) {
    ASSERT_GE(core.CameraGroupCount(), 1);
    // The starting state is read rather than assumed, so the test holds for either default.
    const bool shown = core.CameraGroupAt(0)->GetSettings().showMarkers != 0;
    port.OnCommand(42104);
    EXPECT_EQ(core.CameraGroupAt(0)->GetSettings().showMarkers != 0, !shown);
    EXPECT_EQ(Item(Popup(305)->Controls(), 42104)->isChecked(), !shown);

    for (int id : {41, 42}) {
        auto* skeleton = new SkeletonSolver::CSkeleton(id);
        ASSERT_TRUE(skeleton->CreateBones(1, 1.8f));
        // The core takes the raw pointer, and the test does not delete it.
        core.AddSkeleton(skeleton);
    }
    // The skeletons now differ: the first shows its markers and the second does not. Flipping each
    // one separately would end in hidden, shown; the expected result is hidden for both, because
    // the opposite of the first one's state is given to all.
    core.SkeletonAt(1)->showMarkers = false;
    port.OnCommand(42106);  // the first shows them: every skeleton hides them
    EXPECT_FALSE(core.SkeletonAt(0)->showMarkers);
    EXPECT_FALSE(core.SkeletonAt(1)->showMarkers);
    port.OnCommand(42106);
    EXPECT_TRUE(core.SkeletonAt(0)->showMarkers);
    EXPECT_TRUE(core.SkeletonAt(1)->showMarkers);
}

TEST_F(ViewPortTest, ToolbarHiddenLetsTheWindowsFillTheViewport) {
    // Qt holds back the resize event of a hidden widget until it is shown, so the geometry is read
    // only after this call.
    port.show();
    // Taken from the size hint instead of a fixed number, as the height depends on the style and
    // font in use.
    const int toolbarHeight = port.Toolbar()->sizeHint().height();
    EXPECT_EQ(view().geometry(), QRect(0, toolbarHeight, 600, 400 - toolbarHeight));
    port.ShowToolbar(false);
    EXPECT_EQ(view().geometry(), QRect(0, 0, 600, 400));
    // The camera window is given the same rectangle as the 3D view even though it is the hidden
    // one of the two here.
    EXPECT_EQ(port.CameraWindow()->geometry(), QRect(0, 0, 600, 400));
    port.ShowToolbar(true);
    // One pixel less than the toolbar needs, the first height at which it no longer fits. The
    // view's top is then 0 instead of the toolbar's height.
    port.resize(600, toolbarHeight - 1);
    EXPECT_EQ(view().geometry().top(), 0) << "a toolbar taller than the viewport";
}

// The main view's caption strip: a 28-pixel caption band and a frame of 1
// pixel at the sides and 2 below, the toolbar and the windows inside it.
TEST_F(ViewPortTest, TheCaptionStripFramesTheWindowsAndShowsTheCaption) {
    port.show();
    port.SetCaptionStrip(true);
    const int toolbarHeight = port.Toolbar()->sizeHint().height();
    EXPECT_EQ(port.Toolbar()->geometry().topLeft(), QPoint(1, 28));
    // The width is 600 - 2 x 1 = 598. The height loses 28 for the band and 2 for the lower frame,
    // together 30, and then the toolbar.
    EXPECT_EQ(view().geometry(), QRect(1, 28 + toolbarHeight, 598, 400 - 30 - toolbarHeight));
    EXPECT_EQ(port.CameraWindow()->geometry(), view().geometry());
    // Counts the light pixels in the left 300 columns, where the text stands. The band's own grey
    // of 66 is below the limit of 130 and is not counted; it is sampled at x = 450, to the right
    // of the text. The image is returned as well, so that two captions can be compared.
    const auto bandText = [&] {
        const QImage image = port.grab(QRect(0, 0, 600, 28)).toImage().convertToFormat(QImage::Format_RGB32);
        int light = 0;
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 300; ++x) light += qGray(image.pixel(x, y)) > 130 ? 1 : 0;
        EXPECT_EQ(image.pixelColor(450, 14), QColor(66, 66, 66));
        return std::make_pair(light, image);
    };
    const auto [light, perspective] = bandText();
    EXPECT_GT(light, 20) << "the caption's text";
    const QImage frame = port.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Columns 0 and 599 are the side frame. Below, the frame has rows 398 and 399 in two colours:
    // the inner row matches the sides and the outermost one is lighter.
    EXPECT_EQ(frame.pixelColor(0, 200), QColor(13, 13, 13));
    EXPECT_EQ(frame.pixelColor(599, 200), QColor(13, 13, 13));
    EXPECT_EQ(frame.pixelColor(300, 398), QColor(13, 13, 13));
    EXPECT_EQ(frame.pixelColor(300, 399), QColor(105, 105, 105));
    // A new view type is a new caption in the band.
    port.SetViewType(CDXViewWnd::kTop);
    EXPECT_NE(bandText().second, perspective);
    // Switching the strip off must restore the frameless layout exactly, with the toolbar's height
    // as the only offset.
    port.SetCaptionStrip(false);
    EXPECT_EQ(view().geometry(), QRect(0, toolbarHeight, 600, 400 - toolbarHeight));
}

// ---- FrameScene ----

class FrameSceneTest : public ViewPortTest {
protected:
    // Every corner of the box in view.
    bool AllInView(const float lo[3], const float hi[3]) {
        // The three bits of corner choose low or high for x, y and z: corner 5, binary 101, is (hi
        // x, lo y, hi z).
        for (int corner = 0; corner < 8; ++corner) {
            const float p[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
            const float* m = camera().ViewProjection;
            float r[4];
            // A row vector times the matrix, with the translation in elements 12 to 15. Dividing
            // by r[3] afterwards serves the perspective and the orthographic projection alike.
            for (int c = 0; c < 4; ++c) r[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
            // Written as the negation of "inside", so a NaN anywhere in the comparison counts as
            // out of view instead of slipping through.
            if (!(r[2] > 0 && std::fabs(r[0] / r[3]) <= 1 && std::fabs(r[1] / r[3]) <= 1)) return false;
        }
        return true;
    }
    // Calibration is changed through a copy that is set back, so everything except the position
    // keeps its value.
    void PlaceCamera(TrackerCamera* camera, float x, float y, float z) {
        CameraCalibration calibration = camera->Calibration();
        calibration.position[0] = x, calibration.position[1] = y, calibration.position[2] = z;
        camera->SetCalibration(calibration);
    }
};

TEST_F(FrameSceneTest, NothingToFrameLeavesTheCamera) {
    // Cameras are asked for and a minimum box of 1 by 1 is given, but the core has no cameras. The
    // eye must stay at its starting z of -2.
    port.FrameScene(true, false, false, 1, 1);
    EXPECT_FLOAT_EQ(camera().Eye[2], -2.0f) << "the minimum box alone is never framed";
    port.FrameScene(false, false, true, 0, 0);
    EXPECT_FLOAT_EQ(camera().Eye[2], -2.0f);
}

TEST_F(FrameSceneTest, FramesTheCamerasAndTheMinimumBoxTightly) {
    struct Case {
        int type;
    };
    PlaceCamera(fixture.AddCamera(7, 1), 5, 2, 0);
    // The box expected from the camera at (5, 2, 0) joined with the minimum box. The minimum box
    // supplies -1 in x, 0 in y and -1 to 1 in z; the camera stretches x to 5 and y to 2. The
    // centre is therefore (2, 1, 0), the target checked below.
    const float lo[3] = {-1, 0, -1}, hi[3] = {5, 2, 1};
    for (int type : {CDXViewWnd::kPerspective, CDXViewWnd::kFront, CDXViewWnd::kTop, CDXViewWnd::kRight}) {
        port.SetViewType(type);
        const float before[3] = {camera().Eye[0] - camera().Target[0], camera().Eye[1] - camera().Target[1],
                                 camera().Eye[2] - camera().Target[2]};
        port.FrameScene(true, false, false, 1, 1);
        // Looks at the box's centre along the same direction.
        EXPECT_NEAR(camera().Target[0], 2.0f, 1e-5f) << type;
        EXPECT_NEAR(camera().Target[1], 1.0f, 1e-5f) << type;
        EXPECT_NEAR(camera().Target[2], 0.0f, 1e-5f) << type;
        const float after[3] = {camera().Eye[0] - camera().Target[0], camera().Eye[1] - camera().Target[1],
                                camera().Eye[2] - camera().Target[2]};
        // Framing may change the distance but not the direction, so both offsets are divided by
        // their lengths before they are compared.
        const float lb = std::sqrt(before[0] * before[0] + before[1] * before[1] + before[2] * before[2]);
        const float la = std::sqrt(after[0] * after[0] + after[1] * after[1] + after[2] * after[2]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k] / la, before[k] / lb, 1e-4f) << type;
        EXPECT_TRUE(AllInView(lo, hi)) << type;
        // Tight: one step nearer some corner leaves the view.
        float nearer[3];
        // The eye goes to 1/1.21 of its distance from the target: from 12.1 units, say, to 10.
        for (int k = 0; k < 3; ++k) nearer[k] = camera().Target[k] + after[k] / 1.1f / 1.1f;
        const C3DView saved = camera();
        camera().SetLookAt(nearer, saved.Target, saved.Up);
        // Tightness is asserted for the perspective view alone; for the other three types the test
        // asks just that the box is in view.
        if (type == CDXViewWnd::kPerspective) { EXPECT_FALSE(AllInView(lo, hi)) << type; }
        camera() = saved;
    }
}

TEST_F(FrameSceneTest, EndsInAnOrthographicViewFarFromTheOrigin) {
    // A box far from the origin, seen from the top: the search ends.
    PlaceCamera(fixture.AddCamera(7, 1), 400, 3, 400);
    PlaceCamera(fixture.AddCamera(7, 2), 410, 1, 395);
    port.SetViewType(CDXViewWnd::kTop);
    // With a minimum box of 0 by 0 the cameras alone set the bounds, x 400 to 410, y 1 to 3 and z
    // 395 to 400, which puts the target's x at 405.
    port.FrameScene(true, false, false, 0, 0);
    for (float value : camera().ViewProjection) EXPECT_TRUE(std::isfinite(value));
    // Neighbouring floats near 405 lie about 0.00003 apart, so the tolerance of 1e-5 used in the
    // test above would be finer than the type can hold.
    EXPECT_NEAR(camera().Target[0], 405.0f, 1e-3f);
    const float lo[3] = {400, 1, 395}, hi[3] = {410, 3, 400};
    EXPECT_TRUE(AllInView(lo, hi));
}

}  // namespace
