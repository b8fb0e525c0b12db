#pragma once

#include "camera/cCameraModule.h"

// Holds the object-filter limits of a camera group, which asks Passes for
// each 2D object. Attached as a module it changes nothing.

namespace CameraLibrary {

class FrameObject;

// Copied as a whole (five 32-bit values).
struct ObjectFilterLimits {
    int mode = 0;  // 0 off, 1 area and aspect, 2 or more area and roundness
    int minimumArea = 0;
    int maximumArea = 0;
    float minimumAspect = 0;  // smaller over larger of width and height
    float minimumRoundness = 0;
};

class cModuleObjectFilter final : public cCameraModule {
public:
    void SetLimits(const ObjectFilterLimits& limits) { mLimits = limits; }
    const ObjectFilterLimits& Limits() const { return mLimits; }
    // Mode 0 passes everything; otherwise the area must lie within the
    // limits, then mode 1 tests the aspect of objects with segments and a
    // box, mode 2 or more the roundness.
    bool Passes(FrameObject& object) const;

private:
    ObjectFilterLimits mLimits;
};

}  // namespace CameraLibrary
