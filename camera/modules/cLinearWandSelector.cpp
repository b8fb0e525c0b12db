/*
 * Picks three candidates that lie nearly on a line, with the middle one at an expected fraction of
 * the length. Select tries the orderings and copies the first that passes; the accepted length and
 * a count of frames since then carry over between calls, to reject sudden jumps in length.
 */
#include "camera/modules/cLinearWandSelector.h"

#include <algorithm>
#include <cmath>

namespace Core {

using CameraLibrary::MarkerCandidate;
using CameraLibrary::MarkerCandidateFrame;

namespace {

constexpr double kMaxBendDegrees = 5.0;
constexpr double kRatioWindow = 0.05;
constexpr double kLengthChange = 0.1;

}  // namespace

void cLinearWandSelector::Select(const MarkerCandidateFrame& frame) {
    mCount = 0;
    bool accepted = false;
    if (frame.count == 3) {
        const MarkerCandidate* c = frame.candidates;
        // With mRatio 500 and mLine 150 this is 0.7, so ab / ac has to lie between 0.65 and 0.75.
        const double expectedRatio = (mRatio - mLine) / mRatio;
        for (int a = 0; a < 3 && !accepted; ++a) {
            for (int b = 0; b < 3 && !accepted; ++b) {
                if (b == a) continue;
                for (int cc = 0; cc < 3 && !accepted; ++cc) {
                    if (cc == b) continue;
                    const double abx = c[b].x - c[a].x, aby = c[b].y - c[a].y;
                    const double acx = c[cc].x - c[a].x, acy = c[cc].y - c[a].y;
                    const double ab = std::hypot(abx, aby);
                    const double ac = std::hypot(acx, acy);
                    const double bc = std::hypot(c[cc].x - c[b].x, c[cc].y - c[b].y);
                    // Puts b between the ends and nearer to cc. It also drops cc == a, where ab
                    // equals bc, and keeps zero lengths out of the divisions below.
                    if (!(ab > bc) || !(ab < ac)) continue;
                    const double cosine = std::clamp((abx * acx + aby * acy) / (ab * ac), -1.0, 1.0);
                    if (!(std::acos(cosine) * 180.0 / 3.141592653589793 < kMaxBendDegrees)) continue;
                    if (!(std::fabs(expectedRatio - ab / ac) < kRatioWindow)) continue;
                    if (!(ac > mMaxDistance)) continue;

                    if (mFramesSinceAccepted == -1) {
                        mLastLength = static_cast<float>(ac);
                        mFramesSinceAccepted = 0;
                    }
                    // After a length of 100, one of 120 gives |100 / 120 - 1| = 0.17 and is
                    // refused until the counter exceeds kStableFrames; from then on the change no
                    // longer matters.
                    if (std::fabs(mLastLength / ac - 1.0) >= kLengthChange &&
                        mFramesSinceAccepted <= kStableFrames)
                        continue;

                    mSelected[0] = c[a];
                    mSelected[1] = c[b];
                    mSelected[2] = c[cc];
                    mCount = 3;
                    mLastLength = static_cast<float>(ac);
                    mFramesSinceAccepted = 0;
                    accepted = true;
                }
            }
        }
    }
    // The counter only runs once a wand has been accepted.
    if (!accepted && mFramesSinceAccepted >= 0) ++mFramesSinceAccepted;
}

const CameraLibrary::MarkerCandidate* cLinearWandSelector::Selected(int i) const {
    return i >= 0 && i < mCount ? &mSelected[i] : nullptr;
}

}  // namespace Core
