/*
 * Holds one frame's markers and a list of skeletons, and reports to two listeners. A frame goes
 * through in two steps: SetFrameFromTakeMarkers fills mFrame, then Solve lends that buffer to the
 * residual-marker listener and times the pass. Both steps share mMutex with the settings they
 * read, but the lock is released between them, so the caller has to keep the pair together. The
 * skeleton functions do not take mMutex and touch none of the frame state.
 */
#include "app/cSkeletonSolverStandIn.h"

#include "mocapcore/RealMarker.h"
#include "mocapcore/UID.h"

#include <chrono>

void cSkeletonSolverStandIn::SetResidualMarkerListener(
    SkeletonSolver::CResidualMarkerListener* listener) {
    std::lock_guard<std::mutex> guard(mMutex);
    mListener = listener;
}

void cSkeletonSolverStandIn::SetSolveWithoutSkeletons(bool on) {
    std::lock_guard<std::mutex> guard(mMutex);
    mSolveWithoutSkeletons = on;
}

bool cSkeletonSolverStandIn::SetFrameFromTakeMarkers(double time, int frame,
                                                     MoCapCore::MarkerList* markers, bool live) {
    std::lock_guard<std::mutex> guard(mMutex);
    // The old frame goes before the input is checked, so a refused list leaves an empty frame, not
    // the previous one's markers.
    mFrame.clear();
    if (markers == nullptr || markers->empty()) return false;
    for (MoCapCore::RealMarker* marker : *markers) {
        // The limit and the ids count stored records, not list entries: the list A, null, B gives
        // ids 1 and 2.
        if (static_cast<int>(mFrame.size()) >= kMaxMarkers) break;
        if (marker == nullptr) continue;
        const MoCapCore::Vector3<float> position = marker->PositionAt(frame);
        SkeletonSolver::CMarker record;
        record.id = static_cast<int>(mFrame.size()) + 1;
        record.number = static_cast<std::uint32_t>(MoCapCore::LegacyIDValue(marker->ID()));
        record.position = CVector3(position.x, position.y, position.z);
        record.size = marker->Size();
        mFrame.push_back(record);
    }
    return !mFrame.empty();
}

void cSkeletonSolverStandIn::Solve(bool live) {
    std::lock_guard<std::mutex> guard(mMutex);
    const auto start = std::chrono::steady_clock::now();
    if (mSolveWithoutSkeletons && mListener != nullptr && mListener->WantsResidualMarkers()) {
        if (live) {
            for (SkeletonSolver::CMarker& record : mFrame) record.label = 0;
        }
        // The listener gets a pointer into mFrame while mMutex is held. It must not call back into
        // a method that locks mMutex, which is not recursive, and the next frame overwrites the
        // data.
        mListener->OnResidualMarkers(!live, false, mFrame.data(), static_cast<int>(mFrame.size()));
    }
    // The time includes the listener's own work, and is written even when nothing was handed on.
    mSolveDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cSkeletonSolverStandIn::ConsumeSolveDuration() {
    std::lock_guard<std::mutex> guard(mMutex);
    const double duration = mSolveDuration;
    mSolveDuration = 0.0;
    return duration;
}

SkeletonSolver::CSkeleton* cSkeletonSolverStandIn::Skeleton(int index) const {
    if (index < 0 || index >= mSkeletons.GetSize()) return nullptr;
    return mSkeletons[index];
}

void cSkeletonSolverStandIn::AddSkeleton(SkeletonSolver::CSkeleton* skeleton, bool replace) {
    if (skeleton == nullptr) return;
    // This check has to come before the replacement: a skeleton already listed would match its own
    // id there and be deleted just before being stored.
    for (int i = 0; i < mSkeletons.GetSize(); ++i) {
        if (mSkeletons[i] == skeleton) return;
    }
    if (replace) {
        for (int i = 0; i < mSkeletons.GetSize(); ++i) {
            if (mSkeletons[i]->ID() == skeleton->ID()) {
                delete mSkeletons[i];
                mSkeletons[i] = skeleton;
                NotifySkeletonsChanged();
                return;
            }
        }
    }
    mSkeletons.Add(skeleton);
    NotifySkeletonsChanged();
}

void cSkeletonSolverStandIn::RemoveSkeleton(SkeletonSolver::CSkeleton* skeleton, bool deleteIt) {
    for (int i = 0; i < mSkeletons.GetSize(); ++i) {
        if (mSkeletons[i] != skeleton) continue;
        // Ownership is switched off around RemoveAt so that deleteIt alone decides whether the
        // skeleton is deleted; the list's own setting is then restored.
        const bool owns = mSkeletons.OwnsItems();
        mSkeletons.SetOwnsItems(false);
        mSkeletons.RemoveAt(i);
        mSkeletons.SetOwnsItems(owns);
        if (deleteIt) delete skeleton;
        NotifySkeletonsChanged();
        return;
    }
}

void cSkeletonSolverStandIn::DeleteAllSkeletons() {
    if (mSkeletons.GetSize() == 0) return;
    mSkeletons.RemoveAll();
    NotifySkeletonsChanged();
}
