#pragma once

// Double-precision 3D math shared by calibration, the camera views, the rigid-body engine, the
// clip module and the application core: angles in degrees, three-component points, small dense
// matrices with the system's two Euler-angle conventions, quaternions and point/line geometry.
//
// Conventions:
// - A 3 x 3 rotation acts on column vectors: v' = M v.
// - Rotations handed around outside `cMatrix` are 9 numbers in row order (r00, r01, r02, r10, ...,
//   r22).
// - Angles given to and taken from this file in degrees use the system's own factors, built from
//   pi taken as 3.141592654. They differ from the full-precision conversion by about 1.3e-10
//   relative; stored values and peers depend on exactly these factors, so keep them.
//
// Nothing in this file takes a lock or keeps state beyond its own objects; every call may be made
// from any thread on objects that thread owns.

namespace Core {

// 180 / 3.141592654 and 3.141592654 / 180.
inline constexpr double kRadiansToDegrees = 57.29577950560105;
inline constexpr double kDegreesToRadians = 0.017453292522222223;

// x * kRadiansToDegrees.
double RadiansToDegrees(double radians);

// The smallest of |a - b|, |a + 360 - b| and |a - 360 - b| (degrees).
double AngleDistanceDegrees(double a, double b);

// The whole turn to add to a so that it lands nearest b: 0 when |a - b| is strictly smaller than
// both |a + 360 - b| and |a - 360 - b|; otherwise +360 when |a + 360 - b| < |a - 360 - b|, else
// -360. A tie with the plain difference gives a wrapped offset.
double NearestWrapOffsetDegrees(double a, double b);

// An angle in degrees.
class cAngle {
public:
    explicit cAngle(double degrees = 0.0) : degrees_(degrees) {}

    double Degrees() const { return degrees_; }

    // Brings the angle into (-180, 180] by whole turns and returns it. 180 stays 180 and -180
    // becomes 180. A non-finite angle becomes NaN.
    double Normalize();

    // Adds `degrees`, normalises, returns the result.
    double Add(double degrees);

    // Multiplies by `factor`, normalises, returns the result.
    double MultiplyBy(double factor);

    // The angle becomes atan2(y, x) in degrees (in [-180, 180], no further normalisation) and is
    // returned. Note the argument order: x (the cosine side) first, y second.
    double SetFromAtan2(double x, double y);

private:
    double degrees_;
};

class cMatrix;

// A point or direction: three doubles. A plain value (aggregate): `cVector3d v{1, 2, 3};`.
struct cVector3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    double X() const { return x; }
    double Z() const { return z; }

    // Component-wise, in place.
    void Add(const cVector3d& other);
    void Subtract(const cVector3d& other);
    // Each component times / over the scalar (division by zero is not guarded).
    void Scale(double factor);
    void Divide(double divisor);

    // v = M v for a 3 x 3 matrix M (component i is row i of M dotted with v). M must be 3 x 3.
    void Rotate(const cMatrix& m);

    // v = a x b. a or b may be this vector.
    void SetCross(const cVector3d& a, const cVector3d& b);

    double Length() const;
    double Distance(const cVector3d& other) const;

    // Divides by the length and returns the former length. A zero vector is not guarded and
    // becomes NaN.
    double Normalize();

    // The angle in radians between the two directions: acos of the dot product over the product
    // of the lengths, that product raised to at least 9.999999974752427e-7 (1e-6 in single
    // precision) and the cosine clamped to [-1, 1]. A zero vector gives pi / 2.
    double AngleTo(const cVector3d& other) const;
};

// Line geometry. A line is given by two distinct points a and b; with
// t = ((p - a) . (b - a)) / |b - a|^2 the foot of the perpendicular from p is a + t (b - a).
// A degenerate line (a == b) is not guarded and gives NaN.
cVector3d ProjectPointOnLine(const cVector3d& p, const cVector3d& a, const cVector3d& b);
double DistancePointToLine(const cVector3d& p, const cVector3d& a, const cVector3d& b);
float DistancePointToLineF(const cVector3d& p, const cVector3d& a, const cVector3d& b);

// The closest points of the line through p1, p2 (out1) and the line through q1, q2 (out2). With
// u = p2 - p1, v = q2 - q1, w = p1 - q1:
//   s = ((u.v)(v.w) - (u.w)(v.v)) / ((u.u)(v.v) - (u.v)^2),  out1 = p1 + s u,
//   t = (s (u.v) + v.w) / (v.v),                             out2 = q1 + t v.
// Always returns true; parallel lines are not guarded (their results are NaN or infinite).
bool ClosestPointsBetweenLines(const cVector3d& p1, const cVector3d& p2, const cVector3d& q1,
                               const cVector3d& q2, cVector3d& out1, cVector3d& out2);

// A dense matrix of doubles, at most 4 x 4, stored row by row (element (i, j) at
// i * Columns() + j). Elements beyond Count() are kept at zero by the calls that set a shape.
// Shape errors are programming errors and throw std::logic_error.
class cMatrix {
public:
    static constexpr int kMaxElements = 16;

    // The 3 x 3 identity.
    cMatrix();

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    int Count() const { return count_; }
    // The Count() elements in row order.
    const double* Data() const { return data_; }
    double* Data() { return data_; }
    double At(int row, int column) const { return data_[row * columns_ + column]; }
    double& At(int row, int column) { return data_[row * columns_ + column]; }

    // Sets the shape and copies rows * columns elements from `data` (row order); without data all
    // 16 elements become zero. Throws std::logic_error unless 1 <= rows, columns <= 4.
    void Assign(int rows, int columns, const double* data = nullptr);

    // The identity of the current shape (ones on the leading diagonal, zero elsewhere).
    void SetIdentity();

    // Square root of the sum of the squares of all elements.
    double Norm() const;
    // Divides every element by Norm() (a zero matrix is not guarded and becomes NaN).
    void Normalize();
    void Scale(double factor);

    // Transposes in place. Square matrices swap (i, j) with (j, i); other shapes are re-laid out
    // and their row and column counts exchanged, so a 3 x 1 column becomes a 1 x 3 row.
    void TransposeInPlace();

    // this = A B. Throws std::logic_error when A's column count differs from B's row count.
    // A or B may be this matrix.
    void SetProduct(const cMatrix& a, const cMatrix& b);

    // The 3 x 3 rotation Ry(a) Rz(b) Rx(c), angles in degrees:
    //   row 0 = (ca cb, sa sc - ca sb cc, ca sb sc + sa cc)
    //   row 1 = (sb, cb cc, -cb sc)
    //   row 2 = (-sa cb, sa sb cc + ca sc, ca cc - sa sb sc)
    void SetEulerYZX(double a, double b, double c);

    // The same product with the last two angles exchanged, Ry(a) Rz(c) Rx(b), for callers whose
    // angles come as (about Y, about X, about Z).
    void SetEulerYZXArgsYXZ(double a, double b, double c);

    // Decomposes a rotation R = Ry(a) Rz(b) Rx(c) (the inverse of SetEulerYZX), in radians:
    // a = atan2(-r20, r00), b = asin(r10), c = atan2(-r12, r11), b in [-pi/2, pi/2].
    void GetEulerYZX(double& a, double& b, double& c) const;

    // The system's "YXZ" decomposition, in radians: a = atan2(-r20, r22), b = asin(r21),
    // c = atan2(-r01, r11), b in [-pi/2, pi/2]. For column vectors these formulas invert
    // R = Rz(c) Rx(b) Ry(a): the rotation about Y is applied first, then X, then Z. (This is not
    // the inverse of Ry(a) Rx(b) Rz(c); the clip module's and the trackers' angle output is
    // defined by these formulas.)
    void GetEulerYXZ(double& a, double& b, double& c) const;

    // A right-handed orthonormal frame from three points: with u = p1 - origin,
    // v = p2 - origin, n = u x v and m = n x u, the three columns become u, m and n, each divided
    // by its length (first axis towards p1, third normal to the plane of the points). Returns |n|;
    // collinear points are not guarded (the result is NaN). Throws std::logic_error when the
    // matrix is not 3 x 3.
    double SetFrameFromPoints(const cVector3d& origin, const cVector3d& p1, const cVector3d& p2);

private:
    int rows_;
    int columns_;
    int count_;
    double data_[kMaxElements];
};

// A quaternion: the axis part x, y, z first, the scalar w last. A plain value (aggregate).
struct cQuaternion {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;

    // The quaternion of a row-order 3 x 3 rotation. With trace t = r00 + r11 + r22: t > 0 uses
    // s = 0.5 / sqrt(t + 1); otherwise the branch of the strictly largest diagonal element
    // (r00, then r11, then r22). The input need not be exactly orthonormal.
    void SetFromMatrix(const double rotation[9]);
    // The same from floats, computed in single precision.
    void SetFromMatrixF(const float rotation[9]);

    // The row-order 3 x 3 rotation of the quaternion, every term scaled by 1 / (x^2 + y^2 + z^2 +
    // w^2), so a non-unit quaternion still gives a rotation. The zero quaternion is not guarded.
    void ToMatrix(double rotation[9]) const;

    // this = spherical interpolation from q0 (t = 0) to q1 (t = 1). With d = q0 . q1: |d| >= 1
    // gives q0; when sqrt(1 - d^2) < 0.001 the half sum (q0 + q1) / 2; otherwise
    // q0 sin((1 - t) A) / sin A + q1 sin(t A) / sin A, A = acos d. q1 is not negated when d < 0,
    // so such a pair is interpolated the long way round: negate one first for the short arc.
    // q0 or q1 may be this quaternion.
    void Slerp(const cQuaternion& q0, const cQuaternion& q1, double t);

    // Divides all four components by the norm and returns the norm (zero is not guarded).
    double Normalize();
    // Flips the sign of all four components (the same rotation).
    void Negate();
};

}  // namespace Core
