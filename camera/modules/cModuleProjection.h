#pragma once

// Places one camera's 2D objects in 3D without a second camera: each object
// goes along its viewing ray to the distance at which a marker of known
// diameter looks as large as the object does.
//
// Not attached to a camera: the application's camera object calls ClearPoints
// and then AddObject per 2D object of each frame while the module is enabled,
// on its own frame thread. No lock.

#include "camera/cCameraModule.h"
#include "camera/modules/PointArray.h"

#include <cstdint>

namespace Core {
class cSerializer;
}

namespace CameraLibrary {

struct ProjectionSettings {
    bool enabled = false;
    double markerDiameter = 0.0;  // millimetres
    double imagerWidth = 0.0;     // millimetres
    double imagerHeight = 0.0;    // millimetres
    double focalLength = 0.0;     // millimetres
    double principalX = 0.0;      // pixels
    double principalY = 0.0;      // pixels
    int32_t imageWidth = 0;       // pixels
    int32_t imageHeight = 0;      // pixels

    // Version byte 1, enabled, the six doubles in field order, the two sizes.
    // Reading takes the version byte without checking it.
    void Write(Core::cSerializer& out) const;
    void Read(Core::cSerializer& in);

    bool operator==(const ProjectionSettings&) const = default;
};

class cModuleProjection final : public cCameraModule {
public:
    static constexpr int kMaxPoints = 512;
    static constexpr double kDefaultMarkerDiameter = 11.1125;  // millimetres

    cModuleProjection();
    ~cModuleProjection() = default;
    cModuleProjection(const cModuleProjection&) = delete;
    cModuleProjection& operator=(const cModuleProjection&) = delete;

    void SetSettings(const ProjectionSettings& settings) { mSettings = settings; }
    const ProjectionSettings& Settings() const { return mSettings; }

    void ClearPoints() { mPoints.Clear(); }
    // Appends the 3D point of an object with centroid (x, y) and area in
    // pixels; ignored once 512 points are held.
    void AddObject(float x, float y, float area);

    int PointCount() const { return mPoints.Count(); }
    // Millimetres in the camera's frame (x to the image's left, y up, z ahead);
    // zeros outside 0 .. PointCount() - 1.
    void Point(int i, float& x, float& y, float& z) const { mPoints.Get(i, x, y, z); }

private:
    ProjectionSettings mSettings;
    PointArray<kMaxPoints> mPoints;
};

}  // namespace CameraLibrary
