#pragma once

// CameraModel: the 176-byte camera model that a camera group derives from a
// camera's calibration, as the reconstruction engines read it. Plain record,
// little-endian floats and int32 values in this order; the bytes marked unused
// are never read.

#include <cstddef>
#include <cstdint>

namespace Core {

struct CameraModel {
    std::int32_t width = 0;   // image width, pixels
    std::int32_t height = 0;  // image height, pixels
    // Exactly 0 marks an uncalibrated lens: rays are then built with the
    // polynomial lens model; any other value selects the division model.
    float lensCoefficient = 0.0f;
    std::uint32_t unused0 = 0;
    // The camera matrix c0..c8 in column order: c0 horizontal focal term, c3 skew
    // term, c4 vertical focal term, c6 and c7 principal-point terms.
    float cameraMatrix[9] = {};
    float rotation[9] = {};  // row order
    std::uint32_t unused1[3] = {};
    float position[3] = {};  // metres
    // Three rows of three floats (fx, 0, -cx), (0, fy, -cy), (0, 0, -1) as the
    // calibration writes them; the signs are not relied on.
    float intrinsicBlock[9] = {};
    float k1 = 0.0f, k2 = 0.0f, k3 = 0.0f;
    float distortion4 = 0.0f;  // the fourth distortion value
    std::uint32_t unused2[3] = {};
};

static_assert(sizeof(CameraModel) == 176, "the camera model is a 176-byte record");
static_assert(offsetof(CameraModel, cameraMatrix) == 16);
static_assert(offsetof(CameraModel, rotation) == 52);
static_assert(offsetof(CameraModel, position) == 100);
static_assert(offsetof(CameraModel, intrinsicBlock) == 112);
static_assert(offsetof(CameraModel, k1) == 148);

}  // namespace Core
