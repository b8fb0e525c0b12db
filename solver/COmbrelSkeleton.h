#pragma once

// SkeletonSolver::COmbrelSkeleton: a skeleton whose pose comes from the
// joint-chain solver instead of the skeleton solver's bone fitting. It is a
// full copy of a source skeleton; StartSolver turns its non-finger bones into
// solver joints and their track markers into solver markers, creates one
// Ombrel::IMocapSolver through a COmbrelSession and starts a solve thread that
// solves one frame per SignalFrame. Without the thread running (or instead of
// it) SolveFrame solves on the caller's thread.
//
// Locks, in the order a solve takes them, one after the other and never nested
// across the solve itself:
// - skeletonLock (the base skeleton's) while the found track markers become
//   the request's targets (UpdateTargets);
// - solveLock, a leaf lock of this class, around every use of the solver
//   object: the solve and the copy of its results, ApplySettings' option
//   change and the solver's destruction. New options therefore take effect
//   between two solves;
// - skeletonLock, then the skeleton's pose lock (CSkeleton::solvedPose) while
//   that pose is copied, then this class's solvedPose lock while the results
//   are written and applied to the bones. The bones are thus never written
//   while the skeleton solver holds the skeleton's lock to fit them.
// Call StopSolver and ApplySettings without holding the skeleton's locks.

#include "skeleton/CSkeleton.h"
#include "solver/IMocapSolver.h"

#include "core/CTypeArray.h"
#include "core/cEvent.h"
#include "core/cThread.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SkeletonSolver {

// The joint-chain solver's settings as the user edits them.
struct JointSolverSettings {
    std::int32_t solverMethod = 1;  // 1 "Matrix (Quick)", 2 "Secant (Faster)", 3 "Descent (Slow/Accurate)"
    std::array<double, 4> tolerances{1e-7, 0.001, 1e-4, 1e-8};  // carried, never handed to the solver
    std::int32_t gradientSamples = 1;  // "Gradient Samples": option 5 (1 central, 2 five-point, 4 see below)
    bool writeProblemFile = false;     // carried; the adapter always creates the global solver
    std::int32_t threads = 5;          // option 6
    std::int32_t iterations = 100;     // option 0
};

// The settings in use: the edited ones plus the problem file's path, which is
// always empty here.
struct ActiveSolverSettings {
    JointSolverSettings settings;
    std::string problemFilePath;
};

// The option vector's values for settings. "Gradient Samples" 1 and 2 reach
// option 5 unchanged (central and five-point differences); 4 would make every
// single-threaded Jacobian fail, so it asks for the five-point rule as well.
double DifferenceTypeOption(std::int32_t gradientSamples);

// The rotation of Euler angles in degrees (x, y, z; the fourth value unused)
// applied X first, then Y, then Z: qz * qy * qx, in single precision.
Quaternion QuaternionFromEulerDegrees(const std::array<double, 4>& degrees);

// One solver and what a frame's solve needs of it.
class COmbrelSession {
public:
    COmbrelSession(const Ombrel::RigDescription* rigDescription, const ActiveSolverSettings* active)
        : rig(rigDescription), settings(active) {}
    // Destroys the solver.
    ~COmbrelSession();
    COmbrelSession(const COmbrelSession&) = delete;
    COmbrelSession& operator=(const COmbrelSession&) = delete;

    // Creates the global solver with the settings' method and hands it the
    // iteration limit, difference type and thread count. False with a message
    // (and ok cleared) when no solver can be made.
    bool CreateSolver();
    // Hands rig to the solver. True without a solver and on success; false with
    // a message otherwise (107 gets its own text).
    bool SetSkeleton();
    // Adds one message "code:context:error text" (with the solver's last
    // optimisation text when a solver exists), the details for codes 119 and
    // 123, clears ok and returns false.
    bool CheckResult(int code, const char* context);
    // The settings' options 0, 5 and 6 into the solver's option vector.
    void ApplyOptions();

    Ombrel::IMocapSolver* solver = nullptr;
    const Ombrel::RigDescription* rig;
    const ActiveSolverSettings* settings;
    Ombrel::SolveRequest request;
    std::vector<std::string> messages;
    bool ok = true;
    bool solvedOnce = false;
};

class COmbrelSkeleton : public CSkeleton {
public:
    // A full copy of source (bones, track markers, settings), an empty
    // solvedPose and the default settings; no session, no thread.
    explicit COmbrelSkeleton(const CSkeleton& source);
    // Stops the solver (StopSolver) first.
    ~COmbrelSkeleton() override;

    // ---- Virtual slots ----
    int SkeletonKind() const override { return 2; }
    // Enabled and without a source skeleton.
    bool IsReady() const override { return enabled && sourceSkeletonId == 0; }
    // Solves the current frame (the argument is not used): the found track
    // markers become targets, the solver runs, its joint results become
    // solvedPose and the bones' pose. False without a session or solver and
    // when the solve fails; the previous pose then stays.
    bool SolveFrame(bool unused) override;
    // Wakes the solve thread for one frame.
    void SignalFrame() override { frameEvent.Set(); }
    // The joint-chain result.
    CPose* SolvedPose() override { return &solvedPose; }

    // Builds rig and targets from the skeleton and a new session with the
    // edited settings, then starts the solve thread. A running solver is
    // stopped first. False (and no thread) for a skeleton without track
    // markers; solver and rig errors only leave messages in the session.
    bool StartSolver();
    // Ends the solve thread (waking it when idle, waiting for a running solve
    // to finish) and destroys the solver and the session. Harmless when
    // nothing runs.
    void StopSolver();
    // The edited settings become active; the running solver takes the new
    // iteration limit, difference type and thread count before its next solve.
    // A new method waits for the next StartSolver.
    void ApplySettings();

    // ---- Steps of StartSolver and SolveFrame ----
    void BuildRig();
    bool BuildTargets();
    // Appends a rig element and its rest-pose entry; returns its rig index.
    int AddRigElement(const std::string& name, const std::string& parentName, int type, float x,
                      float y, float z, bool isQuaternion);
    void AddJointParameters(const std::string& name, const JointSettings& joint);
    // Appends a marker's parameters and its target; returns the target index.
    int AddMarkerTarget(const std::string& name, float weight);
    // Found markers move their targets with weight 1; lost ones keep the last
    // target with weight 0. Under skeletonLock.
    void UpdateTargets();

    // The session's messages so far (a copy; empty without session).
    std::vector<std::string> Messages() const;
    // True while a session exists and has had no creation or rig error.
    bool SessionOk() const;
    bool IsSolveThreadRunning() const { return solveThread.IsRunning(); }
    // Frames that SolveFrame has finished so far, solved or failed.
    int SolvedFrameCount() const;
    // Waits until SolvedFrameCount reaches count; false after timeout_ms. For
    // callers that feed frames at the pace of the solve thread.
    bool WaitForSolvedFrames(int count, int timeout_ms) const;

    // Shadows CSkeleton::solvedPose on purpose: this skeleton's solved pose is
    // the joint-chain result, while the base pose stays the fitted one.
    CPose solvedPose;
    std::unique_ptr<COmbrelSession> session;
    ActiveSolverSettings activeSettings;
    Ombrel::RigDescription rig;
    JointSolverSettings editedSettings;
    CTypeArray<int> markerRigIndex;
    CTypeArray<int> markerTargetIndex;
    Core::cEvent frameEvent;
    Core::cThread solveThread;
    std::atomic<bool> stopRequested{false};

private:
    static std::uint32_t SolveThreadRoutine(Core::cThread* thread);
    bool SolveCurrentFrame();
    // Writes the k-th joint result into the k-th non-finger bone's entry of
    // solvedPose and applies the pose to the bones.
    void ApplyResults(const std::vector<Ombrel::TransformState>& results);

    // Counts finished frames and signals each one.
    void CountFrame();

    // Guards every use of session->solver (see the file comment).
    mutable std::mutex solveLock;
    mutable std::mutex frameCountLock;
    mutable std::condition_variable frameCountChanged;
    int solvedFrames = 0;  // guarded by frameCountLock
};

}  // namespace SkeletonSolver
