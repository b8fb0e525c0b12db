// The skeleton's per-frame pose work: rebuild the world matrices of a 51-bone
// skeleton (finger template 59) and place its 69 markers (59 on the bones and
// the 10 fingertip markers). Measured in the same run against the same chain
// with Eigen's Affine3f (local = translation x rotation, world = parent x
// local, markers = world x offset).
//
// Counters: ours_us and eigen_us per frame, ours_over_eigen.

#include "bench/WorkCheck.h"
#include "skeleton/CFinger.h"
#include "skeleton/CSkeleton.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using SkeletonSolver::CBone;
using SkeletonSolver::CMarker;
using SkeletonSolver::CSkeleton;

// Markers are dealt round the bones by k % bones, so with 51 bones each gets one and markers 51 to
// 58 give bones 0 to 7 a second.
constexpr int kBodyMarkers = 59;

// Parallel arrays: parent, position, orientation and world share the bone index, while markerBone,
// markerOffset and markerWorld share the marker index. A markerBone entry is an index into world.
struct EigenChain {
    std::vector<int> parent;  // index, -1 for the root
    std::vector<Eigen::Vector3f> position;
    std::vector<Eigen::Quaternionf> orientation;
    std::vector<Eigen::Affine3f> world;
    std::vector<int> markerBone;
    std::vector<Eigen::Vector3f> markerOffset;
    std::vector<Eigen::Vector3f> markerWorld;

    // One forward pass is enough because each parent index is lower than its child's, so
    // world[parent[i]] already holds this frame's value. Both output arrays must have their full
    // size beforehand, as they are written by index.
    void Update() {
        for (std::size_t i = 0; i < parent.size(); ++i) {
            Eigen::Affine3f local = Eigen::Translation3f(position[i]) * orientation[i];
            world[i] = parent[i] < 0 ? local : world[parent[i]] * local;
        }
        for (std::size_t m = 0; m < markerBone.size(); ++m) {
            markerWorld[m] = world[markerBone[m]] * markerOffset[m];
        }
    }
};

// Poses the skeleton first, then attaches markers, then copies the result into the chain, so both
// sides compute the same pose from the same offsets.
void MakeSkeleton(CSkeleton& skeleton, EigenChain& chain) {
    skeleton.CreateBones(59, 1.75f);
    std::mt19937 rng(51);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int bones = skeleton.bones.GetSize();
    for (int i = 0; i < bones; ++i) {
        CBone* bone = skeleton.bones[i];
        Eigen::Quaternionf q(Eigen::AngleAxisf(unit(rng), Eigen::Vector3f(unit(rng), unit(rng), unit(rng)).normalized()));
        bone->orientation = Quaternion(q.x(), q.y(), q.z(), q.w());
    }
    // The marker placement below reads worldMatrix, which must already reflect the new
    // orientations.
    skeleton.bones[0]->UpdateWorldMatrix(true);
    for (int k = 0; k < kBodyMarkers; ++k) {
        CBone* bone = skeleton.bones[k % bones];
        CVector3 p(0.03f * unit(rng), 0.03f * unit(rng), 0.03f * unit(rng));
        // p is drawn within 3 cm of the bone's origin on each axis, in the bone's frame, and is
        // moved to world space before it is handed over.
        TransformPoint4x4InPlace(p, bone->worldMatrix);
        bone->AddTrackMarker(CMarker(k + 1, 0, 0, p), 0, false);
    }
    for (int i = 0; i < bones; ++i) {
        const CBone* bone = skeleton.bones[i];
        int parentIndex = -1;
        // Only earlier bones are searched, which gives the parent-first order Update needs. A bone
        // with no match keeps -1 and is treated as a root.
        for (int j = 0; j < i; ++j) {
            if (skeleton.bones[j] == bone->parent) parentIndex = j;
        }
        chain.parent.push_back(parentIndex);
        chain.position.emplace_back(bone->position.x, bone->position.y, bone->position.z);
        // Eigen's constructor takes w first, unlike the x, y, z, w order of Quaternion above.
        chain.orientation.emplace_back(bone->orientation.w, bone->orientation.x, bone->orientation.y,
                                       bone->orientation.z);
        for (int m = 0; m < bone->trackMarkers.GetSize(); ++m) {
            const CVector3& o = bone->trackMarkers[m]->offset;
            chain.markerBone.push_back(i);
            chain.markerOffset.emplace_back(o.x, o.y, o.z);
        }
        // The tip marker is held outside trackMarkers, so it is added separately to give the chain
        // the same marker load.
        if (bone->IsFinger()) {
            const auto* finger = static_cast<const SkeletonSolver::CFinger*>(bone);
            if (finger->tipMarker != nullptr) {
                const CVector3& o = finger->tipMarker->offset;
                chain.markerBone.push_back(i);
                chain.markerOffset.emplace_back(o.x, o.y, o.z);
            }
        }
    }
    chain.world.resize(chain.parent.size());
    chain.markerWorld.resize(chain.markerBone.size());
}

void BM_SkeletonPoseUpdate(benchmark::State& state) {
    CSkeleton skeleton(1);
    EigenChain chain;
    MakeSkeleton(skeleton, chain);
    using Clock = std::chrono::steady_clock;
    double ours = 0.0, eigen = 0.0;
    CBone* root = skeleton.bones[0];
    for (auto _ : state) {
        const auto start = Clock::now();
        root->UpdateWorldMatrix(true);
        root->UpdateTrackMarkers(true);
        benchmark::DoNotOptimize(skeleton.trackMarkers[0]->worldPosition.x);
        const auto middle = Clock::now();
        chain.Update();
        benchmark::DoNotOptimize(chain.markerWorld[0].x());
        const auto end = Clock::now();
        const double o = std::chrono::duration<double>(middle - start).count();
        ours += o;
        eigen += std::chrono::duration<double>(end - middle).count();
        // Only the skeleton's own update counts as benchmark time; the Eigen pass reaches the
        // counters alone.
        state.SetIterationTime(o);
    }
    const double frames = static_cast<double>(state.iterations());
    TarvexBench::RequireWork(state, "bones", skeleton.bones.GetSize(), 51);
    // 59 + 10 = 69 markers, counted on the chain's side, which includes the fingertips.
    TarvexBench::RequireWork(state, "markers", static_cast<double>(chain.markerBone.size()), kBodyMarkers + 10);
    state.counters["ours_us"] = 1e6 * ours / frames;
    state.counters["eigen_us"] = 1e6 * eigen / frames;
    // A ratio of the totals, so the number of iterations cancels out.
    state.counters["ours_over_eigen"] = ours / eigen;
}
BENCHMARK(BM_SkeletonPoseUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
