#pragma once

// What the rigid-body read-outs show of one rigid body, copied while the
// rigid bodies are not being solved (under the core's solve lock, the
// residual-marker listener's), so one read-out never mixes two frames.
// GUI thread.

#include <string>

class cAppCore;
class cTrackable;

struct TrackableReadout {
    std::string name;
    bool tracked = false;
    int framesUntracked = 0;
    int templateCount = 0;
    int trackedMarkers = 0;  // template markers found in this frame
    float maxMarkerDistance_m = 0.0f;
    // The reported (smoothed) pose: metres and degrees.
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    float meanError_m = 0.0f;

    // A copy of body's state, taken under the core's solve lock.
    static TrackableReadout Take(cAppCore& core, const cTrackable& body);
};
