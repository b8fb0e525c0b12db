/*
 * Holds the frames of one group in parallel arrays and shares the group by an atomic reference
 * count. AddFrame takes over a frame reference, GetFrame adds one for its caller, and the final
 * Release drops the group's own before calling the listener. The count starts at 0, so AddRef must
 * precede Release.
 */
#include "camera/modules/FrameGroup.h"

#include "camera/Frame.h"

namespace CameraLibrary {

FrameGroup::FrameGroup() : mListener(&mOwnListener) {}

bool FrameGroup::AddFrame(int cameraIndex, Frame* frame) {
    if (!frame) return false;
    if (mCount >= kMaxFrames) {
        frame->Release();
        return false;
    }
    mFrames[mCount] = frame;
    mCameraIndices[mCount] = cameraIndex;
    mFrameTimes[mCount] = 0;
    ++mCount;
    return true;
}

Frame* FrameGroup::GetFrame(int i) {
    if (i < 0 || i >= mCount) return nullptr;
    mFrames[i]->AddRef();
    return mFrames[i];
}

int FrameGroup::CameraIndex(int i) const {
    return (i >= 0 && i < mCount) ? mCameraIndices[i] : -1;
}

void FrameGroup::Clear() {
    mCount = 0;
    mTimeStamp = 0;
    mRefCount.store(0);
}

void FrameGroup::AddRef() {
    mRefCount.fetch_add(1);
}

void FrameGroup::Release() {
    // fetch_sub returns the value before the subtraction, so just the caller that sees 1 goes on.
    if (mRefCount.fetch_sub(1) != 1) return;
    for (int i = 0; i < mCount; ++i) mFrames[i]->Release();
    // Emptied before the hand-over, because the listener may reuse the group at once.
    mCount = 0;
    mListener->ReleaseFrameGroup(this);
}

void FrameGroup::SetListener(cFrameGroupListener* listener) {
    mListener = listener ? listener : &mOwnListener;
}

void FrameGroup::SetFrameTime(int i, double seconds) {
    if (i >= 0 && i < kSlots) mFrameTimes[i] = seconds;
}

double FrameGroup::FrameTime(int i) const {
    return (i >= 0 && i < kSlots) ? mFrameTimes[i] : 0.0;
}

int FrameGroup::FrameID() const {
    for (int i = 0; i < mCount; ++i)
        if (mFrames[i]) return mFrames[i]->FrameID();
    return 0;
}

}  // namespace CameraLibrary
