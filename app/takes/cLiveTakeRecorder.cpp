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
    mTake = take;
    if (mTake != nullptr) mTake->GetScene()->BeginUpdate();
}

void cLiveTakeRecorder::AddFrame(int frame, const std::vector<MoCapCore::RealMarker*>& markers) {
    if (mTake == nullptr) return;
    for (const MoCapCore::RealMarker* marker : markers) {
        const std::int32_t number = MoCapCore::LegacyIDValue(marker->ID());
        if (number <= 0) continue;
        cTrajectorizer::Entry& entry = mTrajectories.EntryFor(mEntries, cTrajectorizer::kNumberedMarker, number,
                                                              *mTake, *mCore.SkeletonSolver());
        if (entry.node == nullptr) continue;
        if (marker->Size() > 0.0f) entry.sizes.push_back(marker->Size());
        entry.node->SetPositionKey(frame, marker->PositionAt(frame));
    }
}

MoCapCore::Take* cLiveTakeRecorder::End() {
    MoCapCore::Take* take = mTake;
    if (take == nullptr) return nullptr;
    cTrajectorizer::StoreTrajectories(*take, mEntries);
    take->GetScene()->EndUpdate();
    mTake = nullptr;
    return take;
}

}  // namespace Fennick
