#pragma once

// SkeletonSolver::CVelocity: the short velocity history of one track marker.
// The vector itself is the mean velocity (metres per second) of the last
// samples; the live step predicts the marker's next position from it while
// `enabled` is set. A pause longer than the maximum gap or a reversal of time
// starts a new history; the first velocity after such a restart still includes
// the step across the pause.
//
// No lock of its own: used on the solver's tracking thread under the skeleton's
// lock.

#include "skeleton/Geometry.h"

#include <vector>

namespace SkeletonSolver {

class CVelocity : public CVector3 {
public:
    // Track markers use 2 samples and a 0.2 s gap.
    CVelocity(int maxSamples, float maxGap) : mMaxSamples(maxSamples), mMaxGap(maxGap) {
        // Room for one more than kept: a new sample goes in before the oldest
        // leaves, and the history never allocates again.
        mSamples.reserve(static_cast<std::size_t>(maxSamples > 0 ? maxSamples + 1 : 1));
    }
    virtual ~CVelocity() = default;

    CVelocity(const CVelocity&) = delete;
    CVelocity& operator=(const CVelocity&) = delete;

    // Adds the position seen at time (seconds) and updates the mean velocity.
    // A sample at the time of the last one changes nothing.
    void AddSample(float time, const CVector3& position);

    // Forgets every sample; the last time becomes 0.
    void Reset() {
        mSamples.clear();
        mLastTime = 0.0f;
    }

    bool enabled = true;

    float LastTime() const { return mLastTime; }
    bool LastDirectionForward() const { return mLastDirectionForward; }
    const CVector3& LastPosition() const { return mLastPosition; }
    int SampleCount() const { return static_cast<int>(mSamples.size()); }

private:
    float mLastTime = 0.0f;
    bool mLastDirectionForward = true;
    CVector3 mLastPosition;
    std::vector<CVector3> mSamples;  // per-step velocities, oldest first
    int mMaxSamples;
    float mMaxGap;
};

}  // namespace SkeletonSolver
