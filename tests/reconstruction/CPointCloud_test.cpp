#include "reconstruction/CPointCloud.h"

#include "tests/reconstruction/ReconstructionScene.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using SyntheticScene::Scene;

Scene SmallScene(int cameras, int markers) {
    Scene scene(21);
    scene.AddCameraRing(cameras, 4.0, 2.4, {0, 1, 0});
    scene.AddRandomMarkers(markers, {0, 1, 0}, {0.8, 0.6, 0.8}, 0.15);
    return scene;
}

// Hands a scene frame to a cloud, cameras in scene order.
void Feed(CPointCloud& cloud, const std::vector<SyntheticScene::CameraFrame>& frames, int cameras) {
    for (int c = 0; c < cameras && c < int(frames.size()); ++c) {
        const auto& frame = frames[c];
        C2DPointSet* set = cloud.BeginCameraFrame(frame.serial, int(frame.objects.size()));
        ASSERT_NE(nullptr, set);
        for (std::size_t i = 0; i < frame.objects.size(); ++i) {
            set->SetPoint(int(i), int(i + 1), float(frame.objects[i].x), float(frame.objects[i].y), 5.0f);
        }
        set->timeStamp = float(frame.time_s);
        set->frameId = frame.frameId;
        cloud.EndCameraFrame(frame.serial);
    }
}

void Configure(CPointCloud& cloud, const Scene& scene, int minimumRays) {
    auto list = ReconstructionScene::CameraList(scene, minimumRays, 0.01f);
    cloud.ConfigureCameras(*list);
}

TEST(CPointCloud, ReconstructsTheMarkersAndKeepsLabelsForTheNextFrame) {
    const Scene scene = SmallScene(4, 6);
    CPointCloud cloud;
    cloud.Start(false);
    Configure(cloud, scene, 3);
    for (int frame = 0; frame < 3; ++frame) {
        Feed(cloud, scene.Frame(frame), 4);
        ASSERT_TRUE(cloud.Reconstruct()) << frame;
        ASSERT_EQ(6, cloud.PointCount()) << frame;
        EXPECT_EQ(0, cloud.RayCount());
        const auto truth = scene.MarkerPositions(scene.FrameTime(frame));
        for (int p = 0; p < cloud.PointCount(); ++p) {
            const C3DPoint* point = cloud.Point(p);
            EXPECT_EQ(4, point->RayCount());
            EXPECT_EQ(p + 1, point->id & 0xFFFF);
            double best = 1e9;
            for (const auto& m : truth) {
                best = std::min(best, std::hypot(point->position[0] - m.x(), point->position[1] - m.y(),
                                                 point->position[2] - m.z()));
            }
            EXPECT_LT(best, 1e-3);
        }
    }
    // The labelled points carry the numbers of the points that took their rays.
    const C2DPointSet* labelled = cloud.LabelledPointsAt(0);
    ASSERT_EQ(6, labelled->GetSize());
    for (int i = 0; i < labelled->GetSize(); ++i) EXPECT_GT(labelled->GetAt(i)->Label(), 0);
    EXPECT_EQ(6, cloud.CameraRayCountAt(0));
    EXPECT_EQ(6, cloud.CameraRayCount(scene.Cameras()[0].Serial()));
    EXPECT_EQ(nullptr, cloud.CameraRayAt(0, 6));
    EXPECT_EQ(0, cloud.CameraRayCount(999));
}

// A camera's rays are refilled every frame: one that sees fewer markers than
// the frame before has only this frame's rays, never some left from before.
TEST(CPointCloud, ACameraSeeingFewerMarkersHasOnlyThisFramesRays) {
    const Scene scene = SmallScene(4, 6);
    CPointCloud cloud;
    cloud.Start(false);
    Configure(cloud, scene, 3);
    for (int frame = 0; frame < 4; ++frame) {
        std::vector<SyntheticScene::CameraFrame> frames = scene.Frame(frame);
        // Camera 0 sees all six markers, then two, then none, then all again.
        const std::size_t seen[] = {6, 2, 0, 6};
        frames[0].objects.resize(std::min(frames[0].objects.size(), seen[frame]));
        Feed(cloud, frames, 4);
        ASSERT_TRUE(cloud.Reconstruct()) << frame;
        EXPECT_EQ(6, cloud.PointCount()) << frame;
        EXPECT_EQ(int(seen[frame]), cloud.CameraRayCountAt(0)) << frame;
        EXPECT_EQ(nullptr, cloud.CameraRayAt(0, int(seen[frame]))) << frame;
        int raysInPoints = 0;
        for (int p = 0; p < cloud.PointCount(); ++p) raysInPoints += cloud.Point(p)->RayCount();
        EXPECT_EQ(18 + int(seen[frame]), raysInPoints) << frame;
    }
}

TEST(CPointCloud, NothingPublishedSinceTheLastFrameDeletesThePoints) {
    const Scene scene = SmallScene(3, 4);
    CPointCloud cloud;
    cloud.Start(false);
    Configure(cloud, scene, 2);
    Feed(cloud, scene.Frame(0), 3);
    ASSERT_TRUE(cloud.Reconstruct());
    EXPECT_EQ(4, cloud.PointCount());
    EXPECT_FALSE(cloud.Reconstruct());
    EXPECT_EQ(0, cloud.PointCount());
}

TEST(CPointCloud, FewerCamerasThanMinimumRaysGiveNothing) {
    const Scene scene = SmallScene(4, 4);
    CPointCloud cloud;
    cloud.Start(false);
    Configure(cloud, scene, 3);
    Feed(cloud, scene.Frame(0), 2);
    EXPECT_FALSE(cloud.Reconstruct());
    EXPECT_EQ(0, cloud.PointCount());
}

class PassesByThreadCount : public testing::TestWithParam<int> {};

// With minimumRays 2 two-camera points come only from the last pairs pass; the
// passes before it keep points of three rays or more.
TEST_P(PassesByThreadCount, TwoCameraPointsNeedMinimumRaysTwo) {
    const Scene scene = SmallScene(2, 5);
    for (int minimumRays : {2, 3}) {
        CPointCloud cloud;
        cloud.Settings().threadCount = GetParam();
        cloud.Start(false);
        Configure(cloud, scene, minimumRays);
        Feed(cloud, scene.Frame(0), 2);
        const bool done = cloud.Reconstruct();
        if (minimumRays == 2) {
            EXPECT_TRUE(done);
            EXPECT_EQ(5, cloud.PointCount());
        } else {
            EXPECT_FALSE(done);  // two cameras are fewer than three
            EXPECT_EQ(0, cloud.PointCount());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, PassesByThreadCount, testing::Values(0, 1, 3),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

// The threaded passes settle their candidates in the order one worker walks,
// while every worker keeps its scratch lists, the points come from the shared
// pool and the sets keep their storage from frame to frame: over frames of a
// moving scene seen by many cameras, with noise and distractors, one worker
// and three give the same points (ids, positions, rays) in every frame.
TEST(CPointCloud, ThreadedPassesGiveTheSamePointsForAnyWorkerCountFrameByFrame) {
#if defined(TARVEX_SANITIZED_BUILD)
    const int cameras = 12, markers = 40, frames = 12;
#else
    const int cameras = 24, markers = 100, frames = 40;
#endif
    Scene scene(54, 240.0);
    scene.AddCameraRing(cameras, 5.0, 2.2, {0, 1, 0});
    scene.AddRandomMarkers(markers, {0, 1, 0}, {1.5, 0.8, 1.5}, 0.08);
    SyntheticScene::FrameOptions options;
    options.noise_px = 0.2;
    options.distractors = 3;
    std::vector<std::unique_ptr<CPointCloud>> clouds;
    for (int threads : {1, 3}) {
        clouds.push_back(std::make_unique<CPointCloud>());
        clouds.back()->Settings().threadCount = threads;
        clouds.back()->Start(false);
        Configure(*clouds.back(), scene, 2);
    }
    int compared = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const auto cameraFrames = scene.Frame(frame, options);
        for (auto& cloud : clouds) {
            Feed(*cloud, cameraFrames, cameras);
            ASSERT_TRUE(cloud->Reconstruct()) << frame;
        }
        const CPointCloud& serial = *clouds[0];  // one worker
        ASSERT_GT(serial.PointCount(), markers * 9 / 10) << frame;
        for (std::size_t c = 1; c < clouds.size(); ++c) {
            const CPointCloud& threaded = *clouds[c];
            ASSERT_EQ(serial.PointCount(), threaded.PointCount()) << "frame " << frame << ", cloud " << c;
            for (int p = 0; p < serial.PointCount(); ++p) {
                const C3DPoint& a = *serial.Point(p);
                const C3DPoint& b = *threaded.Point(p);
                ASSERT_EQ(a.id, b.id) << "frame " << frame << ", point " << p;
                for (int k = 0; k < 3; ++k) ASSERT_EQ(a.position[k], b.position[k]) << "frame " << frame;
                ASSERT_EQ(a.RayCount(), b.RayCount()) << "frame " << frame << ", point " << p;
                for (int r = 0; r < a.RayCount(); ++r) ASSERT_EQ(a.RayAt(r)->id, b.RayAt(r)->id);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// The next frame's 2D trees built ahead on the camera workers, while the
// caller goes on (here: feeds the next frame), against trees built at each
// selection: the same points (ids, positions bit for bit, rays) and the same
// labels on every camera's rays in every frame of a moving, noisy scene; with a
// frame now and then that is not built ahead, and one fed by a single camera.
TEST(CPointCloud, TreesBuiltAheadGiveTheSamePointsAndLabelsFrameByFrame) {
#if defined(TARVEX_SANITIZED_BUILD)
    const int cameras = 12, markers = 40, frames = 12;
#else
    const int cameras = 24, markers = 100, frames = 40;
#endif
    Scene scene(55, 240.0);
    scene.AddCameraRing(cameras, 5.0, 2.2, {0, 1, 0});
    scene.AddRandomMarkers(markers, {0, 1, 0}, {1.5, 0.8, 1.5}, 0.08);
    SyntheticScene::FrameOptions options;
    options.noise_px = 0.2;
    options.distractors = 3;
    CPointCloud ahead, plain;
    for (CPointCloud* cloud : {&ahead, &plain}) {
        cloud->Start(false);
        Configure(*cloud, scene, 2);
    }
    int compared = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const auto cameraFrames = scene.Frame(frame, options);
        const int fed = frame == 7 ? 1 : cameras;
        Feed(ahead, cameraFrames, fed);
        Feed(plain, cameraFrames, fed);
        const bool built = ahead.Reconstruct();
        ASSERT_EQ(plain.Reconstruct(), built) << frame;
        if (frame % 5 != 4) ahead.BuildTreesAhead();
        if (!built) continue;
        ASSERT_EQ(plain.PointCount(), ahead.PointCount()) << "frame " << frame;
        for (int p = 0; p < plain.PointCount(); ++p) {
            const C3DPoint& a = *plain.Point(p);
            const C3DPoint& b = *ahead.Point(p);
            ASSERT_EQ(a.id, b.id) << "frame " << frame << ", point " << p;
            for (int k = 0; k < 3; ++k) ASSERT_EQ(a.position[k], b.position[k]) << "frame " << frame;
            ASSERT_EQ(a.RayCount(), b.RayCount()) << "frame " << frame << ", point " << p;
            for (int r = 0; r < a.RayCount(); ++r) ASSERT_EQ(a.RayAt(r)->id, b.RayAt(r)->id);
            ++compared;
        }
        for (int c = 0; c < cameras; ++c) {
            ASSERT_EQ(plain.CameraRayCountAt(c), ahead.CameraRayCountAt(c)) << "frame " << frame;
            for (int r = 0; r < plain.CameraRayCountAt(c); ++r)
                ASSERT_EQ(plain.CameraRayAt(c, r)->point.id, ahead.CameraRayAt(c, r)->point.id)
                    << "frame " << frame << ", camera " << c << ", ray " << r;
        }
    }
    EXPECT_GT(compared, markers * frames / 2);
}

// A cloud whose time limit runs out at the n-th check of a frame.
class TimedCloud : public CPointCloud {
public:
    bool TimeLimitExceeded() const override { return ++checks >= expireAt; }
    mutable int checks = 0;
    int expireAt = 1000;
};

// Checks: 1 after select, 2 after rays, 3 after the labels pass, 4 after pass B.
TEST(CPointCloud, ATimeLimitKeepsThePointsBuiltSoFar) {
    const Scene scene = SmallScene(4, 5);
    TimedCloud cloud;
    cloud.Start(false);
    Configure(cloud, scene, 3);
    cloud.Settings().timeLimitOn = true;
    cloud.Settings().timeLimit = 1.0f;
    cloud.expireAt = 4;
    Feed(cloud, scene.Frame(0), 4);
    EXPECT_FALSE(cloud.Reconstruct());
    EXPECT_EQ(4, cloud.checks);
    EXPECT_EQ(5, cloud.PointCount());  // pass B's points stay readable
    EXPECT_EQ(0, cloud.LabelledPointsAt(0)->GetSize());  // the labels were not written back

    cloud.checks = 0;
    cloud.expireAt = 1;
    Feed(cloud, scene.Frame(1), 4);
    EXPECT_FALSE(cloud.Reconstruct());
    EXPECT_EQ(0, cloud.PointCount());
}

TEST(CPointCloud, ConfigureKeepsTheOwnThreadAndConvertsUnits) {
    const Scene scene = SmallScene(3, 2);
    CPointCloud cloud;
    cloud.Start(true);
    ASSERT_TRUE(cloud.HasOwnThread());
    auto list = ReconstructionScene::CameraList(scene);
    list->unitMode = 1;
    list->residual = 20;
    list->minimumRayLength = 20;
    list->maximumRayLength = 800;
    list->minimumAngle = 0.157f;
    cloud.ConfigureCameras(*list);
    EXPECT_TRUE(cloud.HasOwnThread());
    EXPECT_EQ(3, cloud.CameraCount());
    EXPECT_FLOAT_EQ(0.02f, cloud.Settings().residual);
    EXPECT_FLOAT_EQ(0.2f, cloud.Settings().minimumRayLength);
    EXPECT_FLOAT_EQ(8.0f, cloud.Settings().maximumRayLength);
    EXPECT_FLOAT_EQ(std::sin(0.157f), cloud.Settings().minimumAngle);
    EXPECT_EQ(2, cloud.Settings().frameSelection);

    // The own thread reconstructs when started.
    Feed(cloud, scene.Frame(0), 3);
    cloud.SignalStart();
    cloud.WaitDone();
    EXPECT_TRUE(cloud.LastResult());
    EXPECT_EQ(2, cloud.PointCount());
}

class UninitialisedCloud : public CPointCloud {
public:
    UninitialisedCloud() { mInitialised = false; }
};

TEST(CPointCloud, ConfigureRefusesBadCountsAndUninitialisedClouds) {
    const Scene scene = SmallScene(3, 2);
    auto list = ReconstructionScene::CameraList(scene);
    CPointCloud cloud;
    cloud.Start(false);
    cloud.ConfigureCameras(*list);
    for (int count : {0, 257}) {
        list->cameraCount = count;
        try {
            cloud.ConfigureCameras(*list);
            ADD_FAILURE() << "no exception for " << count << " cameras";
        } catch (const PointCloudException& e) {
            EXPECT_EQ(9, e.code);
        }
        EXPECT_EQ(3, cloud.CameraCount());
    }
    UninitialisedCloud broken;
    list->cameraCount = 3;
    try {
        broken.ConfigureCameras(*list);
        ADD_FAILURE() << "no exception";
    } catch (const PointCloudException& e) {
        EXPECT_EQ(11, e.code);
    }
    EXPECT_EQ(0, broken.CameraCount());
    EXPECT_EQ(nullptr, broken.BeginCameraFrame(list->cameras[0].serial, 1));
    EXPECT_FALSE(broken.Reconstruct());
}

TEST(CPointCloud, CameraUpkeep) {
    const Scene scene = SmallScene(3, 2);
    CPointCloud cloud;
    cloud.Start(false);
    auto* first = new CCameraParam();
    first->InitFromCameraModel(5, scene.Cameras()[0].Model());
    EXPECT_EQ(1, cloud.AddCamera(first, 10, true));
    EXPECT_EQ(1, first->cloudIndex);
    EXPECT_EQ(-1, cloud.AddCamera(nullptr, 10, true));
    CCameraParam duplicate = *first;
    EXPECT_EQ(-1, cloud.AddCamera(&duplicate, 10, true));
    EXPECT_EQ(0, cloud.CameraIndex(5));
    EXPECT_EQ(-1, cloud.CameraIndex(6));

    CCameraParam moved = *first;
    moved.position[1] = 9.0f;
    moved.width = 1;
    EXPECT_FALSE(cloud.UpdateCamera(5, 0, &moved));
    EXPECT_FALSE(cloud.UpdateCamera(6, kCameraParamPosition, &moved));
    EXPECT_FALSE(cloud.UpdateCamera(5, kCameraParamPosition, nullptr));
    EXPECT_TRUE(cloud.UpdateCamera(5, kCameraParamPosition, &moved));
    EXPECT_EQ(9.0f, cloud.CameraAt(0)->position[1]);
    EXPECT_NE(1, cloud.CameraAt(0)->width);
    EXPECT_EQ(1, cloud.CameraAt(0)->cloudIndex);

    EXPECT_EQ(nullptr, cloud.BeginCameraFrame(5, 255));
    EXPECT_NE(nullptr, cloud.BeginCameraFrame(5, 254));
    EXPECT_EQ(nullptr, cloud.BeginCameraFrame(6, 1));
    cloud.RemoveAllCameras();
    EXPECT_EQ(0, cloud.CameraCount());
    EXPECT_EQ(-1, cloud.CameraIndex(5));
}

}  // namespace
