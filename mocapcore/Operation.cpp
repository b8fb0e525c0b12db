/*
 * Stores an operation's texts and parameter group, and finds what an operation works on. Find
 * walks from the operation data through the take manager and current take to the scene. Ranges and
 * Markers later read the pointers it left.
 */
#include "mocapcore/Operation.h"

#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"

#include <utility>

namespace MoCapCore {

Operation::Operation(const std::string& name, const std::string& label,
                     const std::string& description, std::unique_ptr<ParameterGroup> parameters)
    : mName(name), mLabel(label), mDescription(description), mParameters(std::move(parameters)) {}

Operation::~Operation() = default;

// Overwrites all three pointers even when it fails, so take can be set beside a null scene.
bool OperationTarget::Find(IOperationData& data, bool requireTime) {
    MoCapCore::TakeManager* takes = data.TakeManager();
    take = takes != nullptr ? takes->CurrentTake() : nullptr;
    scene = take != nullptr ? take->GetScene() : nullptr;
    time = data.TimeManager();
    return scene != nullptr && (time != nullptr || !requireTime);
}

FrameRangeList OperationTarget::Ranges(bool highlighted) const {
    if (!highlighted) return {take->FrameRange()};
    return time != nullptr ? time->SelectedRanges() : FrameRangeList();
}

MarkerList OperationTarget::Markers(bool selectedOnly) const {
    MarkerList markers;
    if (selectedOnly)
        scene->GetSelectedMarkers(markers);
    else
        scene->GetMarkers(markers);
    return markers;
}

}  // namespace MoCapCore
