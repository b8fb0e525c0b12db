#include "camera/modules/cObjectTracker2D.h"

#include "camera/modules/cTrajectorizer2D.h"

#include <cmath>

namespace Predictive {

namespace {
constexpr float kWindow = 60.0f;
}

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
    int& count = mCounts[mCurrent];
    if (count >= kMaxObjects) return;
    if (!PassesShapeTests(area, cTrajectorizer2D::kMinArea, cTrajectorizer2D::kMaxArea, width,
                          height))
        return;
    Record& r = mBuffers[mCurrent][count++];
    r = Record{};
    r.x = x;
    r.y = y;
    r.area = area;
    r.width = static_cast<int16_t>(width);
    r.height = static_cast<int16_t>(height);
    r.tag = tag;
}

const cObjectTracker2D::Record* cObjectTracker2D::Object(int i) const {
    return (i >= 0 && i < mCounts[mCurrent]) ? &mBuffers[mCurrent][i] : nullptr;
}

void cObjectTracker2D::LinkFrames() {
    auto& current = mBuffers[mCurrent];
    auto& previous = mBuffers[mPrevious];
    const int currentCount = mCounts[mCurrent];
    const int previousCount = mCounts[mPrevious];

    for (int i = 0; i < currentCount; ++i) current[i].linked = 0;
    for (int j = 0; j < previousCount; ++j) {
        previous[j].bestDistance = 1e20f;
        previous[j].bestMatch = -1;
        previous[j].linked = 0;
    }

    bool searched = true;
    while (searched) {
        searched = false;
        for (int i = 0; i < currentCount; ++i) {
            Record& c = current[i];
            if (c.linked) continue;
            searched = true;
            int best = -1;
            float bestD2 = 0;
            for (int j = 0; j < previousCount; ++j) {
                const Record& p = previous[j];
                const float dx = c.x - (p.x + p.vx);
                const float dy = c.y - (p.y + p.vy);
                if (std::fabs(dx) >= kWindow || std::fabs(dy) >= kWindow) continue;
                const float d2 = dx * dx + dy * dy;
                if ((best < 0 || d2 < bestD2) && d2 < p.bestDistance) {
                    best = j;
                    bestD2 = d2;
                }
            }
            if (best < 0) {
                c.linked = 1;
                ++mIdCounter;
                if (mIdCounter < mFirstId) mIdCounter = mFirstId;
                c.id = mIdCounter;
            } else {
                previous[best].bestDistance = bestD2;
                previous[best].bestMatch = i;
                previous[best].linked = 1;
            }
        }
        for (int j = 0; j < previousCount; ++j) {
            const Record& p = previous[j];
            if (p.bestMatch < 0) continue;
            Record& c = current[p.bestMatch];
            c.linked = 1;
            c.id = p.id;
            c.vx = c.x - p.x;
            c.vy = c.y - p.y;
            c.svx = 0.92f * p.svx + 0.08f * c.vx;
            c.svy = 0.92f * p.svy + 0.08f * c.vy;
            c.motion = NextMotionCounter(p.motion, c.svx + c.svy);
        }
    }
}

}  // namespace Predictive
