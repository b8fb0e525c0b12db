/*
 * Pins down the order of identifiers that have a signed high and low half, the uniqueness of new
 * ones, and the packing of a legacy kind and number into the two halves. The high half carries
 * kLegacyTag combined with the kind, the low half the number split in two. Each packed case is
 * read back both as a whole number and through the decoder, so a change to one side of the format
 * fails here.
 */
#include "mocapcore/UID.h"

#include <gtest/gtest.h>

#include <set>

using namespace MoCapCore;

namespace {

TEST(UID, OrderingComparesSignedHighThenLow) {
    EXPECT_TRUE(UID(-1, 5) < UID(0, 0));
    EXPECT_TRUE(UID(1, -3) < UID(1, 2));
    EXPECT_FALSE(UID(1, 2) < UID(1, 2));
    EXPECT_EQ(UID(1, 2), UID(1, 2));
    EXPECT_NE(UID(1, 2), UID(2, 1));
}

TEST(UID, NewIdentifiersAreDistinctAndNotLegacy) {
    std::set<UID> seen;
    for (int i = 0; i < 1000; ++i) {
        UID id = NewUID();
        EXPECT_FALSE(IsLegacyID(id));
        EXPECT_FALSE(id.IsZero());
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(UID, LegacyNumberPacking) {
    struct Case {
        int kind;
        std::int32_t number;
        std::uint64_t low;
    };
    // A number is split into its low 16 bits and the sign-extended rest, which sits 32 bits up:
    // 70000 = 1 * 65536 + 4464, and -70000 = -2 * 65536 + 61072, giving 0xFFFFFFFE above 0xEE90.
    const Case cases[] = {
        {1, 70000, (std::uint64_t{1} << 32) | 4464},
        {2, -1, 0xFFFFFFFF0000FFFFull},
        {0, 0, 0},
        {3, 65535, 0xFFFF},
        {1, -70000, 0xFFFFFFFE0000EE90ull},
    };
    for (const Case& c : cases) {
        UID id = MakeLegacyID(c.kind, c.number);
        EXPECT_EQ(id.high, kLegacyTag | c.kind);
        EXPECT_EQ(static_cast<std::uint64_t>(id.low), c.low) << c.number;
        EXPECT_TRUE(IsLegacyID(id));
        EXPECT_EQ(LegacyIDValue(id), c.number);
        int kind = -1;
        std::uint32_t upper = 0, lower = 0;
        ASSERT_TRUE(DecodeLegacyID(id, kind, upper, lower));
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(upper, static_cast<std::uint32_t>(c.low >> 32));
        EXPECT_EQ(lower, static_cast<std::uint32_t>(c.low));
    }
}

TEST(UID, LegacyRecognitionStopsAtKindSixteen) {
    EXPECT_TRUE(IsLegacyID(UID(kLegacyTag + 15, 0)));
    EXPECT_FALSE(IsLegacyID(UID(kLegacyTag + 16, 0)));
    EXPECT_FALSE(IsLegacyID(UID(kLegacyTag - 1, 0)));
    int kind = 0;
    std::uint32_t upper = 0, lower = 0;
    ASSERT_TRUE(DecodeLegacyID(UID(kLegacyTag + 15, 0), kind, upper, lower));
    EXPECT_EQ(kind, 15);
}

TEST(UID, DecodersLeaveOutputsUntouchedForOtherIdentifiers) {
    UID plain(0x1234, 0x0000000500000007);
    int kind = 42;
    std::uint32_t upper = 43, lower = 44;
    EXPECT_FALSE(DecodeLegacyID(plain, kind, upper, lower));
    EXPECT_FALSE(DecodeLegacyIDNumbers(plain, upper, lower));
    EXPECT_EQ(kind, 42);
    EXPECT_EQ(upper, 43u);
    EXPECT_EQ(lower, 44u);
    // Without the tag the result is just the low 32 bits; joining the halves would give 5 * 65536
    // + 7 = 327687.
    EXPECT_EQ(LegacyIDValue(plain), 7);
}

}  // namespace
