/*
 * Asks each marker's position channel for its nearest gap from the current frame, keeps the best
 * one across markers, and only then changes the selection, the cursor and the highlighted range.
 */
#include "mocapcore/FindGapOp.h"

#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TimeManager.h"

namespace MoCapCore {

bool FindGapOp::Execute(IOperationData& data, IProgressIndicator& progress) {
    OperationTarget current;
    if (!current.Find(data, /*requireTime=*/true)) return false;
    TimeManager* time = current.time;
    Scene& scene = *current.scene;

    const std::int32_t start = time->CurrentFrame();
    const FrameRange search = current.take->FrameRange();
    const bool forward = Backward == 0;

    const MarkerList markers = current.Markers(SelectedOnly);

    FrameRange best;
    RealMarker* bestMarker = nullptr;
    for (RealMarker* marker : markers) {
        const Vector3fChannel* channel = marker->PositionChannel();
        if (channel == nullptr) continue;
        const FrameRange gap = channel->FindGap(start, search, MaxGapLength, forward);
        // Relies on a default range losing to any gap found, and on an empty result never winning.
        // Forward, gaps starting at 40 and then 25 leave 25 as the best.
        if (forward ? gap.first < best.first : gap.last > best.last) {
            best = gap;
            bestMarker = marker;
        }
    }

    // Still empty when no channel offered a gap; returning here leaves the cursor and the
    // selection untouched.
    if (best.IsEmpty()) {
        time->ClearSelectedRanges();
        return false;
    }
    if (!SelectedOnly && bestMarker != nullptr) {
        scene.ClearSelection();
        bestMarker->SetSelected(true);
    }
    time->SetCurrentFrame(best.Middle(), true);
    time->SelectRange(best, true);
    return true;
}

}  // namespace MoCapCore
