#pragma once

// SkeletonSolver::CSkeletonSolver: the skeleton tracking engine. It owns the
// skeletons, takes one frame of 3D markers at a time, fits every ready
// skeleton to it and hands the markers that no skeleton took to a
// residual-marker listener (the application core's rigid-body solve).
//
// Frames come in through SetFrameMarkers, SetFrameFromTakeMarkers or
// LoadTrajectoryFrame and are solved by Solve: on the solver's own threads
// (threaded, the default: the solve thread, woken for a live or a playback
// frame, and the trajectory thread that links live frames into the live
// trajectory queue) or inline on the caller's thread.
//
// Locks, in this order: the solver lock (the skeleton set during a solve, the
// tables, the listeners), then a skeleton's skeletonLock, then the live
// trajectory queue's list lock. The frame lock guards only the current frame
// buffer and is never held while another lock is taken; the queue's staging
// lock is taken without the frame lock. AddSkeleton and the set-file reader
// take the solver lock (a replaced skeleton may be in use by the solve
// thread); the solve thread never takes a caller's lock.

#include "core/cEvent.h"
#include "core/cLock.h"
#include "core/cThread.h"
#include "mocapcore/Scene.h"
#include "skeleton/CBoneSet.h"
#include "skeleton/CKDTree.h"
#include "skeleton/CMarker.h"
#include "skeleton/CMarkerSet.h"
#include "skeleton/CResidualMarkerListener.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSet.h"
#include "skeleton/CTrackSolution.h"
#include "skeleton/CTrackingStatistics.h"
#include "skeleton/CTrajectoryFrameSet.h"
#include "skeleton/ScopedLock.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace SkeletonSolver {

// Told of every change of the solver's skeleton set.
class CSkeletonChangeListener {
public:
    virtual ~CSkeletonChangeListener() = default;
    virtual void OnSkeletonsChanged() = 0;
};

// Told of the offline pass's progress (0 .. 1).
class CTrajectoryProgressListener {
public:
    virtual ~CTrajectoryProgressListener() = default;
    virtual void OnProgress(float fraction) = 0;
};

// The tuning of the live step.
struct SolverSettings {
    int PassCount = 2;
    bool TrajectorizationMethod1 = true;
    bool TrajectorizationMethod2 = false;
    bool TrajectorizationMethod3 = true;
    bool MarkerDistance = true;
    bool MarkerDistanceReverse = true;
    bool FillMissingMarkers = true;
    bool FindFullMarkers = true;
    bool FindTPoseMarkers = true;
    bool FixSwappedFingerMarkers = true;
    float MinMarkerRatio = 0.5f;
    bool PredictWithVelocity = true;
    float MarkerGroupGap = 0.3f;  // metres
    bool MarkerGroupSplit = true;
    int ReassignQualityThreshold = 70;  // percent
    bool ResetByTrackedBoneRatio = true;
    float ResetBoneRatio = 0.25f;
    bool RecoverHipAndChest = false;
    bool HoldQueueLockWhileLinking = false;
    float LastPassTolerance = 2.0f;
    bool ResetByFailedTrackingHistory = true;
    int ResetFailedTrackingFrames = 100;
    float FindTPoseInterval = 0.1f;           // seconds
    float FixSwappedFingerInterval = 0.05f;   // seconds
    float FixSwappedFingerDistanceSquared = 0.0025f;
    bool FilterMarkersByDiameter = false;
    bool SelectiveReassign = true;
};

class CSkeletonSolver : public CSkeletonCreator {
public:
    static constexpr int kMaxMarkers = kMaxFrameMarkers;
    static constexpr int kMaxFrameCounter = 1000;

    // Empty, counters 0, frame time -1, threaded, default settings; the
    // threads are not started.
    CSkeletonSolver();
    // Stops the threads, then deletes the skeletons.
    ~CSkeletonSolver() override;
    CSkeletonSolver(const CSkeletonSolver&) = delete;
    CSkeletonSolver& operator=(const CSkeletonSolver&) = delete;

    // ---- Threads ----
    // Starts the trajectory thread and the solve thread. Always true.
    bool StartThreads();
    // Ends both threads; a running step or solve is waited for.
    void StopThreads();

    // ---- Skeleton set ----
    int SkeletonCount() const;
    CSkeleton* Skeleton(int index) const;
    CSkeleton* FindSkeleton(int id) const;
    // Appends skeleton (the set owns it) unless it is in the set already;
    // with replace, a skeleton of the same id is deleted and replaced without
    // notification. Under the solver lock.
    void AddSkeleton(CSkeleton* skeleton, bool replace);
    // Under the solver lock and then the skeleton's lock: out of the set;
    // deleted when asked; the listener is told.
    void RemoveSkeleton(CSkeleton* skeleton, bool deleteIt);
    void RemoveAllSkeletons(bool deleteIt);
    void DeleteAllSkeletons();
    int ActiveSkeletonCount() const;
    CSkeleton* ActiveSkeleton(int n) const;
    bool IsActiveSkeletonLabel(int label) const;
    void SetComputeSkeletonMarkers(bool on, bool unused = false);
    void ResetSelectedSkeletons();
    // The skeleton-set file: reads the skeletons of an open file (all for
    // index -1, else the one at that file position) and appends them under the
    // solver lock. The number added; -1 for a bad file (nothing added).
    int ReadSkeletonSetFile(std::FILE* file, int index);
    // Writes the skeletons at up to 10 list positions (all for count -1).
    bool WriteSkeletonSetFile(std::FILE* file, int count, const int* positions);

    // ---- Frame input (true when the frame was accepted) ----
    bool SetFrameMarkers(float time, int count, const CMarker* markers, bool checkRepeat,
                         bool checkRepeat2);
    bool SetFrameFromTakeMarkers(double time, int frame, MoCapCore::MarkerList* takeMarkers, bool live);
    bool LoadTrajectoryFrame(int index, bool clearLabels);

    // ---- Solving ----
    void Solve(bool live);
    void NotifySkeletonsSolved();
    // The labelled playback step on the current frame.
    void SolveLabelledFrame();
    // The live step on the current frame.
    void TrackLiveFrame();
    // Every ready skeleton's mean quality of its solved bones, summed, plus
    // the listener's share.
    int SolveQuality();
    // Solves every ready skeleton from the labelled points of a trajectory
    // frame.
    void SolveFromTrajectoryFrame(const CTrajectoryFrame* frame);

    // ---- Recorded poses ----
    void ApplyRecordedPoses(int count, CPose* const* poses, bool rebuild);
    void ApplyPosesFromTakeNodes(int frame, const std::vector<MoCapCore::INode*>& nodes);
    int CreateSkeletonFromMarkerNodes(CSkeletonCreator& creator, CSkeleton* skeleton, int type,
                                      MoCapCore::MarkerList* nodes, int frame);

    // The solver lock, for a reader that must keep the skeleton set still
    // across several calls (re-entrant; take it before a skeleton's lock).
    void Lock() const TARVEX_ACQUIRE(solverLock) { solverLock.Lock(); }
    void Unlock() const TARVEX_RELEASE(solverLock) { solverLock.Unlock(); }

    // ---- Options and listeners ----
    void SetThreaded(bool on);
    bool IsThreaded() const;
    void SetSelectiveReassign(bool on) { settings.SelectiveReassign = on; }
    void SetSolveWithoutSkeletons(bool on);
    void SetSkeletonChangeListener(CSkeletonChangeListener* listener);
    void SetResidualMarkerListener(CResidualMarkerListener* listener);
    void SetTrajectoryProgressListener(CTrajectoryProgressListener* listener) { progressListener = listener; }

    // ---- Tables for the trajectorizer ----
    int CollectAssignedMarkers();
    bool GetAssignedMarker(int index, int& label, int& sourceId, float& x, float& y, float& z,
                           float& size) const;
    int CollectUnassignedMarkers();
    bool GetUnassignedMarker(int index, int& sourceId, float& x, float& y, float& z, float& size) const;

    // ---- Offline trajectory set ----
    bool OpenTrajectorySpool(float rate, const char* path);
    bool CloseTrajectorySpool();
    void ClearTrajectoryFrames();
    // The offline pass over the recorded set (skeleton/CSkeletonSolverOffline.cpp):
    // with useSkeletons, every frame is solved forwards from its labels and
    // backwards as a live frame, and a frame whose live solve scored better is
    // rebuilt from that solve; then labelled points are linked along their
    // labels, unlabelled ones bridged across gaps of up to maxGap frames
    // within radius (metres) of where they were last seen, every point's
    // source id becomes its trajectory's number (1, 2, ...) and, with
    // mergeTrajectories, unlabelled trajectories that never come within maxGap
    // frames of each other share one number. Runs on the caller's thread with
    // threaded mode off and the solver lock held; progress goes to the
    // trajectory progress listener. Nothing for an empty set, nor while the
    // set still records (the pass would solve frames the recording deletes).
    void SolveTrajectoryFrames(bool useSkeletons, int maxGap, float radius, bool mergeTrajectories);
    CTrajectoryFrameSet& TrajectoryFrames() { return offlineFrames; }
    CTrajectoryFrameSet& LiveTrajectoryQueue() { return liveQueue; }

    // ---- Timing ----
    float SolveDuration() const { return statistics.LastDuration(); }
    float ConsumeSolveDuration() { return statistics.ConsumeSolveDuration(); }
    float SolveRate() const { return statistics.Rate(); }
    // The per-stage counters and times; read them only while no frame is
    // being solved (they are written by the solving thread, unguarded).
    const CTrackingStatistics& Statistics() const { return statistics; }

    // The current frame's counter and time (under the frame lock).
    int FrameCounter() const;
    float FrameTime() const;

    SolverSettings settings;

private:
    static std::uint32_t TrajectoryThreadRoutine(Core::cThread* thread);
    static std::uint32_t SolveThreadRoutine(Core::cThread* thread);
    // Takes a frame's records: counter, staging, current frame.
    bool AcceptFrame(float time, int count, const CMarker* records);
    bool HasSkeletons() const { return skeletonCount.load() > 0; }
    void FollowSourceSkeletons();
    void PassOnAllMarkers(bool writeBackLabels);
    void PassOnResidualMarkers(bool labelled, bool writeBackLabels, CMarkerSet& markers);
    void RecordTrajectoryFrame(int frameCounter, float time);
    bool OfflineRecording() const { return offlineFrames.recording || offlineFrames.passRunning; }
    // A copy of the current frame with its counter and time: new markers, or,
    // given storage for kMaxMarkers markers, markers placed there (out then
    // must not own them).
    void CopyCurrentFrame(CMarkerSet& out, int& counter, float& time, CMarker* storage = nullptr);
    // Fits every bone of a skeleton to its assigned markers (labelled steps).
    static void FitAssignedBones(CSkeleton& skeleton, float time);
    void NotifyChanged();
    int CurrentCount() const {
        ScopedLock guard(frameLock);
        return currentCount;
    }
    // ---- Pieces of the live step (skeleton/CSkeletonSolverLive.cpp) ----
    int FitWithRetry(CBone& bone, float dt, float tolerance, bool secondFit);
    // Solves an unsolved bone of that type from its neighbours; restores it
    // when that fails.
    void RecoverFromNeighbours(CSkeleton& skeleton, int type, int a, int b, int c, int d);
    // The hand re-solve of the finger templates.
    void ResolveHands(CSkeleton& skeleton, float t, CMarkerSet& pool, CMarkerGroupSet& groups,
                      int clusterCount);
    // Looks for the skeleton anew in the groups; true when a better solution
    // was found and applied.
    bool ReassignSkeleton(CSkeleton& skeleton, float t, CMarkerGroupSet& groups);
    // ---- Pieces of the offline pass (skeleton/CSkeletonSolverOffline.cpp) ----
    // Replaces a recorded frame's points by the solver's state after a solve:
    // the working list's assigned track markers, the residual buffer, then the
    // current frame.
    void RebuildTrajectoryFrame(CTrajectoryFrame& frame, int index, const CSkeletonSet& working);

    CSkeletonSet skeletons{true};      // guarded by solverLock
    std::atomic<int> skeletonCount{0};  // mirrors skeletons' size for the frame input
    // The current frame, guarded by frameLock.
    int frameCounter = 0;
    float frameTime = -1.0f;
    CMarker currentFrame[kMaxMarkers];
    int currentCount = 0;
    int inputCounter = 0;  // the frame input's own counter (caller's thread)
    CSkeletonChangeListener* changeListener = nullptr;  // guarded by solverLock
    std::atomic<bool> solveWithoutSkeletons{false};
    CMarker residualBuffer[kMaxMarkers];  // solve thread, under solverLock
    int residualCount = 0;
    CResidualMarkerListener* residualListener = nullptr;  // guarded by solverLock
    CMarker assignedTable[kMaxMarkers];  // under solverLock
    // The live step's frame markers and predicted track markers, reused every
    // frame; guarded by liveStepMutex, which the live step holds throughout
    // (the solve thread's and a caller's, should the threading be switched
    // while one runs). Taken before solverLock, never while holding it: the
    // offline pass, whose live steps run under solverLock, takes it first
    // (recursive for that).
    std::recursive_mutex liveStepMutex;
    CMarker liveFrameMarkers[kMaxMarkers];
    std::vector<CMarker> livePredictions;
    CKDTree<CMarker> liveTree;
    // The live step's lists (frame markers, working skeletons, predictions,
    // the pool, the complete flags), emptied at its start and refilled in the
    // storage of earlier frames; same lock.
    CMarkerSet liveFrameSet{false};
    CSkeletonSet liveWorking{false};
    CMarkerSet livePredicted{false};
    CMarkerSet livePool{false};
    CMarkerGroupSet liveGroups;
    std::vector<bool> liveComplete;
    // A reassignment's snapshots (the skeleton as it was, the best and the
    // latest try), sized for the working skeletons at the start of each step.
    CTrackSolution reassignStart;
    CTrackSolution reassignBest;
    CTrackSolution reassignCandidate;
    int assignedCount = 0;
    CMarker unassignedTable[kMaxMarkers];
    int unassignedCount = 0;
    mutable Core::cLock frameLock;
    mutable Core::cLock solverLock;
    std::atomic<bool> threaded{true};
    float lastLiveTime = 0.0f;
    CTrajectoryFrameSet liveQueue;
    Core::cThread trajectoryThread;
    Core::cEvent trajectoryEvent;
    Core::cThread solveThread;
    // Stands for the two wake-up events of the solve thread: a set flag says
    // which step a wake-up asks for.
    Core::cEvent solveEvent;
    std::atomic<bool> livePending{false};
    std::atomic<bool> playbackPending{false};
    std::atomic<bool> stopRequested{false};
    CTrajectoryFrameSet offlineFrames;
    CTrajectoryProgressListener* progressListener = nullptr;
    CTrackingStatistics statistics;
};

}  // namespace SkeletonSolver
