/*
 * Checks that a worker pool picks one published frame per camera and turns its points into rays. A
 * test publishes frames into the cloud, sets the request (time and frame id), runs the selection,
 * then the ray stage, and reads the results back by camera index, which is the serial minus one.
 * The selection rule lives in the cloud's settings, so it must be set before the selection runs.
 * The second fixture runs two pools on one cloud to compare the two stages run separately with
 * both in one run.
 */
#include "reconstruction/CCameraWorkerPool.h"

#include "reconstruction/CPointCloud.h"
#include "tools/synthetic_scene/SyntheticCamera.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using SyntheticScene::Intrinsics;
using SyntheticScene::LensModel;
using SyntheticScene::SyntheticCamera;

// A cloud of two 640 x 480 cameras with serials 1 and 2.
class CameraWorkers : public testing::Test {
protected:
    void SetUp() override {
        Intrinsics in = Intrinsics::Typical(LensModel::Division);
        in.width = 640, in.height = 480, in.cx = 320, in.cy = 240, in.fx = in.fy = 600;
        cloud.Start(false);
        for (int serial : {1, 2}) {
            const SyntheticCamera camera(serial, in, {serial * 1.0, 2, -4}, {0, 1, 0});
            auto* params = new CCameraParam();
            params->InitFromCameraModel(serial, camera.Model());
            // A failed ASSERT here leaves only SetUp, and googletest then skips the test body.
            ASSERT_EQ(serial, cloud.AddCamera(params, 10, true));
        }
        pool.Start(2);
    }

    // Publishes a frame of points (x, y) for a camera.
    void Publish(int serial, const std::vector<std::pair<float, float>>& points, float time, int id) {
        // The frame is filled between Begin and End; time stamp and id must be in place before
        // End, because selection goes by them. The ASSERT leaves only this helper, so the calling
        // test would carry on.
        C2DPointSet* frame = cloud.BeginCameraFrame(serial, int(points.size()));
        ASSERT_NE(nullptr, frame);
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Point numbers start at 1, so object number 3 in a test means the entry at index 2 of
            // its list.
            frame->SetPoint(int(i), int(i + 1), points[i].first, points[i].second, 4.0f);
        }
        frame->timeStamp = time;
        frame->frameId = id;
        cloud.EndCameraFrame(serial);
    }

    CPointCloud cloud;
    // Declared after the cloud it points to, so it is destroyed first, while the cloud still
    // exists.
    CCameraWorkerPool pool{&cloud};
};

TEST_F(CameraWorkers, PointsInsideTheEdgeMarginGetRays) {
    cloud.Settings().frameSelection = 2;
    // The margin is 5 pixels wide and its border counts as inside: for 640 x 480, x = 5.0 and the
    // point (635, 475) stay, while x = 4.9, x = 635.1 and y = 4.9 are dropped. Points 1, 3 and 4
    // remain, in their published order.
    Publish(1, {{5.0f, 100}, {4.9f, 100}, {320, 240}, {635.0f, 475.0f}, {635.1f, 200}, {300, 4.9f}}, 0.0f, 1);
    pool.SetRequest(0.0f, 1);
    pool.SelectFrames();
    EXPECT_EQ(1, pool.FoundCount());  // camera 2 has published nothing: it has no frame
    pool.MakeRays();
    CRaySet* rays = pool.RaySetAt(0);
    ASSERT_NE(nullptr, rays);
    ASSERT_EQ(3, rays->GetSize());
    EXPECT_EQ(1, rays->GetAt(0)->point.ObjectNumber());
    EXPECT_EQ(3, rays->GetAt(1)->point.ObjectNumber());
    EXPECT_EQ(4, rays->GetAt(2)->point.ObjectNumber());
    EXPECT_EQ(1, rays->frameId);
    EXPECT_EQ(nullptr, pool.RaySetAt(1));
}

TEST_F(CameraWorkers, SelectionByLatestTimeAndFrameId) {
    // The three frames hold 1, 2 and 3 points, so the size of the picked set tells which frame was
    // chosen.
    Publish(1, {{100, 100}}, 0.50f, 7);
    Publish(1, {{110, 100}, {200, 200}}, 0.51f, 8);
    Publish(1, {{120, 100}, {200, 200}, {300, 300}}, 0.52f, 9);
    struct Case {
        int selection;
        float time;
        int id;
        int expectedPoints;  // 0: nothing picked
    };
    // Selection 2 takes the latest frame whatever the request says, 1 needs the exact id (6 was
    // never published), and 0 goes by time: 0.508 lies nearest to 0.51 and gets two points, while
    // 0.2 is too far from all three. The unknown selection 5 picks nothing, although its time and
    // id both match the first frame.
    for (const Case& c : {Case{2, 0.0f, 0, 3}, Case{1, 0.0f, 8, 2}, Case{1, 0.0f, 6, 0},
                          Case{0, 0.508f, 0, 2}, Case{0, 0.2f, 0, 0}, Case{5, 0.5f, 7, 0}}) {
        // Nothing is published again between cases, so a selection must leave the older frames
        // available for the next one.
        cloud.Settings().frameSelection = c.selection;
        pool.SetRequest(c.time, c.id);
        pool.SelectFrames();
        C2DPointSet* picked = pool.PickedFrame(0);
        if (c.expectedPoints == 0) {
            EXPECT_EQ(nullptr, picked) << "selection " << c.selection << " time " << c.time << " id " << c.id;
        } else {
            ASSERT_NE(nullptr, picked) << "selection " << c.selection;
            EXPECT_EQ(c.expectedPoints, picked->GetSize()) << "selection " << c.selection;
        }
    }
}

TEST_F(CameraWorkers, ACameraSilentForMoreThanOneHundredReconstructionsDeliversNothing) {
    cloud.Settings().frameSelection = 2;
    cloud.Settings().minimumRays = 5;  // reconstructions only count frames here
    Publish(1, {{100, 100}}, 0.0f, 0);
    for (int frame = 1; frame <= 101; ++frame) {
        Publish(2, {{100, 100}}, 0.01f * frame, frame);
        // Reconstructing comes before selecting, so in round n the selection already sees n
        // reconstructions since camera 1 last published. Its single frame is still delivered at
        // 100 and no longer at 101.
        cloud.Reconstruct();
        pool.SetRequest(0.01f * frame, frame);
        pool.SelectFrames();
        EXPECT_EQ(frame <= 100 ? 2 : 1, pool.FoundCount()) << "after " << frame << " reconstructions";
    }
    pool.MakeRays();
    EXPECT_EQ(nullptr, pool.RaySetAt(0));
}

TEST_F(CameraWorkers, AnInvalidCameraDeliversNoFrame) {
    cloud.Settings().frameSelection = 2;
    // Edits a copy, so that the cloud's camera changes only through UpdateCamera, which accepts
    // the values but marks the camera invalid.
    CCameraParam broken = *cloud.CameraAt(0);
    broken.intrinsics[0] = 0;  // no focal length
    ASSERT_TRUE(cloud.UpdateCamera(1, kCameraParamIntrinsics, &broken));
    EXPECT_EQ(0, cloud.CameraAt(0)->valid);
    // Publishing still works for an invalid camera; it is the selection that passes it over.
    Publish(1, {{100, 100}}, 0.0f, 0);
    pool.SetRequest(0.0f, 0);
    pool.SelectFrames();
    EXPECT_EQ(0, pool.FoundCount());
    EXPECT_EQ(nullptr, pool.PickedFrame(0));
}

TEST_F(CameraWorkers, TrackingCarriesLabelsFromTheLabelledPoints) {
    cloud.Settings().frameSelection = 2;
    // The cloud's labelled set is a view: its points belong to the caller.
    C2DPoint first((4 << 16) | 1, 100, 100, 2), second((9 << 16) | 2, 300, 300, 0);
    // The labelled points must be in place before SelectFrames, since that step already carries
    // the labels over; no rays are made here.
    C2DPointSet* labelled = cloud.LabelledPointsAt(0);
    labelled->Add(&first);
    labelled->Add(&second);
    // Published in the opposite order, so labels must follow position and not index: (302, 299)
    // takes 9 from (300, 300), and (101, 102) takes 4 from (100, 100), with its age going from 2
    // to 3.
    Publish(1, {{302, 299}, {101, 102}}, 0.0f, 0);
    pool.SetRequest(0.0f, 0);
    pool.SelectFrames();
    C2DPointSet* picked = pool.PickedFrame(0);
    ASSERT_NE(nullptr, picked);
    EXPECT_EQ(9, picked->GetAt(0)->Label());
    EXPECT_EQ(4, picked->GetAt(1)->Label());
    EXPECT_EQ(3, picked->GetAt(1)->age);
}

// Sixteen cameras, so that the reconstructing thread and several workers share
// each stage's cameras; every camera publishes a different number of points
// per frame, some none, some inside the edge margin.
class ManyCameraWorkers : public testing::Test {
protected:
    static constexpr int kCameras = 16;

    void SetUp() override {
        Intrinsics in = Intrinsics::Typical(LensModel::Division);
        in.width = 640, in.height = 480, in.cx = 320, in.cy = 240, in.fx = in.fy = 600;
        cloud.Start(false);
        // Selecting by id means a camera that skips a frame delivers nothing for it, instead of an
        // older frame.
        cloud.Settings().frameSelection = 1;
        for (int serial = 1; serial <= kCameras; ++serial) {
            const SyntheticCamera camera(serial, in, {serial * 0.5, 2, -4}, {0, 1, 0});
            auto* params = new CCameraParam();
            params->InitFromCameraModel(serial, camera.Model());
            ASSERT_EQ(serial, cloud.AddCamera(params, 10, true));
        }
        single.Start(kCameras);
        split.Start(kCameras);
    }

    void PublishFrame(int id) {
        for (int serial = 1; serial <= kCameras; ++serial) {
            // Serial 1 gets 10 points in frame 1 and none in frame 5 (22 % 11). Any 11 serials in
            // a row cover each count once, so at most two of the 16 cameras skip a frame.
            const int count = (serial * 7 + id * 3) % 11;  // 0 .. 10
            if (count == 0) continue;
            C2DPointSet* frame = cloud.BeginCameraFrame(serial, count);
            ASSERT_NE(nullptr, frame);
            for (int i = 0; i < count; ++i) {
                // For serials 1 and 2 the first point lies at x = 3 and x = 4, inside the 5 pixel
                // margin, and so gives no ray.
                frame->SetPoint(i, i + 1, 2.0f + 60.0f * float(i) + float(serial), 100.0f + 3.0f * float(id), 4.0f);
            }
            frame->timeStamp = 0.01f * float(id);
            frame->frameId = id;
            cloud.EndCameraFrame(serial);
        }
    }

    CPointCloud cloud;
    CCameraWorkerPool single{&cloud};
    CCameraWorkerPool split{&cloud};
};

// What a stage left for every camera: the picked frame and a copy of its rays
// (both pools build their rays in the cloud's ray pool).
struct StageResult {
    int found = 0;
    std::vector<const C2DPointSet*> picked;
    std::vector<std::vector<std::array<float, 4>>> rays;  // point id, direction; empty: no ray set
    std::vector<bool> hasRays;
};

StageResult ResultOf(const CCameraWorkerPool& pool, int cameras) {
    StageResult result;
    result.found = pool.FoundCount();
    for (int i = 0; i < cameras; ++i) {
        result.picked.push_back(pool.PickedFrame(i));
        const CRaySet* set = pool.RaySetAt(i);
        // Kept apart from the rays because a missing set and an empty one both leave an empty
        // list.
        result.hasRays.push_back(set != nullptr);
        // Added even without a ray set, so that the index stays the camera's.
        result.rays.emplace_back();
        for (int r = 0; set != nullptr && r < set->GetSize(); ++r) {
            const CRay* ray = set->GetAt(r);
            result.rays.back().push_back({float(ray->point.id), ray->direction[0], ray->direction[1], ray->direction[2]});
        }
    }
    return result;
}

TEST_F(ManyCameraWorkers, BothStagesInOneRunGiveWhatTheyGiveOneAfterTheOther) {
    for (int id = 1; id <= 30; ++id) {
        PublishFrame(id);
        split.SetRequest(0.01f * float(id), id);
        split.SelectFrames();
        split.MakeRays();
        const StageResult expected = ResultOf(split, kCameras);
        single.SetRequest(0.01f * float(id), id);
        single.SelectFramesAndMakeRays();
        const StageResult actual = ResultOf(single, kCameras);
        EXPECT_EQ(expected.found, actual.found) << "frame " << id;
        // Compares addresses: both pools must have picked the very same set, not just equal
        // points.
        EXPECT_EQ(expected.picked, actual.picked) << "frame " << id;
        EXPECT_EQ(expected.hasRays, actual.hasRays) << "frame " << id;
        EXPECT_EQ(expected.rays, actual.rays) << "frame " << id;
        // Most cameras published this frame and built rays from it.
        int withRays = 0;
        for (const auto& rays : actual.rays) withRays += rays.empty() ? 0 : 1;
        EXPECT_GE(withRays, kCameras / 2) << "frame " << id;
    }
}

}  // namespace
