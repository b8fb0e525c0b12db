/*
 * Checks how a rotation channel blends quaternions, fills gaps and behaves without keys. Expected
 * rotations are turns about the Z axis, so an interpolated result can be compared with a simple
 * fraction of the angle. Rotations are compared by angular distance where the sign of the
 * quaternion doesn't matter.
 */
#include "mocapcore/QuaternionChannel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace MoCapCore;

namespace {

using Quat = Eigen::Quaternion<float>;

Quat AboutZ(float radians) {
    return Quat(Eigen::AngleAxisf(radians, Eigen::Vector3f::UnitZ()));
}

TEST(QuaternionChannel, SlerpFollowsTheShorterArc) {
    QuaternionChannel ch(nullptr, kRotationChannel);
    const Quat a = AboutZ(0.0f);
    const Quat b = AboutZ(1.0f);
    Quat flipped = b;
    flipped.coeffs() = -b.coeffs();  // the same rotation, negative dot product with a
    const Quat half = ch.Interpolate(a, flipped, 0.5);
    EXPECT_NEAR(half.angularDistance(AboutZ(0.5f)), 0.0f, 1e-5);
    // The weight of the second quaternion is negated: the result stays near a.
    EXPECT_GT(half.w(), 0.9f);
}

TEST(QuaternionChannel, NearlyEqualRotationsBlendLinearly) {
    QuaternionChannel ch(nullptr, kRotationChannel);
    const Quat a = AboutZ(0.0f);
    Quat b = a;
    // Eigen stores the coefficients as x, y, z, w, so this nudges x. The angle between the two is
    // then too small for slerp, which divides by its sine; a linear blend gives 0.25 * 1e-8.
    b.coeffs() += Eigen::Vector4f(1e-8f, 0, 0, 0);
    const Quat mid = ch.Interpolate(a, b, 0.25);
    EXPECT_NEAR(mid.x(), 0.25f * 1e-8f, 1e-12f);
    EXPECT_NEAR(mid.w(), 1.0f, 1e-7f);
}

TEST(QuaternionChannel, FillInterpolatesRotationsAndFilterLeavesThem) {
    QuaternionChannel ch(nullptr, kRotationChannel);
    ch.SetKey(Key<Quat>(AboutZ(0.0f), 0));
    ch.SetKey(Key<Quat>(AboutZ(1.0f), 4));
    // The result counts gaps, not keys: one gap is filled with keys at frames 1, 2 and 3, making
    // five in all.
    EXPECT_EQ(ch.FillGaps({0, 4}, 2, 10), 1);
    ASSERT_EQ(ch.KeyCount(), 5);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(ch.Keys()[i].value.angularDistance(AboutZ(i / 4.0f)), 0.0f, 1e-5) << i;
    // A copy, so that the comparison below sees any change Filter makes to the channel's own keys.
    const auto before = ch.Keys();
    ch.Filter(FilterSettings(), {{0, 4}});
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(ch.Keys()[i].value.coeffs(), before[i].value.coeffs());
}

TEST(QuaternionChannel, AChannelWithoutKeysReportsTheIdentity) {
    QuaternionChannel ch(nullptr, kRotationChannel);
    bool exact = true;
    EXPECT_EQ(ch.ValueAtFrame(3, exact).coeffs(), Quat::Identity().coeffs());
    EXPECT_EQ(ch.ComponentCount(), 4);
}

}  // namespace
