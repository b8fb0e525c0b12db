// The main window's context menus on cameras the core makes itself (virtual
// cameras of every revision): the items, checks and enabling per revision, the
// sliders, the kept menu record, and the camera, group, rigid-body and label
// commands.

#include "ui/mainframe/CMainFrameMenus.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/SuperUserMode.h"
#include "app/takes/LabelWarehouse.h"
#include "camera/Camera.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/widgets/MenuItems.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QWidgetAction>

#include <gtest/gtest.h>
#include "tests/support/TestPaths.h"

namespace {

// Built on the first call, not during static initialisation, so the environment first comes up
// when a fixture asks for its path. The one instance then serves each later window fixture until
// the program exits.
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

// The command ids of a menu's items, in order (labels and pop-ups left out).
std::vector<int> ItemIds(const QMenu& menu) {
    std::vector<int> ids;
    for (QAction* action : menu.actions()) {
        // Sliders drop out as well, since they sit in the menu as widget actions too. A plain item
        // without a command id would come through as 0 and break the comparison with the expected
        // list.
        if (action->isSeparator() || action->menu() || qobject_cast<QWidgetAction*>(action)) continue;
        ids.push_back(action->data().toInt());
    }
    return ids;
}

// Looks at the menu's direct entries and needs the exact title. Null means no such pop-up, which
// several tests use to prove that one is absent, so a caller that goes on to use the result must
// know the pop-up is there.
QMenu* Popup(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->menu() && action->text() == title) return action->menu();
    }
    return nullptr;
}

// Finds the action by its object name, and findChild searches recursively, so an item inside a
// pop-up owned by the menu is found from the outer menu as well. Null when the menu was built
// without the item. The action dies with its menu: with a temporary menu it may be used within the
// same full expression, no longer.
QAction* Item(const QMenu& menu, int id) {
    return menu.findChild<QAction*>(QStringLiteral("command%1").arg(id));
}

// A missing action and a widget action without a label both give an empty string, so a wrong name
// shows up as a failed text comparison and not as a crash.
QString LabelText(const QMenu& menu, const QString& name) {
    auto* action = menu.findChild<QWidgetAction*>(name);
    QLabel* label = action ? MenuItems::LabelOf(action) : nullptr;
    return label ? label->text() : QString();
}

// Gives each test a new main window with its own core and menus. Tests add virtual cameras, build
// a camera's menu without showing it, then send command ids through the window's router and look
// at the camera, the device or the window's flags.
class CameraMenus : public ::testing::Test {
protected:
    void SetUp() override {
        // The super user mode is static state that outlives a window. It is reset before the
        // window is built and again after the window is gone, so a test that enters the mode does
        // not change the menus of the next one.
        SuperUserMode::ResetForTesting();
        fixture = std::make_unique<TarvexTest::WindowFixture>(Environment().Path());
    }
    void TearDown() override {
        fixture.reset();
        SuperUserMode::ResetForTesting();
    }
    cAppCore& Core() { return fixture->window->Core(); }
    CMainFrameMenus& Menus() { return fixture->window->Menus(); }
    TrackerCamera* AddCamera(int revision) {
        // The serial is raised before use, so the cameras of one test get 1001, 1002 and so on and
        // never share one. A failed creation is recorded here but still returns null, because a
        // fatal assertion cannot be used in a function that returns a value; callers therefore
        // assert on the result themselves.
        TrackerCamera* camera = Core().CreateVirtualCamera(revision, ++serial);
        EXPECT_NE(camera, nullptr) << "revision " << revision;
        return camera;
    }
    // The menu of camera, kept as the window's menu record.
    std::unique_ptr<QMenu> OpenMenu(TrackerCamera& camera) {
        CContextMenuTarget target;
        target.cameraID = camera.Device()->UID();
        // The record holds the camera's UID, not a pointer. Camera commands routed later act on
        // the camera recorded last, so this call is what ties Route to the camera, not the life of
        // the returned menu.
        Menus().KeepContextMenu(target);
        auto menu = std::make_unique<QMenu>();
        Menus().BuildCameraContextMenu(*menu, camera);
        return menu;
    }
    // Goes straight to the router and bypasses the menu's actions. A command can thus be sent even
    // if the current menu does not offer it: 41943 is routed for a revision 12 camera further
    // down, though that revision's list lacks it.
    bool Route(int id) { return fixture->window->Router().Route(id); }

    std::unique_ptr<TarvexTest::WindowFixture> fixture;
    int serial = 1000;
};

struct VideoTypeCase {
    const char* name;
    int revision;
    std::vector<int> ids;  // without the MJPEG item
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages in place of the raw bytes of the struct.
void PrintTo(const VideoTypeCase& c, std::ostream* out) { *out << c.name; }

// Camera settings reach the device through its command thread.
bool Applied(const std::function<bool()>& predicate) { return TarvexTest::Eventually(predicate); }

class CameraMenuVideoTypes : public CameraMenus, public ::testing::WithParamInterface<VideoTypeCase> {};

TEST_P(CameraMenuVideoTypes, OffersTheRevisionsModes) {
    const VideoTypeCase& c = GetParam();
    TrackerCamera* camera = AddCamera(c.revision);
    ASSERT_NE(camera, nullptr);
    // The settings queued when the camera was made must be through first; one still waiting could
    // overwrite the video type set next. The second wait makes sure the menu is built from the
    // applied mode.
    ASSERT_TRUE(Applied([&] { return camera->Device()->IsCommandQueueEmpty(); }));
    camera->Device()->SetVideoType(0);
    ASSERT_TRUE(Applied([&] { return camera->Device()->IsCommandQueueEmpty(); }));
    auto menu = OpenMenu(*camera);
    QMenu* video = Popup(*menu, QStringLiteral("Video Type"));
    ASSERT_NE(video, nullptr);
    std::vector<int> expected = c.ids;
    // MJPEG is offered by the devices that have it, always on revision 21.
    if (c.revision == 21 || (camera->Device()->IsMJPEGAvailable() && c.revision != 9 && c.revision != 18))
        expected.push_back(41979);
    // The comparison covers order as well as content, so MJPEG has to be the last item. A revision
    // 12 device that has MJPEG must list its six ids and then 41979; revisions 9 and 18 must not
    // list it even if the device reports it.
    EXPECT_EQ(ItemIds(*video), expected);
    // The current mode carries the check mark, no other.
    for (QAction* action : video->actions())
        EXPECT_EQ(action->isChecked(), action->data().toInt() == 37807) << action->text().toStdString();
}

// The generator's last argument turns each case's name into the test's suffix, such as Rev9. These
// suffixes must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Revisions, CameraMenuVideoTypes,
    ::testing::Values(VideoTypeCase{"Rev9", 9, {37807, 36792, 41942, 41943}},
                      VideoTypeCase{"Rev18", 18, {37807, 36791, 36792, 41942, 41943}},
                      VideoTypeCase{"Rev16", 16, {37807, 36792, 36793, 36799, 37800}},
                      VideoTypeCase{"Rev12", 12, {37807, 36791, 36792, 36793, 36799, 37800}},
                      VideoTypeCase{"Rev11", 11, {37807, 36791, 36792, 36793}},
                      VideoTypeCase{"Rev26", 26, {37807, 36791, 36793}},
                      VideoTypeCase{"Rev21", 21, {37807, 36791, 36792, 36793}}),
    [](const ::testing::TestParamInfo<VideoTypeCase>& info) { return std::string(info.param.name); });

TEST(CameraMenuFrameRate, EffectiveRateDividesByTheDecimation) {
    // For revision 12 the rate is a percentage of the native rate, then divided by the decimation
    // plus one: 50% of 120 is 60, and decimation 1 halves it to 30. Decimation 7 divides 100 by 8,
    // giving 12.5, while 15 leaves the rate undivided at 100. For revision 21 the rate already is
    // in frames per second, so a native rate of 0 does no harm: 60 / 2 = 30.
    struct Case {
        int revision, rate, native, decimation;
        float expected;
    } cases[] = {
        {12, 100, 100, 7, 12.5f}, {12, 100, 100, 15, 100.0f}, {12, 50, 120, 1, 30.0f},
        {12, 25, 100, 3, 6.25f},  {21, 60, 0, 1, 30.0f},      {21, 60, 100, 0, 60.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CMainFrameMenus::EffectiveFrameRate(c.revision, c.rate, c.native, c.decimation), c.expected)
            << c.revision << " " << c.rate << " " << c.decimation;
}

TEST_F(CameraMenus, FrameRatePopupShowsTheRateAndChecksTheDecimation) {
    TrackerCamera* camera = AddCamera(12);
    ASSERT_NE(camera, nullptr);
    CameraLibrary::Camera& device = *camera->Device();
    device.SetFrameRate(100);
    device.SetFrameDecimation(7);
    ASSERT_TRUE(Applied([&] { return device.FrameRate() == 100 && device.FrameDecimation() == 7; }));
    auto menu = OpenMenu(*camera);
    QMenu* rate = Popup(*menu, QStringLiteral("Frame Rate"));
    ASSERT_NE(rate, nullptr);
    // The native rate is read from the virtual device, so the expected text follows whatever that
    // device reports and no constant has to be kept in step with it.
    const float expected = CMainFrameMenus::EffectiveFrameRate(12, device.FrameRate(), device.NativeFrameRate(), 7);
    EXPECT_EQ(LabelText(*rate, QStringLiteral("effectiveFrameRate")),
              QString::asprintf("Effective Frame Rate: %.1f FPS", static_cast<double>(expected)));
    // Two independent choices share this pop-up: three clock speeds first, then four decimations.
    // That is why two items are checked at once, 41931 for the rate of 100 and 41929 for
    // decimation 7.
    EXPECT_EQ(ItemIds(*rate), (std::vector<int>{41931, 41932, 41933, 41926, 41927, 41928, 41929}));
    EXPECT_TRUE(Item(*rate, 41931)->isChecked());
    EXPECT_TRUE(Item(*rate, 41929)->isChecked());
    EXPECT_FALSE(Item(*rate, 41926)->isChecked());

    // The commands change the device; a decimation change is no settings
    // notification, a clock speed change is.
    fixture->Ticks(1);
    ASSERT_TRUE(Route(41927));
    EXPECT_TRUE(Applied([&] { return device.FrameDecimation() == 1; }));
    // Checked after the decimation has arrived at the device. Before that point a clear flag would
    // prove nothing, as the command might not have taken effect yet.
    EXPECT_FALSE(fixture->window->IsFlagSet(CMainFrame::kCameraState));
    ASSERT_TRUE(Route(41932));
    EXPECT_TRUE(Applied([&] { return device.FrameRate() == 50; }));
    EXPECT_TRUE(fixture->window->IsFlagSet(CMainFrame::kCameraState));

    // Ethernet models set their rate in frames per second: no such pop-up.
    TrackerCamera* ethernet = AddCamera(11);
    ASSERT_NE(ethernet, nullptr);
    EXPECT_EQ(Popup(*OpenMenu(*ethernet), QStringLiteral("Frame Rate")), nullptr);
}

TEST_F(CameraMenus, AutomaticExposureReplacesTheExposureSlider) {
    TrackerCamera* camera = AddCamera(12);
    ASSERT_NE(camera, nullptr);
    auto plain = OpenMenu(*camera);
    QMenu* settings = Popup(*plain, QStringLiteral("Settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(LabelText(*settings, MenuItems::LabelName(41904)),
              QStringLiteral("Exposure: (%1)").arg(camera->Device()->Exposure()));
    auto* slider = settings->findChild<QSlider*>(QStringLiteral("slider41904"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), camera->Device()->MinimumExposure());
    EXPECT_EQ(slider->maximum(), camera->Device()->MaximumExposure());

    camera->Device()->SetAECFlag(true);
    // A new menu is needed because the exposure entry is chosen while the menu is built: with the
    // flag set, the label reads "Automatic" and no slider is added. The menu built earlier keeps
    // its slider.
    auto automatic = OpenMenu(*camera);
    settings = Popup(*automatic, QStringLiteral("Settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(LabelText(*settings, MenuItems::LabelName(41904)), QStringLiteral("Exposure: (Automatic)"));
    EXPECT_EQ(settings->findChild<QSlider*>(QStringLiteral("slider41904")), nullptr);
    QAction* disable = Item(*settings, 41985);
    ASSERT_NE(disable, nullptr);
    EXPECT_EQ(disable->text(), QStringLiteral("Disable Automatic Exposure"));
    ASSERT_TRUE(Route(41985));
    EXPECT_TRUE(Applied([&] { return !camera->Device()->AEC(); }));
}

TEST_F(CameraMenus, SlidersApplyEveryMoveAndRewriteTheirLabels) {
    TrackerCamera* camera = AddCamera(12);
    ASSERT_NE(camera, nullptr);
    auto menu = OpenMenu(*camera);
    QMenu* orientation = Popup(*menu, QStringLiteral("Orientation"));
    ASSERT_NE(orientation, nullptr);
    auto* angle = orientation->findChild<QSlider*>(QStringLiteral("slider41910"));
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(angle->minimum(), -36);
    EXPECT_EQ(angle->maximum(), 36);
    // One slider step is 5 degrees, so the range of -36 to 36 covers -180 to 180 and the value 9
    // gives 45. QSlider signals a change only if the value really differs, so each value set in
    // this test has to be different from the current one to reach the camera.
    angle->setValue(-36);
    EXPECT_FLOAT_EQ(camera->ViewRotation(), -180.0f);
    EXPECT_EQ(LabelText(*orientation, MenuItems::LabelName(41910)), QStringLiteral("Angle: (-180)"));
    angle->setValue(9);
    EXPECT_FLOAT_EQ(camera->ViewRotation(), 45.0f);

    QMenu* settings = Popup(*menu, QStringLiteral("Settings"));
    auto* threshold = settings->findChild<QSlider*>(QStringLiteral("slider41905"));
    ASSERT_NE(threshold, nullptr);
    EXPECT_EQ(threshold->minimum(), 3);
    EXPECT_EQ(threshold->maximum(), 250);
    threshold->setValue(77);
    EXPECT_EQ(camera->Threshold(), 77);
    EXPECT_EQ(LabelText(*settings, MenuItems::LabelName(41905)), QStringLiteral("Threshold: (77)"));
    EXPECT_TRUE(fixture->window->IsFlagSet(CMainFrame::kCameraSettings));
    auto* intensity = settings->findChild<QSlider*>(QStringLiteral("slider41906"));
    ASSERT_NE(intensity, nullptr);
    intensity->setValue(9);
    EXPECT_EQ(camera->Intensity(), 9);
    EXPECT_EQ(LabelText(*settings, MenuItems::LabelName(41906)), QStringLiteral("Intensity: (9)"));
    // The angle still stands at 45 degrees from the slider, so a result of 0 shows that the
    // command resets it.
    ASSERT_TRUE(Route(41912));
    EXPECT_FLOAT_EQ(camera->ViewRotation(), 0.0f);
}

TEST_F(CameraMenus, SuperUserItemsAppearOnlyInSuperUserMode) {
    TrackerCamera* camera = AddCamera(12);
    ASSERT_NE(camera, nullptr);
    auto menu = OpenMenu(*camera);
    EXPECT_EQ(Popup(*menu, QStringLiteral("Super User")), nullptr);
    EXPECT_EQ(Popup(*menu, QStringLiteral("Lens Inspection")), nullptr);
    EXPECT_EQ(Item(*Popup(*menu, QStringLiteral("Tracking")), 41934), nullptr);

    ASSERT_TRUE(SuperUserMode::Enter("vorq"));
    // The start that the camera's start-up settings queue is applied by its
    // command thread: the menu is read once it has been.
    ASSERT_TRUE(Applied([&] { return camera->Device()->IsStarted(); }));
    // The new menu is built before the assignment destroys the old one. Pop-ups and items taken
    // from the old menu are dangling from here on and must be looked up again, as is done for the
    // lens pop-up below.
    menu = OpenMenu(*camera);
    QMenu* super = Popup(*menu, QStringLiteral("Super User"));
    ASSERT_NE(super, nullptr);
    // Started devices offer "Stop Camera" only.
    ASSERT_NE(Item(*super, 42004), nullptr);
    EXPECT_EQ(Item(*super, 42004)->isEnabled(), !camera->Device()->IsStarted());
    EXPECT_EQ(Item(*super, 42005)->isEnabled(), camera->Device()->IsStarted());
    QMenu* lens = Popup(*menu, QStringLiteral("Lens Inspection"));
    ASSERT_NE(lens, nullptr);
    // The widget action and the slider carry the same object name, and the type given to findChild
    // decides which one is returned. The action is wanted here because its enabled state is what
    // is being checked.
    auto* level = lens->findChild<QWidgetAction*>(QStringLiteral("slider42097"));
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(level->isEnabled());
    // Switching the lens visual on is what frees the level slider: its action is disabled in the
    // menu built before, and in the next menu the slider passes its value on to the core.
    ASSERT_TRUE(Route(42096));
    EXPECT_TRUE(Core().LensVisualEnabled());
    menu = OpenMenu(*camera);
    lens = Popup(*menu, QStringLiteral("Lens Inspection"));
    auto* enabled = lens->findChild<QSlider*>(QStringLiteral("slider42097"));
    ASSERT_NE(enabled, nullptr);
    enabled->setValue(150);
    EXPECT_EQ(Core().LensVisualLevel(), 150);
    EXPECT_NE(Item(*Popup(*menu, QStringLiteral("Tracking")), 41934), nullptr);
}

TEST_F(CameraMenus, TogglesAndVideoTypesReachTheCamera) {
    TrackerCamera* camera = AddCamera(12);
    ASSERT_NE(camera, nullptr);
    CameraLibrary::Camera& device = *camera->Device();
    auto menu = OpenMenu(*camera);
    // The item is checked when the reconstruction mode is 0, and the command switches between 0
    // and 1. The expected value comes from the mode read beforehand, so the camera's default does
    // not matter.
    EXPECT_TRUE(Item(*menu, 42110)->isChecked() == (camera->ReconstructionMode() == 0));
    const int mode = camera->ReconstructionMode();
    ASSERT_TRUE(Route(42110));
    EXPECT_EQ(camera->ReconstructionMode(), mode == 0 ? 1 : 0);

    // From segment mode, once the camera's start-up settings are through.
    // The window's frame worker is stopped first: its pass steps the
    // grayscale decimation of a started grayscale camera that has sent no
    // frame for two seconds (this virtual one never does), and a loaded
    // machine lets that pass in between a command and the check below.
    fixture->window->FrameWorker().Stop();
    ASSERT_FALSE(fixture->window->FrameWorker().IsRunning());
    ASSERT_TRUE(Applied([&] { return device.IsCommandQueueEmpty(); }));
    device.SetVideoType(0);
    ASSERT_TRUE(Applied([&] { return device.IsCommandQueueEmpty(); }));
    // The order matters. Three commands select type 1 and differ in their decimation alone (2, 4
    // and 0), and the others stand between them with decimation 0. After 36799 leaves 2 behind,
    // for example, 36791 must bring it back to 0, so a command that forgets the decimation is
    // noticed.
    struct Case {
        int id, type, decimation;
    } cases[] = {{36799, 1, 2}, {36791, 2, 0}, {37800, 1, 4}, {36792, 4, 0}, {36793, 1, 0}, {37807, 0, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Route(c.id));
        // The type is expected to read back at once after the command, while the decimation is
        // waited for.
        EXPECT_EQ(device.VideoType(), c.type) << c.id;
        EXPECT_TRUE(Applied([&] { return device.GrayscaleDecimation() == c.decimation; })) << c.id;
    }
    // The video types notify the panes; "Interleaved Grayscale Mode" does not.
    EXPECT_TRUE(fixture->window->IsFlagSet(CMainFrame::kCameraState));
    // The loop above has left the flag set. Without this tick the check after 41943 could not tell
    // an old notification from a new one.
    fixture->Ticks(1);
    ASSERT_FALSE(fixture->window->IsFlagSet(CMainFrame::kCameraState));
    ASSERT_TRUE(Route(41943));
    EXPECT_EQ(device.VideoType(), 3);
    EXPECT_FALSE(fixture->window->IsFlagSet(CMainFrame::kCameraState));

    const bool fov = camera->ShowFieldOfView();
    ASSERT_TRUE(Route(42011));
    EXPECT_NE(camera->ShowFieldOfView(), fov);
    ASSERT_TRUE(Route(37812));
    // This switch is kept by the menus object under the camera's UID and not read from the camera,
    // unlike the field of view and the frame delivery overlay around it.
    EXPECT_TRUE(Menus().FrameImageProjection(device.UID()));
    EXPECT_TRUE(Item(*OpenMenu(*camera), 37812)->isChecked());
    // "Frame Delivery Overlay" switches the camera's chart on and off.
    ASSERT_FALSE(camera->FrameDeliveryOverlay());
    ASSERT_TRUE(Route(42095));
    EXPECT_TRUE(camera->FrameDeliveryOverlay());
    EXPECT_TRUE(Item(*OpenMenu(*camera), 42095)->isChecked());
    ASSERT_TRUE(Route(42095));
    EXPECT_FALSE(camera->FrameDeliveryOverlay());
}

// The blocking mask switch is the camera's for its video type's mask: it
// holds across a change of video type and back.
TEST_F(CameraMenus, TheBlockingMaskSwitchOutlivesAVideoTypeChange) {
    TrackerCamera* camera = AddCamera(12);
    ASSERT_NE(camera, nullptr);
    CameraLibrary::Camera& device = *camera->Device();
    fixture->window->FrameWorker().Stop();
    ASSERT_TRUE(Applied([&] { return device.IsCommandQueueEmpty(); }));
    device.SetVideoType(0);
    auto menu = OpenMenu(*camera);
    // The starting state is taken from the menu item and then compared with the device, which also
    // ties the check mark to the device's own switch. As these are two-valued, each later "not
    // equal to before" means that the switched state still holds.
    const bool before = Item(*menu, 41997)->isChecked();
    ASSERT_TRUE(Route(41997));
    EXPECT_NE(device.IsBlockingMaskEnabled(), before);
    EXPECT_NE(Item(*OpenMenu(*camera), 41997)->isChecked(), before);
    ASSERT_TRUE(Route(36793));  // grayscale, the image mask's switch
    ASSERT_TRUE(Route(37807));  // segment again
    EXPECT_NE(device.IsBlockingMaskEnabled(), before);
    EXPECT_NE(Item(*OpenMenu(*camera), 41997)->isChecked(), before);
}

TEST_F(CameraMenus, MJPEGFrameRateWarningRevertChangesNothing) {
    // Two Ethernet cameras above the MJPEG limit in one group.
    TrackerCamera* first = AddCamera(11);
    TrackerCamera* second = AddCamera(11);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    SyncGroup* group = first->Group();
    ASSERT_NE(group, nullptr);
    // The frame rate change is made for the whole group, so the test depends on both cameras
    // sharing one. The asserts stop it here if the grouping of virtual cameras ever differs.
    ASSERT_EQ(second->Group(), group);
    ASSERT_EQ(group->InterfaceKind(), 2);
    for (TrackerCamera* camera : {first, second}) camera->Device()->SetFrameRate(180);
    const int type = first->Device()->VideoType();
    auto menu = OpenMenu(*first);

    // The answer has to be queued before the command is routed, because the question is put and
    // answered inside Route. The asker also records each question, so the size of that list shows
    // whether one was asked.
    fixture->asker.answers.push_back({102});  // "Revert"
    ASSERT_TRUE(Route(41979));
    ASSERT_EQ(fixture->asker.asked.size(), 1u);
    EXPECT_EQ(fixture->asker.asked[0].mainInstruction, QStringLiteral("MJPEG Frame Rate"));
    EXPECT_EQ(first->Device()->VideoType(), type);
    EXPECT_EQ(first->Device()->FrameRate(), 180);
    EXPECT_EQ(second->Device()->FrameRate(), 180);

    // Accepting lowers the rate of both cameras from 180 to 125 but switches the video type of the
    // menu's camera alone.
    fixture->asker.answers.push_back({101});  // "OK"
    ASSERT_TRUE(Route(41979));
    EXPECT_EQ(first->Device()->VideoType(), 6);
    EXPECT_EQ(first->Device()->FrameRate(), 125);
    EXPECT_EQ(second->Device()->FrameRate(), 125);
    // The second camera is compared with the first one's starting type, which works because both
    // are made alike with revision 11.
    EXPECT_EQ(second->Device()->VideoType(), type);

    // At or below the limit nothing is asked.
    first->Device()->SetVideoType(0);
    ASSERT_TRUE(Route(41979));
    EXPECT_EQ(fixture->asker.asked.size(), 2u);
    EXPECT_EQ(first->Device()->VideoType(), 6);
}

TEST_F(CameraMenus, ASecondMenuReplacesTheFirstsRecord) {
    TrackerCamera* first = AddCamera(12);
    TrackerCamera* second = AddCamera(12);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Menus().KeptMenu(), nullptr);
    // No menu shown yet: camera commands do nothing.
    EXPECT_TRUE(Route(42011));
    EXPECT_FALSE(first->ShowFieldOfView());
    EXPECT_FALSE(second->ShowFieldOfView());

    // Both menus stay alive, so the result below depends on the order of the records and not on
    // which menu still exists.
    auto firstMenu = OpenMenu(*first);
    auto secondMenu = OpenMenu(*second);
    ASSERT_TRUE(Route(42011));
    EXPECT_FALSE(first->ShowFieldOfView());
    EXPECT_TRUE(second->ShowFieldOfView());

    // A camera that went away: nothing happens.
    const int gone = second->Device()->UID();
    Core().RemoveCameraByID(gone);
    ASSERT_EQ(Core().CameraByID(gone), nullptr);
    EXPECT_TRUE(Route(42011));
    EXPECT_TRUE(Route(36797));
}

TEST_F(CameraMenus, ShowContextMenuRoutesTheChosenItem) {
    TrackerCamera* camera = AddCamera(12);
    ASSERT_NE(camera, nullptr);
    // OpenMenu is not used here, so no record exists yet. ShowContextMenu has to keep the target
    // itself, and do so before it routes the chosen item, or the command would find no camera.
    QMenu menu;
    Menus().BuildCameraContextMenu(menu, *camera);
    // The runner takes the place of the modal menu, which would block the test waiting for a
    // click. It returns the action the user is taken to have chosen.
    Menus().SetMenuRunner([](QMenu& shown, const QPoint&) { return Item(shown, 42011); });
    CContextMenuTarget target;
    target.cameraID = camera->Device()->UID();
    Menus().ShowContextMenu(menu, target, QPoint(10, 10));
    EXPECT_TRUE(camera->ShowFieldOfView());
    ASSERT_NE(Menus().KeptMenu(), nullptr);
    EXPECT_EQ(Menus().KeptMenu()->cameraID, target.cameraID);
}

TEST_F(CameraMenus, ScreenshotOfACameraMenu) {
    TrackerCamera* camera = AddCamera(12);
    ASSERT_NE(camera, nullptr);
    // The mode must be entered before the menu is built, because the super user pop-ups are added
    // during building.
    ASSERT_TRUE(SuperUserMode::Enter("vorq"));
    auto menu = OpenMenu(*camera);
    QDir().mkpath(TarvexTest::TestOutputDir());
    const QDir folder(TarvexTest::TestOutputDir());
    // popup() returns at once, where exec() would wait for a choice, so the picture can be taken
    // straight away. The settings pop-up is opened further to the right and hidden before its
    // parent menu.
    menu->popup(QPoint(20, 20));
    EXPECT_TRUE(menu->grab().save(folder.filePath(QStringLiteral("camera-menu.png"))));
    QMenu* settings = Popup(*menu, QStringLiteral("Settings"));
    settings->popup(QPoint(240, 20));
    EXPECT_TRUE(settings->grab().save(folder.filePath(QStringLiteral("camera-menu-settings.png"))));
    settings->hide();
    menu->hide();
}

}  // namespace
