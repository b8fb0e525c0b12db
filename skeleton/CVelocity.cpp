#include "skeleton/CVelocity.h"

#include <cmath>

namespace SkeletonSolver {

void CVelocity::AddSample(float time, const CVector3& position) {
    const float dt = time - mLastTime;
    if (dt == 0.0f) return;
    const bool forward = dt > 0.0f;
    if (forward != mLastDirectionForward) mSamples.RemoveAll();
    mLastDirectionForward = forward;
    const float step = std::fabs(dt);
    if (step > mMaxGap) mSamples.RemoveAll();

    mSamples.Add(new CVector3((position.x - mLastPosition.x) / step,
                              (position.y - mLastPosition.y) / step,
                              (position.z - mLastPosition.z) / step));
    if (mSamples.GetSize() > mMaxSamples) mSamples.RemoveAt(0, 1);

    const int count = mSamples.GetSize();
    if (count >= 2) {
        CVector3 sum;
        for (int i = 0; i < count; ++i) {
            sum.x += mSamples[i]->x;
            sum.y += mSamples[i]->y;
            sum.z += mSamples[i]->z;
        }
        x = sum.x / static_cast<float>(count);
        y = sum.y / static_cast<float>(count);
        z = sum.z / static_cast<float>(count);
    }
    mLastTime = time;
    mLastPosition = position;
}

}  // namespace SkeletonSolver
