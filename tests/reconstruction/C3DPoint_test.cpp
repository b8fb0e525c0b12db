/*
 * Builds points from rays aimed at known positions, runs one operation on them and reads back the
 * ray counts, the positions and what remains in the working sets. Rays reach a point in two ways:
 * through working sets, one per camera, from which the build and leftover passes draw, or directly
 * through the point's constructor when a test needs an exact conflict. The operations on shared,
 * duplicate and weakly supported rays are each set up so that a single rule decides the outcome.
 * The later tests cover the reuse of point storage and compare three triangulations of the same
 * rays, where even the order of the float sums matters.
 */
#include "reconstruction/C3DPoint.h"

#include "reconstruction/CPointCloudManager.h"
#include "tests/reconstruction/RayFactory.h"
#include "tests/reconstruction/ReconstructionScene.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using ReconstructionTest::Limits;
using ReconstructionTest::RayFactory;
using ReconstructionTest::Working;

// The common target of most rays here. Rays from different cameras that are aimed at it meet close
// to it, so a point built from them has to land on these coordinates within a small tolerance.
const float kMarker[3] = {0.1f, 0.5f, -0.2f};

// Two rays form one pair, so the point is the midpoint of that pair's two closest points and
// nothing is averaged over several pairs.
TEST(C3DPoint, TwoRaysMakeAPointAtTheMidpointWithoutRetriangulation) {
    RayFactory f;
    auto working = Working(2);
    CRay* a = f.Ray(1, kMarker, 1, 0, 0.004f);
    CRay* b = f.Ray(2, kMarker);
    (*working)[0]->Add(a);
    (*working)[1]->Add(b);
    C3DPointSet points;
    EXPECT_EQ(1, points.BuildFromPairs(*working, Limits(0.01f)));
    // The expected position comes from the rays' own closest points, P on one ray and Q on the
    // other, and not from kMarker, because the rays need not cross exactly there.
    float P[3], Q[3];
    a->ClosestPoint(*b, P);
    b->ClosestPoint(*a, Q);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ((P[i] + Q[i]) / 2, points[0]->position[i]);
    EXPECT_EQ(1, points[0]->id);
    EXPECT_GT(a->distance, 2.0f);
    // The point is pushed 1 off its place so that the next call would visibly pull it back if it
    // accepted a single pair as enough. The shift has to survive.
    points[0]->position[0] += 1.0f;
    points[0]->Triangulate(0.01f, 0.0f);  // one pair is not enough to move it
    EXPECT_FLOAT_EQ((P[0] + Q[0]) / 2 + 1.0f, points[0]->position[0]);
}

// Each pair that meets becomes a point of its own, and a ray may serve several pairs: cameras 1-2,
// 1-3 and 2-3 give three points. Folding them together is left to MergeClose.
TEST(C3DPoint, PairsOfThreeRaysFoldIntoOnePoint) {
    RayFactory f;
    auto working = Working(3);
    for (int c = 0; c < 3; ++c) (*working)[c]->Add(f.Ray(c + 1, kMarker));
    C3DPointSet points;
    EXPECT_EQ(3, points.BuildFromPairs(*working, Limits(0.01f)));
    // The three points lie practically on one spot, well within the merge distance of 0.02.
    // Together they list six rays but only three different ones, so a merged count of 3 also shows
    // that a shared ray is not entered twice.
    points.MergeClose(0.02f, 0.01f, 0.0f, 0);
    ASSERT_EQ(1, points.GetSize());
    EXPECT_EQ(3, points[0]->RayCount());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(kMarker[i], points[0]->position[i], 1e-4);
}

// One accepted case comes first, then each case breaks a single limit, so a failing line tells
// which limit is no longer respected.
TEST(C3DPoint, PairsTestAngleAndLength) {
    RayFactory f;
    CRay* a = f.Ray(1, kMarker);
    CRay* b = f.Ray(2, kMarker);  // 0.7 rad apart around the circle
    float midpoint[3], tr, ts;
    // The angle between the rays lies between 0.3 and 1.2, so the same pair passes with the first
    // minimum and fails with the second.
    EXPECT_TRUE(RaysMeet(*a, *b, Limits(0.01f, 0.3f), midpoint, tr, ts));
    EXPECT_FALSE(RaysMeet(*a, *b, Limits(0.01f, 1.2f), midpoint, tr, ts));  // angle below the minimum
    // The meeting point is farther than 2 and nearer than 5 along the rays. A maximum length of 2
    // therefore refuses the pair, and so does a minimum of 5 below.
    RayLimits shortRays = Limits(0.01f);
    shortRays.maximumLength = 2.0f;
    EXPECT_FALSE(RaysMeet(*a, *b, shortRays, midpoint, tr, ts));
    RayLimits longRays = Limits(0.01f);
    longRays.minimumLength = 5.0f;
    EXPECT_FALSE(RaysMeet(*a, *b, longRays, midpoint, tr, ts));
    // This target is 0.4 from kMarker in x, so the rays pass each other by more than the 0.01
    // allowed.
    const float elsewhere[3] = {0.5f, 0.5f, -0.2f};
    EXPECT_FALSE(RaysMeet(*a, *f.Ray(2, elsewhere), Limits(0.01f), midpoint, tr, ts));
}

// The ray count decides here: four rays against two, with one ray in both points.
TEST(C3DPoint, ThePointWithTwoFewerRaysGivesUpTheSharedRay) {
    RayFactory f;
    CRay* shared = f.Ray(1, kMarker);
    C3DPointSet points;
    auto* strong = new C3DPoint(1, kMarker, shared, f.Ray(2, kMarker));
    strong->AddRay(f.Ray(3, kMarker));
    strong->AddRay(f.Ray(4, kMarker));
    auto* weak = new C3DPoint(2, kMarker, shared, f.Ray(5, kMarker));
    points.Add(strong);
    points.Add(weak);
    // There is no previous frame to compare with, hence the null. The losing point stays in the
    // set with its one remaining ray, so both pointers can still be read below.
    EXPECT_EQ(1, points.ResolveSharedRays(nullptr, 0.01f, 0.0f, 0));
    EXPECT_EQ(4, strong->RayCount());
    EXPECT_EQ(1, weak->RayCount());
    // Removing points is a separate step that has to follow the sharing step. With a minimum of
    // two rays, the point left with one goes and the one with four stays.
    points.DropWeakPoints(2, 0);
    ASSERT_EQ(1, points.GetSize());
    EXPECT_EQ(strong, points[0]);
}

// Both points hold two rays, so the ray count can't separate them and the age has to.
TEST(C3DPoint, TheYoungerOfTwoEqualPointsGivesUpTheSharedRay) {
    RayFactory f;
    CRay* shared = f.Ray(1, kMarker);
    C3DPointSet points;
    auto* old = new C3DPoint(1, kMarker, shared, f.Ray(2, kMarker));
    auto* young = new C3DPoint(2, kMarker, shared, f.Ray(3, kMarker));
    old->age = 5;
    young->age = 1;
    // The young point goes in first, so a rule that simply favoured the earlier entry in the set
    // would pick the wrong winner.
    points.Add(young);
    points.Add(old);
    points.ResolveSharedRays(nullptr, 0.01f, 0.0f, 0);
    EXPECT_EQ(2, old->RayCount());
    EXPECT_EQ(1, young->RayCount());
}

// Both points again hold two rays, but now a previous frame is given, and closeness to it outranks
// age.
TEST(C3DPoint, ThePointFartherFromThePreviousFrameGivesUpTheSharedRay) {
    RayFactory f;
    CRay* shared = f.Ray(1, kMarker);
    const float near[3] = {0.1f, 0.5f, -0.21f};
    C3DPointSet previous;
    // The previous point is at z = -0.21. The drifted point at z = 0.2 is 0.41 away from it, the
    // other at z = -0.2 only 0.01. The drifted one shares the previous point's id 1 and still
    // loses the ray.
    previous.Add(new C3DPoint(1, near, f.Ray(6, near), f.Ray(7, near)));
    C3DPointSet points;
    const float drifted[3] = {0.1f, 0.5f, 0.2f};
    auto* far = new C3DPoint(1, drifted, shared, f.Ray(2, kMarker));
    auto* close = new C3DPoint(2, kMarker, shared, f.Ray(3, kMarker));
    far->age = 9;  // older, but the distance rule comes first
    points.Add(far);
    points.Add(close);
    points.ResolveSharedRays(&previous, 0.01f, 0.0f, 0);
    EXPECT_EQ(1, far->RayCount());
    EXPECT_EQ(2, close->RayCount());
}

// The first camera's ray of a label is its seed. When the seed meets none of the others, the label
// yields no point, even if the remaining rays agree among themselves.
TEST(C3DPoint, LabelsPassEndsALabelWhoseSeedHasNoPartner) {
    RayFactory f;
    auto working = Working(3);
    const float elsewhere[3] = {1.0f, 0.2f, 0.8f};
    // Label 1: camera 1's ray points elsewhere; cameras 2 and 3 agree.
    (*working)[0]->Add(f.Ray(1, elsewhere, 1, 1));
    (*working)[1]->Add(f.Ray(2, kMarker, 1, 1));
    (*working)[2]->Add(f.Ray(3, kMarker, 1, 1));
    // Label 2: all three agree.
    (*working)[0]->Add(f.Ray(1, elsewhere, 2, 2));
    (*working)[1]->Add(f.Ray(2, elsewhere, 2, 2));
    (*working)[2]->Add(f.Ray(3, elsewhere, 2, 2));
    C3DPointSet points;
    // Only label 2 gives a point, so the count is 1 and the first point holds that label's three
    // rays.
    EXPECT_EQ(1, points.BuildFromLabels(*working, Limits(0.01f)));
    EXPECT_EQ(3, points[0]->RayCount());
    EXPECT_NEAR(elsewhere[0], points[0]->position[0], 1e-4);
    // The label-1 rays stay in the working sets, the empty slots are gone.
    for (int c = 0; c < 3; ++c) {
        // Two rays went into each camera's set and label 2 took one of them. The size is asserted
        // because the next line follows the pointer in slot 0.
        ASSERT_EQ(1, (*working)[c]->GetSize()) << c;
        EXPECT_EQ(1, (*working)[c]->GetAt(0)->Label());
    }
}

// A ray left in a working set joins an existing point if it passes close enough and is then taken
// out of the set.
TEST(C3DPoint, LeftoverRaysJoinTheNearestPointAlongThem) {
    RayFactory f;
    auto working = Working(3);
    // These are the same coordinates as kMarker, so the ray aimed here runs through the point and
    // is within the 0.01 distance. The other ray, aimed at (2, 2, 2), misses the point and has to
    // stay.
    const float behind[3] = {0.1f, 0.5f, -0.2f};
    C3DPointSet points;
    points.Add(new C3DPoint(1, kMarker, f.Ray(1, kMarker), f.Ray(2, kMarker)));
    CRay* leftover = f.Ray(3, behind, 4);
    (*working)[2]->Add(leftover);
    (*working)[2]->Add(f.Ray(3, std::array<float, 3>{2, 2, 2}.data(), 5));
    points.AssignLeftoverRays(*working, 0.01f, 0.0f, true);
    EXPECT_EQ(3, points[0]->RayCount());
    // A joining ray is appended, so it sits at index 2 behind the two rays the point was made
    // with.
    EXPECT_EQ(leftover, points[0]->RayAt(2));
    ASSERT_EQ(1, (*working)[2]->GetSize());
    EXPECT_EQ(5, (*working)[2]->GetAt(0)->point.ObjectNumber());
}

// Renumbering starts at a given index. From there on, a point's number is its index plus one, and
// its rays take that number as their label.
TEST(C3DPoint, RenumberLabelsTheRaysAndMeasuresTheirDistances) {
    RayFactory f;
    C3DPointSet points;
    CRay* a = f.Ray(1, kMarker, 3);
    CRay* b = f.Ray(2, kMarker, 8);
    a->point.age = 4;
    points.Add(new C3DPoint(7, kMarker, f.Ray(3, kMarker), f.Ray(4, kMarker)));
    points.Add(new C3DPoint(0x00050009, kMarker, a, b));
    points.Renumber(1);
    EXPECT_EQ(7, points[0]->id);  // before start: untouched
    // The upper 16 bits, here 5, are kept, and only the lower half changes from 9 to the new
    // number 2.
    EXPECT_EQ(0x00050002, points[1]->id);
    // A ray's id holds the label in the upper half and the object number in the lower half: label
    // 2 and object 3 give 131075. The object number survives the change.
    EXPECT_EQ((2 << 16) | 3, a->point.id);
    EXPECT_EQ((2 << 16) | 8, b->point.id);
    // Only ray a was given an age in this test, so the 4 found on b was carried over to it from a.
    EXPECT_EQ(4, b->point.age);
    // The distance is the straight length from the ray's origin to the point's position.
    const float expected = std::hypot(a->origin[0] - kMarker[0], a->origin[1] - kMarker[1], a->origin[2] - kMarker[2]);
    EXPECT_NEAR(expected, a->distance, 1e-5);
}

// Unlike DropWeakPoints, this call is given the working sets, so the rays of a removed point
// become available again. Camera 2's ray returns to the set at index 1 with its label cleared from
// 1 to 0, no longer tied to the removed point.
TEST(C3DPoint, DissolvedPointsReturnTheirRaysUnlabelled) {
    RayFactory f;
    auto working = Working(2);
    C3DPointSet points;
    points.Add(new C3DPoint(1, kMarker, f.Ray(1, kMarker, 1, 1), f.Ray(2, kMarker, 1, 1)));
    EXPECT_EQ(1, points.DissolveWeakPoints(3, 0, working.get()));
    EXPECT_EQ(0, points.GetSize());
    ASSERT_EQ(1, (*working)[1]->GetSize());
    EXPECT_EQ(0, (*working)[1]->GetAt(0)->Label());
}

TEST(C3DPoint, TopDiameterAverageOfTheThreeLargest) {
    struct Case {
        std::vector<float> diameters;
        float expected;
    };
    // The results fit three slots that all begin with the first diameter and that later, larger
    // ones push into. For 0.010 then 0.040 the slots end as 0.040, 0.010, 0.010, which average
    // 0.020. In the reverse order 0.010 never enters and the average stays 0.040, so the order of
    // adding matters.
    const Case cases[] = {{{0.010f, 0.020f, 0.030f, 0.040f}, 0.030f},
                          {{0.012f}, 0.012f},
                          {{0.010f, 0.040f}, (2 * 0.010f + 0.040f) / 3},
                          {{0.040f, 0.010f}, 0.040f},
                          {{0.0f, 0.0f}, 0.0f},
                          {{}, 0.0f}};
    RayFactory f;
    for (const Case& c : cases) {
        C3DPointSet points;
        for (float d : c.diameters) {
            auto* p = new C3DPoint(1, kMarker, f.Ray(1, kMarker), f.Ray(2, kMarker));
            p->diameter = d;
            points.Add(p);
        }
        EXPECT_NEAR(c.expected, points.TopDiameterAverage(), 1e-7) << c.diameters.size() << " diameters";
    }
}

// Two points join only if they are near each other and their rays together reach the minimum, here
// 4. In either case the other set ends up empty, as its points are absorbed or moved over.
TEST(C3DPoint, MergeJoinsNearPointsOnlyWithEnoughRays) {
    RayFactory f;
    const float apart[3] = {0.109f, 0.5f, -0.2f};  // 9 mm away
    {
        C3DPointSet mine, theirs;
        auto* p = new C3DPoint(1, kMarker, f.Ray(1, kMarker), f.Ray(2, kMarker));
        // The constructor takes two rays, so one is removed again to get a point with a single
        // ray. The same is done to q.
        p->rays.RemoveAt(1);
        auto* q = new C3DPoint(1, apart, f.Ray(3, apart), f.Ray(4, apart));
        q->rays.RemoveAt(1);
        mine.Add(p);
        theirs.Add(q);
        mine.Merge(4, 0.01f, theirs);
        EXPECT_EQ(2, mine.GetSize());  // 1 + 1 rays are fewer than 4
        EXPECT_EQ(0, theirs.GetSize());
    }
    {
        // Here 2 + 2 rays reach the minimum of 4 at the same position, so the first pair merges,
        // while the second incoming point is too far away and is added as it is.
        C3DPointSet mine, theirs;
        mine.Add(new C3DPoint(1, kMarker, f.Ray(1, kMarker), f.Ray(2, kMarker)));
        theirs.Add(new C3DPoint(1, kMarker, f.Ray(3, kMarker), f.Ray(4, kMarker)));
        theirs.Add(new C3DPoint(2, apart, f.Ray(5, std::array<float, 3>{1, 1, 1}.data()), f.Ray(6, std::array<float, 3>{1, 1, 1}.data())));
        // At x = 0.109 this point would be only 9 mm from the marker and within reach of the
        // merge. At x = 1.0 it is 0.9 away.
        theirs[1]->position[0] = 1.0f;
        mine.Merge(4, 0.01f, theirs);
        ASSERT_EQ(2, mine.GetSize());
        EXPECT_EQ(4, mine[0]->RayCount());
        EXPECT_EQ(0, theirs.GetSize());
    }
}

// A point keeps one ray per camera. Both points have a ray from camera 1, so of the four rays the
// keeper ends with three, and the absorbed point's camera 1 ray goes back to its working set
// instead of being lost.
TEST(C3DPoint, AbsorbReturningGivesBackTheDuplicateCameraRay) {
    RayFactory f;
    auto working = Working(3);
    CRay* mine = f.Ray(1, kMarker, 1);
    CRay* theirs = f.Ray(1, kMarker, 2);
    auto keeper = std::make_unique<C3DPoint>(1, kMarker, mine, f.Ray(2, kMarker));
    // This point is a local object and is read after the call, so absorbing has to empty it
    // without deleting it.
    C3DPoint other(2, kMarker, theirs, f.Ray(3, kMarker));
    keeper->AbsorbReturning(other, 0.01f, 0.0f, working.get());
    EXPECT_EQ(3, keeper->RayCount());
    EXPECT_EQ(0, other.RayCount());
    // The emptied list keeps its storage, which goes back to the pool with the
    // point (a freed one would leave the pool to be refilled from the heap).
    EXPECT_GT(other.rays.GetCapacity(), 0);
    ASSERT_EQ(1, (*working)[0]->GetSize());
    EXPECT_EQ(theirs, (*working)[0]->GetAt(0));
}

// Points come from a pool and their ray lists reuse storage: a point made after
// others were deleted (one of them past the pooled list's size) starts as a
// new one would, and its rays are only its own.
TEST(C3DPoint, APointFromThePoolStartsClean) {
    RayFactory f;
    // From the second round on, points can get storage that earlier rounds gave back, which a
    // single round would exercise less.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<C3DPoint>> points;
        for (int p = 0; p < 4; ++p) {
            points.push_back(std::make_unique<C3DPoint>(7, kMarker, f.Ray(1, kMarker), f.Ray(2, kMarker)));
            // The first point grows to 42 rays and the others to 5, so both an enlarged list and
            // small ones are given back.
            for (int r = 0; r < (p == 0 ? 40 : 3); ++r) points.back()->AddRay(f.Ray(3 + r, kMarker));
            points.back()->age = 9;
            points.back()->diameter = 0.02f;
        }
        // All four points are deleted here, before the next ones are made, so that their leftovers
        // (id 7, age 9, diameter 0.02) could show up if a field were not reset.
        points.clear();
        const C3DPoint fresh;
        EXPECT_EQ(0, fresh.RayCount());
        EXPECT_EQ(0, fresh.id);
        EXPECT_EQ(0, fresh.age);
        EXPECT_EQ(0.0f, fresh.diameter);
        EXPECT_EQ(0.0f, fresh.position[0]);
        CRay* a = f.Ray(5, kMarker);
        CRay* b = f.Ray(6, kMarker);
        // This point is allocated on the heap like the deleted ones, whereas the previous one was
        // a local object, so both ways of making a point are covered.
        auto made = std::make_unique<C3DPoint>(3, kMarker, a, b);
        ASSERT_EQ(2, made->RayCount());
        EXPECT_EQ(a, made->RayAt(0));
        EXPECT_EQ(b, made->RayAt(1));
        // Asking one past the last ray gives null and not a pointer left over from an earlier,
        // longer list.
        EXPECT_EQ(nullptr, made->RayAt(2));
        EXPECT_EQ(3, made->id);
    }
}

// The triangulation as a plain double loop over the ray pairs, each tested
// and met through the ray's own operations: what both forms of the triangulation are held to.
void ReferenceTriangulate(C3DPoint& point, float distance, float minimumAngle) {
    // With fewer than two rays there is no pair, and the position and distances stay as they were.
    const int n = point.RayCount();
    if (n < 2) return;
    float sum[3] = {};
    int accepted = 0;
    // The cosine falls as the angle grows, so an angle below the minimum shows as a cosine above
    // this value. A minimum of zero switches the test off.
    const float largestCosine = std::cos(minimumAngle);
    for (int i = 0; i < n; ++i) {
        CRay* r = point.RayAt(i);
        for (int j = i + 1; j < n; ++j) {
            CRay* s = point.RayAt(j);
            // Parallel rays have no unique closest points, so they are skipped before ClosestPoint
            // is called.
            if (r == nullptr || s == nullptr || r->IsParallelTo(*s)) continue;
            if (minimumAngle > 0.0f && r->Cosine(*s) > largestCosine) continue;
            float P[3], Q[3];
            const float tr = r->ClosestPoint(*s, P);
            const float ts = s->ClosestPoint(*r, Q);
            const float dx = P[0] - Q[0], dy = P[1] - Q[1], dz = P[2] - Q[2];
            if (dx * dx + dy * dy + dz * dz > distance * distance) continue;
            // Each accepted pair overwrites both distances, so a ray keeps the value from its last
            // accepted pair. Another loop order would leave other distances and round the sums
            // differently, which the bit comparison would report.
            r->distance = tr;
            s->distance = ts;
            for (int k = 0; k < 3; ++k) sum[k] += (P[k] + Q[k]) / 2;
            ++accepted;
        }
    }
    // A single accepted pair leaves the position alone, although the two distances have already
    // been written by then.
    if (accepted > 1) {
        for (int k = 0; k < 3; ++k) point.position[k] = sum[k] / float(accepted);
    }
}

// Triangulates copies of the rays three ways. The float pair-by-pair form
// (TriangulateReference) must equal the plain loop bit for bit; Triangulate,
// from the pairs' dot products in double, must accept the same pairs and so
// agree within rounding: position and every ray's distance within 1e-5 m
// (a pair accepted or refused differently moves them by millimetres).
void ExpectSameTriangulation(const std::vector<const CRay*>& rays, const float start[3], float distance,
                             float minimumAngle, const char* what) {
    // Each form writes distances into its rays, so each works on its own copies and the rays
    // passed in stay unchanged.
    std::vector<CRay> plainRays, referenceRays, dotRays;
    // The points keep pointers into these vectors. Without room reserved up front, a growing
    // vector would move its rays and leave those pointers dangling.
    plainRays.reserve(rays.size());
    referenceRays.reserve(rays.size());
    dotRays.reserve(rays.size());
    C3DPoint plain, reference, dot;
    for (const CRay* ray : rays) {
        plainRays.push_back(*ray);
        referenceRays.push_back(*ray);
        dotRays.push_back(*ray);
        plain.AddRay(&plainRays.back());
        reference.AddRay(&referenceRays.back());
        dot.AddRay(&dotRays.back());
    }
    // All three start from the same position, because a run that accepts fewer than two pairs
    // leaves it there and the comparison still has to hold.
    for (C3DPoint* point : {&plain, &reference, &dot}) std::copy(start, start + 3, point->position);
    ReferenceTriangulate(plain, distance, minimumAngle);
    reference.TriangulateReference(distance, minimumAngle);
    dot.Triangulate(distance, minimumAngle);
    for (int k = 0; k < 3; ++k) {
        // Comparing the bits catches a difference in the last place.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(plain.position[k]), std::bit_cast<std::uint32_t>(reference.position[k]))
            << what;
        EXPECT_NEAR(plain.position[k], dot.position[k], 1e-5) << what;
    }
    for (std::size_t r = 0; r < rays.size(); ++r) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(plainRays[r].distance),
                  std::bit_cast<std::uint32_t>(referenceRays[r].distance))
            << what << ", ray " << r;
        EXPECT_NEAR(plainRays[r].distance, dotRays[r].distance, 1e-5) << what << ", ray " << r;
    }
}

// On the points a moving scene of 16 cameras gives (rays that meet, rays of
// a camera pair too close in angle, and with a tight distance rays that miss),
// and on bundles with a ray parallel to another, a ray repeated and wild rays.
TEST(C3DPoint, TriangulateAgreesWithThePlainPairLoop) {
    SyntheticScene::Scene scene(17);
    scene.AddCameraRing(16, 4.5, 2.6, {0, 1, 0});
    scene.AddRandomMarkers(40, {0, 1, 0}, {1.2, 0.8, 1.2}, 0.06);
    CPointCloudManager manager;
    // The clouds have to exist and the cameras have to be set before they are distributed, and all
    // of that comes before the first frame is fed.
    manager.CreatePointClouds(1, false);
    manager.SetRayMode(2);
    manager.SetCameras(*ReconstructionScene::CameraList(scene, 3, 0.01f));
    manager.DistributeCameras();
    SyntheticScene::FrameOptions options;
    options.noise_px = 0.5;
    int compared = 0;
    for (int frame = 0; frame < 3; ++frame) {
        ReconstructionScene::Feed(manager, scene.Frame(frame, options));
        manager.ReconstructFrame();
        for (int p = 0; p < manager.PointCount(); ++p) {
            const C3DPoint* point = manager.Point(p);
            std::vector<const CRay*> rays;
            for (int r = 0; r < point->RayCount(); ++r) rays.push_back(point->RayAt(r));
            // The first setting uses a minimum angle of 10 degrees, the second a tight distance
            // with a wide angle so that many pairs are refused, and the third has no angle limit.
            for (const auto& [distance, angle] : {std::pair{0.01f, 0.17453293f}, std::pair{0.0005f, 0.6f},
                                                 std::pair{0.02f, 0.0f}}) {
                ExpectSameTriangulation(rays, point->position, distance, angle, "scene point");
            }
            ++compared;
        }
    }
    // Three frames of 40 markers offer about 120 points, so this fails if the reconstruction gave
    // too few for the comparison to mean anything.
    ASSERT_GT(compared, 100);

    RayFactory f;
    std::vector<const CRay*> bundle;
    // The last argument runs through 0.002, 0.004 and 0 for cameras 1, 2 and 3 and then repeats.
    for (int camera = 1; camera <= 9; ++camera) bundle.push_back(f.Ray(camera, kMarker, 1, 0, 0.002f * float(camera % 3)));
    CRay* parallel = f.Ray(1, kMarker);
    parallel->origin[1] += 0.01f;  // beside camera 1's ray, the same direction
    bundle.push_back(parallel);
    // The two copies are parallel to each other and form no pair, but each still pairs with the
    // other rays, so those pairs count twice.
    bundle.push_back(bundle[2]);  // one ray twice
    const float wild[3] = {2.0f, -1.0f, 3.0f};
    bundle.push_back(f.Ray(4, wild));
    // The start is well away from kMarker, so a point that was moved can be told from one that was
    // not.
    const float start[3] = {0.3f, 0.3f, 0.3f};
    for (const float angle : {0.0f, 0.1f, 1.2f}) ExpectSameTriangulation(bundle, start, 0.004f, angle, "bundle");
    // The gap between these rays is far below the 0.05 allowed, so only the parallel test can
    // refuse them. One pair never moves the position, so it is the ray distances that would reveal
    // a wrongly accepted pair.
    ExpectSameTriangulation({bundle[0], bundle[9]}, start, 0.05f, 0.0f, "parallel pair");
}

}  // namespace
