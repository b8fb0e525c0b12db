/*
 * Checks how a camera group's coordinate frame is moved: from three floor markers, by a plain
 * translation, and from a camera bar. The fixture places test cameras at known points, hands the
 * group markers, calls one operation and reads the camera positions back, so a camera standing
 * where a marker lies shows where that point went. The alignment matrix underneath is tested alone
 * on random triangles, and a parameterised suite repeats the marker case for every order of the
 * three markers.
 */
#include "app/cameras/GroundPlane.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "skeleton/Geometry.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// Turns a direction by the upper 3x3 part of m, taking in as a row vector: (1, 0, 0) gives m[0],
// m[1], m[2]. Elements 12 to 14 are not read, so a translation has no effect. in and out must be
// different arrays, as out[0] is written before in[0] is read for the next component.
void Rotate(const float m[16], const float in[3], float out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c];
}

// Random frames: the aligned source direction and plane normal land on the
// target's.
TEST(AlignTriangles, TurnsTheSourceFrameOntoTheTarget) {
    // The fixed seed gives the same 200 pairs of triangles on every run, so a failing round can be
    // repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int round = 0; round < 200; ++round) {
        // Nine floats are three points of x, y, z: the first is the corner, and the ones at
        // offsets 3 and 6 are the ends of the two sides.
        float source[9], target[9];
        for (float& v : source) v = value(random);
        for (float& v : target) v = value(random);
        float M[16];
        AlignTriangles(M, source, target);
        auto unit = [](float v[3]) {
            const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int i = 0; i < 3; ++i) v[i] /= l;
        };
        auto cross = [](const float a[3], const float b[3], float out[3]) {
            out[0] = a[1] * b[2] - a[2] * b[1];
            out[1] = a[2] * b[0] - a[0] * b[2];
            out[2] = a[0] * b[1] - a[1] * b[0];
        };
        float dS[3], dT[3], eS[3], eT[3], nS[3], nT[3], turned[3];
        for (int i = 0; i < 3; ++i) {
            dS[i] = source[3 + i] - source[i];
            eS[i] = source[6 + i] - source[i];
            dT[i] = target[3 + i] - target[i];
            eT[i] = target[6 + i] - target[i];
        }
        // Both normals take the sides in the same order; swapping the order for one of them would
        // turn its normal round and make the cosine below negative.
        cross(eS, dS, nS);
        cross(eT, dT, nT);
        unit(dS), unit(dT), unit(nS), unit(nT);
        Rotate(M, dS, turned);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(turned[i], dT[i], 1e-3) << "round " << round;
        Rotate(M, nS, turned);
        // The normal lands on the target's normal up to the part along dT that
        // a non-perpendicular source cannot carry.
        const float along = turned[0] * nT[0] + turned[1] * nT[1] + turned[2] * nT[2];
        // Both vectors have unit length, so this is the cosine of the angle between them; 0.999
        // allows about 2.6 degrees.
        EXPECT_GT(along, 0.999f) << "round " << round;
    }
}

class GroundPlaneTest : public ::testing::Test {
protected:
    // A manager without any input buses. It is declared before the core, so it is made first and
    // destroyed last.
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    SyncGroup* group = nullptr;

    void SetUp() override {
        // With this at 0 the coordinates in the tests are used as written; at 1 a translation
        // along z changes sign, as the translation test shows.
        core->ApplicationSettings().RightHandedSystem = 0;
        group = core->CameraGroupAt(0);
    }
    // Adds a test camera at the given point. Serials count up from 100 with the cameras already
    // present, so they differ within a test. The calibration is read, changed in its position
    // alone and written back, which keeps the camera's orientation.
    TrackerCamera* CameraAt(float x, float y, float z) {
        TrackerCamera* camera =
            core->AddCameraDevice(new TarvexTest::AppTestCamera(100 + core->CameraCount(), 11, true), true);
        CameraCalibration c = camera->Calibration();
        c.position[0] = x, c.position[1] = y, c.position[2] = z;
        camera->SetCalibration(c);
        return camera;
    }
    void Markers(const std::vector<std::array<float, 3>>& points) {
        std::vector<TrackableFrameMarker> markers;
        for (const auto& p : points) {
            TrackableFrameMarker m;
            m.x = p[0], m.y = p[1], m.z = p[2];
            markers.push_back(m);
        }
        group->SetMarkers(markers);
    }
    static void ExpectAt(TrackerCamera* camera, float x, float y, float z) {
        const CameraCalibration c = camera->Calibration();
        EXPECT_NEAR(c.position[0], x, 1e-4);
        EXPECT_NEAR(c.position[1], y, 1e-4);
        EXPECT_NEAR(c.position[2], z, 1e-4);
    }
};

// The corner is (1, 0, 1), the long leg runs 1 along z and the short one 0.75 along x. The long
// leg matches the 1000 mm given, so nothing is scaled and the corner is just subtracted: (1.75, 0,
// 1) becomes (0.75, 0, 0).
TEST_F(GroundPlaneTest, LShapedMarkersBecomeTheOriginAndAxes) {
    TrackerCamera* longEnd = CameraAt(1, 0, 2);
    TrackerCamera* shortEnd = CameraAt(1.75f, 0, 1);
    TrackerCamera* above = CameraAt(1, 1, 1);
    // Scattered order: the short leg's end, the long leg's end, the corner.
    Markers({{1.75f, 0, 1}, {1, 0, 2}, {1, 0, 1}});
    group->SetGroundPlaneFromMarkers(1000.0f, 0.0f);
    ExpectAt(longEnd, 0, 0, 1);
    ExpectAt(shortEnd, 0.75f, 0, 0);
    ExpectAt(above, 0, 1, 0);
    EXPECT_EQ(group->MarkerCount(), 0);
    // Orientations turn with the frame: still a rotation.
    const CameraCalibration c = above->Calibration();
    // A determinant of 1 rules out a mirrored or scaled orientation, which the positions alone
    // would not show.
    double determinant = c.orientation[0] * (c.orientation[4] * c.orientation[8] - c.orientation[5] * c.orientation[7]) -
                         c.orientation[1] * (c.orientation[3] * c.orientation[8] - c.orientation[5] * c.orientation[6]) +
                         c.orientation[2] * (c.orientation[3] * c.orientation[7] - c.orientation[4] * c.orientation[6]);
    EXPECT_NEAR(determinant, 1.0, 1e-4);
}

TEST_F(GroundPlaneTest, SizeScalesAndOffsetLifts) {
    TrackerCamera* longEnd = CameraAt(0, 0, 2);
    Markers({{0, 0, 0}, {1.5f, 0, 0}, {0, 0, 2}});  // twice the 1000 mm square
    // The long leg measures 2 where 1000 mm is asked for, so positions are halved and the camera's
    // z goes from 2 to 1. The 100 mm offset is added unscaled, giving a y of 0.1 and not 0.05.
    group->SetGroundPlaneFromMarkers(1000.0f, 100.0f);
    ExpectAt(longEnd, 0, 0.1f, 1.0f);
}

TEST_F(GroundPlaneTest, FailuresLeaveTheCamerasAlone) {
    TrackerCamera* camera = CameraAt(3, 2, 1);
    // The legs are both 1 long, so their lengths cannot tell which is the long one.
    Markers({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});  // two equal legs
    try {
        group->SetGroundPlaneFromMarkers(1000.0f, 0.0f);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "unable to sort markers for ground plane calculation");
    }
    Markers({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {2, 2, 2}});  // four in view, none selected
    try {
        group->SetGroundPlaneFromMarkers(1000.0f, 0.0f);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Need exactly 3 markers.  Select the ground plane markers manually to avoid "
                     "issues with spurious markers");
    }
    // Checked after both failures: neither may have moved the camera before throwing.
    ExpectAt(camera, 3, 2, 1);
}

TEST_F(GroundPlaneTest, TranslationFollowsTheHandednessAndWidensTheBounds) {
    TrackerCamera* camera = CameraAt(0, 0, 0);
    core->ApplicationSettings().RightHandedSystem = 1;
    // In the right-handed setting z is mirrored, so a move of +1 puts the stored z at -1.
    group->Translate(0, 0, 1);
    ExpectAt(camera, 0, 0, -1);
    core->ApplicationSettings().RightHandedSystem = 0;
    group->Translate(-6.8, 0, 0);
    ExpectAt(camera, -6.8f, 0, -1);
    const SyncGroupSettings settings = group->GetSettings();
    // A camera at x = -6.8 lies inside the volume: the bound goes out to -7.
    EXPECT_DOUBLE_EQ(settings.bounds[0], -7.0);
    // The camera passed only the lower x bound, so these two are expected at 6 and -6.
    EXPECT_DOUBLE_EQ(settings.bounds[1], 6.0);
    EXPECT_DOUBLE_EQ(settings.bounds[4], -6.0);
}

TEST_F(GroundPlaneTest, CameraBarFrameCentresTheFirstTwoCameras) {
    TrackerCamera* a = CameraAt(1, 2, 3);
    TrackerCamera* b = CameraAt(3, 2, 3);
    // Only the first camera is passed, yet both move: their midpoint (2, 2, 3) becomes the origin
    // and the line between them the x axis.
    EXPECT_EQ(core->ReorientCameraBar(a), 2);
    ExpectAt(a, -1, 0, 0);
    ExpectAt(b, 1, 0, 0);
}

// The L-frame's markers in every order: the sides' lengths alone pick the
// corner and the two leg ends.
class GroundPlaneOrdering : public GroundPlaneTest, public ::testing::WithParamInterface<std::array<int, 3>> {};

TEST_P(GroundPlaneOrdering, AnyMarkerOrderGivesTheSameFrame) {
    TrackerCamera* longEnd = CameraAt(1, 0, 2);
    TrackerCamera* shortEnd = CameraAt(1.75f, 0, 1);
    TrackerCamera* above = CameraAt(1, 1, 1);
    // Index 0 is the corner, 1 the short end and 2 the long end. The sides are 0.75, 1 and 1.25
    // long, all different, and the corner is the marker opposite the longest.
    const std::array<std::array<float, 3>, 3> corner_short_long = {{{1, 0, 1}, {1.75f, 0, 1}, {1, 0, 2}}};
    std::vector<std::array<float, 3>> markers;
    for (int i : GetParam()) markers.push_back(corner_short_long[i]);
    Markers(markers);
    group->SetGroundPlaneFromMarkers(1000.0f, 0.0f);
    ExpectAt(longEnd, 0, 0, 1);
    ExpectAt(shortEnd, 0.75f, 0, 0);
    ExpectAt(above, 0, 1, 0);
}

const std::array<int, 3> kOrders[] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

// Names a case after its marker order, so {2, 0, 1} reads LongCornerShort. The test framework
// needs names that are unique and made of letters and digits.
std::string OrderName(const ::testing::TestParamInfo<std::array<int, 3>>& info) {
    const char* names[] = {"Corner", "Short", "Long"};
    std::string name;
    for (int i : info.param) name += names[i];
    return name;
}

INSTANTIATE_TEST_SUITE_P(Orders, GroundPlaneOrdering, ::testing::ValuesIn(kOrders), OrderName);

}  // namespace
