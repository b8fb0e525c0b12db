// The skeleton's frame cycle: BeginFrame and EndFrame around the solver's
// assignment and fitting, the quality questions asked between frames,
// distance learning, following another skeleton and the skeleton-marker
// buffer that the streaming reads.

#include "skeleton/CSkeleton.h"

#include "skeleton/ScopedLock.h"

#include <algorithm>

namespace SkeletonSolver {

int CSkeleton::DominantCluster() {
    if (dominantClusterCache != 0) return dominantClusterCache;
    int counts[100] = {};
    int best = 0;
    int bestCount = 0;
    const int half = trackMarkers.GetSize() / 2;
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        const sAssignmentRecord& a = trackMarkers[i]->current;
        if (!a.assigned || a.frameMarker == nullptr) continue;
        const int cluster = a.frameMarker->cluster;
        if (cluster < 1 || cluster > 99) continue;
        if (++counts[cluster] > bestCount) {
            bestCount = counts[cluster];
            best = cluster;
            if (bestCount >= half) break;
        }
    }
    dominantClusterCache = best;
    return best;
}

}  // namespace SkeletonSolver
