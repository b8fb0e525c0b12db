// The camera menu's tracking-settings commands on a main window: each opens
// its dialog for the kept menu's camera, and nothing without one.

#include "ui/dialogs/TrackingSettingsCommands.h"

#include "app/cameras/TrackerCamera.h"
#include "camera/Camera.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "ui/dialogs/CLinearTrackSettings.h"
#include "ui/dialogs/CTrefoilTrackSettings.h"
#include "ui/mainframe/CMainFrameMenus.h"

#include <QCheckBox>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Runs the commands on a real main window, with a dialog runner that takes the place of showing
// the dialogs. The runner notes each dialog and its title, lets accept act on it if one is set,
// and returns the dialog's result, so no test waits for a user.
class TrackingCommands : public ::testing::Test {
protected:
    void SetUp() override {
        fixture = std::make_unique<TarvexTest::WindowFixture>(folders.Path());
        TrackingSettingsCommands::Install(*fixture->window);
        Menus().SetDialogRunner([this](QDialog& dialog) {
            shown.push_back(&dialog);
            titles.push_back(dialog.windowTitle());
            if (accept) accept(dialog);
            return dialog.result();
        });
    }
    // The window goes first, while the lists and the accept function that its runner reaches
    // through this are still alive. The user folders outlast it too.
    void TearDown() override { fixture.reset(); }
    CMainFrameMenus& Menus() { return fixture->window->Menus(); }
    cAppCore& Core() { return fixture->window->Core(); }
    bool Route(int id) { return fixture->window->Router().Route(id); }

    PaneTest::UserFolders folders;
    std::unique_ptr<TarvexTest::WindowFixture> fixture;
    std::vector<QDialog*> shown;
    std::vector<QString> titles;
    std::function<void(QDialog&)> accept;
};

TEST_F(TrackingCommands, OpenTheirDialogForTheKeptMenusCamera) {
    TrackerCamera* camera = Core().CreateVirtualCamera(12, 4);
    ASSERT_TRUE(camera && camera->Device());
    // No menu kept yet: nothing opens.
    for (int id : {41934, 41935, 41936}) EXPECT_TRUE(Route(id));
    // Route still answered true for each command: it counts as handled even when there is no
    // camera to open a dialog for.
    EXPECT_TRUE(shown.empty());

    // The target carries the camera's UID, not a pointer, and stays kept for all the routes that
    // follow.
    CContextMenuTarget target;
    target.cameraID = camera->Device()->UID();
    Menus().KeepContextMenu(target);
    for (int id : {41934, 41935, 41936}) Route(id);
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Linear Wand Tracking"), QStringLiteral("Trefoil Arrangement Tracking"),
                                            QStringLiteral("Marker Projection Tracking")}));

    // The dialog acts on that camera: enabling linear tracking and OK.
    int accepted = 0;
    // Acts on the linear dialog only. The counter shows that the cast succeeded; otherwise the
    // checks inside would be skipped without a failure.
    accept = [&accepted](QDialog& dialog) {
        if (auto* linear = dynamic_cast<CLinearTrackSettings*>(&dialog)) {
            EXPECT_FALSE(linear->EnableBox()->isChecked());
            linear->EnableBox()->click();
            EXPECT_TRUE(linear->EnableBox()->isChecked());
            linear->accept();
            ++accepted;
        }
    };
    // Tracking must be off beforehand, or the check after the command would prove nothing.
    ASSERT_FALSE(camera->LinearWandModule()->Settings().enabled);
    Route(41934);
    EXPECT_EQ(accepted, 1);
    EXPECT_TRUE(camera->LinearWandModule()->Settings().enabled);

    // The camera menu offers the items once the commands are there.
    QMenu menu;
    Menus().BuildCameraContextMenu(menu, *camera);
    // Menu actions are found by object name, "command" followed by the command's number.
    QAction* trefoil = menu.findChild<QAction*>(QStringLiteral("command41935"));
    ASSERT_NE(trefoil, nullptr);
    EXPECT_TRUE(trefoil->isEnabled());
}

}  // namespace
