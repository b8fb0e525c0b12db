#pragma once

// The clip selector: follows three candidate trajectories from frame to frame.
// A trajectory that is lost, or whose marker has rested for more than 200
// frames (a reflection rather than a worn marker), is replaced by the most
// strongly moving other candidate. With all three present the markers are put
// in the arrangement's order:
//   0: smallest image y first, then the other two by increasing x;
//   1: smallest image y first, then by increasing y;
//   2: the marker strictly between the other two (in x and in y) in the
//      middle, the end nearer to it first; no such marker, no selection.

#include "camera/modules/cMarkerSelector.h"

namespace Core {

class cTrefoilSelector : public cMarkerSelector {
public:
    // A marker at rest for more than this many frames is given up.
    static constexpr int kRestingFrames = 200;

    void SetArrangement(int arrangement) override { mArrangement = arrangement; }
    void Select(const CameraLibrary::MarkerCandidateFrame& frame) override;
    int SelectedCount() const override { return mCount; }
    const CameraLibrary::MarkerCandidate* Selected(int i) const override;
    double MeanArea() const override { return mMeanArea; }

    int Arrangement() const { return mArrangement; }
    // The trajectory id followed in slot i (0..2), -1 for none.
    int TrackedId(int i) const { return mIds[i]; }

private:
    void Swap(int a, int b);
    bool Order();

    int mIds[3] = {-1, -1, -1};
    CameraLibrary::MarkerCandidate mSelected[3];
    int mCount = 0;
    double mMeanArea = 0.0;
    int mArrangement = 0;
};

}  // namespace Core
