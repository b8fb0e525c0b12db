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
