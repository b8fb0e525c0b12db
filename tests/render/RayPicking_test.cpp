/*
 * Shoots rays at one triangle in the plane z = 2 and checks both the yes or no answer and the
 * point of the hit. The direction need not have unit length, edges and corners count as hits, and
 * a plane behind the origin counts as a miss.
 */
#include "render/RayPicking.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using V3 = std::array<float, 3>;

TEST(RayTriangleIntersect, HitsInsideAndOnEdgesMissesOutsideBehindAndDegenerate) {
    // A triangle in the plane z = 2.
    const V3 a{0, 0, 2}, b{1, 0, 2}, c{0, 1, 2};
    struct Case {
        const char* name;
        V3 origin, direction;
        bool hit;
        V3 point;
    };
    // The long edge is x + y = 1. The slanted ray reaches z = 2 after two direction lengths, at
    // (0.5, 0.5, 2), exactly on it; (0.6, 0.6) sums to 1.2 and lies outside.
    const Case cases[] = {
        {"straight through the inside", {0.2f, 0.2f, 0}, {0, 0, 1}, true, {0.2f, 0.2f, 2}},
        {"slanted, unnormalised direction", {0, 0, 0}, {0.25f, 0.25f, 1}, true, {0.5f, 0.5f, 2}},
        {"from the far side", {0.2f, 0.2f, 5}, {0, 0, -3}, true, {0.2f, 0.2f, 2}},
        {"through a corner", {1, 0, 0}, {0, 0, 1}, true, {1, 0, 2}},
        {"beyond the long edge", {0.6f, 0.6f, 0}, {0, 0, 1}, false, {}},
        {"left of the triangle", {-0.1f, 0.5f, 0}, {0, 0, 1}, false, {}},
        {"triangle behind the origin", {0.2f, 0.2f, 3}, {0, 0, 1}, false, {}},
        {"origin in the triangle's plane, beside it", {-1, -1, 2}, {0, 0.1f, 1}, false, {}},
        {"origin in the triangle's plane, ray across it", {-1, 0.2f, 2}, {1, 0, 0.01f}, false, {}},
    };
    for (const Case& c0 : cases) {
        // No expected point has a coordinate of -9, so a hit that writes nothing fails.
        float hit[3] = {-9, -9, -9};
        const bool found = RayTriangleIntersect(hit, a.data(), b.data(), c.data(), c0.origin.data(), c0.direction.data());
        EXPECT_EQ(c0.hit, found) << c0.name;
        if (c0.hit && found) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(c0.point[k], hit[k], 1e-5f) << c0.name;
        }
    }
    // Either winding of the corners gives the same answers.
    float hit[3];
    const V3 origin{0.2f, 0.2f, 0}, down{0, 0, 1}, outside{0.6f, 0.6f, 0};
    EXPECT_TRUE(RayTriangleIntersect(hit, a.data(), c.data(), b.data(), origin.data(), down.data()));
    EXPECT_FALSE(RayTriangleIntersect(hit, a.data(), c.data(), b.data(), outside.data(), down.data()));
    // Three corners on a line have no plane: never a hit.
    const V3 p{0, 0, 2}, q{1, 1, 2}, r{2, 2, 2};
    EXPECT_FALSE(RayTriangleIntersect(hit, p.data(), q.data(), r.data(), origin.data(), down.data()));
}

}  // namespace
