/*
 * Checks that the projection module turns an object's image position and area into a 3D point. The
 * position fixes the direction of the ray and the area gives the apparent diameter, from which the
 * distance follows for a marker of known size. Points pile up in the module until ClearPoints, up
 * to a fixed capacity. The last test pins the defaults and the byte layout of the settings record.
 */
#include "camera/modules/cModuleProjection.h"

#include "core/cSerializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using CameraLibrary::cModuleProjection;
using CameraLibrary::ProjectionSettings;

// A 640 x 480 imager of 4.8 x 3.6 mm behind a 4 mm lens: 133.33 pixels per
// millimetre both ways, so a focal length of 533.33 pixels.
ProjectionSettings Lens() {
    ProjectionSettings s;
    s.enabled = true;
    s.markerDiameter = 11.1125;
    s.imagerWidth = 4.8;
    s.imagerHeight = 3.6;
    s.focalLength = 4.0;
    s.principalX = 320;
    s.principalY = 240;
    s.imageWidth = 640;
    s.imageHeight = 480;
    return s;
}

// Area in square pixels of a round marker image, which the module has to turn back into a
// diameter: 10 pixels across gives about 78.54.
double DiscArea(double diameter) { return std::numbers::pi * diameter * diameter / 4.0; }

TEST(cModuleProjection, PlacesObjectsAlongTheirRaysAtTheDistanceOfTheirSize) {
    // distance = diameter * focal in pixels / apparent diameter; the ray on
    // the imager is (-(x - cx) * 0.0075, -(y - cy) * 0.0075, 4) mm.
    const double focalPx = 4.0 * 480 / 3.6;
    struct Case {
        float x, y;
        double apparentDiameter;
    };
    // Scales the ray to length d, so the distance is measured along the ray and not as depth. At
    // (420, 240) with diameter 10, d is 592.67 and n is 4.0697, which gives x = -109.2 and z =
    // 582.5.
    auto along = [&](double rx, double ry, double diameter) {
        const double d = 11.1125 * focalPx / diameter;
        const double n = std::sqrt(rx * rx + ry * ry + 16.0);
        return std::vector<double>{rx / n * d, ry / n * d, 4.0 / n * d};
    };
    const std::vector<std::pair<Case, std::vector<double>>> cases = {
        {{320, 240, 10}, {0, 0, 592.6666666}},  // straight ahead
        {{420, 240, 10}, along(-0.75, 0, 10)},
        {{320, 40, 8}, along(0, 1.5, 8)},
        {{0, 480, 20}, along(2.4, -1.8, 20)},
    };
    cModuleProjection module;
    module.SetSettings(Lens());
    for (const auto& [c, expect] : cases) {
        // Without this the new point would be appended and index 0 would still hold the first
        // case.
        module.ClearPoints();
        module.AddObject(c.x, c.y, static_cast<float>(DiscArea(c.apparentDiameter)));
        ASSERT_EQ(module.PointCount(), 1);
        float x, y, z;
        module.Point(0, x, y, z);
        const double tolerance = 2e-6 * 600;  // single precision
        EXPECT_NEAR(x, expect[0], tolerance) << c.x << ", " << c.y;
        EXPECT_NEAR(y, expect[1], tolerance) << c.x << ", " << c.y;
        EXPECT_NEAR(z, expect[2], tolerance) << c.x << ", " << c.y;
    }
}

TEST(cModuleProjection, DoublingTheAreaDividesTheDistanceByRootTwo) {
    cModuleProjection module;
    module.SetSettings(Lens());
    // Both objects share a pixel, so only the distance differs and every axis scales alike. The
    // pixel lies off the principal point on both axes, which keeps the divisors below from being
    // zero.
    module.AddObject(500, 100, 60.0f);
    module.AddObject(500, 100, 120.0f);
    float p[2][3];
    module.Point(0, p[0][0], p[0][1], p[0][2]);
    module.Point(1, p[1][0], p[1][1], p[1][2]);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(p[0][axis] / p[1][axis], std::sqrt(2.0), 1e-5) << "axis " << axis;
}

TEST(cModuleProjection, HoldsAtMost512PointsBetweenClears) {
    cModuleProjection module;
    module.SetSettings(Lens());
    // The last of these, i = 511, sits at column 100 + 111 = 211, away from the principal point,
    // so its x is not zero. The extra object below is at the centre and would give x = 0 if it
    // replaced that point.
    for (int i = 0; i < 512; ++i) module.AddObject(100.0f + i % 400, 200, 50);
    EXPECT_EQ(module.PointCount(), 512);
    module.AddObject(320, 240, 50);
    EXPECT_EQ(module.PointCount(), 512);
    float x, y, z;
    module.Point(511, x, y, z);
    EXPECT_NE(x, 0.0f) << "the 512th point is the last one added, not the 513th";
    // An index past the last point yields zeros instead of leaving the old values in place.
    module.Point(512, x, y, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, 0.0f);
    module.ClearPoints();
    EXPECT_EQ(module.PointCount(), 0);
    module.AddObject(320, 240, 50);
    EXPECT_EQ(module.PointCount(), 1);
}

TEST(cModuleProjection, DefaultsAndSettingsRecord) {
    EXPECT_EQ(ProjectionSettings{}.markerDiameter, 0.0);
    cModuleProjection module;
    EXPECT_EQ(module.Settings().markerDiameter, 11.1125);
    EXPECT_FALSE(module.Settings().enabled);

    const ProjectionSettings s = Lens();
    Core::cSerializer stream;
    s.Write(stream);
    // Two single bytes, six doubles and two 32-bit integers: 2 + 48 + 8 = 58.
    ASSERT_EQ(stream.Size(), 58);
    std::vector<unsigned char> bytes(58);
    stream.ReadBytes(bytes.data(), 58);
    EXPECT_EQ(bytes[0], 1);  // version
    EXPECT_EQ(bytes[1], 1);  // enabled
    const double doubles[6] = {11.1125, 4.8, 3.6, 4.0, 320, 240};
    for (int i = 0; i < 6; ++i) {
        double d;
        // The doubles start at offset 2 and so are not aligned; copying the bytes avoids reading
        // through a misaligned pointer.
        std::memcpy(&d, &bytes[2 + 8 * i], 8);
        EXPECT_EQ(d, doubles[i]) << "double " << i;
    }
    // The image size, low byte first: 640 is 0x0280 and 480 is 0x01E0.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 50, bytes.end()),
              (std::vector<unsigned char>{0x80, 0x02, 0, 0, 0xE0, 0x01, 0, 0}));

    stream.Rewind();
    ProjectionSettings read;
    read.Read(stream);
    EXPECT_EQ(read, s);
    // Shows that Read consumes exactly as many bytes as Write produced.
    EXPECT_TRUE(stream.AtEnd());
}

}  // namespace
