/*
 * Runs CPointCloudManager on synthetic scenes whose true marker positions are known and checks the
 * 3D points it returns. A test builds a Scene, has MakeManager set up clouds and cameras, then for
 * each frame hands the 2D data over with Feed, calls ReconstructFrame and reads the points back.
 * The results are held against the scene's truth through MatchMarkers, or against another run with
 * different threads, cloud layout or triangulation form. Feed has to come before each
 * ReconstructFrame, because a frame's input is used up by it. The choice of triangulation form is
 * static state shared by all managers, so RunFull switches it on and back off. The later tests
 * cover camera distribution, units, settings and camera upkeep.
 */
#include "reconstruction/CPointCloudManager.h"

#include "tests/reconstruction/ReconstructionScene.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using ReconstructionScene::CameraList;
using ReconstructionScene::Feed;
using ReconstructionScene::MatchMarkers;
using ReconstructionScene::PointRecord;
using ReconstructionScene::Points;
using SyntheticScene::FrameOptions;
using SyntheticScene::Scene;

// 8 cameras around a 2.4 x 1.6 x 2.4 m volume, 50 moving markers.
Scene VolumeScene(int cameras = 8, int markers = 50) {
    // The seed is fixed because the tests demand exact counts (50 of 50 found, no phantoms), which
    // hold for one known layout and not for just any random one.
    Scene scene(2024);
    scene.AddCameraRing(cameras, 4.5, 2.6, {0, 1, 0});
    // The second triple holds half extents: 1.2, 0.8 and 1.2 m to each side of the centre give the
    // 2.4 x 1.6 x 2.4 m volume.
    scene.AddRandomMarkers(markers, {0, 1, 0}, {1.2, 0.8, 1.2}, 0.06);
    return scene;
}

// One way of running the manager. The thread count may also be 0, which the thread test uses for
// its reference run; speedBoost splits the cameras over two clouds and adds a combined one.
struct Config {
    int threads;
    bool speedBoost;
};

// Builds a manager ready for Feed. The clouds are created first so that the later settings and
// cameras have somewhere to go, and DistributeCameras comes last because it shares out the cameras
// that SetCameras brought in. The residual is fixed at 0.01 m, so tests that need other list
// values, such as the unit test, set up their own manager.
std::unique_ptr<CPointCloudManager> MakeManager(const Scene& scene, const Config& config, int minimumRays = 3) {
    auto manager = std::make_unique<CPointCloudManager>();
    // With speed boost two clouds are asked for, yet CloudCount gives 3: the combined cloud is
    // added on top of the requested ones.
    manager->CreatePointClouds(config.speedBoost ? 2 : 1, config.speedBoost);
    manager->SetRayMode(2);
    manager->SetThreadCount(config.threads);
    manager->SetCameras(*CameraList(scene, minimumRays, 0.01f));
    manager->DistributeCameras();
    return manager;
}

// Every marker seen by the cameras is found, with exactly the cameras that see
// it, no point is a phantom, and the numbering of the points follows the
// markers from frame to frame.
TEST(CPointCloudManager, ReconstructsAMovingSceneAndKeepsTheNumbering) {
    const Scene scene = VolumeScene();
    ASSERT_EQ(50u, scene.Markers().size());
    auto manager = MakeManager(scene, {1, false});
    std::vector<int> previousIds;
    int kept = 0, compared = 0;
    double worst = 0;
    for (int frame = 0; frame < 100; ++frame) {
        const auto frames = scene.Frame(frame);
        Feed(*manager, frames);
        ASSERT_TRUE(manager->ReconstructFrame()) << frame;
        const auto points = Points(*manager);
        const auto truth = scene.MarkerPositions(scene.FrameTime(frame));
        const auto match = MatchMarkers(points, truth, 0.005);
        // The details of a miss are printed before the assertions below, since a failing ASSERT
        // leaves the test at once and the frame's data would be lost.
        if (match.found != 50) {
            for (int m = 0; m < 50; ++m) {
                if (match.pointOfMarker[m] >= 0) continue;
                double best = 1e9;
                // The distance to the nearest point tells two failures apart: a few millimetres
                // over the 5 mm match radius means an inaccurate point, a large value (1e9 if
                // there are no points) means none was built.
                for (const auto& p : points) best = std::min(best, ReconstructionScene::Distance(p, truth[m]));
                std::printf("marker %d at %f %f %f missed, nearest point %f m; seen by %zu\n", m, truth[m].x(), truth[m].y(), truth[m].z(), best, ReconstructionScene::CamerasSeeing(frames, m, 5, scene).size());
                for (int o = 0; o < 50; ++o) if (o != m && (truth[o] - truth[m]).norm() < 0.1) std::printf("  marker %d is %f m away\n", o, (truth[o] - truth[m]).norm());
            }
        }
        // These have to be ASSERTs: the loop below indexes points with pointOfMarker, which is
        // negative for a missed marker. Only found == 50 makes all 50 indices valid.
        ASSERT_EQ(50, match.found) << "frame " << frame;
        ASSERT_EQ(0, match.phantoms) << "frame " << frame;
        ASSERT_EQ(0, match.duplicates) << "frame " << frame;
        ASSERT_EQ(50u, points.size());
        worst = std::max(worst, match.worst);
        std::vector<int> ids;
        for (int m = 0; m < 50; ++m) {
            const PointRecord& point = points[match.pointOfMarker[m]];
            EXPECT_EQ(ReconstructionScene::CamerasSeeing(frames, m, 5, scene), point.serials)
                << "marker " << m << " frame " << frame;
            // Only the low 16 bits of the id are compared as the numbering, so a change in the
            // higher bits does not count as a renumbered point.
            ids.push_back(point.id & 0xFFFF);
        }
        // The first frame has no predecessor, so 99 of the 100 frames are compared: 99 * 50 = 4950
        // numbers, and kept must reach the same total.
        if (!previousIds.empty()) {
            for (int m = 0; m < 50; ++m) kept += ids[m] == previousIds[m] ? 1 : 0;
            compared += 50;
        }
        previousIds = ids;
    }
    std::printf("noise-free: worst error %.6f m, numbering kept %d of %d\n", worst, kept, compared);
    EXPECT_EQ(compared, kept);
}

// With centroid noise and distractor objects the points still find the markers;
// the error is reported.
TEST(CPointCloudManager, ReportsTheErrorUnderNoiseAndDistractors) {
    const Scene scene = VolumeScene();
    auto manager = MakeManager(scene, {1, false});
    FrameOptions options;
    options.noise_px = 0.2;
    options.distractors = 5;
    options.shuffle = true;
    int found = 0, phantoms = 0, markers = 0;
    double sumSquares = 0, worst = 0;
    for (int frame = 0; frame < 100; ++frame) {
        Feed(*manager, scene.Frame(frame, options));
        ASSERT_TRUE(manager->ReconstructFrame());
        // The match radius is 10 mm here, twice that of the noise-free test, so that a point
        // shifted by the noise still counts as its marker and not as a phantom.
        const auto match = MatchMarkers(Points(*manager), scene.MarkerPositions(scene.FrameTime(frame)), 0.01);
        found += match.found;
        phantoms += match.phantoms;
        markers += 50;
        // Turns the frame's RMS back into a sum of squares, so that frames weigh by their number
        // of found markers. For 50 markers at 1 mm and 40 at 2 mm the total is 50 + 160 = 210, and
        // sqrt(210 / 90) is 1.53 mm, where averaging the two RMS values would give 1.5 mm.
        sumSquares += match.rms * match.rms * match.found;
        worst = std::max(worst, match.worst);
    }
    const double rms = std::sqrt(sumSquares / found);
    std::printf("noise 0.2 px, 5 distractors per camera: found %d of %d, %d phantoms, RMS %.5f m, worst %.5f m\n",
                found, markers, phantoms, rms, worst);
    // RecordProperty writes the figures into the test's XML report, where they can be followed
    // even while the limits below still pass.
    RecordProperty("rms_m", std::to_string(rms));
    RecordProperty("worst_m", std::to_string(worst));
    // Over 100 frames of 50 markers this asks for at least 4950 of 5000 found, and the next line
    // allows at most 50 phantoms.
    EXPECT_GE(found, markers * 99 / 100);
    EXPECT_LE(phantoms, markers / 100);
    EXPECT_LT(rms, 0.002);
    EXPECT_LT(worst, 0.01);
}

// Each run gets a new manager, so no numbering or tracking carries over from the run it is
// compared with. The result of ReconstructFrame is not checked here; one entry is stored per frame
// either way, which lets callers index both runs by frame number.
std::vector<std::vector<PointRecord>> RunFrames(const Scene& scene, const Config& config, int frames) {
    auto manager = MakeManager(scene, config);
    std::vector<std::vector<PointRecord>> result;
    for (int frame = 0; frame < frames; ++frame) {
        Feed(*manager, scene.Frame(frame));
        manager->ReconstructFrame();
        result.push_back(Points(*manager));
    }
    return result;
}

// The same points, compared as sets: positions within tolerance, the same
// cameras per point.
void ExpectSamePoints(const std::vector<PointRecord>& a, const std::vector<PointRecord>& b, const std::string& what) {
    // With equal sizes and each point of b used at most once, a match for every point of a makes
    // the pairing one to one. A failing ASSERT returns from this helper only; the calling test
    // carries on with its next frame.
    ASSERT_EQ(a.size(), b.size()) << what;
    std::vector<bool> used(b.size(), false);
    for (const PointRecord& p : a) {
        bool matched = false;
        for (std::size_t j = 0; j < b.size() && !matched; ++j) {
            const double d = std::hypot(p.x - b[j].x, p.y - b[j].y, p.z - b[j].z);
            // Takes the first unused point within 1 mm that has the same camera serials. The
            // assignment marks it as used and also ends the inner loop through matched.
            if (!used[j] && d < 1e-3 && p.serials == b[j].serials) used[j] = matched = true;
        }
        EXPECT_TRUE(matched) << what << ": no match for the point at " << p.x << ", " << p.y << ", " << p.z;
    }
}

// Compares five configurations with a reference run, point set against point set. Boosted runs
// merge the points of several clouds, so agreement here also covers the merge.
TEST(CPointCloudManager, ThreadCountsAndSpeedBoostGiveTheSamePoints) {
    const Scene scene = VolumeScene(8, 30);
    const auto reference = RunFrames(scene, {0, false}, 6);
    // Together with the reference {0, false} these are all six combinations of 0, 1 and 4 threads
    // with speed boost off and on.
    const Config configs[] = {{1, false}, {4, false}, {0, true}, {1, true}, {4, true}};
    for (const Config& config : configs) {
        const auto result = RunFrames(scene, config, 6);
        for (int frame = 0; frame < 6; ++frame) {
            ExpectSamePoints(reference[frame], result[frame],
                             "threads " + std::to_string(config.threads) + (config.speedBoost ? " boost" : "") +
                                 " frame " + std::to_string(frame));
        }
    }
}

// Repeats the same four-thread run three times per boost setting and compares it with the first.
// The input is identical, so a difference can only come from the timing of the threads.
TEST(CPointCloudManager, RepeatedThreadedRunsAgree) {
    const Scene scene = VolumeScene(8, 30);
    for (bool boost : {false, true}) {
        const auto first = RunFrames(scene, {4, boost}, 4);
        for (int repeat = 0; repeat < 3; ++repeat) {
            const auto again = RunFrames(scene, {4, boost}, 4);
            for (int frame = 0; frame < 4; ++frame) {
                ExpectSamePoints(first[frame], again[frame], "repeat " + std::to_string(repeat));
            }
        }
    }
}

// One frame's points in full: id, position, and per ray its id, its 2D
// point's id (with the label) and its distance.
struct FullPoint {
    int id;
    float position[3];
    // The three vectors run in parallel: entry r of each belongs to ray r of the point. Comparing
    // them whole therefore checks the order of the rays as well as their ids.
    std::vector<int> rayIds, pointIds;
    std::vector<float> distances;
};

// Runs the manager over the frames with the chosen triangulation form and copies out each point in
// the manager's own order, so that two runs can be compared index by index.
std::vector<std::vector<FullPoint>> RunFull(const Scene& scene, const FrameOptions& options, int threads,
                                            int frames, bool reference) {
    // This switch is static and acts on all managers, so it is set before any frame is
    // reconstructed.
    C3DPoint::SetReferenceTriangulation(reference);
    auto manager = MakeManager(scene, {threads, false});
    std::vector<std::vector<FullPoint>> result;
    for (int frame = 0; frame < frames; ++frame) {
        Feed(*manager, scene.Frame(frame, options));
        manager->ReconstructFrame();
        std::vector<FullPoint> points;
        for (int i = 0; i < manager->PointCount(); ++i) {
            const C3DPoint* p = manager->Point(i);
            // The values are copied because the manager's points last only until the next
            // ReconstructFrame, while the result has to outlive the manager itself.
            FullPoint full{p->id, {p->position[0], p->position[1], p->position[2]}, {}, {}, {}};
            for (int r = 0; r < p->RayCount(); ++r) {
                full.rayIds.push_back(p->RayAt(r)->id);
                full.pointIds.push_back(p->RayAt(r)->point.id);
                full.distances.push_back(p->RayAt(r)->distance);
            }
            points.push_back(std::move(full));
        }
        result.push_back(std::move(points));
    }
    // Puts the default form back for the tests that run later in the same process. A return added
    // above this line would have to do the same.
    C3DPoint::SetReferenceTriangulation(false);
    return result;
}

// The triangulation from each ray pair's dot products (in double) against the
// float pair-by-pair form it replaced, over whole runs of the manager on
// noisy scenes with distractors at 8 and 24 cameras: every frame has the same
// points in the same order with the same ids, rays and labels, and positions
// and ray distances that differ only by rounding.
TEST(CPointCloudManager, TriangulationFromDotProductsMatchesThePairByPairForm) {
#if defined(TARVEX_SANITIZED_BUILD)
    // Sanitizer builds run each frame much more slowly, so they get fewer. The lower bound on the
    // points below scales with this number and works for both.
    const int frames = 6;
#else
    const int frames = 30;
#endif
    FrameOptions options;
    options.noise_px = 0.3;
    options.distractors = 4;
    options.shuffle = true;
    for (const int cameras : {8, 24}) {
        const Scene scene = VolumeScene(cameras, 60);
        for (const int threads : {1, 3}) {
            // Both runs ask the scene for the same frame numbers and options. The comparison rests
            // on the scene giving identical noise, distractors and shuffling each time; otherwise
            // the ids could not agree exactly.
            const auto reference = RunFull(scene, options, threads, frames, true);
            const auto result = RunFull(scene, options, threads, frames, false);
            double worstPosition = 0, worstDistance = 0;
            int points = 0;
            for (int frame = 0; frame < frames; ++frame) {
                const std::string what = std::to_string(cameras) + " cameras, " + std::to_string(threads) +
                                         " threads, frame " + std::to_string(frame);
                ASSERT_EQ(reference[frame].size(), result[frame].size()) << what;
                for (std::size_t i = 0; i < result[frame].size(); ++i) {
                    const FullPoint& a = reference[frame][i];
                    const FullPoint& b = result[frame][i];
                    ASSERT_EQ(a.id, b.id) << what;
                    // Ids and rays must be equal, not just close: a different ray set would mean
                    // that rounding had changed a decision in the reconstruction. Equal id vectors
                    // also mean equal ray counts, which keeps the index into b.distances below in
                    // range.
                    ASSERT_EQ(a.rayIds, b.rayIds) << what << ", point " << i;
                    ASSERT_EQ(a.pointIds, b.pointIds) << what << ", point " << i;
                    for (int k = 0; k < 3; ++k) {
                        worstPosition = std::max(worstPosition, double(std::fabs(a.position[k] - b.position[k])));
                    }
                    for (std::size_t r = 0; r < a.distances.size(); ++r) {
                        worstDistance = std::max(worstDistance, double(std::fabs(a.distances[r] - b.distances[r])));
                    }
                }
                points += int(result[frame].size());
            }
            std::printf("%d cameras, %d threads: %d points, largest difference %.3g m in position, %.3g m in ray "
                        "distance\n",
                        cameras, threads, points, worstPosition, worstDistance);
            // Guards against a comparison that passes because there is little to compare: with 30
            // frames it asks for more than 1650 points out of 60 * 30 = 1800 markers.
            EXPECT_GT(points, frames * 55);
            // Float rounding of coordinates of a few metres (2^-22 m, 0.24 um, is
            // one unit in the last place at 2 to 4 m) summed over some hundred
            // pairs in the float form: far below the residual (10 mm).
            EXPECT_LT(worstPosition, 1e-5);
            EXPECT_LT(worstDistance, 1e-5);
        }
    }
}

// Checks how four cameras are shared between the two ordinary clouds and the combined one, then
// where the points and rays of a frame end up.
TEST(CPointCloudManager, SpeedBoostSplitsTheCamerasAroundTheVolume) {
    const Scene scene = VolumeScene(4, 10);
    auto manager = MakeManager(scene, {1, true});
    ASSERT_EQ(3, manager->CloudCount());
    EXPECT_TRUE(manager->HasMultipleClouds());
    // The ring is already in order around the vertical axis.
    const int serials[4] = {scene.Cameras()[0].Serial(), scene.Cameras()[1].Serial(),
                            scene.Cameras()[2].Serial(), scene.Cameras()[3].Serial()};
    ASSERT_EQ(2, manager->Cloud(0)->CameraCount());
    ASSERT_EQ(2, manager->Cloud(1)->CameraCount());
    ASSERT_EQ(4, manager->Cloud(2)->CameraCount());
    EXPECT_TRUE(manager->Cloud(2)->IsCombined());
    const int first[2] = {manager->Cloud(0)->CameraAt(0)->serial, manager->Cloud(0)->CameraAt(1)->serial};
    const int second[2] = {manager->Cloud(1)->CameraAt(0)->serial, manager->Cloud(1)->CameraAt(1)->serial};
    // Opposite cameras share a cloud: the first camera and the one two places on.
    std::set<int> ring(serials, serials + 4);
    // Only membership in the ring is checked here, not position. The checks that follow go by the
    // manager's own camera order: places 0 and 2 go to the first cloud, 1 and 3 to the second.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(1u, ring.count(manager->Cameras()[c]->serial));
    EXPECT_EQ(manager->Cameras()[0]->serial, first[0]);
    EXPECT_EQ(manager->Cameras()[2]->serial, first[1]);
    EXPECT_EQ(manager->Cameras()[1]->serial, second[0]);
    EXPECT_EQ(manager->Cameras()[3]->serial, second[1]);

    Feed(*manager, scene.Frame(0));
    EXPECT_TRUE(manager->ReconstructFrame());
    // After the frame the ordinary clouds hold no points and the combined cloud holds them all, so
    // the manager's count is 10 and no marker is counted twice.
    EXPECT_EQ(0, manager->Cloud(0)->PointCount());
    EXPECT_EQ(0, manager->Cloud(1)->PointCount());
    EXPECT_EQ(10, manager->Cloud(2)->PointCount());
    EXPECT_EQ(10, manager->PointCount());
    // Every camera's rays are counted over the ordinary clouds.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(10, manager->CameraRayCount(c)) << c;
    // A camera index past the end counts as 0 rays, and a ray index past the end gives null. With
    // 10 rays per camera, 9 is the last valid index.
    EXPECT_EQ(0, manager->CameraRayCount(4));
    EXPECT_EQ(nullptr, manager->CameraRay(0, 10));
    EXPECT_NE(nullptr, manager->CameraRay(0, 9));
}

// Reuses one valid list and changes only its camera count, so the count alone causes the
// exception.
TEST(CPointCloudManager, BadCameraCountsThrowAndChangeNothing) {
    const Scene scene = VolumeScene(4, 5);
    auto manager = MakeManager(scene, {1, false});
    auto list = CameraList(scene);
    for (int count : {0, 257, -3}) {
        list->cameraCount = count;
        try {
            manager->SetCameras(*list);
            // Reached only if SetCameras accepts the count without throwing.
            ADD_FAILURE() << count;
        } catch (const PointCloudException& e) {
            EXPECT_EQ(9, e.code);
        }
        // The four cameras set by MakeManager must still be there, in the manager and in its
        // cloud: the count has to be rejected before anything is cleared.
        EXPECT_EQ(4, manager->Cameras().GetSize());
        EXPECT_EQ(4, manager->Cloud(0)->CameraCount());
    }
}

// In unit mode 1 the residual comes in millimetres and the ray lengths in centimetres, while the
// manager stores metres: 20 becomes 0.02, 20 becomes 0.2 and 800 becomes 8. The angle is in
// radians and stays as it is.
TEST(CPointCloudManager, UnitModeOneConvertsMillimetresAndCentimetres) {
    const Scene scene = VolumeScene(4, 5);
    CPointCloudManager manager;
    manager.CreatePointClouds(1, false);
    auto list = CameraList(scene);
    list->unitMode = 1;
    list->residual = 20;
    list->minimumRayLength = 20;
    list->maximumRayLength = 800;
    list->minimumAngle = 0.157f;
    manager.SetCameras(*list);
    EXPECT_FLOAT_EQ(0.02f, manager.Settings().residual);
    EXPECT_FLOAT_EQ(0.2f, manager.Settings().minimumRayLength);
    EXPECT_FLOAT_EQ(8.0f, manager.Settings().maximumRayLength);
    EXPECT_FLOAT_EQ(0.157f, manager.Settings().minimumAngle);
    // The merge distance follows the residual at twice its value: 2 * 0.02 = 0.04 m.
    EXPECT_FLOAT_EQ(0.04f, manager.mergeDistance);
    // The clouds keep the sine of the minimum angle, about 0.1564 for 0.157 rad, while the manager
    // keeps the angle itself. DistributeCameras has not been called, so SetCameras alone passes
    // the settings on.
    EXPECT_FLOAT_EQ(std::sin(0.157f), manager.Cloud(0)->Settings().minimumAngle);
}

// The loop runs to CloudCount and so includes the combined cloud. The manager's merge values have
// to follow too: the distance to 2 * 0.015 = 0.03 m and the minimum rays to 4.
TEST(CPointCloudManager, SettersReachEveryCloud) {
    const Scene scene = VolumeScene(4, 5);
    auto manager = MakeManager(scene, {1, true});
    manager->SetResidual(0.015f);
    manager->SetMinimumRays(4);
    manager->SetDiameterCalculation(100);
    for (int c = 0; c < manager->CloudCount(); ++c) {
        EXPECT_FLOAT_EQ(0.015f, manager->Cloud(c)->Settings().residual);
        EXPECT_EQ(4, manager->Cloud(c)->Settings().minimumRays);
        EXPECT_EQ(100, manager->Cloud(c)->Settings().diameterRays);
    }
    EXPECT_FLOAT_EQ(0.03f, manager->mergeDistance);
    EXPECT_EQ(4, manager->mergeMinimumRays);
}

TEST(CPointCloudManager, FramesResultsAndCameraUpkeep) {
    const Scene scene = VolumeScene(4, 6);
    auto manager = MakeManager(scene, {1, false});
    const int serial = scene.Cameras()[0].Serial();
    manager->Lock();
    // Null is returned for a known camera with 255 as the second argument and for an unknown
    // serial with a small one. Callers have to test the pointer before writing to it.
    EXPECT_EQ(nullptr, manager->BeginCameraFrame(serial, 255));
    EXPECT_EQ(nullptr, manager->BeginCameraFrame(12345, 3));
    manager->EndCameraFrame(12345);
    manager->Unlock();

    Feed(*manager, scene.Frame(0));
    ASSERT_TRUE(manager->ReconstructFrame());
    EXPECT_EQ(6, manager->PointCount());
    EXPECT_EQ(nullptr, manager->Point(manager->PointCount()));
    EXPECT_EQ(nullptr, manager->Ray(manager->RayCount()));
    EXPECT_EQ(nullptr, manager->Point(-1));
    // A second frame with nothing handed in deletes the points.
    EXPECT_FALSE(manager->ReconstructFrame());
    EXPECT_EQ(0, manager->PointCount());

    EXPECT_EQ(-1, manager->AddCamera(nullptr, 10, true));
    CCameraParam* duplicate = manager->FindCamera(serial)->Clone();
    EXPECT_EQ(-1, manager->AddCamera(duplicate, 10, true));
    // A refused camera stays with the caller, so the clone is deleted here. The accepted one below
    // is left to the manager.
    delete duplicate;
    CCameraParam* extra = manager->FindCamera(serial)->Clone();
    // The clone needs a serial of its own, since AddCamera refuses one that is already present.
    extra->serial = 999;
    EXPECT_EQ(5, manager->AddCamera(extra, 10, true));
    EXPECT_EQ(5, manager->Cloud(0)->CameraCount());

    CCameraParam moved = *manager->FindCamera(serial);
    moved.position[0] += 1.0f;
    // The second argument selects which parameters to copy: 0 selects none and the call returns
    // false, as it does for an unknown serial.
    EXPECT_FALSE(manager->UpdateCamera(serial, 0, &moved));
    EXPECT_FALSE(manager->UpdateCamera(4242, kCameraParamPosition, &moved));
    EXPECT_TRUE(manager->UpdateCamera(serial, kCameraParamPosition, &moved));
    EXPECT_EQ(moved.position[0], manager->FindCamera(serial)->position[0]);
    const int index = manager->Cloud(0)->CameraIndex(serial);
    EXPECT_EQ(moved.position[0], manager->Cloud(0)->CameraAt(index)->position[0]);
    // This writes to the manager's camera directly, past UpdateCamera. RefreshCamera is then what
    // brings the change to the cloud's camera.
    manager->FindCamera(serial)->position[2] = 7.0f;
    manager->RefreshCamera(serial);
    EXPECT_EQ(7.0f, manager->Cloud(0)->CameraAt(index)->position[2]);
}

// A camera group's diameter statistic feeds the small-marker filter only when
// several clouds run and some cloud calculates diameters.
TEST(CPointCloudManager, AverageDiameterNeedsSeveralCloudsAndDiameters) {
    Scene scene(7);
    scene.AddCameraRing(6, 4.0, 2.4, {0, 1, 0});
    scene.AddRandomMarkers(8, {0, 1, 0}, {0.8, 0.6, 0.8}, 0.15);
    // Optimisation and diameter calculation are both on here, as in the split case below. The
    // single cloud is the only difference, so it alone keeps the statistic at 0 and the filter
    // off.
    auto single = MakeManager(scene, {1, false});
    single->smallMarkerOptimisation = 1;
    single->SetDiameterCalculation(100);
    Feed(*single, scene.Frame(0));
    single->ReconstructFrame();
    EXPECT_EQ(0.0f, single->averageDiameter);
    EXPECT_FALSE(single->Cloud(0)->Settings().smallMarkerFilter);

    auto split = MakeManager(scene, {1, true});
    split->smallMarkerOptimisation = 1;
    split->SetDiameterCalculation(100);
    Feed(*split, scene.Frame(0));
    split->ReconstructFrame();
    // Saved now because the second frame computes the statistic anew, while its filter threshold
    // is derived from this value.
    const float first = split->averageDiameter;
    EXPECT_NEAR(0.014, first, 0.004);  // 14 mm markers
    Feed(*split, scene.Frame(1));
    split->ReconstructFrame();
    // The filter of a frame uses the statistic of the frame before.
    EXPECT_TRUE(split->Cloud(0)->Settings().smallMarkerFilter);
    // The threshold is half the average diameter, about 7 mm for these 14 mm markers, so the
    // filter leaves all 8 of them in place.
    EXPECT_FLOAT_EQ(0.5f * first, split->Cloud(0)->Settings().smallMarkerThreshold);
    EXPECT_EQ(8, split->PointCount());
}

}  // namespace
