#include "reconstruction/C3DPointHelper.h"

#include "reconstruction/CPointCloud.h"
#include "tests/reconstruction/RayFactory.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using ReconstructionTest::Limits;
using ReconstructionTest::RayFactory;
using ReconstructionTest::Working;

// A helper with `threads` workers owned by an empty cloud (its settings and
// cameras serve the small-marker filter, which is off).
struct Pool {
    explicit Pool(int threads) { helper.StartWorkers(&cloud, threads); }
    CPointCloud cloud;
    C3DPointHelper helper;
};

const std::array<float, 3> kMarkers[] = {{0.1f, 0.5f, -0.2f}, {-0.4f, 0.9f, 0.3f}, {0.6f, 0.2f, 0.5f}};

class ThreadedPasses : public testing::TestWithParam<int> {};

TEST_P(ThreadedPasses, APartnerlessFirstLabelIsStillBuiltFromLaterCameras) {
    Pool pool(GetParam());
    RayFactory f;
    auto working = Working(3);
    const float elsewhere[3] = {1.0f, 0.2f, 0.8f};
    (*working)[0]->Add(f.Ray(1, elsewhere, 1, 1));
    (*working)[1]->Add(f.Ray(2, kMarkers[0].data(), 1, 1));
    (*working)[2]->Add(f.Ray(3, kMarkers[0].data(), 1, 1));
    C3DPointSet points;
    EXPECT_EQ(1, pool.helper.BuildFromLabels(points, *working, Limits(0.01f), 2));
    EXPECT_EQ(2, points[0]->RayCount());
    EXPECT_EQ(1, points[0]->id);
    EXPECT_NEAR(kMarkers[0][2], points[0]->position[2], 1e-4);
    // The seed without a partner stays in its working set; the others are taken.
    EXPECT_EQ(1, (*working)[0]->GetSize());
    EXPECT_EQ(0, (*working)[1]->GetSize());
    EXPECT_EQ(0, (*working)[2]->GetSize());
}

// What every threaded pairs run must keep: each point holds at least minimumRays rays of one marker from distinct cameras and
// sits on it, and every ray is either in one point or still in a working set.
void ExpectConsistent(const C3DPointSet& points, const CRaySetArray& working, int totalRays,
                      int minimumRays) {
    int inPoints = 0;
    for (int p = 0; p < points.GetSize(); ++p) {
        const C3DPoint* point = points[p];
        ASSERT_GE(point->RayCount(), minimumRays);
        const int object = point->RayAt(0)->point.ObjectNumber();
        for (int r = 0; r < point->RayCount(); ++r) {
            EXPECT_EQ(object, point->RayAt(r)->point.ObjectNumber());
            for (int q = r + 1; q < point->RayCount(); ++q) {
                EXPECT_NE(point->RayAt(r)->cameraSerial, point->RayAt(q)->cameraSerial);
            }
        }
        const auto& marker = kMarkers[object - 1];
        EXPECT_NEAR(marker[0], point->position[0], 1e-3);
        EXPECT_NEAR(marker[1], point->position[1], 1e-3);
        inPoints += point->RayCount();
    }
    EXPECT_EQ(totalRays, inPoints + working.RayCount());
}

TEST_P(ThreadedPasses, PairsGrowOnePointPerSeedAndTakeItsRays) {
    Pool pool(GetParam());
    RayFactory f;
    auto working = Working(5);
    for (int c = 0; c < 5; ++c) {
        for (int m = 0; m < 3; ++m) {
            const int marker = (m + c) % 3;
            (*working)[c]->Add(f.Ray(c + 1, kMarkers[marker].data(), marker + 1));
        }
    }
    C3DPointSet points;
    pool.helper.BuildFromPairs(points, *working, Limits(0.01f), 4);
    ExpectConsistent(points, *working, 15, 4);
    // Any number of workers gives the result of one walking upward: every seed
    // gathers its marker's five rays.
    ASSERT_EQ(3, points.GetSize());
    for (int p = 0; p < 3; ++p) EXPECT_EQ(p + 1, points[p]->id);
    EXPECT_EQ(0, working->RayCount());
}

// A point with too few rays is dropped and its rays are released for other
// seeds; the rays stay in the working sets.
TEST_P(ThreadedPasses, DroppedPointsReleaseTheirRays) {
    Pool pool(GetParam());
    RayFactory f;
    auto working = Working(4);
    for (int c = 0; c < 4; ++c) (*working)[c]->Add(f.Ray(c + 1, kMarkers[0].data(), 1));
    (*working)[0]->Add(f.Ray(1, kMarkers[1].data(), 2));
    (*working)[1]->Add(f.Ray(2, kMarkers[1].data(), 2));
    C3DPointSet points;
    pool.helper.BuildFromPairs(points, *working, Limits(0.01f), 3);
    ExpectConsistent(points, *working, 6, 3);
    ASSERT_EQ(1, points.GetSize());
    EXPECT_EQ(4, points[0]->RayCount());
    EXPECT_EQ(2, working->RayCount());
    EXPECT_EQ(2, (*working)[0]->GetAt(0)->point.ObjectNumber());
}

TEST_P(ThreadedPasses, LeftoverRaysJoinPointsLackingTheirCamera) {
    Pool pool(GetParam());
    RayFactory f;
    auto working = Working(4);
    C3DPointSet points;
    for (int m = 0; m < 3; ++m) {
        points.Add(new C3DPoint(m + 1, kMarkers[m].data(), f.Ray(1, kMarkers[m].data(), m + 1),
                                f.Ray(2, kMarkers[m].data(), m + 1)));
        for (int c = 2; c < 4; ++c) (*working)[c]->Add(f.Ray(c + 1, kMarkers[m].data(), m + 1));
    }
    const float far[3] = {2.0f, 2.0f, 2.0f};
    (*working)[3]->Add(f.Ray(4, far, 9));
    pool.helper.AssignLeftoverRays(points, *working, Limits(0.01f));
    for (int m = 0; m < 3; ++m) {
        ASSERT_EQ(4, points[m]->RayCount()) << m;
        EXPECT_EQ(m + 1, points[m]->RayAt(3)->Label());
        EXPECT_EQ(m + 1, points[m]->RayAt(3)->point.ObjectNumber());
    }
    EXPECT_EQ(1, working->RayCount());
}

INSTANTIATE_TEST_SUITE_P(Workers, ThreadedPasses, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Workers";
                         });

TEST(C3DPointHelper, RestartingReplacesTheWorkers) {
    Pool pool(3);
    EXPECT_EQ(3, pool.helper.WorkerCount());
    pool.helper.StartWorkers(&pool.cloud, 1);
    EXPECT_EQ(1, pool.helper.WorkerCount());
    pool.helper.StartWorkers(&pool.cloud, 0);
    EXPECT_EQ(0, pool.helper.WorkerCount());
}

// The rays of one frame of a synthetic scene, one working set per camera,
// with every object's ray (owned by `store`).
std::unique_ptr<CRaySetArray> SceneRays(const SyntheticScene::Scene& scene, const SyntheticScene::FrameOptions& options,
                                        int frame, std::vector<std::unique_ptr<CRay>>& store) {
    auto working = std::make_unique<CRaySetArray>(true);
    const auto frames = scene.Frame(frame, options);
    for (std::size_t c = 0; c < frames.size(); ++c) {
        CCameraParam camera;
        camera.InitFromCameraModel(scene.Cameras()[c].Serial(), scene.Cameras()[c].Model());
        camera.cloudIndex = int(c) + 1;
        auto* set = new CRaySet(false);
        for (std::size_t i = 0; i < frames[c].objects.size(); ++i) {
            const auto& object = frames[c].objects[i];
            store.push_back(std::make_unique<CRay>());
            store.back()->Set(C2DPoint(int(i) + 1, float(object.x), float(object.y), 0), camera);
            set->Add(store.back().get());
        }
        working->Add(set);
    }
    return working;
}

struct PassResult {
    std::vector<std::vector<std::uint32_t>> points;  // position bits, then (ray id, serial) per ray
    std::vector<std::vector<int>> left;              // ray ids left in each working set
    bool operator==(const PassResult&) const = default;
};

// The pairs pass at two distances and the leftover assignment, as a cold
// frame of the cloud runs them, on copies of the scene's rays.
PassResult RunPasses(const SyntheticScene::Scene& scene, const SyntheticScene::FrameOptions& options, int frame,
                     int threads, bool exhaustive) {
    Pool pool(threads);
    pool.helper.SetExhaustiveSearch(exhaustive);
    std::vector<std::unique_ptr<CRay>> store;
    auto working = SceneRays(scene, options, frame, store);
    C3DPointSet points;
    pool.helper.BuildFromPairs(points, *working, Limits(0.01f), 4);
    pool.helper.BuildFromPairs(points, *working, Limits(0.015f), 3);
    pool.helper.AssignLeftoverRays(points, *working, Limits(0.012f));
    PassResult result;
    for (int p = 0; p < points.GetSize(); ++p) {
        std::vector<std::uint32_t> record;
        for (const float v : points[p]->position) record.push_back(std::bit_cast<std::uint32_t>(v));
        for (int r = 0; r < points[p]->RayCount(); ++r) {
            record.push_back(std::uint32_t(points[p]->RayAt(r)->id));
            record.push_back(std::bit_cast<std::uint32_t>(points[p]->RayAt(r)->distance));
        }
        result.points.push_back(std::move(record));
    }
    for (int c = 0; c < working->GetSize(); ++c) {
        std::vector<int> ids;
        for (int r = 0; r < working->GetAt(c)->GetSize(); ++r) {
            if (const CRay* ray = working->GetAt(c)->GetAt(r)) ids.push_back(ray->id);
        }
        result.left.push_back(std::move(ids));
    }
    return result;
}

// The joins of the pairs pass and of the leftover assignment through the
// index of each camera's rays by direction find the points, rays and
// distances of the walk over every ray, and leave the same rays: on whole
// frames of a scene (every ray a working ray, as in a frame without labels),
// with noise and distractors, one worker and three.
TEST(C3DPointHelper, IndexedJoinsEqualTheWalkOverEveryRay) {
    SyntheticScene::Scene scene(23);
    scene.AddCameraRing(12, 4.5, 2.6, {0, 1, 0});
    scene.AddRandomMarkers(60, {0, 1, 0}, {1.2, 0.8, 1.2}, 0.06);
    SyntheticScene::FrameOptions options;
    options.noise_px = 0.4;
    options.distractors = 5;
    options.shuffle = true;
    for (const int threads : {1, 3}) {
        for (int frame = 0; frame < 2; ++frame) {
            const PassResult walk = RunPasses(scene, options, frame, threads, true);
            const PassResult indexed = RunPasses(scene, options, frame, threads, false);
            ASSERT_GT(walk.points.size(), 50u);
            EXPECT_TRUE(indexed == walk) << threads << " workers, frame " << frame;
        }
    }
}

}  // namespace
