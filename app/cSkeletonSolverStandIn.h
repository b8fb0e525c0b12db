#pragma once

// Stands in for the skeleton solver until it exists: it keeps the skeleton
// list (the solver's calls of the same names) but solves none of them and,
// with solving without skeletons switched on, hands every accepted frame's
// markers to the residual-marker listener, as the solver does when it has no
// skeleton. It runs inline on the calling thread; StartThreads and SetThreaded
// are accepted and change nothing.
//
// Threads: SetFrameFromTakeMarkers and Solve come from the core's frame
// threads; one lock serialises them so that a frame's markers are not replaced
// while they are handed on.

#include "mocapcore/ActiveMarkerList.h"
#include "skeleton/CMarker.h"
#include "skeleton/CResidualMarkerListener.h"
#include "skeleton/CSkeletonSet.h"
#include "skeleton/CSkeletonSolver.h"

#include <mutex>
#include <vector>

class cSkeletonSolverStandIn {
public:
    static constexpr int kMaxMarkers = 500;

    cSkeletonSolverStandIn() = default;
    cSkeletonSolverStandIn(const cSkeletonSolverStandIn&) = delete;
    cSkeletonSolverStandIn& operator=(const cSkeletonSolverStandIn&) = delete;

    void StartThreads() {}
    void SetThreaded(bool) {}
    void SetResidualMarkerListener(SkeletonSolver::CResidualMarkerListener* listener);
    void SetSolveWithoutSkeletons(bool on);
    void SetComputeSkeletonMarkers(bool on, bool unused) {}
    // The skeleton list, owned. Changes come from the GUI thread under the
    // core's frame-processing lock; the change listener is told after each.
    int SkeletonCount() const { return mSkeletons.GetSize(); }
    // Null out of range.
    SkeletonSolver::CSkeleton* Skeleton(int index) const;
    SkeletonSolver::CSkeleton* FindSkeleton(int id) const { return mSkeletons.FindSkeleton(id); }
    // Appends skeleton unless listed; with replace, a skeleton of the same id
    // is deleted and replaced in place.
    void AddSkeleton(SkeletonSolver::CSkeleton* skeleton, bool replace);
    // Out of the list; deleted when asked.
    void RemoveSkeleton(SkeletonSolver::CSkeleton* skeleton, bool deleteIt);
    void DeleteAllSkeletons();
    void SetSkeletonChangeListener(SkeletonSolver::CSkeletonChangeListener* listener) {
        mChangeListener = listener;
    }

    // Copies up to 500 markers of the frame (ids 1, 2, ... in list order, the
    // source id from the node's legacy number, position at the frame, size).
    // False when the list gives no markers; the frame is then not solved.
    bool SetFrameFromTakeMarkers(double time, int frame, MoCapCore::MarkerList* markers,
                                 bool live);
    // Hands the accepted frame to the listener: live frames as unlabelled
    // markers, playback frames as labelled ones.
    void Solve(bool live);
    // The last solve's duration in seconds, cleared on reading.
    double ConsumeSolveDuration();

private:
    std::mutex mMutex;
    SkeletonSolver::CResidualMarkerListener* mListener = nullptr;  // guarded by mMutex
    bool mSolveWithoutSkeletons = false;                           // guarded by mMutex
    std::vector<SkeletonSolver::CMarker> mFrame;                   // guarded by mMutex
    double mSolveDuration = 0.0;                                   // guarded by mMutex
    SkeletonSolver::CSkeletonSet mSkeletons{true};
    SkeletonSolver::CSkeletonChangeListener* mChangeListener = nullptr;

    void NotifySkeletonsChanged() {
        if (mChangeListener) mChangeListener->OnSkeletonsChanged();
    }
};
