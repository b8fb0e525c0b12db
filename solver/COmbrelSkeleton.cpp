/*
 * Fits a skeleton to tracked markers, one frame at a time, on a worker thread. StartSolver turns
 * the bones and their track markers into a rig, a parameter list and a target list, gives the rig
 * to a solver held by the session, and starts the thread. Each signalled frame then refreshes
 * marker targets and weights, solves, and writes the joint results back to the pose and the
 * skeleton. The code relies on matching order: rig elements, rest pose and parameters share one
 * index, and later passes over bones and markers must visit them as the build did. One lock guards
 * the session and its solver, another the skeleton, and the two are taken in turn, not nested.
 */
#include "solver/COmbrelSkeleton.h"

#include "skeleton/CBone.h"
#include "skeleton/ScopedLock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

namespace SkeletonSolver {

namespace {

// The bone's type name ("Hip", "Chest", ...).
std::string BoneName(const CBone& bone) {
    char buffer[64];
    BoneTypeName(bone.typeId, buffer, sizeof buffer);
    return buffer;
}

}  // namespace

// Builds one half-angle quaternion per axis and chains them, starting from X and pre-multiplying
// Y, then Z; changing that order changes the rotation. Only the first three values are read. For
// example, 90 degrees about X gives a half angle of about 0.785 and the quaternion (0.707, 0, 0,
// 0.707).
Quaternion QuaternionFromEulerDegrees(const std::array<double, 4>& degrees) {
    constexpr float kPi = 3.1415927f;
    Quaternion axes[3];
    for (int k = 0; k < 3; ++k) {
        const float half = static_cast<float>(degrees[k]) * kPi / 180.0f / 2.0f;
        float v[3] = {0.0f, 0.0f, 0.0f};
        v[k] = std::sin(half);
        axes[k] = Quaternion(v[0], v[1], v[2], std::cos(half));
    }
    Quaternion q = axes[0];
    q.PreMultiply(axes[1]);
    q.PreMultiply(axes[2]);
    return q;
}

// Maps a sample count of 4 to option value 2; other counts pass through unchanged, so 1 stays 1.0.
double DifferenceTypeOption(std::int32_t gradientSamples) {
    return gradientSamples == 4 ? 2.0 : static_cast<double>(gradientSamples);
}

// ---- COmbrelSession ----

COmbrelSession::~COmbrelSession() { Ombrel::DestroySolver(solver); }

// On success the options are applied at once, so the first solve already runs with the active
// settings. A success code with a null solver is still treated as a failure and recorded in the
// messages.
bool COmbrelSession::CreateSolver() {
    const int code = Ombrel::CreateSolver(&solver, 0, settings->settings.solverMethod);
    if (code != Ombrel::kNoError) return CheckResult(code, "creating solver");
    if (solver == nullptr) {
        messages.emplace_back("Could not create solver object");
        ok = false;
        return false;
    }
    ApplyOptions();
    return true;
}

// Rewrites three entries in a copy of the engine's live options and hands the whole vector back,
// so the other entries keep the engine's values. The solver method is not among them: it is read
// only in CreateSolver, so changing it takes a new StartSolver.
void COmbrelSession::ApplyOptions() {
    if (solver == nullptr) return;
    const std::vector<double>* current = nullptr;
    try {
        current = solver->Options();
    } catch (const std::exception&) {
        return;  // a solver without engine has no options to change
    }
    if (current == nullptr) return;
    std::vector<double> options = *current;
    // The named indexes below are valid only for a full-length vector.
    if (options.size() < Ombrel::kOptionCount) return;
    const JointSolverSettings& s = settings->settings;
    options[Ombrel::kOptionIterationLimit] = s.iterations;
    options[Ombrel::kOptionDifferenceType] = DifferenceTypeOption(s.gradientSamples);
    options[Ombrel::kOptionJacobianThreads] = s.threads;
    solver->SetOptions(options);
}

// Returns true without a solver, since there is nothing to set. The code for a root of variable
// length gets a readable message of its own; the other failures go through CheckResult.
bool COmbrelSession::SetSkeleton() {
    if (solver == nullptr) return true;
    const int code = solver->SetSkeleton(rig);
    if (code == Ombrel::kNoError) return true;
    if (code == Ombrel::kRootWithVariableLength) {
        messages.emplace_back("The root node must not have constrained any degree of freedoms");
        ok = false;
        return false;
    }
    return CheckResult(code, "Setting skeleton");
}

// Call it only with a failure code: it does not test for success, and always clears ok and returns
// false. The message joins code, context and error text with colons, followed by the solver's own
// result text if it gives one.
bool COmbrelSession::CheckResult(int code, const char* context) {
    char text[Ombrel::kErrorTextBufferSize];
    std::string message = std::to_string(code) + ":" + context + ":" + Ombrel::ErrorText(code, text);
    if (solver != nullptr) {
        char result[1000];
        if (solver->OptimizationResultText(result, sizeof result) != nullptr) message += result;
    }
    messages.push_back(message);

    // For a missing target, adds both counts and then the name of every non-joint rig element that
    // no target names, so the list shows which markers lack one.
    if (code == Ombrel::kMissingTranslationTarget) {
        messages.push_back("Number of rig elements: " + std::to_string(rig->transforms.size()));
        messages.push_back("Number of targets: " + std::to_string(request.targets.size()));
        for (const Ombrel::Transform& t : rig->transforms) {
            if (t.type == Ombrel::Joint) continue;
            bool hasTarget = false;
            for (const Ombrel::TransformState& target : request.targets) {
                if (target.name == t.name) {
                    hasTarget = true;
                    break;
                }
            }
            if (!hasTarget) messages.push_back(t.name);
        }
    } else if (code == Ombrel::kQuaternionWithoutFullRotation) {
        // Lists the quaternion joints whose parameters leave at least one rotation axis fixed.
        // BuildRig makes a joint a quaternion only when all three axes are free, so the two must
        // stay in step. Only the first parameter entry of a name is looked at.
        for (const Ombrel::Transform& t : rig->transforms) {
            if (!t.rotation.isQuaternion) continue;
            for (const Ombrel::TransformParameters& p : request.parameters) {
                if (p.name != t.name) continue;
                if (!p.rotationDOF[0] || !p.rotationDOF[1] || !p.rotationDOF[2]) {
                    messages.push_back(t.name);
                }
                break;
            }
        }
    }
    ok = false;
    return false;
}

// ---- COmbrelSkeleton ----

COmbrelSkeleton::COmbrelSkeleton(const CSkeleton& source) : CSkeleton(source) {}

COmbrelSkeleton::~COmbrelSkeleton() { StopSolver(); }

// Returns false when the skeleton has no markers on its non-finger bones or when the thread does
// not start. Edited settings are copied here, so later edits reach the solver only through
// ApplySettings or another start.
bool COmbrelSkeleton::StartSolver() {
    // A thread still running would go on using the session replaced below.
    StopSolver();

    activeSettings.settings = editedSettings;
    activeSettings.settings.writeProblemFile = false;
    activeSettings.problemFilePath.clear();

    // The session is given the addresses of rig and activeSettings, so both are refilled in place
    // and must outlive it.
    rig = Ombrel::RigDescription();
    {
        std::lock_guard<std::mutex> guard(solveLock);
        session = std::make_unique<COmbrelSession>(&rig, &activeSettings);
    }

    {
        // BuildRig must run before BuildTargets: it creates the solver that receives the rig, and
        // puts the bones ahead of the markers.
        ScopedLock guard(skeletonLock);
        BuildRig();
        if (!BuildTargets()) return false;
        solvedPose.InitFromSkeleton(*this);
    }

    // StopSolver above left this flag set; without clearing it the new thread would leave its loop
    // at the first wake-up.
    stopRequested.store(false);
    frameEvent.Wait(0);  // no frame is pending before the thread starts
    if (!solveThread.Start(&COmbrelSkeleton::SolveThreadRoutine, this)) return false;
    solveThread.SetPriorityHighest();
    return true;
}

void COmbrelSkeleton::StopSolver() {
    // The flag is set before the event, so the thread that the event wakes finds it and leaves
    // instead of solving another frame.
    stopRequested.store(true);
    if (solveThread.IsRunning()) {
        frameEvent.Set();
        // Waits for a running solve to finish; a solve ends within its
        // iteration limit.
        solveThread.Stop();
    }
    // The session is dropped only after the thread has stopped. With no thread running, the call
    // just sets the flag and drops the session.
    std::lock_guard<std::mutex> guard(solveLock);
    session.reset();
}

// Solving holds the same lock, so this call waits for a running solve and the new options count
// from the next one. Without a session the settings are only stored.
void COmbrelSkeleton::ApplySettings() {
    std::lock_guard<std::mutex> guard(solveLock);
    activeSettings.settings = editedSettings;
    activeSettings.settings.writeProblemFile = false;
    activeSettings.problemFilePath.clear();
    if (session) session->ApplyOptions();
}

// Sleeps until a frame is signalled, then solves it. A wait that merely times out checks the stop
// conditions and solves nothing.
std::uint32_t COmbrelSkeleton::SolveThreadRoutine(Core::cThread* thread) {
    auto* self = static_cast<COmbrelSkeleton*>(thread->Argument());
    for (;;) {
        // The wait has a time limit only so that the loop is never stuck on a
        // lost wake-up; a stop always sets the event too.
        const bool signalled = self->frameEvent.Wait(1000);
        if (self->stopRequested.load() || thread->IsStopRequested()) break;
        if (signalled) self->SolveFrame(false);
    }
    thread->ClearRunning();
    return 0;
}

// Adds one joint and one parameter entry per non-finger bone, in bone order; ApplyResults later
// pairs results with bones by that same order. A bone without a parent gets an empty parent name.
// The solver is created here but receives the rig only in BuildTargets, once the markers are in
// it.
void COmbrelSkeleton::BuildRig() {
    for (int i = 0; i < bones.GetSize(); ++i) {
        const CBone* bone = bones[i];
        if (bone->IsFinger()) continue;
        const std::string name = BoneName(*bone);
        const std::string parentName = bone->parent != nullptr ? BoneName(*bone->parent) : std::string();
        const JointSettings& joint = bone->jointSettings;
        // A joint uses a quaternion only when all three rotation axes are free; with one or two
        // free axes it uses Euler angles.
        const bool isQuaternion = joint.rotationDof[0] && joint.rotationDof[1] && joint.rotationDof[2];
        AddRigElement(name, parentName, Ombrel::Joint, bone->restOffset.x, bone->restOffset.y,
                      bone->restOffset.z, isQuaternion);
        AddJointParameters(name, joint);
    }
    session->CreateSolver();
}

// Appends the markers behind the bones and records, for each, its rig index and its target index.
// With 20 bones, the first marker gets rig index 20 and target index 0. Returns false when there
// is no marker, before the rig is handed to the solver.
bool COmbrelSkeleton::BuildTargets() {
    markerRigIndex.SetSize(0);
    markerTargetIndex.SetSize(0);
    int markerCount = 0;
    for (int i = 0; i < bones.GetSize(); ++i) {
        const CBone* bone = bones[i];
        if (bone->IsFinger()) continue;
        const std::string boneName = BoneName(*bone);
        for (int m = 0; m < bone->trackMarkers.GetSize(); ++m) {
            const CTrackMarker* marker = bone->trackMarkers[m];
            // Numbering starts at 1 for each bone, so the first marker of "Hip" is named "Hip-1";
            // the bone name in front keeps markers of different bones apart.
            const std::string name = boneName + "-" + std::to_string(m + 1);
            const int rigIndex = AddRigElement(name, boneName, Ombrel::Marker, marker->offset.x,
                                               marker->offset.y, marker->offset.z, true);
            markerRigIndex.SetAtGrow(markerRigIndex.GetSize(), rigIndex);
            const int targetIndex = AddMarkerTarget(name, marker->translationWeight);
            markerTargetIndex.SetAtGrow(markerTargetIndex.GetSize(), targetIndex);
            ++markerCount;
        }
    }
    if (markerCount == 0) return false;
    // The rig is handed over only now because it must hold every joint and marker first.
    session->SetSkeleton();
    return true;
}

// Appends the element and its rest pose entry together, so both lists share the returned index.
// The rest rotation is the identity in either form: (0, 0, 0, 1) as a quaternion, all zeros as
// Euler angles.
int COmbrelSkeleton::AddRigElement(const std::string& name, const std::string& parentName, int type,
                                   float x, float y, float z, bool isQuaternion) {
    Ombrel::Transform element;
    element.name = name;
    element.parentName = parentName;
    element.type = type;
    element.rotationOrder = 1;
    element.translation = {x, y, z};
    element.rotation.isQuaternion = isQuaternion;
    element.rotation.values = isQuaternion ? std::array<double, 4>{0.0, 0.0, 0.0, 1.0}
                                           : std::array<double, 4>{0.0, 0.0, 0.0, 0.0};
    rig.transforms.push_back(element);

    Ombrel::TransformState rest;
    rest.name = name;
    rest.hasTranslation = true;
    rest.hasRotation = true;
    rest.translation = element.translation;
    rest.rotation = element.rotation;
    rig.restPose.push_back(rest);
    return static_cast<int>(rig.transforms.size()) - 1;
}

// Must be called once per AddRigElement for a joint, right after it, to keep parameter and rig
// indexes equal.
void COmbrelSkeleton::AddJointParameters(const std::string& name, const JointSettings& joint) {
    Ombrel::TransformParameters p;
    p.name = name;
    p.isJoint = true;
    for (int k = 0; k < 3; ++k) {
        p.translationDOF[k] = joint.translationDof[k];
        p.translationStiffness[k] = joint.translationStiffness[k];
        p.rotationDOF[k] = joint.rotationDof[k];
    }
    p.rotationStiffness = joint.rotationStiffness;
    p.lengthDOF = joint.lengthDof;
    // The axis matters only for a joint of variable length; otherwise it keeps its default.
    if (joint.lengthDof) p.lengthAxis = {joint.lengthAxis.x, joint.lengthAxis.y, joint.lengthAxis.z};
    p.lengthStiffness = joint.lengthStiffness;
    p.rotationShare = joint.extraFlag;
    p.rotationShareRatio = joint.extraValue;
    p.orientationStiffness = 0.0f;
    session->request.parameters.push_back(p);
}

// Adds a parameter entry and a target for one marker and returns the target's index. Only position
// is tracked, so the rotation weight is zero and the target carries no rotation. The position
// itself is filled in by UpdateTargets before each solve.
int COmbrelSkeleton::AddMarkerTarget(const std::string& name, float weight) {
    Ombrel::TransformParameters p;
    p.name = name;
    p.isJoint = false;
    p.translationWeight = weight;
    p.rotationWeight = 0.0f;
    session->request.parameters.push_back(p);

    Ombrel::TransformState target;
    target.name = name;
    target.hasTranslation = true;
    target.hasRotation = false;
    session->request.targets.push_back(target);
    return static_cast<int>(session->request.targets.size()) - 1;
}

// Walks bones and markers exactly as BuildTargets did, with j counting markers across all bones,
// so that j picks the right entry in both index arrays.
void COmbrelSkeleton::UpdateTargets() {
    ScopedLock guard(skeletonLock);
    std::vector<Ombrel::TransformParameters>& parameters = session->request.parameters;
    std::vector<Ombrel::TransformState>& targets = session->request.targets;
    int j = 0;
    for (int i = 0; i < bones.GetSize(); ++i) {
        const CBone* bone = bones[i];
        if (bone->IsFinger()) continue;
        for (int m = 0; m < bone->trackMarkers.GetSize(); ++m, ++j) {
            if (j >= markerTargetIndex.GetSize()) return;  // markers added after StartSolver
            const CTrackMarker* marker = bone->trackMarkers[m];
            const sAssignmentRecord& record = marker->AssignmentRecord();
            // An unassigned marker gets weight 0 and keeps its previous target position, so the
            // old position stays in the request without pulling on the fit. An assigned one gets
            // weight 1 and its new position.
            float weight = 0.0f;
            if (record.assigned) {
                weight = 1.0f;
                const int target = markerTargetIndex[j];
                if (target >= 0 && target < static_cast<int>(targets.size())) {
                    targets[target].translation = {record.assignedPosition.x, record.assignedPosition.y,
                                                   record.assignedPosition.z};
                }
            }
            // The rig index also addresses the parameter list, as each rig element got one
            // parameter entry in the same order. Index 0 is always a bone, and the isJoint test
            // keeps a marker weight from landing on a joint.
            const int index = markerRigIndex[j];
            if (index > 0 && index < static_cast<int>(parameters.size()) && !parameters[index].isJoint) {
                parameters[index].translationWeight = weight;
            }
        }
    }
}

// Counts the frame whether or not it was solved, so a waiting caller is released after a failure
// too.
bool COmbrelSkeleton::SolveFrame(bool) {
    const bool solved = SolveCurrentFrame();
    CountFrame();
    return solved;
}

void COmbrelSkeleton::CountFrame() {
    {
        std::lock_guard<std::mutex> guard(frameCountLock);
        ++solvedFrames;
    }
    // Notifying after the lock is released lets a woken waiter take it at once.
    frameCountChanged.notify_all();
}

int COmbrelSkeleton::SolvedFrameCount() const {
    std::lock_guard<std::mutex> guard(frameCountLock);
    return solvedFrames;
}

// The count is absolute and StartSolver does not reset it: to wait for one more frame when 12 are
// done, pass 13. The condition is rechecked at each wake-up, and the result is false if the time
// runs out first.
bool COmbrelSkeleton::WaitForSolvedFrames(int count, int timeout_ms) const {
    std::unique_lock<std::mutex> guard(frameCountLock);
    return frameCountChanged.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                      [&] { return solvedFrames >= count; });
}

// Three steps under separate locks: refresh the targets, solve, write back. The skeleton is
// therefore not locked during the solve itself, which may be the longest part.
bool COmbrelSkeleton::SolveCurrentFrame() {
    std::vector<Ombrel::TransformState> results;
    {
        std::lock_guard<std::mutex> guard(solveLock);
        if (!session || session->solver == nullptr) return false;
    }
    // The targets are this thread's own: only SolveFrame and the start and
    // stop of the session touch the request.
    UpdateTargets();
    {
        std::lock_guard<std::mutex> guard(solveLock);
        // The session is tested again because the lock was free while the targets were updated.
        if (!session || session->solver == nullptr) return false;
        const int code = session->solver->Solve(&session->request);
        if (code != Ombrel::kNoError) {
            session->CheckResult(code, "Solving Frame");
            // Clearing keeps the list from growing with every failed frame; the failure remains
            // visible through ok.
            session->messages.clear();
            return false;
        }
        session->solvedOnce = true;
        const std::vector<Ombrel::TransformState>* solved = session->solver->Results(true);
        // The copy lets ApplyResults run without solveLock and without touching the solver.
        if (solved != nullptr) results = *solved;
    }
    ApplyResults(results);
    return true;
}

// Starts from the base class's fitted pose and overwrites the solved bones, so fingers and other
// unsolved bones keep their fitted values.
void COmbrelSkeleton::ApplyResults(const std::vector<Ombrel::TransformState>& results) {
    ScopedLock skeletonGuard(skeletonLock);
    {
        const CPose& fitted = CSkeleton::solvedPose;
        ScopedLock poseGuard(fitted.Lock());
        solvedPose.CopyFrom(fitted);
    }
    ScopedLock guard(solvedPose.Lock());
    std::size_t k = 0;
    for (int i = 0; i < bones.GetSize() && k < results.size(); ++i) {
        CBone* bone = bones[i];
        if (bone->IsFinger()) continue;
        // k advances for every non-finger bone, even one missing from the pose, because skipping
        // it would shift all later results onto the wrong bones.
        const Ombrel::TransformState& result = results[k++];
        CTransform* transform = solvedPose.FindTransformExact(bone->typeId);
        if (transform == nullptr) continue;
        transform->position = CVector3(static_cast<float>(result.translation[0]),
                                       static_cast<float>(result.translation[1]),
                                       static_cast<float>(result.translation[2]));
        const std::array<double, 4>& v = result.rotation.values;
        // The solver reports a quaternion joint's rotation as the conjugate of
        // the skeleton's convention (its matrices are the transposes of ours);
        // Euler results already turn the same way as the skeleton's bones.
        transform->orientation = result.rotation.isQuaternion
                                     ? Quaternion(static_cast<float>(-v[0]), static_cast<float>(-v[1]),
                                                  static_cast<float>(-v[2]), static_cast<float>(v[3]))
                                     : QuaternionFromEulerDegrees(v);
    }
    // The order matters: matrices follow from the new positions and orientations, the skeleton
    // takes the finished pose, and the markers are then updated from the bones.
    solvedPose.UpdateMatrices();
    solvedPose.ApplyToSkeleton(*this);
    if (bones.GetSize() > 0) bones[0]->UpdateTrackMarkers(true);
    if (typeCode == 59 || typeCode == -57 || typeCode == -49 || typeCode == -48) {
        // Fingers are not in the rig, so they are updated from the hand after it has moved, and
        // the hand is then stored back into the pose.
        for (int handId : {9, 13}) {
            if (CBone* hand = bones.FindBoneExact(handId)) {
                hand->UpdateFingerBones();
                solvedPose.StoreBone(*hand);
            }
        }
    }
}

// Returns a copy, so the caller can read it while the thread goes on adding or clearing messages;
// it is empty without a session.
std::vector<std::string> COmbrelSkeleton::Messages() const {
    std::lock_guard<std::mutex> guard(solveLock);
    return session ? session->messages : std::vector<std::string>();
}

// False when there is no session, as well as after a recorded failure.
bool COmbrelSkeleton::SessionOk() const {
    std::lock_guard<std::mutex> guard(solveLock);
    return session && session->ok;
}

}  // namespace SkeletonSolver
