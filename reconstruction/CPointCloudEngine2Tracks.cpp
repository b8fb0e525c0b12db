// Track building of the second reconstruction engine: pairing rays into
// candidates, merging candidates into tracks, settling rays claimed by several
// tracks, computing a track's position, gap and marker size, attaching single
// rays and remembering the pairs for the next frame.

#include "camera/modules/cTrajectorizer3D.h"
#include "core/Math3d.h"
#include "reconstruction/CPointCloudEngine2.h"
#include "reconstruction/RowClones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

// The small steps of the pairing and the merging, each called some ten
// thousand times a frame: inlined into their callers.
#define TARVEX_HOT_INLINE [[gnu::always_inline]] inline

namespace {

// Degrees per radian as the engine converts its angles.
constexpr float kDegreesPerRadian = 57.3f;
// 1 / pi as the marker size applies it (bit pattern 0x3EA2F983).
constexpr float kInversePi = 0.31830987f;
// The pairing's index passes on every ray pair within this sine of parallel:
// the closest points of nearly parallel lines are not to be trusted.
constexpr double kParallelSine = 1e-3;

Core::cVector3d Vector(const float v[3]) { return {v[0], v[1], v[2]}; }

float DistanceSquared(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The closest points of the two rays' lines (through origin and end), with
// the arithmetic of Core::ClosestPointsBetweenLines in the same order (the same
// results), inline: the engine computes a few ten thousand a frame.
inline void ClosestPointsOfLines(const double p1[3], const float aEnd[3], const EngineRay& b, Core::cVector3d& P,
                                  Core::cVector3d& Q) {
    const double q1[3] = {b.origin[0], b.origin[1], b.origin[2]};
    const double u[3] = {double(aEnd[0]) - p1[0], double(aEnd[1]) - p1[1], double(aEnd[2]) - p1[2]};
    const double v[3] = {double(b.end[0]) - q1[0], double(b.end[1]) - q1[1], double(b.end[2]) - q1[2]};
    const double w[3] = {p1[0] - q1[0], p1[1] - q1[1], p1[2] - q1[2]};
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    const double uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double uw = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
    const double vw = v[0] * w[0] + v[1] * w[1] + v[2] * w[2];
    const double s = (uv * vw - uw * vv) / (uu * vv - uv * uv);
    P = {p1[0] + s * u[0], p1[1] + s * u[1], p1[2] + s * u[2]};
    const double t = (s * uv + vw) / vv;
    Q = {q1[0] + t * v[0], q1[1] + t * v[1], q1[2] + t * v[2]};
}

// The same from the two rays' prepared lines (the same arithmetic on the same values).
inline void ClosestPointsOfLines(const CPointCloudEngine2Camera::RayLine& a, const CPointCloudEngine2Camera::RayLine& b,
                                  Core::cVector3d& P, Core::cVector3d& Q) {
    const double* p1 = a.origin;
    const double* q1 = b.origin;
    const double* u = a.along;
    const double* v = b.along;
    const double w[3] = {p1[0] - q1[0], p1[1] - q1[1], p1[2] - q1[2]};
    const double uu = a.lengthSquared;
    const double uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double vv = b.lengthSquared;
    const double uw = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
    const double vw = v[0] * w[0] + v[1] * w[1] + v[2] * w[2];
    const double s = (uv * vw - uw * vv) / (uu * vv - uv * uv);
    P = {p1[0] + s * u[0], p1[1] + s * u[1], p1[2] + s * u[2]};
    const double t = (s * uv + vw) / vv;
    Q = {q1[0] + t * v[0], q1[1] + t * v[1], q1[2] + t * v[2]};
}

inline void ClosestPointsOfLines(const EngineRay& a, const EngineRay& b, Core::cVector3d& P, Core::cVector3d& Q) {
    const double p1[3] = {a.origin[0], a.origin[1], a.origin[2]};
    ClosestPointsOfLines(p1, a.end, b, P, Q);
}

// The reference form, for the plain steps.
void ClosestPointsOfLinesInCore(const EngineRay& a, const EngineRay& b, Core::cVector3d& P, Core::cVector3d& Q) {
    Core::ClosestPointsBetweenLines(Vector(a.origin), Vector(a.end), Vector(b.origin), Vector(b.end), P, Q);
}

float SquaredGap(const Core::cVector3d& P, const Core::cVector3d& Q) {
    const double dx = P.x - Q.x, dy = P.y - Q.y, dz = P.z - Q.z;
    return float(dx * dx + dy * dy + dz * dz);
}

// The radius (metres) of the marker that a ray of the given area sees at the
// given distance from its camera.
float MarkerSize(const EngineRay& ray, float distance) {
    return std::sqrt(ray.area * kInversePi) * distance / ray.camera->calibration.fx;
}

// The part of the marker size that does not change with the distance.
float MarkerSizeRoot(const EngineRay& ray) {
    return std::sqrt(ray.area * kInversePi);
}

// The parameter of M's projection onto the ray's segment: 0 at the origin, 1 at the end.
float SegmentParameter(const EngineRay& ray, const float M[3]) {
    float along = 0, lengthSquared = 0;
    for (int i = 0; i < 3; ++i) {
        const float segment = ray.end[i] - ray.origin[i];
        along += (M[i] - ray.origin[i]) * segment;
        lengthSquared += segment * segment;
    }
    return along / lengthSquared;
}

// Whether that parameter lies in 0 .. 1. For a finite positive length and
// 0 <= along <= length the rounded quotient lies there too (0 and 1 are
// floats): no division then; anything else divides as SegmentParameter does.
bool OnSegment(const EngineRay& ray, const float M[3]) {
    float along = 0, lengthSquared = 0;
    for (int i = 0; i < 3; ++i) {
        const float segment = ray.end[i] - ray.origin[i];
        along += (M[i] - ray.origin[i]) * segment;
        lengthSquared += segment * segment;
    }
    if (lengthSquared > 0 && lengthSquared <= std::numeric_limits<float>::max() && along >= 0 &&
        along <= lengthSquared) {
        return true;
    }
    const float t = along / lengthSquared;
    return t >= 0 && t <= 1;
}

bool HoldsRay(const EngineTrack& track, const EngineRay* ray) {
    return std::find(track.rays, track.rays + track.rayCount, ray) != track.rays + track.rayCount;
}

// A ray of the camera other than `except` in the track.
bool HoldsOtherRayOf(const EngineTrack& track, const CPointCloudEngine2Camera* camera, const EngineRay* except) {
    const std::int16_t index = std::int16_t(camera->cameraIndex);
    for (int i = 0; i < track.rayCount; ++i) {
        if (track.rayCameras[i] == index && track.rays[i] != except) return true;
    }
    return false;
}

// The same from the rays themselves, for the plain steps.
bool HoldsOtherRayOfByRays(const EngineTrack& track, const CPointCloudEngine2Camera* camera,
                           const EngineRay* except) {
    for (int i = 0; i < track.rayCount; ++i) {
        if (track.rays[i]->camera == camera && track.rays[i] != except) return true;
    }
    return false;
}

// The pairs i < j of n rays (at most a track's), computed by diagonals:
// diagonal d (1 <= d <= n / 2) holds at place p < n - d the pair (p, p + d)
// and at n - d <= p < n the pair (p + d - n, p) (those of j - i = n - d); for
// an even n diagonal n / 2 holds only the first n / 2. A block's columns hold
// the rays over and over (ray k at k, k + n, ...), so that both rays of every
// place are read in a row, and each diagonal is computed in whole rows of
// four places (those past its pairs are not read): no branch and no gather,
// four pairs at once however few rays there are. The caller takes the pairs
// in their order (Place gives a pair's place).
struct PairDiagonals {
    static constexpr int kMax = EngineTrack::kMaxRays;
    static constexpr int kRow = 4;
    static constexpr int kStride = (kMax + kRow - 1) / kRow * kRow;  // of a diagonal
    static constexpr int kColumn = kStride + kMax;  // the last read: below the stride + n
    static constexpr int kPlaces = (kMax / 2 + 1) * kStride;

    static int Stride(int n) { return (n + kRow - 1) / kRow * kRow; }
    static int Place(int n, int i, int j) {
        const int d = j - i;
        return 2 * d <= n ? d * Stride(n) + i : (n - d) * Stride(n) + j;
    }
    // Repeats the first n values of each column as far as the diagonals read.
    template <typename T>
    static void Repeat(int n, std::initializer_list<T*> columns) {
        const int end = Stride(n) + n;
        for (T* column : columns) {
            for (int k = n; k < end; ++k) column[k] = column[k - n];
        }
    }
    // Calls visit(p, at, ahead, k) for every place of every diagonal in whole
    // rows of four (a loop of a known length: the compiler leaves none of its
    // places to one at a time): the pair's rays are at p and at (p + d), the
    // first at p unless past the turn (ahead false), and k is the place. For
    // computations in doubles: 64-bit places make the choice of side as wide
    // as the values it chooses.
    template <typename Visit>
    [[gnu::always_inline]] static void ForPlaces(int n, Visit visit) {
        const int stride = Stride(n);
        for (int d = 1; 2 * d <= n; ++d) {
            const int pairs = 2 * d == n ? d : n;
            const std::int64_t turn = n - d, first = std::int64_t(d) * stride;
            for (std::int64_t row = 0; row < pairs; row += kRow) {
                for (std::int64_t lane = 0; lane < kRow; ++lane) {
                    const std::int64_t p = row + lane;
                    visit(p, p + d, p < turn, first + p);
                }
            }
        }
    }
};

// The two rays of a place of a block with the double columns ox .. uu, each
// on its side (both read, then chosen), and the closest points of their lines
// with ClosestPointsOfLines' arithmetic: P = io + s iu on the first ray's
// line, Q = jo + t ju on the second's.
struct PlacePair {
    double iox, ioy, ioz, iux, iuy, iuz, jox, joy, joz, jux, juy, juz;
    double s, t, px, py, pz, qx, qy, qz;
};

template <typename Block>
[[gnu::always_inline]] inline PlacePair ClosestAtPlace(const Block& b, std::int64_t p,
                                                       std::int64_t at, bool ahead) {
    const double pox = b.ox[p], poy = b.oy[p], poz = b.oz[p];
    const double pux = b.ux[p], puy = b.uy[p], puz = b.uz[p], puu = b.uu[p];
    const double qox = b.ox[at], qoy = b.oy[at], qoz = b.oz[at];
    const double qux = b.ux[at], quy = b.uy[at], quz = b.uz[at], quu = b.uu[at];
    PlacePair c;
    c.iox = ahead ? pox : qox, c.ioy = ahead ? poy : qoy, c.ioz = ahead ? poz : qoz;
    c.iux = ahead ? pux : qux, c.iuy = ahead ? puy : quy, c.iuz = ahead ? puz : quz;
    const double iuu = ahead ? puu : quu;
    c.jox = ahead ? qox : pox, c.joy = ahead ? qoy : poy, c.joz = ahead ? qoz : poz;
    c.jux = ahead ? qux : pux, c.juy = ahead ? quy : puy, c.juz = ahead ? quz : puz;
    const double juu = ahead ? quu : puu;

    const double wx = c.iox - c.jox, wy = c.ioy - c.joy, wz = c.ioz - c.joz;
    const double uv = c.iux * c.jux + c.iuy * c.juy + c.iuz * c.juz;
    const double vv = juu;
    const double uw = c.iux * wx + c.iuy * wy + c.iuz * wz;
    const double vw = c.jux * wx + c.juy * wy + c.juz * wz;
    c.s = (uv * vw - uw * vv) / (iuu * vv - uv * uv);
    c.t = (c.s * uv + vw) / vv;
    c.px = c.iox + c.s * c.iux, c.py = c.ioy + c.s * c.iuy, c.pz = c.ioz + c.s * c.iuz;
    c.qx = c.jox + c.t * c.jux, c.qy = c.joy + c.t * c.juy, c.qz = c.joz + c.t * c.juz;
    return c;
}

// Every pair of a track's rays for UpdateTrack: the closest points P (on ray
// i) and Q (on ray j) as ClosestPointsOfLines makes them, from each ray's
// origin o and direction u = end - origin. Per pair: whether its points are
// finite (accepted, 1 or 0), the parameter s of P = o_i + s u_i and the
// parameter t of Q = o_j + t u_j, the distances of o_i and o_j from the
// midpoint, the squared gap |P - Q|^2 and the two rays' marker sizes at their
// distances (s, t and the sizes 0 for a pair not accepted). All in doubles;
// built for AVX2 too (RowClones.h).
struct TrackPairBlock : PairDiagonals {
    double ox[kColumn], oy[kColumn], oz[kColumn], ux[kColumn], uy[kColumn], uz[kColumn],
        uu[kColumn];
    double scale[kColumn];  // a ray's marker size at distance 1
    // The pairs, by place.
    double accepted[kPlaces], parameter[kPlaces], distance[kPlaces], otherParameter[kPlaces];
    double otherDistance[kPlaces], gapSquared[kPlaces], size[kPlaces];
};

TARVEX_ROW_CLONES
void TrackPairDiagonals(int n, TrackPairBlock& b) {
    PairDiagonals::ForPlaces(n, [&b](std::int64_t p, std::int64_t at, bool ahead, std::int64_t k) {
        const PlacePair c = ClosestAtPlace(b, p, at, ahead);
        const double pScale = b.scale[p], qScale = b.scale[at];
        const double iScale = ahead ? pScale : qScale, jScale = ahead ? qScale : pScale;
        // Parallel lines have no closest points: such a pair adds nothing.
        const double all = c.px + c.py + c.pz + c.qx + c.qy + c.qz;
        const double accepted = (all - all) == 0.0 ? 1.0 : 0.0;
        const double gx = c.px - c.qx, gy = c.py - c.qy, gz = c.pz - c.qz;
        const double mx = (c.px + c.qx) / 2, my = (c.py + c.qy) / 2, mz = (c.pz + c.qz) / 2;
        const double ax = c.iox - mx, ay = c.ioy - my, az = c.ioz - mz;
        const double bx = c.jox - mx, by = c.joy - my, bz = c.joz - mz;
        const double da = std::sqrt(ax * ax + ay * ay + az * az);
        const double db = std::sqrt(bx * bx + by * by + bz * bz);
        b.accepted[k] = accepted;
        b.parameter[k] = accepted > 0.0 ? c.s : 0.0;
        b.otherParameter[k] = accepted > 0.0 ? c.t : 0.0;
        b.distance[k] = da;
        b.otherDistance[k] = db;
        b.gapSquared[k] = gx * gx + gy * gy + gz * gz;
        b.size[k] = accepted > 0.0 ? iScale * da + jScale * db : 0.0;
    });
}

// Every pair of a repeated group's rays, as TryPair computes them from the
// rays' lines (ClosestPointsOfLines, the same operations in the same order):
// per pair the squared gap and the midpoint M, in doubles (GroupPairDiagonals)
// and then rounded to floats as TryPair rounds them (RoundPairs); and whether
// M lies on both segments by OnSegment's test without a division (1; 0: not
// known, OnSegment decides), from each ray's origin, segment (end less origin)
// and its squared length in floats (GroupSegmentDiagonals). Each pass in one
// type: floats beside doubles would keep its rows from running four pairs at
// once. Built for AVX2 too (RowClones.h).
struct GroupPairBlock : PairDiagonals {
    double ox[kColumn], oy[kColumn], oz[kColumn], ux[kColumn], uy[kColumn], uz[kColumn],
        uu[kColumn];
    float fox[kColumn], foy[kColumn], foz[kColumn], sx[kColumn], sy[kColumn], sz[kColumn],
        ls[kColumn];
    // The pairs, by place.
    double gapSquared[kPlaces], midX[kPlaces], midY[kPlaces], midZ[kPlaces];
    float gap[kPlaces], mx[kPlaces], my[kPlaces], mz[kPlaces];
    int onSegments[kPlaces];
};

TARVEX_ROW_CLONES
void GroupPairDiagonals(int n, GroupPairBlock& b) {
    PairDiagonals::ForPlaces(n, [&b](std::int64_t p, std::int64_t at, bool ahead, std::int64_t k) {
        const PlacePair c = ClosestAtPlace(b, p, at, ahead);
        const double dx = c.px - c.qx, dy = c.py - c.qy, dz = c.pz - c.qz;
        b.gapSquared[k] = dx * dx + dy * dy + dz * dz;
        b.midX[k] = (c.px + c.qx) / 2;
        b.midY[k] = (c.py + c.qy) / 2;
        b.midZ[k] = (c.pz + c.qz) / 2;
    });
}

TARVEX_ROW_CLONES
void RoundPairs(int n, GroupPairBlock& b) {
    const int stride = PairDiagonals::Stride(n);
    for (int d = 1; 2 * d <= n; ++d) {
        const int first = d * stride, end = first + PairDiagonals::Stride(2 * d == n ? d : n);
        for (int k = first; k < end; ++k) {
            b.gap[k] = float(b.gapSquared[k]);
            b.mx[k] = float(b.midX[k]);
            b.my[k] = float(b.midY[k]);
            b.mz[k] = float(b.midZ[k]);
        }
    }
}

TARVEX_ROW_CLONES
void GroupSegmentDiagonals(int n, GroupPairBlock& b) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    const int stride = PairDiagonals::Stride(n);
    for (int d = 1; 2 * d <= n; ++d) {
        const int pairs = 2 * d == n ? d : n;
        const int turn = n - d, first = d * stride;
        for (int row = 0; row < pairs; row += PairDiagonals::kRow) {
            for (int lane = 0; lane < PairDiagonals::kRow; ++lane) {
                const int p = row + lane;
                const bool ahead = p < turn;
                const int at = p + d;
                const float pfox = b.fox[p], pfoy = b.foy[p], pfoz = b.foz[p];
                const float psx = b.sx[p], psy = b.sy[p], psz = b.sz[p], pls = b.ls[p];
                const float qfox = b.fox[at], qfoy = b.foy[at], qfoz = b.foz[at];
                const float qsx = b.sx[at], qsy = b.sy[at], qsz = b.sz[at], qls = b.ls[at];
                const float ifox = ahead ? pfox : qfox, ifoy = ahead ? pfoy : qfoy,
                            ifoz = ahead ? pfoz : qfoz;
                const float isx = ahead ? psx : qsx, isy = ahead ? psy : qsy,
                            isz = ahead ? psz : qsz;
                const float ils = ahead ? pls : qls;
                const float jfox = ahead ? qfox : pfox, jfoy = ahead ? qfoy : pfoy,
                            jfoz = ahead ? qfoz : pfoz;
                const float jsx = ahead ? qsx : psx, jsy = ahead ? qsy : psy,
                            jsz = ahead ? qsz : psz;
                const float jls = ahead ? qls : pls;
                const int k = first + p;
                const float Mx = b.mx[k], My = b.my[k], Mz = b.mz[k];
                float alongI = 0, alongJ = 0;
                alongI += (Mx - ifox) * isx;
                alongI += (My - ifoy) * isy;
                alongI += (Mz - ifoz) * isz;
                alongJ += (Mx - jfox) * jsx;
                alongJ += (My - jfoy) * jsy;
                alongJ += (Mz - jfoz) * jsz;
                const bool onI = (ils > 0) & (ils <= kLargest) & (alongI >= 0) & (alongI <= ils);
                const bool onJ = (jls > 0) & (jls <= kLargest) & (alongJ >= 0) & (alongJ <= jls);
                b.onSegments[k] = (onI & onJ) ? 1 : 0;
            }
        }
    }
}

// The same values for a group of more rays (whose rows are long), a row at a
// time: the pairs (i, j) of ray i with every later ray j, the squared gap and
// M in floats and whether M is known to lie on both segments, into row j.
struct GroupRayColumns {
    const double *ox, *oy, *oz, *ux, *uy, *uz, *uu;
    const float *fox, *foy, *foz, *sx, *sy, *sz, *ls;
};

TARVEX_ROW_CLONES
void GroupPairRow(int i, int n, GroupRayColumns c, float* __restrict gap, float* __restrict mx,
                  float* __restrict my, float* __restrict mz, int* __restrict onSegments) {
    const float* __restrict fox = c.fox;
    const float* __restrict foy = c.foy;
    const float* __restrict foz = c.foz;
    const float* __restrict sx = c.sx;
    const float* __restrict sy = c.sy;
    const float* __restrict sz = c.sz;
    const float* __restrict ls = c.ls;
    constexpr float kLargest = std::numeric_limits<float>::max();
    const double* __restrict ox = c.ox;
    const double* __restrict oy = c.oy;
    const double* __restrict oz = c.oz;
    const double* __restrict ux = c.ux;
    const double* __restrict uy = c.uy;
    const double* __restrict uz = c.uz;
    const double* __restrict uu = c.uu;
    const double aox = ox[i], aoy = oy[i], aoz = oz[i];
    const double aux = ux[i], auy = uy[i], auz = uz[i];
    const double auu = uu[i];
    for (int j = i + 1; j < n; ++j) {
        const double wx = aox - ox[j], wy = aoy - oy[j], wz = aoz - oz[j];
        const double uv = aux * ux[j] + auy * uy[j] + auz * uz[j];
        const double vv = uu[j];
        const double uw = aux * wx + auy * wy + auz * wz;
        const double vw = ux[j] * wx + uy[j] * wy + uz[j] * wz;
        const double s = (uv * vw - uw * vv) / (auu * vv - uv * uv);
        const double px = aox + s * aux, py = aoy + s * auy, pz = aoz + s * auz;
        const double t = (s * uv + vw) / vv;
        const double qx = ox[j] + t * ux[j], qy = oy[j] + t * uy[j], qz = oz[j] + t * uz[j];
        const double dx = px - qx, dy = py - qy, dz = pz - qz;
        gap[j] = float(dx * dx + dy * dy + dz * dz);
        const float Mx = float((px + qx) / 2), My = float((py + qy) / 2), Mz = float((pz + qz) / 2);
        mx[j] = Mx;
        my[j] = My;
        mz[j] = Mz;
        float alongI = 0, alongJ = 0;
        alongI += (Mx - fox[i]) * sx[i];
        alongI += (My - foy[i]) * sy[i];
        alongI += (Mz - foz[i]) * sz[i];
        alongJ += (Mx - fox[j]) * sx[j];
        alongJ += (My - foy[j]) * sy[j];
        alongJ += (Mz - foz[j]) * sz[j];
        const bool onI = ls[i] > 0 && ls[i] <= kLargest && alongI >= 0 && alongI <= ls[i];
        const bool onJ = ls[j] > 0 && ls[j] <= kLargest && alongJ >= 0 && alongJ <= ls[j];
        onSegments[j] = onI && onJ ? 1 : 0;
    }
}

}  // namespace

void CPointCloudEngine2::PrepareAngleBand() {
    const float m = mSettings.minimumAngle;
    mAngleBand.valid = !mPlainSteps && !mExhaustiveSearch && m >= 0.0f && m <= 180.0f;
    mAngleBand.forAngle = m;
    if (!mAngleBand.valid) return;
    const double degreesPerRadian = double(kDegreesPerRadian);
    mAngleBand.cosineBelow = std::cos(double(m) / degreesPerRadian);
    mAngleBand.cosineAbove = std::cos(double(180.0f - m) / degreesPerRadian);
}

TARVEX_HOT_INLINE bool CPointCloudEngine2::InsideAngleBand(const float toFirst[3], const float toSecond[3]) const {
    const Core::cVector3d a{toFirst[0], toFirst[1], toFirst[2]}, b{toSecond[0], toSecond[1], toSecond[2]};
    const float m = mSettings.minimumAngle;
    if (mAngleBand.valid && mAngleBand.forAngle == m) {
        // The cosine as the angle's own computation makes it; far enough from
        // the band's ends (in cosine) the answer needs no arc cosine. The
        // margin is far above the rounding of the angle in degrees.
        constexpr double kMargin = 1e-5;
        constexpr double kMinimumLengthProduct = static_cast<double>(1e-6f);
        // One root of the product (within a few units of the last place of
        // the product of the roots, far inside the margin).
        const double lengths = std::max(std::sqrt((a.x * a.x + a.y * a.y + a.z * a.z) * (b.x * b.x + b.y * b.y + b.z * b.z)),
                                        kMinimumLengthProduct);
        const double cosine = std::clamp((a.x * b.x + a.y * b.y + a.z * b.z) / lengths, -1.0, 1.0);
        if (cosine < mAngleBand.cosineBelow - kMargin && cosine > mAngleBand.cosineAbove + kMargin) return true;
        if (cosine > mAngleBand.cosineBelow + kMargin || cosine < mAngleBand.cosineAbove - kMargin) return false;
    }
    const float angle = float(a.AngleTo(b)) * kDegreesPerRadian;
    return angle > m && angle < 180.0f - m;
}

TARVEX_HOT_INLINE bool CPointCloudEngine2::TryLocalPair(CPointCloudEngine2Camera& camera, EngineRay& first,
                                                     EngineRay& second, float limitSquared) {
    // A camera whose local candidates are full takes no more: refused before
    // any arithmetic (the refusal has no other effect).
    if (camera.candidateCount >= CPointCloudEngine2Camera::kMaxCandidates) return false;
    float gap, M[3];
    if (!PairGeometry(first, second, limitSquared, gap, M)) return false;
    return FinishPair(camera, first, second, gap, M, nullptr);
}

bool CPointCloudEngine2::TryPair(CPointCloudEngine2Camera& camera, EngineRay& first, EngineRay& second,
                                 float limitSquared, EngineCandidate* given) {
    const bool plain = mPlainSteps || mExhaustiveSearch;
    float gap, M[3];
    if (!plain) {
        if (given == nullptr) return TryLocalPair(camera, first, second, limitSquared);
        if (!PairGeometry(first, second, limitSquared, gap, M)) return false;
        return FinishPair(camera, first, second, gap, M, given);
    }
    Core::cVector3d P, Q;
    ClosestPointsOfLinesInCore(first, second, P, Q);
    gap = SquaredGap(P, Q);
    if (!(gap < limitSquared)) return false;
    M[0] = float((P.x + Q.x) / 2), M[1] = float((P.y + Q.y) / 2), M[2] = float((P.z + Q.z) / 2);
    return FinishPair(camera, first, second, gap, M, given);
}

TARVEX_HOT_INLINE bool CPointCloudEngine2::PairGeometry(const EngineRay& first, const EngineRay& second, float limitSquared, float& gap,
                                      float M[3]) const {
    Core::cVector3d P, Q;
    if (first.camera->mLinesReady && second.camera->mLinesReady) {
        ClosestPointsOfLines(first.camera->mLines[std::size_t(first.index)],
                             second.camera->mLines[std::size_t(second.index)], P, Q);
    } else {
        ClosestPointsOfLines(first, second, P, Q);
    }
    gap = SquaredGap(P, Q);
    if (!(gap < limitSquared)) return false;
    M[0] = float((P.x + Q.x) / 2), M[1] = float((P.y + Q.y) / 2), M[2] = float((P.z + Q.z) / 2);
    return true;
}

TARVEX_HOT_INLINE bool CPointCloudEngine2::PairPasses(const EngineRay& first, const EngineRay& second, const float M[3],
                                                   bool angle, bool onSegments) const {
    if (angle) {
        const float toFirst[3] = {first.origin[0] - M[0], first.origin[1] - M[1], first.origin[2] - M[2]};
        const float toSecond[3] = {second.origin[0] - M[0], second.origin[1] - M[1], second.origin[2] - M[2]};
        if (!InsideAngleBand(toFirst, toSecond)) return false;
    }

    if (mSettings.sizeCheck != 0 && mSettings.minimumRays > 2) {
        // The distances stay local: the second ray belongs to a camera that
        // another thread may be pairing at the same time.
        const float size1 = MarkerSize(first, std::sqrt(DistanceSquared(first.origin, M)));
        const float size2 = MarkerSize(second, std::sqrt(DistanceSquared(second.origin, M)));
        const float difference = (size1 - size2) / size1;
        if (!(difference >= -0.3f && difference <= 0.3f)) return false;
    }

    if (mPlainSteps || mExhaustiveSearch) {
        const float t1 = SegmentParameter(first, M), t2 = SegmentParameter(second, M);
        if (!(t1 >= 0 && t1 <= 1 && t2 >= 0 && t2 <= 1)) return false;
    } else if (!onSegments && (!OnSegment(first, M) || !OnSegment(second, M))) {
        return false;
    }
    return true;
}

TARVEX_HOT_INLINE void CPointCloudEngine2::RecordPair(EngineCandidate& candidate, EngineRay& first, EngineRay& second,
                                                   float gap, const float M[3]) const {
    for (int i = 0; i < 3; ++i) candidate.sum[i] = candidate.position[i] = M[i];
    candidate.weight = 1;
    candidate.cameraDistanceSquared = DistanceSquared(M, first.camera->position);
    candidate.gapSquared = gap;
    candidate.pair[0] = &first;
    candidate.pair[1] = &second;
    candidate.rayCount = 0;
}

TARVEX_HOT_INLINE bool CPointCloudEngine2::FinishPair(CPointCloudEngine2Camera& camera, EngineRay& first, EngineRay& second, float gap,
                                    const float M[3], EngineCandidate* given, bool onSegments) {
    // The tests are those of the two rays alone; the room, of the camera.
    if (given == nullptr && camera.candidateCount >= CPointCloudEngine2Camera::kMaxCandidates) return false;
    if (!PairPasses(first, second, M, given == nullptr, onSegments)) return false;
    RecordPair(given != nullptr ? *given : camera.candidates[camera.candidateCount++], first, second, gap, M);
    return true;
}

void CPointCloudEngine2::AddTrackToRay(EngineRay& ray, int track) {
    for (int k = 0; k < ray.trackCount; ++k) {
        if (ray.tracks[k] == track) return;
    }
    if (ray.trackCount < EngineRay::kMaxTracks) {
        ray.tracks[ray.trackCount++] = track;
    } else {
        mListsMatch = false;
    }
}

void CPointCloudEngine2::AddRayToTrack(EngineTrack& track, EngineRay* ray) {
    if (HoldsRay(track, ray)) return;
    if (track.rayCount < EngineTrack::kMaxRays) {
        track.rayCameras[track.rayCount] = std::int16_t(ray->camera->cameraIndex);
        track.MarkCamera(ray->camera->cameraIndex);
        track.rays[track.rayCount++] = ray;
        track.updated = false;
    } else {
        mListsMatch = false;
    }
}

void CPointCloudEngine2::RemoveRayFromTrack(EngineRay& ray, int trackIndex) {
    EngineTrack& track = mTracks[trackIndex];
    int kept = 0;
    for (int i = 0; i < track.rayCount; ++i) {
        if (track.rays[i] == &ray) continue;
        track.rays[kept] = track.rays[i];
        track.rayCameras[kept++] = track.rayCameras[i];
    }
    track.rayCount = kept;
    track.updated = false;
    track.MarkCamerasOfRays();
    int* last = std::remove(ray.tracks, ray.tracks + ray.trackCount, trackIndex);
    ray.trackCount = int(last - ray.tracks);
}

void CPointCloudEngine2::BeginTrackGrid(float limitSquared) {
    mTrackGridOn = !mExhaustiveSearch;
    if (!mTrackGridOn) return;
    mTrackGridLimit = limitSquared;
    // Cells of sixteen times the distance: about two thirds of the candidates
    // look into one cell, and a cell holds few tracks (smaller cells take more
    // lookups, larger ones longer chains). The reach has a margin against
    // rounding.
    const float distance = std::sqrt(limitSquared);
    mTrackGrid.Reset(16.0f * distance + 1e-6f, distance * 1.01f + 1e-7f);
    for (int t = 0; t < mTrackCount; ++t) mTrackGrid.Place(t, mTracks[t].position);
}

TARVEX_HOT_INLINE int CPointCloudEngine2::HeldIn(int t, const EngineRay* ray) const {
    const EngineTrack& track = mTracks[t];
    const std::int16_t index = std::int16_t(ray->camera->cameraIndex);
    if (!track.HoldsCamera(index)) return 0;
    if (mListsMatch) {
        // A ray is in one track or a few: a plain walk.
        for (int k = 0; k < ray->trackCount; ++k) {
            if (ray->tracks[k] == t) return 1;
        }
        return -1;
    }
    int held = 0;
    for (int i = 0; i < track.rayCount; ++i) {
        if (track.rayCameras[i] != index) continue;
        if (track.rays[i] != ray) return -1;
        held = 1;
    }
    return held;
}

TARVEX_HOT_INLINE bool CPointCloudEngine2::MergeInto(const EngineCandidate& candidate, float limitSquared, int t) {
    EngineRay* first = candidate.pair[0];
    EngineRay* second = candidate.pair[1];
    const bool plain = mPlainSteps || mExhaustiveSearch;
    EngineTrack& track = mTracks[t];
    if (!(DistanceSquared(track.position, candidate.position) < limitSquared)) return false;
    int held[2] = {0, 0};
    // Lists that match: a ray held in the track has the track in its list, and
    // one not held (of a camera the track does not hold) has not.
    const bool matched = mListsMatch;
    if (plain) {
        if (HoldsOtherRayOfByRays(track, first->camera, first) || HoldsOtherRayOfByRays(track, second->camera, second)) {
            return false;
        }
    } else {
        held[0] = HeldIn(t, first);
        if (held[0] < 0) return false;
        held[1] = HeldIn(t, second);
        if (held[1] < 0) return false;
    }
    for (int i = 0; i < 3; ++i) track.sum[i] += candidate.sum[i];
    track.weight += 1;
    track.updated = false;
    if (track.weight > 1) {
        for (int i = 0; i < 3; ++i) track.position[i] = track.sum[i] / track.weight;
    }
    if (plain) {
        for (EngineRay* ray : {first, second}) {
            AddRayToTrack(track, ray);
            AddTrackToRay(*ray, t);
        }
        return true;
    }
    // As AddRayToTrack, with what HeldIn found: a ray not held goes in while
    // the track has room (the second not again when it is the first).
    for (int k = 0; k < 2; ++k) {
        EngineRay* ray = k == 0 ? first : second;
        if (held[k] == 0 && !(k == 1 && second == first)) {
            if (track.rayCount < EngineTrack::kMaxRays) {
                track.rayCameras[track.rayCount] = std::int16_t(ray->camera->cameraIndex);
                track.MarkCamera(ray->camera->cameraIndex);
                track.rays[track.rayCount++] = ray;
            } else {
                mListsMatch = false;
            }
        }
        if (matched && second != first) {
            if (held[k] == 1) continue;
            if (ray->trackCount < EngineRay::kMaxTracks) {
                ray->tracks[ray->trackCount++] = t;
            } else {
                mListsMatch = false;
            }
            continue;
        }
        AddTrackToRay(*ray, t);
    }
    return true;
}

int CPointCloudEngine2::StartTrack(const EngineCandidate& candidate) {
    if (mTrackCount >= kMaxTracks) return -1;
    EngineRay* first = candidate.pair[0];
    EngineRay* second = candidate.pair[1];
    const int t = mTrackCount++;
    EngineTrack& track = mTracks[t];
    if (mPlainSteps || mExhaustiveSearch) {
        track = EngineTrack{};
    } else {
        // The fields a fresh record has; the ray slots past the count are not read.
        track.size = track.cameraDistanceSquared = track.gapSquared = track.meanGap = 0;
        track.label = 0;
        track.pair[0] = track.pair[1] = nullptr;
    }
    for (int i = 0; i < 3; ++i) track.sum[i] = track.position[i] = candidate.position[i];
    track.weight = 1;
    track.rays[0] = first;
    track.rays[1] = second;
    track.rayCameras[0] = std::int16_t(first->camera->cameraIndex);
    track.rayCameras[1] = std::int16_t(second->camera->cameraIndex);
    track.rayCount = 2;
    track.updated = false;
    track.MarkCamerasOfRays();
    AddTrackToRay(*first, t);
    AddTrackToRay(*second, t);
    return t;
}

void CPointCloudEngine2::MergeCandidate(const EngineCandidate& candidate, float limitSquared, int start) {
    const bool grid = mTrackGridOn && limitSquared == mTrackGridLimit;
    if (grid) {
        // The tracks near enough, in track order: the first that takes the
        // candidate is the one the walk over all tracks would find. Mostly
        // none to a few: sorted in place, in a vector only past that.
        constexpr int kRoom = 32;
        int few[kRoom];
        int n = mTrackGrid.Near(candidate.position, few, kRoom);
        const int* near = few;
        if (n < 0) {
            mNearTracks.clear();
            mTrackGrid.Near(candidate.position, mNearTracks);
            std::sort(mNearTracks.begin(), mNearTracks.end());
            near = mNearTracks.data();
            n = int(mNearTracks.size());
        } else {
            for (int k = 1; k < n; ++k) {
                const int t = few[k];
                int at = k;
                for (; at > 0 && few[at - 1] > t; --at) few[at] = few[at - 1];
                few[at] = t;
            }
        }
        for (int k = 0; k < n; ++k) {
            const int t = near[k];
            if (t < start || t >= mTrackCount) continue;
            if (MergeInto(candidate, limitSquared, t)) {
                mTrackGrid.Place(t, mTracks[t].position);
                return;
            }
        }
    } else {
        for (int t = start; t < mTrackCount; ++t) {
            if (MergeInto(candidate, limitSquared, t)) return;
        }
    }
    const int t = StartTrack(candidate);
    if (grid && t >= 0) mTrackGrid.Place(t, mTracks[t].position);
}

void CPointCloudEngine2::MergeCandidates(int first, int end, float limitSquared) {
    if (first >= end) return;
    const bool grid = mTrackGridOn && limitSquared == mTrackGridLimit;
    // The candidates of one repeated group lie about one marker: the tracks
    // near any of them are found once, and the group's own tracks (new ones)
    // are looked at beside them. A track near none of them takes none of them
    // and stays where the grid holds it.
    float low[3], high[3];
    for (int k = 0; k < 3; ++k) low[k] = high[k] = mCandidates[first].position[k];
    for (int c = first + 1; c < end; ++c) {
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], mCandidates[c].position[k]);
            high[k] = std::max(high[k], mCandidates[c].position[k]);
        }
    }
    mNearTracks.clear();
    if (mPlainSteps || !grid || !mTrackGrid.NearBox(low, high, mNearTracks)) {
        for (int c = first; c < end; ++c) MergeCandidate(mCandidates[c], limitSquared, 0);
        return;
    }
    std::sort(mNearTracks.begin(), mNearTracks.end());
    const int before = mTrackCount;
    for (int c = first; c < end; ++c) {
        const EngineCandidate& candidate = mCandidates[c];
        bool merged = false;
        for (const int t : mNearTracks) {
            if (t < before && MergeInto(candidate, limitSquared, t)) {
                merged = true;
                break;
            }
        }
        for (int t = before; t < mTrackCount && !merged; ++t) merged = MergeInto(candidate, limitSquared, t);
        if (!merged) StartTrack(candidate);
    }
    for (const int t : mNearTracks) {
        if (t < before) mTrackGrid.Place(t, mTracks[t].position);
    }
    for (int t = before; t < mTrackCount; ++t) mTrackGrid.Place(t, mTracks[t].position);
}

bool CPointCloudEngine2::PairGroupByRows(EngineRay* const* found, int count, float limitSquared) {
    if (mPlainSteps || mExhaustiveSearch) return false;
    // The group's rays that were found, in order (the pairs i < j of these are
    // those of the group's records with both rays found, in the same order).
    constexpr int kMax = EngineTrack::kMaxRays;
    EngineRay* rays[kMax];
    int n = 0;
    for (int k = 0; k < count; ++k) {
        if (found[k] == nullptr) continue;
        if (n == kMax || !found[k]->camera->mLinesReady) return false;
        rays[n++] = found[k];
    }
    if (n < 2 || mCandidateCount >= kMaxTracks) return true;  // no pair is tried
    GroupPairBlock b;  // some 50 kB, of which a group touches only the part of its rays
    for (int k = 0; k < n; ++k) {
        const CPointCloudEngine2Camera::RayLine& line = rays[k]->camera->mLines[std::size_t(rays[k]->index)];
        b.ox[k] = line.origin[0], b.oy[k] = line.origin[1], b.oz[k] = line.origin[2];
        b.ux[k] = line.along[0], b.uy[k] = line.along[1], b.uz[k] = line.along[2];
        b.uu[k] = line.lengthSquared;
        // OnSegment's floats, in its order.
        const EngineRay& ray = *rays[k];
        b.fox[k] = ray.origin[0], b.foy[k] = ray.origin[1], b.foz[k] = ray.origin[2];
        b.sx[k] = ray.end[0] - ray.origin[0], b.sy[k] = ray.end[1] - ray.origin[1];
        b.sz[k] = ray.end[2] - ray.origin[2];
        float lengthSquared = 0;
        lengthSquared += b.sx[k] * b.sx[k];
        lengthSquared += b.sy[k] * b.sy[k];
        lengthSquared += b.sz[k] * b.sz[k];
        b.ls[k] = lengthSquared;
    }
    // Groups of up to this many rays are computed by diagonals, larger ones
    // (whose rows are long) row by row.
    constexpr int kShortRows = 16;
    if (n > kShortRows) {
        const GroupRayColumns columns{b.ox,  b.oy,  b.oz,  b.ux, b.uy, b.uz, b.uu,
                                      b.fox, b.foy, b.foz, b.sx, b.sy, b.sz, b.ls};
        float gap[kMax], mx[kMax], my[kMax], mz[kMax];
        int onSegments[kMax];
        for (int i = 0; i + 1 < n && mCandidateCount < kMaxTracks; ++i) {
            GroupPairRow(i, n, columns, gap, mx, my, mz, onSegments);
            for (int j = i + 1; j < n && mCandidateCount < kMaxTracks; ++j) {
                if (!(gap[j] < limitSquared)) continue;
                const float M[3] = {mx[j], my[j], mz[j]};
                if (FinishPair(*rays[i]->camera, *rays[i], *rays[j], gap[j], M,
                               &mCandidates[std::size_t(mCandidateCount)], onSegments[j] != 0)) {
                    rays[i]->paired = rays[j]->paired = 1;
                    ++mCandidateCount;
                }
            }
        }
        return true;
    }
    PairDiagonals::Repeat(n, {b.ox, b.oy, b.oz, b.ux, b.uy, b.uz, b.uu});
    PairDiagonals::Repeat(n, {b.fox, b.foy, b.foz, b.sx, b.sy, b.sz, b.ls});
    GroupPairDiagonals(n, b);
    RoundPairs(n, b);
    GroupSegmentDiagonals(n, b);
    // Every pair i < j in order, taken while there is room.
    for (int i = 0; i + 1 < n && mCandidateCount < kMaxTracks; ++i) {
        for (int j = i + 1; j < n && mCandidateCount < kMaxTracks; ++j) {
            const int k = PairDiagonals::Place(n, i, j);
            if (!(b.gap[k] < limitSquared)) continue;
            const float M[3] = {b.mx[k], b.my[k], b.mz[k]};
            if (FinishPair(*rays[i]->camera, *rays[i], *rays[j], b.gap[k], M,
                           &mCandidates[std::size_t(mCandidateCount)], b.onSegments[k] != 0)) {
                rays[i]->paired = rays[j]->paired = 1;
                ++mCandidateCount;
            }
        }
    }
    return true;
}

void CPointCloudEngine2::RepeatPreviousGroups() {
    const float r = mSettings.correlationDistance;
    const float limit = (2 * r) * (2 * r);
    mCandidateCount = 0;
    std::vector<EngineRay*>& found = mFoundRays;  // kept from frame to frame: no allocation once grown
    found.resize(mGroups.size());
    for (std::size_t g = 0; g < mGroups.size(); ++g) found[g] = mGroups[g].camera->FindRay(mGroups[g].rayId);

    BeginTrackGrid(limit);
    std::size_t begin = 0;
    while (begin < mGroups.size()) {
        std::size_t end = begin + 1;
        while (end < mGroups.size() && mGroups[end].track == mGroups[begin].track) ++end;
        const int firstCandidate = mCandidateCount;
        if (!PairGroupByRows(found.data() + begin, int(end - begin), limit)) {
            for (std::size_t i = begin; i < end; ++i) {
                for (std::size_t j = i + 1; j < end; ++j) {
                    if (found[i] == nullptr || found[j] == nullptr || mCandidateCount >= kMaxTracks) continue;
                    if (TryPair(*found[i]->camera, *found[i], *found[j], limit, &mCandidates[mCandidateCount])) {
                        found[i]->paired = found[j]->paired = 1;
                        ++mCandidateCount;
                    }
                }
            }
        }
        MergeCandidates(firstCandidate, mCandidateCount, limit);
        begin = end;
    }
    EndTrackGrid();

    int t = 0;
    while (t < mTrackCount) {
        if (mTracks[t].rayCount >= 2) {
            ++t;
            continue;
        }
        for (int i = 0; i < mTracks[t].rayCount; ++i) mTracks[t].rays[i]->paired = 0;
        DetachTrack(t);
        MoveTrack(--mTrackCount, t);
    }
}

void CPointCloudEngine2::CorrelateCamera(int a) {
    const float r = mSettings.correlationDistance;
    const float limit = (2 * r) * (2 * r);
    CPointCloudEngine2Camera& A = *mCameras[a];
    const bool indexed = !mExhaustiveSearch && A.mSearchReady;
    // The index's distance: the pairing limit with a margin for rounding.
    const double gap = std::sqrt(double(limit)) * 1.001 + 1e-9;
    const bool stopWhenFull = !mPlainSteps && !mExhaustiveSearch;
    // The pair records with a ray of A that is here and in no track (the
    // others pair with nothing) and a ray of a later camera.
    A.mOpenPairRecords.clear();
    for (const auto& entry : A.mPairRecordEntries) {
        const PairRecord& record = mPairRecords[std::size_t(entry.record)];
        if (entry.place + 1 >= record.count) continue;
        EngineRay* s = A.FindRay(mPairRecordRays[std::size_t(record.begin + entry.place)].id);
        if (s == nullptr || s->trackCount > 0) continue;
        A.mOpenPairRecords.push_back({entry.record, entry.place + 1, s});
    }
    for (int b = a + 1; b < CameraCount(); ++b) {
        A.ForgetRecordPairs();
        // Once the camera holds all its local candidates, nothing more pairs.
        if (indexed && A.candidateCount >= CPointCloudEngine2Camera::kMaxCandidates) break;
        CPointCloudEngine2Camera& B = *mCameras[b];
        for (const auto& pair : A.pairLists[b]) {
            EngineRay* s = A.FindRay(pair.first);
            EngineRay* g = B.FindRay(pair.second);
            if (s == nullptr || g == nullptr || s->trackCount > 0 || g->trackCount > 0) continue;
            if (s->paired != 0 && B.pairedBefore[g->index] != 0) continue;
            if (TryPair(A, *s, *g, limit, nullptr)) s->paired = 1;
        }
        // The same for the pair records: each open record's ray of B, if it
        // has one (its rays are in camera order, so each record is read once
        // over all of A's later cameras).
        for (auto& open : A.mOpenPairRecords) {
            // Full: TryPair refuses before anything else.
            if (stopWhenFull && A.candidateCount >= CPointCloudEngine2Camera::kMaxCandidates) break;
            const PairRecord& record = mPairRecords[std::size_t(open.record)];
            const PairRecordRay* rays = &mPairRecordRays[std::size_t(record.begin)];
            while (open.place < record.count && rays[open.place].camera < b) ++open.place;
            if (open.place >= record.count || rays[open.place].camera != b) continue;
            EngineRay* s = open.ray;
            EngineRay* g = B.FindRay(rays[open.place++].id);
            if (g == nullptr || g->trackCount > 0) continue;
            if (s->paired != 0 && B.pairedBefore[g->index] != 0) continue;
            if (!stopWhenFull) {
                if (TryPair(A, *s, *g, limit, nullptr)) s->paired = 1;
                continue;
            }
            // The pair's geometry is kept for the search below, which finds
            // the same pair again (it depends on the two rays only).
            auto& kept = A.mRecordPairs[std::size_t(s->index)];
            if (kept.partner < 0) A.mRecordPairRays[std::size_t(A.mRecordPairCount++)] = s->index;
            kept.partner = g->index;
            kept.passes = PairGeometry(*s, *g, limit, kept.gap, kept.M) && PairPasses(*s, *g, kept.M, true, false);
            if (kept.passes) {
                RecordPair(A.candidates[std::size_t(A.candidateCount++)], *s, *g, kept.gap, kept.M);
                s->paired = 1;
            }
        }
        if (indexed && B.mSearchReady) {
            // Only B's rays whose epipolar planes lie near enough: the others
            // pass too far from s for TryPair. A paired ray of A looks only
            // among B's unpaired rays.
            int all = 0, unpaired = 0;
            for (int j = 0; j < B.rayCount; ++j) {
                A.mAllRays[std::size_t(all++)] = std::int16_t(j);
                if (B.pairedBefore[j] == 0) A.mUnpairedRays[std::size_t(unpaired++)] = std::int16_t(j);
            }
            bool anyPaired = false, anyUnpaired = false;
            for (int i = 0; i < A.rayCount; ++i) (A.rays[i].paired != 0 ? anyPaired : anyUnpaired) = true;
            const bool built =
                (!anyUnpaired ||
                 A.mIndex.Build(A.mOrigin, B.mOrigin, B.mDirections, A.mAllRays.data(), all, gap, kParallelSine)) &&
                (!anyPaired || A.mUnpairedIndex.Build(A.mOrigin, B.mOrigin, B.mDirections, A.mUnpairedRays.data(),
                                                      unpaired, gap, kParallelSine));
            if (built) {
                for (int i = 0; i < A.rayCount && A.candidateCount < CPointCloudEngine2Camera::kMaxCandidates; ++i) {
                    EngineRay& s = A.rays[i];
                    if (s.paired != 0 && unpaired == 0) continue;
                    const EpipolarRayIndex& index = s.paired != 0 ? A.mUnpairedIndex : A.mIndex;
                    const int n = index.Candidates(A.mDirections[i], A.mNearRays.data(), !mPlainSteps);
                    const auto& kept = A.mRecordPairs[std::size_t(i)];
                    for (int k = 0; k < n; ++k) {
                        const int j = A.mNearRays[std::size_t(k)];
                        if (!stopWhenFull) {
                            TryPair(A, s, B.rays[j], limit, nullptr);
                        } else if (j != kept.partner) {
                            TryLocalPair(A, s, B.rays[j], limit);
                        } else if (kept.passes && A.candidateCount < CPointCloudEngine2Camera::kMaxCandidates) {
                            RecordPair(A.candidates[std::size_t(A.candidateCount++)], s, B.rays[j], kept.gap, kept.M);
                        }
                    }
                }
                continue;
            }
        }
        for (int i = 0; i < A.rayCount; ++i) {
            EngineRay& s = A.rays[i];
            for (int j = 0; j < B.rayCount; ++j) {
                if (s.paired != 0 && B.pairedBefore[j] != 0) continue;
                TryPair(A, s, B.rays[j], limit, nullptr);
            }
        }
    }
    A.ForgetRecordPairs();
    // A local candidate's position is its sum and its weight 1 (RecordPair
    // makes it so and nothing adds to it): the plain steps' division changes
    // nothing.
    if (!mPlainSteps && !mExhaustiveSearch) return;
    for (int c = 0; c < A.candidateCount; ++c) {
        EngineCandidate& candidate = A.candidates[c];
        for (int i = 0; i < 3; ++i) {
            candidate.position[i] = candidate.weight > 1 ? candidate.sum[i] / candidate.weight : candidate.sum[i];
        }
    }
}

void CPointCloudEngine2::ResolveSharedRay(EngineRay& ray) {
    if (ray.trackCount < 2) return;
    int chosen = -1;

    // The track with strictly the most rays.
    int most = -1, mostCount = -1;
    bool tie = false;
    for (int k = 0; k < ray.trackCount; ++k) {
        const int count = mTracks[ray.tracks[k]].rayCount;
        if (count > mostCount) {
            most = ray.tracks[k];
            mostCount = count;
            tie = false;
        } else if (count == mostCount) {
            tie = true;
        }
    }
    if (!tie) chosen = most;

    // The only track near a point predicted from the last frame.
    if (chosen < 0) {
        int near = -1, nearCount = 0;
        for (int k = 0; k < ray.trackCount; ++k) {
            const float* p = mTracks[ray.tracks[k]].position;
            if (mLabeller->HasPredictedPointNear(p[0], p[1], p[2])) {
                near = ray.tracks[k];
                ++nearCount;
            }
        }
        if (nearCount == 1) chosen = near;
    }

    // Among the tracks with the most rays, the one whose other rays pass this
    // ray most closely.
    if (chosen < 0) {
        for (int k = 0; k < ray.trackCount;) {
            if (mTracks[ray.tracks[k]].rayCount < mostCount) {
                RemoveRayFromTrack(ray, ray.tracks[k]);
            } else {
                ++k;
            }
        }
        float best = 1e8f;
        for (int k = 0; k < ray.trackCount; ++k) {
            const EngineTrack& track = mTracks[ray.tracks[k]];
            float sum = 0;
            for (int i = 0; i < track.rayCount; ++i) {
                if (track.rays[i] == &ray) continue;
                Core::cVector3d P, Q;
                if (mPlainSteps || mExhaustiveSearch) {
                    ClosestPointsOfLinesInCore(ray, *track.rays[i], P, Q);
                } else {
                    ClosestPointsOfLines(ray, *track.rays[i], P, Q);
                }
                sum += SquaredGap(P, Q);
            }
            ray.trackScores[k] = sum;
            if (sum < best) {
                best = sum;
                chosen = ray.tracks[k];
            }
        }
    }

    for (int k = 0; k < ray.trackCount;) {
        if (ray.tracks[k] != chosen) {
            RemoveRayFromTrack(ray, ray.tracks[k]);
        } else {
            ++k;
        }
    }
}

float CPointCloudEngine2::UpdateTrack(int index, bool recordPairs) {
    EngineTrack& track = mTracks[index];
    if (track.rayCount < 2) {
        track.position[0] = track.position[1] = track.position[2] = 0;
        return 0;
    }
    for (int i = 0; i < track.rayCount; ++i) {
        EngineRay& ray = *track.rays[i];
        if (ray.used == 0) {
            ray.used = 1;
            ++ray.camera->usedCount;
        }
    }
    if (!mPlainSteps && !mExhaustiveSearch) return UpdateTrackFromRows(track, recordPairs);
    double position[3] = {0, 0, 0};
    double gapSum = 0, sizeSum = 0;
    int n = 0;
    // A pair's closest points: the two rays' new ends, the sums and the midpoint.
    const auto addPoints = [&](const Core::cVector3d& P, const Core::cVector3d& Q, float aEnd[3], EngineRay& b,
                               float M[3]) {
        aEnd[0] = float(P.x), aEnd[1] = float(P.y), aEnd[2] = float(P.z);
        b.end[0] = float(Q.x), b.end[1] = float(Q.y), b.end[2] = float(Q.z);
        position[0] += P.x + Q.x;
        position[1] += P.y + Q.y;
        position[2] += P.z + Q.z;
        gapSum += std::sqrt(double(SquaredGap(P, Q)));
        M[0] = float((P.x + Q.x) / 2), M[1] = float((P.y + Q.y) / 2), M[2] = float((P.z + Q.z) / 2);
    };
    // The plain steps' form: every pair through the rays' own records.
    for (int i = 0; i < track.rayCount; ++i) {
        for (int j = i + 1; j < track.rayCount; ++j) {
            EngineRay& a = *track.rays[i];
            EngineRay& b = *track.rays[j];
            Core::cVector3d P, Q;
            ClosestPointsOfLinesInCore(a, b, P, Q);
            // Parallel lines have no closest points; such a pair adds nothing.
            if (!std::isfinite(P.x + P.y + P.z + Q.x + Q.y + Q.z)) continue;
            float M[3];
            addPoints(P, Q, a.end, b, M);
            a.distance = std::sqrt(DistanceSquared(a.origin, M));
            b.distance = std::sqrt(DistanceSquared(b.origin, M));
            sizeSum += MarkerSize(a, a.distance) + MarkerSize(b, b.distance);
            n += 2;
            if (recordPairs) {
                EngineRay& low = a.camera->cameraIndex < b.camera->cameraIndex ? a : b;
                EngineRay& high = &low == &a ? b : a;
                low.camera->pairLists[high.camera->cameraIndex].push_back({low.id, high.id});
            }
        }
    }
    if (n == 0) {
        track.position[0] = track.position[1] = track.position[2] = 0;
        track.label = 0;
        track.meanGap = track.size = 0;
        return 0;
    }
    for (int i = 0; i < 3; ++i) track.position[i] = float(position[i] / n);
    track.label = 0;
    track.meanGap = float(gapSum / n);
    track.size = float(sizeSum / n);
    return track.meanGap;
}

void CPointCloudEngine2::RecordTrackPairs(const EngineTrack& track, const bool* accepted) {
    const int n = track.rayCount;
    const auto sortedRecord = [this](const EngineRay* const* rays, int count) {
        const int begin = int(mPairRecordRays.size());
        for (int k = 0; k < count; ++k) {
            const PairRecordRay ray{rays[k]->camera->cameraIndex, rays[k]->id};
            int at = int(mPairRecordRays.size());
            mPairRecordRays.push_back(ray);
            // Insertion by camera index (a track holds a few dozen rays at most).
            while (at > begin && mPairRecordRays[std::size_t(at - 1)].camera > ray.camera) {
                mPairRecordRays[std::size_t(at)] = mPairRecordRays[std::size_t(at - 1)];
                --at;
            }
            mPairRecordRays[std::size_t(at)] = ray;
        }
        mPairRecords.push_back({begin, count});
    };
    int cameras = 0;
    for (const std::uint64_t word : track.cameraMask) cameras += std::popcount(word);
    if (accepted == nullptr && cameras == n) {
        sortedRecord(track.rays, n);
        return;
    }
    // Rays of one camera twice, or pairs without closest points: a record per
    // recorded pair (a pair of one camera's rays is in no list that is read).
    int k = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j, ++k) {
            if (accepted != nullptr && !accepted[k]) continue;
            const EngineRay* pair[2] = {track.rays[i], track.rays[j]};
            sortedRecord(pair, 2);
        }
    }
}

void CPointCloudEngine2::IndexPairRecords() {
    for (auto& camera : mCameras) camera->mPairRecordEntries.clear();
    for (int r = 0; r < int(mPairRecords.size()); ++r) {
        const PairRecord& record = mPairRecords[std::size_t(r)];
        for (int p = 0; p < record.count; ++p) {
            const int camera = mPairRecordRays[std::size_t(record.begin + p)].camera;
            if (camera < CameraCount()) mCameras[std::size_t(camera)]->mPairRecordEntries.push_back({r, p, nullptr});
        }
    }
}

std::vector<CPointCloudEngine2Camera::RayIdPair> CPointCloudEngine2::PairList(int a, int b) const {
    std::vector<CPointCloudEngine2Camera::RayIdPair> out;
    if (a < 0 || b <= a || b >= CameraCount()) return out;
    out = mCameras[std::size_t(a)]->pairLists[std::size_t(b)];
    for (const PairRecord& record : mPairRecords) {
        for (int p = 0; p < record.count; ++p) {
            const PairRecordRay& low = mPairRecordRays[std::size_t(record.begin + p)];
            if (low.camera != a) continue;
            for (int q = p + 1; q < record.count; ++q) {
                const PairRecordRay& high = mPairRecordRays[std::size_t(record.begin + q)];
                if (high.camera == b) out.push_back({low.id, high.id});
            }
        }
    }
    return out;
}

float CPointCloudEngine2::UpdateTrackFromRows(EngineTrack& track, bool recordPairs) {
    const int n = track.rayCount;
    if (track.updated && recordPairs) {
        // Nothing changed since the last update: its values stand (a new one
        // would give them again up to rounding: it only moves the rays' ends
        // along their lines); only the pairs are recorded.
        RecordTrackPairs(track, nullptr);
        return track.meanGap;
    }
    // The sums of every pair's closest points, gaps and marker sizes, as the
    // pairs one after another make them, from each ray's line as it enters:
    // a pair only moves its rays' ends along their lines, so the same values
    // up to rounding. The sum of the points is, per ray, (its pairs) o + (the
    // sum of its parameters) u.
    constexpr int kMax = EngineTrack::kMaxRays;
    TrackPairBlock b;  // some 50 kB, of which a track touches only the part of its rays
    double count[kMax], parameter[kMax], lastParameter[kMax], lastDistance[kMax];
    for (int k = 0; k < n; ++k) {
        const EngineRay& ray = *track.rays[k];
        b.ox[k] = ray.origin[0], b.oy[k] = ray.origin[1], b.oz[k] = ray.origin[2];
        b.ux[k] = double(ray.end[0]) - b.ox[k], b.uy[k] = double(ray.end[1]) - b.oy[k];
        b.uz[k] = double(ray.end[2]) - b.oz[k];
        b.uu[k] = b.ux[k] * b.ux[k] + b.uy[k] * b.uy[k] + b.uz[k] * b.uz[k];
        b.scale[k] = double(MarkerSizeRoot(ray)) / double(ray.camera->calibration.fx);
        count[k] = parameter[k] = lastParameter[k] = lastDistance[k] = 0.0;
    }
    PairDiagonals::Repeat(n, {b.ox, b.oy, b.oz, b.ux, b.uy, b.uz, b.uu, b.scale});
    TrackPairDiagonals(n, b);
    double gapSum = 0, sizeSum = 0, pairs = 0;
    // Per pair i < j in order: whether it had closest points (for its record).
    bool accepted[kMax * (kMax - 1) / 2];
    int pairIndex = 0;
    // The pairs i < j in order: per later ray j, its accepted pairs and
    // parameters t as the rows reach it; per row i, the same of its
    // parameters s, added at the row's end.
    const int stride = TrackPairBlock::Stride(n);
    for (int i = 0; i + 1 < n; ++i) {
        double rowCount = 0, rowSum = 0;
        int rowLast = -1;  // the place of the row's last accepted pair
        const auto take = [&](int j, int k) {
            rowCount += b.accepted[k];
            rowSum += b.parameter[k];
            gapSum += b.accepted[k] > 0.0 ? std::sqrt(double(float(b.gapSquared[k]))) : 0.0;
            sizeSum += b.size[k];
            count[j] += b.accepted[k];
            parameter[j] = parameter[j] + b.otherParameter[k];
            if (recordPairs) accepted[pairIndex++] = b.accepted[k] != 0.0;
            if (b.accepted[k] == 0.0) return;
            rowLast = k;
            // So far ray j's last pair (the row of ray j comes after every row that reaches j).
            lastParameter[j] = b.otherParameter[k];
            lastDistance[j] = b.otherDistance[k];
        };
        // The row's places (TrackPairBlock::Place): down the diagonals up to
        // n / 2 apart, then back up those of the pairs farther apart.
        const int near = std::min(n - 1, i + n / 2);
        for (int j = i + 1, k = stride + i; j <= near; ++j, k += stride) take(j, k);
        for (int j = near + 1, k = (n - (j - i)) * stride + j; j < n; ++j, k += 1 - stride) take(j, k);
        count[i] += rowCount;
        parameter[i] += rowSum;
        pairs += rowCount;
        // The row's last pair comes after every earlier pair of ray i.
        if (rowLast >= 0) {
            lastParameter[i] = b.parameter[rowLast];
            lastDistance[i] = b.distance[rowLast];
        }
    }
    if (recordPairs) RecordTrackPairs(track, pairs == double(n) * double(n - 1) / 2 ? nullptr : accepted);
    // Each ray ends where its last pair put it, at that pair's distance.
    double position[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k) {
        position[0] += count[k] * b.ox[k] + parameter[k] * b.ux[k];
        position[1] += count[k] * b.oy[k] + parameter[k] * b.uy[k];
        position[2] += count[k] * b.oz[k] + parameter[k] * b.uz[k];
        if (count[k] == 0.0) continue;
        EngineRay& ray = *track.rays[k];
        ray.end[0] = float(b.ox[k] + lastParameter[k] * b.ux[k]);
        ray.end[1] = float(b.oy[k] + lastParameter[k] * b.uy[k]);
        ray.end[2] = float(b.oz[k] + lastParameter[k] * b.uz[k]);
        ray.distance = float(lastDistance[k]);
    }
    track.label = 0;
    // Every pair had closest points: the next update may take these values.
    track.updated = pairs == double(n) * double(n - 1) / 2;
    if (pairs == 0.0) {
        track.position[0] = track.position[1] = track.position[2] = 0;
        track.meanGap = track.size = 0;
        return 0;
    }
    const double points = 2 * pairs;
    for (int i = 0; i < 3; ++i) track.position[i] = float(position[i] / points);
    track.meanGap = float(gapSum / points);
    track.size = float(sizeSum / points);
    return track.meanGap;
}

void CPointCloudEngine2::AttachSingleRays() {
    const float r = mSettings.correlationDistance;
    for (auto& camera : mCameras) {
        if (camera->usedCount >= camera->rayCount) continue;
        for (int i = 0; i < camera->rayCount; ++i) {
            EngineRay& ray = camera->rays[i];
            if (ray.used != 0) continue;
            for (int t = 0; t < mTrackCount; ++t) {
                EngineTrack& track = mTracks[t];
                const Core::cVector3d foot =
                    Core::ProjectPointOnLine(Vector(track.position), Vector(ray.origin), Vector(ray.end));
                const float F[3] = {float(foot.x), float(foot.y), float(foot.z)};
                if (!(DistanceSquared(track.position, F) < r * r)) continue;
                if ((mPlainSteps || mExhaustiveSearch ? HoldsOtherRayOfByRays : HoldsOtherRayOf)(track, camera.get(), &ray)) {
                    continue;
                }
                ray.used = 1;
                ++camera->usedCount;
                AddRayToTrack(track, &ray);
                AddTrackToRay(ray, t);
                for (int k = 0; k < 3; ++k) track.sum[k] += F[k] / 2;
                track.weight += 0.5f;
                UpdateTrack(t, true);
                break;
            }
        }
    }
}

void CPointCloudEngine2::DetachTrack(int index) {
    EngineTrack& track = mTracks[index];
    for (int i = 0; i < track.rayCount; ++i) {
        EngineRay& ray = *track.rays[i];
        for (int k = 0; k < ray.trackCount; ++k) {
            if (ray.tracks[k] == index) {
                ray.tracks[k] = ray.tracks[--ray.trackCount];
                break;
            }
        }
        if (ray.trackCount == 0 && ray.used != 0) {
            ray.used = 0;
            --ray.camera->usedCount;
        }
    }
    track.rayCount = 0;
    track.updated = false;
    track.MarkCamerasOfRays();
}

void CPointCloudEngine2::MoveTrack(int from, int to) {
    if (from == to) return;
    // The record up to its rays, then only the rays it holds (the slots past
    // the count are never read): most moved tracks hold two or three rays.
    const EngineTrack& source = mTracks[from];
    EngineTrack& track = mTracks[to];
    std::copy(source.sum, source.sum + 3, track.sum);
    std::copy(source.position, source.position + 3, track.position);
    track.size = source.size;
    track.weight = source.weight;
    track.cameraDistanceSquared = source.cameraDistanceSquared;
    track.gapSquared = source.gapSquared;
    track.label = source.label;
    track.meanGap = source.meanGap;
    track.pair[0] = source.pair[0];
    track.pair[1] = source.pair[1];
    track.rayCount = source.rayCount;
    std::copy(source.rays, source.rays + source.rayCount, track.rays);
    std::copy(source.rayCameras, source.rayCameras + source.rayCount, track.rayCameras);
    std::copy(source.cameraMask, source.cameraMask + 4, track.cameraMask);
    track.updated = source.updated;
    for (int i = 0; i < track.rayCount; ++i) {
        EngineRay& ray = *track.rays[i];
        std::replace(ray.tracks, ray.tracks + ray.trackCount, from, to);
    }
}

void CPointCloudEngine2::RemoveTracksBelow(int minimum) {
    int t = 0;
    while (t < mTrackCount) {
        if (mTracks[t].rayCount >= minimum) {
            ++t;
            continue;
        }
        DetachTrack(t);
        MoveTrack(--mTrackCount, t);
    }
}

#undef TARVEX_HOT_INLINE
