/*
 * Finds the nearest frame at which two markers seem to trade places, judged by their coordinates
 * changing order on all three axes between adjacent frames. FindMarkerSwap walks the keys of one
 * pair; Execute runs it over the pairs of markers, keeps the frame nearest in the search
 * direction, and then moves the cursor there.
 */
#include "mocapcore/FindSwapOp.h"

#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/Vector3fChannel.h"

namespace MoCapCore {

namespace {

// Both comparisons are strict, so equal values before or after never count as a reversal. From 1
// and 2 to 3 and 2.5 the order reverses.
bool OrderReversed(float previousA, float previousB, float a, float b) {
    return (previousA > previousB && a < b) || (previousA < previousB && a > b);
}

}  // namespace

// Returns the later frame in walking order, or INT_MIN when there is no swap. If the order
// reverses between frames 10 and 11, a forward walk returns 11 and a backward walk 10. The first
// frame walked is never returned, as it has no predecessor to compare with.
std::int32_t FindMarkerSwap(std::int32_t start, const Vector3fChannel& a, const Vector3fChannel& b,
                            bool forward) {
    int i = a.KeyIndexNear(start, forward);
    const int n = a.KeyCount();
    if (i < 0) return INT_MIN;

    const auto& keysA = a.Keys();
    const auto& keysB = b.Keys();
    // The pair is valid when both channels had a key at the previous frame
    // walked; only then can the order of the two reverse at the current frame.
    bool valid = false;
    std::int32_t previous = INT_MIN;
    Vector3<float> previousA;
    Vector3<float> previousB;
    for (; forward ? i < n : i >= 0; forward ? ++i : --i) {
        const std::int32_t f = keysA[static_cast<std::size_t>(i)].frame;
        const Vector3<float>& va = keysA[static_cast<std::size_t>(i)].value;
        const int j = b.KeyIndexNear(f, forward);
        const bool bothKeyed = j >= 0 && keysB[static_cast<std::size_t>(j)].frame == f;
        if (bothKeyed) {
            const Vector3<float>& vb = keysB[static_cast<std::size_t>(j)].value;
            // Computed in 64 bits because previous starts at INT_MIN and the difference is taken
            // before valid is tested. A step other than 1 means that a has no key in between: from
            // 10 to 13 it is 3, and no swap is reported.
            const std::int64_t step =
                forward ? std::int64_t{f} - previous : std::int64_t{previous} - f;
            if (valid && step == 1 && OrderReversed(previousA.x, previousB.x, va.x, vb.x) &&
                OrderReversed(previousA.y, previousB.y, va.y, vb.y) &&
                OrderReversed(previousA.z, previousB.z, va.z, vb.z))
                return f;
            previousA = va;
            previousB = vb;
        }
        // A frame at which b has no key breaks the pair: comparing a's value with
        // b's value at another frame is no swap.
        valid = bothKeyed;
        previous = f;
    }
    return INT_MIN;
}

bool FindSwapOp::Execute(IOperationData& data, IProgressIndicator& progress) {
    OperationTarget current;
    if (!current.Find(data, /*requireTime=*/true)) return false;
    TimeManager* time = current.time;
    Scene& scene = *current.scene;

    const std::int32_t start = time->CurrentFrame();
    const bool forward = Backward == 0;

    const MarkerList markers = current.Markers(SelectedOnly);

    // The start value is the worst for the direction, so the first swap found replaces it.
    std::int32_t best = forward ? INT_MAX : INT_MIN;
    RealMarker* first = nullptr;
    RealMarker* second = nullptr;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const Vector3fChannel* a = markers[i]->PositionChannel();
        if (a == nullptr) continue;
        // Starting at i + 1 visits each pair once and never pairs a marker with itself: 4 markers
        // give 6 pairs.
        for (std::size_t j = i + 1; j < markers.size(); ++j) {
            const Vector3fChannel* b = markers[j]->PositionChannel();
            if (b == nullptr) continue;
            const std::int32_t f = FindMarkerSwap(start, *a, *b, forward);
            // INT_MIN must be excluded explicitly, since forward it would beat every real frame.
            // The strict comparison keeps the earlier pair on a tie.
            if (f != INT_MIN && (forward ? f < best : f > best)) {
                best = f;
                first = markers[i];
                second = markers[j];
            }
        }
    }
    // Leaves before anything is changed, so a failed search keeps the selection, the cursor and
    // the highlighted ranges.
    if (first == nullptr) return false;

    if (!SelectedOnly) {
        scene.ClearSelection();
        first->SetSelected(true);
        second->SetSelected(true);
    }
    time->SetCurrentFrame(best, true);
    time->ClearSelectedRanges();
    return true;
}

}  // namespace MoCapCore
