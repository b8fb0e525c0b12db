#include "reconstruction/C3DPoint.h"

#include "reconstruction/RowClones.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TARVEX_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define TARVEX_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define TARVEX_POISON(block, size) ((void)(block), (void)(size))
#define TARVEX_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace {

constexpr float kPi = 3.1415927f;

float DistanceSquared3(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

bool LengthAccepted(float t, const RayLimits& limits) {
    if (limits.minimumLength > 0.0f && t < limits.minimumLength) return false;
    if (limits.maximumLength > 0.0f && t > limits.maximumLength) return false;
    return true;
}

// The working set of a ray's camera, or null.
CRaySet* WorkingSetOf(const CRay& ray, CRaySetArray* working) {
    const int index = ray.CameraNumber() - 1;
    if (working == nullptr || index < 0 || index >= working->GetSize()) return nullptr;
    return working->GetAt(index);
}

// The free points' memory and free ray-list storage. Blocks in it are
// poisoned under the address sanitizer, so a use after a point's deletion is
// still caught. Never destroyed: points in static objects may be deleted
// after every other static.
class PointPool {
public:
    static PointPool& Instance() {
        static PointPool* const pool = new PointPool();
        return *pool;
    }

    void* TakePoint() {
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (!mPoints.empty()) {
                void* block = mPoints.back();
                mPoints.pop_back();
                TARVEX_UNPOISON(block, sizeof(C3DPoint));
                return block;
            }
        }
        return ::operator new(sizeof(C3DPoint));
    }
    void GivePoint(void* block) {
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mPoints.size() < kMaximumFree) {
                TARVEX_POISON(block, sizeof(C3DPoint));
                mPoints.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }

    // Storage for a ray list: a kept block, or a new one of kRaySlots slots.
    CRay** TakeRaySlots(int& capacity) {
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (!mRaySlots.empty()) {
                const Slots slots = mRaySlots.back();
                mRaySlots.pop_back();
                TARVEX_UNPOISON(slots.data, std::size_t(slots.capacity) * sizeof(CRay*));
                capacity = slots.capacity;
                return slots.data;
            }
        }
        capacity = kRaySlots;
        return static_cast<CRay**>(std::malloc(std::size_t(kRaySlots) * sizeof(CRay*)));
    }
    void GiveRaySlots(CRay** data, int capacity) {
        if (data == nullptr) return;
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mRaySlots.size() < kMaximumFree) {
                TARVEX_POISON(data, std::size_t(capacity) * sizeof(CRay*));
                mRaySlots.push_back({data, capacity});
                return;
            }
        }
        std::free(data);
    }

private:
    // A ray list holds one ray per camera as a rule.
    static constexpr int kRaySlots = 32;
    // More free blocks than this go back to the heap.
    static constexpr std::size_t kMaximumFree = 16384;
    struct Slots {
        CRay** data;
        int capacity;
    };

    PointPool() {
        mPoints.reserve(1024);
        mRaySlots.reserve(1024);
    }

    std::mutex mLock;
    std::vector<void*> mPoints;     // guarded by mLock
    std::vector<Slots> mRaySlots;   // guarded by mLock
};

}  // namespace

void* C3DPoint::operator new(std::size_t size) {
    if (size != sizeof(C3DPoint)) return ::operator new(size);
    return PointPool::Instance().TakePoint();
}

void C3DPoint::operator delete(void* block, std::size_t size) {
    if (block == nullptr) return;
    if (size != sizeof(C3DPoint)) {
        ::operator delete(block);
        return;
    }
    PointPool::Instance().GivePoint(block);
}

C3DPoint::C3DPoint() {
    int capacity = 0;
    CRay** slots = PointPool::Instance().TakeRaySlots(capacity);
    if (slots != nullptr) rays.AdoptStorage(slots, capacity);
}

C3DPoint::~C3DPoint() {
    int capacity = 0;
    CRay** slots = rays.ReleaseStorage(capacity);
    PointPool::Instance().GiveRaySlots(slots, capacity);
}

bool RaysMeet(const CRay& r, const CRay& s, const RayLimits& limits, float midpoint[3], float& tr,
              float& ts) {
    // Almost parallel rays have no closest points; ClosestPoint would put both at
    // the origin, where they would "meet" whenever no length or angle limit is set.
    if (r.IsParallelTo(s)) return false;
    if (limits.minimumAngle > 0.0f) {
        const float angle = r.Angle(s);
        if (angle < limits.minimumAngle || angle > kPi - limits.minimumAngle) return false;
    }
    float P[3], Q[3];
    tr = r.ClosestPoint(s, P);
    ts = s.ClosestPoint(r, Q);
    if (DistanceSquared3(P, Q) > limits.distance * limits.distance) return false;
    if (!LengthAccepted(tr, limits) || !LengthAccepted(ts, limits)) return false;
    for (int i = 0; i < 3; ++i) midpoint[i] = (P[i] + Q[i]) / 2;
    return true;
}

bool RayJoins(const CRay& r, const float X[3], const RayLimits& limits, float& t) {
    float P[3];
    t = r.Project(X, P);
    return DistanceSquared3(P, X) <= 4.0f * limits.distance * limits.distance && LengthAccepted(t, limits);
}

C3DPoint::C3DPoint(int id_, const float position_[3], CRay* a, CRay* b) : C3DPoint() {
    id = id_;
    std::copy(position_, position_ + 3, position);
    rays.Add(a);
    rays.Add(b);
    age = std::max(a->point.age, b->point.age);
}

float C3DPoint::DistanceSquared(const C3DPoint& other) const {
    return DistanceSquared3(position, other.position);
}

int C3DPoint::FindCameraRay(int serial) const {
    for (int i = 0; i < rays.GetSize(); ++i) {
        if (rays.GetAt(i) != nullptr && rays.GetAt(i)->cameraSerial == serial) return i;
    }
    return -1;
}

bool C3DPoint::RemoveRayAt(int i) {
    if (i < 0 || i >= rays.GetSize()) return false;
    rays.RemoveAt(i);
    return true;
}

bool C3DPoint::RemoveSharedRays(const C3DPoint& other) {
    bool removed = false;
    for (int i = rays.GetSize() - 1; i >= 0; --i) {
        const CRay* ray = rays.GetAt(i);
        for (int j = 0; ray != nullptr && j < other.rays.GetSize(); ++j) {
            if (other.rays.GetAt(j) != nullptr && ray->IsSameRay(*other.rays.GetAt(j))) {
                rays.RemoveAt(i);
                removed = true;
                break;
            }
        }
    }
    return removed;
}

void C3DPoint::UpdateAge() {
    for (int i = 0; i < rays.GetSize(); ++i) {
        if (rays.GetAt(i) != nullptr) age = std::max(age, rays.GetAt(i)->point.age);
    }
}

namespace {

// The reference form of Triangulate's working arrays, one set per thread,
// kept from call to call.
struct PairScratch {
    std::vector<float> ox, oy, oz, dx, dy, dz;  // the rays, by component
    std::vector<unsigned char> present;
    std::vector<float> tr, ts, mx, my, mz;  // per partner of one ray
    std::vector<unsigned char> accepted;

    void Size(std::size_t n) {
        if (ox.size() >= n) return;
        for (auto* v : {&ox, &oy, &oz, &dx, &dy, &dz, &tr, &ts, &mx, &my, &mz}) v->resize(n);
        present.resize(n);
        accepted.resize(n);
    }
};

// Triangulate's working arrays, one set per thread, kept from call to call:
// the present rays by component, each ray's d.d and d.o, what the accepted
// pairs gave each ray (their number, the sum of its closest-point parameters
// and the parameter of its last pair), and one ray's row of pairs. All in
// double, so that the row loop runs on whole vectors of one width.
struct DotScratch {
    std::vector<double> ox, oy, oz, dx, dy, dz, dd, od, oo;
    std::vector<double> count, sum, last;
    std::vector<double> rowT, rowParameter, rowAccepted;
    std::vector<CRay*> ray;

    void Size(std::size_t n) {
        if (ox.size() >= n) return;
        for (auto* v : {&ox, &oy, &oz, &dx, &dy, &dz, &dd, &od, &oo, &count, &sum, &last, &rowT, &rowParameter, &rowAccepted}) {
            v->resize(n);
        }
        ray.resize(n);
    }
};

// The pairs (i, j) of one ray i with every later ray j, for Triangulate: with
// w = o_s - o_r, b = d_r.d_s and v = |d_r x d_s|^2 = (d_r.d_r)(d_s.d_s) - b^2,
// the closest points of r = i and s = j are at
//   t_r = ((d_s.d_s)(w.d_r) - b (w.d_s)) / v,  t_s = (b (w.d_r) - (d_r.d_r)(w.d_s)) / v,
// where w.d_r = d_r.o_s - d_r.o_r and w.d_s = d_s.o_s - d_s.o_r. An accepted pair
// adds 1 to count[j], t_s to sum[j] and makes t_s last[j]; for the caller,
// rowAccepted[j] is 1 for an accepted pair (else 0), rowParameter[j] is t_r
// and rowT[j] t_r when accepted (else 0).
// No branch and no sum over the row (which would tie it to the pairs' order),
// and distinct arrays (restrict), so that the loop runs on several pairs at once.
struct RayColumns {
    const double *ox, *oy, *oz, *dx, *dy, *dz, *dd, *od, *oo;
};

// Also built for AVX2 (four pairs at once), chosen at load time on processors
// that have it (RowClones.h): the same results.
TARVEX_ROW_CLONES
void PairRow(int i, int n, double largestCosine, double limit, RayColumns c, double* __restrict count,
             double* __restrict sum, double* __restrict last, double* __restrict rowT,
             double* __restrict rowParameter, double* __restrict rowAccepted) {
    const double* __restrict ox = c.ox;
    const double* __restrict oy = c.oy;
    const double* __restrict oz = c.oz;
    const double* __restrict dx = c.dx;
    const double* __restrict dy = c.dy;
    const double* __restrict dz = c.dz;
    const double* __restrict dd = c.dd;
    const double* __restrict od = c.od;
    const double* __restrict oo = c.oo;
    const double rox = ox[i], roy = oy[i], roz = oz[i];
    const double rdx = dx[i], rdy = dy[i], rdz = dz[i];
    const double rdd = dd[i], rod = od[i], roo = oo[i];
    for (int j = i + 1; j < n; ++j) {
        const double b = rdx * dx[j] + rdy * dy[j] + rdz * dz[j];
        const double v = rdd * dd[j] - b * b;
        // Almost parallel pairs are refused; their parameters stay finite.
        const bool notParallel = v >= 1e-6;
        const double inverse = 1.0 / (notParallel ? v : 1.0);
        const double wr = (rdx * ox[j] + rdy * oy[j] + rdz * oz[j]) - rod;
        const double ws = od[j] - (dx[j] * rox + dy[j] * roy + dz[j] * roz);
        const double tr = (dd[j] * wr - b * ws) * inverse;
        const double ts = (b * wr - rdd * ws) * inverse;
        // |P - Q|^2 = -(P - Q).w, as P - Q = t_r d_r - t_s d_s - w is normal to
        // both directions: |w|^2 - t_r (w.d_r) + t_s (w.d_s), with
        // |w|^2 = o_r.o_r + o_s.o_s - 2 o_r.o_s (double keeps the gap of a few
        // millimetres exact enough beside squares of metres).
        const double ww = (roo + oo[j]) - 2.0 * (rox * ox[j] + roy * oy[j] + roz * oz[j]);
        const double gap = (ww - tr * wr) + ts * ws;
        // 1 for an accepted pair, else 0 (the tests combined without a branch).
        const bool ok = notParallel & (b <= largestCosine) & (gap <= limit);
        const double accepted = ok ? 1.0 : 0.0;
        const double previous = last[j];
        count[j] = count[j] + accepted;
        sum[j] = sum[j] + accepted * ts;
        last[j] = accepted > 0.0 ? ts : previous;
        rowT[j] = accepted * tr;
        rowParameter[j] = tr;
        rowAccepted[j] = accepted;
    }
}

std::atomic<bool> gReferenceTriangulation{false};

}  // namespace

void C3DPoint::SetReferenceTriangulation(bool on) { gReferenceTriangulation.store(on, std::memory_order_relaxed); }

bool C3DPoint::ReferenceTriangulation() { return gReferenceTriangulation.load(std::memory_order_relaxed); }

void C3DPoint::Triangulate(float distance, float minimumAngle) {
    if (rays.GetSize() < 2) return;
    if (ReferenceTriangulation()) {
        TriangulateReference(distance, minimumAngle);
        return;
    }
    thread_local DotScratch scratch;
    DotScratch& w = scratch;
    const int size = rays.GetSize();
    w.Size(std::size_t(size));
    // Distinct arrays: restrict lets the row loop run without checks for overlap.
    double* __restrict ox = w.ox.data();
    double* __restrict oy = w.oy.data();
    double* __restrict oz = w.oz.data();
    double* __restrict dx = w.dx.data();
    double* __restrict dy = w.dy.data();
    double* __restrict dz = w.dz.data();
    double* __restrict dd = w.dd.data();
    double* __restrict od = w.od.data();
    double* __restrict oo = w.oo.data();
    double* __restrict count = w.count.data();
    double* __restrict sum = w.sum.data();
    double* __restrict last = w.last.data();
    double* __restrict rowT = w.rowT.data();
    double* __restrict rowParameter = w.rowParameter.data();
    double* __restrict rowAccepted = w.rowAccepted.data();
    // The present rays, in order (a missing ray is in no pair).
    int n = 0;
    for (int i = 0; i < size; ++i) {
        CRay* ray = rays.GetAt(i);
        if (ray == nullptr) continue;
        w.ray[std::size_t(n)] = ray;
        ox[n] = ray->origin[0], oy[n] = ray->origin[1], oz[n] = ray->origin[2];
        dx[n] = ray->direction[0], dy[n] = ray->direction[1], dz[n] = ray->direction[2];
        dd[n] = dx[n] * dx[n] + dy[n] * dy[n] + dz[n] * dz[n];
        od[n] = dx[n] * ox[n] + dy[n] * oy[n] + dz[n] * oz[n];
        oo[n] = ox[n] * ox[n] + oy[n] * oy[n] + oz[n] * oz[n];
        count[n] = sum[n] = last[n] = 0.0;
        ++n;
    }
    // The limits as the pair tests take them: an angle below the minimum is a
    // cosine above the minimum's; the meet test's bound is the float square.
    const double largestCosine =
        minimumAngle > 0.0f ? double(std::cos(minimumAngle)) : std::numeric_limits<double>::infinity();
    const double limit = double(distance * distance);
    double pairs = 0.0;
    // Pair (r, s) = (i, j), i < j: with w = o_s - o_r, b = d_r.d_s and
    // v = |d_r x d_s|^2 = (d_r.d_r)(d_s.d_s) - b^2, the closest points are at
    // t_r = ((d_s.d_s)(w.d_r) - b (w.d_s)) / v and t_s = (b (w.d_r) - (d_r.d_r)(w.d_s)) / v,
    // where w.d_r = d_r.o_s - d_r.o_r and w.d_s = d_s.o_s - d_s.o_r. The sum of the
    // accepted pairs' midpoints is (1/2) sum over the rays of (the ray's pairs) o
    // + (the sum of its parameters) d, so a pair adds only to its rays' sums.
    // The row loop has no branch, and no sum over the row (which would tie it to
    // the pairs' order), so that it runs on several pairs at once; the row's own
    // sums follow in a plain loop.
    for (int i = 0; i + 1 < n; ++i) {
        PairRow(i, n, largestCosine, limit, {ox, oy, oz, dx, dy, dz, dd, od, oo}, count, sum, last, rowT, rowParameter, rowAccepted);
        // The row's own sums, in four independent parts (no branch, no chain
        // of one add after another); its last accepted pair from the end.
        double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0, s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int j = i + 1;
        for (; j + 3 < n; j += 4) {
            c0 += rowAccepted[j], s0 += rowT[j];
            c1 += rowAccepted[j + 1], s1 += rowT[j + 1];
            c2 += rowAccepted[j + 2], s2 += rowT[j + 2];
            c3 += rowAccepted[j + 3], s3 += rowT[j + 3];
        }
        for (; j < n; ++j) c0 += rowAccepted[j], s0 += rowT[j];
        const double rowCount = (c0 + c1) + (c2 + c3);
        const double rowSum = (s0 + s1) + (s2 + s3);
        int lastAccepted = n - 1;
        while (lastAccepted > i && rowAccepted[lastAccepted] == 0.0) --lastAccepted;
        count[i] += rowCount;
        sum[i] += rowSum;
        pairs += rowCount;
        // The row's last accepted pair comes after every earlier pair of ray i.
        if (lastAccepted > i) last[i] = rowParameter[lastAccepted];
    }
    // Each ray's distance is its parameter in the last accepted pair it is in.
    for (int k = 0; k < n; ++k) {
        if (count[k] > 0.0) w.ray[std::size_t(k)]->distance = float(last[k]);
    }
    if (pairs > 1.0) {
        double px = 0.0, py = 0.0, pz = 0.0;
        for (int k = 0; k < n; ++k) {
            px += count[k] * ox[k] + sum[k] * dx[k];
            py += count[k] * oy[k] + sum[k] * dy[k];
            pz += count[k] * oz[k] + sum[k] * dz[k];
        }
        position[0] = float(0.5 * px / pairs);
        position[1] = float(0.5 * py / pairs);
        position[2] = float(0.5 * pz / pairs);
    }
}

void C3DPoint::TriangulateReference(float distance, float minimumAngle) {
    const int n = rays.GetSize();
    if (n < 2) return;
    thread_local PairScratch scratch;
    PairScratch& w = scratch;
    w.Size(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const CRay* ray = rays.GetAt(i);
        const std::size_t k = std::size_t(i);
        w.present[k] = ray != nullptr ? 1 : 0;
        if (ray == nullptr) {
            w.ox[k] = w.oy[k] = w.oz[k] = w.dx[k] = w.dy[k] = w.dz[k] = 0.0f;
            continue;
        }
        w.ox[k] = ray->origin[0], w.oy[k] = ray->origin[1], w.oz[k] = ray->origin[2];
        w.dx[k] = ray->direction[0], w.dy[k] = ray->direction[1], w.dz[k] = ray->direction[2];
    }
    float sum[3] = {};
    int accepted = 0;
    // An angle below the minimum is a cosine above the minimum's (no arc cosine per pair).
    const float largestCosine = std::cos(minimumAngle);
    const bool angleTest = minimumAngle > 0.0f;
    // The pair tests of one ray with all later ones, as CRay::IsParallelTo,
    // CRay::Cosine and CRay::ClosestPoint compute them, term for term, in a
    // loop without branches that the compiler can run on several pairs at once;
    // then the accepted pairs in order, as the plain double loop took them.
    for (int i = 0; i + 1 < n; ++i) {
        const float rox = w.ox[std::size_t(i)], roy = w.oy[std::size_t(i)], roz = w.oz[std::size_t(i)];
        const float rdx = w.dx[std::size_t(i)], rdy = w.dy[std::size_t(i)], rdz = w.dz[std::size_t(i)];
        const bool rPresent = w.present[std::size_t(i)] != 0;
        const float* sox = w.ox.data();
        const float* soy = w.oy.data();
        const float* soz = w.oz.data();
        const float* sdx = w.dx.data();
        const float* sdy = w.dy.data();
        const float* sdz = w.dz.data();
        const unsigned char* sPresent = w.present.data();
        float* trOut = w.tr.data();
        float* tsOut = w.ts.data();
        float* mxOut = w.mx.data();
        float* myOut = w.my.data();
        float* mzOut = w.mz.data();
        unsigned char* acceptedOut = w.accepted.data();
        for (int j = i + 1; j < n; ++j) {
            // c = dr x ds, v = |c|^2 (the parallel test and r's closest point).
            const float c0 = rdy * sdz[j] - rdz * sdy[j];
            const float c1 = rdz * sdx[j] - rdx * sdz[j];
            const float c2 = rdx * sdy[j] - rdy * sdx[j];
            const float v = c0 * c0 + c1 * c1 + c2 * c2;
            const float dot = rdx * sdx[j] + rdy * sdy[j] + rdz * sdz[j];
            const float cosine = std::clamp(dot, -1.0f, 1.0f);
            // r's closest point: w = os - or, t = ((w x ds) . c) / v.
            const float w0 = sox[j] - rox, w1 = soy[j] - roy, w2 = soz[j] - roz;
            const float e0 = w1 * sdz[j] - w2 * sdy[j];
            const float e1 = w2 * sdx[j] - w0 * sdz[j];
            const float e2 = w0 * sdy[j] - w1 * sdx[j];
            const float tr = (e0 * c0 + e1 * c1 + e2 * c2) / v;
            const float px = rox + tr * rdx, py = roy + tr * rdy, pz = roz + tr * rdz;
            // s's closest point, from s's side: c' = ds x dr, w' = or - os.
            const float k0 = sdy[j] * rdz - sdz[j] * rdy;
            const float k1 = sdz[j] * rdx - sdx[j] * rdz;
            const float k2 = sdx[j] * rdy - sdy[j] * rdx;
            const float u = k0 * k0 + k1 * k1 + k2 * k2;
            const float x0 = rox - sox[j], x1 = roy - soy[j], x2 = roz - soz[j];
            const float f0 = x1 * rdz - x2 * rdy;
            const float f1 = x2 * rdx - x0 * rdz;
            const float f2 = x0 * rdy - x1 * rdx;
            const bool sParallel = u < 1e-6f;
            const float ts = sParallel ? 0.0f : (f0 * k0 + f1 * k1 + f2 * k2) / u;
            const float qx = sParallel ? 0.0f : sox[j] + ts * sdx[j];
            const float qy = sParallel ? 0.0f : soy[j] + ts * sdy[j];
            const float qz = sParallel ? 0.0f : soz[j] + ts * sdz[j];
            const float gx = px - qx, gy = py - qy, gz = pz - qz;
            const float gap = gx * gx + gy * gy + gz * gz;
            const bool ok = rPresent && sPresent[j] != 0 && !(v < 1e-6f) && !(angleTest && cosine > largestCosine) &&
                            !(gap > distance * distance);
            acceptedOut[j] = ok ? 1 : 0;
            trOut[j] = tr;
            tsOut[j] = ts;
            mxOut[j] = (px + qx) / 2;
            myOut[j] = (py + qy) / 2;
            mzOut[j] = (pz + qz) / 2;
        }
        for (int j = i + 1; j < n; ++j) {
            if (w.accepted[std::size_t(j)] == 0) continue;
            rays.GetAt(i)->distance = w.tr[std::size_t(j)];
            rays.GetAt(j)->distance = w.ts[std::size_t(j)];
            sum[0] += w.mx[std::size_t(j)];
            sum[1] += w.my[std::size_t(j)];
            sum[2] += w.mz[std::size_t(j)];
            ++accepted;
        }
    }
    if (accepted > 1) {
        for (int k = 0; k < 3; ++k) position[k] = sum[k] / float(accepted);
    }
}

void C3DPoint::Absorb(C3DPoint& other, float distance, float minimumAngle) {
    const int before = rays.GetSize();
    for (int i = 0; i < other.rays.GetSize(); ++i) {
        CRay* ray = other.rays.GetAt(i);
        if (ray != nullptr && FindCameraRay(ray->cameraSerial) < 0) AddRay(ray);
    }
    other.rays.RemoveAllKeepingStorage();  // the storage goes back to the pool with other
    if (rays.GetSize() != before) Triangulate(distance, minimumAngle);
}

void C3DPoint::AbsorbReturning(C3DPoint& other, float distance, float minimumAngle,
                               CRaySetArray* working) {
    const int before = rays.GetSize();
    const int otherCount = other.rays.GetSize();
    bool replaced = false;
    for (int i = 0; i < otherCount; ++i) {
        CRay* ray = other.rays.GetAt(i);
        if (ray == nullptr) continue;
        const int mine = FindCameraRay(ray->cameraSerial);
        if (mine < 0) {
            AddRay(ray);
            continue;
        }
        CRay* returned = ray;
        if (rays.GetSize() < otherCount) {
            returned = rays[mine];
            rays[mine] = ray;
            replaced = true;
        }
        if (CRaySet* set = WorkingSetOf(*returned, working)) set->Add(returned);
    }
    other.rays.RemoveAllKeepingStorage();  // the storage goes back to the pool with other
    if (rays.GetSize() != before || replaced) Triangulate(distance, minimumAngle);
}

void C3DPoint::RefineWeighted(int minimumRays, float residual) {
    const int n = rays.GetSize();
    if (n < minimumRays || n < 2) return;
    float mean[3] = {};
    int count = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const CRay* r = rays.GetAt(i);
            const CRay* s = rays.GetAt(j);
            if (r == nullptr || s == nullptr || r->IsParallelTo(*s)) continue;
            float P[3], Q[3];
            r->ClosestPoint(*s, P);
            s->ClosestPoint(*r, Q);
            for (int k = 0; k < 3; ++k) mean[k] += P[k] + Q[k];
            count += 2;
        }
    }
    if (count == 0) return;
    for (float& m : mean) m /= float(count);
    const float w = 0.8f * residual;
    float sum[3] = {}, weights = 0.0f;
    for (int i = 0; i < n; ++i) {
        const CRay* ray = rays.GetAt(i);
        if (ray == nullptr) continue;
        float P[3];
        ray->Project(mean, P);
        const float d = std::sqrt(DistanceSquared3(mean, P));
        if (d < w) {
            const float weight = (w - d) / w;
            for (int k = 0; k < 3; ++k) sum[k] += weight * P[k];
            weights += weight;
        }
    }
    if (weights > 0.0f) {
        for (int k = 0; k < 3; ++k) position[k] = sum[k] / weights;
    }
}

namespace {

const CCameraParam* CameraOf(const CRay& ray, const CPointerArray<CCameraParam*>& cameras) {
    const int index = ray.CameraNumber() - 1;
    return index >= 0 && index < cameras.GetSize() ? cameras.GetAt(index) : nullptr;
}

}  // namespace

void C3DPoint::ComputeDiameter(int n, const CPointerArray<CCameraParam*>& cameras) {
    diameter = 0.0f;
    float sum = 0.0f;
    int counted = 0;
    for (int i = 0; i < rays.GetSize() && counted < n; ++i) {
        const CRay* ray = rays.GetAt(i);
        const CCameraParam* camera = ray != nullptr ? CameraOf(*ray, cameras) : nullptr;
        if (camera == nullptr) continue;
        sum += ray->MarkerDiameter(position, *camera);
        ++counted;
    }
    if (counted > 0) diameter = sum / float(counted);
}

float C3DPoint::SizeMeasure(const CPointerArray<CCameraParam*>& cameras) const {
    float sum = 0.0f;
    int counted = 0;
    for (int i = 0; i < rays.GetSize(); ++i) {
        const CRay* ray = rays.GetAt(i);
        const CCameraParam* camera = ray != nullptr ? CameraOf(*ray, cameras) : nullptr;
        if (camera == nullptr) continue;
        sum += ray->MarkerSizeMeasure(position, *camera);
        ++counted;
    }
    return counted > 0 ? sum / float(counted) : 0.0f;
}

int C3DPointSet::BuildFromLabels(CRaySetArray& working, const RayLimits& limits) {
    int longest = 0;
    for (int c = 0; c < working.GetSize(); ++c) {
        if (CRaySet* set = working.GetAt(c)) {
            set->SortByLabel();
            longest = std::max(longest, set->GetSize());
        }
    }
    const int cameras = working.GetSize();
    auto candidate = [&](int camera, int label) -> CRay* {
        CRaySet* set = working.GetAt(camera);
        if (set == nullptr || label >= set->GetSize()) return nullptr;
        CRay* ray = set->GetAt(label);
        return ray != nullptr && ray->Label() == label ? ray : nullptr;
    };
    for (int label = 1; label < longest; ++label) {
        int seedCamera = 0;
        while (seedCamera < cameras && candidate(seedCamera, label) == nullptr) ++seedCamera;
        if (seedCamera >= cameras) continue;
        CRay* seed = candidate(seedCamera, label);
        C3DPoint* point = nullptr;
        int camera = seedCamera + 1;
        for (; camera < cameras && point == nullptr; ++camera) {
            CRay* partner = candidate(camera, label);
            float midpoint[3], tr, ts;
            if (partner == nullptr || !RaysMeet(*seed, *partner, limits, midpoint, tr, ts)) continue;
            seed->distance = tr;
            partner->distance = ts;
            point = new C3DPoint(GetSize() + 1, midpoint, seed, partner);
            (*working.GetAt(seedCamera))[label] = nullptr;
            (*working.GetAt(camera))[label] = nullptr;
        }
        if (point == nullptr) continue;  // the seed found no partner: the label ends here
        for (; camera < cameras; ++camera) {
            CRay* ray = candidate(camera, label);
            float t;
            if (ray == nullptr || !RayJoins(*ray, point->position, limits, t)) continue;
            ray->distance = t;
            point->AddRay(ray);
            (*working.GetAt(camera))[label] = nullptr;
            if (point->RayCount() == 3) point->Triangulate(limits.distance, limits.minimumAngle);
        }
        point->Triangulate(limits.distance, limits.minimumAngle);
        Add(point);
    }
    for (int c = 0; c < working.GetSize(); ++c) {
        if (CRaySet* set = working.GetAt(c)) set->CompactKeepingStorage();
    }
    return GetSize();
}

int C3DPointSet::BuildFromPairs(CRaySetArray& working, const RayLimits& limits) {
    const int cameras = working.GetSize();
    for (int i = 0; i < cameras; ++i) {
        const CRaySet* first = working.GetAt(i);
        if (first == nullptr) continue;
        for (int k = i + 1; k < cameras; ++k) {
            const CRaySet* second = working.GetAt(k);
            if (second == nullptr) continue;
            for (int a = 0; a < first->GetSize(); ++a) {
                CRay* r = first->GetAt(a);
                if (r == nullptr) continue;
                for (int b = 0; b < second->GetSize(); ++b) {
                    CRay* s = second->GetAt(b);
                    float midpoint[3], tr, ts;
                    if (s == nullptr || !RaysMeet(*r, *s, limits, midpoint, tr, ts)) continue;
                    r->distance = tr;
                    s->distance = ts;
                    Add(new C3DPoint(GetSize() + 1, midpoint, r, s));
                }
            }
        }
    }
    return GetSize();
}

void C3DPointSet::AssignLeftoverRays(CRaySetArray& working, float distance, float minimumAngle,
                                     bool remove) {
    const float limit = distance * distance;
    for (int w = 0; w < working.GetSize(); ++w) {
        CRaySet* set = working.GetAt(w);
        if (set == nullptr) continue;
        for (int i = set->GetSize() - 1; i >= 0; --i) {
            CRay* ray = set->GetAt(i);
            if (ray == nullptr) continue;
            C3DPoint* best = nullptr;
            float bestT = 0.0f;
            int seen = 0;
            for (int p = 0; p < GetSize(); ++p) {
                C3DPoint* point = GetAt(p);
                if (point == nullptr || point->FindCameraRay(ray->cameraSerial) >= 0) continue;
                float P[3];
                const float t = ray->Project(point->position, P);
                if (DistanceSquared3(P, point->position) > limit) continue;
                ++seen;
                if (best == nullptr || t <= bestT) {
                    best = point;
                    bestT = t;
                    if (seen >= 3) break;
                }
            }
            if (best == nullptr) continue;
            best->AddRay(ray);
            best->Triangulate(distance, minimumAngle);
            if (remove) set->RemoveAt(i);
        }
    }
}

void C3DPointSet::MergeClose(float mergeDistance, float distance, float minimumAngle, int start) {
    const float limit = mergeDistance * mergeDistance;
    for (int e = GetSize() - 1; e >= start + 1; --e) {
        C3DPoint* late = GetAt(e);
        for (int j = e - 1; j >= start; --j) {
            C3DPoint* early = GetAt(j);
            if (late->DistanceSquared(*early) <= limit) {
                early->Absorb(*late, distance, minimumAngle);
                RemoveAt(e);
                break;
            }
        }
    }
}

void C3DPointSet::MergeCloseReturning(float mergeDistance, float distance, float minimumAngle,
                                      int start, CRaySetArray* working) {
    const float limit = mergeDistance * mergeDistance;
    for (int e = GetSize() - 1; e >= start + 1; --e) {
        C3DPoint* late = GetAt(e);
        if (late == nullptr || std::isnan(late->position[0])) continue;
        for (int j = e - 1; j >= start; --j) {
            C3DPoint* early = GetAt(j);
            if (early == nullptr) continue;
            if (late->DistanceSquared(*early) <= limit) {
                early->AbsorbReturning(*late, distance, minimumAngle, working);
                RemoveAt(e);
                break;
            }
        }
    }
}

int C3DPointSet::ResolveSharedRays(const C3DPointSet* previous, float distance, float minimumAngle,
                                   int start) {
    int sharing = 0;
    for (int i = start; i < GetSize(); ++i) {
        for (int j = i + 1; j < GetSize(); ++j) {
            C3DPoint* p = GetAt(i);
            C3DPoint* r = GetAt(j);
            if (p == nullptr || r == nullptr || p->rays.CountShared(r->rays) == 0) continue;
            ++sharing;
            const int np = p->RayCount(), nr = r->RayCount();
            C3DPoint* loser = nullptr;
            const C3DPoint* winner = nullptr;
            float loserDistance = distance;
            if (std::abs(np - nr) >= 2 || (np != nr && std::min(np, nr) <= 1)) {
                loser = np < nr ? p : r;
            } else {
                bool decided = false;
                if (previous != nullptr && previous->GetSize() > 0) {
                    const C3DPoint* nearP = previous->Nearest(*p);
                    const C3DPoint* nearR = previous->Nearest(*r);
                    if (nearP != nullptr && nearR != nullptr) {
                        const float dp = p->DistanceSquared(*nearP), dr = r->DistanceSquared(*nearR);
                        if (dp != dr && (dp < 0.02f || dr < 0.02f)) {
                            loser = dp > dr ? p : r;
                            loserDistance = 0.02f;
                            decided = true;
                        }
                    }
                }
                if (!decided) {
                    if (p->age != r->age) {
                        loser = p->age < r->age ? p : r;
                    } else if (np != nr) {
                        loser = np < nr ? p : r;
                    } else {
                        // Equal ages and counts: the point farther from a shared ray's camera
                        // gives that ray up.
                        bool done = false;
                        for (int k = 0; k < p->RayCount() && !done; ++k) {
                            const CRay* ray = p->RayAt(k);
                            for (int l = 0; l < r->RayCount() && !done; ++l) {
                                if (ray == nullptr || r->RayAt(l) == nullptr || !ray->IsSameRay(*r->RayAt(l))) continue;
                                const float dpk = DistanceSquared3(p->position, ray->origin);
                                const float drk = DistanceSquared3(r->position, ray->origin);
                                if (dpk == drk) continue;
                                C3DPoint* farther = dpk > drk ? p : r;
                                farther->RemoveRayAt(farther == p ? k : l);
                                farther->Triangulate(distance, minimumAngle);
                                done = true;
                            }
                        }
                    }
                }
            }
            if (loser != nullptr) {
                winner = loser == p ? r : p;
                if (loser->RemoveSharedRays(*winner)) loser->Triangulate(loserDistance, minimumAngle);
            }
        }
    }
    return sharing;
}

void C3DPointSet::DropWeakPoints(int k, int start) {
    for (int i = GetSize() - 1; i >= start && i >= 0; --i) {
        C3DPoint* point = GetAt(i);
        if (point == nullptr || point->RayCount() >= k) continue;
        for (int r = 0; r < point->RayCount(); ++r) {
            if (CRay* ray = point->RayAt(r)) ray->point.ClearLabel();
        }
        RemoveAt(i);
    }
}

int C3DPointSet::DissolveWeakPoints(int k, int start, CRaySetArray* working) {
    int dissolved = 0;
    for (int i = GetSize() - 1; i >= start && i >= 0; --i) {
        C3DPoint* point = GetAt(i);
        if (point == nullptr || point->RayCount() >= k) continue;
        for (int r = 0; r < point->RayCount(); ++r) {
            CRay* ray = point->RayAt(r);
            if (ray == nullptr) continue;
            ray->point.ClearLabel();
            if (CRaySet* set = WorkingSetOf(*ray, working)) set->Add(ray);
        }
        RemoveAt(i);
        ++dissolved;
    }
    return dissolved;
}

void C3DPointSet::Renumber(int start) {
    for (int i = std::max(start, 0); i < GetSize(); ++i) {
        C3DPoint* point = GetAt(i);
        if (point == nullptr) continue;
        point->id = int((unsigned(point->id) & 0xFFFF0000u) | unsigned(i + 1));
        point->UpdateAge();
        for (int r = 0; r < point->RayCount(); ++r) {
            CRay* ray = point->RayAt(r);
            if (ray == nullptr) continue;
            ray->point.SetLabel(i + 1);
            ray->distance = std::sqrt(DistanceSquared3(ray->origin, point->position));
            ray->point.age = point->age;
        }
    }
}

void C3DPointSet::Refine(int minimumRays, float residual) {
    for (int i = 0; i < GetSize(); ++i) {
        if (GetAt(i) != nullptr) GetAt(i)->RefineWeighted(minimumRays, residual);
    }
}

void C3DPointSet::ComputeDiameters(int n, const CPointerArray<CCameraParam*>& cameras) {
    for (int i = 0; i < GetSize(); ++i) {
        if (GetAt(i) != nullptr) GetAt(i)->ComputeDiameter(n, cameras);
    }
}

float C3DPointSet::TopDiameterAverage() const {
    float top[3] = {};
    bool any = false;
    for (int i = 0; i < GetSize(); ++i) {
        const C3DPoint* point = GetAt(i);
        if (point == nullptr || point->diameter == 0.0f) continue;
        const float v = point->diameter;
        if (!any) {
            top[0] = top[1] = top[2] = v;
            any = true;
        } else if (v > top[0]) {
            top[2] = top[1];
            top[1] = top[0];
            top[0] = v;
        } else if (v > top[1]) {
            top[2] = top[1];
            top[1] = v;
        } else if (v > top[2]) {
            top[2] = v;
        }
    }
    return any ? (top[0] + top[1] + top[2]) / 3.0f : 0.0f;
}

C3DPoint* C3DPointSet::Nearest(const C3DPoint& point) const {
    C3DPoint* best = nullptr;
    float bestDistance = 1000000.0f;
    for (int i = 0; i < GetSize(); ++i) {
        C3DPoint* candidate = GetAt(i);
        if (candidate == nullptr) continue;
        const float d = candidate->DistanceSquared(point);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

void C3DPointSet::Merge(int minimumRays, float distance, C3DPointSet& other) {
    const float limit = distance * distance;
    for (int i = 0; i < GetSize(); ++i) {
        C3DPoint* r = GetAt(i);
        if (r == nullptr) continue;
        int nearest = -1;
        float nearestDistance = limit;
        for (int j = 0; j < other.GetSize(); ++j) {
            const C3DPoint* q = other.GetAt(j);
            if (q == nullptr) continue;
            const float d = r->DistanceSquared(*q);
            if (d < nearestDistance) {
                nearestDistance = d;
                nearest = j;
            }
        }
        if (nearest < 0) continue;
        C3DPoint* q = other.GetAt(nearest);
        if (q->RayCount() + r->RayCount() < minimumRays) continue;
        bool took = false;
        for (int k = 0; k < q->RayCount(); ++k) {
            CRay* ray = q->RayAt(k);
            if (ray != nullptr && r->FindCameraRay(ray->cameraSerial) < 0) {
                r->AddRay(ray);
                took = true;
            }
        }
        if (took) r->Triangulate(distance, 0.0f);
        other.RemoveAt(nearest);
    }
    TakeAll(other);
}

void C3DPointSet::TakeAll(C3DPointSet& other) {
    for (int i = 0; i < other.GetSize(); ++i) {
        if (other.GetAt(i) != nullptr) Add(other.GetAt(i));
        other[i] = nullptr;
    }
    other.RemoveAllKeepingStorage();
}

void CRaySet::RemoveRaysOf(const C3DPointSet& points, int start) {
    if (GetSize() == 0) return;
    for (int p = std::max(start, 0); p < points.GetSize(); ++p) {
        const C3DPoint* point = points.GetAt(p);
        if (point == nullptr) continue;
        for (int r = 0; r < point->RayCount(); ++r) {
            const CRay* ray = point->RayAt(r);
            if (ray == nullptr) continue;
            for (int i = GetSize() - 1; i >= 0; --i) {
                if (GetAt(i) != nullptr && GetAt(i)->IsSameRay(*ray)) {
                    RemoveAt(i);
                    break;
                }
            }
        }
    }
}

void CRaySetArray::RemoveRaysOf(const C3DPointSet& points, int start) {
    for (int i = 0; i < GetSize(); ++i) {
        if (GetAt(i) != nullptr) GetAt(i)->RemoveRaysOf(points, start);
    }
}
