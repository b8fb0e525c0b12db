#pragma once

// Which markers are to be shown, streamed, selected and edited now. In live and
// recording modes they are the 3D markers reconstructed for the latest camera
// frame; otherwise the markers of the current take that have keys at the current
// frame. The application core fills the live markers on its frame thread once
// per frame; the user interface, the renderer, the modules and the exporters
// read them on their own threads through four-slot hand-off buffers, keeping the
// handle they got for as long as they read the list. Live markers are taken from
// a pool that grows on demand and is reused every frame; the user's selection of
// live markers follows the markers by identifier from frame to frame.
//
// Threads and locks:
//  - One producer thread calls ClearLiveMarkers, AcquireLiveMarker,
//    PendingLiveMarkers and CommitLiveFrame; it sets each acquired marker's
//    values between AcquireLiveMarker and CommitLiveFrame.
//  - Readers on any thread call CurrentMarkers and SelectedMarkers. A reader
//    keeps at most one list of each kind at a time (a publish waits for readers
//    to let go of older lists).
//  - Selection changes (SetSelected on a live marker of a held list,
//    ClearSelection) come from the user-interface thread.
//  - Mode and take changes arrive from the time manager and the take manager.
//  - Lock order: the frame lock (the producer's state), then the selection lock,
//    then the buffers' own locks. The scene lists have a lock each.
//  - The producer takes the locks once per frame: ClearLiveMarkers notes the
//    write slot and AcquireLiveMarker fills it without locking. Until
//    CommitLiveFrame nothing else touches that slot: an empty frame published on
//    a mode or take change while a frame is being filled is left to the frame's
//    own commit, which publishes next.

#include "core/CriticalSection.h"
#include "mocapcore/CircularBuffer.h"
#include "mocapcore/FrameRange.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/Scene.h"
#include "mocapcore/UID.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace MoCapCore {

class RealMarker;
class TakeManager;
class TimeManager;

using MarkerBuffer = CircularBuffer<MarkerList, 4>;
using MarkerHandle = SharedHandle<MarkerList>;

// Clears out and appends, in order, each node of nodes that has keys in range.
template <class NodePtr>
void CollectNodesWithKeysIn(const FrameRange& range, const std::vector<NodePtr>& nodes,
                            std::vector<NodePtr>& out) {
    out.clear();
    for (NodePtr node : nodes)
        if (node->HasKeysIn(range)) out.push_back(node);
}

class ActiveMarkerList : public ITimeManagerObserver,
                         public Observer<TimeManager, ITimeManagerObserver>,
                         public ITakeManagerObserver,
                         public Observer<TakeManager, ITakeManagerObserver> {
public:
    static constexpr int kSlots = 4;
    // A marker set grows by this many markers at a time, up to the maximum.
    static constexpr int kGrowStep = 256;
    static constexpr int kMaxMarkersPerSet = 50000;

    // The pool of live markers: one marker set per slot of the live buffer, the
    // live buffer over the sets' used lists, and the selection of live markers.
    class MarkerPool {
    public:
        // A function that makes one pooled marker; userData is handed back.
        using Factory = RealMarker* (*)(void* userData);

        MarkerPool();
        ~MarkerPool();
        MarkerPool(const MarkerPool&) = delete;
        MarkerPool& operator=(const MarkerPool&) = delete;

        // The next marker of the set of slot; when every marker of the set is in
        // use, Grow makes more (see there).
        RealMarker* Acquire(int slot) {
            MarkerSet& set = mSets[slot];
            if (set.used.size() >= set.all.size()) return Grow(slot);
            RealMarker* marker = set.all[set.used.size()];
            set.used.push_back(marker);
            return marker;
        }
        // Under the frame lock: empties the used list of the live write slot.
        void ClearWriteSlot();
        // The number of markers the set of slot holds (not counting the spare).
        int SetSize(int slot) const;
        RealMarker* Spare(int slot) const;

        // Node event of a pooled marker: records the identifier as selected or
        // not. Ignored for the pool's own changes.
        void OnSelectedChanged(RealMarker* marker, bool selected);
        // Marks the markers of the frame being written as selected when their
        // identifier is, and publishes them as the selected list.
        void CommitSelection();
        // Rebuilds the selected list from the latest live list.
        void RebuildSelection();
        // Deselects the markers of the latest selected list and forgets every
        // selected identifier.
        void ClearSelection();
        bool IsSelectionFresh() const { return mSelectionFresh.load(); }
        std::vector<UID> SelectedIDs() const;
        // Under the selection lock: whether id is among the selected identifiers.
        bool IsSelectedID(const UID& id) const;

        MarkerBuffer& LiveBuffer() { return mLiveBuffer; }
        MarkerBuffer& SelectionBuffer() { return mSelectionBuffer; }
        // Serialises the producer's changes of the write slot with the
        // publications made on mode and take changes.
        std::recursive_mutex& FrameLock() { return mFrameLock; }

    private:
        class SelectionRelay;
        struct MarkerSet {
            std::vector<RealMarker*> all;  // owned
            MarkerList used;
            std::unique_ptr<RealMarker> spare;
            Factory factory = nullptr;
            void* userData = nullptr;
        };

        static RealMarker* MakeMarker(void* pool);
        RealMarker* Grow(int slot);
        // Under the selection lock: whether id is selected, looking first at the
        // sorted identifier at hint, which then moves past the one found (the
        // markers of a frame mostly come in the order of their identifiers).
        bool IsSelectedID(const UID& id, std::size_t& hint) const {
            if (hint < mSelectedSorted.size() && mSelectedSorted[hint] == id) {
                ++hint;
                return true;
            }
            return FindSelectedID(id, hint);
        }
        // The binary search behind IsSelectedID.
        bool FindSelectedID(const UID& id, std::size_t& hint) const;

        MarkerSet mSets[kSlots];
        // One relay per pooled marker carries its selection events to the pool.
        std::vector<std::unique_ptr<SelectionRelay>> mRelays;
        MarkerBuffer mLiveBuffer;
        MarkerBuffer mSelectionBuffer;
        std::vector<UID> mSelectedIDs;  // guarded by mSelectionLock
        // The same identifiers sorted, for lookups; guarded by mSelectionLock.
        std::vector<UID> mSelectedSorted;
        // Per slot: whether a marker of its set may be selected (false only when
        // its last selection pass found none and no marker was selected since);
        // guarded by mSelectionLock.
        bool mMaySelect[kSlots] = {};
        std::atomic<bool> mSelectionFresh{false};
        // The thread whose own SetSelected calls the pool is making; 0 for none.
        std::atomic<std::int32_t> mSuppressingThread{0};
        mutable CriticalSection mSelectionLock;
        std::recursive_mutex mFrameLock;
    };

    // The markers of the current take's scene that have keys at the current
    // frame, and the scene's selected markers; rebuilt lazily by the readers.
    class SceneMarkerList : public ITimeManagerObserver,
                            public Observer<TimeManager, ITimeManagerObserver>,
                            public ISceneObserver,
                            public Observer<Scene, ISceneObserver> {
    public:
        SceneMarkerList();
        ~SceneMarkerList() override;

        // Stops observing the old scene and watches scene (appended); both lists
        // become stale.
        void SetScene(Scene* scene);
        Scene* GetScene() const;
        void OnCurrentFrameChanged(TimeManager* timeManager) override;
        void OnNodesChanged(Scene* scene) override;
        void OnSelectionChanged(Scene* scene) override;
        // The markers with keys at the current frame.
        MarkerHandle AllMarkers();
        // The scene's selected markers.
        MarkerHandle SelectedMarkers();
        std::int32_t Frame() const { return mFrame.load(); }

    private:
        Scene* mScene = nullptr;  // guarded by both locks (written under both)
        MarkerBuffer mAllBuffer;
        MarkerBuffer mSelectedBuffer;
        std::atomic<std::int32_t> mFrame{0};
        std::atomic<bool> mAllFresh{false};
        std::atomic<bool> mSelectedFresh{false};
        mutable CriticalSection mAllLock;
        mutable CriticalSection mSelectedLock;
        MarkerList mSceneMarkers;  // scratch, under mAllLock
    };

    // Builds the pool and the scene list; registers with both managers at the
    // front of their observer lists; the scene list watches the current take's
    // scene.
    ActiveMarkerList(TimeManager& timeManager, TakeManager& takeManager);
    ~ActiveMarkerList() override;

    ActiveMarkerList(const ActiveMarkerList&) = delete;
    ActiveMarkerList& operator=(const ActiveMarkerList&) = delete;

    // The application core tells whether the current take holds marker data.
    void SetTakeHasMarkerData(bool hasData);
    bool TakeHasMarkerData() const { return mTakeHasMarkerData.load(); }
    bool IsLiveMode() const { return mLiveMode.load(); }
    // (not take has marker data) or live mode.
    bool UsesLivePool() const { return mUseLivePool.load(); }

    // Producer side (the frame thread).
    void ClearLiveMarkers();
    // The next free live marker of the frame being filled.
    RealMarker* AcquireLiveMarker() {
        return mFillSlot >= 0 ? mPool.Acquire(mFillSlot) : AcquireOutsideAFrame();
    }
    MarkerHandle PendingLiveMarkers();
    // Applies the selection to the frame and publishes it.
    void CommitLiveFrame();

    // Reader side (any thread).
    MarkerHandle CurrentMarkers();
    // The selected markers. The list points at markers of the frame it was made
    // for and does not keep that frame's list from being reused: a reader uses a
    // selected marker only while it holds a current list that contains it.
    MarkerHandle SelectedMarkers();
    void ClearSelection();

    // ITimeManagerObserver, ITakeManagerObserver.
    void OnModeChanged(TimeManager* timeManager, int previousMode) override;
    void OnCurrentTakeChanged(TakeManager* takeManager) override;

    MarkerPool& Pool() { return mPool; }
    SceneMarkerList& SceneMarkers() { return mSceneList; }

private:
    void UpdateUseLivePool();
    // A live marker acquired without ClearLiveMarkers first: from the current
    // write slot, under the locks.
    RealMarker* AcquireOutsideAFrame();
    // Empties the write slot, commits the selection and publishes: the latest
    // live list becomes empty.
    void PublishEmptyLiveFrame();

    TimeManager& mTimeManager;
    TakeManager& mTakeManager;
    // The live slot of the frame being filled, from ClearLiveMarkers to
    // CommitLiveFrame; -1 otherwise. Written under the frame lock by the
    // producer, which alone reads it without the lock.
    int mFillSlot = -1;
    std::atomic<bool> mTakeHasMarkerData{false};
    std::atomic<bool> mLiveMode{true};
    std::atomic<bool> mUseLivePool{true};
    MarkerPool mPool;
    SceneMarkerList mSceneList;
};

}  // namespace MoCapCore
