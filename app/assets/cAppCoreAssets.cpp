// The core's asset services: lookups of rigid bodies and skeletons, and the
// merging of assets read from files.

#include "app/takes/LabelWarehouse.h"
#include "app/core/LockScope.h"
#include "app/core/StatusEventManager.h"
#include "app/core/cAppCore.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "skeleton/CSkeletonSolver.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/Take.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"

#include <string>

cTrackable* cAppCore::TrackableAt(int index) const { return mTrackableEngine->Trackable(index); }

// Gives null when no body has the ID; AllocateAssetID depends on that to recognise a free number.
cTrackable* cAppCore::TrackableByID(int assetID) const {
    return mTrackableEngine->FindTrackable(assetID);
}

int cAppCore::SkeletonCount() const { return mSkeletonSolver->SkeletonCount(); }

SkeletonSolver::CSkeleton* cAppCore::SkeletonAt(int index) const {
    return mSkeletonSolver->Skeleton(index);
}

// Null for an unknown ID, which AllocateAssetID relies on just as it does for TrackableByID.
SkeletonSolver::CSkeleton* cAppCore::SkeletonByID(int assetID) const {
    return mSkeletonSolver->FindSkeleton(assetID);
}

// Takes ownership of everything passed in. Assets that are accepted are released to the engine,
// the solver or the warehouse; the rest stay in the vectors and are deleted with them. Returns how
// many rigid bodies were refused; skipped groups are not counted.
int cAppCore::MergeFileAssets(std::vector<std::unique_ptr<cTrackable>> rigidBodies,
                              std::vector<std::unique_ptr<SkeletonSolver::CSkeleton>> skeletons,
                              std::vector<std::unique_ptr<MoCapCore::LabelGroup>> groups) {
    int refused = 0;
    {
        cLockScope frames(mFrameProcessingLock);
        // The rigid-body solve walks the engine under the residual listener's lock.
        mResidualListener->Lock();
        for (std::unique_ptr<cTrackable>& body : rigidBodies) {
            // Read before the hand-over, after which the body belongs to the engine.
            const int id = body->ID();
            if (mTrackableEngine->AddTrackable(body.get(), true)) {
                // Released only once the engine has said yes, so a refused body still has an
                // owner.
                body.release();
                SetAssetActive(Fennick::kAssetKindRigidBody, id, true);
            } else {
                ++refused;
            }
        }
        // Skeletons and groups need the frame lock alone, so the rigid-body lock is given up
        // before them.
        mResidualListener->Unlock();
        for (std::unique_ptr<SkeletonSolver::CSkeleton>& skeleton : skeletons) {
            // Has to come before the next line, where release() leaves the unique_ptr null.
            SetAssetActive(Fennick::kAssetKindSkeleton, skeleton->ID(), true);
            mSkeletonSolver->AddSkeleton(skeleton.release(), true);
        }
        for (std::unique_ptr<MoCapCore::LabelGroup>& group : groups) {
            // A group whose number is already known is kept as it is; the one from the file is
            // neither activated nor added.
            if (mLabelWarehouse->FindGroupByID(group->GroupNumber()) == nullptr) {
                SetAssetActive(Fennick::kAssetKindMarkerSet, group->GroupNumber(), true);
                mLabelWarehouse->AddGroup(group.release());
            }
        }
    }
    // Reported after both locks are released, and as one event for the whole file: three refused
    // bodies give a single message with the number 3.
    if (refused > 0) {
        Fennick::StatusEvent event;
        event.message = "Rigid body limit reached: " + std::to_string(refused) +
                        " rigid bodies of the file were not loaded.";
        event.detail = "At most 32 rigid bodies can be defined.";
        event.severity = 3;
        mStatusEventManager->PostEvent(event);
        NotifyStatusEvent();
    }
    return refused;
}

bool cAppCore::AddSkeleton(SkeletonSolver::CSkeleton* skeleton) {
    {
        // Covers just the change to the solver's list; the take and the listeners are served after
        // it is released.
        cLockScope frames(mFrameProcessingLock);
        mSkeletonSolver->AddSkeleton(skeleton, false);
    }
    if (skeleton) SetAssetActive(Fennick::kAssetKindSkeleton, skeleton->ID(), true);
    if (MoCapCore::Take* take = mTakeManager->CurrentTake()) take->AddSkeleton(skeleton);
    Raise([](cAppCoreListener& l) { l.OnAssetsChanged(); });
    return true;
}

void cAppCore::RemoveSkeleton(SkeletonSolver::CSkeleton* skeleton) {
    if (skeleton == nullptr) return;
    // The take lets go first, while the pointer is sure to be valid; the caller should not use it
    // after this method.
    if (MoCapCore::Take* take = mTakeManager->CurrentTake()) take->RemoveSkeleton(skeleton);
    {
        cLockScope frames(mFrameProcessingLock);
        mSkeletonSolver->RemoveSkeleton(skeleton, true);
    }
    Raise([](cAppCoreListener& l) { l.OnAssetsChanged(); });
}

void cAppCore::RemoveAllSkeletons() {
    // Cleared before the solver deletes the skeletons, so the take is never left with pointers to
    // deleted ones.
    if (MoCapCore::Take* take = mTakeManager->CurrentTake()) take->ClearSkeletons();
    {
        cLockScope frames(mFrameProcessingLock);
        mSkeletonSolver->DeleteAllSkeletons();
    }
    Raise([](cAppCoreListener& l) { l.OnAssetsChanged(); });
}
