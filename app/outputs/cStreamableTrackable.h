#pragma once

// cStreamableTrackable: the rigid body the application makes: a cTrackable
// that owns its two VRPN trackers, the VRPN output's (named after the rigid
// body) and the trackd output's (named after its place in the rigid-body
// list). Trackers are made on demand by the first pose sent after an output
// was switched on, and go when the output is switched off, the rigid body is
// renamed (VRPN), moves in the list (trackd) or is deleted.
//
// Threads: as cTrackable; the poses are sent on the thread that delivers the
// frame, under the residual-marker listener's lock.

#include "reconstruction/cTrackable.h"

#include <memory>

class vrpn_Connection;
class vrpn_RigidBody_Tracker;

class cStreamableTrackable : public cTrackable {
public:
    // As cTrackable's constructors (and throwing as they do); no trackers,
    // trackd index -1.
    cStreamableTrackable(int count, const TrackableFrameMarker* markers, bool centre);
    explicit cStreamableTrackable(Core::cSerializer& serializer);
    ~cStreamableTrackable() override;

    // A new name drops the VRPN tracker (named after the rigid body; made
    // again on demand); then cTrackable::SetSettings.
    void SetSettings(const TrackableSettings& settings) override;

    // Each replaces the tracker it makes; none is kept when the connection is
    // null or refuses the name.
    void CreateVrpnTracker(vrpn_Connection* connection);
    void CreateTrackdTracker(vrpn_Connection* connection, int index);
    void DeleteVrpnTracker();
    // Also forgets the trackd index (-1).
    void DeleteTrackdTracker();

    // When tracked: the pose (z and qz negated with flip), stamped with
    // frameTime seconds, becomes pending; then the tracker's loop runs. A
    // tracker of an earlier connection is made again on this one.
    void SendVrpnPose(vrpn_Connection* connection, bool flip, double frameTime);
    // When tracked: the position and the angles of the rotation decomposed by
    // Core::cMatrix::GetEulerYXZ, in degrees, in the quaternion slots
    // (a, b, c, 0) (z and c negated with flip); then the tracker's loop runs.
    // A changed index remakes the tracker under its new name.
    void SendTrackdPose(vrpn_Connection* connection, int index, bool flip);

    vrpn_RigidBody_Tracker* VrpnTracker() const { return mVrpnTracker.get(); }
    vrpn_RigidBody_Tracker* TrackdTracker() const { return mTrackdTracker.get(); }
    int TrackdIndex() const { return mTrackdIndex; }

private:
    std::unique_ptr<vrpn_RigidBody_Tracker> mVrpnTracker;
    std::unique_ptr<vrpn_RigidBody_Tracker> mTrackdTracker;
    int mTrackdIndex = -1;
};
