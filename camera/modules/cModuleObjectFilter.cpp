/*
 * Decides whether a 2D object passes a group's size and shape limits, testing area first and then
 * aspect or roundness according to the mode.
 */
#include "camera/modules/cModuleObjectFilter.h"

#include "camera/FrameObject.h"

#include <algorithm>

namespace CameraLibrary {

bool cModuleObjectFilter::Passes(FrameObject& object) const {
    if (mLimits.mode == 0) return true;
    const float area = object.Area();
    if (area < float(mLimits.minimumArea) || area > float(mLimits.maximumArea)) return false;
    if (mLimits.mode == 1) {
        const int width = object.Width();
        const int height = object.Height();
        // Without segments or with a zero side the aspect test is skipped, which also avoids
        // dividing by zero; a 10 x 40 box gives 0.25.
        if (object.HasSegments() && width != 0 && height != 0) {
            const float aspect =
                float(std::min(width, height)) / float(std::max(width, height));
            if (aspect < mLimits.minimumAspect) return false;
        }
    } else if (object.Roundness() < mLimits.minimumRoundness) {
        return false;
    }
    return true;
}

}  // namespace CameraLibrary
