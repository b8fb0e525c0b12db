#pragma once

// Frame-marker records of a synthetic skeleton subject, as the application
// hands them to skeleton creation: ids 1, 2, 3... in arrival order, sizes the
// markers' diameters.

#include "skeleton/CMarker.h"
#include "tools/synthetic_scene/Subject.h"

#include <vector>

namespace SkeletonSolver::testing {

inline std::vector<CMarker> ToRecords(const std::vector<SyntheticScene::SubjectMarker>& markers) {
    std::vector<CMarker> records;
    int id = 1;
    for (const SyntheticScene::SubjectMarker& m : markers) {
        CMarker record(id++, 0, 0,
                       CVector3(static_cast<float>(m.position.x()), static_cast<float>(m.position.y()),
                                static_cast<float>(m.position.z())));
        record.size = static_cast<float>(m.diameter_m);
        records.push_back(record);
    }
    return records;
}

inline int TemplateMarkerId(int skeletonId, int number) {
    return static_cast<int>(((static_cast<unsigned>(skeletonId) & 0xFFFFu) << 16) |
                            static_cast<unsigned>(number));
}

}  // namespace SkeletonSolver::testing
