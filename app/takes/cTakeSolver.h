#pragma once

// cTakeSolver: joint data for a recorded take. Every frame's 3D marker keys
// go to a private skeleton solver that holds copies of the take's enabled
// skeletons (plain ones, or joint-chain skeletons); the markers no skeleton
// takes reach the core's rigid-body engine as in live processing; every bone
// and every enabled rigid body gets a Joint node in the take's scene with a
// position and a rotation key per frame.
//
// Joint nodes carry the ID of a kind-4 (joint) label: a bone's has the
// skeleton's id as group number and the bone type as index and is named
// "<skeleton>-<bone type>"; a rigid body's has its id and index 0 and is named
// after it.
//
// Threads: SolveTake runs on the caller's thread (the main window's) and
// holds the core's frame-processing lock for the whole run; joint-chain
// skeletons solve inline in the private solver. The rigid bodies are read
// under the residual-marker listener's lock, which guards their solve. No
// network output is sent for the take's frames.

#include "skeleton/CSkeleton.h"
#include "solver/COmbrelSkeleton.h"

#include <cstdint>
#include <vector>

class cAppCore;
class cProgressSink;
class cTrackable;
namespace MoCapCore {
class INode;
class Take;
struct UID;
}  // namespace MoCapCore

class cTakeSolver {
public:
    static constexpr std::int32_t kSkeletonFitting = 1;  // "Default Solver"
    static constexpr std::int32_t kJointChain = 2;       // "Ombrel"

    // Solve mode 2 and the joint-chain defaults; no progress sink.
    explicit cTakeSolver(cAppCore& core);
    cTakeSolver(const cTakeSolver&) = delete;
    cTakeSolver& operator=(const cTakeSolver&) = delete;

    // Solves every frame of the take's frame range and writes the Joint keys.
    // False for a missing take (before anything is locked), when there is
    // nothing to solve (no enabled skeleton in the take, no enabled rigid
    // body), when an exception ended the run and when the run was cancelled
    // through the progress sink (the frames solved so far keep their keys).
    // Every batched channel update the run opened is closed again.
    bool SolveTake(const MoCapCore::UID& takeID);

    // The Joint node of a bone / rigid body: found in the take's scene by its
    // ID, or made, named and added. Null without a scene.
    MoCapCore::INode* WriteSkeletonJoints(MoCapCore::Take& take, const SkeletonSolver::CSkeleton& skeleton,
                                          int boneType);
    MoCapCore::INode* WriteRigidBodyJoints(MoCapCore::Take& take, const cTrackable& rigidBody);

    // The Joint IDs.
    static MoCapCore::UID SkeletonJointID(const SkeletonSolver::CSkeleton& skeleton, int boneType);
    static MoCapCore::UID RigidBodyJointID(const cTrackable& rigidBody);

    std::int32_t solveMode = kJointChain;
    SkeletonSolver::JointSolverSettings settings;
    cProgressSink* progress = nullptr;  // not owned; may be null

private:
    // Starts the batched updates of a node's two channels once per run.
    void BeginJointUpdates(MoCapCore::INode* node);
    // Closes every batched update the run opened.
    void EndJointUpdates();

    cAppCore& mCore;
    std::vector<MoCapCore::INode*> mUpdating;  // nodes whose channels this run batches
};
