/*
 * Turns each batch of leftover markers into one rigid-body solve. The markers are copied into the
 * engine under IDs made from their label or their number, the engine solves them as labelled or
 * unlabelled, and the matches can be written back into the markers before the output hook runs.
 * Recorded poses come in by a second path, which overwrites the state of a body already marked as
 * tracked, so it has an effect only after something has tracked that body. Both paths share the
 * engine and run under mLock.
 */
#include "app/assets/cSkeletonResidualMarkerListener.h"

#include "app/core/LockScope.h"
#include "mocapcore/UID.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "core/Math3d.h"

#include <cmath>

namespace {

using Core::kRadiansToDegrees;


// Row-major rotation of a unit quaternion (x, y, z, w), column vectors.
void QuaternionToRotation(const float* q, double r[3][3]) {
    // The components are not normalised here, so the caller must pass unit length. With z = w =
    // 0.7071 and x = y = 0, r[1][0] is 1 and r[0][1] is -1: a quarter turn about z that carries +x
    // to +y.
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - z * w);
    r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - x * w);
    r[2][0] = 2 * (x * z - y * w);
    r[2][1] = 2 * (y * z + x * w);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

}  // namespace

cSkeletonResidualMarkerListener::cSkeletonResidualMarkerListener(cTrackableEngine& engine)
    : mEngine(engine) {}

bool cSkeletonResidualMarkerListener::WantsResidualMarkers() {
    cLockScope lock(mLock);
    // mOutputsOn is tested before the call because calling an empty std::function throws.
    return mEngine.TrackableCount() > 0 || (mOutputsOn && mOutputsOn());
}

void cSkeletonResidualMarkerListener::OnResidualMarkers(bool labelled, bool writeBackLabels,
                                                        SkeletonSolver::CMarker* markers,
                                                        int count) {
    cLockScope lock(mLock);
    // Without this the markers of the last frame would be solved together with the new ones.
    mEngine.ClearFrameMarkers();
    for (int i = 0; i < count; ++i) {
        const SkeletonSolver::CMarker& record = markers[i];
        TrackableFrameMarker marker;
        marker.x = record.position.x;
        marker.y = record.position.y;
        marker.z = record.position.z;
        marker.size = record.size;
        const auto label = static_cast<std::uint32_t>(record.label);
        // A label above 0xFFFF has something in its upper half, where the write-back below puts a
        // body ID. So 0x30002 is kept as a label, while 5 falls back to the record's number.
        marker.label = labelled && label > 0xFFFF
                           ? MoCapCore::MakeLegacyID(2, static_cast<std::int32_t>(label))
                           : MoCapCore::MakeLegacyID(0, static_cast<std::int32_t>(record.number));
        marker.residual = 0.0f;
        mEngine.AddFrameMarker(marker);
    }
    if (labelled) {
        mEngine.SolveLabeledFrame();
    } else {
        mEngine.SolveFrame();
    }
    if (writeBackLabels) {
        // Cleared first, so that a marker no body claims ends with 0 rather than its old label.
        for (int i = 0; i < count; ++i) markers[i].label = 0;
        for (int b = 0; b < mEngine.TrackableCount(); ++b) {
            cTrackable* body = mEngine.Trackable(b);
            if (body == nullptr || !body->CurrentState().tracked) continue;
            const cTrackableFrameState& state = body->CurrentState();
            for (int m = 0; m < body->TemplateCount(); ++m) {
                if (!state.found[m]) continue;
                // Undoes the ID packing above, which gives back the record number for markers
                // entered by number.
                const std::int32_t source = MoCapCore::LegacyIDValue(state.rawMarkers[m].label);
                for (int i = 0; i < count; ++i) {
                    if (static_cast<std::int32_t>(markers[i].number) == source) {
                        // Body ID in the upper 16 bits, marker position counted from 1 in the
                        // lower. Body 3 with m = 1 gives 3 * 65536 + 2 = 196610.
                        markers[i].label = (body->ID() << 16) | (m + 1);
                        break;
                    }
                }
            }
        }
    }
    // Runs after the write-back, and also for a frame with no markers or no tracked body.
    if (mOutputHook && !mOutputsSuppressed) mOutputHook();
}

void cSkeletonResidualMarkerListener::SuppressOutputs(bool suppress) {
    cLockScope lock(mLock);
    mOutputsSuppressed = suppress;
}

void cSkeletonResidualMarkerListener::OnRigidBodyPose(int id, const float* position,
                                                      const float* orientation) {
    cLockScope lock(mLock);
    cTrackable* body = mEngine.FindTrackable(id);
    if (body == nullptr) return;
    cTrackableFrameState& state = body->CurrentState();
    // A pose for a body that is not tracked is ignored; this method never turns tracking on.
    if (!state.tracked) return;
    double r[3][3];
    QuaternionToRotation(orientation, r);
    // The smoothed values are set to the same numbers, so no smoothing from earlier frames remains
    // in them.
    state.x = state.smoothedX = position[0];
    state.y = state.smoothedY = position[1];
    state.z = state.smoothedZ = position[2];
    // r carries the body into the world; the state keeps, as the rigid-body
    // engine does, the angles of its transpose t, the rotation that carries
    // world directions into the body: t = Ry(a) Rz(b) Rx(c) with t[i][j] =
    // r[j][i].
    state.yaw = state.smoothedYaw = static_cast<float>(std::atan2(-r[0][2], r[0][0]) * kRadiansToDegrees);
    // Rounding can push the element slightly past 1, where asin gives NaN, hence the clamp. An
    // element of -1, the quarter turn about z, gives a pitch of -90.
    state.pitch = state.smoothedPitch = static_cast<float>(std::asin(std::fmax(-1.0, std::fmin(1.0, r[0][1]))) * kRadiansToDegrees);
    state.roll = state.smoothedRoll = static_cast<float>(std::atan2(-r[2][1], r[1][1]) * kRadiansToDegrees);
    for (int m = 0; m < body->TemplateCount(); ++m) {
        const TrackableFrameMarker* local = body->TemplateMarker(m);
        TrackableFrameMarker& out = state.outputMarkers[m];
        // Copies the whole template record first, so that fields such as size and label carry
        // over; only the position is then replaced by its world value.
        out = *local;
        out.x = static_cast<float>(r[0][0] * local->x + r[0][1] * local->y + r[0][2] * local->z + position[0]);
        out.y = static_cast<float>(r[1][0] * local->x + r[1][1] * local->y + r[1][2] * local->z + position[1]);
        out.z = static_cast<float>(r[2][0] * local->x + r[2][1] * local->y + r[2][2] * local->z + position[2]);
        // The pose places every template marker, so each counts as found, whether or not the solve
        // had matched it.
        state.found[m] = true;
    }
}
