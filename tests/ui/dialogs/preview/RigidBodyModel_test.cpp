// A rigid body's OBJ model named on the rigid-body page reaches the 3D views:
// the main window loads it into the rigid-body renderable, 0.3 m tall.

#include "app/core/cAppCore.h"
#include "render/CDXEngine.h"
#include "render/CDXMesh.h"
#include "render/CRStaticModel.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "ui/dialogs/CDialogPanes.h"
#include "ui/dialogs/cTrackablesDialog.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridItem.h"
#include "ui/widgets/ZelProfile.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The height of the mesh's vertices (largest y - smallest y).
float MeshHeight(CDXMesh& mesh) {
    // The limits start inverted, so the first vertex replaces both. A mesh without vertices gives
    // about -2e9, which cannot pass for a height of 0.3.
    float low = 1e9f, high = -1e9f;
    for (int v = 0; v < mesh.NumVertices(); ++v) {
        low = std::min(low, mesh.Position(v)[1]);
        high = std::max(high, mesh.Position(v)[1]);
    }
    return high - low;
}

TEST(MainWindowRigidBodyModel, TheModelFileOfTheRigidBodyPageIsLoadedIntoTheRigidBodyRenderable) {
    PaneTest::UserFolders folders;
    CameraLibrary::CameraManager noBuses{{}};
    PaneTest::ScriptedAsker asker;
    QSettings profile(QString::fromStdString(folders.Path() + "/profile.ini"), ZelProfile::Format());
    profile.setValue(QStringLiteral("Settings/QuickStart"), 0);
    profile.setValue(QStringLiteral("Settings/CheckNews"), 0);
    CMainFrameSeams seams;
    seams.core = new cAppCore();
    seams.ownsCore = true;
    seams.asker = &asker;
    seams.profile = &profile;
    seams.clock = [] { return 100.0; };
    seams.runTimer = false;
    seams.createVoice = false;
    auto window = std::make_unique<CMainFrame>(seams);
    CDXEngine* engine = CDXEngine::Instance();
    ASSERT_NE(engine, nullptr);
    auto own = std::make_unique<CDialogPanes>(*window);
    // Taken before the pointer is moved into the window; the move hands over ownership and leaves
    // the page where it is, so the reference stays good.
    cTrackablesDialog& page = *own->Trackables();
    window->AddPanes(std::move(own));
    auto* bodies = dynamic_cast<CRStaticModel*>(engine->FindRenderable(8, 0));
    ASSERT_NE(bodies, nullptr);
    // Empty beforehand, so a mesh found later can only come from the edit below.
    ASSERT_EQ(bodies->Mesh, nullptr);

    // A quad 2 m tall.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Tall.obj"));
    {
        // The inner scope closes the file, which writes out its buffer before the window reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The y values run from 0 to 2, so reaching 0.3 m takes a scale of 0.3 / 2 = 0.15.
        file.write("v 0 0 0\nv 1 0 0\nv 1 2 0\nv 0 2 0\nf 1 2 3 4\n");
    }
    DialogTest::AddSceneRigidBody(window->Core(), 3, "Wand", true);
    page.RefreshProperties();
    // Sets the text and emits the grid's signal by hand, as a user's edit would. The item is
    // looked up anew for each edit. A failed ASSERT leaves only this lambda, not the test.
    auto edit = [&page](const QString& text) {
        CZelPropertyGridItem* item = page.FindItem(QStringLiteral("OBJ Model"), page.Category(1275));
        ASSERT_NE(item, nullptr);
        item->SetValueText(text);
        emit page.Grid().ValueChanged(item);
    };
    edit(path);
    ASSERT_NE(bodies->Mesh, nullptr);
    // The face's four corners stay four shared vertices.
    EXPECT_EQ(bodies->Mesh->NumVertices(), 4);
    EXPECT_NEAR(MeshHeight(*bodies->Mesh), 0.3f, 1e-5f);

    // A name that is no OBJ file leaves the loaded model in place.
    edit(folder.filePath(QStringLiteral("Tall.txt")));
    ASSERT_NE(bodies->Mesh, nullptr);
    EXPECT_NEAR(MeshHeight(*bodies->Mesh), 0.3f, 1e-5f);

    // The window holds plain pointers to asker and profile, so it goes while both still exist.
    window->close();
    window.reset();
}

}  // namespace
