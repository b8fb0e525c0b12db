/*
 * Estimates a 3D point for each 2D object from its apparent size. AddObject builds the ray through
 * the object's image position, derives the distance by comparing the known marker diameter with
 * the diameter seen, and stores the point at that distance along the ray. The settings supply the
 * lens and marker values and can be serialized.
 */
#include "camera/modules/cModuleProjection.h"

#include "core/cSerializer.h"

#include <cmath>
#include <numbers>

namespace CameraLibrary {

void ProjectionSettings::Write(Core::cSerializer& out) const {
    out.WriteByte(1);
    out.WriteBool(enabled);
    for (double v : {markerDiameter, imagerWidth, imagerHeight, focalLength, principalX, principalY})
        out.WriteDouble(v);
    out.WriteInt(imageWidth);
    out.WriteInt(imageHeight);
}

void ProjectionSettings::Read(Core::cSerializer& in) {
    in.ReadByte();
    enabled = in.ReadBool();
    for (double* v : {&markerDiameter, &imagerWidth, &imagerHeight, &focalLength, &principalX,
                      &principalY})
        *v = in.ReadDouble();
    imageWidth = in.ReadInt();
    imageHeight = in.ReadInt();
}

cModuleProjection::cModuleProjection() { mSettings.markerDiameter = kDefaultMarkerDiameter; }

void cModuleProjection::AddObject(float x, float y, float area) {
    // Once the list is full, further objects are dropped silently and the earlier points stay.
    if (mPoints.Count() >= kMaxPoints) return;
    const ProjectionSettings& s = mSettings;
    // The ray on the imager in millimetres, image axes flipped; single precision.
    const float dx = -((x - static_cast<float>(s.principalX)) / static_cast<float>(s.imageWidth) *
                       static_cast<float>(s.imagerWidth));
    const float dy = -((y - static_cast<float>(s.principalY)) / static_cast<float>(s.imageHeight) *
                       static_cast<float>(s.imagerHeight));
    const float dz = static_cast<float>(s.focalLength);
    const float n = std::sqrt(dx * dx + dy * dy + dz * dz);

    // The vertical pixel pitch converts the apparent diameter for both axes.
    const double k =
        static_cast<float>(s.markerDiameter / 1000.0 * s.focalLength * s.imageHeight) /
        s.imagerHeight;
    // Treats the area as a full circle: 314.16 square pixels give a diameter of 20.
    const double apparentDiameter = 2.0 * std::sqrt(area / std::numbers::pi);
    // With marker diameter 10, focal length 5, image height 1000 and imager height 5, k is 10; an
    // apparent diameter of 20 then gives 500.
    const float distance = static_cast<float>(k / apparentDiameter * 1000.0);

    // Dividing by n makes the ray a unit vector, so distance is measured along the ray and not
    // along the z axis.
    mPoints.Add(dx / n * distance, dy / n * distance, dz / n * distance);
}

}  // namespace CameraLibrary
