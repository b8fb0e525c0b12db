#pragma once

// The wand selector: in a frame of exactly three candidates, finds the three
// collinear markers of a linear wand in wand order (end, middle, end). A triple
// is refused while its length differs by 10 % or more from the last accepted
// wand, for up to 5 frames after that acceptance, so a stray object does not
// take over a wand that was just seen.

#include "camera/modules/cMarkerSelector.h"

namespace Core {

class cLinearWandSelector : public cMarkerSelector {
public:
    // Frames after an acceptance during which a length jump is refused.
    static constexpr int kStableFrames = 5;

    void Select(const CameraLibrary::MarkerCandidateFrame& frame) override;
    int SelectedCount() const override { return mCount; }
    const CameraLibrary::MarkerCandidate* Selected(int i) const override;

    // The middle marker is expected at (ratio - line) / ratio of the wand from
    // the first end (0.5 with the defaults 1.0 and 0.5), within 0.05.
    void SetRatioTolerance(float ratio) { mRatio = ratio; }
    void SetLineTolerance(float line) { mLine = line; }
    // The shortest wand accepted, in pixels (strictly longer).
    void SetMaxDistance(float pixels) { mMaxDistance = pixels; }

    // The length in pixels of the last accepted wand.
    float LastLength() const { return mLastLength; }
    // Frames since the last acceptance; -1 before the first.
    int FramesSinceAccepted() const { return mFramesSinceAccepted; }

private:
    float mRatio = 1.0f;
    float mLine = 0.5f;
    float mMaxDistance = 100.0f;
    CameraLibrary::MarkerCandidate mSelected[3];
    int mCount = 0;
    float mLastLength = 0.0f;
    int mFramesSinceAccepted = -1;
};

}  // namespace Core
