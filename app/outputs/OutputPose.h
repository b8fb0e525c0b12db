#pragma once

// The pose that the network outputs (streaming, VRPN, trackd) report for a
// rigid body: its smoothed position and its orientation in the world. The
// rigid-body engine keeps the smoothed Euler angles of the rotation that
// carries world directions into the body, R = Ry(a1) Rz(a2) Rx(a3) in
// degrees; the orientation reported is its inverse, the rotation that carries
// the body's coordinates into the world.
//
// Threads: pure functions, called on the thread that delivers the frame
// (inside the residual-marker listener's lock) by the streaming service and
// cStreamableTrackable (the VRPN and trackd poses).

#include "reconstruction/cTrackableFrameState.h"

#include <cmath>

struct cOutputPose {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float qx = 0.0f, qy = 0.0f, qz = 0.0f, qw = 1.0f;
};

// The quaternion (x, y, z, w) of Ry(a1) Rz(a2) Rx(a3), angles in degrees.
inline void QuaternionFromEulerYZX(float a1, float a2, float a3, float q[4]) {
    const double h1 = a1 / 57.29578 * 0.5, h2 = a2 / 57.29578 * 0.5, h3 = a3 / 57.29578 * 0.5;
    const double c1 = std::cos(h1), s1 = std::sin(h1);
    const double c2 = std::cos(h2), s2 = std::sin(h2);
    const double c3 = std::cos(h3), s3 = std::sin(h3);
    q[0] = static_cast<float>(c1 * c2 * s3 + s1 * s2 * c3);
    q[1] = static_cast<float>(s1 * c2 * c3 + c1 * s2 * s3);
    q[2] = static_cast<float>(c1 * s2 * c3 - s1 * c2 * s3);
    q[3] = static_cast<float>(c1 * c2 * c3 - s1 * s2 * s3);
}

// The reported pose of a frame state. With flip (the right-handed-system
// setting) the world is mirrored in z: z is negated, and so are the x and y
// parts of the world orientation's quaternion, which leaves the engine
// rotation's quaternion with its qz negated.
inline cOutputPose OutputPoseOf(const cTrackableFrameState& state, bool flip) {
    cOutputPose pose;
    pose.x = state.smoothedX;
    pose.y = state.smoothedY;
    pose.z = flip ? -state.smoothedZ : state.smoothedZ;
    float q[4];
    QuaternionFromEulerYZX(state.smoothedYaw, state.smoothedPitch, state.smoothedRoll, q);
    // The inverse of a unit quaternion: its axis part negated.
    pose.qx = -q[0];
    pose.qy = -q[1];
    pose.qz = -q[2];
    pose.qw = q[3];
    if (flip) {
        pose.qx = -pose.qx;
        pose.qy = -pose.qy;
    }
    return pose;
}
