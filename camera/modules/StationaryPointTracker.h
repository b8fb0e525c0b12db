#pragma once

// Bright spots of one camera that never move (reflections, lamps): each 2D
// object is matched to the known points within 10 pixels on both axes; a point
// seen long enough becomes active, one not seen long enough goes. Callers skip
// objects near an active point.
//
// Times are seconds on any clock whose first frame time is not 0. A plain
// value; no lock.

namespace CameraLibrary {

class StationaryPointTracker {
public:
    static constexpr int kMaxPoints = 20;
    // Confidence above which a point is active, and its cap while active.
    static constexpr double kActiveConfidence = 2.0;
    static constexpr double kMaxConfidence = 4.0;

    struct StationaryPoint {
        float x = 0, y = 0;
        double confidence = 0;
        unsigned char active = 0;
        unsigned char seen = 0;
    };

    StationaryPointTracker() = default;

    // Starts a frame at `time`: the frame counts for the time since the last
    // one, at most 1 s (2 s for the first frame); every point becomes unseen.
    void BeginFrame(double time);
    // Marks every point within the match radius as seen; when none is, adds a
    // new, inactive point there (unless 20 points exist).
    void Observe(float x, float y);
    // Seen points gain the frame's time in confidence, unseen ones lose it;
    // points below 0 are removed.
    void EndFrame();

    bool IsNearActivePoint(float x, float y) const;
    int Count() const { return mCount; }
    // Null outside 0 .. Count() - 1.
    const StationaryPoint* Point(int i) const;

private:
    bool Near(const StationaryPoint& p, float x, float y) const;

    StationaryPoint mPoints[kMaxPoints];
    int mCount = 0;
    double mLastTime = 0.0;
    double mElapsed = 0.0;
    float mRadius = 10.0f;
};

}  // namespace CameraLibrary
