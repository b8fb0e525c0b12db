#include "mocapcore/FilterOp.h"

#include "mocapcore/FilterSettings.h"
#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"

#include <cmath>

namespace MoCapCore {

FilterOp::FilterOp(const std::string& name, const std::string& label,
                   const std::string& description, std::unique_ptr<ParameterGroup> parameters)
    : Operation(name, label, description, std::move(parameters)) {}

bool FilterOp::Execute(IOperationData& data, IProgressIndicator& progress) {
    Take* take = data.TakeManager() ? data.TakeManager()->CurrentTake() : nullptr;
    if (take == nullptr || take->GetScene() == nullptr) return false;
    Scene& scene = *take->GetScene();

    FilterSettings settings;
    // The keys are samples of the take's frames: a take recorded at 240 frames
    // per second must not be filtered as if it were sampled at 120.
    const double period = take->FramePeriod();
    settings.SampleRate = (period > 0.0 && std::isfinite(period)) ? 1.0 / period : SampleRate;
    settings.Cutoff = Cutoff;

    FrameRangeList ranges;
    if (UseHighlightedRanges) {
        if (data.TimeManager()) ranges = data.TimeManager()->SelectedRanges();
    } else {
        ranges.push_back(take->FrameRange());
    }

    MarkerList markers;
    scene.GetSelectedMarkers(markers);

    progress.Begin("Filtering data", static_cast<std::uint32_t>(markers.size()));
    for (RealMarker* marker : markers) {
        if (Vector3fChannel* channel = marker->PositionChannel()) channel->Filter(settings, ranges);
        progress.Step();
    }
    progress.End();
    return true;
}

}  // namespace MoCapCore
