/*
 * Sends a rigid body's current state through two VRPN trackers, one for each output. Each send
 * first checks that its tracker belongs to the given connection and makes it again if not, then
 * sets a pose if the body is tracked, and at the end runs the tracker's loop. Renaming or moving a
 * body therefore needs no more than dropping the tracker: the next send builds the new one.
 */
#include "app/outputs/cStreamableTrackable.h"

#include "app/outputs/OutputPose.h"
#include "app/outputs/vrpn_RigidBody_Tracker.h"
#include "core/Math3d.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kTrackerRate = 100.0;

timeval TimeOf(double seconds) {
    timeval time{};
    const double whole = std::floor(seconds);
    time.tv_sec = static_cast<time_t>(whole);
    time.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1000000.0);
    return time;
}

// Compares serial numbers instead of addresses, since a new connection can be allocated where a
// deleted one was.
bool MadeOn(const vrpn_RigidBody_Tracker* tracker, const vrpn_Connection* connection) {
    return tracker != nullptr && connection != nullptr && tracker->connectionSerial() == connection->Serial();
}

}  // namespace

cStreamableTrackable::cStreamableTrackable(int count, const TrackableFrameMarker* markers, bool centre)
    : cTrackable(count, markers, centre) {}

cStreamableTrackable::cStreamableTrackable(Core::cSerializer& serializer) : cTrackable(serializer) {}

cStreamableTrackable::~cStreamableTrackable() {
    DeleteVrpnTracker();
    DeleteTrackdTracker();
}

void cStreamableTrackable::SetSettings(const TrackableSettings& settings) {
    // Compared before the base class stores the new settings, while Settings() still returns the
    // old name.
    if (std::strncmp(settings.name, Settings().name, sizeof(settings.name)) != 0) DeleteVrpnTracker();
    cTrackable::SetSettings(settings);
}

void cStreamableTrackable::DeleteVrpnTracker() { mVrpnTracker.reset(); }

void cStreamableTrackable::DeleteTrackdTracker() {
    mTrackdTracker.reset();
    mTrackdIndex = -1;
}

void cStreamableTrackable::CreateVrpnTracker(vrpn_Connection* connection) {
    DeleteVrpnTracker();
    if (connection == nullptr) return;
    auto tracker = std::make_unique<vrpn_RigidBody_Tracker>(Settings().name, connection, 1, kTrackerRate);
    // A tracker that is not okay is destroyed here; the member stays null, so the next pose tries
    // again.
    if (tracker->doing_okay()) mVrpnTracker = std::move(tracker);
}

void cStreamableTrackable::CreateTrackdTracker(vrpn_Connection* connection, int index) {
    DeleteTrackdTracker();
    // Stored even when no tracker results, so that SendTrackdPose does not take the same index for
    // a changed list.
    mTrackdIndex = index;
    if (connection == nullptr) return;
    char name[16];
    std::snprintf(name, sizeof(name), "%d", index);
    auto tracker = std::make_unique<vrpn_RigidBody_Tracker>(name, connection, 1, kTrackerRate);
    if (tracker->doing_okay()) mTrackdTracker = std::move(tracker);
}

void cStreamableTrackable::SendVrpnPose(vrpn_Connection* connection, bool flip, double frameTime) {
    if (!MadeOn(mVrpnTracker.get(), connection)) CreateVrpnTracker(connection);
    if (!mVrpnTracker) return;
    const cTrackableFrameState& state = CurrentState();
    if (state.tracked) {
        const cOutputPose pose = OutputPoseOf(state, flip);
        const double position[3] = {pose.x, pose.y, pose.z};
        const double quaternion[4] = {pose.qx, pose.qy, pose.qz, pose.qw};
        mVrpnTracker->SetTime(TimeOf(frameTime));
        mVrpnTracker->SetPose(position, quaternion);
    }
    // Runs without a new pose too, so the tracker is still served while the body is untracked.
    mVrpnTracker->mainloop();
}

void cStreamableTrackable::SendTrackdPose(vrpn_Connection* connection, int index, bool flip) {
    // A body that moves from place 2 to place 1 loses tracker "2" here; the next line then finds
    // none and makes "1".
    if (mTrackdIndex != index) DeleteTrackdTracker();  // the list has changed
    if (!MadeOn(mTrackdTracker.get(), connection)) CreateTrackdTracker(connection, index);
    if (!mTrackdTracker) return;
    const cTrackableFrameState& state = CurrentState();
    if (state.tracked) {
        const double position[3] = {state.smoothedX, state.smoothedY,
                                    flip ? -state.smoothedZ : state.smoothedZ};
        // The engine's rotation (world into body) decomposes as
        // Rz(c) Rx(b) Ry(a); the body's orientation in the world, its inverse,
        // is then Ry(-a) Rx(-b) Rz(-c), sent as the angles of
        // Ry(a') Rx(b') Rz(c'). Mirroring the world in z (flip) negates the
        // rotations about x and y.
        Core::cMatrix rotation;
        rotation.SetEulerYZX(state.smoothedYaw, state.smoothedPitch, state.smoothedRoll);
        double a = 0.0, b = 0.0, c = 0.0;
        // The angles come back in radians, hence the factor below. An a of 10 degrees is sent as
        // -10, or as +10 with flip; c is negated either way.
        rotation.GetEulerYXZ(a, b, c);
        const double sign = flip ? 1.0 : -1.0;
        const double angles[4] = {sign * a * kDegreesPerRadian, sign * b * kDegreesPerRadian,
                                  -c * kDegreesPerRadian, 0.0};
        mTrackdTracker->SetPose(position, angles);
    }
    mTrackdTracker->mainloop();
}
