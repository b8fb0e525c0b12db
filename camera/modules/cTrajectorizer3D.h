#pragma once

#include <array>
#include <cstdint>

// Frame-to-frame linking of 3D points (metres): each point of the current
// frame takes the trajectory id of the nearest unclaimed point of the previous
// frame moved on by its displacement, within 0.05 on x and on y; first come,
// first served in current index order. No coasting.
//
// Use once per frame: NextFrame, AddPoint per point, LinkFrames, then read
// Point(i). Not thread-safe; no allocation after construction.

namespace Predictive {

class cTrajectorizer3D {
public:
    static constexpr int kMaxPoints = 512;

    struct Record {
        float x = 0, y = 0, z = 0;  // metres
        int callerId = 0;
        float dx = 0, dy = 0, dz = 0;  // displacement from the linked point
        float reserved[3] = {0, 0, 0};  // added to the prediction
        float svx = 0, svy = 0, svz = 0;  // smoothed velocity
        int motion = 0;
        int trajectoryId = -1;  // -1 until linked or started
        uint8_t linked = 0;
        float bestDistance = 1e20f;
        int bestMatch = -1;
        int tag = -1;
    };

    cTrajectorizer3D() = default;
    cTrajectorizer3D(const cTrajectorizer3D&) = delete;
    cTrajectorizer3D& operator=(const cTrajectorizer3D&) = delete;

    void NextFrame();
    // Appends the point; nothing once the buffer holds 512.
    void AddPoint(float x, float y, float z, int id, int tag);
    void LinkFrames();

    int PointCount() const { return mCounts[mCurrent]; }
    const Record* Point(int i) const;
    // Some current point moved on by its displacement lies within 0.05 of
    // (x, y, z) on x and on y, and within a squared distance of 0.01.
    bool HasPredictedPointNear(float x, float y, float z) const;

private:
    std::array<std::array<Record, kMaxPoints>, 2> mBuffers;
    std::array<int, 2> mCounts{};
    int mCurrent = 1;
    int mPrevious = 0;
    int mIdCounter = 1000;
};

}  // namespace Predictive

namespace CameraLibrary {

// Squared distance and distance of two points given as three floats.
float DistanceSquared3(const float* a, const float* b);
float Distance3(const float* a, const float* b);

}  // namespace CameraLibrary
