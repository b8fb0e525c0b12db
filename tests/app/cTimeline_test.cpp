/*
 * Exercises recorded timelines through their public calls: small synthetic tracks are built from
 * camera records, then stored, read back, cut, searched or merged. Helpers at the top make the
 * records, and the tests compare frame counts, frame pointers and byte totals with figures worked
 * out by hand. Data passes from records into frames, from frames into a track and from tracks into
 * a timeline, with ownership handed on at each step. Storage tests push a timeline through a
 * serializer and expect either the same bytes again or a runtime_error that leaves no tracks
 * behind.
 */
#include "app/takes/cTimeline.h"

#include "camera/FrameData.h"
#include "core/cSerializer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reads from a copy because taking bytes out needs a non-const serializer; the caller's stream
// stays as it was and can still be read afterwards.
std::vector<std::uint8_t> Bytes(const Core::cSerializer& serializer) {
    Core::cSerializer copy(16);
    copy.WriteSerializer(serializer);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(copy.Size()));
    // An empty vector may hand out a null pointer, so nothing is read for an empty stream.
    if (!bytes.empty()) copy.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

// A record of one camera holding count compressed objects.
std::unique_ptr<CameraLibrary::FrameData> ObjectRecord(int serial, int count) {
    auto record = std::make_unique<CameraLibrary::FrameData>();
    record->SetCameraSerial(serial);
    record->SetCameraRevision(21);
    std::vector<unsigned char> objects(
        static_cast<std::size_t>(count * CameraLibrary::FrameData::kCompressedObjectBytes));
    // The serial shifts the byte pattern, so records of different cameras differ in content and
    // not just in their header. The cast wraps values above 255.
    for (std::size_t i = 0; i < objects.size(); ++i) objects[i] = static_cast<unsigned char>(i + serial);
    record->SetObjects(objects.data(), count, 3);
    return record;
}

// A record of a video (MJPEG) frame: the video type is set only by cameras, so
// the stored form of a record is patched and read back.
std::unique_ptr<CameraLibrary::FrameData> VideoRecord(int serial) {
    auto record = std::make_unique<CameraLibrary::FrameData>();
    record->SetCameraSerial(serial);
    // Just the start and end markers of a JPEG. The four bytes are never decoded here; their count
    // is what the clearing test checks later.
    const unsigned char jpeg[4] = {0xff, 0xd8, 0xff, 0xd9};
    record->SetData(jpeg, 4);
    Core::cSerializer stream(16);
    record->Write(stream);
    std::vector<std::uint8_t> bytes = Bytes(stream);
    // version, telemetry flags 0, hardware stamp flag 0, frame id, corrupt flag: type follows.
    bytes[8] = 6;
    // The type is patched low byte first, so 6 and 0 together read as 6. The offsets hold only
    // while the fields in front of the type keep their stored widths.
    bytes[9] = 0;
    Core::cSerializer patched(16);
    patched.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    return CameraLibrary::FrameData::ReadCompressedInto(patched, 6);
}

// A track of count frames stamped start + i / rate, each with one record per serial.
cTimelineTrack* AddTrack(cTimeline& timeline, int count, double rate, std::vector<int> serials,
                         double start = 0.0) {
    // The timeline owns the track and the returned pointer is only borrowed. With a count of 0 the
    // loop is skipped and the track keeps just its rate, which gives the tests an empty track.
    cTimelineTrack* track = timeline.AddTrack();
    track->SetFrameRate(rate);
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<cTimelineFrame>(static_cast<int>(serials.size()));
        frame->SetTime(start + i / rate);
        // Object counts cycle 1, 2, 3, 1, 2 over the frames, so neighbouring frames have different
        // sizes and a mixed-up index shows in the byte totals. At index 4 the count is 1 + 4 % 3 =
        // 2.
        for (int serial : serials) frame->AddRecord(ObjectRecord(serial, 1 + i % 3));
        track->AddFrame(std::move(frame));
    }
    return track;
}

// Returns the message of a refused read, or an empty string when the read succeeds. Exceptions of
// other types are not caught and fail the calling test.
std::string ReadError(Core::cSerializer& stream) {
    cTimeline timeline;
    // The track is there before the read so that the count of 0 in the handler proves a failed
    // read drops earlier contents too, rather than leaving a half-filled timeline.
    timeline.AddTrack();
    try {
        timeline.Read(stream);
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(timeline.TrackCount(), 0);
        return error.what();
    }
    return "";
}

TEST(cTimeline, WritesAndReadsBackEveryStoredField) {
    cTimeline timeline;
    AddTrack(timeline, 5, 120.0, {11, 12});
    cTimelineTrack* second = AddTrack(timeline, 3, 240.0, {13}, 0.5);
    second->SetFirstFrame(7);
    // The third track has no frames, so its 60.0 can come back only from the stored rate and not
    // from time stamps.
    AddTrack(timeline, 0, 60.0, {});

    Core::cSerializer first(16);
    timeline.Write(first);
    cTimeline read;
    read.Read(first);
    ASSERT_EQ(read.TrackCount(), 3);
    EXPECT_EQ(read.TrackAt(0)->FrameCount(), 5);
    EXPECT_EQ(read.TrackAt(1)->FirstFrame(), 7);
    EXPECT_DOUBLE_EQ(read.TrackAt(1)->FrameRate(), 240.0);
    EXPECT_DOUBLE_EQ(read.TrackAt(2)->FrameRate(), 60.0);
    // Every track counts take frames at the first track's rate.
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(read.TrackAt(i)->TakeFrameRate(), 120.0);
    EXPECT_EQ(read.TrackAt(0)->ByteTotal(), timeline.TrackAt(0)->ByteTotal());
    EXPECT_TRUE(read.HasData(1));
    // Index 4 is the last of the five frames and record 1 belongs to the second serial, so this
    // reaches the far end of the first track: camera 12 with two objects.
    const CameraLibrary::FrameData* record = read.TrackAt(0)->FrameAtIndex(4)->FrameAt(1);
    EXPECT_EQ(record->CameraSerial(), 12);
    EXPECT_EQ(record->ObjectCount(), 2);
    EXPECT_DOUBLE_EQ(read.TrackAt(1)->FrameAtIndex(2)->Time(), 0.5 + 2 / 240.0);

    Core::cSerializer second_bytes(16);
    read.Write(second_bytes);
    // Comparing the bytes of a second write catches a field that is stored but lost on reading,
    // even where no expectation above names it.
    EXPECT_EQ(Bytes(first), Bytes(second_bytes));
}

// Hand-made blocks of the older formats: magic pair, optional version and
// flag, one track with the fields of that format and three frames without
// records stamped 10 ms apart.
struct OlderFormatCase {
    const char* name;
    std::int32_t a, b;
    int versionByte;  // -1: none
    bool hasRate, hasFirstFrame, hasFlag;
    double expectedRate;
    int expectedFirst;
};

class TimelineOlderFormats : public ::testing::TestWithParam<OlderFormatCase> {};

TEST_P(TimelineOlderFormats, ReadWithTheirLayout) {
    // The optional fields must be written in exactly this order: pair, version byte, flag, track
    // count, rate, first frame, frame count, first and last time, then the frames. A field put in
    // or left out shifts all that follows it.
    const OlderFormatCase& c = GetParam();
    Core::cSerializer stream(16);
    stream.WriteInt(c.a);
    stream.WriteInt(c.b);
    if (c.versionByte >= 0) stream.WriteByte(c.versionByte);
    if (c.hasFlag) stream.WriteBool(true);
    stream.WriteInt(1);
    // Deliberately not the rate of the stamps, which is 100, so the result tells whether the
    // stored rate was used or one was derived.
    if (c.hasRate) stream.WriteDouble(50.0);
    if (c.hasFirstFrame) stream.WriteInt(4);
    stream.WriteInt(3);
    stream.WriteDouble(1.0);
    stream.WriteDouble(1.02);
    for (int i = 0; i < 3; ++i) {
        // Zero is the record count of the frame; its time stamp follows directly.
        stream.WriteInt(0);
        stream.WriteDouble(1.0 + 0.01 * i);
    }
    stream.WriteInt(0x5a5a5a5a);  // what follows the block stays unread

    cTimeline timeline;
    timeline.Read(stream);
    ASSERT_EQ(timeline.TrackCount(), 1);
    const cTimelineTrack* track = timeline.TrackAt(0);
    EXPECT_EQ(track->FrameCount(), 3);
    // Without a stored rate it comes from the stamps: three frames span two intervals over 1.02 -
    // 1.0 seconds, so 2 / 0.02 = 100. The division is not exact in binary, hence the tolerance.
    EXPECT_NEAR(track->FrameRate(), c.expectedRate, 1e-9);
    EXPECT_EQ(track->FirstFrame(), c.expectedFirst);
    EXPECT_DOUBLE_EQ(track->FrameAtIndex(2)->Time(), 1.02);
    EXPECT_EQ(stream.ReadInt(), 0x5a5a5a5a);
}

// The name field becomes the suffix of the test name, so each must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, TimelineOlderFormats,
    ::testing::Values(OlderFormatCase{"Format1", 6699, 9966, -1, false, false, false, 100.0, 0},
                      OlderFormatCase{"Format2", 7788, 8877, -1, false, false, false, 100.0, 0},
                      OlderFormatCase{"Format3", 1188, 8811, -1, true, false, false, 50.0, 0},
                      OlderFormatCase{"Version1", 2188, 8812, 1, false, false, false, 100.0, 0},
                      OlderFormatCase{"Version3", 2188, 8812, 3, true, false, false, 50.0, 0},
                      OlderFormatCase{"Version4", 2188, 8812, 4, true, false, true, 50.0, 0},
                      OlderFormatCase{"Version5", 2188, 8812, 5, true, true, true, 50.0, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// One frame has no interval to derive a rate from: the formula would be 0 / 0. The rate stays 0
// and looking up frame 0 must still give its stamp of 2.0 rather than something that is not a
// number.
TEST(cTimeline, SingleFrameOfAnOldFormatKeepsRateZero) {
    Core::cSerializer stream(16);
    stream.WriteInt(6699);
    stream.WriteInt(9966);
    stream.WriteInt(1);
    stream.WriteInt(1);
    stream.WriteDouble(2.0);
    stream.WriteDouble(2.0);
    stream.WriteInt(0);
    stream.WriteDouble(2.0);
    cTimeline timeline;
    timeline.Read(stream);
    EXPECT_EQ(timeline.TrackAt(0)->FrameRate(), 0.0);
    EXPECT_EQ(timeline.FrameToTime(0), 2.0);
}

TEST(cTimeline, RefusesUnknownHeadersAndCountsBeyondTheBytes) {
    struct Case {
        const char* name;
        // The first two values are the magic pair. Later ones are written after the version byte,
        // if there is one, as the loop below does.
        std::vector<std::int32_t> ints;
        int versionByte;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"unknown pair", {1, 2}, -1, "Timeline file not supported"},
        {"version 0", {2188, 8812}, 0, "Timeline file not supported"},
        {"future version", {2188, 8812}, 9, "Timeline file not supported"},
        {"empty stream", {}, -1, "Timeline file not supported"},
        {"huge track count", {1188, 8811, 0x7fffffff}, -1, "corrupt compressed frame"},
        {"negative track count", {1188, 8811, -1}, -1, "corrupt compressed frame"},
    };
    for (const Case& c : cases) {
        Core::cSerializer stream(16);
        // A case without values writes nothing, so the missing header has to give the same message
        // as an unknown one.
        if (c.ints.size() >= 2) {
            stream.WriteInt(c.ints[0]);
            stream.WriteInt(c.ints[1]);
        }
        if (c.versionByte >= 0) stream.WriteByte(c.versionByte);
        for (std::size_t i = 2; i < c.ints.size(); ++i) stream.WriteInt(c.ints[i]);
        EXPECT_EQ(ReadError(stream), c.error) << c.name;
    }
}

TEST(cTimeline, EveryTruncationOfAStoredBlockIsRefused) {
    cTimeline timeline;
    AddTrack(timeline, 3, 120.0, {11, 12});
    Core::cSerializer stream(16);
    timeline.Write(stream);
    const std::vector<std::uint8_t> bytes = Bytes(stream);
    // Stops one short of the full size, since the whole block is valid. Each shorter length must
    // throw, including cuts that fall exactly between two frames, where the bytes so far are well
    // formed but the stored counts promise more.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        Core::cSerializer cut(16);
        if (length > 0) cut.WriteBytes(bytes.data(), static_cast<int>(length));
        EXPECT_NE(ReadError(cut), "") << "length " << length;
    }
}

TEST(cTimelineTrack, TakeFramesMapThroughTheRateRatio) {
    cTimeline timeline;
    cTimelineTrack* fast = AddTrack(timeline, 100, 240.0, {1});
    fast->SetTakeFrameRate(120.0);
    // A take frame n maps to index trunc(n * track rate / take rate + 0.5). Here 10 * 240 / 120
    // gives index 20.
    EXPECT_EQ(fast->FrameAt(10), fast->FrameAtIndex(20));
    cTimelineTrack* slow = AddTrack(timeline, 100, 60.0, {1});
    slow->SetTakeFrameRate(120.0);
    EXPECT_EQ(slow->FrameAt(3), slow->FrameAtIndex(2));  // trunc(1.5 + 0.5)
    // Take frame 50 maps to index 100, one past the last of 100 frames. The two calls below cover
    // a negative frame and one whose doubled value no int can hold; both must give null instead of
    // a wrapped index.
    EXPECT_EQ(fast->FrameAt(50), nullptr);
    EXPECT_EQ(fast->FrameAt(-1), nullptr);
    EXPECT_EQ(fast->FrameAt(INT_MAX), nullptr);
}

TEST(cTimelineTrack, DeletesFramesOnlyAtEitherEnd) {
    struct Case {
        const char* name;
        // Both ends are inclusive, and parts outside the track are clipped: {-20, 4} removes
        // frames 0 to 4, five in all, leaving 95.
        cTimelineFrameRange range;
        bool result;
        int count, firstFrame, firstIndexBefore;
    };
    // Removing from the front moves the first frame number up by the number removed, while
    // removing from the end leaves it at 0. A range inside the track would leave a hole, so it is
    // refused and nothing changes. Deleting everything ends with no frames and a first frame of
    // 100.
    const Case cases[] = {
        {"start", {0, 9}, true, 90, 10, 10},
        {"before the start", {-20, 4}, true, 95, 5, 5},
        {"end", {90, 200}, true, 90, 0, 0},
        {"middle", {40, 49}, false, 100, 0, 0},
        {"outside", {200, 300}, false, 100, 0, 0},
        {"everything", {INT_MIN, INT_MAX}, true, 0, 100, -1},
    };
    for (const Case& c : cases) {
        cTimeline timeline;
        cTimelineTrack* track = AddTrack(timeline, 100, 100.0, {1});
        // Remembers which frame should lead the track afterwards. Surviving frames must keep their
        // take frame number: old index 10 is still found as frame 10 once ten frames are gone.
        const cTimelineFrame* former = c.firstIndexBefore >= 0 ? track->FrameAtIndex(c.firstIndexBefore) : nullptr;
        EXPECT_EQ(track->DeleteFrames(c.range), c.result) << c.name;
        EXPECT_EQ(track->FrameCount(), c.count) << c.name;
        EXPECT_EQ(track->FirstFrame(), c.firstFrame) << c.name;
        if (former) {
            EXPECT_EQ(track->FrameAt(c.firstFrame), former) << c.name;
        }
        std::int64_t size = 0;
        // Adds up the sizes afresh, so a deletion that forgets to lower the track's total is
        // caught.
        for (int i = 0; i < track->FrameCount(); ++i) size += track->FrameAtIndex(i)->SerializedSize();
        EXPECT_EQ(track->ByteTotal(), size) << c.name;
    }
}

TEST(cTimeline, TimeLookupsOnTheFirstTrack) {
    cTimeline timeline;
    // INT_MIN and -DBL_MAX are the answers for "no such frame" and "no such time". They hold both
    // without a track and with a track that has no frames.
    EXPECT_EQ(timeline.TimeToFrame(0.0), INT_MIN);
    EXPECT_EQ(timeline.FrameToTime(0), -DBL_MAX);
    EXPECT_EQ(timeline.FractionalFrameAtTime(0.0), -DBL_MAX);
    timeline.AddTrack();
    EXPECT_EQ(timeline.TimeToFrame(0.0), INT_MIN);
    EXPECT_EQ(timeline.FractionalFrameAtTime(0.0), -DBL_MAX);
    EXPECT_TRUE(timeline.FrameRange().IsEmpty());
    EXPECT_TRUE(timeline.TimeRange().IsEmpty());
    // The lookups use the first track, so the empty one has to go before the filled one is added.
    timeline.RemoveTrack(0);

    AddTrack(timeline, 10, 10.0, {1}, 1.0);  // stamps 1.0, 1.1 ... 1.9
    struct Case {
        double t;
        int frame;
        double fractional;
    };
    // Whole frames are clamped to 0 to 9. Fractional ones run on before the start, (0.5 - 1.0) *
    // 10 = -5, but stop at the last frame: time 5.0 gives 9 and not 40.
    const Case cases[] = {
        {0.5, 0, -5.0}, {1.0, 0, 0.0}, {1.15, 1, 1.5}, {1.16, 2, 1.6}, {1.9, 9, 9.0}, {5.0, 9, 9.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeline.TimeToFrame(c.t), c.frame) << c.t;
        EXPECT_NEAR(timeline.FractionalFrameAtTime(c.t), c.fractional, 1e-9) << c.t;
    }
    EXPECT_DOUBLE_EQ(timeline.FrameToTime(3), 1.3);
    EXPECT_EQ(timeline.FrameRange().first, 0);
    EXPECT_EQ(timeline.FrameRange().last, 9);
    EXPECT_DOUBLE_EQ(timeline.TimeRange().last, 1.9);
    EXPECT_DOUBLE_EQ(timeline.FrameRate(), 10.0);
}

TEST(cTimeline, ClearingObjectDataKeepsVideoFrames) {
    cTimeline timeline;
    cTimelineTrack* track = timeline.AddTrack();
    for (int i = 0; i < 4; ++i) {
        auto frame = std::make_unique<cTimelineFrame>(2);
        frame->SetTime(i * 0.01);
        frame->AddRecord(ObjectRecord(1, 2));
        frame->AddRecord(VideoRecord(2));
        track->AddFrame(std::move(frame));
    }
    // The argument is not a camera serial: the round-trip test gets true for 1 with cameras 11 to
    // 13 only. In this test 1 follows the object records and 2 the video records.
    EXPECT_TRUE(timeline.HasData(1));
    EXPECT_TRUE(timeline.HasData(2));
    const std::int64_t before = track->ByteTotal();

    // Frames 10 to 20 lie outside the four recorded ones, so nothing is cleared and the result is
    // false.
    EXPECT_FALSE(timeline.ClearObjectData({10, 20}, 1));
    EXPECT_TRUE(timeline.ClearObjectData({1, 2}, 1));
    // The cleared record stays in its place with no objects, so the video record is still at
    // position 1. Frame 0 lies outside the range {1, 2} and keeps its two objects.
    EXPECT_EQ(track->FrameAtIndex(1)->FrameAt(0)->ObjectCount(), 0);
    EXPECT_EQ(track->FrameAtIndex(0)->FrameAt(0)->ObjectCount(), 2);
    EXPECT_EQ(track->FrameAtIndex(1)->FrameAt(1)->DataSize(), 4);
    EXPECT_LT(track->ByteTotal(), before);
    // Still true because frames 0 and 3 have kept their objects.
    EXPECT_TRUE(timeline.HasData(1));

    EXPECT_TRUE(timeline.ClearObjectData({INT_MIN, INT_MAX}, 1));
    EXPECT_FALSE(timeline.HasData(1));
    EXPECT_TRUE(timeline.HasData(2));
}

}  // namespace

namespace {

// A recorded frame group: one record per (camera serial, object count), all
// of frame id id.
std::unique_ptr<cTimelineFrame> GroupFrame(int id, std::vector<std::pair<int, int>> cameras) {
    auto frame = std::make_unique<cTimelineFrame>(static_cast<int>(cameras.size()));
    for (const auto& [serial, objects] : cameras) {
        auto record = ObjectRecord(serial, objects);
        // The id is set on the records alone; the frame's own id, as printed by Described, is
        // taken from them.
        record->SetFrameID(id);
        frame->AddRecord(std::move(record));
    }
    return frame;
}

// The track as "id:serial/objects serial/objects" per frame.
std::vector<std::string> Described(const cTimelineTrack& track) {
    std::vector<std::string> frames;
    for (int i = 0; i < track.FrameCount(); ++i) {
        const cTimelineFrame& frame = *track.FrameAtIndex(i);
        std::string text = std::to_string(frame.FrameID()) + ":";
        for (int r = 0; r < frame.Count(); ++r) {
            // Records are listed in the order the frame holds them, so a record merged later shows
            // up behind the earlier ones.
            text += (r ? " " : "") + std::to_string(frame.FrameAt(r)->CameraSerial()) + "/" +
                    std::to_string(frame.FrameAt(r)->ObjectCount());
        }
        frames.push_back(text);
    }
    return frames;
}

}  // namespace

// A synchroniser that lets a group go without a late camera's frame opens a
// group of that id again when the frame comes: the recorded track keeps one
// frame per id, with every camera's record of it.
TEST(cTimelineTrack, GroupsOfAnIdAlreadyRecordedJoinItsFrame) {
    struct Case {
        const char* what;
        // A function builds the groups on demand, since a vector of unique_ptr cannot be copied
        // out of an initializer list. The lambdas capture nothing and so convert to this plain
        // pointer.
        std::vector<std::unique_ptr<cTimelineFrame>> (*groups)();
        std::vector<std::string> track;
        // One result per group in order: true when it became a new frame, false when it was merged
        // or dropped.
        std::vector<bool> appended;
    };
    const Case cases[] = {
        {"in order",
         [] {
             std::vector<std::unique_ptr<cTimelineFrame>> g;
             g.push_back(GroupFrame(10, {{1, 2}, {2, 3}}));
             g.push_back(GroupFrame(11, {{1, 2}, {2, 3}}));
             return g;
         },
         {"10:1/2 2/3", "11:1/2 2/3"}, {true, true}},
        {"late frame of the last id",
         [] {
             std::vector<std::unique_ptr<cTimelineFrame>> g;
             g.push_back(GroupFrame(10, {{1, 2}}));
             g.push_back(GroupFrame(10, {{2, 3}}));
             g.push_back(GroupFrame(11, {{1, 2}, {2, 3}}));
             return g;
         },
         {"10:1/2 2/3", "11:1/2 2/3"}, {true, false, true}},
        {"late frame of an id before the last (the synchroniser let the newer one go first)",
         [] {
             std::vector<std::unique_ptr<cTimelineFrame>> g;
             g.push_back(GroupFrame(10, {{1, 2}}));
             g.push_back(GroupFrame(11, {{1, 2}}));
             // The last id is already 11, so the track has to look further back than its last
             // frame to find the one that takes camera 2.
             g.push_back(GroupFrame(10, {{2, 3}}));
             g.push_back(GroupFrame(11, {{2, 3}}));
             g.push_back(GroupFrame(12, {{1, 2}, {2, 3}}));
             return g;
         },
         {"10:1/2 2/3", "11:1/2 2/3", "12:1/2 2/3"}, {true, true, false, false, true}},
        {"a camera already in the frame keeps its first record",
         [] {
             std::vector<std::unique_ptr<cTimelineFrame>> g;
             g.push_back(GroupFrame(10, {{1, 2}}));
             // Camera 1 comes again with 5 objects, but the frame keeps its 2; only camera 2 is
             // added.
             g.push_back(GroupFrame(10, {{1, 5}, {2, 3}}));
             return g;
         },
         {"10:1/2 2/3"}, {true, false}},
        {"an old id that no recorded frame holds is dropped",
         [] {
             std::vector<std::unique_ptr<cTimelineFrame>> g;
             g.push_back(GroupFrame(10, {{1, 2}}));
             g.push_back(GroupFrame(12, {{1, 2}}));
             // Appending 11 behind 12 would break the order of ids, and there is no frame 11 to
             // join, so the group goes.
             g.push_back(GroupFrame(11, {{2, 3}}));
             return g;
         },
         {"10:1/2", "12:1/2"}, {true, true, false}},
        {"ids far behind the last are counted anew, as are newer ids after a gap",
         [] {
             std::vector<std::unique_ptr<cTimelineFrame>> g;
             g.push_back(GroupFrame(5000, {{1, 2}}));
             // Exactly the window's width behind the last id already counts as a restarted
             // counter, so the group is appended; only smaller distances are treated as late.
             g.push_back(GroupFrame(5000 - cTimelineTrack::kLateGroupWindow, {{1, 2}}));
             g.push_back(GroupFrame(9000, {{1, 2}}));
             return g;
         },
         {"5000:1/2", std::to_string(5000 - cTimelineTrack::kLateGroupWindow) + ":1/2", "9000:1/2"},
         {true, true, true}},
        {"ids near the ends of the counter",
         [] {
             std::vector<std::unique_ptr<cTimelineFrame>> g;
             g.push_back(GroupFrame(INT_MAX, {{1, 2}}));
             g.push_back(GroupFrame(INT_MIN + 1, {{1, 2}}));
             // The distance from INT_MIN + 1 to INT_MAX is 4294967294, too large for an int.
             // Wrapped to 32 bits it would look like 2 behind, and the group would join the first
             // frame instead of being appended.
             g.push_back(GroupFrame(INT_MAX, {{2, 3}}));
             return g;
         },
         {std::to_string(INT_MAX) + ":1/2", std::to_string(INT_MIN + 1) + ":1/2", std::to_string(INT_MAX) + ":2/3"},
         {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cTimelineTrack track;
        std::vector<bool> appended;
        // The track takes ownership of each group, and the order of the calls matters because
        // every id is judged against what was recorded before it.
        for (auto& group : c.groups()) appended.push_back(track.AddGroupFrame(std::move(group)));
        EXPECT_EQ(Described(track), c.track);
        EXPECT_EQ(appended, c.appended);
        // The track's size counts what it holds, merged records included.
        const std::int64_t counted = track.ByteTotal();
        // This overwrites the running total, so that total has to be saved first for the
        // comparison to mean anything.
        track.RecomputeSize();
        EXPECT_EQ(counted, track.ByteTotal());
    }
}
