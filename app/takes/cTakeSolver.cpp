/*
 * Re-solves a recorded take from its marker keys and stores the resulting bone and rigid-body
 * poses as keys on joint nodes in the take's scene. SolveTake makes the take current, copies its
 * enabled skeletons into a solver of its own and steps through the frames. For each pose it asks
 * WriteSkeletonJoints or WriteRigidBodyJoints for the node, which is found or created by an id
 * derived from the asset. Those two also open a batch on the node's channels, which mUpdating
 * remembers until EndJointUpdates closes it after the frame-processing lock is left.
 */
#include "app/takes/cTakeSolver.h"

#include "app/core/CoreScopes.h"
#include "app/core/cAppCore.h"
#include "app/core/cProgressSink.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "core/Math3d.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/Joint.h"
#include "mocapcore/Label.h"
#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeletonSolver.h"
#include "skeleton/Geometry.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr std::int32_t kJointLabelKind = 4;

// The buffer starts zeroed, so the result is an empty string if no name is written into it.
std::string BoneName(int boneType) {
    char name[100] = {};
    SkeletonSolver::BoneTypeName(boneType, name, sizeof name);
    return name;
}

// The rigid body's turn as a quaternion. Its angles give R = Ry(yaw) Rz(pitch)
// Rx(roll) (degrees), which carries world directions into the body; taken as
// a matrix for row points, as the quaternion helpers read it, R stands for
// the inverse turn: the body's own, which carries its template onto its
// markers.
Eigen::Quaternion<float> RotationFromAngles(float yaw, float pitch, float roll) {
    Core::cMatrix r;
    r.SetEulerYZX(yaw, pitch, roll);
    float m[16] = {};
    for (int row = 0; row < 3; ++row) {
        // Row-major layout: element (1, 2) of the turn lands in m[6]. The translation cells stay
        // zero.
        for (int column = 0; column < 3; ++column) m[4 * row + column] = static_cast<float>(r.At(row, column));
    }
    m[15] = 1.0f;
    Quaternion q;
    QuaternionFromMatrix4x4(q, m);
    // Eigen's constructor takes w first.
    return Eigen::Quaternion<float>(q.w, q.x, q.y, q.z);
}


}  // namespace

cTakeSolver::cTakeSolver(cAppCore& core) : mCore(core) {}

// The name parts stay empty, so the id does not depend on the skeleton's name and a renamed
// skeleton still finds its earlier joints.
MoCapCore::UID cTakeSolver::SkeletonJointID(const SkeletonSolver::CSkeleton& skeleton, int boneType) {
    return MoCapCore::Label("", "", kJointLabelKind, skeleton.ID(), boneType).ID();
}

// Zero fills the bone type's place, since a rigid body gets a single joint.
MoCapCore::UID cTakeSolver::RigidBodyJointID(const cTrackable& rigidBody) {
    return MoCapCore::Label("", "", kJointLabelKind, rigidBody.ID(), 0).ID();
}

// Called for every pose written, so a node already listed is skipped: each channel gets one
// BeginUpdate to match its one EndUpdate.
void cTakeSolver::BeginJointUpdates(MoCapCore::INode* node) {
    if (node == nullptr || std::find(mUpdating.begin(), mUpdating.end(), node) != mUpdating.end()) return;
    node->PositionChannel()->BeginUpdate();
    node->RotationChannel()->BeginUpdate();
    mUpdating.push_back(node);
}

// The listed nodes are not owned here and must still exist when this runs. Clearing the list lets
// the next solve open its own batches.
void cTakeSolver::EndJointUpdates() {
    for (MoCapCore::INode* node : mUpdating) {
        node->PositionChannel()->EndUpdate();
        node->RotationChannel()->EndUpdate();
    }
    mUpdating.clear();
}

// Returns null when the take has no scene or the scene refuses the new node; the caller then skips
// that bone.
MoCapCore::INode* cTakeSolver::WriteSkeletonJoints(MoCapCore::Take& take, const SkeletonSolver::CSkeleton& skeleton,
                                                   int boneType) {
    MoCapCore::Scene* scene = take.GetScene();
    if (scene == nullptr) return nullptr;
    const MoCapCore::UID id = SkeletonJointID(skeleton, boneType);
    MoCapCore::INode* node = scene->FindNode(id);
    if (node == nullptr) {
        auto joint = std::make_unique<MoCapCore::Joint>(id);
        joint->SetName(MoCapCore::Label(skeleton.name, BoneName(boneType), kJointLabelKind, skeleton.ID(), boneType).FullName());
        // The unique_ptr keeps the joint until the scene has accepted it, so a refused one is
        // deleted on return.
        if (!scene->AddNode(joint.get())) return nullptr;
        node = joint.release();
    }
    BeginJointUpdates(node);
    return node;
}

MoCapCore::INode* cTakeSolver::WriteRigidBodyJoints(MoCapCore::Take& take, const cTrackable& rigidBody) {
    MoCapCore::Scene* scene = take.GetScene();
    if (scene == nullptr) return nullptr;
    const MoCapCore::UID id = RigidBodyJointID(rigidBody);
    MoCapCore::INode* node = scene->FindNode(id);
    if (node == nullptr) {
        auto joint = std::make_unique<MoCapCore::Joint>(id);
        // The name is set only on creation; a joint found by its id keeps the one it has.
        joint->SetName(rigidBody.Settings().Name());
        if (!scene->AddNode(joint.get())) return nullptr;
        node = joint.release();
    }
    BeginJointUpdates(node);
    return node;
}

// Returns false for an unknown take, when nothing is enabled to solve, on cancel and on a standard
// exception. Keys written before a cancel or an exception are not rolled back.
bool cTakeSolver::SolveTake(const MoCapCore::UID& takeID) {
    // A cancel left over from an earlier run would otherwise stop this one after its first frame.
    if (progress != nullptr) progress->ClearCancel();
    MoCapCore::TakeManager& takes = *mCore.TakeManager();
    MoCapCore::Take* take = takes.FindTakeByID(takeID);
    if (take == nullptr) return false;

    mCore.TimeManager()->Pause(false);
    mCore.ActiveMarkerList()->SetTakeHasMarkerData(false);
    bool result = false;
    {
        cFrameProcessingScope frames(mCore);
        mCore.ProcessPendingFrames(true, false);
        takes.BeginUpdate();
        takes.SetCurrentTakeByID(takeID);
        // Read once before any key is written, so the new joint keys cannot move the loop's
        // bounds.
        const MoCapCore::FrameRange range = take->FrameRange();

        cSkeletonResidualMarkerListener* residual = mCore.ResidualMarkerListener();
        auto solver = std::make_unique<SkeletonSolver::CSkeletonSolver>();
        solver->StartThreads();
        solver->SetThreaded(false);
        solver->SetSelectiveReassign(false);
        solver->SetResidualMarkerListener(residual);
        for (int i = 0; i < take->SkeletonCount(); ++i) {
            const SkeletonSolver::CSkeleton* source = take->Skeleton(i);
            if (source == nullptr || !source->enabled) continue;
            // Both branches solve a copy, which leaves the take's own skeleton out of the solve.
            // Only the second applies the settings, and it does so before StartSolver.
            if (solveMode == kSkeletonFitting) {
                solver->AddSkeleton(new SkeletonSolver::CSkeleton(*source), false);
            } else {
                auto* skeleton = new SkeletonSolver::COmbrelSkeleton(*source);
                skeleton->editedSettings = settings;
                skeleton->StartSolver();
                solver->AddSkeleton(skeleton, false);
            }
        }

        cTrackableEngine& engine = *mCore.TrackableEngine();
        // The enabled rigid bodies, read under the lock that guards their solve.
        auto enabledRigidBodies = [&] {
            // Walks the engine's bodies rather than the take's id list, so an enabled body counts
            // even if the take does not name it.
            std::vector<cTrackable*> bodies;
            cListenerScope lock(*residual);
            for (int b = 0; b < engine.TrackableCount(); ++b) {
                cTrackable* body = engine.Trackable(b);
                if (body != nullptr && body->Settings().enabled) bodies.push_back(body);
            }
            return bodies;
        };
        if (solver->SkeletonCount() > 0 || !enabledRigidBodies().empty()) {
            // Lifted again below the catch block, so a cancel or a standard exception also gets
            // there.
            residual->SuppressOutputs(true);
            result = true;
            try {
                MoCapCore::MarkerList markers, keyed;
                take->GetScene()->GetMarkers(markers);
                // Both ends count: frames 100 to 199 give 100. The cast comes first so the
                // subtraction cannot overflow an int.
                const double length = static_cast<double>(range.last) - range.first + 1.0;
                for (int frame = range.first; frame <= range.last; ++frame) {
                    MoCapCore::CollectNodesWithKeysIn(MoCapCore::FrameRange(frame, frame), markers, keyed);
                    // A frame the solver does not take gets no new keys, for rigid bodies either,
                    // but still counts as progress.
                    if (solver->SetFrameFromTakeMarkers(take->FrameToTime(frame), frame, &keyed, false)) {
                        solver->Solve(false);
                        for (int s = 0; s < solver->SkeletonCount(); ++s) {
                            SkeletonSolver::CSkeleton& skeleton = *solver->Skeleton(s);
                            const SkeletonSolver::CPose* pose = skeleton.SolvedPose();
                            for (int b = 0; b < skeleton.bones.GetSize(); ++b) {
                                const int type = skeleton.bones[b]->typeId;
                                const SkeletonSolver::CTransform* transform = pose->FindTransform(type);
                                // A bone without a transform in the solved pose makes no joint and
                                // gets no key at this frame.
                                MoCapCore::INode* node = transform ? WriteSkeletonJoints(*take, skeleton, type) : nullptr;
                                if (node == nullptr) continue;
                                const CVector3& p = transform->position;
                                const Quaternion& q = transform->orientation;
                                node->SetPositionKey(frame, MoCapCore::Vector3<float>(p.x, p.y, p.z));
                                node->SetRotationKey(frame, Eigen::Quaternion<float>(q.w, q.x, q.y, q.z));
                            }
                        }
                        for (cTrackable* body : enabledRigidBodies()) {
                            cTrackableFrameState state;
                            {
                                cListenerScope lock(*residual);
                                // Copied under the listener's lock so position and angles belong
                                // together; the lock is released before the scene is touched.
                                state = body->CurrentState();
                            }
                            MoCapCore::INode* node = WriteRigidBodyJoints(*take, *body);
                            if (node == nullptr) continue;
                            node->SetPositionKey(frame, MoCapCore::Vector3<float>(state.smoothedX, state.smoothedY,
                                                                                  state.smoothedZ));
                            node->SetRotationKey(frame, RotationFromAngles(state.smoothedYaw, state.smoothedPitch,
                                                                           state.smoothedRoll));
                        }
                    }
                    if (progress != nullptr) {
                        // For frames 100 to 199, frame 150 reports 50 / 100 = 0.5 and the last one
                        // 0.99, so 1 is not reached here.
                        progress->SetProgress((frame - range.first) / length);
                        if (progress->IsCancelled()) {
                            result = false;
                            break;
                        }
                    }
                }
            } catch (const std::exception&) {
                result = false;
            }
            residual->SuppressOutputs(false);
        }
    }
    // The held notifications go out after the frame-processing lock: the
    // take's new keys and timeline move the time manager, whose observers take
    // that lock.
    EndJointUpdates();
    // Closed after the joint channels' batches, the reverse of the order in which they were
    // opened.
    takes.EndUpdate();
    mCore.ActiveMarkerList()->SetTakeHasMarkerData(true);
    return result;
}

// Made on first use and then kept, so its settings and solve mode carry over from one solve to the
// next.
cTakeSolver& cAppCore::TakeSolver() {
    if (!mTakeSolver) mTakeSolver = std::make_unique<cTakeSolver>(*this);
    return *mTakeSolver;
}

bool cAppCore::SolveSkeletonsInTake(const MoCapCore::UID& takeID, cProgressSink* progress) {
    cTakeSolver& solver = TakeSolver();
    // Assigned on every call, null included, so a sink from an earlier call is not used again.
    solver.progress = progress;
    return solver.SolveTake(takeID);
}
