#include "mocapcore/ActiveMarkerList.h"

#include "mocapcore/RealMarker.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"

#include <algorithm>
#include <thread>

namespace MoCapCore {

namespace {

using FrameGuard = std::lock_guard<std::recursive_mutex>;

bool IsLiveOrRecordingMode(int mode) {
    return mode == TimeManager::kModeLive || mode == TimeManager::kModeRecording;
}

std::int32_t ThisThread() {
    // Any non-zero number that differs between live threads will do.
    return static_cast<std::int32_t>(std::hash<std::thread::id>()(std::this_thread::get_id()) | 1u);
}

}  // namespace

// Watches one pooled marker for the pool. A relay per marker keeps the links
// one-to-one, so that tearing down a pool of many thousand markers stays linear.
class ActiveMarkerList::MarkerPool::SelectionRelay : public INodeObserver,
                                                     public Observer<INode, INodeObserver> {
public:
    explicit SelectionRelay(MarkerPool* pool) : mPool(pool) {}
    void OnSelectedChanged(INode* node, bool selected) override {
        mPool->OnSelectedChanged(static_cast<RealMarker*>(node), selected);
    }

private:
    MarkerPool* mPool;
};

// --- MarkerPool ---

ActiveMarkerList::MarkerPool::MarkerPool() {
    MarkerList* live[kSlots];
    MarkerList* selected[kSlots];
    for (int i = 0; i < kSlots; ++i) {
        mSets[i].spare = std::make_unique<RealMarker>(true);
        mSets[i].factory = &MarkerPool::MakeMarker;
        mSets[i].userData = this;
        live[i] = &mSets[i].used;
        selected[i] = new MarkerList();
    }
    mLiveBuffer.SetSlots(live, false);
    mSelectionBuffer.SetSlots(selected, true);
}

ActiveMarkerList::MarkerPool::~MarkerPool() {
    for (MarkerSet& set : mSets) {
        set.used.clear();
        for (RealMarker* marker : set.all) delete marker;
        set.all.clear();
    }
    mRelays.clear();
}

RealMarker* ActiveMarkerList::MarkerPool::MakeMarker(void* userData) {
    auto* pool = static_cast<MarkerPool*>(userData);
    auto* marker = new RealMarker(false);
    auto relay = std::make_unique<SelectionRelay>(pool);
    marker->AddObserver(relay.get());
    pool->mRelays.push_back(std::move(relay));
    return marker;
}

// Every marker of the set is in use: the set grows by up to 256 markers, and at
// 50000 markers the spare marker is handed out (it is not listed, so a frame
// holds at most 50000).
RealMarker* ActiveMarkerList::MarkerPool::Grow(int slot) {
    MarkerSet& set = mSets[slot];
    const int count = static_cast<int>(set.all.size());
    const int target = std::min(count + kGrowStep, kMaxMarkersPerSet);
    if (count >= target) return set.spare.get();
    set.all.reserve(static_cast<std::size_t>(target));
    for (int i = count; i < target; ++i) {
        set.all.push_back(set.factory != nullptr ? set.factory(set.userData)
                                                 : new RealMarker(true));
    }
    RealMarker* marker = set.all[set.used.size()];
    set.used.push_back(marker);
    return marker;
}

void ActiveMarkerList::MarkerPool::ClearWriteSlot() {
    FrameGuard frame(mFrameLock);
    mLiveBuffer.WithWriteIndex([this](int index, MarkerList*) { mSets[index].used.clear(); });
}

int ActiveMarkerList::MarkerPool::SetSize(int slot) const {
    return static_cast<int>(mSets[slot].all.size());
}

RealMarker* ActiveMarkerList::MarkerPool::Spare(int slot) const {
    return mSets[slot].spare.get();
}

void ActiveMarkerList::MarkerPool::OnSelectedChanged(RealMarker* marker, bool selected) {
    SectionGuard guard(mSelectionLock);
    // The pool's own SetSelected calls (made under this lock) are not the user's.
    if (mSuppressingThread.load() == ThisThread()) return;
    const UID id = marker->ID();
    if (selected) {
        // The marker may belong to any slot's set.
        for (bool& flag : mMaySelect) flag = true;
        mSelectedIDs.push_back(id);
        mSelectedSorted.insert(std::upper_bound(mSelectedSorted.begin(), mSelectedSorted.end(), id),
                               id);
    } else {
        auto it = std::find(mSelectedIDs.begin(), mSelectedIDs.end(), id);
        if (it != mSelectedIDs.end()) {
            mSelectedIDs.erase(it);
            mSelectedSorted.erase(
                std::lower_bound(mSelectedSorted.begin(), mSelectedSorted.end(), id));
        }
    }
    mSelectionFresh.store(false);
}

bool ActiveMarkerList::MarkerPool::IsSelectedID(const UID& id) const {
    return std::binary_search(mSelectedSorted.begin(), mSelectedSorted.end(), id);
}

bool ActiveMarkerList::MarkerPool::FindSelectedID(const UID& id, std::size_t& hint) const {
    auto it = std::lower_bound(mSelectedSorted.begin(), mSelectedSorted.end(), id);
    if (it == mSelectedSorted.end() || !(*it == id)) return false;
    hint = static_cast<std::size_t>(it - mSelectedSorted.begin()) + 1;
    return true;
}

void ActiveMarkerList::MarkerPool::CommitSelection() {
    FrameGuard frame(mFrameLock);
    SectionGuard guard(mSelectionLock);
    mSuppressingThread.store(ThisThread());
    // The write index moves only in a Publish, and those run under the frame lock.
    int slot = 0;
    MarkerList* written = mLiveBuffer.WithWriteIndex([&slot](int index, MarkerList* list) {
        slot = index;
        return list;
    });
    MarkerHandle selected = mSelectionBuffer.WriteSlot();
    selected->clear();
    // With nothing selected, a set none of whose markers can be selected needs
    // no look at its markers.
    if (!mSelectedSorted.empty() || mMaySelect[slot]) {
        std::size_t hint = 0;
        for (RealMarker* marker : *written) {
            const bool isSelected = !mSelectedSorted.empty() && IsSelectedID(marker->ID(), hint);
            marker->SetSelected(isSelected);
            if (isSelected) selected->push_back(marker);
        }
        mMaySelect[slot] = !selected->empty();
    }
    selected.Release();
    mSelectionBuffer.Publish();
    mSelectionFresh.store(true);
    mSuppressingThread.store(0);
}

void ActiveMarkerList::MarkerPool::RebuildSelection() {
    SectionGuard guard(mSelectionLock);
    MarkerHandle selected = mSelectionBuffer.WriteSlot();
    selected->clear();
    {
        MarkerHandle live = mLiveBuffer.Latest();
        for (RealMarker* marker : *live) {
            if (IsSelectedID(marker->ID())) selected->push_back(marker);
        }
    }
    selected.Release();
    mSelectionBuffer.Publish();
    mSelectionFresh.store(true);
}

void ActiveMarkerList::MarkerPool::ClearSelection() {
    SectionGuard guard(mSelectionLock);
    mSuppressingThread.store(ThisThread());
    MarkerHandle latest = mSelectionBuffer.Latest();
    for (RealMarker* marker : *latest) marker->SetSelected(false);
    mSelectedIDs.clear();
    mSelectedSorted.clear();
    if (!latest->empty()) mSelectionFresh.store(false);
    mSuppressingThread.store(0);
}

std::vector<UID> ActiveMarkerList::MarkerPool::SelectedIDs() const {
    SectionGuard guard(mSelectionLock);
    return mSelectedIDs;
}

// --- SceneMarkerList ---

ActiveMarkerList::SceneMarkerList::SceneMarkerList() {
    MarkerList* all[kSlots];
    MarkerList* selected[kSlots];
    for (int i = 0; i < kSlots; ++i) {
        all[i] = new MarkerList();
        selected[i] = new MarkerList();
    }
    mAllBuffer.SetSlots(all, true);
    mSelectedBuffer.SetSlots(selected, true);
}

ActiveMarkerList::SceneMarkerList::~SceneMarkerList() = default;

void ActiveMarkerList::SceneMarkerList::SetScene(Scene* scene) {
    SectionGuard all(mAllLock);
    SectionGuard selected(mSelectedLock);
    // A scene destroyed meanwhile (a take removed while the take manager batches
    // its notifications) has already unlinked itself and must not be called.
    const auto& watched = Observer<Scene, ISceneObserver>::Subjects();
    if (mScene != nullptr && std::find(watched.begin(), watched.end(), mScene) != watched.end())
        mScene->RemoveObserver(this);
    mScene = scene;
    if (mScene != nullptr) mScene->AddObserver(this);
    mAllFresh.store(false);
    mSelectedFresh.store(false);
}

Scene* ActiveMarkerList::SceneMarkerList::GetScene() const {
    SectionGuard all(mAllLock);
    return mScene;
}

void ActiveMarkerList::SceneMarkerList::OnCurrentFrameChanged(TimeManager* timeManager) {
    const std::int32_t frame = timeManager->CurrentFrame();
    if (mFrame.exchange(frame) == frame) return;
    mAllFresh.store(false);
    mSelectedFresh.store(false);
}

void ActiveMarkerList::SceneMarkerList::OnNodesChanged(Scene*) {
    mAllFresh.store(false);
    mSelectedFresh.store(false);
}

void ActiveMarkerList::SceneMarkerList::OnSelectionChanged(Scene*) {
    mSelectedFresh.store(false);
}

MarkerHandle ActiveMarkerList::SceneMarkerList::AllMarkers() {
    if (!mAllFresh.load()) {
        SectionGuard guard(mAllLock);
        // Marked fresh before the rebuild: a change that arrives meanwhile marks
        // it stale again, so it is never lost.
        if (!mAllFresh.exchange(true)) {
            const std::int32_t frame = mFrame.load();
            mSceneMarkers.clear();
            if (mScene != nullptr) mScene->GetMarkers(mSceneMarkers);
            MarkerHandle slot = mAllBuffer.WriteSlot();
            CollectNodesWithKeysIn(FrameRange(frame, frame), mSceneMarkers, *slot);
            slot.Release();
            mAllBuffer.Publish();
        }
    }
    return mAllBuffer.Latest();
}

MarkerHandle ActiveMarkerList::SceneMarkerList::SelectedMarkers() {
    if (!mSelectedFresh.load()) {
        SectionGuard guard(mSelectedLock);
        if (!mSelectedFresh.exchange(true)) {
            MarkerHandle slot = mSelectedBuffer.WriteSlot();
            slot->clear();
            if (mScene != nullptr) mScene->GetSelectedMarkers(*slot);
            slot.Release();
            mSelectedBuffer.Publish();
        }
    }
    return mSelectedBuffer.Latest();
}

// --- ActiveMarkerList ---

ActiveMarkerList::ActiveMarkerList(TimeManager& timeManager, TakeManager& takeManager)
    : mTimeManager(timeManager), mTakeManager(takeManager) {
    // Both lists go ahead of every observer registered earlier, so that a frame,
    // mode or take change has refreshed them before anyone else asks; the scene
    // list first, so that the live list ends up at the very front.
    timeManager.AddObserver(&mSceneList, false);
    timeManager.AddObserver(static_cast<ITimeManagerObserver*>(this), false);
    takeManager.AddObserver(static_cast<ITakeManagerObserver*>(this), false);
    mLiveMode.store(IsLiveOrRecordingMode(timeManager.GetMode()));
    UpdateUseLivePool();
    Take* take = takeManager.CurrentTake();
    mSceneList.SetScene(take != nullptr ? take->GetScene() : nullptr);
}

ActiveMarkerList::~ActiveMarkerList() {
    mSceneList.SetScene(nullptr);
}

void ActiveMarkerList::UpdateUseLivePool() {
    mUseLivePool.store(!mTakeHasMarkerData.load() || mLiveMode.load());
}

void ActiveMarkerList::SetTakeHasMarkerData(bool hasData) {
    mTakeHasMarkerData.store(hasData);
    UpdateUseLivePool();
}

void ActiveMarkerList::ClearLiveMarkers() {
    FrameGuard frame(mPool.FrameLock());
    mPool.ClearWriteSlot();
    // The write index moves only in a Publish, and those run under the frame lock.
    mFillSlot = mPool.LiveBuffer().WriteIndex();
}

RealMarker* ActiveMarkerList::AcquireOutsideAFrame() {
    FrameGuard frame(mPool.FrameLock());
    return mPool.LiveBuffer().WithWriteIndex(
        [this](int index, MarkerList*) { return mPool.Acquire(index); });
}

MarkerHandle ActiveMarkerList::PendingLiveMarkers() {
    return mPool.LiveBuffer().WriteSlot();
}

void ActiveMarkerList::CommitLiveFrame() {
    FrameGuard frame(mPool.FrameLock());
    mPool.CommitSelection();
    mPool.LiveBuffer().Publish();
    mFillSlot = -1;
}

MarkerHandle ActiveMarkerList::CurrentMarkers() {
    return mUseLivePool.load() ? mPool.LiveBuffer().Latest() : mSceneList.AllMarkers();
}

MarkerHandle ActiveMarkerList::SelectedMarkers() {
    if (!mUseLivePool.load()) return mSceneList.SelectedMarkers();
    if (!mPool.IsSelectionFresh()) mPool.RebuildSelection();
    return mPool.SelectionBuffer().Latest();
}

void ActiveMarkerList::ClearSelection() {
    if (mUseLivePool.load()) {
        mPool.ClearSelection();
    } else if (Scene* scene = mSceneList.GetScene()) {
        scene->ClearSelection();
    }
}

void ActiveMarkerList::PublishEmptyLiveFrame() {
    FrameGuard frame(mPool.FrameLock());
    // The slot of a frame being filled is the producer's until its commit, which
    // publishes next with the selection as it is now.
    if (mFillSlot >= 0) return;
    mPool.ClearWriteSlot();
    mPool.CommitSelection();
    mPool.LiveBuffer().Publish();
}

void ActiveMarkerList::OnModeChanged(TimeManager* timeManager, int previousMode) {
    const bool live = IsLiveOrRecordingMode(timeManager->GetMode());
    mLiveMode.store(live);
    if (IsLiveOrRecordingMode(previousMode) && !live) {
        mSceneList.OnCurrentFrameChanged(timeManager);
        PublishEmptyLiveFrame();
    }
    UpdateUseLivePool();
}

void ActiveMarkerList::OnCurrentTakeChanged(TakeManager* takeManager) {
    mPool.ClearSelection();
    PublishEmptyLiveFrame();
    Take* take = takeManager->CurrentTake();
    mSceneList.SetScene(take != nullptr ? take->GetScene() : nullptr);
}

}  // namespace MoCapCore
