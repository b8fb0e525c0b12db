/*
 * Turns repeated sightings at one place into a confidence measured in seconds. BeginFrame fixes
 * the frame's weight and clears the seen marks, Observe sets them, and EndFrame adds or subtracts
 * that weight, so the three have to run in this order for each frame.
 */
#include "camera/modules/StationaryPointTracker.h"

#include <algorithm>
#include <cmath>

namespace CameraLibrary {

void StationaryPointTracker::BeginFrame(double time) {
    // A zero mLastTime marks the first frame. Its 2.0 only equals kActiveConfidence, so a point
    // seen then is still inactive and becomes active with the next sighting.
    mElapsed = mLastTime == 0.0 ? 2.0 : std::min(time - mLastTime, 1.0);
    for (int i = 0; i < mCount; ++i) mPoints[i].seen = 0;
    mLastTime = time;
}

bool StationaryPointTracker::Near(const StationaryPoint& p, float x, float y) const {
    return std::fabs(x - p.x) < mRadius && std::fabs(y - p.y) < mRadius;
}

void StationaryPointTracker::Observe(float x, float y) {
    bool matched = false;
    for (int i = 0; i < mCount; ++i) {
        if (Near(mPoints[i], x, y)) {
            mPoints[i].seen = 1;
            matched = true;
        }
    }
    if (!matched && mCount < kMaxPoints) {
        StationaryPoint& p = mPoints[mCount++];
        p = StationaryPoint{};
        // The position stays as first seen, so an object that drifts slowly still leaves the
        // radius.
        p.x = x;
        p.y = y;
        p.seen = 1;
    }
}

void StationaryPointTracker::EndFrame() {
    for (int i = 0; i < mCount;) {
        StationaryPoint& p = mPoints[i];
        p.confidence += p.seen ? mElapsed : -mElapsed;
        if (p.confidence > kActiveConfidence) {
            p.active = 1;
            p.confidence = std::min(p.confidence, kMaxConfidence);
        } else {
            p.active = 0;
        }
        if (p.confidence < 0.0) {
            p = mPoints[--mCount];  // the last point takes its place and is visited next
            continue;
        }
        ++i;
    }
}

bool StationaryPointTracker::IsNearActivePoint(float x, float y) const {
    for (int i = 0; i < mCount; ++i)
        if (mPoints[i].active && Near(mPoints[i], x, y)) return true;
    return false;
}

const StationaryPointTracker::StationaryPoint* StationaryPointTracker::Point(int i) const {
    return i >= 0 && i < mCount ? &mPoints[i] : nullptr;
}

}  // namespace CameraLibrary
