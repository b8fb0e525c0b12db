#include "reconstruction/CPointCloudEngine2.h"

#include "mocapcore/UID.h"
#include "tests/reconstruction/ReconstructionScene.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ReconstructionScene::CamerasSeeing;
using ReconstructionScene::FeedEngine2;
using ReconstructionScene::MatchMarkers;
using ReconstructionScene::Tracks;

SyntheticScene::Scene MakeScene(int cameras, int markers, std::uint64_t seed = 7) {
    SyntheticScene::Scene scene(seed);
    scene.AddCameraRing(cameras, 4.0, 2.5, {0, 1, 0});
    scene.AddRandomMarkers(markers, {0, 1, 0}, {1.0, 0.6, 1.0}, 0.1);
    return scene;
}

// The scene's cameras, and two threads: the run time's default (every core)
// spins at each join and crawls on a machine shared with other builds.
void Configure(CPointCloudEngine2& engine, const SyntheticScene::Scene& scene) {
    ReconstructionScene::SetEngine2Cameras(engine, scene);
    engine.SetThreadCount(2);
}

int CountSeenBy(const SyntheticScene::Scene& scene, const std::vector<SyntheticScene::CameraFrame>& frames,
                int minimum) {
    int seen = 0;
    for (int m = 0; m < int(scene.Markers().size()); ++m) {
        seen += int(CamerasSeeing(frames, m, 0, scene).size()) >= minimum ? 1 : 0;
    }
    return seen;
}

TEST(CPointCloudEngine2, SettingsStartAtTheirDefaults) {
    CPointCloudEngine2 engine;
    const auto& s = engine.Settings();
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.correlationDistance), 0x3BB78034u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.unused1), 0x3CB43958u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.unused2), 0x3C03126Fu);
    EXPECT_EQ(s.rayLength, 8.0f);
    EXPECT_EQ(s.minimumAngle, 10.0f);
    EXPECT_EQ(s.minimumRays, 2);
    EXPECT_EQ(s.sizeCheck, 0);
}

TEST(CPointCloudEngine2, CamerasAreFoundByIdAndTheSameIdUpdatesInPlace) {
    const auto scene = MakeScene(3, 1);
    CPointCloudEngine2 engine;
    engine.ProcessFrame();  // no cameras: nothing happens
    EXPECT_EQ(engine.TrackCount(), 0);
    Configure(engine, scene);
    Configure(engine, scene);
    ASSERT_EQ(engine.CameraCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(engine.Camera(i)->cameraIndex, i);
        EXPECT_EQ(engine.FindCamera(scene.Cameras()[i].Serial()), engine.Camera(i));
        EXPECT_EQ(engine.Camera(i)->pairLists.size(), 3u);
    }
    EXPECT_EQ(engine.Camera(3), nullptr);
    EXPECT_EQ(engine.FindCamera(-5), nullptr);
}

TEST(CPointCloudEngine2, OneCameraMakesNoTrack) {
    const auto scene = MakeScene(1, 10);
    CPointCloudEngine2 engine;
    Configure(engine, scene);
    FeedEngine2(engine, scene.Frame(0), false);
    EXPECT_GT(engine.Camera(0)->ObjectCount(), 0);
    EXPECT_EQ(engine.TrackCount(), 0);
}

// Every marker seen by two or more cameras gives exactly one track, near the
// truth, holding the rays of exactly the cameras that see it; no phantoms.
// Both lens paths of the ray construction are in the ring (alternating).
class OneTrackPerMarker : public ::testing::TestWithParam<bool> {};

TEST_P(OneTrackPerMarker, AtTheTruthWithTheRightRays) {
    const bool reportIds = GetParam();
    const auto scene = MakeScene(8, 25);
    CPointCloudEngine2 engine;
    Configure(engine, scene);
    SyntheticScene::FrameOptions options;
    options.noise_px = 0.1;
    double worst = 0;
    for (int f = 0; f < 30; ++f) {
        const auto frames = scene.Frame(f, options);
        FeedEngine2(engine, frames, reportIds);
        const auto markers = scene.MarkerPositions(scene.FrameTime(f));
        const auto tracks = Tracks(engine);
        const auto match = MatchMarkers(tracks, markers, 0.005);
        const int expected = CountSeenBy(scene, frames, 2);
        ASSERT_GT(expected, 15);
        EXPECT_EQ(match.found, expected) << "frame " << f;
        EXPECT_EQ(match.phantoms, 0) << "frame " << f;
        EXPECT_EQ(match.duplicates, 0) << "frame " << f;
        EXPECT_EQ(int(tracks.size()), expected) << "frame " << f;
        for (std::size_t m = 0; m < markers.size(); ++m) {
            if (match.pointOfMarker[m] < 0) continue;
            EXPECT_EQ(tracks[match.pointOfMarker[m]].serials, CamerasSeeing(frames, int(m), 0, scene))
                << "frame " << f << " marker " << m;
        }
        worst = std::max(worst, match.worst);
    }
    EXPECT_LT(worst, 0.002);
    // A 14 mm marker: the size is a radius estimate.
    for (int t = 0; t < engine.TrackCount(); ++t) EXPECT_NEAR(engine.Track(t)->size, 0.007, 0.0015);
}

INSTANTIATE_TEST_SUITE_P(CPointCloudEngine2, OneTrackPerMarker, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CamerasReportIds" : "CamerasReportNoIds"; });

TEST(CPointCloudEngine2, LabelsStayWithTheirMarkersOverMovingFrames) {
    const auto scene = MakeScene(8, 25);
    CPointCloudEngine2 engine;
    Configure(engine, scene);
    std::map<int, int> labelOfMarker;
    for (int f = 0; f < 80; ++f) {
        const auto frames = scene.Frame(f);
        FeedEngine2(engine, frames, false);
        const auto tracks = Tracks(engine);
        const auto match = MatchMarkers(tracks, scene.MarkerPositions(scene.FrameTime(f)), 0.005);
        for (std::size_t m = 0; m < match.pointOfMarker.size(); ++m) {
            const int p = match.pointOfMarker[m];
            if (p < 0) continue;
            const int label = tracks[p].id;
            EXPECT_GT(label, 1000);
            const auto [it, added] = labelOfMarker.emplace(int(m), label);
            if (!added) {
                EXPECT_EQ(label, it->second) << "frame " << f << " marker " << m;
            }
            TrackableFrameMarker out;
            ASSERT_TRUE(engine.GetTrackPoint(p, out));
            EXPECT_EQ(out.label, MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindTrack, label));
            EXPECT_EQ(out.x, tracks[p].x);
            EXPECT_EQ(out.residual, engine.Track(p)->meanGap);
        }
    }
    std::map<int, int> markersOfLabel;
    for (const auto& [marker, label] : labelOfMarker) ++markersOfLabel[label];
    for (const auto& [label, count] : markersOfLabel) EXPECT_EQ(count, 1) << "label " << label;
    EXPECT_GT(labelOfMarker.size(), 15u);
    TrackableFrameMarker untouched;
    EXPECT_FALSE(engine.GetTrackPoint(engine.TrackCount(), untouched));
}

// Cameras that report ids keep them; cameras that report none get the ids of
// their own 2D tracking, which stay with a marker from frame to frame.
TEST(CPointCloudEngine2, RayIdsComeFromTheCameraOrFromItsTracking) {
    const auto scene = MakeScene(2, 10);
    for (const bool reportIds : {true, false}) {
        SCOPED_TRACE(reportIds ? "ids" : "no ids");
        CPointCloudEngine2 engine;
        Configure(engine, scene);
        std::map<int, int> idOfMarker;
        for (int f = 0; f < 40; ++f) {
            const auto frames = scene.Frame(f);
            FeedEngine2(engine, frames, reportIds);
            const CPointCloudEngine2Camera* camera = engine.FindCamera(frames[0].serial);
            ASSERT_EQ(camera->ObjectCount(), int(frames[0].objects.size()));
            for (int i = 0; i < camera->ObjectCount(); ++i) {
                const int marker = frames[0].objects[i].marker;
                const int id = camera->Object(i)->id;
                if (reportIds) {
                    EXPECT_EQ(id, marker + 1);
                }
                EXPECT_GT(id, 0);
                const auto [it, added] = idOfMarker.emplace(marker, id);
                if (!added) {
                    EXPECT_EQ(id, it->second) << "frame " << f << " marker " << marker;
                }
            }
            EXPECT_EQ(camera->Object(camera->ObjectCount()), nullptr);
        }
        EXPECT_GE(idOfMarker.size(), 5u);
    }
}

struct MinimumRaysCase {
    const char* name;
    int cameras;
    int minimumRays;
};

class MinimumRays : public ::testing::TestWithParam<MinimumRaysCase> {};

// Tracks with fewer rays than the minimum are dropped; with two cameras and a
// minimum of 3 nothing is left.
TEST_P(MinimumRays, DropsTracksWithFewerRays) {
    const auto& c = GetParam();
    const auto scene = MakeScene(c.cameras, 12);
    CPointCloudEngine2 engine;
    Configure(engine, scene);
    engine.Settings().minimumRays = c.minimumRays;
    for (int f = 0; f < 5; ++f) {
        const auto frames = scene.Frame(f);
        FeedEngine2(engine, frames, false);
        const int expected = CountSeenBy(scene, frames, c.minimumRays);
        const auto tracks = Tracks(engine);
        EXPECT_EQ(int(tracks.size()), expected) << "frame " << f;
        EXPECT_EQ(MatchMarkers(tracks, scene.MarkerPositions(scene.FrameTime(f)), 0.005).found, expected);
        for (int t = 0; t < engine.TrackCount(); ++t) EXPECT_GE(engine.Track(t)->rayCount, c.minimumRays);
        if (c.cameras >= c.minimumRays) {
            EXPECT_GT(expected, 5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CPointCloudEngine2, MinimumRays,
                         ::testing::Values(MinimumRaysCase{"TwoCamerasTwoRays", 2, 2},
                                           MinimumRaysCase{"TwoCamerasThreeRays", 2, 3},
                                           MinimumRaysCase{"SixCamerasThreeRays", 6, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything a frame leaves behind: bit for bit with operator==, or within
// rounding with SameWithinRounding.
struct TrackSnapshot {
    std::uint32_t x, y, z, size, gap;
    int label;
    std::vector<std::pair<int, int>> rays;  // (camera id, ray index)
    bool operator==(const TrackSnapshot&) const = default;
};

// The track update sums its pairs in another order than the plain steps do
// (per ray, not pair after pair), so positions, sizes and gaps may differ in
// their last bits: a float near 2.5 m holds steps of 2.4e-7 m, and the
// pair-by-pair form rounds each ray's end to float between its pairs. 1e-6 m
// is a few such steps and far below the 5.6 mm the engine pairs within; the
// rays of each track (as a set) and the labels must be the same.
constexpr float kRoundingTolerance = 1e-6f;

std::string SameWithinRounding(const std::vector<TrackSnapshot>& a, const std::vector<TrackSnapshot>& b) {
    if (a.size() != b.size()) return std::to_string(a.size()) + " tracks against " + std::to_string(b.size());
    const auto value = [](std::uint32_t bits) { return std::bit_cast<float>(bits); };
    for (std::size_t t = 0; t < a.size(); ++t) {
        auto raysA = a[t].rays, raysB = b[t].rays;
        std::sort(raysA.begin(), raysA.end());
        std::sort(raysB.begin(), raysB.end());
        const std::string track = "track " + std::to_string(t) + ": ";
        if (raysA != raysB) return track + "other rays";
        if (a[t].label != b[t].label) return track + "label " + std::to_string(a[t].label) + " against " +
                                             std::to_string(b[t].label);
        const std::uint32_t TrackSnapshot::*fields[] = {&TrackSnapshot::x, &TrackSnapshot::y, &TrackSnapshot::z,
                                                        &TrackSnapshot::size, &TrackSnapshot::gap};
        for (const auto field : fields) {
            const float difference = std::fabs(value(a[t].*field) - value(b[t].*field));
            if (!(difference <= kRoundingTolerance)) {
                return track + std::to_string(value(a[t].*field)) + " against " + std::to_string(value(b[t].*field));
            }
        }
    }
    return "";
}

struct RunOptions {
    int threads = 1;
    bool exhaustive = false;  // the reference search: every ray pair, every track
    int minimumRays = 3;
    std::uint8_t sizeCheck = 1;
    bool reportIds = false;
    bool plainSteps = false;  // the indexed search without its steps' shortcuts
    // The frames: noisy, with distractors, shuffled; or exact and in marker
    // order (as the benchmarks feed them: many pairs meet at one point).
    bool noisy = true;
    // Rays shorter than some cameras' distances to the markers: pairs whose
    // midpoint lies past a ray's end are refused.
    float rayLength = 8.0f;
};

std::vector<std::vector<TrackSnapshot>> RunEngine(const SyntheticScene::Scene& scene, const RunOptions& run,
                                                  int frameCount) {
    CPointCloudEngine2 engine;
    Configure(engine, scene);
    engine.SetThreadCount(run.threads);
    engine.SetExhaustiveSearch(run.exhaustive);
    engine.SetPlainSteps(run.plainSteps);
    engine.Settings().minimumRays = run.minimumRays;
    engine.Settings().sizeCheck = run.sizeCheck;
    engine.Settings().rayLength = run.rayLength;
    SyntheticScene::FrameOptions options;
    if (run.noisy) {
        options.noise_px = 0.3;
        options.distractors = 4;
        options.shuffle = true;
    }
    std::vector<std::vector<TrackSnapshot>> frames;
    for (int f = 0; f < frameCount; ++f) {
        FeedEngine2(engine, scene.Frame(f, options), run.reportIds);
        std::vector<TrackSnapshot> tracks;
        for (int t = 0; t < engine.TrackCount(); ++t) {
            const EngineTrack& track = *engine.Track(t);
            TrackSnapshot s{std::bit_cast<std::uint32_t>(track.position[0]),
                            std::bit_cast<std::uint32_t>(track.position[1]),
                            std::bit_cast<std::uint32_t>(track.position[2]),
                            std::bit_cast<std::uint32_t>(track.size),
                            std::bit_cast<std::uint32_t>(track.meanGap),
                            track.label,
                            {}};
            for (int r = 0; r < track.rayCount; ++r) {
                s.rays.emplace_back(track.rays[r]->camera->cameraId, track.rays[r]->index);
            }
            tracks.push_back(std::move(s));
        }
        frames.push_back(std::move(tracks));
    }
    return frames;
}

std::vector<std::vector<TrackSnapshot>> RunWithThreads(const SyntheticScene::Scene& scene, int threads,
                                                       int frameCount) {
    RunOptions run;
    run.threads = threads;
    return RunEngine(scene, run, frameCount);
}

// The parallel loops give the serial order's tracks and labels with any number
// of threads. The size check is on (the pairing computes distances on both
// rays), and 100 markers in 16 cameras are more pairs than the repeat of the
// previous frame's tracks may make (10,000), so the rest is paired again from
// the pair lists, which sets paired flags inside the parallel loop.
TEST(CPointCloudEngine2, SameTracksAndLabelsWithOneTwoAndFourThreads) {
    SyntheticScene::Scene scene(11);
    scene.AddCameraRing(16, 4.0, 2.5, {0, 1, 0});
    scene.AddRandomMarkers(100, {0, 1, 0}, {1.0, 0.6, 1.0}, 0.05);
    const int frames = 8;
    const auto serial = RunWithThreads(scene, 1, frames);
    std::size_t tracks = 0;
    for (const auto& frame : serial) tracks += frame.size();
    ASSERT_GT(tracks, std::size_t(frames) * 80u);
    for (const int threads : {2, 4}) {
        const auto parallel = RunWithThreads(scene, threads, frames);
        ASSERT_EQ(parallel.size(), serial.size());
        for (std::size_t f = 0; f < serial.size(); ++f) {
            EXPECT_TRUE(parallel[f] == serial[f]) << threads << " threads, frame " << f;
        }
    }
}

// The indexed pairing (epipolar planes of each camera pair, a camera stopping
// once its local candidates are full) and the grid of tracks leave out only
// what cannot pair or merge: every frame's tracks, rays and labels are those
// of the search over every ray pair and every track, with the shortcuts
// inside the steps (the 2D tracking's grid, the pairing's angle test on the
// cosine, the track update's sums per ray, ...) and without them (plain
// steps); positions, sizes and gaps within rounding. The scenes
// fill the local candidates (100 markers in 16 or 24 cameras) or not (30 in
// 8), with cameras that report ids and cameras that don't, the size check on
// and off, noisy frames with distractors and exact frames (where the pairs of
// a marker all meet at one point, as in the benchmarks), and with more cameras
// seeing a marker than a track holds rays.
TEST(CPointCloudEngine2, IndexedSearchFindsTheTracksOfTheExhaustiveOne) {
#if defined(TARVEX_SANITIZED_BUILD)
    const int frames = 3;
    const int wide = 16;
#else
    const int frames = 6;
    const int wide = 24;
#endif
    struct Case {
        int cameras, markers;
        RunOptions run;
    };
    const Case cases[] = {
        {8, 30, {1, false, 2, 0, false}},
        {8, 30, {2, false, 3, 1, true}},
        {wide, 100, {1, false, 3, 1, false}},
        {wide, 100, {2, false, 2, 0, true}},
        {wide, 100, {1, false, 3, 1, false, true}},
        // Exact frames in marker order.
        {8, 30, {1, false, 2, 0, false, false, false}},
        {wide, 100, {1, false, 2, 0, false, false, false}},
        {wide, 100, {2, false, 3, 1, true, false, false}},
        // More cameras than a track holds rays (40): full lists.
        {48, 10, {1, false, 2, 0, false}},
        // Rays that end between the markers (4 m from cameras 3 to 5 m away):
        // the repeated groups of few rays and of many.
        {8, 30, {1, false, 2, 0, false, false, false, 4.0f}},
        {wide, 100, {1, false, 2, 0, false, false, false, 4.0f}},
    };
    for (const Case& c : cases) {
        SyntheticScene::Scene scene(31);
        scene.AddCameraRing(c.cameras, 4.0, 2.5, {0, 1, 0});
        scene.AddRandomMarkers(c.markers, {0, 1, 0}, {1.0, 0.6, 1.0}, 0.05);
        RunOptions exhaustive = c.run;
        exhaustive.exhaustive = true;
        const auto reference = RunEngine(scene, exhaustive, frames);
        const auto indexed = RunEngine(scene, c.run, frames);
        std::size_t tracks = 0;
        for (const auto& frame : reference) tracks += frame.size();
        const std::string what = std::to_string(c.cameras) + " cameras, " + std::to_string(c.markers) + " markers, " +
                                 (c.run.noisy ? "noisy" : "exact") + ", minimum rays " + std::to_string(c.run.minimumRays) +
                                 ", rays of " + std::to_string(c.run.rayLength) + " m";
        ASSERT_GT(tracks, std::size_t(frames) * std::size_t(c.markers) * 8 / 10) << what;
        ASSERT_EQ(indexed.size(), reference.size());
        if (c.cameras > EngineTrack::kMaxRays) {
            std::size_t most = 0;
            for (const auto& frame : reference) {
                for (const auto& track : frame) most = std::max(most, track.rays.size());
            }
            EXPECT_EQ(most, std::size_t(EngineTrack::kMaxRays)) << what;
        }
        for (std::size_t f = 0; f < reference.size(); ++f) {
            EXPECT_EQ(SameWithinRounding(indexed[f], reference[f]), "") << what << ", frame " << f;
            // The plain steps update tracks pair after pair as the exhaustive search does.
            if (c.run.plainSteps) {
                EXPECT_TRUE(indexed[f] == reference[f]) << what << ", frame " << f;
            }
        }
    }
}

// The pairs a frame's tracks leave for the next frame's first tries: kept as
// one record per track, they are the plain steps' pair lists (one entry per
// pair of cameras a < b, in order) for every camera pair and frame, also with
// rays that ids put in no track and with full tracks (48 cameras).
TEST(CPointCloudEngine2, PairRecordsListThePairsOfThePlainPairLists) {
    for (const int cameras : {8, 48}) {
        SyntheticScene::Scene scene(5);
        scene.AddCameraRing(cameras, 4.0, 2.5, {0, 1, 0});
        scene.AddRandomMarkers(12, {0, 1, 0}, {1.0, 0.6, 1.0}, 0.05);
        CPointCloudEngine2 records, plain;
        for (CPointCloudEngine2* engine : {&records, &plain}) {
            Configure(*engine, scene);
            engine->Settings().minimumRays = 3;
        }
        plain.SetPlainSteps(true);
        SyntheticScene::FrameOptions options;
        options.noise_px = 0.3;
        options.distractors = 4;
        std::size_t pairs = 0;
        for (int f = 0; f < 3; ++f) {
            const auto frames = scene.Frame(f, options);
            FeedEngine2(records, frames, false);
            FeedEngine2(plain, frames, false);
            for (int a = 0; a < cameras; ++a) {
                for (int b = a + 1; b < cameras; ++b) {
                    const auto expected = plain.PairList(a, b);
                    const auto found = records.PairList(a, b);
                    ASSERT_EQ(found.size(), expected.size()) << cameras << " cameras, frame " << f << ", " << a << "-" << b;
                    for (std::size_t k = 0; k < expected.size(); ++k) {
                        EXPECT_EQ(found[k].first, expected[k].first);
                        EXPECT_EQ(found[k].second, expected[k].second);
                    }
                    pairs += expected.size();
                }
            }
        }
        EXPECT_GT(pairs, std::size_t(3 * 10 * (cameras / 2) * (cameras / 2 - 1) / 2)) << cameras;
    }
}

}  // namespace
