#pragma once

// Small marker-set fixtures for the skeleton tests.

#include "skeleton/CMarkerSet.h"

#include <initializer_list>
#include <vector>

namespace SkeletonSolver::testing {

// An owning set with one marker per position, ids 1, 2, 3... in order.
inline void Fill(CMarkerSet& set, std::initializer_list<CVector3> positions) {
    int id = 1;
    for (const CVector3& p : positions) set.Add(new CMarker(id++, 0, 0, p));
}

// The ids of a set's markers in set order.
inline std::vector<int> Ids(const CPointerArray<CMarker*>& set) {
    std::vector<int> ids;
    for (int i = 0; i < set.GetSize(); ++i) ids.push_back(set[i]->id);
    return ids;
}

// Markers on the x axis at the given coordinates, ids 1, 2, 3...
inline void FillX(CMarkerSet& set, std::initializer_list<float> xs) {
    int id = 1;
    for (float x : xs) set.Add(new CMarker(id++, 0, 0, CVector3(x, 0.0f, 0.0f)));
}

}  // namespace SkeletonSolver::testing
