/*
 * Checks how a Label packs kind, group number and index into a UID, how it is rebuilt from one,
 * and how its full name is joined.
 */
#include "mocapcore/Label.h"

#include <gtest/gtest.h>

using namespace MoCapCore;

namespace {

TEST(Label, DefaultLabelIsTheTagAlone) {
    Label l;
    EXPECT_EQ(l.ID(), UID(kLegacyTag, 0));
    EXPECT_EQ(l.Kind(), 0);
    EXPECT_TRUE(l.FullName().empty());
}

TEST(Label, IdentifierPacksGroupNumberAndIndex) {
    Label l("RBody1", "M3", 1, 1234, 2);
    EXPECT_EQ(l.ID().high, kLegacyTag | 1);
    EXPECT_EQ(static_cast<std::uint64_t>(l.ID().low), (std::uint64_t{1234} << 32) | 2);
    // -2 becomes FFFFFFFE and -1 becomes FFFFFFFF; a sign-extended index would overwrite the group
    // number's half.
    Label negative("G", "N", 1, -2, -1);
    EXPECT_EQ(static_cast<std::uint64_t>(negative.ID().low), 0xFFFFFFFEFFFFFFFFull);
}

TEST(Label, FromIdentifierRoundTripsLegacyAndFallsBackOtherwise) {
    Label original("Skel", "Hip", 1, 77, 5);
    Label back = Label::FromID("Skel", "Hip", original.ID());
    EXPECT_EQ(back, original);

    // Without the legacy tag the names passed in are dropped too, leaving a default label.
    Label other = Label::FromID("Skel", "Hip", UID(5, 6));
    EXPECT_EQ(other, Label());
    EXPECT_TRUE(other.Name().empty());
}

TEST(Label, FullNameJoinsWithADashOnlyWhenBothPartsExist) {
    EXPECT_EQ(Label("RBody1", "", 1, 0, 0).FullName(), "RBody1");
    EXPECT_EQ(Label("", "M1", 1, 0, 0).FullName(), "M1");
    EXPECT_EQ(Label("RBody1", "M1", 1, 0, 0).FullName(), "RBody1-M1");
}

}  // namespace
