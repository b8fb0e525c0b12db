#pragma once

// Shared pieces of the view windows' tests: the user's folders in a
// temporary folder, a core of its own without buses, virtual cameras and
// rigid bodies, and a host that scripts the questions and keeps the menus.

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "render/CDXApp.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UserFolders.h"
#include "ui/dialogs/CContextMenu.h"
#include "ui/view/CDXViewWnd.h"

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>
#include <vector>
#include "tests/support/TestPaths.h"

namespace ViewTest {

// The user's folders and the run-time folder point at a temporary folder while
// it lives.
class UserFolders : public TarvexTest::UserFolders {
public:
    // Qt keeps the user's settings folder from its first use: its own settings
    // (those of the file dialogs) follow the folder here.
    UserFolders() : TarvexTest::UserFolders("tarvex-view-test") {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(Path()));
    }

private:
    TarvexTest::ScopedEnvironmentVariable mRuntime{"XDG_RUNTIME_DIR", Path()};
};

// Scripted Yes/No answers (No once the script ends) and the questions asked.
struct ScriptedHost {
    std::deque<int> answers;
    std::vector<std::pair<QString, QString>> asked;  // text, caption
    std::unique_ptr<CContextMenu> shown;
    int menusShown = 0;

    CDXViewHost Host() {
        CDXViewHost host;
        host.askYesNo = [this](const QString& text, const QString& caption) {
            asked.emplace_back(text, caption);
            if (answers.empty()) return 7;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
        host.showContextMenu = [this](std::unique_ptr<CContextMenu> menu) {
            shown = std::move(menu);
            ++menusShown;
        };
        return host;
    }
};

// A core of its own on a camera manager without buses.
struct CoreFixture {
    UserFolders folders;
    CameraLibrary::CameraManager noBuses{{}};
    std::unique_ptr<cAppCore> core = std::make_unique<cAppCore>();

    TrackerCamera* AddCamera(int revision, int serial) { return core->CreateVirtualCamera(revision, serial); }
    // A rigid body of three markers, pivot at the origin, at pose (x, y, z)
    // with the angles (degrees).
    cTrackable* AddRigidBody(int id, float x, float y, float z, float yaw = 0, float pitch = 0, float roll = 0) {
        TrackableFrameMarker records[3] = {};
        const float points[3][3] = {{0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.12f}};
        for (int i = 0; i < 3; ++i) {
            records[i].x = points[i][0], records[i].y = points[i][1], records[i].z = points[i][2];
            records[i].size = 0.014f;
        }
        auto* body = new cTrackable(3, records, false);
        body->SetID(id);
        EXPECT_TRUE(core->TrackableEngine()->AddTrackable(body, false));
        cTrackableFrameState& state = body->CurrentState();
        state.x = x, state.y = y, state.z = z;
        state.yaw = yaw, state.pitch = pitch, state.roll = roll;
        return body;
    }
};

inline void SaveScreenshot(const QImage& image, const QString& name) {
    QDir().mkpath(TarvexTest::TestOutputDir());
    const QString path = TarvexTest::TestOutputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

}  // namespace ViewTest
