/*
 * Picks three moving markers from each frame's candidates and follows them by id in three slots.
 * Select finds the slots' markers again, refills lost or resting slots with the fastest free
 * candidate, then has Order arrange the three. Ids and selected markers are swapped together, so
 * the arrangement carries over to the next frame's slots.
 */
#include "camera/modules/cTrefoilSelector.h"

#include <cmath>
#include <utility>

namespace Core {

using CameraLibrary::MarkerCandidate;
using CameraLibrary::MarkerCandidateFrame;

void cTrefoilSelector::Select(const MarkerCandidateFrame& frame) {
    int index[3] = {-1, -1, -1};
    auto tracked = [&](int id) { return id == mIds[0] || id == mIds[1] || id == mIds[2]; };
    // With more than three candidates a new marker must be faster than 0.3; with three or fewer,
    // any speed above zero will do.
    const float threshold = frame.count > 3 ? 0.3f : 0.0f;

    for (int k = 0; k < 3; ++k) {
        if (mIds[k] > 0) {
            for (int i = 0; i < frame.count; ++i) {
                if (frame.candidates[i].id == mIds[k]) {
                    index[k] = i;
                    break;
                }
            }
            if (index[k] < 0) mIds[k] = -1;
        }
        // A resting marker gives up its slot only if a fast enough free candidate exists;
        // otherwise it stays selected.
        const bool resting = index[k] >= 0 && frame.candidates[index[k]].motion < -kRestingFrames;
        if (mIds[k] != -1 && !resting) continue;

        int best = -1;
        float bestSpeed = threshold;
        for (int i = 0; i < frame.count; ++i) {
            const MarkerCandidate& c = frame.candidates[i];
            // The lambda reads mIds as they are now, so a marker just given to slot 0 is not
            // offered to slot 1.
            if (tracked(c.id)) continue;
            const float speed = std::fabs(c.svx + c.svy);
            if (speed > bestSpeed) {
                best = i;
                bestSpeed = speed;
            }
        }
        if (best >= 0) {
            mIds[k] = frame.candidates[best].id;
            index[k] = best;
        }
    }

    mMeanArea = 0.0;
    int copied = 0;
    for (int k = 0; k < 3; ++k) {
        if (index[k] < 0) continue;
        mSelected[k] = frame.candidates[index[k]];
        mMeanArea += mSelected[k].area;
        ++copied;
    }
    if (copied > 0) mMeanArea /= copied;

    // All three or nothing: with a count of 0, Selected returns null even though mSelected may
    // hold markers.
    mCount = copied == 3 && Order() ? 3 : 0;
}

void cTrefoilSelector::Swap(int a, int b) {
    std::swap(mSelected[a], mSelected[b]);
    std::swap(mIds[a], mIds[b]);
}

bool cTrefoilSelector::Order() {
    const MarkerCandidate* s = mSelected;
    // The marker with the smallest y goes first; the other two are sorted by x for arrangement 0
    // and by y for 1.
    if (mArrangement == 0 || mArrangement == 1) {
        int top = 0;
        for (int k = 1; k < 3; ++k)
            if (s[k].y < s[top].y) top = k;
        if (top != 0) Swap(0, top);
        const bool outOfOrder = mArrangement == 0 ? s[2].x < s[1].x : s[2].y < s[1].y;
        if (outOfOrder) Swap(1, 2);
        return true;
    }
    // The middle marker goes to slot 1 and the end nearer to it to slot 0. From (10,3), (0,0),
    // (4,1) the middle is (4,1); squared distances of 40 and 17 then put (0,0) first.
    if (mArrangement == 2) {
        auto between = [](float v, float a, float b) {
            return (a < v && v < b) || (b < v && v < a);
        };
        int middle = -1;
        for (int k = 0; k < 3 && middle < 0; ++k) {
            const MarkerCandidate& a = s[(k + 1) % 3];
            const MarkerCandidate& b = s[(k + 2) % 3];
            if (between(s[k].x, a.x, b.x) && between(s[k].y, a.y, b.y)) middle = k;
        }
        // Between is strict on both axes, so three markers with equal y have no middle and nothing
        // is selected.
        if (middle < 0) return false;
        if (middle != 1) Swap(1, middle);
        auto distanceSq = [](const MarkerCandidate& a, const MarkerCandidate& b) {
            return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
        };
        if (distanceSq(s[0], s[1]) > distanceSq(s[2], s[1])) Swap(0, 2);
        return true;
    }
    return true;  // other arrangements keep the tracking order
}

const CameraLibrary::MarkerCandidate* cTrefoilSelector::Selected(int i) const {
    return i >= 0 && i < mCount ? &mSelected[i] : nullptr;
}

}  // namespace Core
