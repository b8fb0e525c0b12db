#pragma once

// The candidate 2D objects of one camera over the last 10 frames, linked from
// frame to frame, and the marker selector that picks a pattern out of the
// current frame. Used by the wand and clip modules and by calibration.
//
// Per frame: NextFrame, AddObject (or AddCandidate) per 2D object, Select,
// then read the selector. One thread at a time; no lock; no allocation after
// construction.

#include "camera/modules/MarkerCandidate.h"
#include "camera/modules/cMarkerSelector.h"

#include <array>
#include <memory>

namespace CameraLibrary {

class MarkerCandidateList {
public:
    static constexpr int kFrames = 10;
    static constexpr float kMinArea = 6.0f;
    static constexpr float kMaxArea = 2000.0f;

    MarkerCandidateList();
    ~MarkerCandidateList();
    MarkerCandidateList(const MarkerCandidateList&) = delete;
    MarkerCandidateList& operator=(const MarkerCandidateList&) = delete;

    // The list owns its selector; none until set.
    void SetSelector(std::unique_ptr<Core::cMarkerSelector> selector);
    Core::cMarkerSelector* Selector() const { return mSelector.get(); }

    // Advances the ring by one frame and empties the new current frame.
    void NextFrame();
    // Filters a 2D object (centroid and area in pixels, box size) and keeps it
    // when it passes. Returns the value of the last test made: the violated
    // area limit, width * height when the box's aspect fails, else the fill
    // ratio area / (width * height * pi / 4). A 1 x 1 box is first sized from
    // the area. A full frame (256 candidates) keeps nothing more.
    float AddObject(float x, float y, float area, int width, int height);
    // Appends without filtering (at most 256 per frame).
    void AddCandidate(float x, float y, float area, int width, int height);
    // Links the current frame to the previous one, then runs the selector on it.
    void Select();

    const MarkerCandidateFrame& CurrentFrame() const { return mFrames[mCurrent]; }

private:
    void Append(float x, float y, float area, int width, int height);

    std::unique_ptr<Core::cMarkerSelector> mSelector;
    std::array<MarkerCandidateFrame, kFrames> mFrames;
    int mCurrent = 0;
    int mPrevious = kFrames - 1;
    int mIdCounter = 1;
};

}  // namespace CameraLibrary
