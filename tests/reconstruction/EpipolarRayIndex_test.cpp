#include "reconstruction/CameraRayIndex.h"
#include "reconstruction/CRay.h"
#include "reconstruction/EpipolarRayIndex.h"
#include "reconstruction/PointGrid.h"

#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using SyntheticScene::Random;

Eigen::Vector3d RandomIn(Random& random, const Eigen::Vector3d& centre, double half) {
    return centre + Eigen::Vector3d(random.Uniform(-half, half), random.Uniform(-half, half),
                                    random.Uniform(-half, half));
}

double LineDistance(const Eigen::Vector3d& o1, const Eigen::Vector3d& d1, const Eigen::Vector3d& o2,
                    const Eigen::Vector3d& d2) {
    const Eigen::Vector3d n = d1.cross(d2);
    if (n.norm() < 1e-12) return (o2 - o1).cross(d1).norm();
    return std::fabs((o2 - o1).dot(n)) / n.norm();
}

struct IndexCase {
    const char* name;
    Eigen::Vector3d a, b;  // camera positions
    bool bOnARay;          // B stands on the line of one of A's rays (it sees A, A sees it)
};

// Rays of two cameras towards markers in a volume (each marker seen by both, a
// little off), distractors, and a few rays of B nearly parallel to rays of A.
// Every ray of B that passes within the distance of a ray of A, or is within
// the parallel limit of it, is among that ray's candidates, which come in
// ascending order; between cameras that see the volume from beside each other
// the index passes on only a small part of all pairs.
TEST(EpipolarRayIndex, CandidatesHoldEveryRayThatPassesNearAndFewOthers) {
    const double gap = 0.0112, parallel = 1e-3;
    const IndexCase cases[] = {
        {"neighbours", {4.0, 2.5, 0.0}, {3.46, 2.5, 2.0}, false},
        {"opposite", {4.0, 2.5, 0.0}, {-4.0, 2.5, 0.0}, false},
        {"above", {0.0, 6.0, 0.0}, {0.3, -3.0, 0.2}, false},
        {"in view", {4.0, 2.5, 0.0}, {0.0, 1.0, 0.0}, true},
    };
    for (const IndexCase& c : cases) {
        Random random(5);
        std::vector<Eigen::Vector3d> dirA, dirB;
        for (int m = 0; m < 150; ++m) {
            const Eigen::Vector3d marker = RandomIn(random, {0, 1, 0}, 1.2);
            dirA.push_back((marker - c.a).normalized());
            dirB.push_back((RandomIn(random, marker, 0.006) - c.b).normalized());
        }
        for (int k = 0; k < 30; ++k) {
            dirA.push_back((RandomIn(random, {0, 1, 0}, 1.5) - c.a).normalized());
            dirB.push_back((RandomIn(random, {0, 1, 0}, 1.5) - c.b).normalized());
        }
        for (int k = 0; k < 5; ++k) {
            const Eigen::Vector3d tilt(random.Gaussian(3e-4), random.Gaussian(3e-4), random.Gaussian(3e-4));
            dirB.push_back((dirA[std::size_t(k)] + tilt).normalized());
        }
        if (c.bOnARay) {
            dirA.push_back((c.b - c.a).normalized());
            dirB.push_back((c.a - c.b).normalized());
        }
        std::vector<double> flat(dirB.size() * 3);
        std::vector<std::int16_t> rays;
        for (std::size_t j = 0; j < dirB.size(); ++j) {
            for (int k = 0; k < 3; ++k) flat[3 * j + std::size_t(k)] = dirB[j][k];
            rays.push_back(std::int16_t(j));
        }
        const double oa[3] = {c.a.x(), c.a.y(), c.a.z()}, ob[3] = {c.b.x(), c.b.y(), c.b.z()};
        EpipolarRayIndex index;
        ASSERT_TRUE(index.Build(oa, ob, reinterpret_cast<const double(*)[3]>(flat.data()), rays.data(),
                                int(rays.size()), gap, parallel))
            << c.name;
        // By the bins alone, and tightened on every ray's own plane and rho.
        std::size_t passed[2] = {0, 0}, near = 0;
        for (std::size_t i = 0; i < dirA.size(); ++i) {
            const double d[3] = {dirA[i].x(), dirA[i].y(), dirA[i].z()};
            for (const bool tightened : {false, true}) {
                std::int16_t out[EpipolarRayIndex::kMaxRays];
                const int n = index.Candidates(d, out, tightened);
                ASSERT_TRUE(std::is_sorted(out, out + n)) << c.name;
                ASSERT_EQ(std::adjacent_find(out, out + n), out + n) << c.name;
                passed[tightened ? 1 : 0] += std::size_t(n);
                for (std::size_t j = 0; j < dirB.size(); ++j) {
                    const bool close = LineDistance(c.a, dirA[i], c.b, dirB[j]) < gap ||
                                       dirA[i].cross(dirB[j]).norm() < parallel;
                    if (!close) continue;
                    near += tightened ? 0 : 1;
                    EXPECT_TRUE(std::binary_search(out, out + n, std::int16_t(j)))
                        << c.name << ": ray " << j << " of B is missing for ray " << i << " of A"
                        << (tightened ? " (tightened)" : "");
                }
            }
        }
        // An index of few rays (every fifth of B's, fewer than the direct
        // limit) tests each of them tightened: still every near one, ascending.
        std::vector<std::int16_t> few;
        for (std::size_t j = 0; j < dirB.size() && few.size() < std::size_t(EpipolarRayIndex::kDirectRays); j += 5) {
            few.push_back(std::int16_t(j));
        }
        EpipolarRayIndex small;
        ASSERT_TRUE(small.Build(oa, ob, reinterpret_cast<const double(*)[3]>(flat.data()), few.data(),
                                int(few.size()), gap, parallel));
        std::size_t smallNear = 0, smallPassed = 0;
        for (std::size_t i = 0; i < dirA.size(); ++i) {
            const double d[3] = {dirA[i].x(), dirA[i].y(), dirA[i].z()};
            std::int16_t out[EpipolarRayIndex::kMaxRays];
            const int n = small.Candidates(d, out, true);
            ASSERT_TRUE(std::is_sorted(out, out + n)) << c.name;
            smallPassed += std::size_t(n);
            for (const std::int16_t j : few) {
                if (!(LineDistance(c.a, dirA[i], c.b, dirB[std::size_t(j)]) < gap)) continue;
                ++smallNear;
                EXPECT_TRUE(std::binary_search(out, out + n, j)) << c.name << ": few rays, ray " << j;
            }
        }
        EXPECT_GT(smallNear, 10u) << c.name;
        EXPECT_LT(smallPassed, dirA.size() * few.size() / 4) << c.name;
        EXPECT_GE(near, 150u) << c.name;
        // Tightened, far fewer than the bins' answer, and hardly more than the
        // near rays themselves (it tests each line's distance, with a margin).
        EXPECT_LT(passed[1], passed[0] / 2) << c.name;
        EXPECT_LE(passed[1], near + near / 20) << c.name;
        if (std::string(c.name) == "neighbours") {
            EXPECT_LT(passed[0], dirA.size() * dirB.size() / 10) << c.name;
        }
    }
}

TEST(EpipolarRayIndex, CamerasAtOnePlaceHaveNoIndex) {
    const double o[3] = {1, 2, 3};
    const double d[1][3] = {{1, 0, 0}};
    const std::int16_t rays[1] = {0};
    EpipolarRayIndex index;
    EXPECT_FALSE(index.Build(o, o, d, rays, 1, 0.01, 1e-3));
}

// Every point within the reach of a place is among the grid's answer, as
// points come, move (often enough to use up the emptied cells' slots) and
// leave for a position that is not finite.
TEST(PointGrid, NearHoldsEveryPointWithinTheReach) {
    const int count = 400;
    const float cell = 0.05f, reach = 0.02f;
    PointGrid grid(count);
    grid.Reset(cell, reach);
    Random random(9);
    std::vector<Eigen::Vector3f> at(count);
    std::vector<bool> placed(count, false);
    auto place = [&](int i, const Eigen::Vector3f& p) {
        at[std::size_t(i)] = p;
        placed[std::size_t(i)] = std::isfinite(p.x());
        const float q[3] = {p.x(), p.y(), p.z()};
        grid.Place(i, q);
    };
    for (int i = 0; i < count; ++i) place(i, RandomIn(random, {0, 0, 0}, 0.4).cast<float>());
    std::vector<int> out;
    for (int round = 0; round < 40; ++round) {
        for (int k = 0; k < 50; ++k) {
            const int i = int(random.Uniform(0, count));
            if (k == 0) {
                place(i, {NAN, 0.0f, 0.0f});
            } else {
                place(i, RandomIn(random, {0, 0, 0}, 0.4 + 2.0 * round).cast<float>());
            }
        }
        for (int q = 0; q < 50; ++q) {
            // Half the places right beside a point.
            const int i = int(random.Uniform(0, count));
            const Eigen::Vector3f p = q % 2 == 0 && placed[std::size_t(i)]
                                          ? Eigen::Vector3f(at[std::size_t(i)] + RandomIn(random, {0, 0, 0}, reach / 2).cast<float>())
                                          : Eigen::Vector3f(RandomIn(random, {0, 0, 0}, 0.4).cast<float>());
            out.clear();
            const float place[3] = {p.x(), p.y(), p.z()};
            grid.Near(place, out);
            std::sort(out.begin(), out.end());
            for (int j = 0; j < count; ++j) {
                if (!placed[std::size_t(j)] || (at[std::size_t(j)] - p).norm() >= reach) continue;
                EXPECT_TRUE(std::binary_search(out.begin(), out.end(), j)) << "round " << round << " point " << j;
            }
            for (const int j : out) EXPECT_TRUE(placed[std::size_t(j)]) << "a point that left is still found";
            // The answer into a fixed array: the same points while they fit, -1 once they do not.
            std::vector<int> fixed(out.size() + 1);
            const int n = grid.Near(place, fixed.data(), int(out.size()));
            ASSERT_EQ(n, int(out.size()));
            std::sort(fixed.begin(), fixed.begin() + n);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), fixed.begin()));
            if (!out.empty()) {
                EXPECT_EQ(grid.Near(place, fixed.data(), int(out.size()) - 1), -1);
            }
        }
    }
}

// Every ray of a camera whose line passes within the reach of a point is among
// the point's candidates, ascending: points in the camera's view, beside it,
// behind it and next to it; and the index passes on few rays for points in view.
TEST(CameraRayIndex, CandidatesHoldEveryRayThatPassesNear) {
    Random random(13);
    const Eigen::Vector3d origin(4.0, 2.5, 0.5);
    std::vector<std::unique_ptr<CRay>> store;
    CRaySet rays(false);
    for (int i = 0; i < 200; ++i) {
        const Eigen::Vector3d direction = (RandomIn(random, {0, 1, 0}, 1.3) - origin).normalized();
        store.push_back(std::make_unique<CRay>());
        for (int k = 0; k < 3; ++k) {
            store.back()->origin[k] = float(origin[k]);
            store.back()->direction[k] = float(direction[k]);
        }
        // Gaps in the set, as taken rays leave them.
        rays.Add(i % 17 == 5 ? nullptr : store.back().get());
    }
    CameraRayIndex index;
    ASSERT_TRUE(index.Build(rays));
    const float reach = 0.02f;
    std::size_t passed = 0, inView = 0, near = 0;
    for (int q = 0; q < 600; ++q) {
        Eigen::Vector3d X;
        switch (q % 4) {
            case 0: X = RandomIn(random, {0, 1, 0}, 1.3); break;  // in view
            case 1: {  // on a ray, a little off
                const CRay* ray = store[std::size_t(q) % store.size()].get();
                const double t = random.Uniform(0.3, 9.0);
                X = origin + t * Eigen::Vector3d(ray->direction[0], ray->direction[1], ray->direction[2]) +
                    RandomIn(random, {0, 0, 0}, 0.012);
                break;
            }
            case 2: X = RandomIn(random, origin, 6.0); break;     // anywhere, behind and beside too
            default: X = RandomIn(random, origin, 0.05); break;   // next to the camera
        }
        const float point[3] = {float(X.x()), float(X.y()), float(X.z())};
        std::int16_t out[CameraRayIndex::kMaxRays];
        const int n = index.Candidates(point, reach, out);
        ASSERT_TRUE(std::is_sorted(out, out + n));
        if (q % 4 == 0) {
            passed += std::size_t(n);
            ++inView;
        }
        for (int i = 0; i < rays.GetSize(); ++i) {
            const CRay* ray = rays.GetAt(i);
            if (ray == nullptr) continue;
            float P[3];
            ray->Project(point, P);
            const double d = std::hypot(P[0] - point[0], P[1] - point[1], P[2] - point[2]);
            if (d >= reach) continue;
            ++near;
            EXPECT_TRUE(std::binary_search(out, out + n, std::int16_t(i))) << "query " << q << ", ray " << i;
        }
    }
    EXPECT_GT(near, 300u);
    EXPECT_LT(passed, inView * std::size_t(rays.GetSize()) / 5);
}

TEST(CameraRayIndex, RaysFromTwoPlacesOrFacingAllWaysHaveNoIndex) {
    CRay a, b;
    a.direction[2] = 1;
    b.direction[2] = 1;
    b.origin[0] = 0.5f;
    CRaySet two(false);
    two.Add(&a);
    two.Add(&b);
    CameraRayIndex index;
    EXPECT_FALSE(index.Build(two));
    b.origin[0] = 0;
    b.direction[2] = -1;
    EXPECT_FALSE(index.Build(two));  // opposite directions: no cap holds both
}

}  // namespace
