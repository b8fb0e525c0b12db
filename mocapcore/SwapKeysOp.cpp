/*
 * Builds the frame ranges from RangeMode, then swaps the two markers' position keys range by
 * range. The checks that return false all come before Begin, so a refusal leaves keys and progress
 * untouched.
 */
#include "mocapcore/SwapKeysOp.h"

#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/Vector3fChannel.h"

namespace MoCapCore {

bool SwapKeysOp::Execute(IOperationData& data, IProgressIndicator& progress) {
    OperationTarget current;
    if (!current.Find(data, /*requireTime=*/true)) return false;
    TimeManager* time = current.time;

    FrameRangeList ranges;
    const FrameRange whole = current.take->FrameRange();
    // For a take of frames 0 to 100 at current frame 40, the first mode gives 40 to 100, the
    // second 0 to 40.
    switch (RangeMode) {
        case kFromCurrentFrame:
            ranges.emplace_back(time->CurrentFrame(), whole.last);
            break;
        case kToCurrentFrame:
            ranges.emplace_back(whole.first, time->CurrentFrame());
            break;
        case kHighlightedRanges:
            ranges = time->SelectedRanges();
            break;
        default:
            break;
    }

    const MarkerList markers = current.Markers(/*selectedOnly=*/true);
    if (markers.size() != 2) return false;
    Vector3fChannel* a = markers[0]->PositionChannel();
    Vector3fChannel* b = markers[1]->PositionChannel();
    if (a == nullptr || b == nullptr) return false;  // live markers hold no keys

    progress.Begin("Swapping data", static_cast<std::uint32_t>(ranges.size()));
    a->BeginUpdate();
    b->BeginUpdate();
    Vector3fChannel::KeyArray keysOfA;
    Vector3fChannel::KeyArray keysOfB;
    // With no ranges the loop is skipped and the result is still true.
    for (const FrameRange& range : ranges) {
        // Both copies are taken before either deletion; otherwise one marker's keys would be gone
        // before the other could receive them.
        a->CopyKeysInRange(range, keysOfA);
        b->CopyKeysInRange(range, keysOfB);
        a->DeleteKeys(range);
        b->DeleteKeys(range);
        a->SetKeys(keysOfB, false);
        b->SetKeys(keysOfA, false);
        progress.Step();
    }
    a->EndUpdate();
    b->EndUpdate();
    progress.End();
    return true;
}

}  // namespace MoCapCore
