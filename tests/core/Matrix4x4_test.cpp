#include "core/Matrix4x4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void ExpectMatrixNear(const float* expected, const float* actual, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

// An affine matrix rotating by `angle` about the unit axis (ax, ay, az), in
// the row-vector convention, followed by the translation (tx, ty, tz).
void MakeAffine(float m[16], float angle, float ax, float ay, float az, float tx, float ty,
                float tz) {
    const float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    // Column-vector rotation R, stored transposed for row vectors.
    const float r[9] = {c + ax * ax * k,      ax * ay * k - az * s, ax * az * k + ay * s,
                        ay * ax * k + az * s, c + ay * ay * k,      ay * az * k - ax * s,
                        az * ax * k - ay * s, az * ay * k + ax * s, c + az * az * k};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[4 * i + j] = r[3 * j + i];
        m[4 * i + 3] = 0;
    }
    m[12] = tx, m[13] = ty, m[14] = tz, m[15] = 1;
}

TEST(Matrix4x4, MultiplyByIdentityAndInPlace) {
    float a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = float(i + 1), b[i] = float(16 - i) * 0.5f;

    float out[16];
    MultiplyMatrix4x4(out, a, kIdentity);
    ExpectMatrixNear(a, out, 0);
    MultiplyMatrix4x4(out, kIdentity, a);
    ExpectMatrixNear(a, out, 0);

    float separate[16];
    MultiplyMatrix4x4(separate, a, b);
    EXPECT_FLOAT_EQ(separate[0], 1 * 8 + 2 * 6 + 3 * 4 + 4 * 2);  // row 0 by column 0
    float aliasedA[16], aliasedB[16];
    std::copy(a, a + 16, aliasedA);
    std::copy(b, b + 16, aliasedB);
    MultiplyMatrix4x4(aliasedA, aliasedA, b);
    ExpectMatrixNear(separate, aliasedA, 0);
    MultiplyMatrix4x4(aliasedB, a, aliasedB);
    ExpectMatrixNear(separate, aliasedB, 0);
}

TEST(Matrix4x4, TransformPoint) {
    float translate[16];
    std::copy(kIdentity, kIdentity + 16, translate);
    translate[12] = 10, translate[13] = 20, translate[14] = 30;
    float p[3] = {1, 2, 3}, out[3];
    TransformPoint4x4(out, p, translate);
    EXPECT_FLOAT_EQ(out[0], 11);
    EXPECT_FLOAT_EQ(out[1], 22);
    EXPECT_FLOAT_EQ(out[2], 33);

    // Rotation of 90 degrees about z in row form maps x to y.
    float rotate[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float x[3] = {1, 0, 0};
    TransformPoint4x4(x, x, rotate);  // in place
    EXPECT_FLOAT_EQ(x[0], 0);
    EXPECT_FLOAT_EQ(x[1], 1);
    EXPECT_FLOAT_EQ(x[2], 0);
}

TEST(Matrix4x4, Determinant) {
    EXPECT_FLOAT_EQ(Determinant4x4(kIdentity), 1);
    float zeroRow[16];
    std::copy(kIdentity, kIdentity + 16, zeroRow);
    zeroRow[8] = zeroRow[9] = zeroRow[10] = zeroRow[11] = 0;
    EXPECT_FLOAT_EQ(Determinant4x4(zeroRow), 0);
    // A full (non-affine) matrix: det of diag(2, 3, 4, 5) with an off-diagonal
    // entry in the last column that a 3 x 3 shortcut would ignore.
    float full[16] = {2, 0, 0, 7, 0, 3, 0, 0, 0, 0, 4, 0, 1, 0, 0, 5};
    EXPECT_FLOAT_EQ(Determinant4x4(full), 2 * 3 * 4 * 5 - 7 * 3 * 4 * 1);
}

TEST(Matrix4x4, InvertAffineGivesIdentityProduct) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int trial = 0; trial < 50; ++trial) {
        float ax = unit(random), ay = unit(random), az = unit(random);
        const float n = std::sqrt(ax * ax + ay * ay + az * az);
        float m[16], inverse[16], product[16];
        MakeAffine(m, 3 * unit(random), ax / n, ay / n, az / n, 5 * unit(random), 5 * unit(random),
                   5 * unit(random));
        InvertAffine4x4(inverse, m);
        MultiplyMatrix4x4(product, m, inverse);
        ExpectMatrixNear(kIdentity, product, 1e-5f);
        MultiplyMatrix4x4(product, inverse, m);
        ExpectMatrixNear(kIdentity, product, 1e-5f);

        InvertAffine4x4(m, m);  // in place
        ExpectMatrixNear(inverse, m, 0);
    }
}

TEST(Matrix4x4, InvertTranslationAndScale) {
    float m[16];
    std::copy(kIdentity, kIdentity + 16, m);
    m[12] = 10, m[13] = 20, m[14] = 30;
    float inverse[16];
    InvertAffine4x4(inverse, m);
    EXPECT_FLOAT_EQ(inverse[12], -10);
    EXPECT_FLOAT_EQ(inverse[13], -20);
    EXPECT_FLOAT_EQ(inverse[14], -30);
    EXPECT_FLOAT_EQ(inverse[15], 1);

    // A scaled block inverts through the adjugate, not a transpose.
    float scaled[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 2, 4, 8, 1};
    InvertAffine4x4(inverse, scaled);
    const float expected[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -1, -1, -1, 1};
    ExpectMatrixNear(expected, inverse, 1e-7f);
}

TEST(Matrix4x4, InvertInPlaceCases) {
    // A quarter turn about z with the translation (1, 2, 3): the transposed
    // rotation and the translation -(t R^-1).
    float m[16];
    MakeAffine(m, static_cast<float>(M_PI / 2), 0, 0, 1, 1, 2, 3);
    float original[16];
    std::copy(m, m + 16, original);
    InvertAffine4x4InPlace(m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[4 * i + j], original[4 * j + i], 1e-6f) << i << "," << j;
    // (1, 2, 3) x R^T for the quarter turn: x' = y, y' = -x.
    EXPECT_NEAR(m[12], -2.0f, 1e-6f);
    EXPECT_NEAR(m[13], 1.0f, 1e-6f);
    EXPECT_NEAR(m[14], -3.0f, 1e-6f);
    EXPECT_EQ(m[15], 1.0f);
    // Twice gives the input back up to rounding.
    InvertAffine4x4InPlace(m);
    ExpectMatrixNear(original, m, 1e-6f);

    // Column 3 other than (0, 0, 0, 1) enters only through the full
    // determinant: m33 = 2 halves the inverted block, and column 3 of the
    // result is (0, 0, 0, 1).
    float projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 6, 8, 2};
    InvertAffine4x4InPlace(projective);
    const float expected[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -2, -3, -4, 1};
    ExpectMatrixNear(expected, projective, 1e-7f);
}

}  // namespace

namespace {

TEST(Matrix4x4, LookAtFromBehindTheOriginIsATranslation) {
    const float eye[3] = {0, 0, -2}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    float view[16];
    MatrixLookAtLH(view, eye, target, up);
    float expected[16];
    std::copy(kIdentity, kIdentity + 16, expected);
    expected[14] = 2;
    ExpectMatrixNear(expected, view, 1e-6f);
}

TEST(Matrix4x4, LookAtMapsTargetOntoThePositiveZAxisWithAnObliqueUp) {
    const float eye[3] = {1.5f, 2.0f, -3.0f}, target[3] = {-0.5f, 0.25f, 1.0f};
    const float up[3] = {0.3f, 1.0f, 0.2f};  // not perpendicular to the view direction
    float view[16];
    MatrixLookAtLH(view, eye, target, up);
    // The 3 x 3 block is orthonormal.
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            float dot = 0;
            for (int k = 0; k < 3; ++k) dot += view[4 * k + a] * view[4 * k + b];
            EXPECT_NEAR(a == b ? 1.0f : 0.0f, dot, 1e-6f) << a << "," << b;
        }
    }
    float eyeInView[3], targetInView[3];
    TransformPoint4x4(eyeInView, eye, view);
    TransformPoint4x4(targetInView, target, view);
    EXPECT_NEAR(0, std::hypot(eyeInView[0], eyeInView[1], eyeInView[2]), 1e-5f);
    EXPECT_NEAR(0, targetInView[0], 1e-5f);
    EXPECT_NEAR(0, targetInView[1], 1e-5f);
    EXPECT_GT(targetInView[2], 0);
}

TEST(Matrix4x4, LookAtWithoutADirectionGivesAFiniteView) {
    const float eye[3] = {1, 2, 3}, up[3] = {0, 1, 0}, upAlongView[3] = {0, 0, 5};
    const float along[3] = {1, 2, 7};
    for (const float* target : {eye, along}) {
        float view[16];
        MatrixLookAtLH(view, eye, target, target == eye ? up : upAlongView);
        for (float v : view) EXPECT_TRUE(std::isfinite(v));
        float origin[3];
        TransformPoint4x4(origin, eye, view);
        EXPECT_NEAR(0, std::hypot(origin[0], origin[1], origin[2]), 1e-6f);
    }
}

TEST(Matrix4x4, PerspectiveFovMapsNearAndFarToDepthZeroAndOne) {
    float proj[16];
    MatrixPerspectiveFovLH(proj, 3.14159265f / 2, 1.0f, 1.0f, 2.0f);
    float expected[16] = {};
    expected[0] = expected[5] = 1, expected[10] = 2, expected[11] = 1, expected[14] = -2;
    ExpectMatrixNear(expected, proj, 1e-6f);
    // A wide view: x is scaled down by the aspect; points on the near and far
    // planes land at depth 0 and 1 after the division by w (= z).
    MatrixPerspectiveFovLH(proj, 0.6981317f, 1.5f, 0.01f, 100.0f);
    EXPECT_NEAR(proj[5] / 1.5f, proj[0], 1e-6f);
    for (const auto& [z, depth] : {std::pair{0.01f, 0.0f}, std::pair{100.0f, 1.0f}}) {
        const float zc = z * proj[10] + proj[14], w = z * proj[11];
        EXPECT_NEAR(depth, zc / w, 1e-5f) << z;
    }
}

TEST(Matrix4x4, OffCenterProjectionMapsTheNearRectangleOntoTheClipSquare) {
    // A symmetric rectangle is the field-of-view projection with yScale = xScale = zn.
    float offCenter[16], fov[16];
    MatrixPerspectiveOffCenterLH(offCenter, -1, 1, -1, 1, 1, 2);
    MatrixPerspectiveFovLH(fov, 3.14159265f / 2, 1.0f, 1.0f, 2.0f);
    ExpectMatrixNear(fov, offCenter, 1e-6f);

    // An off-centre rectangle: its corners land on the clip square's corners,
    // the near plane at depth 0 and the far plane at depth 1.
    const float l = -0.2f, r = 0.6f, b = -0.1f, t = 0.3f, zn = 0.5f, zf = 40.0f;
    float proj[16];
    MatrixPerspectiveOffCenterLH(proj, l, r, b, t, zn, zf);
    struct Corner {
        float x, y, ndcX, ndcY;
    };
    for (const Corner& c : {Corner{l, b, -1, -1}, Corner{r, t, 1, 1}, Corner{l, t, -1, 1},
                            Corner{(l + r) / 2, (b + t) / 2, 0, 0}}) {
        for (const auto& [scale, depth] : {std::pair{1.0f, 0.0f}, std::pair{zf / zn, 1.0f}}) {
            const float p[4] = {c.x * scale, c.y * scale, zn * scale, 1};
            float clip[4] = {};
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) clip[j] += p[k] * proj[4 * k + j];
            EXPECT_NEAR(c.ndcX, clip[0] / clip[3], 1e-5f) << c.x << "," << c.y << " x" << scale;
            EXPECT_NEAR(c.ndcY, clip[1] / clip[3], 1e-5f) << c.x << "," << c.y << " x" << scale;
            EXPECT_NEAR(depth, clip[2] / clip[3], 1e-5f) << c.x << "," << c.y << " x" << scale;
        }
    }
}

TEST(Matrix4x4, DegenerateProjectionsAreFinite) {
    struct OffCenterCase {
        float l, r, b, t, zn, zf;
    };
    for (const OffCenterCase& c :
         {OffCenterCase{1, 1, -1, 1, 1, 2}, OffCenterCase{-1, 1, 3, 3, 1, 2},
          OffCenterCase{-1, 1, -1, 1, 2, 2}, OffCenterCase{0, 0, 0, 0, 0, 0}}) {
        float proj[16];
        MatrixPerspectiveOffCenterLH(proj, c.l, c.r, c.b, c.t, c.zn, c.zf);
        SCOPED_TRACE(testing::Message() << c.l << " " << c.r << " " << c.b << " " << c.t << " "
                                        << c.zn << " " << c.zf);
        ExpectMatrixNear(kIdentity, proj, 0);
    }
    struct FovCase {
        float fovY, aspect, zn, zf;
    };
    for (const FovCase& c : {FovCase{0, 1, 1, 2}, FovCase{1, 0, 1, 2}, FovCase{1, 1, 3, 3}}) {
        float proj[16];
        MatrixPerspectiveFovLH(proj, c.fovY, c.aspect, c.zn, c.zf);
        SCOPED_TRACE(testing::Message() << c.fovY << " " << c.aspect << " " << c.zn << " " << c.zf);
        ExpectMatrixNear(kIdentity, proj, 0);
    }
}

}  // namespace
