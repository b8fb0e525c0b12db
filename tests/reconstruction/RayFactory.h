#pragma once

// Hand-made rays for the point-construction tests: cameras on a circle of
// radius 3 m at a height of 2 m, each ray aimed at a chosen point.

#include "reconstruction/C3DPoint.h"

#include <cmath>
#include <memory>
#include <vector>

namespace ReconstructionTest {

// Cameras on a circle of radius 3 m at height 2 m looking at the origin region;
// every ray is aimed exactly at a target point.
class RayFactory {
public:
    // A ray of camera `camera` (1-based) towards target, for object `object`,
    // labelled `label`, owned by the factory.
    CRay* Ray(int camera, const float target[3], int object = 1, int label = 0, float offset = 0.0f) {
        auto ray = std::make_unique<CRay>();
        const float angle = 0.7f * float(camera);
        ray->origin[0] = 3.0f * std::cos(angle);
        ray->origin[1] = 2.0f;
        ray->origin[2] = 3.0f * std::sin(angle);
        float d[3];
        for (int i = 0; i < 3; ++i) d[i] = target[i] - ray->origin[i];
        d[0] += offset;  // a miss of about `offset` metres at the target
        const float length = std::hypot(d[0], d[1], d[2]);
        for (int i = 0; i < 3; ++i) ray->direction[i] = d[i] / length;
        ray->id = (camera << 16) | object;
        ray->cameraSerial = 100 + camera;
        ray->point.id = (label << 16) | object;
        rays_.push_back(std::move(ray));
        return rays_.back().get();
    }

private:
    std::vector<std::unique_ptr<CRay>> rays_;
};

// Working sets for `cameras` cameras (index = camera number - 1).
inline std::unique_ptr<CRaySetArray> Working(int cameras) {
    auto working = std::make_unique<CRaySetArray>(true);
    for (int i = 0; i < cameras; ++i) working->Add(new CRaySet(false));
    return working;
}

inline RayLimits Limits(float distance, float angle = 0.0f) {
    RayLimits limits;
    limits.distance = distance;
    limits.minimumAngle = angle;
    return limits;
}

}  // namespace ReconstructionTest
