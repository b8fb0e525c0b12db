/*
 * Resolves the ranges and the selected markers once, then lets each marker's position channel fill
 * its own gaps, range by range. The interpolation itself is the channel's work.
 */
#include "mocapcore/FillGapsOp.h"

#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"

namespace MoCapCore {

bool FillGapsOp::Execute(IOperationData& data, IProgressIndicator& progress) {
    OperationTarget current;
    if (!current.Find(data, /*requireTime=*/false)) return false;
    const FrameRangeList ranges = current.Ranges(UseHighlightedRanges);
    const MarkerList markers = current.Markers(/*selectedOnly=*/true);

    const std::uint32_t steps =
        static_cast<std::uint32_t>(ranges.size()) * static_cast<std::uint32_t>(markers.size());
    progress.Begin("Filling gaps", steps);
    for (const FrameRange& range : ranges) {
        for (RealMarker* marker : markers) {
            // A marker without a position channel is passed over but still counts as a step, so 2
            // ranges and 3 markers always end at 6.
            if (Vector3fChannel* channel = marker->PositionChannel())
                channel->FillGaps(range, InterpolationKind, MaxGapLength);
            progress.Step();
        }
    }
    progress.End();
    return true;
}

}  // namespace MoCapCore
