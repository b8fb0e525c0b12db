#pragma once

// One 3D marker of a frame as the rigid bodies see it: the record the engine's
// frame list, a body's template and its frame states are made of. Always
// copied whole.

#include "mocapcore/UID.h"

struct TrackableFrameMarker {
    float x = 0.0f;  // metres
    float y = 0.0f;
    float z = 0.0f;
    float size = 0.0f;  // marker diameter, metres
    // Live markers: the reconstruction's identifier. Recorded markers of a rigid
    // body: a legacy identifier whose upper number is the body's asset ID and
    // whose lower number is the template marker's number (from 1).
    MoCapCore::UID label;
    float residual = 0.0f;
    std::int32_t pointFlags = 0;
};
