/*
 * Collects the candidate objects of each frame in a ring and links them to those of the frame
 * before. A frame runs as NextFrame, then AddObject or AddCandidate for each object, then Select.
 * AddObject filters by area and shape, while AddCandidate stores without these tests.
 */
#include "camera/modules/MarkerCandidateList.h"

#include "camera/modules/ObjectLinking.h"

#include <cmath>
#include <numbers>

namespace CameraLibrary {

MarkerCandidateList::MarkerCandidateList() = default;
MarkerCandidateList::~MarkerCandidateList() = default;

void MarkerCandidateList::SetSelector(std::unique_ptr<Core::cMarkerSelector> selector) {
    mSelector = std::move(selector);
}

void MarkerCandidateList::NextFrame() {
    // Saved before the index advances, so the finished frame becomes the one to link against.
    mPrevious = mCurrent;
    mCurrent = (mCurrent + 1) % kFrames;
    mFrames[mCurrent].count = 0;
}

float MarkerCandidateList::AddObject(float x, float y, float area, int width, int height) {
    if (area < kMinArea) return kMinArea;
    if (area > kMaxArea) return kMaxArea;
    // A 1 by 1 box is replaced by the diameter of a circle of that area: area 30 gives 6 by 6.
    // Areas under 3.1415 truncate to 0 and are rejected below.
    if (width == 1 && height == 1) width = height = 2 * static_cast<int>(std::sqrt(area / 3.1415));
    const float aspect = height > 0 ? static_cast<float>(width) / height : 0.0f;
    if (width <= 0 || aspect < 0.25f || aspect > 4.0f) return static_cast<float>(width * height);
    // Compares the area with the ellipse that fits the box.
    const float fill =
        static_cast<float>(area / (width * height * std::numbers::pi / 4.0));
    if (fill >= 0.25f && fill <= 4.0f) Append(x, y, area, width, height);
    return fill;
}

void MarkerCandidateList::AddCandidate(float x, float y, float area, int width, int height) {
    Append(x, y, area, width, height);
}

void MarkerCandidateList::Append(float x, float y, float area, int width, int height) {
    MarkerCandidateFrame& frame = mFrames[mCurrent];
    // A full frame drops further candidates silently.
    if (frame.count >= MarkerCandidateFrame::kMaxCandidates) return;
    MarkerCandidate& c = frame.candidates[frame.count++];
    c = MarkerCandidate{};
    c.x = x;
    c.y = y;
    c.area = area;
    c.width = static_cast<int16_t>(width);
    c.height = static_cast<int16_t>(height);
}

void MarkerCandidateList::Select() {
    MarkerCandidateFrame& current = mFrames[mCurrent];
    MarkerCandidateFrame& previous = mFrames[mPrevious];
    Predictive::LinkObjectRecords(current.candidates, current.count, previous.candidates,
                                  previous.count, mIdCounter, 1);
    // Runs after linking, so the selector gets the records as linking left them.
    if (mSelector) mSelector->Select(current);
}

}  // namespace CameraLibrary
