#include "camera/modules/cTrajectorizer2D.h"

#include <cmath>

namespace Predictive {

namespace {
constexpr float kPi = 3.14159265f;
// Half-width of the per-axis window around an object's position + velocity.
constexpr float kWindow2D = 5.0f;
// Added to each velocity component in the speed bound.
constexpr float kSpeedSlack = 10.0f;
constexpr int kMaxMissed = 2;
}  // namespace

// The negated comparisons also reject a NaN area. Width and height may be changed even when the
// result is false.
bool PassesShapeTests(float area, float minArea, float maxArea, int& width, int& height) {
    if (!(area >= minArea) || !(area <= maxArea)) return false;
    if (width == 1 && height == 1) {
        // The side is twice the whole-pixel radius of a circle of this area: 100 gives a radius of
        // 5.64, cut to 5, and a 10 x 10 box.
        const int side = 2 * static_cast<int>(std::sqrt(area / 3.1415f));
        width = side;
        height = side;
    }
    if (width <= 0 || height <= 0) return false;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (aspect > 4.0f || aspect < 0.25f) return false;
    // Compares the area with that of the ellipse inscribed in the box. In a 10 x 10 box (78.5) an
    // area of 20 gives 0.255 and passes, while 19 gives 0.242 and fails.
    const float fill = area / (static_cast<float>(width) * static_cast<float>(height) * kPi * 0.25f);
    return fill <= 4.0f && fill >= 0.25f;
}

cTrajectorizer2D::cTrajectorizer2D() = default;

void cTrajectorizer2D::NextFrame(int frameNumber) {
    mFrameNumber = frameNumber;
    mPrevious = mCurrent;
    mCurrent = (mCurrent + 1) % kBufferCount;
    mCounts[mCurrent] = 0;
}

void cTrajectorizer2D::AddObject(float x, float y, float area, int width, int height, int tag) {
    AppendObjectRecord(mBuffers[mCurrent], mCounts[mCurrent], x, y, area, width, height, tag);
}

const cTrajectorizer2D::Record* cTrajectorizer2D::Object(int i) const {
    return (i >= 0 && i < mCounts[mCurrent]) ? &mBuffers[mCurrent][i] : nullptr;
}

void cTrajectorizer2D::LinkFrames() {
    auto& current = mBuffers[mCurrent];
    auto& previous = mBuffers[mPrevious];
    const int currentCount = mCounts[mCurrent];
    const int previousCount = mCounts[mPrevious];
    // Frame 11 uses bit 3, value 8; frame 19 uses the same bit again.
    const int bit = 1 << (mFrameNumber & 7);

    for (int i = 0; i < currentCount; ++i) current[i].linked = 0;
    for (int j = 0; j < previousCount; ++j) {
        previous[j].bestDistance = 1e20f;
        previous[j].bestMatch = -1;
        previous[j].linked = 0;
    }

    // A current record displaced from its match by a nearer one stays unlinked
    // and searches again in the next pass.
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
                // The window is centred without the acceleration, the distance below includes it.
                // With x = 100, vx = 4 and ax = 1, positions between 99 and 109 qualify, but the
                // nearest is judged from 105.
                if (std::fabs(c.x - (p.x + p.vx)) >= kWindow2D) continue;
                if (std::fabs(c.y - (p.y + p.vy)) >= kWindow2D) continue;
                const float dx = c.x - (p.x + p.vx + p.ax);
                const float dy = c.y - (p.y + p.vy + p.ay);
                const float d2 = dx * dx + dy * dy;
                const float sx = p.vx + p.ax + kSpeedSlack;
                const float sy = p.vy + p.ay + kSpeedSlack;
                // The comparison with p.bestDistance is strict, so at equal distance the earlier
                // claim stays.
                if ((best < 0 || d2 < bestD2) && d2 < p.bestDistance && d2 < sx * sx + sy * sy) {
                    best = j;
                    bestD2 = d2;
                }
            }
            if (best < 0) {
                c.linked = 1;
                // The counter starts at 1000, so the first new id is 1001; with mFirstId at 5000
                // it jumps to 5000 and goes on from there.
                ++mIdCounter;
                if (mIdCounter < mFirstId) mIdCounter = mFirstId;
                c.id = mIdCounter;
            } else if (bestD2 <= previous[best].bestDistance) {
                previous[best].bestDistance = bestD2;
                previous[best].bestMatch = i;
                previous[best].linked = 1;
            }
        }
        // The values come only from p and the position of c, so later passes can repeat this for
        // the same pair without changing the result.
        for (int j = 0; j < previousCount; ++j) {
            const Record& p = previous[j];
            if (p.bestMatch < 0) continue;
            Record& c = current[p.bestMatch];
            c.linked = 1;
            c.id = p.id;
            c.missed = 0;
            c.pattern = p.pattern | bit;
            c.vx = c.x - p.x;
            c.vy = c.y - p.y;
            c.ax = c.vx - p.vx;
            c.ay = c.vy - p.vy;
            // From rest, a steady step of 1 pixel gives 0.08, then 0.1536, approaching 1 slowly.
            c.svx = 0.92f * p.svx + 0.08f * c.vx;
            c.svy = 0.92f * p.svy + 0.08f * c.vy;
        }
    }

    // Coasting: unmatched previous objects go on as predicted objects.
    int& count = mCounts[mCurrent];
    for (int j = 0; j < previousCount && count < kMaxObjects; ++j) {
        const Record& p = previous[j];
        if (p.bestMatch >= 0 || p.missed >= kMaxMissed) continue;
        Record& c = current[count++];
        // The copy keeps id, acceleration and smoothed velocity. From x = 100, vx = 4, ax = 1 the
        // predictions are 105 and then 111; after the second, missed is 2 and the object is
        // dropped if still unmatched.
        c = p;
        c.x = p.x + p.vx + p.ax;
        c.y = p.y + p.vy + p.ay;
        c.vx = p.vx + p.ax;
        c.vy = p.vy + p.ay;
        c.tag = -1;
        // The bit must be cleared, or a sighting eight frames ago would count as one in this
        // frame.
        c.pattern = (p.pattern & ~bit) & 0xFF;
        c.missed = p.missed + 1;
        c.linked = 1;
        c.bestDistance = 1e20f;
        c.bestMatch = -1;
    }
}

}  // namespace Predictive
