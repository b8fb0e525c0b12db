// The 3D view's context menu in the main window: a camera picked under the
// cursor, the selected rigid bodies, markers and skeletons give the main
// window's items, enabled, and the chosen item runs its command on what the
// menu was about.

#include "app/cameras/CameraCalibration.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/CoreScopes.h"
#include "camera/Camera.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/Label.h"
#include "mocapcore/RealMarker.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "render/CDXEngine.h"
#include "render/CRCameraSet.h"
#include "skeleton/CSkeleton.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/mainframe/CMainFrameMenus.h"
#include "ui/view/CDXViewPort.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace {

const TarvexTest::MainFrameTestEnvironment kEnvironment;

// The item of a menu (or its sub-menus) that carries command id, or null.
QAction* FindCommand(const QMenu& menu, int id) {
    for (QAction* action : menu.actions()) {
        if (action->menu()) {
            if (QAction* found = FindCommand(*action->menu(), id)) return found;
        } else if (!action->isSeparator() && action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

bool HasText(const QMenu& menu, const QString& text) {
    for (const QAction* action : menu.actions())
        if (action->text() == text || (action->menu() && HasText(*action->menu(), text))) return true;
    return false;
}

class ViewContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1200, 800);
        window.show();
        viewport = window.findChild<CDXViewPort*>(QStringLiteral("Viewport 0"));
        ASSERT_NE(viewport, nullptr);
        // The menu is "run" by choosing the item of the case's command, which
        // must be there and enabled.
        window.Menus().SetMenuRunner([this](QMenu& menu, const QPoint&) -> QAction* {
            ++menusRun;
            shownTexts.clear();
            for (const QAction* action : menu.actions()) shownTexts << action->text();
            cameraItemShown = FindCommand(menu, 42110) != nullptr;
            QAction* item = FindCommand(menu, choose);
            found = item != nullptr;
            enabled = item && item->isEnabled();
            ranOn = expectText.isEmpty() || HasText(menu, expectText);
            return enabled ? item : nullptr;
        });
    }
    void Render() {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            fixture.Ticks(1);
        }
    }
    // Opens the menu at a client point with command id chosen.
    void Open(QPoint at, int id, const QString& text = {}) {
        choose = id;
        expectText = text;
        viewport->ViewWindow()->ShowViewContextMenu(at);
    }

    TarvexTest::WindowFixture fixture{kEnvironment.Path(), [](CMainFrameSeams& seams) {
        // The renderer reads the process-wide core: the window's core is it
        // (the window deletes it at the end, the next test gets a new one).
        delete seams.core;
        seams.core = cAppCore::Instance();
        seams.createEngine = true;
    }};
    CMainFrame& window = *fixture.window;
    cAppCore& core = window.Core();
    CDXViewPort* viewport = nullptr;
    int choose = 0;
    QString expectText;
    int menusRun = 0;
    bool found = false, enabled = false, ranOn = false, cameraItemShown = false;
    bool FindCommandInLastMenu(int) const { return cameraItemShown; }
    QStringList shownTexts;
};

TEST_F(ViewContextMenuTest, APickedCameraGivesItsMenuWhoseItemsRunOnThatCameraAndTheViewport) {
    TrackerCamera* camera = core.CreateVirtualCamera(0, 11);
    ASSERT_NE(camera, nullptr);
    CameraCalibration calibration = camera->Calibration();
    calibration.position[0] = 0.4f, calibration.position[1] = 1.2f, calibration.position[2] = 0.3f;
    camera->SetCalibration(calibration);
    Render();
    viewport->FrameScene(true, false, false, 1, 1);
    Render();
    ASSERT_TRUE(viewport->ViewWindow()->IsBound());

    // The cursor over the middle of the camera's glyph as the renderer drew it.
    auto* cameras = dynamic_cast<CRCameraSet*>(CDXEngine::Instance()->FindRenderable(6, 0));
    ASSERT_NE(cameras, nullptr);
    ASSERT_EQ(cameras->GetSize(), 1);
    const CRCamera& glyph = *cameras->GetAt(0);
    float centre[3] = {0, 0, 0};
    for (int k = 0; k < 6; ++k) {
        float corner[3];
        TransformPoint4x4(corner, &glyph.Body[k].x, glyph.World);
        for (int c = 0; c < 3; ++c) centre[c] += corner[c] / 6.0f;
    }
    float pixel[2];
    ASSERT_TRUE(viewport->ViewWindow()->Camera().WorldToScreen(pixel, centre));
    const QPoint onCamera(static_cast<int>(pixel[0]), static_cast<int>(pixel[1]));

    // "Real-Time Reconstruction" toggles the picked camera's mode.
    const int mode = camera->ReconstructionMode();
    Open(onCamera, 42110);
    ASSERT_TRUE(enabled) << shownTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_NE(camera->ReconstructionMode(), mode);
    ASSERT_NE(window.Menus().KeptMenu(), nullptr);
    EXPECT_EQ(window.Menus().KeptMenu()->cameraID, camera->Device()->UID());
    EXPECT_EQ(window.Menus().KeptMenu()->owner.data(), viewport);

    // Away from the camera: no camera menu, but the view items act on the
    // viewport that opened the menu.
    Open(QPoint(5, 5), 32778);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(window.Menus().KeptMenu()->cameraID, 0);
    EXPECT_EQ(FindCommandInLastMenu(42110), false);
    EXPECT_EQ(viewport->ViewType(), CDXViewWnd::kTop);
    ASSERT_TRUE(viewport->ToolbarShown());
    Open(QPoint(5, 5), 41963);
    ASSERT_TRUE(enabled);
    EXPECT_FALSE(viewport->ToolbarShown());
}

// The keyboard's menu key opens the same menu (none where the view's menu is
// switched off, as in the skeleton preview).
TEST_F(ViewContextMenuTest, TheMenuKeyOpensTheViewsMenu) {
    Render();
    CDXViewWnd* view = viewport->ViewWindow();
    const auto pressMenuKey = [view] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
    };
    pressMenuKey();
    EXPECT_EQ(menusRun, 1);
    EXPECT_FALSE(shownTexts.isEmpty());
    view->ContextMenuEnabled = false;
    pressMenuKey();
    EXPECT_EQ(menusRun, 1);
    view->ContextMenuEnabled = true;
}

// What is selected before the menu opens, the item chosen and what it did.
struct SelectionCase {
    std::string name;
    std::function<void(cAppCore&)> select;
    int command;
    QString expectedText;
    std::function<bool(cAppCore&)> done;
};

void AddMarkers(cAppCore& core, int count) {
    MoCapCore::ActiveMarkerList& live = *core.ActiveMarkerList();
    for (int i = 0; i < count; ++i) {
        MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
        marker->SetID(MoCapCore::UID(0x55, 1000 + i));
        const float x = 0.1f * static_cast<float>(i);
        marker->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(x, 1, x * x));
    }
    live.CommitLiveFrame();
    for (MoCapCore::RealMarker* marker : *live.CurrentMarkers()) marker->SetSelected(true);
}

void AddRigidBody(cAppCore& core) {
    TrackableFrameMarker records[3] = {};
    for (int i = 0; i < 3; ++i) (&records[i].x)[i] = 0.1f;
    auto* body = new cTrackable(3, records, false);
    body->SetID(7);
    ASSERT_TRUE(core.TrackableEngine()->AddTrackable(body, false));
}

// Two rigid bodies (asset IDs 7 and 8), their templates (0.1, 0, 0), (0, 0.1, 0)
// and (0, 0, 0.1); one selected live marker with the identifier given.
void AddRigidBodiesAndAMarker(cAppCore& core, const MoCapCore::UID& id) {
    for (int asset : {7, 8}) {
        TrackableFrameMarker records[3] = {};
        for (int i = 0; i < 3; ++i) (&records[i].x)[i] = 0.1f;
        auto* body = new cTrackable(3, records, false);
        body->SetID(asset);
        ASSERT_TRUE(core.TrackableEngine()->AddTrackable(body, false));
    }
    MoCapCore::ActiveMarkerList& live = *core.ActiveMarkerList();
    live.ClearSelection();
    live.ClearLiveMarkers();
    MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
    marker->SetID(id);
    marker->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(0, 0.1f, 0));
    live.CommitLiveFrame();
    for (MoCapCore::RealMarker* shown : *live.CurrentMarkers()) shown->SetSelected(true);
}

// A take's marker of a rigid body: the label the trajectorizer gives it.
MoCapCore::UID RigidBodyMarkerID(int asset, int number) {
    return MoCapCore::Label("", "", MoCapCore::kLegacyKindRigidBody, asset, number).ID();
}

void AddSkeletons(cAppCore& core, bool selectFirst) {
    for (int id : {31, 32}) {
        auto* skeleton = new SkeletonSolver::CSkeleton(id);
        ASSERT_TRUE(skeleton->CreateBones(1, 1.8f));
        core.AddSkeleton(skeleton);
    }
    core.SkeletonAt(0)->selected = selectFirst;
}

// Only a marker of a rigid body is offered the pivot item: not a live marker
// whose number is small, nor a rigid-body marker whose body or number is not
// there.
TEST_F(ViewContextMenuTest, OnlyARigidBodysMarkerIsOfferedThePivotItem) {
    const struct {
        const char* name;
        MoCapCore::UID id;
        bool offered;
    } cases[] = {
        {"LiveMarkerNumberedThree", MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindMarker, 3), false},
        {"BodyNotThere", RigidBodyMarkerID(9, 1), false},
        {"NumberBeyondTheTemplate", RigidBodyMarkerID(7, 4), false},
        {"FirstBodysThirdMarker", RigidBodyMarkerID(7, 3), true},
    };
    Render();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The frame worker reads the bodies and the live markers under this lock.
            cFrameProcessingScope processing(core);
            while (core.TrackableEngine()->TrackableCount() > 0) core.TrackableEngine()->RemoveTrackable(0);
            AddRigidBodiesAndAMarker(core, c.id);
        }
        Open(QPoint(5, 5), 41010, QStringLiteral("Selected Markers (1)"));
        EXPECT_TRUE(ranOn);
        EXPECT_EQ(found, c.offered);
    }
}

class ViewContextMenuSelectionTest : public ViewContextMenuTest,
                                     public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(ViewContextMenuSelectionTest, TheSelectionsItemsAreEnabledAndRunTheirCommands) {
    const SelectionCase& c = GetParam();
    Render();
    {
        cFrameProcessingScope processing(core);
        c.select(core);
    }
    Open(QPoint(5, 5), c.command, c.expectedText);
    ASSERT_EQ(menusRun, 1);
    EXPECT_TRUE(ranOn) << "the menu lacks " << c.expectedText.toStdString();
    ASSERT_TRUE(found) << c.command;
    EXPECT_TRUE(enabled) << c.command;
    EXPECT_TRUE(c.done(core));
}

INSTANTIATE_TEST_SUITE_P(
    Items, ViewContextMenuSelectionTest,
    ::testing::Values(
        SelectionCase{"RemoveSelectedRigidBody",
                      [](cAppCore& core) {
                          AddRigidBody(core);
                          core.AddTrackableToSelection(0);
                      },
                      41946, QString(), [](cAppCore& core) { return core.TrackableEngine()->TrackableCount() == 0; }},
        SelectionCase{"CreateRigidBodyFromThreeMarkers", [](cAppCore& core) { AddMarkers(core, 3); }, 41944,
                      QStringLiteral("Selected Markers (3)"),
                      [](cAppCore& core) { return core.TrackableEngine()->TrackableCount() == 1; }},
        SelectionCase{"ClearMarkerSelection", [](cAppCore& core) { AddMarkers(core, 2); }, 41009,
                      QStringLiteral("Selected Markers (2)"),
                      [](cAppCore& core) {
                          const MoCapCore::MarkerHandle selected = core.ActiveMarkerList()->SelectedMarkers();
                          return !selected || selected->empty();
                      }},
        // The second body's second marker: that body's pivot moves to it.
        SelectionCase{"SetPivotToTheSelectedMarkerOfTheSecondRigidBody",
                      [](cAppCore& core) { AddRigidBodiesAndAMarker(core, RigidBodyMarkerID(8, 2)); }, 41010,
                      QStringLiteral("Selected Markers (1)"),
                      [](cAppCore& core) {
                          cTrackable* first = core.TrackableEngine()->Trackable(0);
                          cTrackable* second = core.TrackableEngine()->Trackable(1);
                          const TrackableFrameMarker* pivot = second->TemplateMarker(1);
                          const TrackableFrameMarker* moved = second->TemplateMarker(0);
                          return pivot->x == 0 && pivot->y == 0 && pivot->z == 0 && moved->x == 0.1f &&
                                 moved->y == -0.1f && first->TemplateMarker(1)->y == 0.1f;
                      }},
        SelectionCase{"HideAllSkeletons", [](cAppCore& core) { AddSkeletons(core, false); }, 42039,
                      QStringLiteral("Skeletons"),
                      [](cAppCore& core) { return !core.SkeletonAt(0)->visible && !core.SkeletonAt(1)->visible; }},
        SelectionCase{"DisableTrackingOfSelectedSkeletons", [](cAppCore& core) { AddSkeletons(core, true); }, 42044,
                      QStringLiteral("Skeletons"),
                      [](cAppCore& core) { return !core.SkeletonAt(0)->enabled && core.SkeletonAt(1)->enabled; }}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

}  // namespace
