#pragma once

// Row-major 4 x 4 single-precision matrices in the row-vector convention:
// element (i, j) is at index 4 i + j, points are rows multiplied from the left
// (p' = p M), and an affine matrix keeps its translation in row 3 (indices 12,
// 13, 14) with column 3 = (0, 0, 0, 1). Applying A and then B is A x B.

// dst = a x b. dst may be a or b.
void MultiplyMatrix4x4(float dst[16], const float a[16], const float b[16]);

// out = (p.x, p.y, p.z, 1) x M, first three components, no perspective division.
// out may be p.
void TransformPoint4x4(float out[3], const float p[3], const float M[16]);

// Determinant of the full matrix by cofactor expansion.
float Determinant4x4(const float M[16]);

// Inverse of an affine matrix: the 3 x 3 block by its adjugate over the
// determinant, the translation row -t R^-1, column 3 = (0, 0, 0, 1).
// A singular matrix is not guarded (division by zero). dst may be src.
void InvertAffine4x4(float dst[16], const float src[16]);

// InvertAffine4x4 of m into m. For a matrix whose column 3 is not
// (0, 0, 0, 1) that column only scales the result through the full
// determinant; the result's column 3 is (0, 0, 0, 1).
void InvertAffine4x4InPlace(float m[16]);

// The left-handed view matrix of a camera at eye looking at target:
// z = normalise(target - eye), x = normalise(up x z), y = normalise(z x x);
// rows (x.x, y.x, z.x, 0), (x.y, y.y, z.y, 0), (x.z, y.z, z.z, 0),
// (-x . eye, -y . eye, -z . eye, 1). The up vector need not be perpendicular to
// the viewing direction. When eye equals target or up is parallel to the viewing
// direction no view exists: out becomes the identity with the translation
// -eye (a camera at eye looking along +z), never NaN.
void MatrixLookAtLH(float out[16], const float eye[3], const float target[3], const float up[3]);

// The left-handed perspective projection for a vertical field of view fovY
// (radians), aspect = width / height and the near and far distances zn, zf:
// yScale = 1 / tan(fovY / 2), xScale = yScale / aspect; m00 = xScale,
// m11 = yScale, m22 = zf / (zf - zn), m23 = 1, m32 = -zn zf / (zf - zn), every
// other element 0. Depth runs from 0 at zn to 1 at zf after division by w.
// A zero field of view or aspect, or zn == zf, has no projection: out becomes
// the identity, never Inf or NaN.
void MatrixPerspectiveFovLH(float out[16], float fovY, float aspect, float zn, float zf);

// The left-handed off-centre perspective projection for the near-plane
// rectangle l..r by b..t at distance zn and the far distance zf:
// m00 = 2 zn / (r - l), m11 = 2 zn / (t - b), m20 = (l + r) / (l - r),
// m21 = (t + b) / (b - t), m22 = zf / (zf - zn), m23 = 1,
// m32 = zn zf / (zn - zf), every other element 0. An empty rectangle
// (l == r or b == t) or zn == zf becomes the identity, never Inf or NaN.
void MatrixPerspectiveOffCenterLH(float out[16], float l, float r, float b, float t, float zn,
                                  float zf);
