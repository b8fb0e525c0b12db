#pragma once

// The rotation between two three-point frames, used to re-pose a camera group
// onto a ground plane and a camera bar onto its own frame.
//
// Threads: AlignTriangles is a pure function, safe on any thread. The ground
// plane and re-posing operations defined beside it (GroundPlane.cpp) belong to
// SyncGroup and cAppCore and follow their thread rules.

// out: the 4 x 4 rotation (row points, no translation) that turns the frame
// source {S0, S1, S2} (nine floats) onto target: the direction S1 - S0 onto
// T1 - T0 first, then the normal of the frame's plane onto the target's.
void AlignTriangles(float out[16], const float source[9], const float target[9]);
