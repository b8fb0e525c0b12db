/*
 * Tests single trajectory frames, the ring of recent ones and the frame set that links, labels and
 * records them. Live data goes through StageFrame and then CaptureStagedFrame, which ties each
 * point to its predecessor through previous and next. Recordings go through OpenSpool,
 * AppendFrame, FlushToSpool and CloseSpool, which write full batches to a file and read everything
 * back at the end. Damaged files are built byte by byte to pin down how much of a recording
 * survives.
 */
#include "skeleton/CTrajectoryFrameSet.h"

#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace SkeletonSolver;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

CMarker Record(std::uint32_t source, float x, float y = 1.0f, float z = 0.0f, int label = 0) {
    CMarker m(0, source, label, CVector3(x, y, z));
    return m;
}

// Markers that move along x at their own speeds, listed in a different order in
// every frame (as reconstruction numbers them).
std::vector<CMarker> MovingMarkers(int frame, float dt, std::mt19937& rng) {
    std::vector<CMarker> markers;
    for (int m = 0; m < 6; ++m) {
        // Starting places and speeds both grow with m, so the markers stay at least 0.37 m apart,
        // while the fastest moves just 1.75 / 120 = 0.015 m per frame at 120 Hz. That leaves no
        // doubt about the nearest predecessor.
        const float speed = 0.5f + 0.25f * m;  // m/s
        markers.push_back(Record(100 + m, 0.3f * m + speed * dt * frame, 1.0f + 0.1f * m, 0.2f * m));
    }
    std::shuffle(markers.begin(), markers.end(), rng);
    return markers;
}

TEST(TrajectoryFrame, CopyFromArrayDropsNonFiniteRecordsButKeepsTheirPlaceNumbers) {
    const CMarker records[] = {Record(11, 0.1f), Record(12, kNaN), Record(13, 0.3f, kInf),
                               Record(14, 0.4f, 1.0f, -kInf), Record(15, 0.5f)};
    CTrajectoryFrame frame(7, 0.5f);
    frame.CopyFromArray(records, 5);
    ASSERT_EQ(frame.GetSize(), 2);
    EXPECT_EQ(frame[0]->id, 1);
    EXPECT_EQ(frame[1]->id, 5);
    EXPECT_EQ(frame[1]->number, 15u);
    EXPECT_EQ(frame[1]->label, 0);
    // The map is indexed by id and ids start at 1, so five records need six entries and entry 0
    // stays -1. Dropped records also hold -1, and the others hold their index in the frame.
    ASSERT_EQ(frame.IdMap().GetSize(), 6);
    const int expectedMap[] = {-1, 0, -1, -1, -1, 1};
    for (int id = 0; id < 6; ++id) EXPECT_EQ(frame.IdMap()[id], expectedMap[id]) << "id " << id;
    EXPECT_EQ(frame.FindByID(5), frame[1]);
    EXPECT_EQ(frame.FindByID(3), nullptr);

    // A second copy replaces the points.
    frame.CopyFromArray(records, 1);
    EXPECT_EQ(frame.GetSize(), 1);
}

TEST(TrajectoryFrame, AddedPointsSkipSourceIdsAlreadyPresent) {
    CSkeleton skeleton(2);
    skeleton.CreateBones(36, 1.8f);
    CBone* hip = skeleton.bones[0];
    CMarker big(1, 21, 0, CVector3(0, 1, 0));
    big.size = 0.03f;
    CTrackMarker* a = hip->AddTrackMarker(CMarker(1, 1, 0, CVector3(0, 1, 0)), 0, false);
    CTrackMarker* b = hip->AddTrackMarker(CMarker(2, 2, 0, CVector3(0.1f, 1, 0)), 0, false);
    CTrackMarker* c = hip->AddTrackMarker(CMarker(3, 3, 0, CVector3(0.2f, 1, 0)), 0, false);
    // Of the three track markers, only a can yield a point: source 21 is new, 22 is already in the
    // frame and c is unassigned. The point takes assignedPosition, the id of a as its label, and
    // its size from the frame marker.
    a->current.assigned = true;
    a->current.frameMarkerNumber = 21;
    a->current.frameMarker = &big;
    a->current.assignedPosition = CVector3(1, 2, 3);
    b->current.assigned = true;
    b->current.frameMarkerNumber = 22;  // no frame marker: default size
    c->current.assigned = false;

    CTrajectoryFrame frame;
    const CMarker present[] = {Record(22, 5.0f)};
    frame.CopyFromArray(present, 1);
    frame.AddTrackMarkers(skeleton.trackMarkers);
    ASSERT_EQ(frame.GetSize(), 2) << "22 was present, c is not assigned";
    EXPECT_EQ(frame[1]->id, 2);
    EXPECT_EQ(frame[1]->number, 21u);
    EXPECT_EQ(frame[1]->label, a->id);
    EXPECT_EQ(frame[1]->size, 0.03f);
    EXPECT_EQ(frame[1]->position.z, 3.0f);

    // AddMarkers takes the count first, unlike CopyFromArray. Source 21 is present through a and
    // 31 is not finite, so only 30 goes in. Its id carries on from the points already held, giving
    // 3 and not its place 2 in the array.
    const CMarker more[] = {Record(21, 0.0f), Record(30, 0.5f, 1.0f, 0.0f, 0x00050001), Record(31, kNaN)};
    frame.AddMarkers(3, more);
    ASSERT_EQ(frame.GetSize(), 3);
    EXPECT_EQ(frame[2]->id, 3);
    EXPECT_EQ(frame[2]->label, 0x00050001);
    EXPECT_EQ(frame[2]->size, CMarker::kDefaultSize);
}

TEST(TrajectoryFrame, VelocityIsTheMeanOfTheLastTwoStepsAndPredicts) {
    CTrajectoryFrame f0(0, 0.0f), f1(1, 0.1f), f2(2, 0.3f);
    const CMarker r0[] = {Record(1, 0.0f)}, r1[] = {Record(1, 0.1f)}, r2[] = {Record(1, 0.5f)};
    f0.CopyFromArray(r0, 1);
    f1.CopyFromArray(r1, 1);
    f2.CopyFromArray(r2, 1);
    // Standalone frames have no links, so the test sets previous by hand. ComputeVelocities takes
    // the times of the frame before and of the one before that.
    f1[0]->previous = f0[0];
    f2[0]->previous = f1[0];
    f1.ComputeVelocities(0.0f, -0.1f);
    EXPECT_FALSE(f1[0]->velocityValid) << "one earlier point is not enough";
    f2.ComputeVelocities(0.1f, 0.0f);
    ASSERT_TRUE(f2[0]->velocityValid);
    // recent (0.5 - 0.1) / 0.2 = 2, earlier 0.1 / 0.1 = 1.
    EXPECT_NEAR(f2[0]->velocity.x, 1.5f, 1e-5f);
    // Prediction uses the absolute interval: 0.5 + 1.5 * 0.1 = 0.65, even though 0.2 s lies before
    // the frame's own time.
    f2.PredictPositions(0.2f);  // |0.2 - 0.3| = 0.1 s
    ASSERT_TRUE(f2[0]->predictedValid);
    EXPECT_NEAR(f2[0]->predicted.x, 0.65f, 1e-5f);

    // Zero intervals give zero steps instead of infinities.
    f2.ComputeVelocities(0.3f, 0.3f);
    EXPECT_EQ(f2[0]->velocity.x, 0.0f);
}

TEST(PointerQueue, AfterOneHundredAndFiftyPushesHoldsTheLastHundred) {
    CPointerQueue<CTrajectoryFrame> queue;
    for (int i = 0; i < 150; ++i) queue.Push(new CTrajectoryFrame(i));
    ASSERT_EQ(queue.GetSize(), 100);
    EXPECT_EQ(queue.Latest()->frameNumber, 149);
    EXPECT_EQ(queue[queue.latestIndex]->frameNumber, 149);
    EXPECT_EQ(queue.Recent(99)->frameNumber, 50);
    EXPECT_EQ(queue.Recent(100), nullptr);
    // The slots are reused in a ring, so slot order is not frame order. The test marks the numbers
    // it finds and expects 50 to 149, whatever slot each one is in.
    std::vector<bool> seen(150, false);
    for (int i = 0; i < queue.GetSize(); ++i) seen[queue[i]->frameNumber] = true;
    for (int n = 0; n < 150; ++n) EXPECT_EQ(seen[n], n >= 50) << n;
}

TEST(TrajectoryFrameSet, CapturedFramesLinkEachMarkerToItsOwnTrajectory) {
    CTrajectoryFrameSet live;
    std::mt19937 rng(4);
    const float dt = 1.0f / 120.0f;
    for (int frame = 0; frame < 150; ++frame) {
        const std::vector<CMarker> markers = MovingMarkers(frame, dt, rng);
        live.StageFrame(frame, frame * dt, static_cast<int>(markers.size()), markers.data());
        live.CaptureStagedFrame(frame % 2 == 0);
    }
    ASSERT_EQ(live.GetSize(), 100);
    const CTrajectoryFrame* latest = live.Latest();
    ASSERT_EQ(latest->frameNumber, 149);
    // Follow every trajectory back to the oldest frame kept: the same source id
    // all the way, and the link ends there.
    for (int i = 0; i < latest->GetSize(); ++i) {
        const CTrajectoryPoint* p = latest->GetAt(i);
        ASSERT_TRUE(p->velocityValid);
        EXPECT_NEAR(p->velocity.x, 0.5f + 0.25f * (p->number - 100), 1e-3f);
        int steps = 0;
        // Exactly 99 steps join the 100 frames kept. More would mean that the oldest frame still
        // points at one that has left the ring.
        for (const CTrajectoryPoint* q = p; q->previous != nullptr; q = q->previous, ++steps) {
            ASSERT_EQ(q->previous->number, p->number);
            ASSERT_EQ(q->previous->next, q);
        }
        EXPECT_EQ(steps, 99);
    }
}

TEST(TrajectoryFrameSet, LabelRecentFramesMovesALabelToThePointTheSkeletonUsed) {
    CTrajectoryFrameSet live;
    std::mt19937 rng(8);
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<CMarker> markers = MovingMarkers(frame, 0.01f, rng);
        // Sorting by source number fixes the ids: source 100 gets id 1 and source 102 gets id 3 in
        // every frame.
        std::sort(markers.begin(), markers.end(),
                  [](const CMarker& a, const CMarker& b) { return a.number < b.number; });
        live.StageFrame(frame, frame * 0.01f, static_cast<int>(markers.size()), markers.data());
        live.CaptureStagedFrame(true);
    }
    CSkeleton skeleton(1);
    skeleton.CreateBones(36, 1.8f);
    CTrackMarker* marker = skeleton.bones[0]->AddTrackMarker(CMarker(1, 1, 0, CVector3()), 0, false);
    CMarker used(3, 102, 0, CVector3());

    // Frame 1: point 1 (source 100) wrongly carries the marker's label, from
    // frame 1 onwards.
    CTrajectoryFrame* frame1 = live.FindRecentFrame(1, 6);
    ASSERT_NE(frame1, nullptr);
    CTrajectoryPoint* wrong = frame1->FindByID(1);
    for (CTrajectoryPoint* p = wrong; p != nullptr; p = p->next) p->label = marker->id;

    marker->current.assigned = true;
    marker->current.frameMarkerId = 3;
    marker->current.frameMarker = &used;
    // The skeleton used point 3 in frame 1, so the label has to leave the wrong trajectory and go
    // to the right one in frames 1 and 2. Frame 0 comes before the labelled frame and is left
    // alone.
    live.LabelRecentFrames(1, skeleton.trackMarkers);

    CTrajectoryPoint* right = frame1->FindByID(3);
    ASSERT_EQ(right->number, 102u);
    for (CTrajectoryPoint* p = right; p != nullptr; p = p->next) EXPECT_EQ(p->label, marker->id);
    for (CTrajectoryPoint* p = wrong; p != nullptr; p = p->next) EXPECT_EQ(p->label, 0);
    EXPECT_EQ(right->previous->label, 0) << "earlier frames keep their labels";

    // A frame number outside the recent frames changes nothing.
    marker->current.frameMarkerId = 2;
    live.LabelRecentFrames(42, skeleton.trackMarkers);
    EXPECT_EQ(right->label, marker->id);
}

void RecordFrames(CTrajectoryFrameSet& set, int frames) {
    for (int f = 0; f < frames; ++f) {
        CTrajectoryFrame* frame = set.AppendFrame(f, f / 100.0f);
        const CMarker records[] = {Record(1, f * 0.01f, 1.0f, 0.0f, 0x00010001), Record(2, 1.0f)};
        // Even frames get both records and odd ones just the first, so the points per frame vary
        // and a reader that loses its place shows up.
        frame->AddMarkers(2 - f % 2, records);
        set.FlushToSpool(false);
    }
}

TEST(TrajectoryFrameSet, SpooledRecordingRoundTripsInOrder) {
    TarvexTest::TempFolder folder;
    const std::string path = folder.PathOf("take.spool");
    CTrajectoryFrameSet set;
    ASSERT_TRUE(set.OpenSpool(120.0f, path.c_str()));
    EXPECT_TRUE(set.IsRecording());
    EXPECT_EQ(set.frameRate, 120.0f);
    RecordFrames(set, 100);
    EXPECT_EQ(set.GetSize(), 0) << "the first batch went to the file";
    // The flush at the 200th frame empties the memory again, leaving the last 50 for CloseSpool to
    // write.
    RecordFrames(set, 150);
    EXPECT_EQ(set.GetSize(), 50);
    ASSERT_TRUE(set.CloseSpool());
    EXPECT_FALSE(set.IsRecording());

    // 250 frames alternate 2 and 1 points: 12 x 250 + 28 x 375 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 12u * 250 + 28u * 375);
    ASSERT_EQ(set.GetSize(), 250);
    EXPECT_EQ(set.capacity, 250);
    EXPECT_EQ(set.latestIndex, 249);
    for (int k = 0; k < 250; ++k) {
        const CTrajectoryFrame& frame = *set[k];
        // The second call starts again at 0, so frame numbers repeat from k = 100, whereas
        // frameIndex counts on through the whole recording.
        const int f = k < 100 ? k : k - 100;
        ASSERT_EQ(frame.frameNumber, f) << k;
        EXPECT_EQ(frame.time, f / 100.0f);
        ASSERT_EQ(frame.GetSize(), 2 - f % 2);
        EXPECT_EQ(frame[0]->label, 0x00010001);
        EXPECT_EQ(frame[0]->number, 1u);
        EXPECT_EQ(frame[0]->position.x, f * 0.01f);
        EXPECT_EQ(frame[0]->frameIndex, k);
    }
    set.Clear();
    EXPECT_EQ(set.GetSize(), 0);
}

TEST(TrajectoryFrameSet, RecordingWithoutPathKeepsEveryFrameInMemory) {
    CTrajectoryFrameSet set;
    // A null path records without a file. FlushToSpool then has to leave the frames in place, and
    // the limit of 100 live frames does not apply.
    ASSERT_TRUE(set.OpenSpool(100.0f, nullptr));
    RecordFrames(set, 250);
    EXPECT_EQ(set.GetSize(), 250);
    EXPECT_TRUE(set.CloseSpool());
    ASSERT_EQ(set.GetSize(), 250);
    for (int k = 0; k < 250; ++k) EXPECT_EQ(set[k]->frameNumber, k);
    EXPECT_EQ(set[249]->GetAt(0)->frameIndex, 249);
}

TEST(TrajectoryFrameSet, UnwritablePathRefusesAndChangesNothing) {
    CTrajectoryFrameSet set;
    ASSERT_TRUE(set.OpenSpool(100.0f, nullptr));
    RecordFrames(set, 3);
    EXPECT_FALSE(set.OpenSpool(50.0f, "/nonexistent-folder/take.spool"));
    EXPECT_EQ(set.GetSize(), 3);
    EXPECT_EQ(set.frameRate, 100.0f);
}

TEST(TrajectoryFrameSet, SpoolThatCannotBeReadBackIsReported) {
    TarvexTest::TempFolder folder;
    const std::string path = folder.PathOf("gone.spool");
    CTrajectoryFrameSet set;
    ASSERT_TRUE(set.OpenSpool(100.0f, path.c_str()));
    RecordFrames(set, 120);
    // At this point 100 frames are in the file and 20 in memory. With the name gone the batch
    // cannot be read back, and the set ends up empty, without the last 20 frames either.
    std::filesystem::remove(path);
    EXPECT_FALSE(set.CloseSpool());
    EXPECT_EQ(set.GetSize(), 0);
    EXPECT_FALSE(set.IsRecording());
}

// A spool file written by hand.
struct SpoolBytes {
    std::vector<unsigned char> bytes;
    template <typename T>
    SpoolBytes& Put(T value) {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof value);
        return *this;
    }
    SpoolBytes& Frame(int number, float time, int count) { return Put(number).Put(time).Put(count); }
    SpoolBytes& Point(int id, float x) { return Put(id).Put(0).Put(id + 100).Put(x).Put(1.0f).Put(0.0f).Put(0.024f); }
    SpoolBytes& Cut(std::size_t n) {
        bytes.resize(bytes.size() - n);
        return *this;
    }
};

struct DamagedSpool {
    const char* name;
    SpoolBytes file;
    bool readsWhole;
    std::vector<int> pointsPerFrame;
};

class DamagedSpoolTest : public ::testing::TestWithParam<DamagedSpool> {};

TEST_P(DamagedSpoolTest, KeepsWhatWasReadWholeAndReportsTheRest) {
    const DamagedSpool& c = GetParam();
    TarvexTest::TempFolder folder;
    const std::string path = folder.PathOf("damaged.spool");
    CTrajectoryFrameSet set;
    ASSERT_TRUE(set.OpenSpool(100.0f, path.c_str()));
    // The bytes go straight into the open file, past AppendFrame and FlushToSpool, so CloseSpool
    // has only them to read. data() of an empty vector may be null, hence the guard.
    if (!c.file.bytes.empty()) {
        ASSERT_EQ(std::fwrite(c.file.bytes.data(), 1, c.file.bytes.size(), set.spoolFile), c.file.bytes.size());
    }
    EXPECT_EQ(set.CloseSpool(), c.readsWhole);
    ASSERT_EQ(set.GetSize(), static_cast<int>(c.pointsPerFrame.size()));
    for (int k = 0; k < set.GetSize(); ++k) {
        ASSERT_EQ(set[k]->GetSize(), c.pointsPerFrame[k]) << "frame " << k;
        for (int i = 0; i < set[k]->GetSize(); ++i) EXPECT_EQ(set[k]->GetAt(i)->id, i + 1);
    }
}

// HeaderCutShort leaves 80 - 34 = 46 bytes: one whole frame of 40 and 6 bytes of the next header,
// so that frame is dropped. PointsCutShort leaves 91 of 96 bytes, and the third point has 23 of
// its 28, so two points are kept. A count beyond the file keeps what is there, while a negative
// count ends the reading and drops its own frame. A frame of 0 points is valid and still counts.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSpoolTest,
    ::testing::Values(
        DamagedSpool{"Empty", SpoolBytes{}, true, {}},
        DamagedSpool{"Whole", SpoolBytes{}.Frame(1, 0.0f, 2).Point(1, 0).Point(2, 1).Frame(2, 0.01f, 0), true, {2, 0}},
        DamagedSpool{"HeaderCutShort", SpoolBytes{}.Frame(1, 0.0f, 1).Point(1, 0).Frame(2, 0.01f, 1).Point(1, 0).Cut(34), false, {1}},
        DamagedSpool{"PointsCutShort", SpoolBytes{}.Frame(1, 0.0f, 3).Point(1, 0).Point(2, 1).Point(3, 2).Cut(5), false, {2}},
        DamagedSpool{"CountBeyondTheFile", SpoolBytes{}.Frame(1, 0.0f, 1000000000).Point(1, 0), false, {1}},
        DamagedSpool{"NegativeCount", SpoolBytes{}.Frame(1, 0.0f, 1).Point(1, 0).Frame(2, 0.0f, -5).Point(1, 0), false, {1}}),
    [](const ::testing::TestParamInfo<DamagedSpool>& info) { return std::string(info.param.name); });

}  // namespace
