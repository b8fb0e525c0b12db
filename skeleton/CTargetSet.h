#pragma once

// SkeletonSolver::CTargetSet: a plain pointer array of frame markers, without
// the id map of a point set. A skeleton keeps its fit targets in one, and a
// track-marker set remembers a failed assignment as one (an entry per track
// marker: its frame marker or null).

#include "core/CPointerArray.h"
#include "skeleton/CMarker.h"

namespace SkeletonSolver {

class CTargetSet : public CPointerArray<CMarker*> {
public:
    using CPointerArray<CMarker*>::CPointerArray;
};

}  // namespace SkeletonSolver
