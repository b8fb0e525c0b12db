/*
 * Copies one rigid body's current frame state, and a few figures derived from it, by value into a
 * plain struct. The lock scope opens before the first read and lasts until the return, so a caller
 * can format the result afterwards without holding any lock.
 */
#include "ui/dialogs/TrackableReadout.h"

#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/core/cAppCore.h"
#include "core/cLockScope.h"
#include "reconstruction/cTrackable.h"

#include <algorithm>
#include <cmath>

TrackableReadout TrackableReadout::Take(cAppCore& core, const cTrackable& body) {
    cSkeletonResidualMarkerListener* solveLock = core.ResidualMarkerListener();
    Core::cOptionalLockScope solving(solveLock ? &solveLock->LockObject() : nullptr);
    TrackableReadout readout;
    const cTrackableFrameState& state = body.CurrentState();
    readout.name = body.Settings().Name();
    readout.tracked = state.tracked;
    readout.framesUntracked = state.framesSinceSolved;
    readout.templateCount = body.TemplateCount();
    // Bounded by kMaxMarkers as well, while templateCount keeps the body's full count.
    for (int i = 0; i < readout.templateCount && i < cTrackableFrameState::kMaxMarkers; ++i)
        readout.trackedMarkers += state.found[i] ? 1 : 0;
    // Clamped at zero because the root of a negative value would be NaN; 0.04 gives 0.2 m.
    readout.maxMarkerDistance_m = std::sqrt(std::max(0.0f, body.MaxPairDistanceSq()));
    readout.x = state.smoothedX;
    readout.y = state.smoothedY;
    readout.z = state.smoothedZ;
    readout.yaw = state.smoothedYaw;
    readout.pitch = state.smoothedPitch;
    readout.roll = state.smoothedRoll;
    readout.meanError_m = state.meanDeviation;
    return readout;
}
