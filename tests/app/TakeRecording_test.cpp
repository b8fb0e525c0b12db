// A recording from emulated Ethernet cameras that film a synthetic scene: the
// take keeps the live markers of every recorded frame, is saved, loaded into a
// fresh core and played back through the stand-in cameras of its calibration
// record.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/IBinaryReader.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/EmulatedSceneCameras.h"
#include "tests/app/StoredBytes.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <vector>

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;

const TarvexTest::AppTestEnvironment kEnvironment;

using TarvexTest::Bytes;
using TarvexTest::CalibrationBytes;
using TarvexTest::TimelineBytes;

// Four cameras around four slowly moving markers.
std::shared_ptr<S::Scene> RecordedScene() {
    return TarvexTest::FourCameraScene(21, {{-0.3, 1.0, 0.0}, {0.3, 1.2, 0.2}, {0.0, 0.8, -0.3}, {0.2, 1.4, -0.1}});
}

std::vector<cFrameMarker> Sorted(cFrameMarkerList markers) {
    std::vector<cFrameMarker> sorted(markers.begin(), markers.end());
    std::sort(sorted.begin(), sorted.end(), [](const cFrameMarker& a, const cFrameMarker& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    return sorted;
}

// The positions of the take's markers that hold a key at frame, in the order
// of Sorted.
std::vector<cFrameMarker> TakeMarkersAt(const MoCapCore::Take& take, int frame) {
    MoCapCore::MarkerList markers;
    take.GetScene()->GetMarkers(markers);
    cFrameMarkerList atFrame;
    for (const MoCapCore::RealMarker* marker : markers) {
        if (!marker->HasKeysIn({frame, frame})) continue;
        const MoCapCore::Vector3<float> p = marker->PositionAt(frame);
        atFrame.emplace_back(p.x, p.y, p.z, 0, marker->Size());
    }
    return Sorted(atFrame);
}

void ExpectSamePositions(const std::vector<cFrameMarker>& actual, const std::vector<cFrameMarker>& expected,
                         int frame) {
    ASSERT_EQ(actual.size(), expected.size()) << "frame " << frame;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-5) << "frame " << frame;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-5) << "frame " << frame;
        EXPECT_NEAR(actual[i].z, expected[i].z, 1e-5) << "frame " << frame;
    }
}

cTrackable* NewRigidBody(int id) {
    TrackableFrameMarker markers[3] = {};
    for (int i = 0; i < 3; ++i) {
        markers[i].x = 0.1f * i;
        markers[i].z = 0.07f * (i % 2);
        markers[i].size = 0.014f;
    }
    auto* body = new cTrackable(3, markers, true);
    body->SetID(id);
    return body;
}

TEST(TakeRecording, RecordedFramesSaveLoadAndPlayBackTheSameMarkers) {
    constexpr int kFrames = 120;
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(5);
    CameraLibrary::SetNetworkAdapterSource([subnet] {
        return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    auto scene = RecordedScene();
    E::SceneCameraRigOptions options;
    options.subnet = subnet;
    options.maxStreamRate = 100;
    E::SceneCameraRig rig(scene, options);
    ASSERT_TRUE(rig.Start());

    TarvexTest::TempFolder folder("tarvex-take-recording");
    const MoCapCore::FilePath path(folder.Path() + "/recorded.tak");
    // Markers of every recorded frame, by frame number.
    std::map<int, std::vector<cFrameMarker>> live;
    // The frames whose groups held all four cameras.
    std::vector<int> completeFrames;
    Bytes timeline;
    Bytes calibration;
    cTimelineFrameRange range{};
    {
        CameraLibrary::InputManagerEthernet* ethernet = CameraLibrary::InputManagerEthernet::Instance();
        CameraLibrary::CameraManager manager({ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        std::unique_ptr<cAppCore> core{new cAppCore()};
        core->SetGroupThreadingEnabled(false);
        TarvexTest::UseSceneCameras(*core, *scene);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        core->TrackableEngine()->AddTrackable(NewRigidBody(9), false);
        core->SetAssetActive(3, 9, true);
        core->StartAllDevices();
        // The cameras take the switch to object frames through their command
        // queues, late on a loaded machine: until then a camera sends frames of
        // the mode before, whose centroids the host finds in a drawn image.
        for (int i = 0; i < core->CameraCount(); ++i) {
            CameraLibrary::Camera* device = core->CameraAt(i)->Device();
            ASSERT_TRUE(TarvexTest::Eventually([&] {
                return device->VideoType() == CameraLibrary::kFrameObject && device->IsCommandQueueEmpty();
            })) << "camera " << device->Serial();
        }

        core->TimeManager()->StartRecording();
        cTake* take = dynamic_cast<cTake*>(core->TakeManager()->CurrentTake());
        ASSERT_NE(take, nullptr);
        // A loaded machine sends some groups out without every camera: record
        // until kFrames groups held all four.
        const int complete = TarvexTest::RecordCompleteFrames(*core, *take, kFrames, 4, [&](int recorded) {
            live[recorded] = Sorted(core->FrameMarkers());
            if (take->Timeline()->TrackAt(0)->FrameAtIndex(recorded)->Count() == 4) completeFrames.push_back(recorded);
            return true;
        });
        core->TimeManager()->GoLive();
        ASSERT_GE(complete, kFrames);
        // One frame per frame id, in the cameras' order: a late camera's frame
        // joins the frame of its id rather than making a second one.
        const cTimelineTrack& track = *take->Timeline()->TrackAt(0);
        for (int i = 0; i < track.FrameCount(); ++i) {
            const cTimelineFrame& frame = *track.FrameAtIndex(i);
            for (int r = 0; r < frame.Count(); ++r)
                EXPECT_EQ(frame.FrameAt(r)->FrameID(), frame.FrameID()) << "frame " << i << " record " << r;
            if (i > 0) EXPECT_GT(frame.FrameID(), track.FrameAtIndex(i - 1)->FrameID()) << "frame " << i;
        }
        // The live markers of every recorded frame that saw the four markers
        // are the take's markers at that frame (a ghost point seen in one
        // frame only leaves no marker in the take).
        EXPECT_TRUE(take->HasMarkerData());
        for (const auto& [frame, markers] : live)
            if (markers.size() == 4) ExpectSamePositions(TakeMarkersAt(*take, frame), markers, frame);
        // Paused on a recorded frame, the markers shown are the take's.
        core->TimeManager()->Pause(false);
        auto shownEntry = std::find_if(live.rbegin(), live.rend(), [](const auto& e) { return e.second.size() == 4; });
        ASSERT_NE(shownEntry, live.rend());
        const int shownFrame = shownEntry->first;
        core->TimeManager()->SetCurrentFrame(shownFrame, false);
        MoCapCore::MarkerHandle shown = core->ActiveMarkerList()->CurrentMarkers();
        ASSERT_TRUE(shown);
        cFrameMarkerList shownMarkers;
        for (const MoCapCore::RealMarker* marker : *shown) {
            const MoCapCore::Vector3<float> p = marker->PositionAt(shownFrame);
            shownMarkers.emplace_back(p.x, p.y, p.z, 0, marker->Size());
        }
        ExpectSamePositions(Sorted(shownMarkers), shownEntry->second, shownFrame);
        shown.Release();
        ASSERT_TRUE(take->SaveTo(path));
        timeline = TimelineBytes(*take->Timeline());
        calibration = CalibrationBytes(*take->Calibration());
        range = take->Timeline()->FrameRange();
        EXPECT_EQ(take->RigidBodyIDs(), (std::vector<std::int32_t>{9}));
        core.reset();
        rig.Kill();
    }
    CameraLibrary::InputManagerEthernet::Destroy();
    CameraLibrary::SetNetworkAdapterSource({});

    // Every complete group saw every marker.
    std::size_t seen = 0;
    for (const int frame : completeFrames) seen += live[frame].size() == 4 ? 1 : 0;
    EXPECT_GE(seen, completeFrames.size() * 9 / 10);

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    core->SetGroupThreadingEnabled(false);
    MoCapCore::Take* take = core->TakeManager()->CurrentSession()->CreateTakeNamed("Replay", true);
    auto* loaded = dynamic_cast<cTake*>(take);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->Reader()->OpenFile(path));
    bool hadSummary = false;
    ASSERT_TRUE(loaded->Read(*loaded->Reader(), false, hadSummary));
    loaded->Reader()->Clear();
    EXPECT_EQ(TimelineBytes(*loaded->Timeline()), timeline);
    EXPECT_EQ(CalibrationBytes(*loaded->Calibration()), calibration);
    EXPECT_EQ(loaded->Timeline()->FrameRange().first, range.first);
    EXPECT_EQ(loaded->Timeline()->FrameRange().last, range.last);
    EXPECT_EQ(loaded->RigidBodyIDs(), (std::vector<std::int32_t>{9}));
    EXPECT_NE(core->TrackableByID(9), nullptr);
    for (const auto& [frame, markers] : live)
        if (markers.size() == 4) ExpectSamePositions(TakeMarkersAt(*loaded, frame), markers, frame);

    // Played back without its markers, the recorded camera frames give the
    // markers seen live.
    loaded->DeleteData({INT_MIN, INT_MAX}, MoCapCore::Take::kMarkerData);
    ASSERT_FALSE(loaded->HasMarkerData());
    core->TimeManager()->Pause(false);
    ASSERT_EQ(core->CameraCount(), 4);
    int compared = 0;
    cTimelineTrack* track = loaded->Timeline()->TrackAt(0);
    for (const auto& [frame, expected] : live) {
        core->TimeManager()->SetCurrentFrame(frame, false);
        // Right after the start a group may go out without every camera; what
        // the live side showed for it is not defined by that group alone, and
        // a group of one camera may give the frame worker nothing to do.
        if (track->FrameAtIndex(frame)->Count() < 4) {
            core->ProcessPendingFrames(true, true);
            continue;
        }
        ASSERT_TRUE(core->ProcessPendingFrames(true, true)) << "frame " << frame;
        ExpectSamePositions(Sorted(core->FrameMarkers()), expected, frame);
        ++compared;
    }
    EXPECT_GE(compared, kFrames);
}

}  // namespace
