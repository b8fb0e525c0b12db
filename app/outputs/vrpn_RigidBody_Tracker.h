#pragma once

// vrpn_RigidBody_Tracker: the tracker through which one rigid body's pose
// leaves on a VRPN connection. A pose set on it is pending until the next
// mainloop, which packs one Pos_Quat report per sensor in the low-latency
// class of service.
//
// Threads: one at a time (the thread that delivers frames); the connection
// it packs to may be used from any thread.

#include "app/outputs/vrpn_Tracker.h"

class vrpn_RigidBody_Tracker : public vrpn_Tracker {
public:
    vrpn_RigidBody_Tracker(const char* name, vrpn_Connection* connection, int sensors = 1,
                           double rate = 100.0);

    // Stores the report's position and quaternion slots (x, y, z, w) and
    // makes the pose pending; the time stays as last set.
    void SetPose(const double position[3], const double quaternion[4]);
    void SetTime(const timeval& time) { timestamp = time; }
    bool PosePending() const { return posePending; }

    // When a pose is pending: clears the flag and packs one report per sensor
    // with the report time; a report the connection refuses is logged to
    // standard error and dropped.
    void mainloop() override;

    double updateRate;
    int sensorCount;
    bool posePending = false;
};
