/*
 * Turns a stream of timed positions into a mean velocity: each accepted position becomes one
 * per-step velocity against the last position, and the mean over the kept steps is written into
 * the vector itself.
 */
#include "skeleton/CVelocity.h"

#include <cmath>

namespace SkeletonSolver {

void CVelocity::AddSample(float time, const CVector3& position) {
    const float dt = time - mLastTime;
    if (dt == 0.0f) return;
    const bool forward = dt > 0.0f;
    if (forward != mLastDirectionForward) mSamples.clear();
    mLastDirectionForward = forward;
    // Dividing by the absolute step makes backward playback yield velocity along the direction of
    // travel.
    const float step = std::fabs(dt);
    if (step > mMaxGap) mSamples.clear();

    mSamples.emplace_back((position.x - mLastPosition.x) / step, (position.y - mLastPosition.y) / step,
                          (position.z - mLastPosition.z) / step);
    if (static_cast<int>(mSamples.size()) > mMaxSamples) mSamples.erase(mSamples.begin());

    const int count = static_cast<int>(mSamples.size());
    // A lone sample leaves the previous mean standing until a second step arrives.
    if (count >= 2) {
        CVector3 sum;
        for (const CVector3& sample : mSamples) {
            sum.x += sample.x;
            sum.y += sample.y;
            sum.z += sample.z;
        }
        x = sum.x / static_cast<float>(count);
        y = sum.y / static_cast<float>(count);
        z = sum.z / static_cast<float>(count);
    }
    mLastTime = time;
    mLastPosition = position;
}

}  // namespace SkeletonSolver
