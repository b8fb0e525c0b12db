#pragma once

// What several of the renderer's sources draw with: the identity world
// matrix, pi, the plain material colours (RGBA) and the squared distance of
// two points.

inline constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kWhite[4] = {1, 1, 1, 1};
inline constexpr float kYellow[4] = {1, 1, 0, 1};

// The squared distance between the points a and b.
inline float DistanceSquared(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}
