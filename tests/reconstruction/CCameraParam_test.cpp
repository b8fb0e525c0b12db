/*
 * Fills CCameraParam from a camera model or from plain calibration numbers and checks the derived
 * projection, intrinsics and inverse view, then the distortion, copying and validity built on
 * them. Most expected values are worked out from the inputs, while two projection entries are held
 * to exact bit patterns. The last tests put bare cameras, with just a serial and a position, into
 * a CCameraSet and check lookup and ordering around the volume.
 */
#include "reconstruction/CCameraParam.h"

#include "tools/synthetic_scene/SyntheticCamera.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using SyntheticScene::Intrinsics;
using SyntheticScene::LensModel;
using SyntheticScene::SyntheticCamera;

// Returns a new model by value on each call, from a camera at (1, 2, -3), so a test can alter its
// copy without affecting the others.
Core::CameraModel ModelOf(LensModel lens) {
    return SyntheticCamera(9, Intrinsics::Typical(lens), {1, 2, -3}, {0, 1, 0}).Model();
}

TEST(CCameraParam, FromACameraModelWithoutSkew) {
    const Intrinsics in = Intrinsics::Typical(LensModel::Division);
    CCameraParam camera;
    // Given a value beforehand to show that initialising resets it to 0.
    camera.cloudIndex = 4;
    camera.InitFromCameraModel(33, ModelOf(LensModel::Division));
    EXPECT_EQ(0, camera.cloudIndex);
    EXPECT_EQ(33, camera.serial);
    EXPECT_EQ(1, camera.valid);
    EXPECT_EQ(0, camera.distortionModelFlag);
    EXPECT_EQ(1, ModelOf(LensModel::Polynomial).lensCoefficient == 0.0f);
    // Focal lengths in pixels are scaled by two over the image size, separately for width and
    // height.
    EXPECT_NEAR(2 * in.fx / in.width, camera.projection[0], 1e-5);
    EXPECT_NEAR(2 * in.fy / in.height, camera.projection[5], 1e-5);
    EXPECT_NEAR(0.0f, camera.projection[4], 1e-7);  // theta = 90 degrees
    // Compared bit for bit, so even a change in the rounding of these two entries fails. A camera
    // set from a calibration has other values here.
    EXPECT_EQ(0x3F8020CDu, std::bit_cast<std::uint32_t>(camera.projection[10]));
    EXPECT_EQ(0xBDCD0148u, std::bit_cast<std::uint32_t>(camera.projection[14]));
    EXPECT_EQ(1.0f, camera.projection[11]);
    EXPECT_FLOAT_EQ(float(in.width / 2 - in.cx), camera.principalOffsetX);
    EXPECT_FLOAT_EQ(float(in.fx), camera.FocalX());
    EXPECT_FLOAT_EQ(float(in.cy), camera.CentreY());
    EXPECT_FLOAT_EQ(float(in.k2), camera.intrinsics[13]);
    // The inverse view carries the camera's position in its translation row.
    EXPECT_FLOAT_EQ(1.0f, camera.inverseView[12]);
    EXPECT_FLOAT_EQ(-3.0f, camera.inverseView[14]);

    CCameraParam polynomial;
    polynomial.InitFromCameraModel(34, ModelOf(LensModel::Polynomial));
    EXPECT_EQ(1, polynomial.distortionModelFlag);
}

// Takes the size, centre, focal lengths, pose and lens coefficients as separate numbers, and
// selects distortion model 1, the one a polynomial model gets.
TEST(CCameraParam, FromACalibration) {
    const float position[3] = {0.5f, 2.0f, -4.0f};
    const float rotation[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};  // looking along +z
    CCameraParam camera;
    camera.SetFromCalibration(640, 480, 330, 250, 500, 520, position, rotation, 0.1f, 0.01f, 0.001f, 0.2f, 0.3f);
    EXPECT_EQ(1, camera.valid);
    EXPECT_EQ(1, camera.distortionModelFlag);
    // Half the width minus the centre: 640 / 2 - 330 = -10.
    EXPECT_FLOAT_EQ(-10.0f, camera.principalOffsetX);
    // The vertical focal length goes with the height, 2 * 520 / 480 = 2.1667, and the horizontal
    // one with the width, 2 * 500 / 640 = 1.5625. Swapping either would show.
    EXPECT_NEAR(2 * 520.0f / 480, camera.projection[5], 1e-5);
    EXPECT_NEAR(2 * 500.0f / 640, camera.projection[0], 1e-5);
    EXPECT_EQ(0x3F801065u, std::bit_cast<std::uint32_t>(camera.projection[10]));
    EXPECT_EQ(0xBDCCE707u, std::bit_cast<std::uint32_t>(camera.projection[14]));
    EXPECT_EQ(0.001f, camera.intrinsics[14]);
    EXPECT_EQ(0.3f, camera.tangentialP2);
    // View direction (third row of the inverse view) is +z.
    EXPECT_NEAR(1.0f, camera.inverseView[10], 1e-6);
}

// A camera model from a file can't give rays without a size or focal length.
TEST(CCameraParam, ModelsWithoutSizeOrFocalLengthAreNotValid) {
    struct Case {
        const char* what;
        void (*spoil)(Core::CameraModel&);
    };
    // Each entry spoils one field of an otherwise usable model, so each check has to refuse it by
    // itself.
    const Case cases[] = {
        {"zero width", [](Core::CameraModel& m) { m.width = 0; }},
        {"negative height", [](Core::CameraModel& m) { m.height = -480; }},
        {"zero focal term", [](Core::CameraModel& m) { m.cameraMatrix[4] = 0; }},
        {"zero intrinsic focal length", [](Core::CameraModel& m) { m.intrinsicBlock[0] = 0; }},
        {"skew beyond the focal term", [](Core::CameraModel& m) { m.cameraMatrix[3] = 5000; }},
        {"not a number", [](Core::CameraModel& m) { m.position[1] = NAN; }},
    };
    for (const Case& c : cases) {
        for (LensModel lens : {LensModel::Division, LensModel::Polynomial}) {
            // A new model for each run, so that the damage of one case doesn't carry over into the
            // next.
            Core::CameraModel model = ModelOf(lens);
            c.spoil(model);
            CCameraParam camera;
            camera.InitFromCameraModel(1, model);
            EXPECT_EQ(0, camera.valid) << c.what;
        }
    }
}

TEST(CCameraParam, DistortPointKeepsThePrincipalPointAndWithoutCoefficients) {
    CCameraParam camera;
    const float position[3] = {0, 0, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // With all coefficients zero the distortion has to return the point exactly, not merely
    // closely.
    camera.SetFromCalibration(640, 480, 320, 240, 500, 500, position, rotation, 0, 0, 0, 0, 0);
    float x = 100, y = 400;
    camera.DistortPoint(x, y);
    EXPECT_EQ(100.0f, x);
    EXPECT_EQ(400.0f, y);
    camera.SetFromCalibration(640, 480, 320, 240, 500, 500, position, rotation, 0.2f, 0.05f, 0.01f, 0, 0);
    // At the principal point the radius is zero, so the coefficients have nothing to act on.
    x = 320, y = 240;
    camera.DistortPoint(x, y);
    EXPECT_EQ(320.0f, x);
    EXPECT_EQ(240.0f, y);
    x = 570, y = 240;  // u = 0.5: s = 1 + 0.2 / 4 + 0.05 / 16 + 0.01 / 64
    camera.DistortPoint(x, y);
    // The offset of 250 pixels is stretched by 1.05328125, which puts x at about 583.32.
    EXPECT_NEAR(320 + 250 * (1 + 0.05 + 0.003125 + 0.00015625), x, 1e-3);
}

TEST(CCameraParam, CloneAndCopyParts) {
    CCameraParam camera;
    camera.InitFromCameraModel(8, ModelOf(LensModel::Division));
    camera.cloudIndex = 3;
    CCameraParam* copy = camera.Clone();
    // A clone doesn't take over the cloud index. It is set to 3 by hand next, so that the byte
    // comparison, which starts at the serial, finds no difference on its account.
    EXPECT_EQ(0, copy->cloudIndex);
    copy->cloudIndex = 3;
    EXPECT_EQ(0, std::memcmp(&camera.serial, &copy->serial,
                             sizeof(CCameraParam) - offsetof(CCameraParam, serial)));
    delete copy;

    CCameraParam other;
    other.InitFromCameraModel(8, SyntheticCamera(8, Intrinsics::Typical(LensModel::Division),
                                                 {4, 2, 4}, {0, 1, 0}).Model());
    CCameraParam moved = camera;
    // Only the position and view come from the other camera, and the projection has to stay.
    moved.CopyParts(kCameraParamPosition | kCameraParamView, other);
    EXPECT_EQ(4.0f, moved.position[0]);
    EXPECT_NEAR(4.0f, moved.inverseView[12], 1e-5);  // recomputed from the copied view
    EXPECT_EQ(camera.projection[0], moved.projection[0]);
}

// Sets only the serial and position, at a fixed height of 2. The camera is allocated on the heap
// because the set holds pointers.
CCameraParam* CameraAt(int serial, float x, float z) {
    auto* camera = new CCameraParam();
    camera->serial = serial;
    camera->position[0] = x;
    camera->position[1] = 2.0f;
    camera->position[2] = z;
    return camera;
}

// An empty set and an unknown serial both give null, and of two cameras with the same serial the
// one added first is returned.
TEST(CCameraSet, FindBySerialGivesTheFirst) {
    CCameraSet set;
    EXPECT_EQ(nullptr, set.FindBySerial(1));
    CCameraParam* first = CameraAt(1, 1, 0);
    set.Add(first);
    set.Add(CameraAt(1, 2, 0));
    EXPECT_EQ(first, set.FindBySerial(1));
    EXPECT_EQ(nullptr, set.FindBySerial(2));
}

TEST(CCameraSet, SortByAngleGoesAroundTheVolume) {
    CCameraSet two;
    CCameraParam* a = CameraAt(1, 3, 0);
    CCameraParam* b = CameraAt(2, -3, 0);
    two.Add(a);
    two.Add(b);
    // With two opposite cameras the order in which they were added is kept.
    two.SortByAngle();
    EXPECT_EQ(a, two[0]);
    EXPECT_EQ(b, two[1]);

    // Four cameras on a circle, added out of order.
    CCameraSet four;
    // Sorted, the cameras run from +x through -z and -x to +z, which gives serials 10, 20, 30, 40.
    // The one after 10 is then 20, although 30 was added right after it.
    four.Add(CameraAt(10, 3, 0));
    four.Add(CameraAt(30, -3, 0));
    four.Add(CameraAt(20, 0, -3));
    four.Add(CameraAt(40, 0, 3));
    four.SortByAngle();
    const int expected[4] = {10, 20, 30, 40};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], four[i]->serial) << i;
    EXPECT_EQ(four[1], four.NextByAngle(four[0]));
}

}  // namespace
