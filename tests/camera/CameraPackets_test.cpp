/*
 * Drives a test camera with hand-built packets and recorded frame data, and checks the frames,
 * objects and health events that come out. A packet sent into the data pipe is decoded into a
 * frame from a fixed pool, shown to the modules and then to the listeners, and fetched with
 * NextFrame by the test, which has to release it. The replay tests use DecodeFrame instead and own
 * what they get. Two tests stand apart: one compares the grouping of segments with a slow
 * reference scan, the other counts heap allocations through replaced global operators.
 */
#include "camera/FrameData.h"
#include "tests/camera/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <vector>

// Counts the heap allocations made on the current thread while counting is on.
// (The replaced operators pair malloc with free; GCC cannot see that.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Both variables are per thread, so allocations made meanwhile by a camera's own threads or by the
// test runner's do not disturb the count.
thread_local bool gCountAllocations = false;
thread_local long gAllocations = 0;
}  // namespace

// malloc(0) may return null, which would look like exhausted memory here, so a request for 0 bytes
// is raised to 1. The default array and nothrow forms end up in this operator too and are counted
// with it.
void* operator new(std::size_t size) {
    if (gCountAllocations) ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form has to be replaced together with the plain one, because memory from malloc must
// go back through free whichever form the compiler picks.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using CameraLibrary::Frame;
using CameraLibrary::FrameData;
using TarvexTest::Bytes;
using TarvexTest::Concat;
using TarvexTest::FakeCameraManager;
using TarvexTest::MakePacket;
using TarvexTest::MakeStartedCamera;
using TarvexTest::ObjectPayload;
using TarvexTest::ObjectRecord;
using TarvexTest::RecordingListener;
using TarvexTest::RecordingModule;
using TarvexTest::SegmentRecord;
using TarvexTest::TestCamera;

// Gives each test its own started camera, so report counts begin anew and a changed delivery flag
// does not reach the next test.
class PacketDecodingTest : public ::testing::Test {
protected:
    void SetUp() override { camera = MakeStartedCamera(manager); }

    // Hands a packet to the camera as its data pipe would and returns the
    // delivered frame (one reference held by the test), or null.
    Frame* Deliver(Bytes packet) {
        // The pipe takes a writable buffer. The packet is passed by value, so the caller's bytes
        // stay as they were and can be delivered a second time.
        camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
        return camera->NextFrame();
    }
    // The count accumulates over the life of the camera. A test that provokes the same event in
    // several cases has to compare it with the value read before.
    int Reports(int code) { return camera->HealthMonitor().Event(code).reportCount; }

    // Declared before the camera and therefore destroyed after it, so the manager is still there
    // while the camera shuts down.
    FakeCameraManager manager;
    std::unique_ptr<TestCamera> camera;
};

TEST_F(PacketDecodingTest, EmptySegmentPacketGivesAnEmptyDeliveredFrame) {
    Frame* frame = Deliver(MakePacket(0, 0, 17, {}));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 0);
    EXPECT_EQ(frame->FrameID(), 17);
    EXPECT_FALSE(frame->IsCorrupt());
    EXPECT_EQ(frame->ObjectCount(), 0);
    EXPECT_DOUBLE_EQ(frame->TimeStamp(), 100.0);  // the manager's clock
    EXPECT_EQ(camera->LastFrameID(), 17);
    frame->Release();

    // The first half relies on empty frames being delivered by default. With the flag off the same
    // kind of packet is still accepted by the pipe, but nothing becomes ready.
    camera->SetDeliverEmptyFrames(false);
    EXPECT_EQ(Deliver(MakePacket(0, 0, 18, {})), nullptr);
}

// Run 10..14 and run 15..15 share no column; they join because a run touches its neighbour row up
// to one pixel beyond either end. Without that tolerance there would be two objects here.
TEST_F(PacketDecodingTest, DiagonallyTouchingRunsFormOneHalfResolutionObject) {
    // Half pixels: row 10 from 20 to 29 (pixels 10..14), row 11 from 30 to 31
    // (pixel 15). Weights 10 and 2, x-sums 490 and 122 in half pixels.
    Frame* frame = Deliver(
        MakePacket(0, 0, 1, Concat({SegmentRecord(10, 20, 29), SegmentRecord(11, 30, 31)})));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->SegmentCount(), 2);
    EXPECT_EQ(frame->Segment(0)->StartX(), 10);
    EXPECT_EQ(frame->Segment(0)->EndX(), 14);
    EXPECT_EQ(frame->Segment(1)->StartX(), 15);
    EXPECT_EQ(frame->Segment(1)->Length(), 1);
    ASSERT_EQ(frame->ObjectCount(), 1);
    CameraLibrary::FrameObject& object = *frame->Object(0);
    // The sums in half pixels are length x (start + end), which is twice the plain sum: 10 x (20 +
    // 29) = 490 and 2 x (30 + 31) = 122. Halving gives an XMoment that, divided by the doubled
    // weight of 24, yields pixels: 306 / 24 = 12.75.
    EXPECT_EQ(object.XMoment(), 306u);  // (490 + 122) / 2
    EXPECT_EQ(object.YMoment(), 244u);  // 2 x (10 x 10 + 2 x 11)
    EXPECT_EQ(object.Weight(), 24);
    // A scale of 4 turns the stored weight into pixels: 24 / 4 = 6, which is five pixels on row 10
    // and one on row 11.
    EXPECT_EQ(object.WeightScale(), 4);
    EXPECT_FLOAT_EQ(object.X(), 12.75f);
    EXPECT_FLOAT_EQ(object.Y(), 244.0f / 24.0f);
    EXPECT_FLOAT_EQ(object.Area(), 6.0f);
    EXPECT_EQ(object.Left(), 10);
    EXPECT_EQ(object.Right(), 15);
    EXPECT_EQ(object.Top(), 10);
    EXPECT_EQ(object.Bottom(), 11);
    frame->Release();
}

TEST_F(PacketDecodingTest, RunsJoinedThroughTheNextRowMergeIntoOneObject) {
    // Row 5: pixels 0..2 and 10..12; row 6: pixels 0..12 touching both; a
    // separate run on row 9.
    Frame* frame =
        Deliver(MakePacket(0, 0, 2,
                           Concat({SegmentRecord(5, 0, 5), SegmentRecord(5, 20, 25),
                                   SegmentRecord(6, 0, 25), SegmentRecord(9, 100, 103)})));
    ASSERT_NE(frame, nullptr);
    // The long run joins the object of the first run it touches and records one merge with the
    // object of the second. Applying that merge leaves the object on row 9, started third, at
    // index 1.
    EXPECT_EQ(frame->MergeCount(), 1);
    ASSERT_EQ(frame->ObjectCount(), 2);
    CameraLibrary::FrameObject& merged = *frame->Object(0);
    // x-sums 30 + 270 + 650, weights 6 + 6 + 26, rows 5, 5, 6.
    EXPECT_EQ(merged.XMoment(), 475u);
    // Each row number counts with its weight in half pixels, and the sum is doubled: 2 x (5 x 6 +
    // 5 x 6 + 6 x 26) = 432. Divided by the weight of 76 this puts the centre at about row 5.68.
    EXPECT_EQ(merged.YMoment(), 432u);
    EXPECT_EQ(merged.Weight(), 76);
    EXPECT_FLOAT_EQ(merged.X(), 6.25f);
    EXPECT_FLOAT_EQ(merged.Area(), 19.0f);
    EXPECT_EQ(merged.Left(), 0);
    EXPECT_EQ(merged.Right(), 12);
    // Merging has to splice the segment chains as well as add the sums; walking the chain shows
    // that no run of the absorbed object was lost.
    int chained = 0;
    for (auto* s = merged.FirstSegment(); s; s = s->Next()) ++chained;
    EXPECT_EQ(chained, 3);
    CameraLibrary::FrameObject& single = *frame->Object(1);
    EXPECT_FLOAT_EQ(single.X(), (100 + 103) / 4.0f);
    EXPECT_FLOAT_EQ(single.Y(), 9.0f);
    frame->Release();
}

TEST_F(PacketDecodingTest, ObjectAtTheStartMergedIntoALaterOneIsCompactedAway) {
    // Row 3 pixels 20..22 starts object 0; row 4 pixels 0..1 starts object 1;
    // row 4 pixels 18..19 joins object 0; row 5 pixels 0..21 touches object 1
    // first and then object 0, so object 0 is merged into object 1.
    Frame* frame = Deliver(MakePacket(0, 0, 3,
                                      Concat({SegmentRecord(3, 40, 45), SegmentRecord(4, 0, 3),
                                              SegmentRecord(4, 36, 39), SegmentRecord(5, 0, 43)})));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->ObjectCount(), 1);
    const CameraLibrary::FrameObject& object = *frame->Object(0);
    // The survivor was started second, so it has to move to index 0. A merged leftover at the
    // front would still make the count look right, which is why the flag and the weight are
    // checked as well.
    EXPECT_FALSE(object.IsMerged());
    // Weights 6 + 4 + 4 + 44 = 58 half pixels, doubled.
    EXPECT_EQ(object.Weight(), 116);
    int chained = 0;
    for (auto* s = object.FirstSegment(); s; s = s->Next()) ++chained;
    EXPECT_EQ(chained, 4);
    frame->Release();
}

TEST_F(PacketDecodingTest, ObjectPacketsMergeTheirRecords) {
    // Two records and one merge pair joining them: W, X and Y add up.
    Frame* frame = Deliver(MakePacket(
        0, 2, 4, ObjectPayload({ObjectRecord(100, 50, 10), ObjectRecord(300, 70, 20)}, {{1, 2}})));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 2);
    EXPECT_EQ(frame->MergeCount(), 1);
    ASSERT_EQ(frame->ObjectCount(), 1);
    const CameraLibrary::FrameObject& object = *frame->Object(0);
    // Record values are in mixed units: X is taken as it is, while Y and the weight are doubled.
    // So X is 100 + 300 = 400, Y is 2 x (50 + 70) = 240 and the weight is 2 x (10 + 20) = 60.
    EXPECT_EQ(object.XMoment(), 400u);
    EXPECT_EQ(object.YMoment(), 240u);
    EXPECT_EQ(object.Weight(), 60);
    EXPECT_FLOAT_EQ(object.X(), 400.0f / 60.0f);
    EXPECT_FLOAT_EQ(object.Y(), 4.0f);
    EXPECT_FLOAT_EQ(object.Area(), 15.0f);
    frame->Release();
}

// Areas follow from the record weights: a weight W is doubled and then divided by 4, so W = 4
// gives 2 pixels and W = 6 gives 3. A payload whose length does not match its two counts makes the
// frame corrupt and yields no objects; a bad index in a pair merely voids that pair.
TEST_F(PacketDecodingTest, ObjectPayloadCasesTable) {
    struct Case {
        const char* name;
        Bytes payload;
        bool corrupt;
        std::vector<float> areas;  // of the objects made, in order
    };
    // An X of 0xFFFFFF marks the record as saturated. Merging still removes the partner but leaves
    // the weight alone: the result has area 2 from W = 4, not 5 from 4 + 6.
    const Bytes saturated = ObjectRecord(0xFFFFFF, 8, 4);
    const std::vector<Case> cases = {
        {"length 28 for N = 2, M = 1",
         Concat({ObjectPayload({ObjectRecord(1, 1, 1), ObjectRecord(2, 2, 2)}, {{1, 2}}),
                 Bytes(4, 0)}),
         true,
         {}},
        {"shorter than the counts", Bytes{0x01}, true, {}},
        {"negative count",
         Concat({Bytes{0xFF, 0xFF, 0x00, 0x00}, ObjectRecord(1, 1, 1)}),
         true,
         {}},
        {"saturated record swallows without adding",
         ObjectPayload({saturated, ObjectRecord(20, 20, 6)}, {{1, 2}}),
         false,
         {2.0f}},
        {"pair with an index outside the list is skipped",
         ObjectPayload({ObjectRecord(10, 10, 2), ObjectRecord(20, 20, 6)}, {{1, 3}, {0, 2}}),
         false,
         {1.0f, 3.0f}},
        {"chained merges resolve to the root",
         ObjectPayload({ObjectRecord(10, 10, 2), ObjectRecord(20, 20, 4), ObjectRecord(30, 30, 6)},
                       {{1, 2}, {2, 3}}),
         false,
         {6.0f}},
        {"merged-into link outside the list",
         ObjectPayload({ObjectRecord(10, 10, 2), TarvexTest::MergedObjectRecord(9)}, {{2, 1}}),
         false,
         {1.0f}},
        {"a pair of one record with itself",
         ObjectPayload({ObjectRecord(10, 10, 2)}, {{1, 1}}),
         false,
         {1.0f}},
    };
    // Corrupt frames are withheld otherwise, and the first three cases would then have no frame to
    // look at.
    camera->SetDeliverCorruptFrames(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame* frame = Deliver(MakePacket(0, 2, 9, c.payload));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->IsCorrupt(), c.corrupt);
        ASSERT_EQ(frame->ObjectCount(), static_cast<int>(c.areas.size()));
        for (size_t i = 0; i < c.areas.size(); ++i)
            EXPECT_FLOAT_EQ(frame->Object(static_cast<int>(i))->Area(), c.areas[i]);
        frame->Release();
    }
}

// With a weight of 1, record i has its centre at (2i + 2) / 2 = i + 1, so each position tells
// which record it came from. Index 1999 at 2000 shows that the first 2000 records were kept, in
// order, and the last five dropped.
TEST_F(PacketDecodingTest, ObjectRecordsBeyondTheLimitAreIgnored) {
    std::vector<Bytes> records;
    for (int i = 0; i < 2005; ++i) records.push_back(ObjectRecord(2 * i + 2, 1, 1));
    Frame* frame = Deliver(MakePacket(0, 2, 5, ObjectPayload(records, {})));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->ObjectCount(), 2000);
    EXPECT_FLOAT_EQ(frame->Object(1999)->X(), 2000.0f);
    // Five records are over the limit, but the packet raises one report, not one per record.
    EXPECT_EQ(Reports(7), 1);
    EXPECT_STREQ(camera->HealthMonitor().Event(7).text, "Object Overflow");
    frame->Release();
}

TEST_F(PacketDecodingTest, TooManySegmentsAreCutAtTheLimit) {
    std::vector<Bytes> records;
    // Single pixels four columns apart on every second row: no two touch.
    for (int i = 0; i < 4010; ++i)
        records.push_back(SegmentRecord((i / 100) * 2, (i % 100) * 8, (i % 100) * 8 + 1));
    Frame* frame = Deliver(MakePacket(0, 0, 5, Concat(records)));
    ASSERT_NE(frame, nullptr);
    // Two limits act one after the other: 10 of the 4010 records are cut, then the 4000 remaining
    // runs would start 4000 objects and stop at 2000. Segments without an object still count in
    // the frame.
    EXPECT_EQ(frame->SegmentCount(), 4000);
    EXPECT_EQ(frame->ObjectCount(), 2000);  // 4000 separate runs; objects stop at 2000
    EXPECT_EQ(Reports(6), 1);
    EXPECT_EQ(Reports(7), 1);
    frame->Release();
}

TEST_F(PacketDecodingTest, PartialFinalSegmentRecordReadsMissingBytesAsZero) {
    Bytes payload = Concat({SegmentRecord(2, 10, 13), Bytes{0x03, 0x00, 0x04}});
    Frame* frame = Deliver(MakePacket(0, 0, 6, payload));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->SegmentCount(), 2);
    // The three bytes give row 3, start 0 and end 4 in half pixels, which is pixel 2. The missing
    // byte counts as zero and adds nothing to them, so the cut record passes as an ordinary run.
    EXPECT_EQ(frame->Segment(1)->Y(), 3);
    EXPECT_EQ(frame->Segment(1)->StartX(), 0);
    EXPECT_EQ(frame->Segment(1)->EndX(), 2);
    frame->Release();
}

// Records that cannot describe anything in a 640 x 480 frame are dropped with
// "Invalid Packet Received"; the good records of the same packet still count.
TEST_F(PacketDecodingTest, ImpossibleRecordsAreDroppedWithAnEvent) {
    struct Case {
        const char* name;
        Bytes packet;
    };
    // Half pixels 4 to 9 are three pixels. The usable object record in the last case has weight 6,
    // which is three pixels too, so one area bound serves the whole table.
    const Bytes good = SegmentRecord(1, 4, 9);
    // Each bad value sits outside the frame or has no extent: row 480 is the first below the
    // image, half pixel 1290 is column 645, and a weight of 0 would leave nothing to divide the
    // moments by. The bad record comes first in some cases and last in others, to show that
    // decoding goes on after it.
    const std::vector<Case> cases = {
        {"segment ending before it starts", MakePacket(0, 0, 1, Concat({SegmentRecord(20, 30, 10), good}))},
        {"partial record read as a reversed run", MakePacket(0, 0, 1, Concat({good, Bytes{0x03, 0x04}}))},
        {"segment below the last row", MakePacket(0, 0, 1, Concat({good, SegmentRecord(480, 4, 9)}))},
        {"segment past the last column", MakePacket(0, 0, 1, Concat({SegmentRecord(3, 1270, 1290), good}))},
        {"object record without width",
         MakePacket(0, 2, 1, ObjectPayload({ObjectRecord(40, 256, 0), ObjectRecord(20, 20, 6)}, {}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Reports(2);
        Frame* frame = Deliver(c.packet);
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(frame->IsCorrupt());
        EXPECT_EQ(Reports(2), before + 1);
        EXPECT_STREQ(camera->HealthMonitor().Event(2).text, "Invalid Packet Received");
        ASSERT_EQ(frame->ObjectCount(), 1);
        EXPECT_TRUE(std::isfinite(frame->Object(0)->X()));
        EXPECT_TRUE(std::isfinite(frame->Object(0)->Y()));
        // A dropped record must leave no trace in the object that stays: anything above 3 pixels
        // would mean that part of it had been added.
        EXPECT_LE(frame->Object(0)->Area(), 3.0f);
        for (int i = 0; i < frame->SegmentCount(); ++i) {
            EXPECT_LE(frame->Segment(i)->StartX(), frame->Segment(i)->EndX());
            EXPECT_LT(frame->Segment(i)->EndX(), 640);
            EXPECT_LT(frame->Segment(i)->Y(), 480);
        }
        frame->Release();
    }
}

// Delivers each damaged packet twice, first with corrupt frames withheld and then with them
// wanted. The events are compared after the first delivery, since the second raises them again. A
// good packet follows each case and shows that the damage did not carry over.
TEST_F(PacketDecodingTest, DamagedPacketsRaiseTheirEventsAndTheStreamGoesOn) {
    struct Case {
        const char* name;
        Bytes packet;
        std::vector<std::pair<int, const char*>> events;
        int type;  // of the corrupt frame delivered when corrupt frames are wanted
    };
    Bytes badHeader = MakePacket(0, 0, 1, {});
    badHeader[2] ^= 0x01;
    Bytes badFooter = MakePacket(0, 0, 1, SegmentRecord(1, 1, 2));
    // The byte six from the end is covered by the footer check but not by the header check, so
    // event 4 is raised here and not event 3.
    badFooter[badFooter.size() - 6] ^= 0x40;
    // Type 101 stands for a packet that failed as a whole. The grayscale packet passes its checks
    // and fails on its size later, so the corrupt frame keeps type 1. Eleven bytes are one short
    // of the smallest packet, which has 12.
    const std::vector<Case> cases = {
        {"bad header",
         badHeader,
         {{3, "Packet Header CRC Fail"}, {2, "Invalid Packet Received"}},
         101},
        {"bad footer",
         badFooter,
         {{4, "Packet Footer CRC Fail"}, {2, "Invalid Packet Received"}},
         101},
        {"eleven bytes", Bytes(11, 0), {{2, "Invalid Packet Received"}}, 101},
        {"three bytes", Bytes{1, 2, 3}, {{2, "Invalid Packet Received"}}, 0},
        {"grayscale of the wrong size",
         MakePacket(0, 1, 1, Bytes(640 * 480 - 1, 9)),
         {{5, "Grayscale Packet Size Fail"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> before;
        for (auto [code, text] : c.events) before.push_back(Reports(code));
        camera->SetDeliverCorruptFrames(false);
        EXPECT_EQ(Deliver(c.packet), nullptr);
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(Reports(c.events[i].first), before[i] + 1);
            EXPECT_STREQ(camera->HealthMonitor().Event(c.events[i].first).text, c.events[i].second);
        }
        camera->SetDeliverCorruptFrames(true);
        Frame* corrupt = Deliver(c.packet);
        ASSERT_NE(corrupt, nullptr);
        EXPECT_TRUE(corrupt->IsCorrupt());
        EXPECT_EQ(corrupt->FrameType(), c.type);
        EXPECT_EQ(corrupt->ObjectCount(), 0);
        corrupt->Release();
        // The next good packet decodes as usual.
        Frame* good = Deliver(MakePacket(0, 0, 42, SegmentRecord(1, 4, 9)));
        ASSERT_NE(good, nullptr);
        EXPECT_EQ(good->FrameID(), 42);
        EXPECT_EQ(good->ObjectCount(), 1);
        good->Release();
    }
}

TEST_F(PacketDecodingTest, NoFooterCheckWhenTheHeaderSaysSo) {
    // Bit 0x80 in the type byte switches the footer check off. The flipped byte is at the same
    // place as in the bad footer case above, yet the segment is decoded normally.
    Bytes packet = MakePacket(0, 0x80, 7, SegmentRecord(1, 4, 9));
    packet[packet.size() - 6] ^= 0xFF;
    Frame* frame = Deliver(packet);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->IsCorrupt());
    EXPECT_EQ(frame->ObjectCount(), 1);
    frame->Release();
}

TEST_F(PacketDecodingTest, GrayscaleAndPrecisionHeadersDecode) {
    Bytes pixels(640 * 480);
    // The pattern repeats every 251 bytes, which does not divide the row length: 640 leaves a
    // remainder of 138, so neighbouring rows differ and a shift by whole rows would be noticed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
    Frame* frame = Deliver(MakePacket(3, 1, 8, pixels));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 1);
    ASSERT_EQ(frame->ImageDataSize(), 640 * 480);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), frame->ImageData()));
    frame->Release();
    EXPECT_EQ(camera->Byte0Flags(), 8 + 4);

    Frame* precision = Deliver(MakePacket(0, 4, 0x01, {0x02, 0x03, 0x04}));
    ASSERT_NE(precision, nullptr);
    EXPECT_EQ(precision->FrameType(), 4);
    // For this type the number comes from the three payload bytes, highest first. The 0x01 given
    // as the packet's frame number leaves no trace in it.
    EXPECT_EQ(precision->FrameID(), 0x020304);
    precision->Release();
}

// Neither type delivers anything, so the test has no frame to release. With ten frames in the
// pool, 25 packets of one type would run it dry if each kept its frame, and event 9 would show
// that.
TEST_F(PacketDecodingTest, DroppedTypesReturnTheirPoolFrame) {
    for (int i = 0; i < 25; ++i) EXPECT_EQ(Deliver(MakePacket(0, 5, i, {})), nullptr);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(Deliver(MakePacket(0, 9, i, {})), nullptr);
    EXPECT_EQ(Reports(9), 0);  // every pool frame came back
}

TEST_F(PacketDecodingTest, FullPoolReportsOverflowToListenersThenModules) {
    std::vector<std::string> log;
    RecordingModule module("module", &log);
    RecordingListener listener(&log);
    camera->AttachModule(&module);
    camera->AddListener(&listener);
    Bytes packet = MakePacket(0, 0, 1, {});
    // Nobody fetches these frames, so the ten packets use up the whole pool and the next one finds
    // no free frame.
    for (int i = 0; i < 10; ++i)
        camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    log.clear();
    camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    // On overflow the listeners are told before the modules, the reverse of the order for a
    // delivered frame.
    EXPECT_EQ(log, (std::vector<std::string>{"listener:Overflow", "module:Overflow"}));
    EXPECT_EQ(Reports(9), 1);
    EXPECT_STREQ(camera->HealthMonitor().Event(9).text, "Frame Queue Overflow");

    // A frame released twice gives its slot back once: one more packet fits,
    // the next overflows again.
    Frame* frame = camera->NextFrame();
    ASSERT_NE(frame, nullptr);
    frame->Release();
    frame->Release();
    camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    // If the second Release had put the same slot on the free stack again, this packet and the one
    // after it would both fit and write into one frame.
    EXPECT_EQ(Reports(9), 1);
    camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    EXPECT_EQ(Reports(9), 2);
    // The module and the listener are locals and die before the camera does, so the camera must
    // let go of them first. The other tests end the same way.
    camera->DetachModule(&module);
    camera->RemoveListener(&listener);
}

// Each callback lets a second thread take the other group's lock and waits up to five seconds for
// it. Holding both locks at once could deadlock an application whose callback waits for a thread
// that adds a listener or locks the modules.
TEST_F(PacketDecodingTest, ModulesSeeEachFrameBeforeListenersWithTheLocksApart) {
    std::vector<std::string> log;
    struct LockProbe : RecordingModule {
        using RecordingModule::RecordingModule;
        bool OnFrame(CameraLibrary::Camera* camera, Frame* frame) override {
            // The listener lock must be free while modules run.
            auto other = std::async(std::launch::async, [camera] {
                RecordingListener dummy(nullptr);
                camera->AddListener(&dummy);
                camera->RemoveListener(&dummy);
            });
            listenerLockFree = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            return RecordingModule::OnFrame(camera, frame);
        }
        bool listenerLockFree = false;
    };
    struct ProbeListener : RecordingListener {
        ProbeListener(std::vector<std::string>* log, CameraLibrary::Camera* camera)
            : RecordingListener(log), camera(camera) {}
        void OnFrameAvailable() override {
            auto other = std::async(std::launch::async, [this] {
                camera->LockModules();
                camera->UnlockModules();
            });
            moduleLockFree = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            RecordingListener::OnFrameAvailable();
        }
        CameraLibrary::Camera* camera;
        bool moduleLockFree = false;
    };
    LockProbe first("first", &log);
    RecordingModule second("second", &log);
    ProbeListener listener(&log, camera.get());
    camera->AttachModule(&first);
    camera->AttachModule(&second);
    camera->AddListener(&listener);
    log.clear();
    Frame* frame = Deliver(MakePacket(0, 0, 1, SegmentRecord(1, 4, 9)));
    ASSERT_NE(frame, nullptr);
    frame->Release();
    // The modules are called in two full rounds, Preview for all of them and then OnFrame for all
    // of them, in the order they were attached. The listener hears of the frame after that.
    EXPECT_EQ(log, (std::vector<std::string>{"first:Preview", "second:Preview", "first:OnFrame",
                                             "second:OnFrame", "listener:Available"}));
    EXPECT_TRUE(first.listenerLockFree);
    EXPECT_TRUE(listener.moduleLockFree);
    camera->RemoveListener(&listener);
    camera->DetachModule(&second);
    camera->DetachModule(&first);
}

TEST_F(PacketDecodingTest, AModuleThatKeepsAFrameHidesItFromListeners) {
    std::vector<std::string> log;
    RecordingModule keeper("keeper", &log, /*keepFrames=*/true);
    RecordingModule other("other", &log);
    RecordingListener listener(&log);
    camera->AttachModule(&keeper);
    camera->AttachModule(&other);
    camera->AddListener(&listener);
    log.clear();
    // Keeping a frame does not stop the round: the second module still gets its OnFrame. The frame
    // just never becomes ready, so the listener stays silent and NextFrame has nothing to return.
    EXPECT_EQ(Deliver(MakePacket(0, 0, 1, SegmentRecord(1, 4, 9))), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"keeper:Preview", "other:Preview", "keeper:OnFrame",
                                             "other:OnFrame"}));
    ASSERT_EQ(keeper.kept.size(), 1u);
    // The one reference left is the keeper's; the camera has given up its own.
    EXPECT_EQ(keeper.kept[0]->RefCount(), 1);
    camera->RemoveListener(&listener);
    camera->DetachModule(&other);
    camera->DetachModule(&keeper);
}

TEST_F(PacketDecodingTest, DataTapShowsRawTrafficOnlyWhenOn) {
    std::vector<std::string> log;
    RecordingModule module("tap", &log);
    camera->AttachModule(&module);
    Bytes packet = MakePacket(0, 0, 1, {});
    camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    Bytes reply = {0x00, 0x20, 1};
    camera->OnCommandPipeData(reply.data(), 3);
    for (const std::string& entry : log) EXPECT_EQ(entry.find("Incoming"), std::string::npos);

    camera->SetDataTap(true);
    log.clear();
    camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    camera->OnCommandPipeData(reply.data(), 3);
    // The number is the length in bytes: 12 for a packet without payload, 3 for the reply. Raw
    // data is shown ahead of the decoding, so it comes before the Preview entry of the same
    // packet.
    EXPECT_EQ(log.front(), "tap:Incoming12");
    EXPECT_EQ(log.back(), "tap:IncomingCommand3");
    camera->DetachModule(&module);
}

TEST(CommandPipe, FrameRangeCodesAreDecodedAsFrameData) {
    FakeCameraManager manager;
    struct CountingCamera : TestCamera {
        // The command thread must end before the counter and the override go away, hence the call
        // in this destructor and not just in the base class.
        ~CountingCamera() override { StopCommandThread(); }
        void ProcessFramePacket(unsigned char* buffer, int length) override {
            ++packets;
            TestCamera::ProcessFramePacket(buffer, length);
        }
        std::atomic<int> packets{0};
    };
    CountingCamera camera;
    // The second byte is the code. 0x15 lies in the frame range and reaches ProcessFramePacket,
    // 0x05 does not, and a single byte has no code to look at.
    Bytes frameData = MakePacket(0, 0x15, 3, {});
    camera.OnCommandPipeData(frameData.data(), static_cast<int>(frameData.size()));
    EXPECT_EQ(camera.packets, 1);
    Bytes ignored = {0x00, 0x05, 0x01, 0x02};
    camera.OnCommandPipeData(ignored.data(), 4);
    Bytes tooShort = {0x10};
    camera.OnCommandPipeData(tooShort.data(), 1);
    EXPECT_EQ(camera.packets, 1);
}

TEST_F(PacketDecodingTest, StoppedCameraDecodesNothing) {
    camera->Stop(true);
    ASSERT_FALSE(camera->IsStarted());
    EXPECT_EQ(Deliver(MakePacket(0, 0, 1, {})), nullptr);
}

// A frame the application still holds is not handed out again after the
// pool's reset (a camera's re-initialisation): the camera's receive thread
// wrote into the core's latest frame while the frame worker read it. It is
// free again once released.
TEST_F(PacketDecodingTest, AHeldFrameIsNotReusedAfterThePoolReset) {
    Frame* held = Deliver(MakePacket(0, 0, 1, {}));
    ASSERT_NE(held, nullptr);
    // The reset happens while the test still holds its reference. The pool has to leave that slot
    // out until the matching Release.
    camera->ResetFramePool();
    // Three times the pool size is enough for a slot wrongly marked free to come up. The IDs start
    // at 2, so an ID of 1 afterwards means that the held frame was not overwritten.
    for (int i = 0; i < 3 * CameraLibrary::Camera::kFramePoolSize; ++i) {
        Frame* frame = Deliver(MakePacket(0, 0, 2 + i, {}));
        ASSERT_NE(frame, nullptr) << i;
        EXPECT_NE(frame, held) << i;
        frame->Release();
    }
    EXPECT_EQ(held->FrameID(), 1) << "written while held";
    held->Release();
    Frame* next = Deliver(MakePacket(0, 0, 99, {}));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next, held) << "the released frame is free again (on top of the free stack)";
    next->Release();
}

TEST_F(PacketDecodingTest, AttachingAModuleEmptiesTheReadyRing) {
    std::vector<std::string> log;
    RecordingModule module("late", &log);
    Bytes packet = MakePacket(0, 0, 1, {});
    for (int i = 0; i < 3; ++i)
        camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    camera->AttachModule(&module);
    // Attaching twice must register the module once, otherwise the frame below would be logged
    // twice. The first call also returned the three unread frames to the pool.
    camera->AttachModule(&module);
    EXPECT_EQ(camera->NextFrame(), nullptr);
    log.clear();
    Frame* frame = Deliver(packet);
    ASSERT_NE(frame, nullptr);
    frame->Release();
    EXPECT_EQ(std::count(log.begin(), log.end(), "late:OnFrame"), 1);
    camera->DetachModule(&module);
    camera->DetachModule(&module);
    EXPECT_EQ(std::count(log.begin(), log.end(), "late:Detach"), 1);
    // All ten frames are free again.
    for (int i = 0; i < 10; ++i)
        camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    // Ten packets just fit. Had the three discarded frames been lost, only seven slots would be
    // left and the eighth packet would overflow.
    EXPECT_EQ(Reports(9), 0);
}

// Once warmed up, the path from the pipe to Release must work within existing buffers. Both
// streams are built before counting starts, and the counter is read after it stops, so the test's
// own allocations stay out of the result.
TEST_F(PacketDecodingTest, DecodingAllocatesNothingPerFrame) {
    // 200 objects of two runs each, in raster order: 10 bands of 20.
    std::vector<Bytes> runs, records;
    // In pixels, run k covers 20k to 20k + 2 on the first row and 20k + 1 to 20k + 3 on the next,
    // so the two overlap. The third row of each band is empty and keeps the bands apart.
    for (int band = 0; band < 10; ++band) {
        for (int k = 0; k < 20; ++k) runs.push_back(SegmentRecord(band * 3, k * 40, k * 40 + 5));
        for (int k = 0; k < 20; ++k)
            runs.push_back(SegmentRecord(band * 3 + 1, k * 40 + 2, k * 40 + 7));
    }
    // There are 201 records, and the one merge pair in the packet brings them down to the 200
    // objects expected of both packets.
    for (int i = 0; i < 201; ++i) records.push_back(ObjectRecord(1000 + i, 500 + i, 10));
    const std::vector<Bytes> streams[] = {
        {MakePacket(0, 0, 1, Concat(runs)), MakePacket(0, 2, 2, ObjectPayload(records, {{1, 2}}))},
        {MakePacket(0, 1, 3, Bytes(640 * 480, 7))},
    };
    for (std::vector<Bytes> stream : streams) {
        auto deliverAll = [&] {
            for (Bytes& packet : stream) {
                camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
                Frame* frame = camera->NextFrame();
                ASSERT_NE(frame, nullptr);
                if (frame->FrameType() != 1) {
                    EXPECT_EQ(frame->ObjectCount(), 200);
                }
                frame->Release();
            }
        };
        // One pass is enough because a released frame goes on top of the free stack, so the next
        // packet gets the same slot with its buffer already in place.
        deliverAll();  // warm-up: the image buffer of the pool slot
        gAllocations = 0;
        gCountAllocations = true;
        for (int round = 0; round < 20; ++round) deliverAll();
        gCountAllocations = false;
        EXPECT_EQ(gAllocations, 0);
    }
}

// ---- the replay path ----

TEST_F(PacketDecodingTest, RecordedObjectsReplayIntoAFrameForTheCaller) {
    Frame* source =
        Deliver(MakePacket(0, 2, 33,
                           ObjectPayload({ObjectRecord(100, 50, 10), ObjectRecord(1000, 300, 25),
                                          ObjectRecord(30, 12, 3)},
                                         {})));
    ASSERT_NE(source, nullptr);
    FrameData record;
    record.FromFrame(*source, FrameData::Options{true, true});
    // Set after FromFrame, so that the replayed frame must carry the record's time and not the
    // clock value of the source.
    record.SetTimeStamp(12.5);
    record.SetCameraID(5);
    // The source goes back to the pool before the replay, so the new frame has to be built from
    // the record alone.
    source->Release();

    std::unique_ptr<Frame> frame(camera->DecodeFrame(record));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 2);
    EXPECT_EQ(frame->FrameID(), 33);
    EXPECT_DOUBLE_EQ(frame->TimeStamp(), 12.5);
    ASSERT_EQ(frame->ObjectCount(), 3);
    // Expected positions are X / 2W and Y / W of the records: 100 / 20 = 5 and 50 / 10 = 5, then
    // 1000 / 50 = 20 and 300 / 25 = 12. The tolerance allows for coordinates rounded in recording.
    EXPECT_NEAR(frame->Object(0)->X(), 5.0, 1.0 / 4096);
    EXPECT_NEAR(frame->Object(0)->Y(), 5.0, 1.0 / 4096);
    EXPECT_NEAR(frame->Object(1)->X(), 20.0, 1.0 / 4096);
    EXPECT_NEAR(frame->Object(1)->Y(), 12.0, 1.0 / 4096);
    EXPECT_EQ(frame->Object(1)->OwnerFrame(), frame.get());
    EXPECT_TRUE(camera->HasCameraID());
    // Not offered to listeners or kept in the pool.
    EXPECT_EQ(camera->NextFrame(), nullptr);
}

TEST_F(PacketDecodingTest, RecordedRawPacketsReplayThroughTheDecoders) {
    FrameData record;
    Bytes packet = MakePacket(0, 0, 44, SegmentRecord(10, 20, 29));
    record.SetData(packet.data(), static_cast<int>(packet.size()));
    // Kind 2 marks the data as a raw packet, which goes through the same decoders as live data.
    // The record is used again below with other bytes and the same kind.
    record.SetKind(2);
    record.SetTimeStamp(3.0);
    // In pooled mode the frame comes out of NextFrame and must be released, unlike the frames from
    // DecodeFrame, which the caller deletes.
    camera->ProcessFrameData(record, /*pooled=*/true);
    Frame* frame = camera->NextFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameID(), 44);
    EXPECT_EQ(frame->ObjectCount(), 1);
    EXPECT_DOUBLE_EQ(frame->TimeStamp(), 3.0);
    frame->Release();

    Bytes mjpeg = MakePacket(0, 7, 45, Bytes(20, 1));
    record.SetData(mjpeg.data(), static_cast<int>(mjpeg.size()));
    std::unique_ptr<Frame> typed(camera->DecodeFrame(record));
    ASSERT_NE(typed, nullptr);
    // Packet type 7 becomes frame type 6: the two numberings are not the same.
    EXPECT_EQ(typed->FrameType(), 6);

    Bytes damaged = packet;
    damaged[2] ^= 1;
    record.SetData(damaged.data(), static_cast<int>(damaged.size()));
    // Replay follows the same delivery flag as the live path: null while corrupt frames are not
    // wanted, a type 101 frame once they are.
    EXPECT_EQ(camera->DecodeFrame(record), nullptr);
    camera->SetDeliverCorruptFrames(true);
    std::unique_ptr<Frame> corrupt(camera->DecodeFrame(record));
    ASSERT_NE(corrupt, nullptr);
    EXPECT_TRUE(corrupt->IsCorrupt());
    EXPECT_EQ(corrupt->FrameType(), 101);
}


// The grouping of a frame's segments into objects, as the plain definition
// states it: each segment looks at every segment of the row before; the first
// touching one's object takes it, every further one's object is recorded as a
// merge. Objects and merges are given as indexes.
struct Grouping {
    std::vector<int> objectOf;  // per segment, -1 for none
    std::vector<int> nextOf;    // per segment, the next segment of its object, -1 at the end
    std::vector<std::pair<int, int>> merges;
    int objects = 0;
};

Grouping GroupByWholeRowScan(const std::vector<std::array<int, 3>>& segments) {  // row, start, end
    Grouping g;
    const int n = static_cast<int>(segments.size());
    g.objectOf.assign(n, -1);
    g.nextOf.assign(n, -1);
    // Holds the last segment of each object by object index, so a new segment can be appended to
    // the chain without walking it.
    std::vector<int> lastOf;
    int currentFirst = 0, previousFirst = -1;
    for (int i = 0; i < n; ++i) {
        const auto [row, start, end] = segments[i];
        // Only a higher row opens a new block. A run from an earlier row stays in the current
        // block and is scanned with it when the next row looks back.
        if (row > segments[currentFirst][0]) {
            previousFirst = currentFirst;
            currentFirst = i;
        }
        int joined = -1;
        // The block before must be the row directly above. After a skipped row nothing can touch,
        // and every run of the new row starts afresh.
        if (previousFirst >= 0 && segments[previousFirst][0] + 1 == row) {
            for (int k = previousFirst; k < currentFirst; ++k) {
                const auto [qRow, qStart, qEnd] = segments[k];
                // Runs 10..14 and 15..15 touch, since 15 <= 14 + 1 and 15 >= 10 - 1; with 16..16
                // they would not. A run left without an object by the limit cannot pass one on.
                if (!(start <= qEnd + 1 && end >= qStart - 1) || g.objectOf[k] < 0) continue;
                if (joined < 0) {
                    joined = g.objectOf[k];
                    g.objectOf[i] = joined;
                    g.nextOf[lastOf[joined]] = i;
                    lastOf[joined] = i;
                } else if (g.merges.size() < static_cast<std::size_t>(Frame::kMaxMerges)) {
                    // Pairs are recorded as met, with no check for repeats: if two runs above
                    // already share the object that was joined, the pair names that object twice.
                    // The camera's list has to match this too.
                    g.merges.emplace_back(joined, g.objectOf[k]);
                }
            }
        }
        // Beyond the limit a segment keeps -1 and starts nothing, but it stays in the list and
        // later rows still pass over it.
        if (joined < 0 && g.objects < Frame::kMaxObjects) {
            g.objectOf[i] = g.objects++;
            lastOf.push_back(i);
        }
    }
    return g;
}

// Rows in order, each of 1 to 60 runs: mostly in column order and apart, some
// rows shuffled or overlapping, some rows skipped or repeated further down.
TEST_F(PacketDecodingTest, SegmentGroupingEqualsTheWholeRowScan) {
    // The seed is fixed, so a failing round number leads back to the same input on the next run.
    std::mt19937 rng(4242);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto frame = std::make_unique<Frame>();
    for (int round = 0; round < 400; ++round) {
        std::vector<std::array<int, 3>> segments;
        int row = pick(0, 3);
        // The limit of 3000 is tested between rows, and a row adds at most 61 runs, so a round
        // stays below the 4000 segments that a frame takes.
        while (segments.size() < 3000 && row < 600) {
            const int runs = pick(0, 4) == 0 ? 1 : pick(1, 60);
            const int shape = pick(0, 9);  // 0: shuffled, 1: overlapping, else in order
            std::vector<std::array<int, 3>> line;
            int x = pick(0, 6);
            for (int r = 0; r < runs && x < 1000; ++r) {
                const int length = pick(1, 9);
                line.push_back({row, x, x + length - 1});
                // In the overlapping shape the next run may start up to 3 columns before the
                // current one. Otherwise the gap is 0 to 4 columns, and a gap of 0 makes two runs
                // of one row adjoin without being joined.
                x += shape == 1 ? pick(-3, length + 2) : length + pick(0, 4);
                if (x < 0) x = 0;
            }
            if (shape == 0) std::shuffle(line.begin(), line.end(), rng);
            segments.insert(segments.end(), line.begin(), line.end());
            if (pick(0, 20) == 0) segments.push_back({row - pick(1, 3), pick(0, 50), pick(50, 60)});
            row += pick(0, 6) == 0 ? 2 : 1;
        }
        frame->Reset();
        frame->SetFrameType(0);
        for (std::size_t i = 0; i < segments.size(); ++i)
            frame->Segment(static_cast<int>(i))->Set(segments[i][1], segments[i][0], segments[i][2]);
        frame->SetSegmentCount(static_cast<int>(segments.size()));
        // Called directly, without the packet decoder and its range checks, so columns past 640
        // and rows past 480 can be used here.
        camera->BuildObjectsFromSegments(frame.get());

        const Grouping expected = GroupByWholeRowScan(segments);
        // At this stage merges are recorded but not yet applied, so the count includes objects
        // that a merge would later absorb.
        ASSERT_EQ(frame->ObjectCount(), expected.objects) << "round " << round;
        ASSERT_EQ(frame->MergeCount(), static_cast<int>(expected.merges.size())) << "round " << round;
        // Turns a pointer into its index by distance from the first element, which works because
        // the frame keeps its objects, and likewise its segments, in one array.
        auto objectIndex = [&](const CameraLibrary::FrameObject* o) {
            return o ? static_cast<int>(o - frame->Object(0)) : -1;
        };
        auto segmentIndex = [&](const CameraLibrary::FrameSegment* s) {
            return s ? static_cast<int>(s - frame->Segment(0)) : -1;
        };
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const CameraLibrary::FrameSegment* s = frame->Segment(static_cast<int>(i));
            ASSERT_EQ(objectIndex(s->object), expected.objectOf[i]) << "round " << round << " segment " << i;
            ASSERT_EQ(segmentIndex(s->next), expected.nextOf[i]) << "round " << round << " segment " << i;
        }
        for (std::size_t m = 0; m < expected.merges.size(); ++m) {
            const auto* merge = frame->Merge(static_cast<int>(m));
            ASSERT_EQ(std::make_pair(objectIndex(merge->a), objectIndex(merge->b)), expected.merges[m])
                << "round " << round << " merge " << m;
        }
    }
}

TEST_F(PacketDecodingTest, InjectedSegmentFramesGetTheirObjectsBuilt) {
    std::vector<std::string> log;
    RecordingListener listener(&log);
    camera->AddListener(&listener);
    auto source = std::make_unique<Frame>();
    source->Reset();
    source->SetFrameType(0);
    source->SetFrameID(77);
    source->Segment(0)->Set(10, 3, 14);
    source->Segment(1)->Set(12, 4, 13);
    source->SetSegmentCount(2);
    // The source has segments but no objects. The camera copies it into a pooled frame and builds
    // them there, so the test still owns the source and releases the copy separately.
    camera->InjectFrame(source.get());
    Frame* frame = camera->NextFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameID(), 77);
    ASSERT_EQ(frame->ObjectCount(), 1);
    // Unit weights: (10 + 14) x 5 + (12 + 13) x 2 = 170, halved = 85 over 7 pixels.
    EXPECT_EQ(frame->Object(0)->XMoment(), 85u);
    // Injected runs are in whole pixels and are not doubled: the weight is 5 + 2 = 7, where the
    // packet path would store 28 for the same pixels.
    EXPECT_EQ(frame->Object(0)->Weight(), 7);
    // The copy's segment chain lives in the pooled frame, not in the source.
    EXPECT_EQ(frame->Object(0)->FirstSegment(), frame->Segment(0));
    EXPECT_EQ(log, std::vector<std::string>{"listener:Available"});
    frame->Release();
    camera->RemoveListener(&listener);
}

}  // namespace
