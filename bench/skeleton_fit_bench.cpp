// Fitting every bone of a 21-bone body skeleton (template 36, three markers
// on each bone) to its assigned markers in a random pose, with Fit as the live
// step calls it; measured in the same run against Eigen's umeyama on the same
// markers of each bone (a rigid least-squares fit with known correspondences).
//
// Counters: reference_ns per frame (umeyama for all bones) and ratio (ours over
// umeyama).

#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "skeleton/CSkeleton.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <deque>
#include <random>
#include <vector>

namespace {

using SkeletonSolver::CBone;
using SkeletonSolver::CMarker;
using SkeletonSolver::CSkeleton;

struct Scene {
    CSkeleton skeleton{1};
    std::deque<CMarker> frame;
    std::vector<Eigen::Matrix3Xf> offsets;   // per bone, its markers in the bone frame
    std::vector<Eigen::Matrix3Xf> observed;  // per bone, the markers in the world

    Scene() {
        skeleton.CreateBones(36, 1.8f);
        int id = 1;
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            CBone* bone = skeleton.bones[i];
            const CVector3 placements[3] = {{0.05f, 0.03f, 0.02f}, {-0.03f, 0.06f, 0.04f}, {0.01f, 0.02f, -0.06f}};
            for (int k = 0; k < 3; ++k) {
                CVector3 p = placements[k];
                TransformPoint4x4InPlace(p, bone->worldMatrix);
                bone->AddTrackMarker(CMarker(id, static_cast<std::uint32_t>(id), 0, p), 0, false);
                ++id;
            }
            bone->rotationRateFactor = -1.0f;
        }
        // A pose within the joint limits, markers where it puts them.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> angle(-0.3f, 0.3f);
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            CBone* bone = skeleton.bones[i];
            const float a = angle(rng);
            bone->orientation = Quaternion(0.0f, std::sin(a / 2.0f), 0.0f, std::cos(a / 2.0f));
        }
        skeleton.bones[0]->UpdateWorldMatrix(true);
        skeleton.bones[0]->UpdateTrackMarkers(true);
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            CBone* bone = skeleton.bones[i];
            Eigen::Matrix3Xf off(3, 3), obs(3, 3);
            for (int k = 0; k < 3; ++k) {
                const auto* t = bone->trackMarkers[k];
                frame.emplace_back(t->id, 0, 0, t->worldPosition);
                off.col(k) << t->offset.x, t->offset.y, t->offset.z;
                obs.col(k) << t->worldPosition.x, t->worldPosition.y, t->worldPosition.z;
            }
            offsets.push_back(off);
            observed.push_back(obs);
        }
    }

    // The frame of the live step: clear, assign every marker, fit each bone in
    // order (parents first).
    int Solve() {
        skeleton.BeginFrame();
        int f = 0;
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            CBone* bone = skeleton.bones[i];
            for (int k = 0; k < 3; ++k) bone->AssignMarker(bone->trackMarkers[k], &frame[f++]);
        }
        int solved = 0;
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            CBone* bone = skeleton.bones[i];
            const int code = bone->Fit(1.0f / 120.0f, 1.0f, false, false);
            bone->SetSolveResult(code == 0, 4, code);
            solved += code == 0 ? 1 : 0;
        }
        return solved;
    }

    float Reference() const {
        float sum = 0.0f;
        for (std::size_t b = 0; b < offsets.size(); ++b) {
            const Eigen::Matrix4f T = Eigen::umeyama(offsets[b], observed[b], false);
            sum += T(0, 3);
        }
        return sum;
    }
};

void BM_FitAllBonesOf21BoneSkeleton(benchmark::State& state) {
    TarvexBench::KeepFreedMemory();
    Scene scene;
    if (scene.Solve() != scene.skeleton.bones.GetSize()) {
        state.SkipWithError("not every bone fitted");
        return;
    }
    TarvexBench::SideBySide timer;
    int solved = scene.skeleton.bones.GetSize();
    for (auto _ : state) {
        timer.Measure([&] { solved = std::min(solved, scene.Solve()); });
        timer.MeasureReference([&] { benchmark::DoNotOptimize(scene.Reference()); });
        timer.EndIteration(state);
    }
    timer.Report(state);
    TarvexBench::RequireWork(state, "bones_fitted", solved, scene.skeleton.bones.GetSize());
}
BENCHMARK(BM_FitAllBonesOf21BoneSkeleton)->UseManualTime();

}  // namespace
