#include "mocapcore/FilterOp.h"

#include "mocapcore/FilterSettings.h"
#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"

#include <cmath>

namespace MoCapCore {

bool FilterOp::Execute(IOperationData& data, IProgressIndicator& progress) {
    OperationTarget current;
    if (!current.Find(data, /*requireTime=*/false)) return false;

    FilterSettings settings;
    // The keys are samples of the take's frames: a take recorded at 240 frames
    // per second must not be filtered as if it were sampled at 120.
    const double period = current.take->FramePeriod();
    settings.SampleRate = (period > 0.0 && std::isfinite(period)) ? 1.0 / period : SampleRate;
    settings.Cutoff = Cutoff;

    const FrameRangeList ranges = current.Ranges(UseHighlightedRanges);
    const MarkerList markers = current.Markers(/*selectedOnly=*/true);

    progress.Begin("Filtering data", static_cast<std::uint32_t>(markers.size()));
    for (RealMarker* marker : markers) {
        if (Vector3fChannel* channel = marker->PositionChannel()) channel->Filter(settings, ranges);
        progress.Step();
    }
    progress.End();
    return true;
}

}  // namespace MoCapCore
