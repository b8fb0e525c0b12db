#pragma once

// Ray picking against triangles, shared by the renderables that pick meshes
// (camera bodies, skeleton segments).

// True when the ray from origin along direction passes through the triangle
// a, b, c (edges included), with the hit point on the triangle's plane. A
// triangle behind the origin is not hit; a degenerate triangle (no plane) and
// a triangle whose plane holds the origin (seen edge-on) are never hit.
bool RayTriangleIntersect(float hit[3], const float a[3], const float b[3], const float c[3],
                          const float origin[3], const float direction[3]);
