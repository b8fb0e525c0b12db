/*
 * Turns the numbered markers of live frames into position keys of a take's scene. Begin opens an
 * update batch on the scene, AddFrame adds keys while a take is set, and End stores the
 * trajectories and closes the batch, so observers hear of the recording as a whole.
 */
#include "app/takes/cLiveTakeRecorder.h"

#include "app/core/cAppCore.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/UID.h"

namespace Fennick {

cLiveTakeRecorder::cLiveTakeRecorder(cAppCore& core) : mCore(core), mTrajectories(core) {}

void cLiveTakeRecorder::Begin(MoCapCore::Take* take) {
    End();
    if (take != nullptr) take->GetScene()->BeginUpdate();
    mTake = take;
}

void cLiveTakeRecorder::AddFrame(int frame, const std::vector<MoCapCore::RealMarker*>& markers) {
    MoCapCore::Take* take = mTake.load();
    if (take == nullptr) return;
    for (const MoCapCore::RealMarker* marker : markers) {
        const std::int32_t number = MoCapCore::LegacyIDValue(marker->ID());
        if (number <= 0) continue;
        cTrajectorizer::Entry& entry = mTrajectories.EntryFor(mEntries, cTrajectorizer::kNumberedMarker, number,
                                                              *take, *mCore.SkeletonSolver());
        if (entry.node == nullptr) continue;
        // Sizes of 0 or less are left out, so that they cannot pull down the node's median size.
        if (marker->Size() > 0.0f) entry.sizes.push_back(marker->Size());
        entry.node->SetPositionKey(frame, marker->PositionAt(frame));
    }
}

// Calling it with no recording open does nothing, which lets Begin and the core call it
// unconditionally.
MoCapCore::Take* cLiveTakeRecorder::End() {
    MoCapCore::Take* take = mTake.load();
    if (take == nullptr) return nullptr;
    cTrajectorizer::StoreTrajectories(*take, mEntries);
    // The take is finished before its scene tells its observers: they read it
    // as any other take, on this thread, under the live-frame lock it holds.
    mTake = nullptr;
    take->GetScene()->EndUpdate();
    return take;
}

}  // namespace Fennick
