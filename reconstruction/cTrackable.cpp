/*
 * Fits a rigid body's template to the 3D markers of a frame and reports its pose. A search starts
 * with BeginSearch and offers assignments to EvaluateCandidate, which keeps the best one; markers
 * matched elsewhere enter through ClearMatches, SetMatchedMarker and SolveFromHits instead. Either
 * way mSolved, mMatched and mHitCounts carry the outcome to FinishFrame, which turns it into
 * mCurrent, and PushHistory then records that state. The pair tables and filter tuning derive from
 * template and settings, so RebuildTemplate has to follow a change of either before the next
 * search.
 */
#include "reconstruction/cTrackable.h"

#include "camera/modules/CSmoothingBank.h"
#include "core/Math3d.h"
#include "core/cSerializer.h"
#include "reconstruction/CRay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

using Core::cMatrix;
using Core::cVector3d;

namespace {

constexpr int kBlockVersion = 1;
constexpr std::uint32_t kEndWord = 0xDEADBEEFu;
constexpr float kInitialBestScore = 1000000.0f;

cVector3d Position(const TrackableFrameMarker& m) { return {m.x, m.y, m.z}; }

void SetPosition(TrackableFrameMarker& m, const cVector3d& p) {
    m.x = static_cast<float>(p.x);
    m.y = static_cast<float>(p.y);
    m.z = static_cast<float>(p.z);
}

cVector3d Sub(const cVector3d& a, const cVector3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
cVector3d Add(const cVector3d& a, const cVector3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
cVector3d Mul(const cVector3d& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

cVector3d CrossProduct(const cVector3d& a, const cVector3d& b) {
    cVector3d c;
    c.SetCross(a, b);
    return c;
}

cVector3d Rotated(const cMatrix& m, const cVector3d& v) {
    cVector3d r = v;
    r.Rotate(m);
    return r;
}

cMatrix Transposed(const cMatrix& m) {
    cMatrix t = m;
    t.TransposeInPlace();
    return t;
}

float DistanceSq(const TrackableFrameMarker& a, const TrackableFrameMarker& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float Distance(const TrackableFrameMarker& a, const TrackableFrameMarker& b) {
    return std::sqrt(DistanceSq(a, b));
}

// The rotation R that carries world directions into body coordinates, from
// three template positions a and the three measured positions b, and the pivot
// b0 - R^T a0; angles are R's YZX Euler angles in degrees.
struct TripleRotation {
    cMatrix rotation;
    cVector3d pivot;
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
};

// Builds a frame on each triangle from its first edge and its normal; the template's frame times
// the transpose of the measured one takes world directions to body ones. The points must
// correspond by index. Three points on a line have a zero normal and leave the turn about that
// line undetermined.
TripleRotation SolveTriple(const cVector3d a[3], const cVector3d b[3]) {
    const cVector3d origin;
    const cVector3d u = Sub(a[1], a[0]);
    const cVector3d w = Sub(a[2], a[0]);
    cMatrix ma;
    ma.SetFrameFromPoints(origin, u, CrossProduct(u, w));
    const cVector3d ub = Sub(b[1], b[0]);
    const cVector3d wb = Sub(b[2], b[0]);
    cMatrix mb;
    mb.SetFrameFromPoints(origin, ub, CrossProduct(ub, wb));
    TripleRotation t;
    t.rotation.SetProduct(ma, Transposed(mb));
    t.pivot = Sub(b[0], Rotated(Transposed(t.rotation), a[0]));
    double y, p, r;
    t.rotation.GetEulerYZX(y, p, r);
    t.yaw = Core::RadiansToDegrees(y);
    t.pitch = Core::RadiansToDegrees(p);
    t.roll = Core::RadiansToDegrees(r);
    return t;
}

// True when value lies outside the static range [greater, less]; a range with
// greater >= less passes through +-180.
bool OutsideRange(double value, float greater, float less) {
    // The limits themselves count as inside. With greater 170 and less -170 the value 175 is
    // inside, while 0 is below the one and above the other and so outside.
    if (greater < less) return value < greater || value > less;
    return value < greater && value > less;
}

bool IsNumber(double v) { return !std::isnan(v); }

}  // namespace

cTrackable::cTrackable(int count, const TrackableFrameMarker* markers, bool centre) {
    if (count < 1 || markers == nullptr)
        throw std::invalid_argument("a rigid body needs at least one marker");
    mSettings.SetName("Trackable");
    mTemplateCount = std::min(count, kMaxMarkers);
    for (int k = 0; k < mTemplateCount; ++k) mTemplate[k] = markers[k];
    if (centre) {
        double sx = 0.0, sy = 0.0, sz = 0.0;
        for (int k = 0; k < mTemplateCount; ++k) {
            sx += mTemplate[k].x;
            sy += mTemplate[k].y;
            sz += mTemplate[k].z;
        }
        // The mean becomes the template's origin, and so the pivot that the pose reports: markers
        // at x = 1 and x = 3 end up at -1 and 1.
        const float cx = static_cast<float>(sx / mTemplateCount);
        const float cy = static_cast<float>(sy / mTemplateCount);
        const float cz = static_cast<float>(sz / mTemplateCount);
        for (int k = 0; k < mTemplateCount; ++k) {
            mTemplate[k].x -= cx;
            mTemplate[k].y -= cy;
            mTemplate[k].z -= cz;
        }
    }
    // Small bodies need each of their markers. With two markers a marker has one pair and can
    // score a single hit, so the default of two hits would never be met. Four markers keep the
    // default minimum of three.
    if (count <= 3) {
        mSettings.minMarkerCount = count;
        if (count == 2) mSettings.minHitCount = 1;
    }
    if (count > 4) mSettings.minMarkerCount = 4;
    if (count <= 4) mSettings.acquisitionDelay = 1;
    Init();
}

cTrackable::cTrackable(Core::cSerializer& s) {
    s.ReadByte();  // version
    const int count = s.ReadShort();
    if (count < 0) throw std::runtime_error("negative rigid-body marker count");
    // Runs over the stored count, not the capacity, so that surplus markers are consumed and the
    // settings start at the right byte.
    for (int k = 0; k < count; ++k) {
        TrackableFrameMarker m;
        s.ReadByte();
        m.x = s.ReadFloat();
        m.y = s.ReadFloat();
        m.z = s.ReadFloat();
        m.size = s.ReadFloat();
        m.residual = s.ReadFloat();
        m.label = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindRigidBody, s.ReadInt());
        if (k < kMaxMarkers) mTemplate[k] = m;
    }
    mTemplateCount = std::min(count, kMaxMarkers);
    mSettings.Read(s);
    mAssetID = s.ReadInt();
    // The end word's value is not checked (writers other than ours put other
    // words there), but it must be there: a block cut short reads zeros for
    // what is missing and ends before it.
    if (s.Remaining() < 4) throw std::runtime_error("invalid rigid-body block");
    s.ReadUInt();
    if (mTemplateCount <= 4) mSettings.acquisitionDelay = 1;
    Init();
}

cTrackable::~cTrackable() = default;

void cTrackable::Init() {
    for (int k = 0; k < kMaxMarkers; ++k) {
        mAssignment[k] = -1;
        mHitCounts[k] = 0;
    }
    // Banks 0 to 2 smooth x, y and z, banks 3 to 5 yaw, pitch and roll. They must exist before
    // RebuildTemplate, which tunes them.
    for (auto& bank : mBanks) {
        bank = std::make_unique<CSmoothingBank>();
        bank->current = CSmoothingBank::kKalman;
    }
    mHistory = std::make_unique<TrackableHistoryEntry[]>(kHistorySize);
    mHistoryCount = 0;
    mHistoryIndex = 0;
    mHistoryUpdates = 0;
    RebuildTemplate();
}

// Field order and widths have to match the constructor that reads the block: the residual, for
// one, follows the size and precedes the label, unlike in the record.
void cTrackable::Save(Core::cSerializer& s) const {
    s.WriteByte(kBlockVersion);
    s.WriteShort(static_cast<std::int16_t>(mTemplateCount));
    for (int k = 0; k < mTemplateCount; ++k) {
        const TrackableFrameMarker& m = mTemplate[k];
        s.WriteByte(1);
        s.WriteFloat(m.x);
        s.WriteFloat(m.y);
        s.WriteFloat(m.z);
        s.WriteFloat(m.size);
        s.WriteFloat(m.residual);
        s.WriteInt(MoCapCore::LegacyIDValue(m.label));
    }
    mSettings.Write(s);
    s.WriteInt(mAssetID);
    s.WriteUInt(kEndWord);
}

void cTrackable::SetSettings(const TrackableSettings& settings) {
    const int length = std::clamp(settings.historyLength, 1, kHistorySize);
    // Another length changes where the ring wraps, so stored entries could no longer be found by
    // age and the history starts afresh.
    if (length != mSettings.historyLength) mHistoryCount = 0;
    mSettings = settings;
    mSettings.historyLength = length;
    mHistoryIndex = std::min(mHistoryIndex, length - 1);
    RebuildTemplate();
}

// Recomputes what derives from settings and template. While the body is tracked it also restarts
// the active filters at the current pose, so smoothing loses its memory whenever either changes.
void cTrackable::RebuildTemplate() {
    const auto tune = [](CSmoothingBank& bank, double smoothing) {
        const float s = static_cast<float>(smoothing);
        CSmoothing* kalman = bank.Filter(CSmoothingBank::kKalman);
        // The cube spreads out small settings: 0.5 gives 0.0125 and 0.1 gives 0.0001.
        kalman->scale = 0.1 * static_cast<double>(s * s * s);
        kalman->shapeA = 1.0f;
        kalman->shapeB = 0.5f;
    };
    for (int i = 0; i < 3; ++i) tune(*mBanks[i], mSettings.translationSmoothing);
    for (int i = 3; i < 6; ++i) tune(*mBanks[i], mSettings.rotationSmoothing);
    if (mSettings.translationSmoothing > 0.0 && mCurrent.tracked) {
        mBanks[0]->Reset(mCurrent.x, 0.0);
        mBanks[1]->Reset(mCurrent.y, 0.0);
        mBanks[2]->Reset(mCurrent.z, 0.0);
    }
    if (mSettings.rotationSmoothing > 0.0 && mCurrent.tracked) {
        // The banks see angles with their turns added, as in FinishFrame; a bare angle here would
        // make the next update look like a jump of whole turns.
        mBanks[3]->Reset(mCurrent.yaw + mCurrent.yawUnwrap, 0.0);
        mBanks[4]->Reset(mCurrent.pitch + mCurrent.pitchUnwrap, 0.0);
        mBanks[5]->Reset(mCurrent.roll + mCurrent.rollUnwrap, 0.0);
    }
    const float t = mSettings.maxMarkerDeflection;
    mMaxPairDistanceSq = 0.0f;
    mSearchRadiusSq = 0.0f;
    // k numbers the pairs i < j row by row, for four markers 01, 02, 03, 12, 13, 23.
    // EvaluateCandidate and FinishFrame count the same way, so these loops must keep the same
    // order.
    int k = 0;
    for (int i = 0; i < mTemplateCount; ++i) {
        for (int j = i + 1; j < mTemplateCount; ++j, ++k) {
            const float d = Distance(mTemplate[i], mTemplate[j]);
            mPairDistanceSq[k] = d * d;
            // Squared limits let the search compare without a root: a pair 0.1 m apart with 0.004
            // m deflection accepts squares between 0.009216 and 0.010816.
            mPairLowerSq[k] = (d - t) * (d - t);
            mPairUpperSq[k] = (d + t) * (d + t);
            mPairDistance[k] = d;
            mMaxPairDistanceSq = std::max(mMaxPairDistanceSq, mPairDistanceSq[k]);
            mSearchRadiusSq = std::max(mSearchRadiusSq, mPairUpperSq[k]);
        }
    }
}

TrackableFrameMarker* cTrackable::TemplateMarker(int index) {
    if (index < 0 || index >= mTemplateCount) return nullptr;
    return &mTemplate[index];
}

void cTrackable::SetTemplateMarkerLabel(int index, const MoCapCore::UID& label) {
    if (TrackableFrameMarker* m = TemplateMarker(index)) m->label = label;
}

void cTrackable::SetTemplateMarkerPosition(int index, float x, float y, float z) {
    // The pair tables keep the old distances until RebuildTemplate runs, so several markers can be
    // moved before a single rebuild.
    if (TrackableFrameMarker* m = TemplateMarker(index)) {
        m->x = x;
        m->y = y;
        m->z = z;
    }
}

void cTrackable::FormatMarkerName(int index, char* buffer, int size) const {
    if (buffer == nullptr || size < 1) return;
    std::snprintf(buffer, static_cast<std::size_t>(size), "Marker %d", index + 1);
}

void cTrackable::TranslateTemplate(float x, float y, float z) {
    for (int k = 0; k < mTemplateCount; ++k) {
        mTemplate[k].x += x;
        mTemplate[k].y += y;
        mTemplate[k].z += z;
    }
    RebuildTemplate();
}

void cTrackable::RotateTemplate(float a, float b, float c) {
    cMatrix m;
    m.SetEulerYZX(a, b, c);
    for (int k = 0; k < mTemplateCount; ++k) SetPosition(mTemplate[k], Rotated(m, Position(mTemplate[k])));
    RebuildTemplate();
}

// Makes the present smoothed orientation the new zero: the transposed rotation takes body
// directions to world ones, so the template is left standing as the body now stands and the same
// markers then solve to no rotation.
void cTrackable::ApplyStoredRotation() {
    cMatrix m;
    m.SetEulerYZX(mCurrent.smoothedYaw, mCurrent.smoothedPitch, mCurrent.smoothedRoll);
    m.TransposeInPlace();
    for (int k = 0; k < mTemplateCount; ++k) SetPosition(mTemplate[k], Rotated(m, Position(mTemplate[k])));
    RebuildTemplate();
}

// Measured in units of the allowed deflection: a pair of 0.100 m shown as 0.102 m with a limit of
// 0.004 m gives 0.5. An index outside the template gives 0.
float cTrackable::MarkerPairDeviation(int a, int b) const {
    if (a < 0 || b < 0 || a >= mTemplateCount || b >= mTemplateCount) return 0.0f;
    const float templateDistance = Distance(mTemplate[a], mTemplate[b]);
    const float outputDistance = Distance(mCurrent.outputMarkers[a], mCurrent.outputMarkers[b]);
    return std::fabs(templateDistance - outputDistance) / mSettings.maxMarkerDeflection;
}

// Entry 0 is the newest and older ones lie backwards in the ring: with index 2, length 500 and n =
// 5 the slot is 497.
const TrackableHistoryEntry* cTrackable::HistoryEntry(int n) const {
    if (n < 0 || n >= mHistoryCount) return nullptr;
    int slot = mHistoryIndex - n;
    if (slot < 0) slot += mSettings.historyLength;
    return &mHistory[slot];
}

// Without this the last frame's best score would turn away this frame's candidates and its mSolved
// would still count.
void cTrackable::BeginSearch() {
    mBestScore = kInitialBestScore;
    mSolved = false;
}

// Scores one assignment, c[i] being the frame marker for template marker i or negative for none.
// The body's state is written only once every test has passed, so a rejected candidate leaves the
// best one so far in place.
bool cTrackable::EvaluateCandidate(const int* c, const TrackableFrameMarker* frame) {
    const int n = mTemplateCount;
    const float t = mSettings.maxMarkerDeflection;
    // A pair without both markers costs as much as one that is off by 1.5 times the deflection,
    // 0.000036 for 0.004 m, so leaving out a well-fitting marker worsens the score.
    const float missing = (1.5f * t) * (1.5f * t);
    int hits[kMaxMarkers] = {};
    int misses[kMaxMarkers] = {};
    bool hasMiss = false;
    float score = 0.0f;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j, ++k) {
            if (c[i] < 0 || c[j] < 0) {
                score += missing;
                continue;
            }
            const float f = DistanceSq(frame[c[i]], frame[c[j]]);
            const float e = FastSqrt(f) - FastSqrt(mPairDistanceSq[k]);
            score += e * e;
            if (mPairLowerSq[k] < f && f < mPairUpperSq[k]) {
                ++hits[i];
                ++hits[j];
            } else {
                ++misses[i];
                ++misses[j];
                hasMiss = true;
            }
        }
    }

    int trackedCount = 0;
    for (int i = 0; i < n; ++i)
        if (hits[i] >= mSettings.minHitCount) ++trackedCount;
    // An equal score passes this test, so the later of two equal candidates can replace the
    // earlier.
    if (trackedCount < mSettings.minMarkerCount || score > mBestScore) return false;

    bool dynamicViolation = false;
    bool staticViolation = false;
    const TrackableSettings& st = mSettings;
    if (st.enforceMaxRotation || st.enforceMaxTranslation || st.enforceYaw || st.enforcePitch ||
        st.enforceRoll) {
        int first[3];
        int found = 0;
        for (int i = 0; i < n && found < 3; ++i)
            if (hits[i] >= st.minHitCount) first[found++] = i;
        // Room grows with each lost frame: with 0.1 m per frame and four frames unsolved the pivot
        // may have moved 0.5 m. The rotation limit does not grow.
        const double translationLimit =
            (mCurrent.framesSinceSolved + 1) * static_cast<double>(st.maxTranslationPerFrame);
        const cVector3d last{mCurrent.x, mCurrent.y, mCurrent.z};
        if (found == 3) {
            cVector3d a[3], b[3];
            for (int q = 0; q < 3; ++q) {
                a[q] = Position(mTemplate[first[q]]);
                b[q] = Position(frame[c[first[q]]]);
            }
            const TripleRotation tr = SolveTriple(a, b);
            if (st.enforceMaxRotation &&
                (Core::AngleDistanceDegrees(tr.yaw, mCurrent.yaw) > st.maxRotationPerFrame ||
                 Core::AngleDistanceDegrees(tr.pitch, mCurrent.pitch) > st.maxRotationPerFrame ||
                 Core::AngleDistanceDegrees(tr.roll, mCurrent.roll) > st.maxRotationPerFrame))
                dynamicViolation = true;
            if ((st.enforceYaw && OutsideRange(tr.yaw, st.yawGreaterThan, st.yawLessThan)) ||
                (st.enforcePitch && OutsideRange(tr.pitch, st.pitchGreaterThan, st.pitchLessThan)) ||
                (st.enforceRoll && OutsideRange(tr.roll, st.rollGreaterThan, st.rollLessThan)))
                staticViolation = true;
            if (st.enforceMaxTranslation && !dynamicViolation && !staticViolation &&
                tr.pivot.Distance(last) > translationLimit)
                dynamicViolation = true;
        } else if (found == 2 && st.enforceMaxTranslation) {
            // Two markers fix no rotation; their midpoint stands in for the pivot, as FinishFrame
            // reports it for bodies of two markers.
            const cVector3d mid =
                Mul(Add(Position(frame[c[first[0]]]), Position(frame[c[first[1]]])), 0.5);
            if (mid.Distance(last) > translationLimit) dynamicViolation = true;
        }
        // After enough lost frames the limits are lifted, so that a body that reappears elsewhere
        // can be found again; an override of 0 keeps them for good.
        if (st.dynamicOverride > 0 && mCurrent.framesSinceSolved >= st.dynamicOverride)
            dynamicViolation = false;
        if (st.staticOverride > 0 && mCurrent.framesSinceSolved >= st.staticOverride)
            staticViolation = false;
        if (dynamicViolation) return false;
    }

    if (mValidator != nullptr) {
        TrackableFrameMarker records[kMaxMarkers];
        bool present[kMaxMarkers] = {};
        for (int i = 0; i < n; ++i) {
            if (c[i] >= 0) {
                records[i] = frame[c[i]];
                present[i] = true;
            }
        }
        if (!mValidator->ValidateCandidate(this, n, records, present)) return false;
    }
    // Tested after the validator, which therefore also gets to see candidates that break a static
    // range.
    if (staticViolation) return false;

    mSolved = true;
    mBestScore = score;
    for (int i = 0; i < kMaxMarkers; ++i) {
        if (i >= n) {
            mAssignment[i] = -1;
            mHitCounts[i] = 0;
            mMatched[i] = TrackableFrameMarker{};
            continue;
        }
        mHitCounts[i] = hits[i];
        // One bad marker spoils a pair of each other marker: with four markers it has three misses
        // and the others one each. Hence a single miss is forgiven and two or more drop the
        // marker, with its hits cleared so that FinishFrame treats it as not found.
        if ((hasMiss && misses[i] > 1) || c[i] < 0) {
            mAssignment[i] = -1;
            if (hasMiss && misses[i] > 1) mHitCounts[i] = 0;
            mMatched[i] = TrackableFrameMarker{};
        } else {
            mAssignment[i] = c[i];
            mMatched[i] = frame[c[i]];
        }
    }
    return true;
}

void cTrackable::ClearMatches() {
    mSolved = false;
    for (int k = 0; k < kMaxMarkers; ++k) {
        mCurrent.found[k] = false;
        mHitCounts[k] = 0;
    }
}

void cTrackable::SetMatchedMarker(int k, const TrackableFrameMarker& record, int hits) {
    if (k < 0 || k >= mTemplateCount) return;
    mMatched[k] = record;
    mHitCounts[k] = hits;
}

// Looks only for three markers with a hit; minMarkerCount is not consulted, and minHitCount takes
// effect per marker in FinishFrame.
void cTrackable::SolveFromHits() {
    int withHits = 0;
    for (int k = 0; k < mTemplateCount; ++k)
        if (mHitCounts[k] > 0) ++withHits;
    mSolved = withHits >= 3;
}

// Runs once per frame, solved or not: it counts lost frames and advances the filters. The numbered
// steps must keep their order, as later ones read the output markers, qualities and pose that
// earlier ones left in mCurrent.
void cTrackable::FinishFrame() {
    cTrackableFrameState& C = mCurrent;
    const int n = mTemplateCount;
    const TrackableSettings& st = mSettings;

    // 1. The outcome of the search.
    if (mSolved) {
        for (int k = 0; k < n; ++k) {
            C.outputMarkers[k] = mMatched[k];
            C.found[k] = mHitCounts[k] >= st.minHitCount;
        }
        C.tracked = true;
        C.framesSinceSolved = 0;
    } else {
        for (int k = 0; k < kMaxMarkers; ++k) C.found[k] = false;
        C.tracked = false;
        C.framesSinceSolved += 1;
    }
    // 2-3. Markers not found keep their last place.
    if (!mPrevious.tracked) mPrevious = C;
    int foundCount = 0;
    for (int k = 0; k < n; ++k) {
        if (!C.found[k]) C.outputMarkers[k] = mPrevious.outputMarkers[k];
        else ++foundCount;
    }
    // 4. Markers not found are predicted from the found ones.
    if (foundCount < n && foundCount >= 3) {
        cVector3d a[3], b[3];
        int q = 0;
        for (int k = 0; k < n && q < 3; ++k) {
            if (!C.found[k]) continue;
            a[q] = Position(mTemplate[k]);
            b[q] = Position(C.outputMarkers[k]);
            ++q;
        }
        const TripleRotation tr = SolveTriple(a, b);
        const cMatrix toWorld = Transposed(tr.rotation);
        for (int k = 0; k < n; ++k) {
            if (C.found[k]) continue;
            SetPosition(C.outputMarkers[k],
                        Add(b[0], Rotated(toWorld, Sub(Position(mTemplate[k]), a[0]))));
        }
    }

    // 5. Marker quality from the pair deviations.
    double sums[kMaxMarkers] = {};
    {
        int k = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j, ++k) {
                const double dev =
                    (C.found[i] && C.found[j])
                        ? std::fabs(Distance(C.outputMarkers[i], C.outputMarkers[j]) - mPairDistance[k])
                        : st.maxMarkerDeflection;
                sums[i] += dev;
                sums[j] += dev;
            }
        }
    }
    double largest = 0.0;
    for (int k = 0; k < n; ++k) largest = std::max(largest, sums[k]);
    if (largest > 0.0) {
        // The worst marker gets quality 0 unless the floor is larger. With 0.004 m deflection the
        // floor is 0.001: sums of 0.0004 and 0.0002 give 0.6 and 0.8, where without it mere noise
        // would rate the first one 0.
        largest = std::max(largest, 0.25 * st.maxMarkerDeflection);
        for (int k = 0; k < n; ++k) C.quality[k] = static_cast<float>(1.0 - sums[k] / largest);
    } else {
        for (int k = 0; k < n; ++k) C.quality[k] = 1.0f;
    }
    // The three best markers, best first; of equal ones the lower index stays ahead. Markers of
    // quality 0 are left out, so best[2] below 0 means that fewer than three qualify.
    int best[3] = {-1, -1, -1};
    for (int k = 0; k < n; ++k) {
        if (C.quality[k] <= 0.0f) continue;
        for (int slot = 0; slot < 3; ++slot) {
            if (best[slot] < 0 || C.quality[k] > C.quality[best[slot]]) {
                for (int move = 2; move > slot; --move) best[move] = best[move - 1];
                best[slot] = k;
                break;
            }
        }
    }

    // 6. Output flexibility: follow the measurement, then pull back towards the template.
    const float f = st.outputFlexibility;
    for (int pass = 0; pass < 10; ++pass) {
        for (int k = 0; k < n; ++k) {
            if (!C.found[k]) continue;
            TrackableFrameMarker& o = C.outputMarkers[k];
            // Found markers start on their measurement, so this pull has an effect from the second
            // pass on, once the pair corrections have moved them.
            const float weight = C.quality[k] * f;
            o.x += (mMatched[k].x - o.x) * weight;
            o.y += (mMatched[k].y - o.y) * weight;
            o.z += (mMatched[k].z - o.z) * weight;
        }
        int k = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j, ++k) {
                TrackableFrameMarker& oi = C.outputMarkers[i];
                TrackableFrameMarker& oj = C.outputMarkers[j];
                // Positive when the pair is too long, negative when too short, which pushes it
                // apart. At 0.11 m against 0.10 m and f = 0.5 the factor is 0.005; f = 1 switches
                // the correction off. The second marker is moved by the distance left after the
                // first has moved.
                const float e = (Distance(oi, oj) - mPairDistance[k]) * (1.0f - f);
                if (e == 0.0f) continue;
                oi.x += (oj.x - oi.x) * e;
                oi.y += (oj.y - oi.y) * e;
                oi.z += (oj.z - oi.z) * e;
                oj.x -= (oj.x - oi.x) * e;
                oj.y -= (oj.y - oi.y) * e;
                oj.z -= (oj.z - oi.z) * e;
            }
        }
    }

    // 7. Raw pose.
    bool havePose = false;
    double yaw = C.yaw, pitch = C.pitch, roll = C.roll;
    cVector3d position{C.x, C.y, C.z};
    if (st.preciseOrientation && foundCount >= 3) {
        Core::cQuaternion average;
        cVector3d sum;
        int triples = 0;
        for (int i = 0; i < n; ++i) {
            if (!C.found[i]) continue;
            for (int j = i + 1; j < n; ++j) {
                if (!C.found[j]) continue;
                for (int k = j + 1; k < n; ++k) {
                    if (!C.found[k]) continue;
                    const int idx[3] = {i, j, k};
                    cVector3d a[3], b[3];
                    for (int q = 0; q < 3; ++q) {
                        a[q] = Position(mTemplate[idx[q]]);
                        b[q] = Position(C.outputMarkers[idx[q]]);
                    }
                    const TripleRotation tr = SolveTriple(a, b);
                    Core::cQuaternion q;
                    q.SetFromMatrix(tr.rotation.Data());
                    ++triples;
                    if (triples == 1) {
                        average = q;
                    } else {
                        // A quaternion and its negative are the same rotation; taking the sign
                        // nearer to the average keeps Slerp from going the long way round.
                        const double dot =
                            q.x * average.x + q.y * average.y + q.z * average.z + q.w * average.w;
                        if (dot < 0.0) q.Negate();
                        // Weight 1/triples makes this a running mean: the second triple moves the
                        // average halfway, the third by a third.
                        average.Slerp(average, q, 1.0 / triples);
                        average.Normalize();
                    }
                    const cMatrix toWorld = Transposed(tr.rotation);
                    // Each corner gives its own estimate of the pivot, hence the division by three
                    // times the triples below.
                    for (int m = 0; m < 3; ++m) sum = Add(sum, Sub(b[m], Rotated(toWorld, a[m])));
                }
            }
        }
        double rotation[9];
        average.ToMatrix(rotation);
        cMatrix r;
        r.Assign(3, 3, rotation);
        r.GetEulerYZX(yaw, pitch, roll);
        yaw = Core::RadiansToDegrees(yaw);
        pitch = Core::RadiansToDegrees(pitch);
        roll = Core::RadiansToDegrees(roll);
        position = Mul(sum, 1.0 / (3.0 * triples));
        havePose = true;
    } else if (n >= 3) {
        // Prefers the three markers of best quality, then the first three found. Otherwise the
        // first three of the template serve, at the places kept from earlier, so an unsolved body
        // goes on reporting a pose.
        int triple[3];
        if (best[2] >= 0) {
            std::copy(best, best + 3, triple);
        } else if (foundCount >= 3) {
            int q = 0;
            for (int k = 0; k < n && q < 3; ++k)
                if (C.found[k]) triple[q++] = k;
        } else {
            triple[0] = 0;
            triple[1] = 1;
            triple[2] = 2;
        }
        cVector3d a[3], b[3];
        for (int q = 0; q < 3; ++q) {
            a[q] = Position(mTemplate[triple[q]]);
            b[q] = Position(C.outputMarkers[triple[q]]);
        }
        const TripleRotation tr = SolveTriple(a, b);
        yaw = tr.yaw;
        pitch = tr.pitch;
        roll = tr.roll;
        position = tr.pivot;
        havePose = true;
    } else if (n == 2) {
        yaw = pitch = roll = 0.0;
        position = Mul(Add(Position(C.outputMarkers[0]), Position(C.outputMarkers[1])), 0.5);
        havePose = true;
    }
    if (havePose) {
        // Has to precede the new angles, as it compares them with the old ones. The offsets gather
        // turns so that angle plus offset runs on across +-180, from 179 to 181 instead of -179.
        C.yawUnwrap -= Core::NearestWrapOffsetDegrees(C.yaw, yaw);
        C.pitchUnwrap -= Core::NearestWrapOffsetDegrees(C.pitch, pitch);
        C.rollUnwrap -= Core::NearestWrapOffsetDegrees(C.roll, roll);
        C.yaw = static_cast<float>(yaw);
        C.pitch = static_cast<float>(pitch);
        C.roll = static_cast<float>(roll);
        C.x = static_cast<float>(position.x);
        C.y = static_cast<float>(position.y);
        C.z = static_cast<float>(position.z);
    }

    // 8. Smoothing; values that are not numbers never reach the banks.
    if (st.translationSmoothing > 0.0 && C.tracked) {
        // One bad value holds back all three axes, and the banks' last outputs are then reported
        // again.
        if (IsNumber(C.x) && IsNumber(C.y) && IsNumber(C.z)) {
            mBanks[0]->Update(C.x, 0.0);
            mBanks[1]->Update(C.y, 0.0);
            mBanks[2]->Update(C.z, 0.0);
        }
        C.smoothedX = static_cast<float>(mBanks[0]->outputX);
        C.smoothedY = static_cast<float>(mBanks[1]->outputX);
        C.smoothedZ = static_cast<float>(mBanks[2]->outputX);
    } else {
        C.smoothedX = C.x;
        C.smoothedY = C.y;
        C.smoothedZ = C.z;
    }
    if (st.rotationSmoothing > 0.0 && C.tracked) {
        const double y = C.yaw + C.yawUnwrap;
        const double p = C.pitch + C.pitchUnwrap;
        const double r = C.roll + C.rollUnwrap;
        if (IsNumber(y) && IsNumber(p) && IsNumber(r)) {
            mBanks[3]->Update(y, 0.0);
            mBanks[4]->Update(p, 0.0);
            mBanks[5]->Update(r, 0.0);
        }
        C.smoothedYaw = static_cast<float>(mBanks[3]->outputX - C.yawUnwrap);
        C.smoothedPitch = static_cast<float>(mBanks[4]->outputX - C.pitchUnwrap);
        C.smoothedRoll = static_cast<float>(mBanks[5]->outputX - C.rollUnwrap);
    } else {
        C.smoothedYaw = C.yaw;
        C.smoothedPitch = C.pitch;
        C.smoothedRoll = C.roll;
    }

    // 9. Output markers follow the smoothed pose.
    if (st.translationSmoothing > 0.0 || st.rotationSmoothing > 0.0) {
        cMatrix raw;
        raw.SetEulerYZX(C.yaw, C.pitch, C.roll);
        cMatrix smoothed;
        smoothed.SetEulerYZX(C.smoothedYaw, C.smoothedPitch, C.smoothedRoll);
        smoothed.TransposeInPlace();
        const cVector3d rawPosition{C.x, C.y, C.z};
        const cVector3d smoothedPosition{C.smoothedX, C.smoothedY, C.smoothedZ};
        for (int k = 0; k < n; ++k) {
            // The raw pose takes the marker into body coordinates and the smoothed pose takes it
            // out again, so the shape is kept while the body moves.
            const cVector3d body = Rotated(raw, Sub(Position(C.outputMarkers[k]), rawPosition));
            SetPosition(C.outputMarkers[k], Add(Rotated(smoothed, body), smoothedPosition));
        }
    }

    // 10-11.
    for (int k = 0; k < kMaxMarkers; ++k) C.rawMarkers[k] = mMatched[k];
    double deviation = 0.0;
    int pairs = 0;
    {
        int k = 0;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j, ++k, ++pairs)
                deviation += std::fabs(Distance(C.outputMarkers[i], C.outputMarkers[j]) - mPairDistance[k]);
    }
    C.meanDeviation = pairs > 0 ? static_cast<float>(deviation / pairs) : 0.0f;
}

void cTrackable::PushHistory() {
    if (!mSettings.positionHistory && !mSettings.orientationHistory) {
        mHistoryCount = 0;
        return;
    }
    const int length = mSettings.historyLength;
    mHistoryCount = std::min(mHistoryCount + 1, length);
    // Advances before writing, so that mHistoryIndex names the newest entry, as HistoryEntry
    // expects.
    mHistoryIndex += 1;
    if (mHistoryIndex >= length) mHistoryIndex = 0;
    mHistoryUpdates += 1;
    TrackableHistoryEntry& e = mHistory[mHistoryIndex];
    // A lost frame still takes a slot, which keeps n equal to an age in frames; its pose fields
    // keep values from an earlier lap and must not be read.
    e.valid = mCurrent.tracked;
    if (e.valid) {
        e.yaw = mCurrent.smoothedYaw;
        e.pitch = mCurrent.smoothedPitch;
        e.roll = mCurrent.smoothedRoll;
        e.x = mCurrent.smoothedX;
        e.y = mCurrent.smoothedY;
        e.z = mCurrent.smoothedZ;
    }
}
