/*
 * Checks the low-pass filter in two layers: the coefficients and end padding it is built from, and
 * its effect on whole runs of position keys. The design test compares filter sections with known
 * values, and the padding test works on a raw buffer. The remaining tests filter key lists in
 * place and look at which values change, while short runs and an unsupported order must come
 * through untouched.
 */
#include "mocapcore/ButterworthFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace MoCapCore;

namespace {

using PKey = Key<Vector3<float>>;

struct DesignCase {
    const char* name;
    int order;
    std::vector<FilterSection> sections;
};

// GoogleTest finds this by name and uses it to show the case in failure messages.
void PrintTo(const DesignCase& c, std::ostream* os) {
    *os << c.name;
}

class ButterworthDesign : public ::testing::TestWithParam<DesignCase> {};

TEST_P(ButterworthDesign, GivesTheKnownSectionsAt120And15) {
    const DesignCase& c = GetParam();
    ButterworthFilter f;
    // Design takes half of the listed order: 6 gives 3, which needs a second-order section and a
    // first-order one, while 2 gives 1 and a single section.
    f.Design(c.order / 2, 120.0, 15.0);
    ASSERT_EQ(f.Sections().size(), c.sections.size());
    for (std::size_t i = 0; i < c.sections.size(); ++i) {
        const FilterSection& got = f.Sections()[i];
        const FilterSection& want = c.sections[i];
        EXPECT_NEAR(got.a1, want.a1, 1e-7) << i;
        EXPECT_NEAR(got.a2, want.a2, 1e-7) << i;
        EXPECT_NEAR(got.b0, want.b0, 1e-7) << i;
        EXPECT_NEAR(got.b1, want.b1, 1e-7) << i;
        EXPECT_NEAR(got.b2, want.b2, 1e-7) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ButterworthDesign,
    ::testing::Values(
        DesignCase{"Order6",
                   6,
                   {{1, -1.0448155, 0.47759225, 0.063378688, 0.031689344, 0.031689344},
                    {1, -0.41421356, 0, 1, 0, 1}}},
        DesignCase{
            "Order4", 4, {{1, -0.94280904, 0.33333333, 0.19526215, 0.097631073, 0.097631073}}},
        DesignCase{"Order2", 2, {{1, -0.41421356, 0, 0.29289322, 0, 0.29289322}}}),
    [](const ::testing::TestParamInfo<DesignCase>& info) { return std::string(info.param.name); });

TEST(ButterworthFilter, PaddingReflectsAndFoldsShortRuns) {
    // Six padding slots on each side of the four samples, so the run itself starts at index 6.
    std::vector<float> a(4 + 12, 0.0f);
    const float run[] = {10, 11, 13, 16};
    for (int i = 0; i < 4; ++i) a[6 + i] = run[i];
    ButterworthFilter::PadEnds(a.data(), 4, 6);
    // Next to the run the samples are mirrored through its first value: 2*10 - 11 = 9 and 2*10 -
    // 13 = 7. Four samples give no more than that, so farther out the path turns at the other end
    // and goes on with 16, 19, 21, 10.
    EXPECT_EQ(std::vector<float>(a.begin(), a.begin() + 6),
              (std::vector<float>{10, 21, 19, 16, 7, 9}));
    EXPECT_EQ(std::vector<float>(a.begin() + 10, a.end()),
              (std::vector<float>{19, 21, 10, 9, 7, 16}));
}

TEST(ButterworthFilter, ShortRunsAndUnsupportedOrdersAreLeftAlone) {
    std::vector<PKey> three{PKey({0, 0, 0}, 0), PKey({5, 0, 0}, 1), PKey({0, 0, 0}, 2)};
    ButterworthFilter::ApplyToVector3Keys(FilterSettings(), three);
    EXPECT_EQ(three[1].value.x, 5.0f);

    std::vector<PKey> four{PKey({0, 0, 0}, 0), PKey({5, 0, 0}, 1), PKey({0, 0, 0}, 2),
                           PKey({5, 0, 0}, 3)};
    FilterSettings odd;
    odd.Order = 3;
    ButterworthFilter::ApplyToVector3Keys(odd, four);
    EXPECT_EQ(four[1].value.x, 5.0f);
    // The same four keys do change with the default settings, so it was the order and not the
    // length that stopped the call above.
    ButterworthFilter::ApplyToVector3Keys(FilterSettings(), four);
    EXPECT_NE(four[1].value.x, 5.0f);
    EXPECT_EQ(four[3].frame, 3);
}

TEST(ButterworthFilter, AStandingMarkerComesBackUnchanged) {
    std::vector<PKey> keys;
    for (int f = 0; f < 30; ++f) keys.push_back(PKey({1.5f, -2.0f, 0.25f}, f));
    ButterworthFilter::ApplyToVector3Keys(FilterSettings(), keys);
    // The first and last keys are compared too, so a filter that started from zero instead of from
    // padded ends would fail here.
    for (const PKey& k : keys) {
        EXPECT_NEAR(k.value.x, 1.5f, 1e-4);
        EXPECT_NEAR(k.value.y, -2.0f, 1e-4);
        EXPECT_NEAR(k.value.z, 0.25f, 1e-4);
    }
}

TEST(ButterworthFilter, KeepsSlowMotionAndRemovesFastJitter) {
    std::vector<PKey> keys;
    for (int f = 0; f < 240; ++f) {
        const float slow = std::sin(2.0f * 3.14159265f * 1.0f * f / 120.0f);  // 1 Hz
        const float jitter = (f % 2 ? 0.2f : -0.2f);                          // 60 Hz
        keys.push_back(PKey({slow + jitter, 0, 0}, f));
    }
    ButterworthFilter::ApplyToVector3Keys(FilterSettings(), keys);
    // Leaves out 20 frames at each end, where padding shapes the result. The tolerance also rules
    // out a delay: one frame late at 1 Hz is an error of about 2*pi/120 = 0.05 where the sine is
    // steepest.
    for (int f = 20; f < 220; ++f) {
        const float slow = std::sin(2.0f * 3.14159265f * 1.0f * f / 120.0f);
        EXPECT_NEAR(keys[static_cast<std::size_t>(f)].value.x, slow, 0.02f) << f;
    }
}

}  // namespace
