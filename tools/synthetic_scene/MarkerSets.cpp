/*
 * Computes marker positions for a straight wand or a triangular clip, and adds such points to a
 * scene as markers that copy one path, so their spacing stays fixed as they move.
 */
#include "tools/synthetic_scene/MarkerSets.h"

#include <cmath>

namespace SyntheticScene {

std::vector<Eigen::Vector3d> LinearWandMarkers(const Eigen::Vector3d& firstEnd,
                                               const Eigen::Vector3d& direction, double length_m,
                                               double inner_m) {
    const Eigen::Vector3d unit = direction.normalized();
    return {firstEnd, firstEnd + inner_m * unit, firstEnd + length_m * unit};
}

std::vector<Eigen::Vector3d> ClipMarkers(double d01_m, double d02_m, double d12_m,
                                         const Eigen::Vector3d& origin,
                                         const Eigen::Matrix3d& rotation) {
    // Subtracting the circle equations around markers 1 and 2 leaves x0 alone. Sides 3, 4 and 5
    // give x0 = -0.7 and h = 2.4. The sides must form a triangle with d12 above zero, or the root
    // has no real value.
    const double x0 = (d01_m * d01_m - d02_m * d02_m) / (2.0 * d12_m);
    const double h = std::sqrt(d01_m * d01_m - (x0 + d12_m / 2) * (x0 + d12_m / 2));
    const Eigen::Vector3d local[3] = {{x0, h, 0}, {-d12_m / 2, 0, 0}, {d12_m / 2, 0, 0}};
    std::vector<Eigen::Vector3d> points;
    for (const Eigen::Vector3d& p : local) points.push_back(origin + rotation * p);
    return points;
}

int AddMarkerSet(Scene& scene, const std::vector<Eigen::Vector3d>& points,
                 const MarkerTrack& path) {
    // Read before adding, so it is the first new marker's index.
    const int first = scene.MarkerCount();
    for (const Eigen::Vector3d& p : points) {
        MarkerTrack marker = path;
        // The path's own offset at time 0 is taken out, so the set starts at its points.
        marker.centre = p - (path.PositionAt(0.0) - path.centre);
        scene.AddMarker(marker);
    }
    return first;
}

}  // namespace SyntheticScene
