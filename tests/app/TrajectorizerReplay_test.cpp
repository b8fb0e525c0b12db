// Trajectorizing a take recorded from emulated Ethernet cameras that film a
// synthetic scene: the take's camera frames are replayed through the camera
// groups of a fresh core, and every scene marker becomes one numbered marker
// node with a key per replayed frame at the scene's position of that frame.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cProgressSink.h"
#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "app/takes/cTrajectorizer.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/FrameData.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/IBinaryReader.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/EmulatedSceneCameras.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kFrames = 60;
constexpr double kTolerance = 0.004;  // metres
// A key this much nearer to another frame's moment than to its own shows that
// frame (the reconstruction itself is far closer than this).
constexpr double kMovement = 0.0005;  // metres

// Four cameras around three markers that move a few centimetres apart.
std::shared_ptr<S::Scene> FilmedScene() {
    return TarvexTest::FourCameraScene(33, {{-0.4, 1.0, 0.1}, {0.3, 1.3, -0.2}, {0.1, 0.7, 0.4}});
}

// True when a recorded frame holds the four cameras' views of one moment.
bool OneMoment(const cTimelineFrame* frame) {
    if (frame == nullptr || frame->Count() != 4) return false;
    for (int c = 1; c < frame->Count(); ++c)
        if (frame->FrameAt(c)->FrameID() != frame->FrameAt(0)->FrameID()) return false;
    return true;
}

// True when frame shows one moment and follows previous with at most two
// camera frames dropped in between (a loaded machine drops some; markers that
// jump half a second are new markers to the solver).
bool ContinuesRun(const cTimelineFrame* previous, const cTimelineFrame* frame) {
    if (!OneMoment(previous) || !OneMoment(frame)) return false;
    const int step = frame->FrameAt(0)->FrameID() - previous->FrameAt(0)->FrameID();
    return step >= 1 && step <= 3;
}

// Records the emulated cameras into a take until kFrames frames in a row hold
// all four cameras (a loaded machine sends some groups out with fewer) and
// saves it to path. Live markers are not kept: the take holds camera frames
// only.
void RecordTake(const std::shared_ptr<S::Scene>& scene, const MoCapCore::FilePath& path) {
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(11);
    CameraLibrary::SetNetworkAdapterSource([subnet] {
        return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    E::SceneCameraRigOptions options;
    options.subnet = subnet;
    options.maxStreamRate = 100;
    E::SceneCameraRig rig(scene, options);
    ASSERT_TRUE(rig.Start());
    {
        CameraLibrary::InputManagerEthernet* ethernet = CameraLibrary::InputManagerEthernet::Instance();
        CameraLibrary::CameraManager manager({ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        std::unique_ptr<cAppCore> core{new cAppCore()};
        core->SetGroupThreadingEnabled(false);
        TarvexTest::UseSceneCameras(*core, *scene);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        core->StartAllDevices();

        core->TimeManager()->StartRecording();
        cTake* take = dynamic_cast<cTake*>(core->TakeManager()->CurrentTake());
        ASSERT_NE(take, nullptr);
        int run = 0;
        TarvexTest::RecordCompleteFrames(*core, *take, INT_MAX, 4, [&](int recorded) {
            const cTimelineTrack* track = take->Timeline()->TrackAt(0);
            const cTimelineFrame* frame = track->FrameAtIndex(recorded);
            const cTimelineFrame* previous = recorded > 0 ? track->FrameAtIndex(recorded - 1) : nullptr;
            run = ContinuesRun(previous, frame) ? run + 1 : OneMoment(frame) ? 1 : 0;
            return run < kFrames;
        });
        core->TimeManager()->GoLive();
        ASSERT_GE(run, kFrames);
        // Only the camera frames go into the trajectorizer.
        take->DeleteData({INT_MIN, INT_MAX}, MoCapCore::Take::kMarkerData);
        ASSERT_TRUE(take->SaveTo(path));
        core.reset();
        rig.Kill();
    }
    CameraLibrary::InputManagerEthernet::Destroy();
    CameraLibrary::SetNetworkAdapterSource({});
}

// Calls a function at every progress report.
class WatchingSink : public cProgressSink {
public:
    explicit WatchingSink(std::function<void(double)> watch) : mWatch(std::move(watch)) {}
    void SetProgress(double fraction) override { mWatch(fraction); }

private:
    std::function<void(double)> mWatch;
};

class TrajectorizerReplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<TarvexTest::TempFolder>("tarvex-trajectorizer-replay");
        scene = FilmedScene();
        RecordTake(scene, Path());
    }
    static void TearDownTestSuite() {
        scene.reset();
        folder.reset();
    }
    static MoCapCore::FilePath Path() { return MoCapCore::FilePath(folder->Path() + "/recorded.tak"); }

    // The recorded take, loaded into this test's core with the cameras of its
    // calibration record and engine 1 running two point clouds and a combined
    // one; the groups have threads of their own.
    void SetUp() override {
        ASSERT_FALSE(HasFatalFailure());
        take = dynamic_cast<cTake*>(core->TakeManager()->CurrentSession()->CreateTakeNamed("Replay", true));
        ASSERT_NE(take, nullptr);
        ASSERT_TRUE(take->Reader()->OpenFile(Path()));
        bool hadSummary = false;
        ASSERT_TRUE(take->Read(*take->Reader(), false, hadSummary));
        take->Reader()->Clear();
        ASSERT_FALSE(take->HasMarkerData());
        // Paused on the take, the core stands in cameras for its recording.
        core->TimeManager()->Pause(false);
        ASSERT_EQ(core->CameraCount(), 4);
        SyncGroup* group = core->CameraGroupAt(0);
        SyncGroupSettings settings = group->GetSettings();
        settings.enabled = 1;
        settings.engine = 1;
        settings.realtimeSpeedBoost = 1;
        group->ApplySettings(settings);
        group->EnsureReconstruction();
        ASSERT_EQ(group->PointCloudCount(), 3);
        core->SetGroupThreadingEnabled(true);
        track = take->Timeline()->TrackAt(0);
        ASSERT_NE(track, nullptr);
        ASSERT_GT(track->FrameRate(), 0.0);
        // The longest run of take frames that show every camera's view of
        // consecutive moments.
        int start = 0, length = 0, longest = 0;
        for (int f = track->FrameRange().first; f <= track->FrameRange().last; ++f) {
            const cTimelineFrame* frame = track->FrameAt(f);
            length = length > 0 && ContinuesRun(track->FrameAt(f - 1), frame) ? length + 1 : OneMoment(frame) ? 1 : 0;
            if (length == 1) start = f;
            if (length > longest) {
                longest = length;
                replayed = MoCapCore::FrameRange(start, f);
            }
        }
        ASSERT_GE(longest, kFrames);
    }

    // The scene's marker positions at the moment take frame f shows.
    std::vector<Eigen::Vector3d> SceneAt(int f, int offset = 0) const {
        const cTimelineFrame* frame = track->FrameAt(f);
        return scene->MarkerPositions(scene->FrameTime(frame->FrameAt(0)->FrameID() + offset));
    }

    // One numbered node per scene marker, keyed in (nearly) every replayed
    // frame at the scene's position of that frame, never jumping to another
    // marker.
    void ExpectOneNodePerSceneMarkerAtItsPosition() const {
        const std::vector<MoCapCore::RealMarker*> nodes = KeyedMarkers();
        ASSERT_EQ(nodes.size(), scene->Markers().size());
        std::vector<int> nodeOfMarker(scene->Markers().size(), -1);
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const MoCapCore::RealMarker& node = *nodes[n];
            EXPECT_EQ(node.Name().rfind("Marker-", 0), 0u) << node.Name();
            EXPECT_EQ(node.PositionChannel()->UpdateDepth(), 0) << node.Name();
            int matched = 0, which = -1;
            std::ostringstream misses;
            for (int frame = replayed.first; frame <= replayed.last; ++frame) {
                if (!node.HasKeysIn({frame, frame})) {
                    misses << " " << frame << ":no key";
                    continue;
                }
                const MoCapCore::Vector3<float> p = node.PositionAt(frame);
                const std::vector<Eigen::Vector3d> truth = SceneAt(frame);
                double nearest = 1e9;
                for (std::size_t m = 0; m < truth.size(); ++m) {
                    const double distance = (Eigen::Vector3d(p.x, p.y, p.z) - truth[m]).norm();
                    nearest = std::min(nearest, distance);
                    if (distance > kTolerance) continue;
                    EXPECT_TRUE(which == -1 || which == static_cast<int>(m))
                        << node.Name() << " jumps from scene marker " << which << " to " << m << " at frame " << frame;
                    which = static_cast<int>(m);
                    ++matched;
                }
                if (nearest > kTolerance) misses << " " << frame << ":" << nearest * 1000.0 << "mm";
            }
            const int frames = replayed.last - replayed.first + 1;
            EXPECT_GE(matched, frames * 9 / 10) << node.Name() << " of " << frames << " frames; misses:" << misses.str();
            ASSERT_GE(which, 0) << node.Name();
            EXPECT_EQ(nodeOfMarker[which], -1) << "scene marker " << which << " has two nodes";
            nodeOfMarker[which] = static_cast<int>(n);
            // Each key shows its own frame's moment: where the marker moves,
            // a key nearer the moment a frame before or after is one that
            // reached the wrong frame.
            std::ostringstream shifted;
            for (int frame = replayed.first; frame <= replayed.last; ++frame) {
                if (!node.HasKeysIn({frame, frame})) continue;
                const MoCapCore::Vector3<float> k = node.PositionAt(frame);
                const Eigen::Vector3d p(k.x, k.y, k.z);
                const double own = (p - SceneAt(frame)[which]).norm();
                for (const int offset : {-1, 1}) {
                    const double other = (p - SceneAt(frame, offset)[which]).norm();
                    if (other + kMovement < own) shifted << " " << frame << "(" << offset << ")";
                }
            }
            EXPECT_EQ(shifted.str(), "") << node.Name() << " keys nearer another frame's moment";
        }
    }

    std::vector<MoCapCore::RealMarker*> KeyedMarkers() const {
        std::vector<MoCapCore::RealMarker*> keyed;
        MoCapCore::MarkerList markers;
        take->GetScene()->GetMarkers(markers);
        for (MoCapCore::RealMarker* marker : markers)
            if (marker->PositionChannel()->KeyCount() > 0) keyed.push_back(marker);
        return keyed;
    }

    static std::unique_ptr<TarvexTest::TempFolder> folder;
    static std::shared_ptr<S::Scene> scene;

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    cTake* take = nullptr;
    cTimelineTrack* track = nullptr;
    MoCapCore::FrameRange replayed = MoCapCore::FrameRange::Empty();
};

std::unique_ptr<TarvexTest::TempFolder> TrajectorizerReplay::folder;
std::shared_ptr<S::Scene> TrajectorizerReplay::scene;

// The recorded frames: one numbered node per scene marker, keyed in (nearly) every
// replayed frame at the scene's position. During the run the group works
// inline with one point cloud and the solver inline; afterwards the clouds,
// the threads and the solver's settings are as they were.
TEST_F(TrajectorizerReplay, EveryRecordedFrameGivesOneNodePerSceneMarkerAtItsPosition) {
    SkeletonSolver::CSkeletonSolver& solver = *core->SkeletonSolver();
    solver.SetSelectiveReassign(true);
    ASSERT_TRUE(solver.IsThreaded());
    SyncGroup* group = core->CameraGroupAt(0);
    int reports = 0, inlineReports = 0;
    WatchingSink sink([&](double) {
        ++reports;
        if (group->PointCloudCount() == 1 && !core->IsGroupThreadingEnabled() && !solver.IsThreaded() &&
            !solver.settings.SelectiveReassign)
            ++inlineReports;
    });
    Fennick::cTrajectorizer trajectorizer(*core);
    ASSERT_TRUE(trajectorizer.TrajectorizeTakes(take->ID(), &sink, replayed));
    EXPECT_GT(reports, 0);
    EXPECT_EQ(inlineReports, reports);
    EXPECT_EQ(group->PointCloudCount(), 3);
    EXPECT_TRUE(core->IsGroupThreadingEnabled());
    EXPECT_TRUE(solver.IsThreaded());
    EXPECT_TRUE(solver.settings.SelectiveReassign);
    EXPECT_EQ(take->GetScene()->UpdateDepth(), 0);
    EXPECT_NEAR(take->FramePeriod(), 1.0 / track->FrameRate(), 1e-9);
    EXPECT_TRUE(take->HasMarkerData());

    ExpectOneNodePerSceneMarkerAtItsPosition();
}

// A recorded camera frame that cannot be decoded (as one damaged in
// recording) leaves its frame short of a camera. Neither one in the frame the
// core stands on before the run nor one inside the range holds later frames
// back: each frame's keys are still that frame's positions.
TEST_F(TrajectorizerReplay, AnUndecodableCameraFrameHoldsNoLaterFrameBack) {
    const unsigned char damaged[3] = {0, 0, 0};
    for (const int f : {track->FrameRange().first, replayed.first + 20}) {
        CameraLibrary::FrameData* record = track->FrameAt(f)->FrameAt(0);
        record->Clear();
        record->SetKind(2);
        record->SetData(damaged, sizeof damaged);
    }
    Fennick::cTrajectorizer trajectorizer(*core);
    ASSERT_TRUE(trajectorizer.TrajectorizeTakes(take->ID(), nullptr, replayed));
    ExpectOneNodePerSceneMarkerAtItsPosition();
}

// A zero frame rate is refused before anything changes; a cancelled run keeps
// what it made, reports false and leaves no batched update open; the next run
// clears the cancel flag and finishes.
TEST_F(TrajectorizerReplay, AZeroRateIsRefusedAndACancelledRunReportsFalse) {
    SkeletonSolver::CSkeletonSolver& solver = *core->SkeletonSolver();
    Fennick::cTrajectorizer trajectorizer(*core);
    const double rate = track->FrameRate();
    track->SetFrameRate(0.0);
    EXPECT_FALSE(trajectorizer.TrajectorizeTakes(take->ID(), nullptr, MoCapCore::FrameRange::Empty()));
    EXPECT_TRUE(KeyedMarkers().empty());
    EXPECT_EQ(take->GetScene()->UpdateDepth(), 0);
    EXPECT_TRUE(solver.IsThreaded());
    EXPECT_EQ(core->CameraGroupAt(0)->PointCloudCount(), 3);
    track->SetFrameRate(rate);

    cProgressSink* self = nullptr;
    WatchingSink sink([&](double fraction) {
        if (fraction >= 0.25) self->Cancel();
    });
    self = &sink;
    EXPECT_FALSE(trajectorizer.TrajectorizeTakes(take->ID(), &sink, replayed));
    EXPECT_EQ(take->GetScene()->UpdateDepth(), 0);
    for (MoCapCore::RealMarker* marker : KeyedMarkers())
        EXPECT_EQ(marker->PositionChannel()->UpdateDepth(), 0) << marker->Name();
    EXPECT_TRUE(solver.IsThreaded());
    EXPECT_TRUE(core->IsGroupThreadingEnabled());
    EXPECT_EQ(core->CameraGroupAt(0)->PointCloudCount(), 3);

    WatchingSink quiet([](double) {});
    quiet.Cancel();
    EXPECT_TRUE(trajectorizer.TrajectorizeTakes(take->ID(), &quiet, replayed));
    EXPECT_EQ(KeyedMarkers().size(), scene->Markers().size());
}

}  // namespace
