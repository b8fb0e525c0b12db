/*
 * Builds, combines and inverts 4 x 4 matrices held as flat arrays of 16 floats, with no state kept
 * between calls. Functions whose output may share storage with an input first copy what they still
 * have to read or collect the result locally. Inversion divides by a determinant from cofactor
 * expansion, and the view matrix comes from cross products of normalised vectors. The view and
 * projection builders write a plain fallback matrix for degenerate input and report no error.
 */
#include "core/Matrix4x4.h"

#include <cmath>
#include <cstring>

void MultiplyMatrix4x4(float dst[16], const float a[16], const float b[16]) {
    // Collected locally because dst may be a or b; writing directly would overwrite elements that
    // later sums still read.
    float product[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            product[4 * i + j] = sum;
        }
    }
    std::memcpy(dst, product, sizeof(product));
}

void TransformPoint4x4(float out[3], const float p[3], const float M[16]) {
    const float x = p[0], y = p[1], z = p[2];
    out[0] = x * M[0] + y * M[4] + z * M[8] + M[12];
    out[1] = x * M[1] + y * M[5] + z * M[9] + M[13];
    out[2] = x * M[2] + y * M[6] + z * M[10] + M[14];
}

namespace {

// Determinant of the 3 x 3 minor of M that leaves out row `row` and column `col`.
float Minor3x3(const float M[16], int row, int col) {
    // r and c list the kept rows and columns in ascending order: leaving out row 0 and column 1
    // gives r = {1, 2, 3} and c = {0, 2, 3}.
    int r[3], c[3];
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != row) r[n++] = i;
    for (int j = 0, n = 0; j < 4; ++j)
        if (j != col) c[n++] = j;
    auto at = [&](int i, int j) { return M[4 * r[i] + c[j]]; };
    return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
           at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
           at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

}  // namespace

float Determinant4x4(const float M[16]) {
    float det = 0.0f;
    for (int j = 0; j < 4; ++j) {
        // Signs alternate along row 0. For an affine matrix M[3] is 0, so the last term vanishes
        // and the sum is the determinant of the 3 x 3 block.
        const float sign = (j % 2 == 0) ? 1.0f : -1.0f;
        det += sign * M[j] * Minor3x3(M, 0, j);
    }
    return det;
}

void InvertAffine4x4(float dst[16], const float src[16]) {
    float s[16];
    std::memcpy(s, src, sizeof(s));
    const float d = Determinant4x4(s);

    // Inverse of the 3 x 3 block: adjugate (transposed cofactors) over d.
    float inv[9];
    inv[0] = (s[5] * s[10] - s[6] * s[9]) / d;
    inv[1] = (s[2] * s[9] - s[1] * s[10]) / d;
    inv[2] = (s[1] * s[6] - s[2] * s[5]) / d;
    inv[3] = (s[6] * s[8] - s[4] * s[10]) / d;
    inv[4] = (s[0] * s[10] - s[2] * s[8]) / d;
    inv[5] = (s[2] * s[4] - s[0] * s[6]) / d;
    inv[6] = (s[4] * s[9] - s[5] * s[8]) / d;
    inv[7] = (s[1] * s[8] - s[0] * s[9]) / d;
    inv[8] = (s[0] * s[5] - s[1] * s[4]) / d;

    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) dst[4 * i + j] = inv[3 * i + j];
        dst[4 * i + 3] = 0.0f;
    }
    // inv[j], inv[3 + j] and inv[6 + j] form column j of the inverted block. A uniform scale of 2
    // with translation (4, 0, 0) has d = 8, inv[0] = 4 / 8 = 0.5 and therefore dst[12] = -2.
    const float t0 = s[12], t1 = s[13], t2 = s[14];
    for (int j = 0; j < 3; ++j) dst[12 + j] = -(t0 * inv[j] + t1 * inv[3 + j] + t2 * inv[6 + j]);
    dst[15] = 1.0f;
}

void InvertAffine4x4InPlace(float m[16]) { InvertAffine4x4(m, m); }

namespace {

void Cross3(float out[3], const float a[3], const float b[3]) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

// Divides v by its length; false (v unchanged) for a zero or non-finite length.
bool Normalize3(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The negated comparison also rejects a NaN length; the finite test rejects squares that
    // overflowed.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    v[0] /= length, v[1] /= length, v[2] /= length;
    return true;
}

float Dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

void MatrixLookAtLH(float out[16], const float eye[3], const float target[3], const float up[3]) {
    float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    float x[3], y[3];
    // Each axis needs the unit vectors before it, so the first failure skips the rest: z fails
    // when eye equals target, x when up is parallel to z and their cross product is zero.
    bool ok = Normalize3(z);
    if (ok) {
        Cross3(x, up, z);
        ok = Normalize3(x);
    }
    if (ok) {
        Cross3(y, z, x);
        ok = Normalize3(y);
    }
    if (!ok) {
        // No orientation can be derived: keep the camera at eye, unrotated.
        x[0] = 1, x[1] = 0, x[2] = 0;
        y[0] = 0, y[1] = 1, y[2] = 0;
        z[0] = 0, z[1] = 0, z[2] = 1;
    }
    const float rows[16] = {x[0],          y[0],          z[0],          0,  //
                            x[1],          y[1],          z[1],          0,  //
                            x[2],          y[2],          z[2],          0,  //
                            -Dot3(x, eye), -Dot3(y, eye), -Dot3(z, eye), 1};
    std::memcpy(out, rows, sizeof(rows));
}

namespace {

void SetIdentity(float out[16]) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

bool AllFinite(const float m[16]) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i])) return false;
    return true;
}

}  // namespace

void MatrixPerspectiveFovLH(float out[16], float fovY, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    const float xScale = yScale / aspect;
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = xScale;
    out[5] = yScale;
    out[10] = zf / (zf - zn);
    out[11] = 1.0f;
    out[14] = -zn * zf / (zf - zn);
    // Tested after the divisions, so a zero angle or aspect shows up here as a non-finite element.
    // With zn = 1 and zf = 2, out[10] = 2 and out[14] = -2: z = 1 gives depth 0, and z = 2 gives 2
    // / 2 = 1.
    if (zf == zn || !AllFinite(out)) SetIdentity(out);
}

void MatrixPerspectiveOffCenterLH(float out[16], float l, float r, float b, float t, float zn,
                                  float zf) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f * zn / (r - l);
    out[5] = 2.0f * zn / (t - b);
    // Shifts the rectangle's centre to 0 after division by w. For l = 0 and r = 2 this is -1 and
    // out[0] is zn, so at z = zn the edges x = 0 and x = 2 land on -1 and 1.
    out[8] = (l + r) / (l - r);
    out[9] = (t + b) / (b - t);
    out[10] = zf / (zf - zn);
    out[11] = 1.0f;
    out[14] = zn * zf / (zn - zf);
    if (r == l || t == b || zf == zn || !AllFinite(out)) SetIdentity(out);
}
