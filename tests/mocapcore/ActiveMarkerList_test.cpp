#include "mocapcore/ActiveMarkerList.h"

#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UndoStack.h"
#include "tests/mocapcore/support/TempFolder.h"
#include "tests/mocapcore/support/TestTake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::TempFolder;
using MoCapCore::testing::TestTakeFactory;

// The identifier the frame thread gives the marker of reconstructed point n.
UID PointID(int n) {
    return MakeLegacyID(kLegacyKindMarker, n);
}

class ActiveMarkerListTest : public ::testing::Test {
protected:
    void SetUp() override {
        UndoStack::Instance()->Clear();
        takeManager =
            std::make_unique<TakeManager>(new TestTakeFactory, new Fennick::BinaryReaderFactory,
                                          new Fennick::BinaryWriterFactory);
        takeManager->SetDataFolder(folder.Folder());
        list = std::make_unique<ActiveMarkerList>(timeManager, *takeManager);
    }
    void TearDown() override {
        list.reset();
        takeManager.reset();
        timeManager.Stop();
    }

    // One live frame of the given reconstructed points: marker i gets the point's
    // identifier and the position (frame, point, 0).
    void PublishFrame(int frame, const std::vector<int>& points) {
        list->ClearLiveMarkers();
        for (int p : points) {
            RealMarker* m = list->AcquireLiveMarker();
            m->SetID(PointID(p));
            m->SetPositionKey(0, Vector3f(static_cast<float>(frame), static_cast<float>(p), 0));
            m->SetSize(0.001f);
        }
        list->CommitLiveFrame();
    }
    static std::vector<int> Range(int first, int last) {
        std::vector<int> out;
        for (int i = first; i <= last; ++i) out.push_back(i);
        return out;
    }
    static std::vector<int> PointsOf(const MarkerList& markers) {
        std::vector<int> out;
        for (const RealMarker* m : markers) out.push_back(LegacyIDValue(m->ID()));
        return out;
    }

    TempFolder folder;
    TimeManager timeManager{true};
    std::unique_ptr<TakeManager> takeManager;
    std::unique_ptr<ActiveMarkerList> list;
};

TEST_F(ActiveMarkerListTest, LiveFramesReachReadersWhole) {
    EXPECT_TRUE(list->UsesLivePool());
    EXPECT_TRUE(list->CurrentMarkers()->empty());
    PublishFrame(1, Range(0, 4));
    MarkerHandle current = list->CurrentMarkers();
    EXPECT_EQ(PointsOf(*current), Range(0, 4));
    EXPECT_FLOAT_EQ((*current)[2]->PositionAt(0).y, 2.0f);
    // The minimum size holds for live markers too.
    EXPECT_FLOAT_EQ((*current)[0]->Size(), RealMarker::kMinimumSize);
    EXPECT_FALSE((*current)[0]->HasKeys());
    // The list being filled is the write slot's.
    list->ClearLiveMarkers();
    list->AcquireLiveMarker();
    EXPECT_EQ(list->PendingLiveMarkers()->size(), 1u);
    EXPECT_EQ(PointsOf(*list->CurrentMarkers()), Range(0, 4));
}

TEST_F(ActiveMarkerListTest, SetsGrowInStepsAndAreReusedARoundLater) {
    auto& pool = list->Pool();
    const int slot = pool.LiveBuffer().WriteIndex();
    PublishFrame(1, Range(0, 256));
    std::vector<RealMarker*> objects;
    {
        MarkerHandle h = list->CurrentMarkers();
        objects.assign(h->begin(), h->end());
    }
    for (int f = 2; f <= 4; ++f) PublishFrame(f, {1});
    ASSERT_EQ(pool.LiveBuffer().WriteIndex(), slot);
    PublishFrame(5, Range(0, 256));
    EXPECT_EQ(pool.SetSize(slot), 512);
    MarkerHandle again = list->CurrentMarkers();
    EXPECT_EQ(std::vector<RealMarker*>(again->begin(), again->end()), objects);
}

TEST_F(ActiveMarkerListTest, AFullSetHandsOutItsSpareMarker) {
    auto& pool = list->Pool();
    const int slot = pool.LiveBuffer().WriteIndex();
    list->ClearLiveMarkers();
    for (int i = 0; i < ActiveMarkerList::kMaxMarkersPerSet; ++i) list->AcquireLiveMarker();
    EXPECT_EQ(pool.SetSize(slot), ActiveMarkerList::kMaxMarkersPerSet);
    RealMarker* extra1 = list->AcquireLiveMarker();
    RealMarker* extra2 = list->AcquireLiveMarker();
    EXPECT_EQ(extra1, pool.Spare(slot));
    EXPECT_EQ(extra2, extra1);
    EXPECT_EQ(list->PendingLiveMarkers()->size(),
              static_cast<std::size_t>(ActiveMarkerList::kMaxMarkersPerSet));
    EXPECT_EQ(pool.SetSize(slot), ActiveMarkerList::kMaxMarkersPerSet);
}

TEST_F(ActiveMarkerListTest, TheSelectionFollowsMarkersByIdentifier) {
    PublishFrame(1, Range(0, 9));
    {
        MarkerHandle current = list->CurrentMarkers();
        (*current)[5]->SetSelected(true);
    }
    EXPECT_EQ(list->Pool().SelectedIDs(), std::vector<UID>{PointID(5)});
    // Until the next frame the selection is rebuilt from the latest list.
    EXPECT_EQ(PointsOf(*list->SelectedMarkers()), std::vector<int>{5});

    // Later frames come in other marker objects; the point keeps its selection.
    for (int frame = 2; frame <= 6; ++frame) {
        PublishFrame(frame, Range(frame, frame + 9));
        MarkerHandle current = list->CurrentMarkers();
        MarkerHandle selected = list->SelectedMarkers();
        const bool present = frame <= 5;
        EXPECT_EQ(PointsOf(*selected), present ? std::vector<int>{5} : std::vector<int>{}) << frame;
        for (RealMarker* m : *current)
            EXPECT_EQ(m->IsSelected(), LegacyIDValue(m->ID()) == 5) << frame;
    }
    // The point comes back and is selected again.
    PublishFrame(7, Range(0, 9));
    EXPECT_EQ(PointsOf(*list->SelectedMarkers()), std::vector<int>{5});

    // Clearing deselects it in the latest frame and forgets the identifier.
    list->ClearSelection();
    EXPECT_TRUE(list->Pool().SelectedIDs().empty());
    MarkerHandle current = list->CurrentMarkers();
    for (RealMarker* m : *current) EXPECT_FALSE(m->IsSelected());
    EXPECT_TRUE(list->SelectedMarkers()->empty());
    PublishFrame(8, Range(0, 9));
    EXPECT_TRUE(list->SelectedMarkers()->empty());
}

TEST_F(ActiveMarkerListTest, SelectedPointsAreFoundInAnyOrderOfTheFrame) {
    PublishFrame(1, Range(0, 11));
    {
        MarkerHandle current = list->CurrentMarkers();
        for (int p : {9, 2, 7, 4}) (*current)[p]->SetSelected(true);
        (*current)[4]->SetSelected(false);
    }
    EXPECT_EQ(list->Pool().SelectedIDs(), (std::vector<UID>{PointID(9), PointID(2), PointID(7)}));
    const std::vector<std::vector<int>> frames = {
        {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {2, 7, 3, 9}, {9, 0, 7, 1, 2}, {5, 6}, {7}};
    for (const std::vector<int>& points : frames) {
        PublishFrame(2, points);
        std::vector<int> expected;
        for (int p : points)
            if (p == 2 || p == 7 || p == 9) expected.push_back(p);
        EXPECT_EQ(PointsOf(*list->SelectedMarkers()), expected);
        for (RealMarker* m : *list->CurrentMarkers()) {
            const int p = LegacyIDValue(m->ID());
            EXPECT_EQ(m->IsSelected(), p == 2 || p == 7 || p == 9) << p;
        }
    }
}

// Clearing deselects only the latest frame's markers; the markers of the other
// slots, selected in their frames, lose the flag when their slot is written
// again with nothing selected.
TEST_F(ActiveMarkerListTest, MarkersSelectedInOlderFramesAreDeselectedWhenReused) {
    PublishFrame(1, Range(0, 5));
    (*list->CurrentMarkers())[3]->SetSelected(true);
    std::vector<RealMarker*> seen;
    for (int frame = 2; frame <= 5; ++frame) {
        PublishFrame(frame, Range(0, 5));
        MarkerHandle current = list->CurrentMarkers();
        EXPECT_TRUE((*current)[3]->IsSelected()) << frame;
        seen.insert(seen.end(), current->begin(), current->end());
    }
    list->ClearSelection();
    for (int frame = 6; frame <= 9; ++frame) PublishFrame(frame, Range(0, 5));
    for (RealMarker* m : seen) EXPECT_FALSE(m->IsSelected()) << LegacyIDValue(m->ID());
    EXPECT_TRUE(list->SelectedMarkers()->empty());

    // Selected and cleared before any list of selected markers was made from it.
    RealMarker* picked = (*list->CurrentMarkers())[2];
    picked->SetSelected(true);
    list->ClearSelection();
    for (int frame = 10; frame <= 13; ++frame) PublishFrame(frame, Range(0, 5));
    EXPECT_FALSE(picked->IsSelected());
}

// The frame thread fills its slot without taking the locks per marker, so an
// empty frame published on a mode change while a frame is being filled is left
// to that frame's commit; with no frame open it is published at once.
TEST_F(ActiveMarkerListTest, AModeChangeDuringAFrameLeavesTheSlotToItsCommit) {
    PublishFrame(1, Range(0, 2));
    list->ClearLiveMarkers();
    for (int p = 0; p < 2; ++p) list->AcquireLiveMarker()->SetID(PointID(p));
    timeManager.Pause(false);
    EXPECT_EQ(PointsOf(*list->CurrentMarkers()), Range(0, 2));
    for (int p = 2; p < 4; ++p) list->AcquireLiveMarker()->SetID(PointID(p));
    EXPECT_EQ(list->PendingLiveMarkers()->size(), 4u);
    list->CommitLiveFrame();
    EXPECT_EQ(PointsOf(*list->CurrentMarkers()), Range(0, 3));

    timeManager.GoLive();
    timeManager.Pause(false);
    EXPECT_TRUE(list->CurrentMarkers()->empty());
}

TEST_F(ActiveMarkerListTest, LeavingLiveModeServesTheTakeAtTheCurrentFrame) {
    Scene* scene = takeManager->CurrentTake()->GetScene();
    auto* early = new RealMarker(true);
    auto* late = new RealMarker(true);
    for (int f = 0; f <= 10; ++f) early->SetPositionKey(f, Vector3f());
    for (int f = 5; f <= 20; ++f) late->SetPositionKey(f, Vector3f());
    scene->AddNode(early);
    scene->AddNode(late);

    PublishFrame(1, Range(0, 2));
    timeManager.Pause(false);
    EXPECT_FALSE(list->IsLiveMode());
    // Without marker data in the take the (now empty) live list stays.
    EXPECT_TRUE(list->UsesLivePool());
    EXPECT_TRUE(list->CurrentMarkers()->empty());

    list->SetTakeHasMarkerData(true);
    EXPECT_FALSE(list->UsesLivePool());
    EXPECT_EQ(*list->CurrentMarkers(), MarkerList{early});
    timeManager.SetCurrentFrame(7, true);
    EXPECT_EQ(*list->CurrentMarkers(), (MarkerList{early, late}));
    timeManager.SetCurrentFrame(15, true);
    EXPECT_EQ(*list->CurrentMarkers(), MarkerList{late});

    EXPECT_TRUE(list->SelectedMarkers()->empty());
    late->SetSelected(true);
    EXPECT_EQ(*list->SelectedMarkers(), MarkerList{late});
    list->ClearSelection();
    EXPECT_FALSE(late->IsSelected());
    EXPECT_TRUE(list->SelectedMarkers()->empty());

    // Nodes added later show up.
    auto* third = new RealMarker(true);
    third->SetPositionKey(15, Vector3f());
    scene->AddNode(third);
    EXPECT_EQ(*list->CurrentMarkers(), (MarkerList{late, third}));

    // Back to live: the live list again.
    timeManager.GoLive();
    EXPECT_TRUE(list->UsesLivePool());
    PublishFrame(2, Range(0, 1));
    EXPECT_EQ(PointsOf(*list->CurrentMarkers()), Range(0, 1));
    timeManager.Pause(false);
}

TEST_F(ActiveMarkerListTest, ATakeChangeClearsTheSelectionAndFollowsTheNewScene) {
    PublishFrame(1, Range(0, 3));
    (*list->CurrentMarkers())[1]->SetSelected(true);
    Take* take = takeManager->CreateTake("Shot", true);
    EXPECT_TRUE(list->Pool().SelectedIDs().empty());
    EXPECT_TRUE(list->CurrentMarkers()->empty());
    EXPECT_EQ(list->SceneMarkers().GetScene(), take->GetScene());
}

TEST_F(ActiveMarkerListTest, ATakeRemovedWhileTheManagerBatchesIsLetGoSafely) {
    Take* first = takeManager->CreateTake("One", true);
    takeManager->CreateTake("Two", false);
    ASSERT_EQ(list->SceneMarkers().GetScene(), first->GetScene());
    takeManager->BeginUpdate();
    // The neighbour becomes current, but the news waits for EndUpdate while the
    // removed take and its scene are gone already.
    ASSERT_TRUE(takeManager->RemoveTake(first->ID(), false));
    takeManager->EndUpdate();
    EXPECT_EQ(list->SceneMarkers().GetScene(), takeManager->CurrentTake()->GetScene());
}

TEST_F(ActiveMarkerListTest, ItIsTheFirstObserverOfBothManagers) {
    ASSERT_GE(timeManager.ObserverCount(), 2u);
    EXPECT_EQ(timeManager.ObserverAt(0), static_cast<ITimeManagerObserver*>(list.get()));
    EXPECT_EQ(timeManager.ObserverAt(1), &list->SceneMarkers());
    EXPECT_EQ(takeManager->ObserverAt(0), static_cast<ITakeManagerObserver*>(list.get()));
}

// An observer of the time manager registered before the list asks for the
// current markers when the frame changes.
class FrameChangeReader : public ITimeManagerObserver,
                          public Observer<TimeManager, ITimeManagerObserver> {
public:
    explicit FrameChangeReader(std::unique_ptr<ActiveMarkerList>& list) : mList(list) {}
    void OnCurrentFrameChanged(TimeManager*) override { seen = *mList->CurrentMarkers(); }
    MarkerList seen;

private:
    std::unique_ptr<ActiveMarkerList>& mList;
};

TEST_F(ActiveMarkerListTest, AnEarlierObserverReadsTheMarkersOfTheNewFrame) {
    list.reset();
    FrameChangeReader reader(list);
    timeManager.AddObserver(&reader);
    list = std::make_unique<ActiveMarkerList>(timeManager, *takeManager);

    Scene* scene = takeManager->CurrentTake()->GetScene();
    auto* early = new RealMarker(true);
    auto* late = new RealMarker(true);
    for (int f = 0; f <= 10; ++f) early->SetPositionKey(f, Vector3f());
    for (int f = 5; f <= 20; ++f) late->SetPositionKey(f, Vector3f());
    scene->AddNode(early);
    scene->AddNode(late);
    timeManager.Pause(false);
    list->SetTakeHasMarkerData(true);
    timeManager.SetCurrentFrame(2, true);
    EXPECT_EQ(reader.seen, MarkerList{early});
    timeManager.SetCurrentFrame(15, true);
    EXPECT_EQ(reader.seen, MarkerList{late});
}

// One producer publishes frames of 300 markers at about 1 kHz while three
// readers take the latest list, check that it is whole and stays unchanged while
// they hold it, and let it go; the user-interface thread selects a point now and
// then. Every marker of frame f sits at (f, its point number, 0).
TEST_F(ActiveMarkerListTest, ReadersNeverSeeATornOrReusedList) {
    constexpr int kFrames = 1000;
    constexpr int kPoints = 300;
    constexpr int kSelectedPoint = 7;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<long> listsRead{0};

    auto check = [&](const MarkerList& markers, int& frame) {
        if (markers.empty()) return true;
        if (markers.size() != static_cast<std::size_t>(kPoints)) return false;
        frame = static_cast<int>(markers[0]->PositionAt(0).x);
        for (int i = 0; i < kPoints; ++i) {
            const Vector3f p = markers[i]->PositionAt(0);
            if (static_cast<int>(p.x) != frame || static_cast<int>(p.y) != i) return false;
            if (LegacyIDValue(markers[i]->ID()) != i) return false;
        }
        return true;
    };

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            std::mt19937 random(1234 + r);
            int lastFrame = -1;
            while (!done.load()) {
                MarkerHandle held = list->CurrentMarkers();
                int frame = -1;
                if (!check(*held, frame) || frame < lastFrame) {
                    failures.fetch_add(1);
                    continue;
                }
                lastFrame = frame;
                // Keep it for a while, then make sure nothing rewrote it.
                volatile float sum = 0;
                const int work = static_cast<int>(random() % 2000);
                for (int i = 0; i < work && !held->empty(); ++i)
                    sum = sum + (*held)[i % kPoints]->PositionAt(0).y;
                int again = -1;
                if (!check(*held, again) || again != frame) failures.fetch_add(1);

                // The selection of the same frame: only the selected point.
                MarkerHandle selected = list->SelectedMarkers();
                for (RealMarker* m : *selected) {
                    if (std::find(held->begin(), held->end(), m) == held->end()) continue;
                    if (LegacyIDValue(m->ID()) != kSelectedPoint) failures.fetch_add(1);
                }
                listsRead.fetch_add(1);
            }
        });
    }

    std::thread producer([&] {
        auto next = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) {
            list->ClearLiveMarkers();
            for (int i = 0; i < kPoints; ++i) {
                RealMarker* m = list->AcquireLiveMarker();
                m->SetID(PointID(i));
                m->SetPositionKey(0, Vector3f(static_cast<float>(f), static_cast<float>(i), 0));
            }
            list->CommitLiveFrame();
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });

    // The user picks the point in whatever frame is showing (the last frame
    // stays showing once the producer is done, so this ends).
    while (list->Pool().SelectedIDs().empty()) {
        MarkerHandle showing = list->CurrentMarkers();
        if (showing->size() == static_cast<std::size_t>(kPoints))
            (*showing)[kSelectedPoint]->SetSelected(true);
        std::this_thread::yield();
    }

    producer.join();
    done.store(true);
    for (auto& t : readers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(listsRead.load(), 0);

    // After the last frame the selected point is selected in the latest list.
    MarkerHandle last = list->CurrentMarkers();
    ASSERT_EQ(last->size(), static_cast<std::size_t>(kPoints));
    last.Release();
    // One more frame carries the selection into the frame's own markers.
    PublishFrame(kFrames, Range(0, kPoints - 1));
    last = list->CurrentMarkers();
    for (int i = 0; i < kPoints; ++i) EXPECT_EQ((*last)[i]->IsSelected(), i == kSelectedPoint) << i;
    EXPECT_EQ(PointsOf(*list->SelectedMarkers()), std::vector<int>{kSelectedPoint});
}

TEST(CollectNodesWithKeysIn, KeepsOrderAndReplacesTheOutput) {
    RealMarker a(true), b(true), c(true);
    a.SetPositionKey(1, Vector3f());
    c.SetPositionKey(1, Vector3f());
    b.SetPositionKey(9, Vector3f());
    std::vector<RealMarker*> out{&b};
    CollectNodesWithKeysIn(FrameRange(0, 2), std::vector<RealMarker*>{&a, &b, &c}, out);
    EXPECT_EQ(out, (std::vector<RealMarker*>{&a, &c}));
}

}  // namespace
