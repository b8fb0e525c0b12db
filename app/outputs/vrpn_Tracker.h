#pragma once

// vrpn_Tracker: the server side of a VRPN tracker, our own: a sender of its
// own name on a connection and the 64-byte "vrpn_Tracker Pos_Quat" report of
// one sensor (sensor, filler, position x, y, z in metres, quaternion x, y, z,
// w; big-endian). Pings to the tracker's name are answered by the connection.
//
// Threads: one at a time (the thread that delivers frames); the connection
// it registers on and packs to may be used from any thread.

#include "app/outputs/vrpn_Connection.h"

#include <sys/time.h>

#include <cstdint>

class vrpn_Tracker {
public:
    static constexpr int kPosQuatSize = 64;

    // Registers the tracker's name and its message types on the connection
    // (null: a tracker that is never okay).
    vrpn_Tracker(const char* name, vrpn_Connection* connection);
    virtual ~vrpn_Tracker() = default;
    vrpn_Tracker(const vrpn_Tracker&) = delete;
    vrpn_Tracker& operator=(const vrpn_Tracker&) = delete;

    virtual void mainloop() = 0;

    // False when the connection is missing or refused the name (empty or
    // longer than 95 characters): such a tracker cannot send.
    bool doing_okay() const { return d_connection != nullptr && d_sender_id >= 0 && position_m_id >= 0; }
    vrpn_Connection* connectionPtr() const { return d_connection; }
    // The serial of the connection the tracker was made on (0 without one).
    std::uint64_t connectionSerial() const { return d_connection_serial; }
    // The Pos_Quat report of d_sensor, pos and d_quat into buffer (64 bytes);
    // returns its length.
    int encode_to(char* buffer) const;

    // The report: sensor, position, quaternion (x, y, z, w) and sample time.
    int d_sensor = 0;
    double pos[3] = {0.0, 0.0, 0.0};
    double d_quat[4] = {0.0, 0.0, 0.0, 1.0};
    timeval timestamp{};

protected:
    // The per-loop work every server device does; pings are answered by the
    // connection itself, so nothing is left here.
    void server_mainloop() {}

    vrpn_Connection* d_connection;
    std::uint64_t d_connection_serial;
    int d_sender_id;
    int position_m_id;
};
