// The view, camera-group, rigid-body and "Label Marker" menus and their
// commands, on a core of the window's own.

#include "ui/mainframe/CMainFrameMenus.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/takes/LabelWarehouse.h"
#include "camera/Camera.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestRigidBodies.h"
#include "tests/ui/LiveSolveThread.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"

#include <QMenu>
#include <QWidget>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

// A static inside a function is built on the first call, here from the first test's SetUp, and is
// then shared by all the tests of this file.
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

// Menu actions are found by their object name, "command" and the id. findChild also searches the
// children of children, and gives null when there is no such item, which is how the tests check
// that an item is absent.
QAction* Item(const QMenu& menu, int id) {
    return menu.findChild<QAction*>(QStringLiteral("command%1").arg(id));
}

// A view that records the commands it is given.
class RecordingView : public QWidget, public CMainFrameMenus::IViewCommands {
public:
    // Commands are kept in the order they arrive, so a test can check the sequence as well as the
    // ids.
    void RunViewCommand(int id) override { commands.push_back(id); }
    std::vector<int> commands;
};

class ViewMenus : public ::testing::Test {
protected:
    // The window is built here and destroyed in TearDown, so each test has a core without cameras,
    // rigid bodies or label groups of another test.
    void SetUp() override { fixture = std::make_unique<TarvexTest::WindowFixture>(Environment().Path()); }
    void TearDown() override { fixture.reset(); }
    cAppCore& Core() { return fixture->window->Core(); }
    CMainFrameMenus& Menus() { return fixture->window->Menus(); }
    // The answer tells whether the command was taken at all, not whether it changed anything:
    // removing a rigid body that is gone still answers true.
    bool Route(int id) { return fixture->window->Router().Route(id); }
    // Stands in for the opening of a context menu: it stores what the menu was opened on, and the
    // commands routed afterwards act on that until another target is kept.
    void Keep(CContextMenuTarget target) { Menus().KeepContextMenu(target); }

    std::unique_ptr<TarvexTest::WindowFixture> fixture;
};

TEST_F(ViewMenus, ViewItemsGroupAndActOnTheMenusView) {
    // Without cameras the menu starts with "Change View".
    QMenu menu;
    Menus().AddViewAndReconstructionMenu(menu, true);
    ASSERT_GE(menu.actions().size(), 3);
    EXPECT_TRUE(menu.actions()[0]->isSeparator());
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Change View"));
    QAction* toolbar = menu.actions().last();
    // The toolbar item is last in the menu, carries its command id as data and shows the true
    // passed above as its check mark.
    EXPECT_EQ(toolbar->data().toInt(), 41963);
    EXPECT_TRUE(toolbar->isChecked());
    EXPECT_FALSE(menu.actions()[menu.actions().size() - 2]->isSeparator());

    // With a camera "Reconstruction" comes first, its selected-camera items
    // only with a selection.
    TrackerCamera* camera = Core().CreateVirtualCamera(12, 7001);
    ASSERT_NE(camera, nullptr);
    QMenu withCamera;
    Menus().AddViewAndReconstructionMenu(withCamera, false);
    ASSERT_EQ(withCamera.actions()[1]->text(), QStringLiteral("Reconstruction"));
    QMenu* reconstruction = withCamera.actions()[1]->menu();
    EXPECT_NE(Item(*reconstruction, 42098), nullptr);
    // A camera exists but none is selected, so the items for selected cameras are left out.
    EXPECT_EQ(Item(*reconstruction, 42100), nullptr);
    // Mode 1 is set before mode 0, so that the second command has a change to show.
    ASSERT_TRUE(Route(42099));
    EXPECT_EQ(camera->ReconstructionMode(), 1);
    ASSERT_TRUE(Route(42098));
    EXPECT_EQ(camera->ReconstructionMode(), 0);

    RecordingView view;
    CContextMenuTarget target;
    // The view commands go to the target's owner, so the view on the stack must be alive while
    // they are routed.
    target.owner = &view;
    Keep(target);
    for (int id : {32778, 41006, 41963}) ASSERT_TRUE(Route(id));
    EXPECT_EQ(view.commands, (std::vector<int>{32778, 41006, 41963}));
}

TEST_F(ViewMenus, RemoveCameraGroupKeepsAGroupThatHoldsCameras) {
    TrackerCamera* camera = Core().CreateVirtualCamera(12, 7002);
    ASSERT_NE(camera, nullptr);
    const int groups = Core().CameraGroupCount();
    ASSERT_GE(groups, 1);
    SyncGroup* owner = camera->Group();
    ASSERT_NE(owner, nullptr);
    // The menus and commands address a camera group by its index, so the index of the camera's own
    // group is looked up first.
    int index = -1;
    for (int i = 0; i < groups; ++i)
        if (Core().CameraGroupAt(i) == owner) index = i;
    ASSERT_GE(index, 0);
    QMenu menu;
    Menus().AddCameraGroupMenu(menu, index);
    EXPECT_NE(Item(menu, 41007), nullptr);
    EXPECT_NE(Item(menu, 37805), nullptr);

    CContextMenuTarget target;
    target.cameraGroupIndex = index;
    Keep(target);
    // The group still holds the camera: the command is handled, but it only shows the message and
    // the number of groups stays the same.
    ASSERT_TRUE(Route(37804));
    ASSERT_EQ(fixture->asker.asked.size(), 1u);
    EXPECT_EQ(fixture->asker.asked[0].content,
              QStringLiteral("Please remove all cameras from a Camera Group before removing the group."));
    EXPECT_EQ(fixture->asker.asked[0].windowTitle, QStringLiteral("Sync Group Removal"));
    EXPECT_EQ(Core().CameraGroupCount(), groups);

    // Moving the camera to a second group; the first, now empty, then goes.
    ASSERT_TRUE(Route(37802));
    ASSERT_EQ(Core().CameraGroupCount(), groups + 1);
    CContextMenuTarget cameraTarget;
    // The camera is named by its device's UID; the group commands go by index.
    cameraTarget.cameraID = camera->Device()->UID();
    Keep(cameraTarget);
    // The command id is 40000 plus the index of the group to move to. The new group was added at
    // the end, so its index is the old count: with one group before, the id is 40001.
    ASSERT_TRUE(Route(40000 + groups));
    EXPECT_EQ(camera->Group(), Core().CameraGroupAt(groups));
    // The camera's target replaced the group's, so the group's has to be kept again before the
    // removal.
    Keep(target);
    ASSERT_TRUE(Route(37804));
    EXPECT_EQ(Core().CameraGroupCount(), groups);
    // Still the one question from the refused attempt: an empty group goes without a message.
    EXPECT_EQ(fixture->asker.asked.size(), 1u);
}

TEST_F(ViewMenus, RemoveTakesTheMenusRigidBodyNotTheSelectedOne) {
    cTrackableEngine* engine = Core().TrackableEngine();
    ASSERT_NE(engine, nullptr);
    const std::vector<Eigen::Vector3d> points = {{0, 0, 0}, {0.1, 0, 0}, {0, 0.15, 0}, {0, 0, 0.2}};
    ASSERT_TRUE(engine->AddTrackable(TarvexTest::MakeRigidBody(points, 501, false), false));
    ASSERT_TRUE(engine->AddTrackable(TarvexTest::MakeRigidBody(points, 502, false), false));
    // The selected body is 0 and the menu's is 1. A removal that went by the selection would leave
    // 502 in place of 501.
    Core().SetSelectedTrackable(0);

    QMenu menu;
    Menus().AddSelectedRigidBodyMenu(menu, 1);
    // No marker is selected: no pivot item.
    EXPECT_EQ(Item(menu, 41010), nullptr);
    EXPECT_NE(Item(menu, 41946), nullptr);
    CContextMenuTarget target;
    target.rigidBodyIndex = 1;
    Keep(target);
    ASSERT_TRUE(Route(41946));
    ASSERT_EQ(engine->TrackableCount(), 1);
    EXPECT_EQ(engine->Trackable(0)->ID(), 501);

    // "Reset Pivot" moves the template by minus its centroid.
    const std::vector<Eigen::Vector3d> shifted = {{0, 1, 2}, {2, 3, 4}, {1, 2, 3}};
    // Body 502 is gone, so the new body takes index 1 behind 501.
    ASSERT_TRUE(engine->AddTrackable(TarvexTest::MakeRigidBody(shifted, 503, false), false));
    target.rigidBodyIndex = 1;
    Keep(target);
    ASSERT_TRUE(Route(41011));
    cTrackable* body = engine->Trackable(1);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->TemplateCount(), 3);
    // The centroid of the three points is (1, 2, 3), so (0, 1, 2) becomes (-1, -1, -1), (2, 3, 4)
    // becomes (1, 1, 1) and the last point, which lies on it, becomes zero.
    const float expected[3][3] = {{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        const TrackableFrameMarker* marker = body->TemplateMarker(i);
        ASSERT_NE(marker, nullptr);
        EXPECT_NEAR(marker->x, expected[i][0], 1e-5);
        EXPECT_NEAR(marker->y, expected[i][1], 1e-5);
        EXPECT_NEAR(marker->z, expected[i][2], 1e-5);
    }

    // While the live solve reads the template under the frame-processing
    // lock: the pivot is reset under it, and again at the centroid.
    {
        TarvexTest::LiveSolveThread solve(Core(), *body);
        for (int round = 0; round < 20; ++round) {
            // Waiting for a read in each round keeps the solve active between the resets, so that
            // the two really run against each other.
            ASSERT_TRUE(solve.WaitForARead());
            ASSERT_TRUE(Route(41011));
        }
    }
    // The centroid is already at the origin after the first reset, so the twenty further ones
    // subtract zero and the template stays as it was.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(body->TemplateMarker(i)->x, expected[i][0], 1e-5);

    // A rigid body that is gone: nothing.
    target.rigidBodyIndex = 7;
    Keep(target);
    EXPECT_TRUE(Route(41946));
    // Bodies 501 and 503 remain: an index past the end removes nothing.
    EXPECT_EQ(engine->TrackableCount(), 2);
}

TEST(LabelCommandIds, EncodeAssetAndLabelIndexBelow99) {
    struct Case {
        // The id is 4001 + 100 * asset + label, so (3, 2) gives 4303 and (1, 98) gives 4199. Label
        // 150 of asset 1 would give 4251, which is label 50 of asset 2; labels from 99 up and
        // negative values therefore give 0, no id.
        int asset, label, id;
    } cases[] = {{3, 2, 4303}, {0, 0, 4001}, {1, 98, 4199}, {1, 99, 0}, {1, 150, 0}, {-1, 0, 0}, {2, -1, 0}};
    for (const Case& c : cases) EXPECT_EQ(CMainFrameMenus::LabelCommandId(c.asset, c.label), c.id) << c.asset << "/" << c.label;
}

TEST_F(ViewMenus, OnlyIssuedLabelIdsDecode) {
    int asset = -1, label = -1;
    std::vector<std::pair<int, int>> labelled;
    Menus().SetLabelHandler([&](int a, int l) { labelled.emplace_back(a, l); });
    // No "Label Marker" menu yet: 4303 is an ordinary command id.
    EXPECT_FALSE(Menus().DecodeLabelCommand(4303, &asset, &label));
    EXPECT_FALSE(Route(4303));
    EXPECT_TRUE(labelled.empty());

    // The menu with no asset: a disabled "No labels defined"; in live mode
    // the whole pop-up is disabled.
    QMenu empty;
    QMenu* labels = Menus().AddLabelMarkerMenu(empty);
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->title(), QStringLiteral("Label Marker"));
    ASSERT_EQ(labels->actions().size(), 1);
    EXPECT_FALSE(labels->actions()[0]->isEnabled());
    EXPECT_EQ(Core().TimeManager()->GetMode(), 0);
    EXPECT_FALSE(labels->isEnabled());

    // A label group with labels and an empty take: nothing issued.
    auto* group = new MoCapCore::LabelGroup("Props");
    group->AddLabel("Tip");
    group->AddLabel("Base");
    // The group's number, not its place in the warehouse, is the asset part of the command id.
    const int number = group->GroupNumber();
    Core().LabelWarehouse()->AddGroup(group);
    QMenu withGroup;
    labels = Menus().AddLabelMarkerMenu(withGroup);
    ASSERT_EQ(labels->actions().size(), 1);
    EXPECT_EQ(labels->actions()[0]->text(), QStringLiteral("Current take has no data"));
    // This id can be computed for "Base", but the menu showed only its notice and issued no label,
    // so decoding must refuse it.
    const int id = CMainFrameMenus::LabelCommandId(number, 1);
    EXPECT_FALSE(Menus().DecodeLabelCommand(id, &asset, &label));
}

TEST_F(ViewMenus, MarkerSetItemsCarryTheLabelsOwnIndexAfterARemoval) {
    auto* group = new MoCapCore::LabelGroup("Props");
    group->AddLabel("Tip");
    group->AddLabel("Base");
    group->AddLabel("Top");
    // Removing the middle label leaves a gap: "Tip" keeps index 0 and "Top" index 2.
    ASSERT_TRUE(group->RemoveLabel("Base"));
    const int number = group->GroupNumber();
    Core().LabelWarehouse()->AddGroup(group);
    MoCapCore::TakeManager& takes = *Core().TakeManager();
    MoCapCore::Take* take = takes.CreateTake("Labelled", false);
    ASSERT_NE(take, nullptr);
    // The take was created without being made current, so it is selected by its ID and then read
    // back; the menu works on the current take.
    takes.SetCurrentTakeByID(take->ID());
    take = takes.CurrentTake();
    ASSERT_NE(take, nullptr);
    take->AddMarkerSet(group);
    // The take needs a marker with a key, or the menu would show only "Current take has no data".
    auto* marker = new MoCapCore::RealMarker(MoCapCore::NewUID(), true);
    marker->SetPositionKey(0, MoCapCore::Vector3<float>(0, 1, 0));
    take->GetScene()->AddNode(marker);

    QMenu menu;
    QMenu* labels = Menus().AddLabelMarkerMenu(menu);
    ASSERT_NE(labels, nullptr);
    QStringList texts;
    for (QAction* action : labels->actions()) texts << action->text();
    // The items are named by group and label, and the removed "Base" has none.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Props-Tip"), QStringLiteral("Props-Top")}));
    int asset = -1, label = -1;
    // "Top" keeps index 2: its item decodes to it, and index 1 (the removed
    // label) is issued by no item.
    ASSERT_TRUE(Menus().DecodeLabelCommand(CMainFrameMenus::LabelCommandId(number, 2), &asset, &label));
    EXPECT_EQ(asset, number);
    EXPECT_EQ(label, 2);
    // Looking the decoded index up in the group closes the circle: a label counted by its place in
    // the menu would have come out as 1.
    EXPECT_EQ(group->FindLabelByIndex(label)->Name(), "Top");
    EXPECT_FALSE(Menus().DecodeLabelCommand(CMainFrameMenus::LabelCommandId(number, 1), &asset, &label));
}

}  // namespace
