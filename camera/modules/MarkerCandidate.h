#pragma once

#include <cstdint>

namespace CameraLibrary {

// One candidate 2D object of a frame, linked to the frame before: it carries a
// trajectory id, its displacement and a motion counter from frame to frame.
struct MarkerCandidate {
    float x = 0, y = 0;  // pixels
    float area = 0;      // pixels
    int16_t width = 0, height = 0;
    float vx = 0, vy = 0;  // displacement from the linked candidate of the previous frame
    float reserved[2] = {0, 0};
    float svx = 0, svy = 0;  // smoothed velocity
    int motion = 0;          // frames in motion (> 0) or at rest (< 0)
    int id = -1;             // trajectory id, -1 until linked or started
    uint8_t linked = 0;      // current frame: linked; previous frame: claimed
    float bestDistance = 0;  // previous frame, while linking
    int bestMatch = -1;      // previous frame, while linking
};

// One frame of the candidate ring.
struct MarkerCandidateFrame {
    static constexpr int kMaxCandidates = 256;
    int count = 0;
    MarkerCandidate candidates[kMaxCandidates];
};

}  // namespace CameraLibrary
