#pragma once

// Frame-to-frame linking of one camera's 2D objects, for any record with the
// linking fields x, y, vx, vy, svx, svy, motion, id, linked, bestDistance and
// bestMatch: each current record is matched to the previous record whose
// predicted position (position + displacement) lies nearest within 60 pixels
// on each axis; a nearer current record displaces an earlier one, which
// searches again in the next pass. Unmatched records start trajectories with
// idCounter + 1 (at least firstId). A linked record takes the previous id,
// its displacement, the smoothed velocity 0.92 * previous + 0.08 *
// displacement, and the motion counter: counting up from 1 while |svx + svy|
// > 0.1, down from -1 otherwise.

#include <cmath>

namespace Predictive {

template <typename Record>
void LinkObjectRecords(Record* current, int currentCount, Record* previous, int previousCount,
                       int& idCounter, int firstId) {
    constexpr float kWindow = 60.0f;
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
                ++idCounter;
                if (idCounter < firstId) idCounter = firstId;
                c.id = idCounter;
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
            const bool moving = std::fabs(c.svx + c.svy) > 0.1f;
            c.motion = moving ? (p.motion < 0 ? 1 : p.motion + 1)
                              : (p.motion < 1 ? p.motion - 1 : -1);
        }
    }
}

}  // namespace Predictive
