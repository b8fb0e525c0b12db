// The rigid-body engine's live solve: 32 bodies of 4 or 5 markers spread over
// a 2 x 1 x 2 m volume, each moving and turning, among distractor markers, with
// 0.3 mm noise. The bodies are acquired before timing, so the times are those
// of tracked bodies (the steady state). The reference fits each body's pose
// from its own markers with the correspondences known (Eigen's Umeyama, no
// scale). Counters: "ratio" engine / reference and "budget" the engine's time
// per frame over the 5 ms search budget of one body.
//
// Argument: distractor markers per frame.

#include "bench/WorkCheck.h"
#include "SideBySide.h"
#include "reconstruction/cTrackableEngine.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <vector>

namespace {

constexpr int kBodies = 32;
constexpr int kFrames = 100;

struct Frame {
    std::vector<TrackableFrameMarker> markers;
    std::vector<Eigen::Matrix3Xd> bodies;  // each body's markers, template order
};

TrackableFrameMarker Marker(const Eigen::Vector3d& p, std::int64_t id) {
    TrackableFrameMarker m;
    m.x = float(p.x());
    m.y = float(p.y());
    m.z = float(p.z());
    m.size = 0.014f;
    m.label = MoCapCore::UID(1, id);
    return m;
}

struct Fixture {
    std::vector<SyntheticScene::RigidBodyTrack> tracks;
    std::vector<Frame> frames;
    cTrackableEngine engine;

    explicit Fixture(int distractors) {
        SyntheticScene::Random random(2026);
        for (int b = 0; b < kBodies; ++b) {
            SyntheticScene::RigidBodyTrack track;
            track.templateMarkers = SyntheticScene::MakeRigidTemplate(random, 4 + b % 2, 0.08, 0.03);
            track.path.centre = {-0.75 + 0.5 * (b % 4), 0.8 + 0.5 * ((b / 4) % 2), -0.75 + 0.5 * (b / 8)};
            track.path.amplitude = {0.05, 0.05, 0.05};
            track.path.frequency_hz = 0.5;
            track.path.phase = {random.Uniform(0, 6), random.Uniform(0, 6), random.Uniform(0, 6)};
            track.angleAmplitude_deg = {90, 30, 30};
            track.angleFrequency_hz = 0.3;
            track.anglePhase = {random.Uniform(0, 6), random.Uniform(0, 6), random.Uniform(0, 6)};
            tracks.push_back(track);
            std::vector<TrackableFrameMarker> templ;
            for (const auto& p : track.templateMarkers) templ.push_back(Marker(p, 0));
            auto* body = new cTrackable(int(templ.size()), templ.data(), false);
            body->SetID(b + 1);
            engine.AddTrackable(body, false);
        }
        for (int f = 0; f < kFrames; ++f) {
            Frame frame;
            std::int64_t id = 1;
            for (const auto& track : tracks) {
                const auto positions = track.MarkersAt(f / 100.0);
                Eigen::Matrix3Xd noisy(3, positions.size());
                for (std::size_t k = 0; k < positions.size(); ++k) {
                    for (int i = 0; i < 3; ++i) noisy(i, k) = positions[k][i] + random.Gaussian(0.0003);
                    frame.markers.push_back(Marker(noisy.col(k), id++));
                }
                frame.bodies.push_back(noisy);
            }
            for (const auto& p : SyntheticScene::ScatterPoints(random, distractors, {0, 1, 0}, {1.2, 0.6, 1.2}))
                frame.markers.push_back(Marker(p, id++));
            frames.push_back(frame);
        }
        // Acquire every body before timing.
        for (int f = 0; f < 20; ++f) Solve(frames[f % kFrames]);
    }

    void Solve(const Frame& frame) {
        engine.ClearFrameMarkers();
        for (const auto& m : frame.markers) engine.AddFrameMarker(m);
        engine.SolveFrame();
    }
};

void BM_RigidBodies(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    std::vector<Eigen::Matrix3Xd> templates;
    for (const auto& track : fixture.tracks) {
        Eigen::Matrix3Xd t(3, track.templateMarkers.size());
        for (std::size_t k = 0; k < track.templateMarkers.size(); ++k) t.col(k) = track.templateMarkers[k];
        templates.push_back(t);
    }
    TarvexBench::SideBySide timer;
    int f = 0;
    int tracked = 0;
    double sink = 0;
    for (auto _ : state) {
        const Frame& frame = fixture.frames[f++ % kFrames];
        timer.Measure([&] { fixture.Solve(frame); });
        timer.MeasureReference([&] {
            for (int b = 0; b < kBodies; ++b) {
                const Eigen::Matrix4d pose = Eigen::umeyama(templates[b], frame.bodies[b], false);
                sink += pose(0, 3);
            }
        });
        timer.EndIteration(state);
        for (int b = 0; b < kBodies; ++b) tracked += fixture.engine.Trackable(b)->CurrentState().tracked;
    }
    benchmark::DoNotOptimize(sink);
    timer.Report(state);
    const double n = static_cast<double>(state.iterations());
    state.counters["budget"] = timer.SubjectSeconds() / n / 0.005;
    TarvexBench::RequireWork(state, "tracked", tracked / n, kBodies);
}
BENCHMARK(BM_RigidBodies)->Arg(0)->Arg(100)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
