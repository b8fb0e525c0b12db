#pragma once

// Rigid marker sets for single-camera tests: the three collinear markers of a
// linear wand and the three markers of a marker clip, placed in the scene as
// markers that share one path (the set moves without turning).

#include "tools/synthetic_scene/SyntheticScene.h"

#include <Eigen/Core>

#include <vector>

namespace SyntheticScene {

// The wand's markers in wand order: the first end, the inner marker inner_m
// from it, the other end length_m from it along direction.
std::vector<Eigen::Vector3d> LinearWandMarkers(const Eigen::Vector3d& firstEnd,
                                               const Eigen::Vector3d& direction, double length_m,
                                               double inner_m);

// A clip's markers with the side lengths d01, d02 and d12 (metres): in the
// clip's own frame markers 1 and 2 lie on its x axis, d12 apart and centred on
// its origin, and marker 0 above them (+y); the frame is turned by rotation and
// its origin put at origin.
std::vector<Eigen::Vector3d> ClipMarkers(double d01_m, double d02_m, double d12_m,
                                         const Eigen::Vector3d& origin,
                                         const Eigen::Matrix3d& rotation);

// Adds one marker per point, each following `path` shifted so that it starts
// (at time 0, without phase) from its point; returns the index of the first.
int AddMarkerSet(Scene& scene, const std::vector<Eigen::Vector3d>& points,
                 const MarkerTrack& path = {});

}  // namespace SyntheticScene
