/*
 * Turns image points back into rays and checks them against geometry known beforehand. A synthetic
 * camera projects a marker to a pixel, CRay::Set turns that pixel and the camera's parameters into
 * a ray, and the tests measure how well it recovers the marker's position or size. Crossing,
 * parallel and projection cases use hand-made rays whose answers can be worked out on paper. The
 * set tests build rays that carry little more than a label, then compare where SortByLabel puts
 * them with fixed positions or with a plain reference walk.
 */
#include "reconstruction/CRay.h"

#include "reconstruction/C3DPoint.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using SyntheticScene::Intrinsics;
using SyntheticScene::LensModel;
using SyntheticScene::SyntheticCamera;

// The cloudIndex given here comes back as the ray's camera number, in the upper 16 bits of
// CRay::id, so tests that check identity pass a value of their own.
CCameraParam ParamsOf(const SyntheticCamera& camera, int cloudIndex = 1) {
    CCameraParam params;
    params.InitFromCameraModel(camera.Serial(), camera.Model());
    params.cloudIndex = cloudIndex;
    return params;
}

// Subtracts from w its part along the ray and measures what remains, the perpendicular offset.
// This holds only for a unit direction: one of length 2 would subtract four times the right
// amount.
double MissDistance(const CRay& ray, const Eigen::Vector3d& point) {
    const Eigen::Vector3d origin(ray.origin[0], ray.origin[1], ray.origin[2]);
    const Eigen::Vector3d direction(ray.direction[0], ray.direction[1], ray.direction[2]);
    const Eigen::Vector3d w = point - origin;
    return (w - w.dot(direction) * direction).norm();
}

class RayThroughLens : public testing::TestWithParam<LensModel> {};

// The ray of a marker's image passes through the marker, whichever lens model
// the camera model selects.
TEST_P(RayThroughLens, PassesThroughTheImagedMarker) {
    const SyntheticCamera camera(4711, Intrinsics::Typical(GetParam()), {2.5, 2.2, -3.5}, {0, 1, 0});
    const CCameraParam params = ParamsOf(camera, 3);
    ASSERT_EQ(1, params.valid);
    // Here 1 stands for the polynomial lens; the modelFlag that SetEngine2Cameras fills for the
    // second engine runs the other way, with 1 for division.
    EXPECT_EQ(GetParam() == LensModel::Polynomial ? 1 : 0, params.distortionModelFlag);
    SyntheticScene::Random random(3);
    int checked = 0;
    for (int i = 0; i < 500; ++i) {
        const Eigen::Vector3d marker(random.Uniform(-1.5, 1.5), random.Uniform(0, 2), random.Uniform(-1.5, 1.5));
        const auto pixel = camera.Project(marker);
        // A marker the camera does not image yields no pixel and is skipped; the count after the
        // loop keeps the test from passing with few or no rays checked.
        if (!pixel) continue;
        CRay ray;
        ray.Set(C2DPoint(0x50007, float(pixel->x()), float(pixel->y()), 4), params);
        ASSERT_LT(MissDistance(ray, marker), 2e-4) << "pixel " << pixel->transpose();
        EXPECT_NEAR(1.0, std::hypot(ray.direction[0], ray.direction[1], ray.direction[2]), 1e-6);
        ++checked;
    }
    EXPECT_GT(checked, 200);
}

INSTANTIATE_TEST_SUITE_P(BothLensModels, RayThroughLens,
                         testing::Values(LensModel::Division, LensModel::Polynomial),
                         [](const testing::TestParamInfo<LensModel>& info) {
                             // The returned text becomes part of the test's name, so it must be
                             // unique and hold only letters, digits or underscores.
                             return info.param == LensModel::Division ? "Division" : "Polynomial";
                         });

TEST(CRay, CarriesIdentityAndCameraOfItsPoint) {
    const SyntheticCamera camera(77, Intrinsics::Typical(LensModel::Division), {0, 1, -4}, {0, 1, 0});
    const CCameraParam params = ParamsOf(camera, 5);
    CRay ray;
    // The point's id packs label 3 in the upper 16 bits and object number 9 in the lower.
    C2DPoint point(0x00030009, 600.0f, 500.0f, 7);
    point.area = 12.5f;
    ray.Set(point, params);
    // The ray's own id keeps object 9 but has camera number 5 where the point has its label,
    // giving 327689; Label() still reads 3 from the point.
    EXPECT_EQ((5 << 16) | 9, ray.id);
    EXPECT_EQ(5, ray.CameraNumber());
    EXPECT_EQ(3, ray.Label());
    EXPECT_EQ(77, ray.cameraSerial);
    EXPECT_EQ(7, ray.point.age);
    EXPECT_FLOAT_EQ(12.5f, ray.point.area);
    EXPECT_FLOAT_EQ(-4.0f, ray.origin[2]);

    CRay sameImage = ray, otherCamera = ray;
    // Relabelling must not change a ray's identity, since labels are reassigned while the image
    // stays the same; the camera serial does count.
    sameImage.point.SetLabel(9);
    otherCamera.cameraSerial = 78;
    EXPECT_TRUE(ray.IsSameRay(sameImage));
    EXPECT_FALSE(ray.IsSameRay(otherCamera));
}

// Scales the direction to unit length, which the distances and angles below rely on. A zero
// direction would divide by zero and give NaN.
CRay MakeRay(float ox, float oy, float oz, float dx, float dy, float dz) {
    CRay ray;
    const float length = std::hypot(dx, dy, dz);
    ray.origin[0] = ox, ray.origin[1] = oy, ray.origin[2] = oz;
    ray.direction[0] = dx / length, ray.direction[1] = dy / length, ray.direction[2] = dz / length;
    return ray;
}

TEST(CRay, ClosestPointOfCrossingAndParallelRays) {
    const CRay a = MakeRay(0, 0, 0, 1, 0, 0);
    // Ray a runs along x and b passes it at x = 2, half a unit higher in z. The return value is
    // the distance along a, and p lies on a itself: its z is 0, not the 0.25 of a midpoint.
    const CRay b = MakeRay(2, -1, 0.5f, 0, 1, 0);
    float p[3];
    EXPECT_FLOAT_EQ(2.0f, a.ClosestPoint(b, p));
    EXPECT_FLOAT_EQ(2.0f, p[0]);
    EXPECT_FLOAT_EQ(0.0f, p[2]);
    EXPECT_NEAR(3.1415927f / 2, a.Angle(b), 1e-6);

    // Directions whose squared cross product is below 1e-6: t = 0 at the origin.
    const CRay c = MakeRay(5, 5, 5, 1, 0.0005f, 0);
    // The nines show that the call writes the point even in the parallel case. The squared cross
    // product here is about 2.5e-7.
    float q[3] = {9, 9, 9};
    EXPECT_EQ(0.0f, a.ClosestPoint(c, q));
    EXPECT_EQ(0.0f, q[0]);
    EXPECT_EQ(0.0f, q[1]);
    EXPECT_TRUE(a.IsParallelTo(c));
    EXPECT_EQ(0.0f, a.Angle(a));  // a dot product rounded past 1 gives no NaN
}

// Nearly parallel rays put their "closest points" at the origin; with no length
// and no angle limit they used to meet there and make phantom points.
TEST(CRay, NearlyParallelRaysNeverMeet) {
    const CRay a = MakeRay(0.001f, 0, 0, 0, 0, 1);
    const CRay b = MakeRay(-0.001f, 0, 0, 0.0001f, 0, 1);
    RayLimits noLimits;
    // The origins are only 0.002 apart, so the distance limit alone would accept them, although
    // the lines really cross about 20 units away. The squared cross product, about 1e-8, is what
    // must rule the pair out.
    noLimits.distance = 0.02f;
    float midpoint[3], tr, ts;
    EXPECT_FALSE(RaysMeet(a, b, noLimits, midpoint, tr, ts));
}

TEST(CRay, ProjectGivesFootOfPerpendicular) {
    const CRay a = MakeRay(1, 1, 1, 0, 0, 1);
    const float X[3] = {1.5f, 1, 4};
    float foot[3];
    // From the origin to X is (0.5, 0, 3), whose part along the z direction is 3, so the foot is
    // (1, 1, 4).
    EXPECT_FLOAT_EQ(3.0f, a.Project(X, foot));
    EXPECT_FLOAT_EQ(1.0f, foot[0]);
    EXPECT_FLOAT_EQ(4.0f, foot[2]);
}

TEST(CRay, FastSqrtByItsBits) {
    for (float v : {1.0f, 2.0f, 0.25f, 100.0f, 12345.0f}) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
        // Shifting the bits right halves the exponent, and the two constants restore its bias. For
        // 4.0, 0x40800000 becomes 0x40000000, then 0x20000000, then 0x40000000, which is 2.0.
        EXPECT_EQ(std::bit_cast<float>(((bits - 0x800000u) >> 1) + 0x20000000u), FastSqrt(v));
        // Between powers of four the estimate runs high: 2.0 gives 1.5 instead of 1.414, about 6
        // percent, hence the 7 percent margin.
        EXPECT_NEAR(std::sqrt(v), FastSqrt(v), 0.07 * std::sqrt(v));
    }
    EXPECT_EQ(1.0f, FastSqrt(1.0f));
    EXPECT_EQ(2.0f, FastSqrt(4.0f));
}

// The diameter seen through a marker image's area matches the ball the scene drew.
TEST(CRay, MarkerDiameterFromTheImageArea) {
    const SyntheticCamera camera(1, Intrinsics::Typical(LensModel::Polynomial), {0, 1.2, -4}, {0, 1, 0});
    const CCameraParam params = ParamsOf(camera);
    const Eigen::Vector3d marker(0.3, 1.1, 0.2);
    const double diameter = 0.02;
    const auto pixel = camera.Project(marker);
    ASSERT_TRUE(pixel);
    const double radius = camera.ImageRadius(marker, diameter / 2);
    C2DPoint point(1, float(pixel->x()), float(pixel->y()), 0);
    point.area = float(3.14159265 * radius * radius);
    CRay ray;
    ray.Set(point, params);
    const float X[3] = {0.3f, 1.1f, 0.2f};
    EXPECT_NEAR(diameter, ray.MarkerDiameter(X, params), diameter * 0.1);
    // Twice the squared radius, with the estimated square root.
    const float half = float(diameter / 2);
    EXPECT_NEAR(2 * half * half, ray.MarkerSizeMeasure(X, params), 2 * half * half * 0.2);
    point.area = 0;
    // The ray holds its own copy of the point, so a changed area takes effect only after another
    // Set. An area of zero gives a diameter of zero.
    ray.Set(point, params);
    EXPECT_EQ(0.0f, ray.MarkerDiameter(X, params));
}

// Sets the label in the point's id, where Label() reads it, and leaves the ray's own id alone. The
// caller must hand the new ray to an owner.
CRay* LabelledRay(int label) {
    auto* ray = new CRay();
    ray->point.id = (label << 16) | 1;
    return ray;
}

TEST(CRaySet, SortByLabelPutsEveryLabelAtItsPosition) {
    CRaySet set(true);
    CRay* three = LabelledRay(3);
    CRay* one = LabelledRay(1);
    CRay* none = LabelledRay(0);
    set.Add(three);
    set.Add(one);
    set.Add(none);
    // Label 3 lies past the three entries, so the set grows to four and ray three swaps with the
    // new empty slot, leaving null at 0. The unlabelled ray stays at 2.
    set.SortByLabel();
    ASSERT_EQ(4, set.GetSize());
    EXPECT_EQ(nullptr, set[0]);
    EXPECT_EQ(one, set[1]);
    EXPECT_EQ(none, set[2]);
    EXPECT_EQ(three, set[3]);

    // Two rays with one label: the one already at the position keeps it; the
    // other stays where it is.
    CRaySet twice(true);
    CRay* first = LabelledRay(1);
    CRay* second = LabelledRay(1);
    twice.Add(first);
    twice.Add(second);
    twice.SortByLabel();
    ASSERT_EQ(2, twice.GetSize());
    EXPECT_EQ(first, twice[0]);
    EXPECT_EQ(second, twice[1]);
}

// The walk that reads each label from its ray as it goes: what SortByLabel,
// which reads the labels up front, must equal.
void PlainSortByLabel(std::vector<CRay*>& data) {
    std::size_t i = 0;
    while (i < data.size()) {
        CRay* ray = data[i];
        const int label = ray != nullptr ? ray->Label() : 0;
        const std::size_t at = std::size_t(label);
        // A ray stays put if it is unlabelled, already in place, or its position is held by a ray
        // with the same label. Without that last case two equal labels would swap forever.
        if (ray == nullptr || label == 0 || at == i ||
            (at < data.size() && data[at] != nullptr && data[at]->Label() == label)) {
            ++i;
            continue;
        }
        if (at >= data.size()) data.resize(std::max(i, at) + 1, nullptr);
        // The index does not advance after a swap, because the ray just brought to i may need
        // moving too. Each swap settles one ray for good, so the walk ends.
        std::swap(data[i], data[at]);
    }
}

// Sets of every size up to 40 with labels past the end, repeated labels,
// unlabelled rays and holes, in many orders.
TEST(CRaySet, SortByLabelEqualsThePlainWalk) {
    std::mt19937 random(7);
    std::vector<std::unique_ptr<CRay>> store;
    for (int round = 0; round < 400; ++round) {
        const int n = int(random() % 41);
        CRaySet set(false);
        std::vector<CRay*> plain;
        for (int k = 0; k < n; ++k) {
            CRay* ray = nullptr;
            if (random() % 8 != 0) {
                // Labels run from 0 to 59 while sets hold at most 40 entries, so some force
                // growth; the second factor makes about a quarter of the rays unlabelled. The
                // store owns the rays, letting both containers hold the same pointers for
                // comparison.
                store.push_back(std::unique_ptr<CRay>(LabelledRay(int(random() % 60) * int(random() % 4 != 0))));
                ray = store.back().get();
            }
            set.Add(ray);
            plain.push_back(ray);
        }
        set.SortByLabel();
        PlainSortByLabel(plain);
        ASSERT_EQ(int(plain.size()), set.GetSize()) << "round " << round;
        for (int k = 0; k < set.GetSize(); ++k) ASSERT_EQ(plain[std::size_t(k)], set[k]) << "round " << round;
    }
}

TEST(CRaySet, CountSharedAndResetLeftover) {
    CRaySet a(true), b(false);
    for (int i = 0; i < 3; ++i) {
        auto* ray = LabelledRay(i + 1);
        // LabelledRay leaves the ray's id unset, so distinct ids are given here along with a
        // common camera serial before rays are counted as shared.
        ray->id = i;
        ray->cameraSerial = 10;
        a.Add(ray);
    }
    b.Add(a[2]);
    b.Add(a[0]);
    EXPECT_EQ(2, a.CountShared(b));
    // Resetting clears the labels 1 to 3 but keeps object number 1 in the lower half of the
    // point's id, and stores the argument as the ray's distance.
    a.ResetLeftover(8.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, a[i]->Label());
        EXPECT_EQ(1, a[i]->point.ObjectNumber());
        EXPECT_EQ(8.0f, a[i]->distance);
    }
}

}  // namespace
