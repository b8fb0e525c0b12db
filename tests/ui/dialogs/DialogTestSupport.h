#pragma once

// Shared pieces of the dialogs' tests: a core of its own (user folders in a
// temporary folder, a camera manager without buses) with recorded takes, a
// scripted asker, and screenshots.

#include "tools/synthetic_scene/SyntheticScene.h"

#include "app/core/cAppCore.h"
#include "app/takes/cTimeline.h"
#include "camera/CameraManager.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/ui/panes/PaneTestSupport.h"

#include <QDir>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/TestPaths.h"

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
// A four-marker rigid body of the synthetic scene's kind (template markers
// within 8 cm, at least 3 cm apart, all pair distances distinct), its pivot
// at the origin, added to the core's engine; selected when asked.
inline cTrackable* AddSceneRigidBody(cAppCore& core, int assetID, const char* name, bool select,
                                     std::vector<Eigen::Vector3d>* templateOut = nullptr) {
    SyntheticScene::Random random(41 + assetID);
    const std::vector<Eigen::Vector3d> points =
        SyntheticScene::MakeRigidTemplate(random, 4, 0.08, 0.03);
    std::vector<TrackableFrameMarker> records(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        records[i].x = static_cast<float>(points[i].x());
        records[i].y = static_cast<float>(points[i].y());
        records[i].z = static_cast<float>(points[i].z());
        records[i].size = 0.014f;
    }
    auto* body = new cTrackable(static_cast<int>(records.size()), records.data(), false);
    body->SetID(assetID);
    TrackableSettings settings = body->Settings();
    settings.SetName(name);
    settings.calculationTime = 1000.0;  // a loaded machine must not cut a search short
    body->SetSettings(settings);
    EXPECT_TRUE(core.TrackableEngine()->AddTrackable(body, false));
    if (select) core.SetSelectedTrackable(core.TrackableEngine()->IndexOf(body));
    if (templateOut) *templateOut = points;
    return body;
}

// Solves the engine on the template's markers moved by offset (metres),
// leaving out the markers whose index is in missing.
inline void SolveRigidBodyAt(cAppCore& core, const std::vector<Eigen::Vector3d>& points,
                             const Eigen::Vector3d& offset,
                             std::initializer_list<int> missing = {}) {
    cTrackableEngine& engine = *core.TrackableEngine();
    engine.ClearFrameMarkers();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (std::find(missing.begin(), missing.end(), static_cast<int>(i)) != missing.end())
            continue;
        TrackableFrameMarker m;
        const Eigen::Vector3d p = points[i] + offset;
        m.x = static_cast<float>(p.x());
        m.y = static_cast<float>(p.y());
        m.z = static_cast<float>(p.z());
        m.size = 0.014f;
        m.label = MoCapCore::UID(0x77, static_cast<std::int64_t>(i) + 1);
        engine.AddFrameMarker(m);
    }
    engine.SolveFrame();
}

inline void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = TarvexTest::TestOutputDir() + QStringLiteral("/dialogs");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().toImage().save(path)) << path.toStdString();
}

// Pixels of a page's picture drawn in the markers' orange: the picture is
// shown, not only named in the markup.
inline int MarkerPixels(QWidget& picture) {
    const QImage image = picture.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.green() > 120 && c.green() < 200 && c.blue() < 110;
        }
    }
    return count;
}

}  // namespace DialogTest
