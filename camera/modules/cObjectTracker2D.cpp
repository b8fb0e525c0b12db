/*
 * Holds the 2D objects of two successive frames in a pair of buffers that swap roles, and passes
 * both to the indexed or the plain linker.
 */
#include "camera/modules/cObjectTracker2D.h"

#include "camera/modules/cTrajectorizer2D.h"

#include <cmath>

namespace Predictive {

// A change of state restarts the count instead of passing through zero: from -7 a sum of 0.2 gives
// 1, and a following sum of 0.05 gives -1. A fresh counter of 0 goes to 1 or -1.
int NextMotionCounter(int counter, float smoothedVelocitySum) {
    if (std::fabs(smoothedVelocitySum) > 0.1f) return counter < 0 ? 1 : counter + 1;
    return counter < 1 ? counter - 1 : -1;
}

void cObjectTracker2D::NextFrame() {
    mPrevious = mCurrent;
    mCurrent = 1 - mCurrent;
    mCounts[mCurrent] = 0;
}

void cObjectTracker2D::AddObject(float x, float y, float area, int width, int height, int tag) {
    AppendObjectRecord(mBuffers[mCurrent], mCounts[mCurrent], x, y, area, width, height, tag);
}

const cObjectTracker2D::Record* cObjectTracker2D::Object(int i) const {
    return (i >= 0 && i < mCounts[mCurrent]) ? &mBuffers[mCurrent][i] : nullptr;
}

void cObjectTracker2D::LinkFrames() {
    if (mIndexedLinking) {
        mGrid.Link(mBuffers[mCurrent].data(), mCounts[mCurrent], mBuffers[mPrevious].data(), mCounts[mPrevious],
                   mIdCounter, mFirstId);
        return;
    }
    LinkObjectRecords(mBuffers[mCurrent].data(), mCounts[mCurrent], mBuffers[mPrevious].data(),
                      mCounts[mPrevious], mIdCounter, mFirstId);
}

}  // namespace Predictive
