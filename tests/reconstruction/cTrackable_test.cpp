/*
 * Tests a single cTrackable without the engine: how it is built from markers or from a saved
 * block, how it judges candidate assignments, and how it turns the best one into a pose, smoothed
 * values and history. The candidate tests call BeginSearch first, then EvaluateCandidate with an
 * array giving a frame marker index for each template marker. To obtain a pose they go on to
 * CopyCurrentToPrevious and FinishFrame, and PushHistory records the frame. SolveAt bundles that
 * sequence for the pose, smoothing and history tests.
 */
#include "reconstruction/cTrackable.h"

#include "core/Math3d.h"
#include "core/cSerializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The label is of the plain marker kind, which lets the block test see that a body read back
// carries labels of another kind.
TrackableFrameMarker M(float x, float y, float z, std::int32_t label = 0) {
    TrackableFrameMarker m;
    m.x = x;
    m.y = y;
    m.z = z;
    m.size = 0.014f;
    m.residual = 0.001f;
    m.label = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindMarker, label);
    return m;
}

// An asymmetric four-marker template (metres).
std::vector<TrackableFrameMarker> FourMarkers() {
    return {M(0, 0, 0, 1), M(0.10f, 0, 0, 2), M(0, 0.06f, 0, 3), M(0.02f, 0.03f, 0.08f, 4)};
}

TEST(cTrackable, AdaptsSettingsToMarkerCount) {
    // Two markers form one pair, so the hit minimum has to drop to 1 there. The delay rises to 5
    // from five markers on, which is why tests with five-marker bodies need several frames before
    // they see a solution.
    const struct {
        int count, minMarkers, minHits, delay;
    } cases[] = {{2, 2, 1, 1}, {3, 3, 2, 1}, {4, 3, 2, 1}, {5, 4, 2, 5}, {7, 4, 2, 5}};
    std::vector<TrackableFrameMarker> markers;
    // The points lie on a parabola rather than a line, so three or more of them span a plane.
    for (int i = 0; i < 9; ++i) markers.push_back(M(0.03f * i, 0.01f * i * i, 0));
    for (const auto& c : cases) {
        cTrackable body(c.count, markers.data(), false);
        EXPECT_EQ(body.TemplateCount(), c.count);
        EXPECT_EQ(body.Settings().minMarkerCount, c.minMarkers) << c.count;
        EXPECT_EQ(body.Settings().minHitCount, c.minHits) << c.count;
        EXPECT_EQ(body.Settings().acquisitionDelay, c.delay) << c.count;
        EXPECT_EQ(body.Settings().Name(), "Trackable");
    }
    // Surplus markers are dropped and the body is still built, whereas a count of zero or a null
    // array throws.
    cTrackable nine(9, markers.data(), false);
    EXPECT_EQ(nine.TemplateCount(), 7);
    EXPECT_THROW(cTrackable(0, markers.data(), false), std::invalid_argument);
    EXPECT_THROW(cTrackable(3, nullptr, false), std::invalid_argument);
}

TEST(cTrackable, CentreMovesPivotToCentroid) {
    // The centroid is about (1.067, 2.133, 3), so the first marker ends up near (-0.067, -0.133,
    // 0) and the coordinates sum to zero on each axis.
    const std::vector<TrackableFrameMarker> markers = {M(1, 2, 3), M(1.2f, 2, 3), M(1, 2.4f, 3)};
    cTrackable body(3, markers.data(), true);
    float sx = 0, sy = 0, sz = 0;
    for (int k = 0; k < 3; ++k) {
        sx += body.TemplateMarker(k)->x;
        sy += body.TemplateMarker(k)->y;
        sz += body.TemplateMarker(k)->z;
    }
    EXPECT_NEAR(sx, 0, 1e-6);
    EXPECT_NEAR(sy, 0, 1e-6);
    EXPECT_NEAR(sz, 0, 1e-6);
    EXPECT_EQ(body.TemplateMarker(3), nullptr);
    EXPECT_EQ(body.TemplateMarker(-1), nullptr);
}

TEST(cTrackable, BlockRoundTripAndLength) {
    const auto markers = FourMarkers();
    cTrackable body(4, markers.data(), false);
    body.SetID(42);
    TrackableSettings settings = body.Settings();
    settings.SetName("Probe");
    settings.maxMarkerDeflection = 0.005f;
    body.SetSettings(settings);
    Core::cSerializer s;
    body.Save(s);
    // version, count, 4 x 25 bytes, settings block ("Probe"), asset ID, end word.
    EXPECT_EQ(s.Size(), 1 + 2 + 4 * 25 + (172 - 10 + 6) + 4 + 4);

    cTrackable read(s);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(read.ID(), 42);
    ASSERT_EQ(read.TemplateCount(), 4);
    for (int k = 0; k < 4; ++k) {
        const TrackableFrameMarker& a = *body.TemplateMarker(k);
        const TrackableFrameMarker& b = *read.TemplateMarker(k);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.residual, b.residual);
        // Labels do not survive the round trip: the source markers carry the marker kind, and
        // reading gives them the rigid body kind, numbered from 1 by position.
        EXPECT_EQ(b.label, MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindRigidBody, k + 1));
    }
    EXPECT_EQ(read.Settings().Name(), "Probe");
    EXPECT_EQ(read.Settings().maxMarkerDeflection, 0.005f);
    EXPECT_EQ(read.Settings().acquisitionDelay, 1);
    // Four markers form 4 * 3 / 2 = 6 pairs. The block's size leaves no room for their distances,
    // so reading has to work them out again from the positions, which come back unchanged.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(read.PairDistance(k), body.PairDistance(k));
}

// Writes the block just as far as the last marker. The caller has to append the settings, the
// asset ID and the end word, in that order, for a block that can be read.
void WriteBlockHead(Core::cSerializer& s, int count) {
    s.WriteByte(1);
    s.WriteShort(static_cast<std::int16_t>(count));
    for (int k = 0; k < count; ++k) {
        s.WriteByte(1);
        for (float v : {0.01f * k, 0.02f * k * k, 0.0f, 0.014f, 0.0f}) s.WriteFloat(v);
        s.WriteInt(k + 1);
    }
}

// A count above 7 is consumed whole so that the enclosing file stays in step.
TEST(cTrackable, BlockWithMoreThanSevenMarkersKeepsSevenAndStaysInStep) {
    Core::cSerializer s;
    WriteBlockHead(s, 9);
    TrackableSettings().Write(s);
    s.WriteInt(77);
    s.WriteUInt(0xDEADBEEF);
    // Comes back intact only if the reader consumed the two surplus markers too. Had it stopped
    // after seven, the settings would be read from the remaining 50 bytes of marker data.
    s.WriteInt(0x5EA1);  // what follows the block in the enclosing file
    cTrackable body(s);
    EXPECT_EQ(body.TemplateCount(), 7);
    EXPECT_EQ(body.ID(), 77);
    EXPECT_EQ(s.ReadInt(), 0x5EA1);
}

TEST(cTrackable, BlockWithNegativeCountIsRefused) {
    Core::cSerializer s;
    WriteBlockHead(s, 0);
    Core::cSerializer bad;
    bad.WriteByte(1);
    bad.WriteShort(-3);
    // Bad data in a block raises runtime_error, while bad arguments to the marker constructor
    // raise invalid_argument.
    EXPECT_THROW(cTrackable{bad}, std::runtime_error);
}

// A block cut anywhere short of its end word is refused instead of reading
// zeros for what is missing; the end word's value itself is not checked.
TEST(cTrackable, BlockCutShortIsRefusedWhateverItsEndWord) {
    const auto markers = FourMarkers();
    cTrackable body(4, markers.data(), false);
    body.SetID(31);
    Core::cSerializer whole;
    body.Save(whole);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(whole.Size()));
    whole.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    // The block is 283 bytes long. The cuts fall right after the count, inside the second marker
    // (bytes 28 to 52), inside the settings, and one byte short of a full end word.
    for (std::size_t cut : {std::size_t{3}, std::size_t{40}, bytes.size() - 40, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        Core::cSerializer s;
        s.WriteBytes(bytes.data(), static_cast<int>(cut));
        EXPECT_THROW(cTrackable{s}, std::runtime_error);
    }
    for (std::uint32_t endWord : {0xDEADBEEFu, 0xDEADBEEEu, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(endWord);
        std::vector<std::uint8_t> other = bytes;
        // Replaces the last four bytes, low byte first: 0xDEADBEEF becomes EF BE AD DE.
        for (int i = 0; i < 4; ++i)
            other[other.size() - 4 + i] = static_cast<std::uint8_t>(endWord >> (8 * i));
        Core::cSerializer s;
        s.WriteBytes(other.data(), static_cast<int>(other.size()));
        s.WriteInt(0x5EA1);  // what follows the block in the enclosing file
        // A pointer lets the body be constructed inside the macro and still be there for the
        // checks after it.
        std::unique_ptr<cTrackable> read;
        ASSERT_NO_THROW(read = std::make_unique<cTrackable>(s));
        EXPECT_EQ(read->ID(), 31);
        EXPECT_EQ(read->TemplateCount(), 4);
        EXPECT_EQ(s.ReadInt(), 0x5EA1);
    }
}

// Candidate evaluation over a fixed frame: the four template markers, then
// the same with marker 3 displaced.
struct EvaluationFixture {
    std::vector<TrackableFrameMarker> templ = FourMarkers();
    // Has to stay below templ: members are initialised in order of declaration, and this one reads
    // the template's data.
    cTrackable body{4, templ.data(), false};
};

TEST(cTrackable, EqualScoreReplacesWorseNever) {
    EvaluationFixture f;
    std::vector<TrackableFrameMarker> frame = f.templ;
    frame.push_back(M(0.02f, 0.03f, 0.0815f));  // marker 3, 1.5 mm off
    const int exact[4] = {0, 1, 2, 3};
    const int worse[4] = {0, 1, 2, 4};
    // Starts a new search, so the next acceptable candidate is taken whatever its score; the ones
    // after it compete with the best so far.
    f.body.BeginSearch();
    EXPECT_TRUE(f.body.EvaluateCandidate(worse, frame.data()));
    EXPECT_TRUE(f.body.EvaluateCandidate(exact, frame.data()));
    EXPECT_EQ(f.body.Assignment()[3], 3);
    EXPECT_FALSE(f.body.EvaluateCandidate(worse, frame.data()));
    // A refused candidate must leave the stored assignment alone, since the pose is later computed
    // from it.
    EXPECT_EQ(f.body.Assignment()[3], 3);
    // An equal score is accepted: the same candidate again.
    EXPECT_TRUE(f.body.EvaluateCandidate(exact, frame.data()));
}

TEST(cTrackable, MarkerInTwoMissedPairsIsDropped) {
    EvaluationFixture f;
    TrackableSettings st = f.body.Settings();
    st.minHitCount = 1;
    st.minMarkerCount = 3;
    f.body.SetSettings(st);
    // Marker 3 moved 2 cm: its three pairs miss; the others still hit each other.
    std::vector<TrackableFrameMarker> frame = f.templ;
    // The distance from marker 0 to marker 3 grows from about 88 to 106 mm, far more than the
    // tolerance. Dropping marker 3 leaves three markers, just the minimum set above.
    frame[3].z += 0.02f;
    const int candidate[4] = {0, 1, 2, 3};
    f.body.BeginSearch();
    ASSERT_TRUE(f.body.EvaluateCandidate(candidate, frame.data()));
    EXPECT_EQ(f.body.Assignment()[3], -1);
    EXPECT_EQ(f.body.Assignment()[0], 0);
    // A single missed pair keeps both markers: a three-marker body whose pair
    // (1, 2) alone is out of tolerance.
    const std::vector<TrackableFrameMarker> tri = {M(0, 0, 0), M(0.1f, 0, 0), M(0, 0.1f, 0)};
    cTrackable three(3, tri.data(), false);
    TrackableSettings ts = three.Settings();
    ts.minHitCount = 1;
    three.SetSettings(ts);
    std::vector<TrackableFrameMarker> moved = tri;
    moved[2].x += 0.006f;   // changes (0,2) by ~0.2 mm, (1,2) by ~4.3 mm
    const int c3[3] = {0, 1, 2};
    three.BeginSearch();
    ASSERT_TRUE(three.EvaluateCandidate(c3, moved.data()));
    // Markers 1 and 2 share the missed pair, but each also hits with marker 0. One miss is not
    // enough to tell which of the two is at fault, so neither is dropped.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(three.Assignment()[k], k);
}

// Static yaw ranges; the rotated template is measured about Y only.
TEST(cTrackable, StaticYawRangeThroughPlusMinus180) {
    const struct {
        double yaw;
        bool accepted;
    } cases[] = {{170, true}, {-170, true}, {0, false}, {149, false}};
    for (const auto& c : cases) {
        const std::vector<TrackableFrameMarker> templ = {M(0, 0, 0), M(0.1f, 0, 0), M(0, 0.07f, 0),
                                                         M(0.03f, 0.02f, 0.05f)};
        cTrackable body(4, templ.data(), false);
        TrackableSettings st = body.Settings();
        st.enforceYaw = true;
        // A lower limit above the upper one describes a range that runs through 180: from 150 up
        // to 180 and on from -180 to -150. Hence 170 and -170 pass, while 149 misses by one
        // degree.
        st.yawGreaterThan = 150;
        st.yawLessThan = -150;
        body.SetSettings(st);
        // Measured markers: the template rotated so that R (world to body) has the yaw c.yaw.
        Core::cMatrix r;
        r.SetEulerYZX(c.yaw, 0, 0);
        // The angles describe the world-to-body rotation, but placing the template in the world
        // needs the opposite one. For a rotation matrix the transpose is the inverse.
        r.TransposeInPlace();
        std::vector<TrackableFrameMarker> frame;
        for (const auto& t : templ) {
            Core::cVector3d v{t.x, t.y, t.z};
            v.Rotate(r);
            frame.push_back(M(float(v.x), float(v.y), float(v.z)));
        }
        const int candidate[4] = {0, 1, 2, 3};
        body.BeginSearch();
        EXPECT_EQ(body.EvaluateCandidate(candidate, frame.data()), c.accepted) << c.yaw;
    }
}

TEST(cTrackable, DynamicOverrideAcceptsAfterLongLoss) {
    const auto templ = FourMarkers();
    for (int lost : {5, 100}) {
        cTrackable body(4, templ.data(), false);
        TrackableSettings st = body.Settings();
        st.enforceMaxRotation = true;
        st.maxRotationPerFrame = 10;
        body.SetSettings(st);
        // The state left by the previous frame is what the rotation limit compares with, so
        // setting it here fakes a body last seen a quarter turn away.
        body.CurrentState().yaw = 90;  // far from the measured yaw 0
        body.CurrentState().framesSinceSolved = lost;
        const int candidate[4] = {0, 1, 2, 3};
        body.BeginSearch();
        // Even if the limit grew with the frames lost, 5 frames at 10 degrees would cover 50 of
        // the 90 degrees. After 100 lost frames the override sets the limit aside and the pose is
        // accepted.
        EXPECT_EQ(body.EvaluateCandidate(candidate, templ.data()), lost >= 100) << lost;
    }
}

TEST(cTrackable, TwoMarkerBodyPoseIsMidpointWithZeroAngles) {
    const std::vector<TrackableFrameMarker> templ = {M(0, 0, 0), M(0.1f, 0, 0)};
    cTrackable body(2, templ.data(), false);
    // The body lies along x in the template and along y here. Two points leave the turn about
    // their own line open, so the angles stay zero in spite of the visible rotation.
    const std::vector<TrackableFrameMarker> frame = {M(1, 2, 3), M(1, 2.1f, 3)};
    const int candidate[2] = {0, 1};
    body.BeginSearch();
    ASSERT_TRUE(body.EvaluateCandidate(candidate, frame.data()));
    // Saves the last pose before FinishFrame writes the new one into the current state; in the
    // other order the previous pose would be lost.
    body.CopyCurrentToPrevious();
    body.FinishFrame();
    const cTrackableFrameState& s = body.CurrentState();
    EXPECT_TRUE(s.tracked);
    EXPECT_FLOAT_EQ(s.x, 1);
    EXPECT_FLOAT_EQ(s.y, 2.05f);
    EXPECT_FLOAT_EQ(s.z, 3);
    EXPECT_EQ(s.yaw, 0);
    EXPECT_EQ(s.pitch, 0);
    EXPECT_EQ(s.roll, 0);
}

// Places the template at a pose and finishes one frame on it.
void SolveAt(cTrackable& body, const std::vector<TrackableFrameMarker>& templ, double yaw,
             double pitch, double roll, Core::cVector3d at) {
    // These angles turn the body into the world, so the state reports those of the inverse
    // rotation, which are different numbers unless the turn is simple.
    Core::cMatrix toWorld;
    toWorld.SetEulerYZX(yaw, pitch, roll);
    std::vector<TrackableFrameMarker> frame;
    for (const auto& t : templ) {
        Core::cVector3d v{t.x, t.y, t.z};
        v.Rotate(toWorld);
        frame.push_back(M(float(v.x + at.x), float(v.y + at.y), float(v.z + at.z)));
    }
    std::vector<int> candidate;
    for (int k = 0; k < int(templ.size()); ++k) candidate.push_back(k);
    body.BeginSearch();
    // The result is ignored on purpose of the callers' checks: a rejected candidate still goes
    // through the rest of the frame, which then counts as one without a solution.
    body.EvaluateCandidate(candidate.data(), frame.data());
    body.CopyCurrentToPrevious();
    body.FinishFrame();
    body.PushHistory();
}

TEST(cTrackable, PoseWithoutSmoothingEqualsRaw) {
    const auto templ = FourMarkers();
    for (bool precise : {true, false}) {
        cTrackable body(4, templ.data(), false);
        TrackableSettings st = body.Settings();
        st.preciseOrientation = precise;
        body.SetSettings(st);
        SolveAt(body, templ, 30, 20, -40, {0.5, 1.0, -0.25});
        const cTrackableFrameState& s = body.CurrentState();
        ASSERT_TRUE(s.tracked);
        // The reported angles are those of the world-to-body rotation.
        Core::cMatrix reported;
        reported.SetEulerYZX(s.yaw, s.pitch, s.roll);
        Core::cMatrix truth;
        truth.SetEulerYZX(30, 20, -40);
        truth.TransposeInPlace();
        // The matrices are compared rather than the angles, because transposing a rotation about
        // several axes does not simply flip the signs of its angles.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(reported.Data()[i], truth.Data()[i], 1e-5);
        EXPECT_NEAR(s.x, 0.5, 1e-5);
        EXPECT_NEAR(s.y, 1.0, 1e-5);
        EXPECT_NEAR(s.z, -0.25, 1e-5);
        // Exact equality is meant: with smoothing off, the smoothed values are the raw ones and
        // not the output of a filter that comes close.
        EXPECT_EQ(s.smoothedX, s.x);
        EXPECT_EQ(s.smoothedYaw, s.yaw);
        EXPECT_NEAR(s.meanDeviation, 0, 1e-5);
    }
}

TEST(cTrackable, NotANumberNeverReachesTheBanks) {
    const auto templ = FourMarkers();
    cTrackable body(4, templ.data(), false);
    TrackableSettings st = body.Settings();
    st.translationSmoothing = 0.5;
    body.SetSettings(st);
    SolveAt(body, templ, 0, 0, 0, {0.2, 0.3, 0.4});
    const float held = body.CurrentState().smoothedX;
    EXPECT_TRUE(std::isfinite(held));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SolveAt(body, templ, 0, 0, 0, {nan, 0.3, 0.4});
    // The bad frame must leave the last smoothed value as it was. The comparison would also fail
    // on a NaN, which is unequal to everything.
    EXPECT_EQ(body.CurrentState().smoothedX, held);
    SolveAt(body, templ, 0, 0, 0, {0.2, 0.3, 0.4});
    // A NaN kept inside the smoothing would spoil this good frame as well, even though the value
    // reported for the bad one looked right.
    EXPECT_TRUE(std::isfinite(body.CurrentState().smoothedX));
}

TEST(cTrackable, HistoryRingAndSettingsChange) {
    const auto templ = FourMarkers();
    cTrackable body(4, templ.data(), false);
    TrackableSettings st = body.Settings();
    st.positionHistory = true;
    st.historyLength = 3;
    body.SetSettings(st);
    // The frames get x = 0, 0.1, 0.2, 0.3 and 0.4. A ring of three keeps the last three, while the
    // update count goes on to 5.
    for (int i = 0; i < 5; ++i) SolveAt(body, templ, 0, 0, 0, {0.1 * i, 0, 0});
    EXPECT_EQ(body.HistoryCount(), 3);
    EXPECT_EQ(body.HistoryUpdateCount(), 5);
    EXPECT_NEAR(body.HistoryEntry(0)->x, 0.4, 1e-5);  // newest
    EXPECT_NEAR(body.HistoryEntry(2)->x, 0.2, 1e-5);  // oldest kept
    EXPECT_EQ(body.HistoryEntry(3), nullptr);
    EXPECT_EQ(body.HistoryEntry(-1), nullptr);
    // Applying unchanged settings keeps the history; a new length, as below, starts an empty ring.
    body.SetSettings(st);
    EXPECT_EQ(body.HistoryCount(), 3);
    st.historyLength = 4;
    body.SetSettings(st);
    EXPECT_EQ(body.HistoryCount(), 0);
    st.historyLength = 0;  // clamped, not a ring overrun
    body.SetSettings(st);
    SolveAt(body, templ, 0, 0, 0, {0, 0, 0});
    EXPECT_EQ(body.HistoryCount(), 1);
}

}  // namespace
