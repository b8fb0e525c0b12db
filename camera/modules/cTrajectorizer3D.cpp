/*
 * Gives 3D points lasting trajectory ids by matching two successive frames held in swapped
 * buffers. LinkFrames makes a single pass in index order and stores each displacement, which
 * serves as the prediction for the next frame and for HasPredictedPointNear. That query is
 * therefore meant for after linking, as freshly added points have zero displacement.
 */
#include "camera/modules/cTrajectorizer3D.h"

#include "camera/modules/cObjectTracker2D.h"

#include <cmath>

namespace Predictive {

namespace {
constexpr float kWindow3D = 0.05f;
constexpr float kNearDistanceSquared = 0.01f;
constexpr int kFirstTrajectoryId = 1001;
}  // namespace

void cTrajectorizer3D::NextFrame() {
    mPrevious = mCurrent;
    mCurrent = 1 - mCurrent;
    mCounts[mCurrent] = 0;
}

void cTrajectorizer3D::AddPoint(float x, float y, float z, int id, int tag) {
    int& count = mCounts[mCurrent];
    if (count >= kMaxPoints) return;
    Record& r = mBuffers[mCurrent][count++];
    // The slot still holds a point of an older frame, so its id, displacement and motion are
    // cleared first.
    r = Record{};
    r.x = x;
    r.y = y;
    r.z = z;
    r.callerId = id;
    r.tag = tag;
}

const cTrajectorizer3D::Record* cTrajectorizer3D::Point(int i) const {
    return (i >= 0 && i < mCounts[mCurrent]) ? &mBuffers[mCurrent][i] : nullptr;
}

// A claim is final: if point 0 takes a previous point at distance 0.03, point 1 cannot have it
// even at 0.01 and must find another or start a new trajectory.
void cTrajectorizer3D::LinkFrames() {
    auto& current = mBuffers[mCurrent];
    auto& previous = mBuffers[mPrevious];
    const int currentCount = mCounts[mCurrent];
    const int previousCount = mCounts[mPrevious];

    for (int j = 0; j < previousCount; ++j) {
        previous[j].bestDistance = 1e20f;
        previous[j].bestMatch = -1;
        previous[j].linked = 0;
    }
    for (int i = 0; i < currentCount; ++i) {
        Record& c = current[i];
        int best = -1;
        float bestD2 = 0;
        for (int j = 0; j < previousCount; ++j) {
            const Record& p = previous[j];
            if (p.linked) continue;  // claimed earlier in this pass
            if (std::fabs(c.x - (p.x + p.dx)) >= kWindow3D) continue;
            if (std::fabs(c.y - (p.y + p.dy)) >= kWindow3D) continue;
            // Only x and y have a window; z merely helps rank the candidates that pass it.
            const float ex = c.x - (p.x + p.dx + p.reserved[0]);
            const float ey = c.y - (p.y + p.dy + p.reserved[1]);
            const float ez = c.z - (p.z + p.dz + p.reserved[2]);
            const float d2 = ex * ex + ey * ey + ez * ez;
            if (best < 0 || d2 < bestD2) {
                best = j;
                bestD2 = d2;
            }
        }
        c.linked = 1;
        if (best < 0) {
            ++mIdCounter;
            // Keeps new ids at 1001 or above.
            if (mIdCounter < kFirstTrajectoryId) mIdCounter = kFirstTrajectoryId;
            c.trajectoryId = mIdCounter;
            continue;
        }
        Record& p = previous[best];
        p.linked = 1;
        p.bestMatch = i;
        p.bestDistance = bestD2;
        c.trajectoryId = p.trajectoryId;
        c.dx = c.x - p.x;
        c.dy = c.y - p.y;
        c.dz = c.z - p.z;
        c.reserved[0] = c.reserved[1] = c.reserved[2] = 0;
        c.svx = 0.92f * p.svx + 0.08f * c.dx;
        c.svy = 0.92f * p.svy + 0.08f * c.dy;
        c.svz = 0.92f * p.svz + 0.08f * c.dz;
        // Continues the count of the linked point, so it spans the whole trajectory; a new
        // trajectory keeps 0 until its first link.
        c.motion = NextMotionCounter(p.motion, c.svx + c.svy + c.svz);
    }
}

// A point at x = 1.00 with dx = 0.02 is taken as 1.02. For a query at x = 1.05 with equal y, a z
// offset of 0.09 gives 0.0009 + 0.0081 = 0.009 and matches, while 0.10 gives 0.0109 and does not.
bool cTrajectorizer3D::HasPredictedPointNear(float x, float y, float z) const {
    const auto& current = mBuffers[mCurrent];
    for (int i = 0; i < mCounts[mCurrent]; ++i) {
        const Record& p = current[i];
        const float px = p.x + p.dx, py = p.y + p.dy, pz = p.z + p.dz;
        if (std::fabs(px - x) >= kWindow3D || std::fabs(py - y) >= kWindow3D) continue;
        const float ex = px - x, ey = py - y, ez = pz - z;
        if (ex * ex + ey * ey + ez * ez < kNearDistanceSquared) return true;
    }
    return false;
}

}  // namespace Predictive

namespace CameraLibrary {

// Both pointers must lead to three floats. Where distances are only compared, the squared form
// saves the root.
float DistanceSquared3(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

float Distance3(const float* a, const float* b) {
    return std::sqrt(DistanceSquared3(a, b));
}

}  // namespace CameraLibrary
