/*
 * Implements the geometry behind the vector, matrix, quaternion and angle types: most calls
 * overwrite the object they are made on, while the line functions return or fill separate points.
 * Rotations are built from degrees through the kDegreesToRadians factor, but the Euler getters
 * give radians, so a round trip needs a conversion in between. Matrices carry their shape at run
 * time, and element access uses the current column count as its stride, so shape and data must
 * change together. Shape errors throw before anything is modified; degenerate numeric input mostly
 * flows through as NaN or infinity instead of raising an error.
 */
#include "core/Math3d.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Core {

namespace {

double Dot(const cVector3d& a, const cVector3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

cVector3d Difference(const cVector3d& a, const cVector3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// a + t d.
cVector3d PointAlong(const cVector3d& a, const cVector3d& d, double t) {
    return {a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
}

// The direction need not be unit length, because t is divided by its squared length. For p = (3,
// 4, 0), a = (0, 0, 0), b = (2, 0, 0), t = 6 / 4 = 1.5 and the foot is (3, 0, 0). As t is not
// clamped, the foot may lie beyond either point.
cVector3d FootOfPerpendicular(const cVector3d& p, const cVector3d& a, const cVector3d& b) {
    const cVector3d direction = Difference(b, a);
    const double t = Dot(Difference(p, a), direction) / Dot(direction, direction);
    return PointAlong(a, direction, t);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Angles

double RadiansToDegrees(double radians) {
    return radians * kRadiansToDegrees;
}

// One turn is tried in each direction, so the result stays within 180 only while a and b differ by
// at most 540. For a = 350, b = 10 the candidates are 340, 700 and 20, giving 20.
double AngleDistanceDegrees(double a, double b) {
    return std::min({std::fabs(a - b), std::fabs(a + 360.0 - b), std::fabs(a - 360.0 - b)});
}

double NearestWrapOffsetDegrees(double a, double b) {
    const double plain = std::fabs(a - b);
    const double up = std::fabs(a + 360.0 - b);
    const double down = std::fabs(a - 360.0 - b);
    // For a = 350, b = 10 the distances are 340, 700 and 20, so the result is -360, which moves a
    // to -10.
    if (plain < up && plain < down) return 0.0;
    return up < down ? 360.0 : -360.0;
}

double cAngle::Normalize() {
    // fmod removes whole turns exactly and cannot loop forever on huge or infinite angles.
    degrees_ = std::fmod(degrees_, 360.0);
    // fmod keeps the sign and leaves a value strictly between -360 and 360, so one correction is
    // enough: 190 becomes -170 and -190 becomes 170.
    if (degrees_ > 180.0) {
        degrees_ -= 360.0;
    } else if (degrees_ <= -180.0) {
        degrees_ += 360.0;
    }
    return degrees_;
}

double cAngle::Add(double degrees) {
    degrees_ += degrees;
    return Normalize();
}

double cAngle::MultiplyBy(double factor) {
    degrees_ *= factor;
    return Normalize();
}

double cAngle::SetFromAtan2(double x, double y) {
    // The conversion factor uses a slightly large pi, so a half turn comes out about 2.4e-8
    // degrees short of 180; don't compare with 180 exactly.
    degrees_ = RadiansToDegrees(std::atan2(y, x));
    return degrees_;
}

// ---------------------------------------------------------------------------------------------
// Three-component values and lines

void cVector3d::Add(const cVector3d& other) {
    x += other.x;
    y += other.y;
    z += other.z;
}

void cVector3d::Subtract(const cVector3d& other) {
    x -= other.x;
    y -= other.y;
    z -= other.z;
}

void cVector3d::Scale(double factor) {
    x *= factor;
    y *= factor;
    z *= factor;
}

void cVector3d::Divide(double divisor) {
    x /= divisor;
    y /= divisor;
    z /= divisor;
}

void cVector3d::Rotate(const cMatrix& m) {
    // All three rows need the original components, so they are copied before x is overwritten.
    const cVector3d v = *this;
    x = m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z;
    y = m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z;
    z = m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z;
}

void cVector3d::SetCross(const cVector3d& a, const cVector3d& b) {
    // The full result is built before the assignment, which is what lets a or b be this vector.
    const cVector3d cross{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    *this = cross;
}

double cVector3d::Length() const {
    return std::sqrt(x * x + y * y + z * z);
}

double cVector3d::Distance(const cVector3d& other) const {
    return Difference(*this, other).Length();
}

double cVector3d::Normalize() {
    const double length = Length();
    Divide(length);
    return length;
}

double cVector3d::AngleTo(const cVector3d& other) const {
    // The floor is the single-precision 1e-6 widened to double, as stored values were made with.
    constexpr double kMinimumLengthProduct = static_cast<double>(1e-6f);
    // The floor also affects short non-zero vectors: two parallel vectors of length 1e-4 have a
    // dot product of 1e-8, so the cosine is about 0.01 and the angle about 1.56 instead of 0.
    const double lengths = std::max(Length() * other.Length(), kMinimumLengthProduct);
    // Rounding can carry the quotient just past 1 for parallel vectors, where acos would return
    // NaN.
    const double cosine = std::clamp(Dot(*this, other) / lengths, -1.0, 1.0);
    return std::acos(cosine);
}

cVector3d ProjectPointOnLine(const cVector3d& p, const cVector3d& a, const cVector3d& b) {
    return FootOfPerpendicular(p, a, b);
}

double DistancePointToLine(const cVector3d& p, const cVector3d& a, const cVector3d& b) {
    return p.Distance(FootOfPerpendicular(p, a, b));
}

// All arithmetic runs in double; only the final distance is narrowed.
float DistancePointToLineF(const cVector3d& p, const cVector3d& a, const cVector3d& b) {
    return static_cast<float>(DistancePointToLine(p, a, b));
}

// For p1 = (0, 0, 0), p2 = (1, 0, 0), q1 = (2, -1, 5), q2 = (2, 1, 5): s = 8 / 4 = 2 gives out1 =
// (2, 0, 0), and t = 2 / 4 = 0.5 gives out2 = (2, 0, 5). out1 must not be the same object as q1,
// which is read again after out1 is written.
bool ClosestPointsBetweenLines(const cVector3d& p1, const cVector3d& p2, const cVector3d& q1,
                               const cVector3d& q2, cVector3d& out1, cVector3d& out2) {
    const cVector3d u = Difference(p2, p1);
    const cVector3d v = Difference(q2, q1);
    const cVector3d w = Difference(p1, q1);
    const double uu = Dot(u, u), uv = Dot(u, v), vv = Dot(v, v), uw = Dot(u, w), vw = Dot(v, w);
    // The denominator equals |u x v|^2, so it shrinks towards zero as the lines approach parallel
    // and s becomes very sensitive to rounding.
    const double s = (uv * vw - uw * vv) / (uu * vv - uv * uv);
    out1 = PointAlong(p1, u, s);
    const double t = (s * uv + vw) / vv;
    out2 = PointAlong(q1, v, t);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Matrices

cMatrix::cMatrix() : rows_(3), columns_(3), count_(9), data_{} {
    // Needs rows_ and columns_ already set, since both the diagonal length and the element stride
    // come from them.
    SetIdentity();
}

void cMatrix::Assign(int rows, int columns, const double* data) {
    if (rows < 1 || rows > 4 || columns < 1 || columns > 4) {
        throw std::logic_error("cMatrix::Assign: shape outside 1..4 x 1..4");
    }
    rows_ = rows;
    columns_ = columns;
    count_ = rows * columns;
    // Clearing all 16 elements first keeps the tail beyond count_ at zero. It also means data must
    // not point into this matrix's own storage.
    std::fill(std::begin(data_), std::end(data_), 0.0);
    if (data != nullptr) std::copy(data, data + count_, data_);
}

void cMatrix::SetIdentity() {
    std::fill(std::begin(data_), std::end(data_), 0.0);
    const int diagonal = std::min(rows_, columns_);
    for (int i = 0; i < diagonal; ++i) At(i, i) = 1.0;
}

double cMatrix::Norm() const {
    double sum = 0.0;
    for (int i = 0; i < count_; ++i) sum += data_[i] * data_[i];
    return std::sqrt(sum);
}

void cMatrix::Normalize() {
    const double norm = Norm();
    for (int i = 0; i < count_; ++i) data_[i] /= norm;
}

void cMatrix::Scale(double factor) {
    for (int i = 0; i < count_; ++i) data_[i] *= factor;
}

void cMatrix::TransposeInPlace() {
    if (rows_ == columns_) {
        // Visits only the elements below the diagonal; swapping every pair from both sides would
        // undo the transpose.
        for (int i = 1; i < rows_; ++i) {
            for (int j = 0; j < i; ++j) std::swap(At(i, j), At(j, i));
        }
        return;
    }
    // A non-square matrix changes its layout, so go through a copy.
    double transposed[kMaxElements] = {};
    for (int i = 0; i < rows_; ++i) {
        // The result has rows_ columns, so rows_ is its stride: in a 2 x 3 matrix, element (0, 2)
        // moves from index 2 to index 2 * 2 + 0 = 4. count_ stays the same.
        for (int j = 0; j < columns_; ++j) transposed[j * rows_ + i] = At(i, j);
    }
    std::swap(rows_, columns_);
    std::copy(std::begin(transposed), std::end(transposed), data_);
}

void cMatrix::SetProduct(const cMatrix& a, const cMatrix& b) {
    if (a.columns_ != b.rows_) {
        throw std::logic_error("cMatrix::SetProduct: inner dimensions differ");
    }
    // The product is collected separately because a or b may be this matrix, whose elements and
    // shape are still being read. The zeroed buffer also clears the tail when all 16 elements are
    // copied back.
    double product[kMaxElements] = {};
    for (int i = 0; i < a.rows_; ++i) {
        for (int j = 0; j < b.columns_; ++j) {
            double sum = 0.0;
            for (int k = 0; k < a.columns_; ++k) sum += a.At(i, k) * b.At(k, j);
            product[i * b.columns_ + j] = sum;
        }
    }
    rows_ = a.rows_;
    columns_ = b.columns_;
    count_ = rows_ * columns_;
    std::copy(std::begin(product), std::end(product), data_);
}

void cMatrix::SetEulerYZX(double a, double b, double c) {
    const double ra = a * kDegreesToRadians, rb = b * kDegreesToRadians;
    const double rc = c * kDegreesToRadians;
    const double sa = std::sin(ra), ca = std::cos(ra);
    const double sb = std::sin(rb), cb = std::cos(rb);
    const double sc = std::sin(rc), cc = std::cos(rc);
    // With a = 90 and b = c = 0 the rows are, up to rounding, (0, 0, 1), (0, 1, 0) and (-1, 0, 0),
    // so the X axis turns to -Z.
    const double rotation[9] = {
        ca * cb,
        sa * sc - ca * sb * cc,
        ca * sb * sc + sa * cc,  // row 0
        sb,
        cb * cc,
        -cb * sc,  // row 1
        -sa * cb,
        sa * sb * cc + ca * sc,
        ca * cc - sa * sb * sc,  // row 2
    };
    Assign(3, 3, rotation);
}

void cMatrix::SetEulerYZXArgsYXZ(double a, double b, double c) {
    SetEulerYZX(a, c, b);
}

void cMatrix::GetEulerYZX(double& a, double& b, double& c) const {
    // Both arguments carry the common factor cos b, which cancels in atan2. Near b = +-90 degrees
    // both approach zero, so a and c are no longer determined separately and mostly reflect
    // rounding.
    a = std::atan2(-At(2, 0), At(0, 0));
    // Rounding can push a sine a hair past 1 for rotations at +-90 degrees; asin would give NaN.
    b = std::asin(std::clamp(At(1, 0), -1.0, 1.0));
    c = std::atan2(-At(1, 2), At(1, 1));
}

void cMatrix::GetEulerYXZ(double& a, double& b, double& c) const {
    a = std::atan2(-At(2, 0), At(2, 2));
    b = std::asin(std::clamp(At(2, 1), -1.0, 1.0));
    c = std::atan2(-At(0, 1), At(1, 1));
}

double cMatrix::SetFrameFromPoints(const cVector3d& origin, const cVector3d& p1,
                                   const cVector3d& p2) {
    if (rows_ != 3 || columns_ != 3) {
        throw std::logic_error("cMatrix::SetFrameFromPoints: matrix is not 3 x 3");
    }
    // The cross products are taken before any vector is normalised, so the returned length is |u x
    // v|, twice the area of the triangle. For origin (0, 0, 0), p1 = (2, 0, 0), p2 = (1, 3, 0): n
    // = (0, 0, 6), m = (0, 12, 0), the frame is the identity and the result is 6.
    cVector3d u = Difference(p1, origin);
    const cVector3d v = Difference(p2, origin);
    cVector3d n, m;
    n.SetCross(u, v);
    m.SetCross(n, u);
    u.Normalize();
    m.Normalize();
    const double normalLength = n.Normalize();
    const cVector3d* columns[3] = {&u, &m, &n};
    for (int j = 0; j < 3; ++j) {
        At(0, j) = columns[j]->x;
        At(1, j) = columns[j]->y;
        At(2, j) = columns[j]->z;
    }
    return normalLength;
}

// ---------------------------------------------------------------------------------------------
// Quaternions

namespace {

// The four-branch conversion shared by the double and the float entry points; T sets the
// precision the arithmetic runs in.
template <typename T>
void QuaternionFromRotation(const T r[9], cQuaternion& q) {
    const T r00 = r[0], r01 = r[1], r02 = r[2];
    const T r10 = r[3], r11 = r[4], r12 = r[5];
    const T r20 = r[6], r21 = r[7], r22 = r[8];
    q = cQuaternion{};
    const T trace = r00 + r11 + r22;
    // Each branch first finds a component from a square root that is well away from zero, then
    // divides by it to get the others. The identity has trace 3, so s = 0.25 and w = 1. A half
    // turn about X has diagonal (1, -1, -1) and trace -1, so d = 4 and x = 1.
    if (trace > T(0)) {
        const T s = T(0.5) / std::sqrt(trace + T(1));
        q.w = T(0.25) / s;
        q.x = (r21 - r12) * s;
        q.y = (r02 - r20) * s;
        q.z = (r10 - r01) * s;
    } else if (r00 > r11 && r00 > r22) {
        const T d = T(2) * std::sqrt(T(1) + r00 - r11 - r22);
        q.x = d / T(4);
        q.y = (r01 + r10) / d;
        q.z = (r02 + r20) / d;
        q.w = (r21 - r12) / d;
    } else if (r11 > r22) {
        const T d = T(2) * std::sqrt(T(1) + r11 - r00 - r22);
        q.y = d / T(4);
        q.x = (r01 + r10) / d;
        q.z = (r12 + r21) / d;
        q.w = (r02 - r20) / d;
    } else {
        const T d = T(2) * std::sqrt(T(1) + r22 - r00 - r11);
        q.z = d / T(4);
        q.x = (r02 + r20) / d;
        q.y = (r12 + r21) / d;
        q.w = (r10 - r01) / d;
    }
}

double Dot(const cQuaternion& a, const cQuaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

}  // namespace

void cQuaternion::SetFromMatrix(const double rotation[9]) {
    QuaternionFromRotation(rotation, *this);
}

void cQuaternion::SetFromMatrixF(const float rotation[9]) {
    // The float array selects the single-precision instantiation; results are widened only when
    // stored in the double members.
    QuaternionFromRotation(rotation, *this);
}

void cQuaternion::ToMatrix(double rotation[9]) const {
    const double xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    // Every matrix term is a sum of products of two components, so scaling the quaternion by k
    // multiplies each by k^2, and this factor cancels it.
    const double e = 1.0 / (xx + yy + zz + ww);
    rotation[0] = (xx - yy - zz + ww) * e;
    rotation[4] = (yy - xx - zz + ww) * e;
    rotation[8] = (zz - xx - yy + ww) * e;
    rotation[1] = 2.0 * (x * y - w * z) * e;
    rotation[3] = 2.0 * (x * y + w * z) * e;
    rotation[2] = 2.0 * (x * z + w * y) * e;
    rotation[6] = 2.0 * (x * z - w * y) * e;
    rotation[5] = 2.0 * (y * z - w * x) * e;
    rotation[7] = 2.0 * (y * z + w * x) * e;
}

void cQuaternion::Slerp(const cQuaternion& q0, const cQuaternion& q1, double t) {
    const double d = Dot(q0, q1);
    // Catches unit quaternions whose dot product rounds past 1, for which acos and the square root
    // below would give NaN.
    if (std::fabs(d) >= 1.0) {
        *this = q0;
        return;
    }
    const double theta = std::acos(d);
    // This is sin(theta), obtained from d without another trigonometric call. Both this and theta
    // assume unit inputs.
    const double s = std::sqrt(1.0 - d * d);
    if (std::fabs(s) < 0.001) {
        *this = {(q0.x + q1.x) / 2, (q0.y + q1.y) / 2, (q0.z + q1.z) / 2, (q0.w + q1.w) / 2};
        return;
    }
    // Perpendicular quaternions have theta = pi / 2 and s = 1, so t = 0.5 gives both weights about
    // 0.7071 and the result keeps unit length.
    const double w0 = std::sin((1.0 - t) * theta) / s;
    const double w1 = std::sin(t * theta) / s;
    *this = {q0.x * w0 + q1.x * w1, q0.y * w0 + q1.y * w1, q0.z * w0 + q1.z * w1,
             q0.w * w0 + q1.w * w1};
}

double cQuaternion::Normalize() {
    const double norm = std::sqrt(Dot(*this, *this));
    x /= norm;
    y /= norm;
    z /= norm;
    w /= norm;
    return norm;
}

// Negating one input of Slerp flips the sign of its dot product, which is how a caller selects the
// short arc.
void cQuaternion::Negate() {
    x = -x;
    y = -y;
    z = -z;
    w = -w;
}

}  // namespace Core
