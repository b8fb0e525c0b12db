// Frames of a synthetic scene (cameras on a ring around a 3 x 2 x 3 m volume,
// moving markers) through the point-cloud manager, one thread and one cloud as
// the camera group runs it by default. The reference builds the same rays and
// triangulates each marker from the rays of its own images (the correspondences
// taken from the scene) by a linear least-squares fit with Eigen. Each run times
// both on the same frames and reports manager / reference as "ratio".
//
// Arguments: cameras, markers. The first runs grow the cameras (8 .. 32, 100
// markers), the next the markers (25 .. 200, 24 cameras). Each run reports
// "growth", its time over that of the smallest run of its row (8 cameras, or 25
// markers), beside "linear", the growth of the rays, which a cost linear in the
// rays would show; the ratio to the naive triangulation (linear by making)
// staying flat says the same within one run. It also reports the manager's
// allocations per frame after two passes over the frames
// ("manager_allocs_per_frame", counted by the allocator below).
//
// ManagerTreesAheadAgainstNaive is ManagerAgainstNaive at 24 x 100 as the camera
// group runs the manager: after each frame the next frame's 2D trees are built
// on the camera workers in the rest of the frame period (untimed), so the
// manager's time is what remains on the frame's path.
//
// ManagerAgainstReference runs the manager twice on the same frames: as it is,
// and with the triangulation it replaced (C3DPoint::SetReferenceTriangulation,
// the same points within rounding), and reports new / reference as "ratio".
//
// TreeAgainstPlainForm builds each camera's 2D tree of its previous frame's
// points (labelled with their markers) and carries the labels into its next
// frame, as each camera worker does every frame, with the tree as it is and in
// its plain form (CKDTree2::SetReferenceBuild, the same trees and labels), and
// reports the microseconds per camera of each and new / plain as "ratio".
//
// Engine2AgainstManagerAndNaive runs the second engine on the same frames (its
// cameras reporting no ids, so its own 2D tracking runs too) beside the manager
// and the naive triangulation, and reports engine 2 / manager as "ratio_manager"
// and engine 2 / naive as "ratio_naive", with the same rows and growth, and
// the allocations per frame of each engine after four passes over the frames
// ("engine2_allocs_per_frame", "manager_allocs_per_frame"; a counting
// allocator replaces the C allocator's entry points). Its third
// argument is the number of threads of the engine's parallel loops (0: the
// OpenMP run time's default). It also reports the ray pairs of the engine's
// tracks a frame ("track_pairs", n (n - 1) / 2 for a track of n rays: the
// engine makes a candidate of every two rays of a marker and computes every pair
// of a track's rays in its update, so its work grows with these, about with the
// square of the cameras that see a marker), their growth ("work_growth"), the
// engine's time per such pair and the local candidates it made.
//
// Engine2AgainstPlainSteps runs the engine beside itself with plain steps
// (the indexed search without the shortcuts inside its steps, the track update
// pair after pair and the next frame's pairs kept one by one) and reports new
// / plain as "ratio".
//
// Engine2IndexedAgainstExhaustive runs the second engine twice on the same
// frames: with its indexed pairing and track grid, and with the exhaustive
// search over every ray pair and every track that they replace (the same tracks,
// which the tests check), and reports indexed / exhaustive as "ratio". The
// engine repeats the previous frame's tracks with at most 10,000 pair candidates
// in all: enough for 100 markers in 8 cameras (28 pairs a marker), not in 24
// (276 pairs a marker), where only the first 37 tracks are repeated and the
// other markers go through the pairing of every camera pair.

#include "bench/WorkCheck.h"
#include "reconstruction/CKDTree2.h"
#include "reconstruction/CPointCloudEngine2.h"
#include "reconstruction/CPointCloudManager.h"
#include "tests/reconstruction/ReconstructionScene.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The counting allocator, after every other header (it defines the C
// allocator's entry points, which system headers declare).
#include "bench/CountingAllocator.h"

namespace {

constexpr int kFrames = 20;

struct Fixture {
    SyntheticScene::Scene scene{99};
    std::vector<std::vector<SyntheticScene::CameraFrame>> frames;
    std::vector<std::unique_ptr<CCameraParam>> cameras;
};

Fixture MakeFixture(int cameras, int markers) {
    Fixture fixture;
    fixture.scene.AddCameraRing(cameras, 5.0, 2.8, {0, 1, 0});
    fixture.scene.AddRandomMarkers(markers, {0, 1, 0}, {1.5, 1.0, 1.5}, 0.03);
    for (int f = 0; f < kFrames; ++f) fixture.frames.push_back(fixture.scene.Frame(f));
    for (int c = 0; c < cameras; ++c) {
        auto params = std::make_unique<CCameraParam>();
        params->InitFromCameraModel(fixture.scene.Cameras()[c].Serial(), fixture.scene.Cameras()[c].Model());
        params->cloudIndex = c + 1;
        fixture.cameras.push_back(std::move(params));
    }
    return fixture;
}

double RaysPerFrame(const Fixture& fixture) {
    double rays = 0;
    for (const auto& frame : fixture.frames) {
        for (const auto& camera : frame) rays += double(camera.objects.size());
    }
    return rays / double(fixture.frames.size());
}

// "growth" and "linear" against the smallest run of the row (8 cameras with 100
// markers, or 24 cameras with 25 markers), which runs first in its row.
// With `work` given (the pairs the second engine's tracks are made of), also
// "work_growth", the growth of that work.
void ReportGrowth(benchmark::State& state, const std::string& family, double seconds, double rays,
                  double work = 0) {
    struct Base {
        double seconds, rays, work;
    };
    static std::map<std::string, Base> bases;
    const int cameras = int(state.range(0)), markers = int(state.range(1));
    std::string row;
    if (markers == 100) row = family + "/cameras";
    if (cameras == 24 && markers != 100) row = family + "/markers";
    if (row.empty()) return;
    if ((row.ends_with("/cameras") && cameras == 8) || (row.ends_with("/markers") && markers == 25)) {
        bases[row] = {seconds, rays, work};
    }
    const auto base = bases.find(row);
    if (base == bases.end()) return;
    state.counters["growth"] = benchmark::Counter(seconds / base->second.seconds);
    state.counters["linear"] = benchmark::Counter(rays / base->second.rays);
    if (work > 0 && base->second.work > 0) {
        state.counters["work_growth"] = benchmark::Counter(work / base->second.work);
    }
}

// The ray pairs of the engine's tracks: n (n - 1) / 2 for a track of n rays.
// The engine pairs every two rays of a marker into a candidate, each of which
// it merges, and its track update computes every pair of a track's rays again,
// so this is the least work a frame takes; the local candidates it made beside
// the repeated ones come on top.
long TrackPairs(const CPointCloudEngine2& engine) {
    long pairs = 0;
    for (int t = 0; t < engine.TrackCount(); ++t) {
        const long n = engine.Track(t)->rayCount;
        pairs += n * (n - 1) / 2;
    }
    return pairs;
}

long LocalCandidates(CPointCloudEngine2& engine) {
    long candidates = 0;
    for (int c = 0; c < engine.CameraCount(); ++c) candidates += engine.Camera(c)->candidateCount;
    return candidates;
}

std::unique_ptr<CPointCloudManager> MakeManager(const Fixture& fixture) {
    auto manager = std::make_unique<CPointCloudManager>();
    manager->CreatePointClouds(1, false);
    manager->SetRayMode(2);
    manager->SetCameras(*ReconstructionScene::CameraList(fixture.scene, 3, 0.01f));
    manager->DistributeCameras();
    return manager;
}

int ManagerFrame(CPointCloudManager& manager, const std::vector<SyntheticScene::CameraFrame>& frame) {
    ReconstructionScene::Feed(manager, frame);
    manager.ReconstructFrame();
    return manager.PointCount();
}

// Rays for every object, then per marker the point nearest to all its rays:
// sum (I - d d^T) X = sum (I - d d^T) o.
int NaiveFrame(const Fixture& fixture, const std::vector<SyntheticScene::CameraFrame>& frame,
               std::vector<CRay>& rays, std::vector<Eigen::Matrix3d>& normal,
               std::vector<Eigen::Vector3d>& right, std::vector<int>& count) {
    const std::size_t markers = fixture.scene.Markers().size();
    normal.assign(markers, Eigen::Matrix3d::Zero());
    right.assign(markers, Eigen::Vector3d::Zero());
    count.assign(markers, 0);
    for (std::size_t c = 0; c < frame.size(); ++c) {
        const CCameraParam& camera = *fixture.cameras[c];
        for (std::size_t i = 0; i < frame[c].objects.size(); ++i) {
            const auto& object = frame[c].objects[i];
            CRay& ray = rays[0];
            ray.Set(C2DPoint(int(i + 1), float(object.x), float(object.y), 0), camera);
            const Eigen::Vector3d d(ray.direction[0], ray.direction[1], ray.direction[2]);
            const Eigen::Vector3d o(ray.origin[0], ray.origin[1], ray.origin[2]);
            const Eigen::Matrix3d p = Eigen::Matrix3d::Identity() - d * d.transpose();
            normal[object.marker] += p;
            right[object.marker] += p * o;
            ++count[object.marker];
        }
    }
    int solved = 0;
    for (std::size_t m = 0; m < markers; ++m) {
        if (count[m] < 2) continue;
        const Eigen::Vector3d x = normal[m].ldlt().solve(right[m]);
        benchmark::DoNotOptimize(x);
        ++solved;
    }
    return solved;
}

// treesAhead: after each frame the trees of the next are built on the camera
// workers in the gap before it (CPointCloudManager::BuildTreesAhead, as the
// camera group does once a frame is out), outside the timing.
void RunManagerAgainstNaive(benchmark::State& state, bool treesAhead) {
    const Fixture fixture = MakeFixture(int(state.range(0)), int(state.range(1)));
    auto manager = MakeManager(fixture);
    std::vector<CRay> rays(1);
    std::vector<Eigen::Matrix3d> normal;
    std::vector<Eigen::Vector3d> right;
    std::vector<int> count;
    // Twice through the frames first: the steady state, whose allocations count.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& input : fixture.frames) ManagerFrame(*manager, input);
    }
    double managerSeconds = 0, naiveSeconds = 0;
    int frame = 0;
    long points = 0, allocations = 0;
    for (auto _ : state) {
        const auto& input = fixture.frames[frame++ % kFrames];
        const long before = CountedAllocations();
        const auto start = std::chrono::steady_clock::now();
        points += ManagerFrame(*manager, input);
        const auto middle = std::chrono::steady_clock::now();
        allocations += CountedAllocations() - before;
        benchmark::DoNotOptimize(NaiveFrame(fixture, input, rays, normal, right, count));
        const auto end = std::chrono::steady_clock::now();
        managerSeconds += std::chrono::duration<double>(middle - start).count();
        naiveSeconds += std::chrono::duration<double>(end - middle).count();
        if (treesAhead) {
            state.PauseTiming();
            manager->BuildTreesAhead();
            // The rest of a 240 Hz frame period: time for the workers to build
            // (a build not finished by the next frame is finished, and timed, there).
            std::this_thread::sleep_for(std::chrono::microseconds(2500));
            state.ResumeTiming();
        }
    }
    state.counters["manager_us"] = benchmark::Counter(1e6 * managerSeconds / double(state.iterations()));
    state.counters["naive_us"] = benchmark::Counter(1e6 * naiveSeconds / double(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(managerSeconds / naiveSeconds);
    state.counters["manager_allocs_per_frame"] = benchmark::Counter(double(allocations) / double(state.iterations()));
    if (!treesAhead) ReportGrowth(state, "manager", managerSeconds / double(state.iterations()), RaysPerFrame(fixture));
    // Nearly every marker in view of the ring comes out as a point.
    TarvexBench::RequireWork(state, "points", double(points) / double(state.iterations()), 0.9 * double(state.range(1)));
}

void ManagerAgainstNaive(benchmark::State& state) { RunManagerAgainstNaive(state, false); }
void ManagerTreesAheadAgainstNaive(benchmark::State& state) { RunManagerAgainstNaive(state, true); }

BENCHMARK(ManagerAgainstNaive)
    ->ArgNames({"cameras", "markers"})
    ->Args({8, 100})
    ->Args({16, 100})
    ->Args({24, 100})
    ->Args({32, 100})
    ->Args({24, 25})
    ->Args({24, 50})
    ->Args({24, 200})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(ManagerTreesAheadAgainstNaive)->ArgNames({"cameras", "markers"})->Args({24, 100})->Unit(benchmark::kMicrosecond);

void ManagerAgainstReference(benchmark::State& state) {
    const Fixture fixture = MakeFixture(int(state.range(0)), int(state.range(1)));
    auto manager = MakeManager(fixture);
    auto reference = MakeManager(fixture);
    double managerSeconds = 0, referenceSeconds = 0;
    int frame = 0;
    long points = 0, same = 0;
    for (auto _ : state) {
        const auto& input = fixture.frames[frame++ % kFrames];
        C3DPoint::SetReferenceTriangulation(true);
        const auto start = std::chrono::steady_clock::now();
        const int referencePoints = ManagerFrame(*reference, input);
        const auto middle = std::chrono::steady_clock::now();
        C3DPoint::SetReferenceTriangulation(false);
        const int managerPoints = ManagerFrame(*manager, input);
        const auto end = std::chrono::steady_clock::now();
        referenceSeconds += std::chrono::duration<double>(middle - start).count();
        managerSeconds += std::chrono::duration<double>(end - middle).count();
        points += managerPoints;
        same += managerPoints == referencePoints ? 1 : 0;
    }
    const double n = double(state.iterations());
    state.counters["manager_us"] = benchmark::Counter(1e6 * managerSeconds / n);
    state.counters["reference_us"] = benchmark::Counter(1e6 * referenceSeconds / n);
    state.counters["ratio"] = benchmark::Counter(managerSeconds / referenceSeconds);
    TarvexBench::RequireWork(state, "points", double(points) / n, 0.9 * double(state.range(1)));
    TarvexBench::RequireWork(state, "same_point_count", double(same) / n, 1.0);
}

BENCHMARK(ManagerAgainstReference)
    ->ArgNames({"cameras", "markers"})
    ->Args({8, 100})
    ->Args({24, 100})
    ->Args({32, 100})
    ->Unit(benchmark::kMicrosecond);

void TreeAgainstPlainForm(benchmark::State& state) {
    const Fixture fixture = MakeFixture(int(state.range(0)), int(state.range(1)));
    const std::size_t cameras = fixture.cameras.size();
    // Per frame and camera: the points labelled by marker (the previous frame
    // as the cloud stores it) and the same points unlabelled (the next frame).
    std::vector<std::vector<C2DPointSet>> labelled(kFrames), plain(kFrames);
    for (int f = 0; f < kFrames; ++f) {
        labelled[std::size_t(f)] = std::vector<C2DPointSet>(cameras);
        plain[std::size_t(f)] = std::vector<C2DPointSet>(cameras);
        for (std::size_t c = 0; c < cameras; ++c) {
            const auto& objects = fixture.frames[std::size_t(f)][c].objects;
            for (std::size_t i = 0; i < objects.size(); ++i) {
                const int number = int(i + 1), label = objects[i].marker + 1;
                labelled[std::size_t(f)][c].Add(
                    new C2DPoint((label << 16) | number, float(objects[i].x), float(objects[i].y), 0));
                plain[std::size_t(f)][c].Add(new C2DPoint(number, float(objects[i].x), float(objects[i].y), 0));
            }
        }
    }
    std::vector<std::unique_ptr<CKDTree2>> fast, reference;
    for (std::size_t c = 0; c < cameras; ++c) {
        fast.push_back(std::make_unique<CKDTree2>());
        reference.push_back(std::make_unique<CKDTree2>());
    }
    const float tolerance = 1024 * 0.02f;
    auto run = [&](std::vector<std::unique_ptr<CKDTree2>>& trees, int f, bool referenceForm) {
        CKDTree2::SetReferenceBuild(referenceForm);
        long carried = 0;
        for (std::size_t c = 0; c < cameras; ++c) {
            C2DPointSet& next = plain[std::size_t((f + 1) % kFrames)][c];
            trees[c]->Build(labelled[std::size_t(f)][c]);
            trees[c]->Propagate(next, tolerance);
            for (int i = 0; i < next.GetSize(); ++i) carried += next[i]->Label() != 0 ? 1 : 0;
        }
        CKDTree2::SetReferenceBuild(false);
        return carried;
    };
    double fastSeconds = 0, referenceSeconds = 0;
    long carried = 0, same = 0, points = 0;
    int frame = 0;
    for (auto _ : state) {
        const int f = frame++ % (kFrames - 1);
        const auto start = std::chrono::steady_clock::now();
        const long referenceCarried = run(reference, f, true);
        const auto middle = std::chrono::steady_clock::now();
        const long fastCarried = run(fast, f, false);
        const auto end = std::chrono::steady_clock::now();
        referenceSeconds += std::chrono::duration<double>(middle - start).count();
        fastSeconds += std::chrono::duration<double>(end - middle).count();
        carried += fastCarried;
        same += fastCarried == referenceCarried ? 1 : 0;
        for (std::size_t c = 0; c < cameras; ++c) points += plain[std::size_t((f + 1) % kFrames)][c].GetSize();
    }
    const double n = double(state.iterations()), perCamera = n * double(cameras);
    state.counters["tree_us_per_camera"] = benchmark::Counter(1e6 * fastSeconds / perCamera);
    state.counters["plain_us_per_camera"] = benchmark::Counter(1e6 * referenceSeconds / perCamera);
    state.counters["ratio"] = benchmark::Counter(fastSeconds / referenceSeconds);
    // Most points of a camera take their marker's label from the frame before.
    TarvexBench::RequireWork(state, "carried_per_camera", double(carried) / perCamera,
                             0.5 * double(points) / perCamera);
    TarvexBench::RequireWork(state, "same_carried", double(same) / n, 1.0);
}

BENCHMARK(TreeAgainstPlainForm)
    ->ArgNames({"cameras", "markers"})
    ->Args({24, 100})
    ->Args({24, 200})
    ->Unit(benchmark::kMicrosecond);

void Engine2AgainstManagerAndNaive(benchmark::State& state) {
    const Fixture fixture = MakeFixture(int(state.range(0)), int(state.range(1)));
    auto manager = MakeManager(fixture);
    CPointCloudEngine2 engine;
    ReconstructionScene::SetEngine2Cameras(engine, fixture.scene);
    engine.SetThreadCount(int(state.range(2)));
    std::vector<CRay> rays(1);
    std::vector<Eigen::Matrix3d> normal;
    std::vector<Eigen::Vector3d> right;
    std::vector<int> count;
    // Four times through the frames first: the steady state, whose allocations
    // count (the pair lists and the 2D trees' counters grow to their largest
    // sizes over the first passes).
    for (int pass = 0; pass < 4; ++pass) {
        for (const auto& input : fixture.frames) {
            ReconstructionScene::FeedEngine2(engine, input, false);
            ManagerFrame(*manager, input);
        }
    }
    double engineSeconds = 0, managerSeconds = 0, naiveSeconds = 0;
    int frame = 0;
    long tracks = 0, points = 0, engineAllocations = 0, managerAllocations = 0, trackPairs = 0, candidates = 0;
    for (auto _ : state) {
        const auto& input = fixture.frames[frame++ % kFrames];
        const long before = CountedAllocations();
        const auto start = std::chrono::steady_clock::now();
        ReconstructionScene::FeedEngine2(engine, input, false);
        const auto afterEngine = std::chrono::steady_clock::now();
        tracks += engine.TrackCount();
        trackPairs += TrackPairs(engine);
        candidates += LocalCandidates(engine);
        const long between = CountedAllocations();
        points += ManagerFrame(*manager, input);
        const auto afterManager = std::chrono::steady_clock::now();
        engineAllocations += between - before;
        managerAllocations += CountedAllocations() - between;
        benchmark::DoNotOptimize(NaiveFrame(fixture, input, rays, normal, right, count));
        const auto end = std::chrono::steady_clock::now();
        engineSeconds += std::chrono::duration<double>(afterEngine - start).count();
        managerSeconds += std::chrono::duration<double>(afterManager - afterEngine).count();
        naiveSeconds += std::chrono::duration<double>(end - afterManager).count();
    }
    const double n = double(state.iterations());
    state.counters["engine2_us"] = benchmark::Counter(1e6 * engineSeconds / n);
    state.counters["manager_us"] = benchmark::Counter(1e6 * managerSeconds / n);
    state.counters["naive_us"] = benchmark::Counter(1e6 * naiveSeconds / n);
    state.counters["ratio_manager"] = benchmark::Counter(engineSeconds / managerSeconds);
    state.counters["ratio_naive"] = benchmark::Counter(engineSeconds / naiveSeconds);
    state.counters["engine2_allocs_per_frame"] = benchmark::Counter(double(engineAllocations) / n);
    state.counters["manager_allocs_per_frame"] = benchmark::Counter(double(managerAllocations) / n);
    state.counters["track_pairs"] = benchmark::Counter(double(trackPairs) / n);
    state.counters["local_candidates"] = benchmark::Counter(double(candidates) / n);
    state.counters["engine2_ns_per_pair"] = benchmark::Counter(1e9 * engineSeconds / double(trackPairs));
    if (state.range(2) == 1) {
        ReportGrowth(state, "engine2", engineSeconds / n, RaysPerFrame(fixture), double(trackPairs) / n);
    }
    TarvexBench::RequireWork(state, "tracks", double(tracks) / n, 0.9 * double(state.range(1)));
    TarvexBench::RequireWork(state, "points", double(points) / n, 0.9 * double(state.range(1)));
}

BENCHMARK(Engine2AgainstManagerAndNaive)
    ->ArgNames({"cameras", "markers", "threads"})
    ->Args({8, 100, 1})
    ->Args({16, 100, 1})
    ->Args({24, 100, 1})
    ->Args({32, 100, 1})
    ->Args({24, 25, 1})
    ->Args({24, 50, 1})
    ->Args({24, 200, 1})
    ->Args({24, 100, 2})
    ->Args({24, 100, 4})
    ->Args({24, 100, 0})
    ->Unit(benchmark::kMicrosecond);

void Engine2IndexedAgainstExhaustive(benchmark::State& state) {
    const Fixture fixture = MakeFixture(int(state.range(0)), int(state.range(1)));
    CPointCloudEngine2 indexed, exhaustive;
    for (CPointCloudEngine2* engine : {&indexed, &exhaustive}) {
        ReconstructionScene::SetEngine2Cameras(*engine, fixture.scene);
        engine->SetThreadCount(1);
    }
    exhaustive.SetExhaustiveSearch(true);
    double indexedSeconds = 0, exhaustiveSeconds = 0;
    int frame = 0;
    long tracks = 0, same = 0;
    for (auto _ : state) {
        const auto& input = fixture.frames[frame++ % kFrames];
        const auto start = std::chrono::steady_clock::now();
        ReconstructionScene::FeedEngine2(indexed, input, false);
        const auto middle = std::chrono::steady_clock::now();
        ReconstructionScene::FeedEngine2(exhaustive, input, false);
        const auto end = std::chrono::steady_clock::now();
        indexedSeconds += std::chrono::duration<double>(middle - start).count();
        exhaustiveSeconds += std::chrono::duration<double>(end - middle).count();
        tracks += indexed.TrackCount();
        same += indexed.TrackCount() == exhaustive.TrackCount() ? 1 : 0;
    }
    const double n = double(state.iterations());
    state.counters["indexed_us"] = benchmark::Counter(1e6 * indexedSeconds / n);
    state.counters["exhaustive_us"] = benchmark::Counter(1e6 * exhaustiveSeconds / n);
    state.counters["ratio"] = benchmark::Counter(indexedSeconds / exhaustiveSeconds);
    TarvexBench::RequireWork(state, "tracks", double(tracks) / n, 0.9 * double(state.range(1)));
    TarvexBench::RequireWork(state, "same_track_count", double(same) / n, 1.0);
}

// The engine as it runs against the same engine with plain steps (the indexed
// search without the shortcuts inside its steps), on the same frames, taking
// turns at which runs first: "ratio" is new / plain. The tests check that both
// give the same tracks (the same rays and labels, positions within 1e-6 m);
// here the track counts must agree.
void Engine2AgainstPlainSteps(benchmark::State& state) {
    const Fixture fixture = MakeFixture(int(state.range(0)), int(state.range(1)));
    CPointCloudEngine2 fast, plain;
    for (CPointCloudEngine2* engine : {&fast, &plain}) {
        ReconstructionScene::SetEngine2Cameras(*engine, fixture.scene);
        engine->SetThreadCount(1);
    }
    plain.SetPlainSteps(true);
    double fastSeconds = 0, plainSeconds = 0;
    int frame = 0;
    long tracks = 0, same = 0;
    for (auto _ : state) {
        const auto& input = fixture.frames[frame % kFrames];
        for (int turn = 0; turn < 2; ++turn) {
            const bool fastTurn = (turn == 0) == (frame % 2 == 0);
            CPointCloudEngine2& engine = fastTurn ? fast : plain;
            const auto start = std::chrono::steady_clock::now();
            ReconstructionScene::FeedEngine2(engine, input, false);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (fastTurn ? fastSeconds : plainSeconds) += seconds;
        }
        ++frame;
        tracks += fast.TrackCount();
        same += fast.TrackCount() == plain.TrackCount() ? 1 : 0;
    }
    const double n = double(state.iterations());
    state.counters["new_us"] = benchmark::Counter(1e6 * fastSeconds / n);
    state.counters["plain_us"] = benchmark::Counter(1e6 * plainSeconds / n);
    state.counters["ratio"] = benchmark::Counter(fastSeconds / plainSeconds);
    TarvexBench::RequireWork(state, "tracks", double(tracks) / n, 0.9 * double(state.range(1)));
    TarvexBench::RequireWork(state, "same_track_count", double(same) / n, 1.0);
}

BENCHMARK(Engine2AgainstPlainSteps)
    ->ArgNames({"cameras", "markers"})
    ->Args({8, 100})
    ->Args({16, 100})
    ->Args({24, 100})
    ->Args({32, 100})
    ->Args({24, 25})
    ->Args({24, 200})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(Engine2IndexedAgainstExhaustive)
    ->ArgNames({"cameras", "markers"})
    ->Args({8, 100})
    ->Args({24, 100})
    ->Args({32, 100})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
