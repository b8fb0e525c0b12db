/*
 * Holds the last pose set and, when mainloop runs with one pending, encodes it once per sensor and
 * hands each report to the connection, so several SetPose calls between two loops send only the
 * last pose.
 */
#include "app/outputs/vrpn_RigidBody_Tracker.h"

#include <cstdio>

vrpn_RigidBody_Tracker::vrpn_RigidBody_Tracker(const char* name, vrpn_Connection* connection,
                                               int sensors, double rate)
    : vrpn_Tracker(name, connection), updateRate(rate), sensorCount(sensors) {}

void vrpn_RigidBody_Tracker::SetPose(const double position[3], const double quaternion[4]) {
    for (int i = 0; i < 3; ++i) pos[i] = position[i];
    for (int i = 0; i < 4; ++i) d_quat[i] = quaternion[i];
    posePending = true;
}

void vrpn_RigidBody_Tracker::mainloop() {
    server_mainloop();
    if (!posePending) return;
    // Cleared before packing, so a report the connection refuses is not tried again.
    posePending = false;
    char report[kPosQuatSize];
    // encode_to takes the sensor number from d_sensor, so the member itself is the loop counter.
    for (d_sensor = 0; d_sensor < sensorCount; ++d_sensor) {
        const int length = encode_to(report);
        if (d_connection == nullptr ||
            d_connection->pack_message(static_cast<std::uint32_t>(length), timestamp, position_m_id,
                                       d_sender_id, report, vrpn_CONNECTION_LOW_LATENCY) != 0)
            std::fprintf(stderr, "NULL VRPN: can't write message: tossing\n");
    }
    d_sensor = 0;
}
