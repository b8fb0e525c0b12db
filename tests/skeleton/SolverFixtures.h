#pragma once

// Shared pieces of the skeleton solver's tests: a residual-marker listener
// that records every hand-off, joint errors against a walking subject's truth,
// and live frames numbered as reconstruction numbers its points.

#include "skeleton/CSkeletonSolver.h"

#include "skeleton/CBone.h"
#include "skeleton/ScopedLock.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tools/synthetic_scene/Walk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace SkeletonSolver::testing {

// Records every hand-off and lets a test wait for a number of frames.
class RecordingListener : public CResidualMarkerListener {
public:
    bool WantsResidualMarkers() override { return true; }
    void OnResidualMarkers(bool labelled, bool writeBackLabels, CMarker* markers, int count) override {
        std::lock_guard<std::mutex> guard(mutex);
        last.assign(markers, markers + count);
        lastLabelled = labelled;
        ++frames;
        changed.notify_all();
    }
    void OnRigidBodyPose(int id, const float* position, const float* orientation) override {
        std::lock_guard<std::mutex> guard(mutex);
        poses.push_back({id, position[0], position[1], position[2]});
    }
    int ResidualErrorShare() override { return 0; }

    bool WaitForFrames(int count) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return frames >= count; });
    }
    int Frames() {
        std::lock_guard<std::mutex> guard(mutex);
        return frames;
    }
    std::vector<CMarker> Last() {
        std::lock_guard<std::mutex> guard(mutex);
        return last;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CMarker> last;
    bool lastLabelled = false;
    int frames = 0;
    struct Pose {
        int id;
        float x, y, z;
    };
    std::vector<Pose> poses;
};

struct JointErrors {
    double sumSquared = 0.0;
    double worst = 0.0;
    int count = 0;
    void Add(double d) {
        sumSquared += d * d;
        worst = std::max(worst, d);
        ++count;
    }
    double Rms() const { return count > 0 ? std::sqrt(sumSquared / count) : 0.0; }
};

// The joints of the bones that carry markers against the subject's joints.
// The upper arms' joints are left out: the subject wears its shoulder markers
// on the upper arm, which the template fixes to the shoulder bone, so with the
// arms down the shoulder bone turns with the arm and the skeleton's shoulder
// joint sits about 5 cm off the subject's whatever the solver does.
inline void MeasureJoints(CSkeletonSolver& solver, int id, const SyntheticScene::Subject& truth, JointErrors& errors) {
    CSkeleton* skeleton = solver.FindSkeleton(id);
    ScopedLock guard(skeleton->skeletonLock);
    for (int i = 0; i < skeleton->bones.GetSize(); ++i) {
        const CBone* bone = skeleton->bones[i];
        if (bone->trackMarkers.GetSize() == 0 || bone->typeId > SyntheticScene::kSubjectBoneCount) continue;
        if (bone->typeId == 7 || bone->typeId == 11) continue;
        const CVector3 joint = bone->WorldPosition();
        const Eigen::Vector3d expected = truth.Joint(bone->typeId);
        errors.Add((Eigen::Vector3d(joint.x, joint.y, joint.z) - expected).norm());
    }
}

// Live frames numbered as reconstruction numbers its points: a marker keeps
// its number while it stays visible and gets a new one after a dropout.
// Records carry no labels; the test keeps the truth of every number.
class LiveNumbering {
public:
    struct Truth {
        int subject;  // -1 for a stray
        int number;
    };
    std::vector<CMarker> Records(const std::vector<SyntheticScene::WalkMarker>& markers) {
        std::map<std::pair<int, int>, int> next;
        std::vector<CMarker> records;
        int stray = 0;
        for (const SyntheticScene::WalkMarker& m : markers) {
            const std::pair<int, int> key = m.subject >= 0 ? std::pair{m.subject, m.number} : std::pair{-1, stray++};
            const auto it = mCurrent.find(key);
            const int source = it != mCurrent.end() ? it->second : mNextSource++;
            next[key] = source;
            mTruth[source] = {key.first, key.second};
            CMarker record(static_cast<int>(records.size()) + 1, static_cast<std::uint32_t>(source), 0,
                           ToVector(m.position));
            record.size = static_cast<float>(m.diameter_m);
            records.push_back(record);
        }
        mCurrent = std::move(next);
        return records;
    }
    const Truth& TruthOf(int source) const { return mTruth.at(source); }

private:
    std::map<std::pair<int, int>, int> mCurrent;
    std::map<int, Truth> mTruth;
    int mNextSource = 1;
};

}  // namespace SkeletonSolver::testing
