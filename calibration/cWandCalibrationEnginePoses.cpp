// Initial camera poses: pose trials from shared marker positions and their
// average (both variants), and the first variant's re-seating of badly placed
// cameras. The overlap hierarchy and the recentring are the engines' shared
// steps (cWandCalibrationEngineBase.cpp). All on the solver thread.

#include "calibration/cWandCalibrationEngine.h"
#include "calibration/PoseTrials.h"
#include "calibration/WandGeometry.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace {

// The orthonormal frame of a triangle (first axis along its first edge, third
// normal to it); false for a collinear triangle.
bool TriangleFrame(const Eigen::Vector3d p[3], Eigen::Matrix3d& frame) {
    const Eigen::Vector3d u = p[1] - p[0];
    const Eigen::Vector3d w = p[2] - p[0];
    const Eigen::Vector3d n = u.cross(w);
    // The cross product's length is |u||w| times the sine of the angle between the edges, so the
    // limit is an angle and does not depend on the triangle's size. Both tests are written negated
    // so that a NaN coordinate also ends here.
    if (!(n.norm() > 1e-9 * u.norm() * w.norm()) || !(u.norm() > 0.0)) return false;
    Core::cMatrix m;
    m.SetFrameFromPoints(Core::cVector3d{}, ToCore(u), ToCore(n));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) frame(r, c) = m.At(r, c);
    return frame.allFinite();
}

}  // namespace

// Finds the camera pose that lays triangle b, seen in the camera's own coordinates, onto triangle
// a, given in the reference camera's coordinates. Only the frames and the centroids enter, so the
// triangles need not be exactly congruent.
bool cPoseTrial::SolveChild() {
    Eigen::Matrix3d fa, fb;
    if (!TriangleFrame(a, fa) || !TriangleFrame(b, fb)) {
        rejected = true;
        return false;
    }
    // Turning by fb transposed and then by fa takes the own frame to the reference frame. The
    // orientation must be set first, as the position uses it: with the reference at the origin,
    // both turns the identity, cA = (1, 0, 3) and cB = (0, 0, 3), the camera lands at (1, 0, 0).
    orientation = referenceOrientation * fa * fb.transpose();
    position = referencePosition + referenceOrientation * cA - orientation * cB;
    rejected = false;
    return true;
}

// Each round drops the trials far from the mean position and the next round measures the remaining
// ones afresh, as one wild trial inflates the variance and can hide others. The rejected flags
// stay set in the caller's trials, where PublishTrials reads them.
bool AverageTrials(std::vector<cPoseTrial>& trials, int count, int rounds, Eigen::Vector3d& position,
                   Eigen::Matrix3d& orientation) {
    for (int round = 0; round < rounds; ++round) {
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        int kept = 0;
        for (int t = 0; t < count; ++t)
            if (!trials[t].rejected) {
                mean += trials[t].position;
                ++kept;
            }
        // The sample variance divides by kept - 1, so a single trial has none.
        if (kept < 2) break;
        mean /= kept;
        Eigen::Vector3d variance = Eigen::Vector3d::Zero();
        for (int t = 0; t < count; ++t)
            if (!trials[t].rejected)
                variance += (trials[t].position - mean).cwiseAbs2();
        variance /= kept - 1;
        for (int t = 0; t < count; ++t) {
            if (trials[t].rejected) continue;
            const Eigen::Vector3d d = (trials[t].position - mean).cwiseAbs2();
            // Squares are compared, so the limit is about 1.41 standard deviations on any one
            // axis. Two remaining trials never reject each other: at distance d each deviates by
            // d²/4, while twice the variance is d².
            if (d.x() > 2.0 * variance.x() || d.y() > 2.0 * variance.y() || d.z() > 2.0 * variance.z())
                trials[t].rejected = true;
        }
    }
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    Core::cQuaternion average;
    int kept = 0;
    for (int t = 0; t < count; ++t) {
        if (trials[t].rejected) continue;
        double rotation[9];
        ToRowMajor(trials[t].orientation, rotation);
        Core::cQuaternion q;
        q.SetFromMatrix(rotation);
        // q and -q are the same rotation; a non-negative w gives the first quaternion, which
        // starts the average, a fixed sign.
        if (q.w < 0.0) q.Negate();
        // Near a half turn w changes sign with the slightest noise: a
        // quaternion on the other side of the running average would be
        // averaged with its own opposite, so it joins the average's side.
        if (kept > 0 && q.x * average.x + q.y * average.y + q.z * average.z + q.w * average.w < 0.0)
            q.Negate();
        ++kept;
        sum += trials[t].position;
        // The weight 1/kept gives every trial an equal share: the second moves the average
        // halfway, the third a third of the way.
        if (kept == 1)
            average = q;
        else
            average.Slerp(average, q, 1.0 / kept);
    }
    // The three axes reject independently, so together they can leave no trial at all; the outputs
    // are then untouched.
    if (kept == 0) return false;
    position = sum / kept;
    double rotation[9];
    average.ToMatrix(rotation);
    orientation = FromRowMajor(rotation);
    return true;
}

int MakePoseTrials(cCalibrationRandom& random, std::vector<cPoseTrial>& out,
                   const std::vector<Eigen::Vector3d>& reference,
                   const std::vector<Eigen::Vector3d>& own, const Eigen::Vector3d& referencePosition,
                   const Eigen::Matrix3d& referenceOrientation, int trials) {
    // At least three points are needed, or the search for distinct indices below never ends.
    // reference and own must run in parallel, and out must already hold as many entries as trials
    // asked for.
    const int points = static_cast<int>(reference.size());
    int made = 0;
    for (int t = 0; t < trials; ++t) {
        int index[3];
        for (int k = 0; k < 3; ++k) {
            bool repeat;
            do {
                index[k] = random.Next() % points;
                repeat = false;
                for (int j = 0; j < k; ++j) repeat = repeat || index[j] == index[k];
            } while (repeat);
        }
        // made advances only on success, so a failed triple's slot is overwritten by the next one
        // and the solved trials stay contiguous from 0.
        cPoseTrial& trial = out[made];
        trial.cA.setZero();
        trial.cB.setZero();
        for (int k = 0; k < 3; ++k) {
            trial.a[k] = reference[index[k]];
            trial.b[k] = own[index[k]];
            trial.cA += trial.a[k] / 3.0;
            trial.cB += trial.b[k] / 3.0;
        }
        trial.referencePosition = referencePosition;
        trial.referenceOrientation = referenceOrientation;
        // A collinear triangle makes no trial.
        if (trial.SolveChild()) ++made;
    }
    return made;
}

int cWandCalibrationEngine::MakeTrials(const std::vector<Eigen::Vector3d>& reference,
                                       const std::vector<Eigen::Vector3d>& own,
                                       const Eigen::Vector3d& referencePosition,
                                       const Eigen::Matrix3d& referenceOrientation, int trials) {
    return MakePoseTrials(mRandom, mTrials, reference, own, referencePosition, referenceOrientation,
                          trials);
}

// A camera index of 0 or more re-seats that camera alone; a negative one picks the cameras whose
// error stands out, so a mean of 1.0 and a deviation of 0.5 set the limit at 3.0.
bool cWandCalibrationEngine::ReseatCameras(int camera) {
    const int n = CameraCount();
    if (n < 2) return false;
    double best = GlobalCost();
    double m = 0.0;
    for (auto& c : mCameras) m += c->meanError;
    m /= n;
    double deviations = 0.0;
    for (auto& c : mCameras) deviations += (c->meanError - m) * (c->meanError - m);
    const double s = std::sqrt(deviations / (n - 1));
    for (auto& c : mCameras) c->UpdateSamplePositions(false, *mSettings);
    const bool wandTerm = mSettings->wandConstraint == 1;
    for (int i = 0; i < n; ++i) {
        if (camera >= 0 ? i != camera : !(mCameras[i]->meanError > m + 4.0 * s)) continue;
        cCalibrationCamera& ci = *mCameras[i];
        // Only even-numbered cameras serve as partners, which roughly halves the trials; each one
        // costs a full GlobalCost.
        for (int j = 0; j < n; j += 2) {
            if (j == i) continue;
            if (StopRequested()) break;
            mDisplayLock.Lock();
            mDisplayLock.Unlock();
            cCalibrationCamera& cj = *mCameras[j];
            ci.RayCost(wandTerm, true, mSettings->wandLength);
            const cLensRecord savedLens = ci.lens;
            const Eigen::Vector3d savedPosition = ci.position, savedPositionJ = cj.position;
            const Eigen::Matrix3d savedOrientation = ci.orientation, savedOrientationJ = cj.orientation;
            const bool behindBefore = ci.behind;
            ApplyLensPreset(mCurrentPreset, i);
            // The sample positions are computed while both poses are reset, and the real poses
            // return only afterwards. Restoring them earlier would put the poses into the
            // positions handed to EstimateCorrection.
            ci.ResetPose();
            cj.ResetPose();
            ci.UpdateSamplePositions(true, *mSettings);
            cj.UpdateSamplePositions(true, *mSettings);
            ci.position = savedPosition;
            ci.orientation = savedOrientation;
            cj.position = savedPositionJ;
            cj.orientation = savedOrientationJ;
            EstimateCorrection(j, i);
            ci.RayCost(wandTerm, true, mSettings->wandLength);
            const double cost = GlobalCost();
            // A camera that comes out from behind is accepted even at a higher cost, but best
            // never rises, so later partners still have to beat the lowest cost seen. An accepted
            // pose is the starting point for the next partner.
            if (cost < best || (behindBefore && !ci.behind)) {
                best = std::min(best, cost);
            } else {
                ci.lens = savedLens;
                ci.position = savedPosition;
                ci.orientation = savedOrientation;
                ci.behind = behindBefore;
            }
        }
    }
    mDisplayLock.Lock();
    mDisplayLock.Unlock();
    return true;
}

void cWandCalibrationEngine::ReseatFromPoints(int index) {
    cCalibrationCamera& camera = *mCameras[index];
    const Eigen::Vector3d savedPosition = camera.position;
    const Eigen::Matrix3d savedOrientation = camera.orientation;
    const double savedError = camera.meanError;
    // Cleared first, so that an early return leaves PublishTrials nothing to show from the
    // previous camera.
    mTrialCount = 0;
    Retriangulate();
    camera.ResetPose();
    camera.UpdateSamplePositions(false, *mSettings);
    std::vector<Eigen::Vector3d> world, own;
    int used = 0;
    for (auto& s : camera.selected) {
        if (used >= mMaxPoseFrames) break;
        // Point 0 pairs with marker 0 and point 1 with marker 2, so each usable sample adds two
        // pairs and two samples satisfy the minimum of three points.
        if (!s->valid || !s->depthValid || !s->point[0] || !s->point[1]) continue;
        world.push_back(s->point[0]->mean);
        own.push_back(s->marker[0]);
        world.push_back(s->point[1]->mean);
        own.push_back(s->marker[2]);
        ++used;
    }
    auto restore = [&] {
        camera.position = savedPosition;
        camera.orientation = savedOrientation;
    };
    if (world.size() < 3) {
        restore();
        return;
    }
    // The reference points are already in world coordinates, so an identity reference makes each
    // trial a world pose directly.
    mTrialCount = MakeTrials(world, own, Eigen::Vector3d::Zero(), Eigen::Matrix3d::Identity(),
                             mMaxPoseTrials);
    Eigen::Vector3d position;
    Eigen::Matrix3d orientation;
    if (!AverageTrials(mTrials, mTrialCount, 2, position, orientation)) {
        restore();
        return;
    }
    camera.position = position;
    camera.orientation = orientation;
    Retriangulate();
    // The new pose must be strictly better; a NaN error also goes back. The points are then
    // triangulated again, since they were last built with the discarded pose.
    if (!(camera.meanError < savedError)) {
        restore();
        Retriangulate();
    }
}

void cWandCalibrationEngine::PublishTrials(int index) {
    const cCalibrationCamera& camera = *mCameras[index];
    mDisplayLock.Lock();
    cCameraDisplay& row = mDisplay->cameras[index];
    int count = 0;
    // Rejected trials are skipped without using up a display slot, so the row is filled without
    // gaps and readers need only trialCount.
    for (int t = 0; t < mTrialCount && count < cCameraDisplay::kMaxTrials; ++t) {
        if (mTrials[t].rejected) continue;
        const Eigen::Vector3d relative = mTrials[t].position - camera.position;
        for (int k = 0; k < 3; ++k) row.trials[count][k] = static_cast<float>(relative[k]);
        ++count;
    }
    row.trialCount = count;
    mDisplayLock.Unlock();
}
