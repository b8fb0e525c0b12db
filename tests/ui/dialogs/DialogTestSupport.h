#pragma once

// Shared pieces of the dialogs' tests: a core of its own (user folders in a
// temporary folder, a camera manager without buses) with recorded takes, a
// scripted asker, and screenshots.

#include "app/core/cAppCore.h"
#include "app/takes/cTimeline.h"
#include "camera/CameraManager.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "tests/ui/panes/PaneTestSupport.h"

#include <QDir>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace DialogTest {

using PaneTest::ScriptedAsker;

struct CoreWithTakes {
    PaneTest::UserFolders folders;
    CameraLibrary::CameraManager noBuses{{}};
    std::unique_ptr<cAppCore> core = std::make_unique<cAppCore>();
    ScriptedAsker asker;

    // A take of frames 0 .. frameCount - 1 at rate frames per second in the
    // current session, with a timeline track (so it knows its frame period).
    MoCapCore::Take* AddTake(const std::string& name, int frameCount, double rate,
                             bool makeCurrent = true) {
        MoCapCore::Take* take = core->TakeManager()->CreateTake(name, makeCurrent);
        if (!take) return nullptr;
        auto* timeline = new cTimeline();
        cTimelineTrack* track = timeline->AddTrack();
        track->SetFrameRate(rate);
        for (int i = 0; i < frameCount; ++i) {
            auto frame = std::make_unique<cTimelineFrame>();
            frame->SetTime(1.0 + i / rate);
            track->AddFrame(std::move(frame));
        }
        take->SetTimeline(timeline);
        return take;
    }

    // A named marker of take keyed at every frame of [first, last] where
    // position gives true.
    static MoCapCore::RealMarker* AddMarker(
        MoCapCore::Take& take, int n, const std::string& name, int first, int last,
        const std::function<bool(int, MoCapCore::Vector3<float>&)>& position) {
        auto* marker = new MoCapCore::RealMarker(MoCapCore::UID(0x5151, n), true);
        if (!take.GetScene()->AddNode(marker)) return nullptr;
        marker->SetName(name);
        for (int frame = first; frame <= last; ++frame) {
            MoCapCore::Vector3<float> p;
            if (position(frame, p)) marker->SetPositionKey(frame, p);
        }
        return marker;
    }
};

// Writes the widget's picture to screenshots/dialogs/<name>.png in the build folder.
inline void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(TARVEX_TEST_OUTPUT_DIR "/dialogs");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().toImage().save(path)) << path.toStdString();
}

}  // namespace DialogTest
