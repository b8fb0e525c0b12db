/*
 * Builds a coordinate frame from three marker positions, compares it with the centre pose, and
 * derives a pivot position, three angles, scaled outputs and display points. SolvePose does this
 * in a fixed order: raw pose, check for finite values, smoothing, scaling, display. The pivot and
 * angle members carry the pose between these steps: SolvePose writes them raw, the virtual Smooth
 * changes them in place, and the smoothing class restarts its filters from them in Recenter. The
 * base Recenter instead uses the unsmoothed frame and reference point that the last accepted pose
 * left behind.
 */
#include "camera/modules/cModuleTrefoilProcessing.h"

#include "camera/modules/cModuleTrefoil.h"

#include <cmath>

namespace CameraLibrary {

using Core::cMatrix;
using Core::cVector3d;

namespace {

// The vector operations work in place, so these helpers take the operand they change by value and
// leave the caller's vector alone.
cVector3d Sum(cVector3d a, const cVector3d& b) {
    a.Add(b);
    return a;
}

cVector3d Difference(cVector3d a, const cVector3d& b) {
    a.Subtract(b);
    return a;
}

cVector3d Scaled(cVector3d v, double factor) {
    v.Scale(factor);
    return v;
}

cVector3d Cross(const cVector3d& a, const cVector3d& b) {
    cVector3d v;
    v.SetCross(a, b);
    return v;
}

cVector3d Unit(cVector3d v) {
    v.Normalize();
    return v;
}

cVector3d Rotated(cVector3d v, const cMatrix& m) {
    v.Rotate(m);
    return v;
}

bool Finite(const cVector3d& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

cMatrix Transposed(cMatrix m) {
    m.TransposeInPlace();
    return m;
}

}  // namespace

cModuleTrefoilProcessing::cModuleTrefoilProcessing() = default;
cModuleTrefoilProcessing::~cModuleTrefoilProcessing() = default;

void cModuleTrefoilProcessing::SetSettings(const TrefoilProcessingSettings& settings) {
    mSettings = settings;
}

// The transposed frame undoes the clip's rotation: an unmoved clip then gives frame times its
// transpose, the identity, and its pivot falls on the stored reference, so translation and angles
// become zero. The new centre lives in mSettings, so a later SetSettings with an older record
// replaces it.
void cModuleTrefoilProcessing::Recenter() {
    mSettings.centreX = mPivotReferenceX;
    mSettings.centreY = mPivotReferenceY;
    mSettings.centreZ = mPivotReferenceZ;
    mSettings.centreRotation = Transposed(mLastClipFrame);
}

void cModuleTrefoilProcessing::Smooth(double, double, double, double, double&, double&, double&,
                                      double&, double&, double&) {}

void cModuleTrefoilProcessing::SolveFromSelection(const cModuleTrefoil& clip) {
    if (clip.PointCount() != 3) {
        mDisplay.Clear();
        return;
    }
    cVector3d p[3];
    for (int i = 0; i < 3; ++i) {
        float x, y, z;
        clip.Point(i, x, y, z);
        p[i] = {x, y, z};
    }
    SolvePose(clip.Settings().arrangement, p[0], p[1], p[2]);
}

void cModuleTrefoilProcessing::SolvePose(int arrangement, const cVector3d& p0, const cVector3d& p1,
                                         const cVector3d& p2) {
    mDisplay.Clear();
    const TrefoilProcessingSettings& s = mSettings;
    const cVector3d pivotOffset{s.pivotX, s.pivotY, s.pivotZ};

    cMatrix frame;  // identity
    cVector3d origin;
    // For any other arrangement the frame stays the identity, the pivot starts from its previous
    // position, and the data for Recenter is left untouched.
    const bool known = arrangement == 0 || arrangement == 1;
    if (arrangement == 0) {
        // Origin between the two lower markers; the frame's second point lies
        // 200 mm off the clip's plane, tilted by a 50 mm lean of the top marker.
        origin = Scaled(Sum(p1, p2), 0.5);
        // The lean is perpendicular to the clip's plane. With p0 100 mm from the origin, 50 mm
        // tilts q by about 26.6 degrees (atan 50/100). The point h then lies at right angles to
        // both q and the line to p1.
        const cVector3d lean =
            Scaled(Unit(Cross(Difference(p0, origin), Difference(p1, origin))), -50.0);
        const cVector3d q = Difference(Sum(p0, lean), origin);
        const cVector3d h = Sum(origin, Scaled(Unit(Cross(q, Difference(p1, origin))), 200.0));
        frame.SetFrameFromPoints(origin, p1, h);
    } else if (arrangement == 1) {
        origin = p1;
        // The point m lies 63% of the way from p2 to p0, and c0 points from it towards p1. Adding
        // a, 30 mm along the plane's normal, tilts c by about 16.7 degrees (atan 30/100); d leans
        // b by about 5.7 degrees (atan 10/100). The last two cross products make c, h and e
        // mutually perpendicular.
        const cVector3d m = Sum(p2, Scaled(Difference(p0, p2), 0.63));
        const cVector3d c0 = Scaled(Unit(Difference(m, p1)), -100.0);
        const cVector3d a = Scaled(Unit(Cross(c0, Difference(p2, p1))), 30.0);
        const cVector3d c = Sum(c0, a);
        const cVector3d b = Scaled(Unit(a), 100.0);
        const cVector3d d = Scaled(Unit(Cross(c, b)), 10.0);
        const cVector3d bTilted = Sum(b, d);
        const cVector3d h = Scaled(Unit(Cross(c, bTilted)), 200.0);
        const cVector3d e = Scaled(Unit(Cross(h, c)), 200.0);
        frame.SetFrameFromPoints(origin, Sum(origin, e), Sum(origin, h));
    }

    cMatrix rotation;
    rotation.SetProduct(frame, s.centreRotation);
    cVector3d pivot{mPivotX, mPivotY, mPivotZ};
    // The offset turns with the rotation relative to the centre, not with the clip's own frame. At
    // the centre pose it is therefore added unturned, which is how the reference below is formed.
    if (known) pivot = Sum(origin, Rotated(pivotOffset, rotation));
    double a, b, c;
    rotation.GetEulerYXZ(a, b, c);
    double yaw = Core::RadiansToDegrees(a);
    double pitch = Core::RadiansToDegrees(b);
    double roll = Core::RadiansToDegrees(c);

    // A degenerate view gives values that are not numbers: they must reach
    // neither the smoothing filters nor the centre pose.
    bool finite = Finite(pivot) && std::isfinite(yaw) && std::isfinite(pitch) &&
                  std::isfinite(roll);
    // The frame is checked too, because Recenter would copy it into the centre rotation, where a
    // bad entry would spoil the frames that follow.
    for (int i = 0; i < 9 && finite; ++i) finite = std::isfinite(frame.Data()[i]);
    if (!finite) return;

    if (known) {
        mLastClipFrame = frame;
        const cVector3d reference = Sum(origin, pivotOffset);
        mPivotReferenceX = reference.x;
        mPivotReferenceY = reference.y;
        mPivotReferenceZ = reference.z;
    }
    // Stored before Smooth, which gets these members by reference; from that call on they hold the
    // smoothed pose, while the local pivot and rotation stay raw.
    mPivotX = pivot.x;
    mPivotY = pivot.y;
    mPivotZ = pivot.z;
    mYaw = yaw;
    mPitch = pitch;
    mRoll = roll;

    AddDisplayPoint(p0);
    AddDisplayPoint(p1);
    AddDisplayPoint(p2);
    if (s.showPivot) AddDisplayPoint(pivot);

    Smooth(s.smoothingX, s.smoothingY, s.smoothingZ, s.smoothingRotation, mPivotX, mPivotY,
           mPivotZ, mYaw, mPitch, mRoll);

    mOutputYaw = Core::cAngle(mYaw).MultiplyBy(s.scaleYaw);
    mOutputPitch = Core::cAngle(mPitch).MultiplyBy(s.scalePitch);
    mOutputRoll = Core::cAngle(mRoll).MultiplyBy(s.scaleRoll);

    const cVector3d smoothedPivot{mPivotX, mPivotY, mPivotZ};
    cVector3d t = Difference(smoothedPivot, {s.centreX, s.centreY, s.centreZ});
    cMatrix outputRotation;
    outputRotation.SetEulerYZXArgsYXZ(mOutputYaw, mOutputPitch, mOutputRoll);
    // The turn uses the already scaled output angles and comes before the axis scales, so those
    // act on the turned axes. Without a turn, 10 mm from the centre in x at scale 4 gives 40 mm.
    if (s.rotateTranslation) t.Rotate(outputRotation);
    mOutputX = t.x * s.scaleX;
    mOutputY = t.y * s.scaleY;
    mOutputZ = t.z * s.scaleZ;

    if (s.showProcessed) {
        if (s.replaceRawPoints) mDisplay.Clear();
        const cVector3d output{mOutputX, mOutputY, mOutputZ};
        const cMatrix unrotate = Transposed(rotation);
        // Each marker is taken relative to the smoothed pivot, enlarged, freed of the measured
        // rotation, given the output rotation and moved by the output translation. At a processed
        // scale of 2, a marker 10 mm from the pivot is drawn 20 mm from the moved pivot.
        for (const cVector3d* p : {&p0, &p1, &p2}) {
            cVector3d q = Scaled(Difference(*p, smoothedPivot), s.processedScale);
            q.Rotate(unrotate);
            q.Rotate(outputRotation);
            AddDisplayPoint(Sum(Sum(q, smoothedPivot), output));
        }
        if (s.showPivot) AddDisplayPoint(Sum(smoothedPivot, output));
    }
}

void cModuleTrefoilProcessing::AddDisplayPoint(const cVector3d& p) {
    mDisplay.Add(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

void cModuleTrefoilProcessing::Position(double& x, double& y, double& z) const {
    x = mOutputX;
    y = mOutputY;
    z = mOutputZ;
}

void cModuleTrefoilProcessing::Orientation(double& yaw, double& pitch, double& roll) const {
    yaw = mOutputYaw;
    pitch = mOutputPitch;
    roll = mOutputRoll;
}

void cModuleTrefoilProcessing::Angles(double& yaw, double& pitch, double& roll) const {
    yaw = mYaw;
    pitch = mPitch;
    roll = mRoll;
}

// ---- smoothing variant ----

namespace {

constexpr float kInitialKalmanScale = 0.2f;
constexpr float kShapeA = 3.0f;
constexpr float kShapeB = 0.5f;
constexpr double kRecenterLimit = 10000.0;

// Makes the Kalman filter current before fetching it, so that the parameters go to that filter.
void SelectKalman(CSmoothingBank& bank, double scale) {
    bank.current = CSmoothingBank::kKalman;
    CSmoothing* kalman = bank.CurrentFilter();
    kalman->scale = scale;
    kalman->shapeA = kShapeA;
    kalman->shapeB = kShapeB;
}

}  // namespace

// The banks run at the initial scale until SetSettings is called; the default smoothing values in
// mSettings do not reach them by themselves.
cModuleSmoothingTrefoilProcessing::cModuleSmoothingTrefoilProcessing() {
    for (auto& bank : mBanks) {
        bank = std::make_unique<CSmoothingBank>();
        SelectKalman(*bank, kInitialKalmanScale);
    }
}

cModuleSmoothingTrefoilProcessing::~cModuleSmoothingTrefoilProcessing() = default;

void cModuleSmoothingTrefoilProcessing::SetSettings(const TrefoilProcessingSettings& settings) {
    cModuleTrefoilProcessing::SetSettings(settings);
    // The order has to follow the Bank enum, here and in Recenter. The three angles share one
    // smoothing value.
    const double values[kBankCount] = {settings.smoothingX,        settings.smoothingY,
                                       settings.smoothingZ,        settings.smoothingRotation,
                                       settings.smoothingRotation, settings.smoothingRotation};
    for (int i = 0; i < kBankCount; ++i) {
        const double s = values[i];
        // The scale grows with the square of the setting: 20 gives 0.5 and 40 gives 2.
        SelectKalman(*mBanks[i], static_cast<float>((s / 40.0) * (s / 40.0) * 2.0));
    }
}

void cModuleSmoothingTrefoilProcessing::Recenter() {
    cModuleTrefoilProcessing::Recenter();
    double* values[kBankCount] = {&mPivotX, &mPivotY, &mPivotZ, &mYaw, &mPitch, &mRoll};
    for (int i = 0; i < kBankCount; ++i) {
        if (*values[i] < -kRecenterLimit || *values[i] > kRecenterLimit) *values[i] = 0.0;
        mBanks[i]->Reset(*values[i], 0.0);
    }
}

void cModuleSmoothingTrefoilProcessing::Smooth(double smoothingX, double smoothingY,
                                               double smoothingZ, double smoothingRotation,
                                               double& x, double& y, double& z, double& yaw,
                                               double& pitch, double& roll) {
    // A bank filters a pair of values; here the second is held at 0, as in Recenter, and only
    // outputX is used.
    auto pass = [](CSmoothingBank& bank, double& value) {
        bank.Update(value, 0.0);
        value = bank.outputX;
    };
    // A zero setting bypasses the bank altogether: the value passes through raw and the filter
    // keeps its old state until it is updated again or Recenter restarts it.
    if (smoothingX != 0.0) pass(*mBanks[kX], x);
    if (smoothingY != 0.0) pass(*mBanks[kY], y);
    if (smoothingZ != 0.0) pass(*mBanks[kZ], z);
    if (smoothingRotation != 0.0) {
        pass(*mBanks[kYaw], yaw);
        pass(*mBanks[kPitch], pitch);
        pass(*mBanks[kRoll], roll);
    }
}

}  // namespace CameraLibrary
