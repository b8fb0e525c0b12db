#pragma once

// How the point sets and the KD-tree read a point type. The default serves
// SkeletonSolver::CMarker and any type with `id` and `position`; other point
// types specialise PointTraits:
// - Position: the plain position of the point.
// - EffectivePosition: the position every query, sort and tree descent uses
//   (for a trajectory point its prediction when that is valid).
// - Id: the identifier FindByID looks for.
// - Pair: what a KD-tree match does when a leaf point receives a query (the
//   candidate): the frame marker takes the candidate's label.

#include "skeleton/Geometry.h"

namespace SkeletonSolver {

template <typename T>
struct PointTraits {
    static const CVector3& Position(const T& point) { return point.position; }
    static const CVector3& EffectivePosition(const T& point) { return point.position; }
    static int Id(const T& point) { return point.id; }
    // maxSquaredDistance and forward belong to matches that link points
    // (trajectories); a marker match ignores them.
    static void Pair(T& leaf, T& candidate, float maxSquaredDistance, bool forward) {
        leaf.matchedLabel = candidate.label;
    }
};

}  // namespace SkeletonSolver
