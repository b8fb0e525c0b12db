// The core's selection of rigid bodies and skeletons, and the removal of a
// rigid body. GUI thread; the selection takes no lock.

#include "app/core/LockScope.h"
#include "app/core/cAppCore.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"

namespace {

// Turns an unchecked index into a bone or null. A non-null result also proves the skeleton is not
// null, which the callers rely on when they use the skeleton after testing only the bone.
SkeletonSolver::CBone* BoneOf(SkeletonSolver::CSkeleton* skeleton, int boneIndex) {
    if (skeleton == nullptr || boneIndex < 0 || boneIndex >= skeleton->bones.GetSize()) return nullptr;
    return skeleton->bones[boneIndex];
}

// The same contract as BoneOf, for track markers: a null skeleton, a negative index or one at or
// past the end gives null.
SkeletonSolver::CTrackMarker* MarkerOf(SkeletonSolver::CSkeleton* skeleton, int markerIndex) {
    if (skeleton == nullptr || markerIndex < 0 || markerIndex >= skeleton->trackMarkers.GetSize())
        return nullptr;
    return skeleton->trackMarkers[markerIndex];
}

}  // namespace

// ---- rigid bodies ----

cTrackable* cAppCore::SelectedTrackable() const {
    // The engine deletes bodies on its own (a file replacing one of equal ID,
    // a reset): a body it no longer holds is no selection.
    if (mSelectedTrackable == nullptr || mTrackableEngine->IndexOf(mSelectedTrackable) < 0) return nullptr;
    return mSelectedTrackable;
}

// Changes the main selected body without touching the bodies' own selected flags. A null body from
// the engine clears the main selection. Choosing the body that is already selected sends no
// notification.
void cAppCore::SetSelectedTrackable(int index) {
    cTrackable* body = mTrackableEngine->Trackable(index);
    if (body == SelectedTrackable()) return;
    mSelectedTrackable = body;
    NotifySelectedTrackableChanged();
}

// Brings the main selection in line with the flags: it is kept while its body is flagged,
// otherwise the first flagged body in engine order takes over, or none. With flags on bodies 2 and
// 4 and the main one at an unflagged 1, body 2 is chosen. No notification is sent from here.
void cAppCore::UpdateSelectedTrackable() {
    cTrackable* current = SelectedTrackable();
    if (current != nullptr && current->IsSelected()) return;
    mSelectedTrackable = nullptr;
    for (int i = 0; i < mTrackableEngine->TrackableCount(); ++i) {
        cTrackable* body = mTrackableEngine->Trackable(i);
        if (body->IsSelected()) {
            mSelectedTrackable = body;
            return;
        }
    }
}

// Answers from the body's flag, not the main selection, so it can be true for several bodies at
// once.
bool cAppCore::IsTrackableSelected(int index) const {
    const cTrackable* body = mTrackableEngine->Trackable(index);
    return body != nullptr && body->IsSelected();
}

void cAppCore::AddTrackableToSelection(int index) {
    cTrackable* body = mTrackableEngine->Trackable(index);
    if (body == nullptr) return;
    body->SetSelected(true);
    // An existing main selection stays; the added body becomes the main one just when there is
    // none.
    if (SelectedTrackable() == nullptr) mSelectedTrackable = body;
    NotifySelectedTrackableChanged();
}

void cAppCore::DeselectTrackable(int index) {
    cTrackable* body = mTrackableEngine->Trackable(index);
    if (body == nullptr) return;
    body->SetSelected(false);
    // Cleared whichever body was deselected. UpdateSelectedTrackable can then pick the first body
    // that is still flagged.
    mSelectedTrackable = nullptr;
    NotifySelectedTrackableChanged();
}

void cAppCore::DeselectAllTrackables() {
    for (int i = 0; i < mTrackableEngine->TrackableCount(); ++i) mTrackableEngine->Trackable(i)->SetSelected(false);
    mSelectedTrackable = nullptr;
    // Sent once after the whole loop, so listeners see every flag already cleared.
    NotifySelectedTrackableChanged();
}

void cAppCore::RemoveTrackable(int index) {
    cLockScope frames(mFrameProcessingLock);
    cTrackable* body = mTrackableEngine->Trackable(index);
    if (body == nullptr) return;
    if (body == SelectedTrackable()) {
        NotifySelectedTrackableChanged();
        mSelectedTrackable = nullptr;
    }
    // The take drops its pointer before the engine removes the body, while the pointer is still
    // good.
    if (MoCapCore::Take* take = mTakeManager->CurrentTake()) take->RemoveRigidBody(body);
    {
        // The rigid-body solve walks the engine under the residual listener's lock.
        cLockScope solve(mResidualListener->LockObject());
        mTrackableEngine->RemoveTrackable(index);
    }
    // The listener's lock is already released here, but the frame lock is held until the method
    // returns.
    Raise([](cAppCoreListener& l) { l.OnAssetsChanged(); });
}

// ---- skeletons ----

int cAppCore::SelectedSkeletonCount() const {
    int count = 0;
    for (int i = 0; i < mSkeletonSolver->SkeletonCount(); ++i) count += mSkeletonSolver->Skeleton(i)->selected ? 1 : 0;
    return count;
}

// Finds the n-th selected skeleton, counting from 0 in solver order, or null when fewer are
// selected.
SkeletonSolver::CSkeleton* cAppCore::SelectedSkeleton(int n) const {
    if (n < 0) return nullptr;
    for (int i = 0; i < mSkeletonSolver->SkeletonCount(); ++i) {
        SkeletonSolver::CSkeleton* skeleton = mSkeletonSolver->Skeleton(i);
        // The && short-circuits, so n counts down on selected skeletons alone. With skeletons 1
        // and 3 selected and n = 1, skeleton 1 lowers n to 0 and skeleton 3 is returned.
        if (skeleton->selected && n-- == 0) return skeleton;
    }
    return nullptr;
}

void cAppCore::ResetSkeletonTracking() { mSkeletonSolver->ResetSelectedSkeletons(); }

// Selecting a bone selects its skeleton too, since IsSkeletonBoneSelected demands both flags.
void cAppCore::SelectSkeletonBone(int skeletonIndex, int boneIndex) {
    SkeletonSolver::CSkeleton* skeleton = mSkeletonSolver->Skeleton(skeletonIndex);
    SkeletonSolver::CBone* bone = BoneOf(skeleton, boneIndex);
    if (bone == nullptr) return;
    const bool wasSelected = skeleton->selected;
    bone->selected = true;
    skeleton->selected = true;
    // Raised only when the skeleton itself becomes selected; a further bone of a selected skeleton
    // raises nothing.
    if (!wasSelected) Raise([](cAppCoreListener& l) { l.OnSkeletonSelectionChanged(); });
}

bool cAppCore::IsSkeletonBoneSelected(int skeletonIndex, int boneIndex) const {
    SkeletonSolver::CSkeleton* skeleton = mSkeletonSolver->Skeleton(skeletonIndex);
    const SkeletonSolver::CBone* bone = BoneOf(skeleton, boneIndex);
    return bone != nullptr && skeleton->selected && bone->selected;
}

// A skeleton stays selected as long as one of its bones is; removing the last one deselects it as
// well.
void cAppCore::DeselectSkeletonBone(int skeletonIndex, int boneIndex) {
    SkeletonSolver::CSkeleton* skeleton = mSkeletonSolver->Skeleton(skeletonIndex);
    SkeletonSolver::CBone* bone = BoneOf(skeleton, boneIndex);
    if (bone == nullptr) return;
    bone->selected = false;
    // With two bones selected, the first call returns here with one left; the second finds none,
    // clears the skeleton and raises the event.
    if (skeleton->SelectedBoneCount() > 0 || !skeleton->selected) return;
    skeleton->selected = false;
    Raise([](cAppCoreListener& l) { l.OnSkeletonSelectionChanged(); });
}

void cAppCore::ClearSkeletonBoneSelection() {
    for (int i = 0; i < mSkeletonSolver->SkeletonCount(); ++i) {
        SkeletonSolver::CSkeleton* skeleton = mSkeletonSolver->Skeleton(i);
        if (!skeleton->selected) continue;
        skeleton->ClearBoneSelection();
        // One event goes out for each selected skeleton, so three of them raise three.
        Raise([](cAppCoreListener& l) { l.OnSkeletonSelectionChanged(); });
    }
}

// Sets the skeleton's flag along with the marker's, because a marker counts as selected only
// within a selected skeleton.
void cAppCore::SelectSkeletonMarker(int skeletonIndex, int markerIndex) {
    SkeletonSolver::CSkeleton* skeleton = mSkeletonSolver->Skeleton(skeletonIndex);
    SkeletonSolver::CTrackMarker* marker = MarkerOf(skeleton, markerIndex);
    if (marker == nullptr) return;
    if (!skeleton->selected) Raise([](cAppCoreListener& l) { l.OnSkeletonSelectionChanged(); });
    skeleton->selected = true;
    marker->selected = true;
}

bool cAppCore::IsSkeletonMarkerSelected(int skeletonIndex, int markerIndex) const {
    SkeletonSolver::CSkeleton* skeleton = mSkeletonSolver->Skeleton(skeletonIndex);
    const SkeletonSolver::CTrackMarker* marker = MarkerOf(skeleton, markerIndex);
    return marker != nullptr && skeleton->selected && marker->selected;
}

// A negative index means every marker of the skeleton. The skeleton's own flag is left as it is
// and no event is raised.
void cAppCore::DeselectSkeletonMarkers(int skeletonIndex, int markerIndex) {
    SkeletonSolver::CSkeleton* skeleton = mSkeletonSolver->Skeleton(skeletonIndex);
    if (skeleton == nullptr) return;
    // Has to be tested before MarkerOf, which gives null for a negative index.
    if (markerIndex < 0) {
        for (int m = 0; m < skeleton->trackMarkers.GetSize(); ++m) skeleton->trackMarkers[m]->selected = false;
    } else if (SkeletonSolver::CTrackMarker* marker = MarkerOf(skeleton, markerIndex)) {
        marker->selected = false;
    }
}

void cAppCore::ClearSkeletonMarkerSelection() {
    if (SelectedSkeletonCount() > 0) Raise([](cAppCoreListener& l) { l.OnSkeletonSelectionChanged(); });
    // Covers unselected skeletons too: a marker flag left on one would count again as soon as that
    // skeleton is selected.
    for (int i = 0; i < mSkeletonSolver->SkeletonCount(); ++i) DeselectSkeletonMarkers(i, -1);
}
