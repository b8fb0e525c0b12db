/*
 * Checks what a FrameData record takes from a Frame and what comes back out of a serialized
 * stream. The copy tests fill a Frame through its setters, call FromFrame and read the record; the
 * options passed along decide between full objects, compressed objects and a packet copy. The
 * stream tests either send a record through Write and ReadCompressed or write the fields by hand,
 * so that older layouts and impossible counts reach the reader. Clearing and the camera fields
 * come at the end.
 */
#include "camera/FrameData.h"

#include "camera/Frame.h"
#include "core/cSerializer.h"
#include "tests/camera/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using CameraLibrary::Frame;
using CameraLibrary::FrameData;
using TarvexTest::FakeCameraManager;

// Builds an object-mode frame whose objects differ in position, so that a mixed-up index shows:
// object 0 lies at (10, 5), object 1 at (20, 6), both with area 12. The count is not checked here
// and must stay within the frame's object capacity.
std::unique_ptr<Frame> FrameWithObjects(int count) {
    auto frame = std::make_unique<Frame>();
    frame->Reset();
    frame->SetFrameType(2);
    frame->SetFrameID(21);
    for (int i = 0; i < count; ++i) {
        frame->Object(i)->Reset();
        frame->Object(i)->SetCentroid(10.0f * (i + 1), 5.0f + i, 12.0f, 256);
    }
    frame->SetObjectCount(count);
    return frame;
}

TEST(FrameData, CompressedObjectsSurviveWriteAndRead) {
    auto frame = FrameWithObjects(3);
    frame->SetTelemetryFlags(0x03);
    // Each byte is one timecode part, hours at the top: 0x01020304 reads back as hour 1 and frame
    // 4.
    frame->SetTimecode(0x01020304, 9);
    const int values[6] = {6, 5, 4, 3, 2, 1};
    frame->SetTelemetryValues(6, values);
    frame->SetSyncValues(11, 22, true);
    // Needs 41 bits, so a field cut to 32 bits on the way would come back as 0x456789AB.
    frame->SetHardwareTimeStamp(0x123456789AB);
    frame->SetHardwareTimeStampFrequency(1000);
    frame->SetHardwareTimeStampValid(true);
    frame->SetTimeStamp(1.75);

    FrameData record;
    // The first option asks for the objects, the second for their compressed form; together they
    // give kind 3.
    record.FromFrame(*frame, FrameData::Options{true, true});
    EXPECT_EQ(record.Kind(), 3);
    ASSERT_EQ(record.ObjectCount(), 3);

    Core::cSerializer stream(16);
    record.Write(stream);
    FrameData back;
    back.ReadCompressed(stream, 0);
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(back.Kind(), 3);
    EXPECT_EQ(back.FrameID(), 21);
    EXPECT_EQ(back.Type(), 2);
    EXPECT_DOUBLE_EQ(back.TimeStamp(), 1.75);
    ASSERT_EQ(back.ObjectCount(), 3);
    // Three objects of 10 bytes each. They are compared with the first record, not with the frame,
    // because packing rounds and only the packed bytes must match exactly.
    EXPECT_TRUE(std::equal(record.Objects(), record.Objects() + 30, back.Objects()));
    EXPECT_EQ(back.TelemetryValue(0), 6);
    EXPECT_EQ(back.SyncInputPeriod(), 22);
    EXPECT_TRUE(back.SyncInputPresent());
    EXPECT_EQ(back.HardwareTimeStamp(), 0x123456789ABll);
    EXPECT_EQ(back.HardwareTickRate(), 1000);
    EXPECT_EQ(back.Timecode().Hours(), 1);
    EXPECT_EQ(back.Timecode().Frames(), 4);
    EXPECT_EQ(back.Subframe(), 9);
}

TEST(FrameData, TelemetryValuesAreKeptOnlyWhenTheFrameFlagsThem) {
    // Flag bit 0 clear: the values the frame holds are not telemetry and are
    // stored as zeros; everything else of the telemetry is kept.
    auto frame = FrameWithObjects(0);
    frame->SetTelemetryFlags(0x02);
    // The top bit of the second word is the timecode flag and the low part the subframe:
    // 0x80000007 gives flag 1 and subframe 7.
    frame->SetTimecode(0x04030201, 0x80000007u);
    const int values[6] = {6, 5, 4, 3, 2, 1};
    frame->SetTelemetryValues(6, values);
    frame->SetSyncValues(11, 22, true);
    frame->SetHardwareTimeStamp(77);
    frame->SetHardwareTimeStampFrequency(1000);
    frame->SetHardwareTimeStampValid(true);

    FrameData record;
    record.FromFrame(*frame);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(record.TelemetryValue(i), 0) << i;
    EXPECT_EQ(record.TelemetryFlags(), 0x02);
    EXPECT_EQ(record.RawTimecode(), 0x04030201);
    EXPECT_EQ(record.Subframe(), 7);
    EXPECT_EQ(record.SyncInputValue(), 11);
    EXPECT_EQ(record.SyncInputPeriod(), 22);
    EXPECT_TRUE(record.SyncInputPresent());
    EXPECT_EQ(record.HardwareTimeStamp(), 77);
    EXPECT_EQ(record.HardwareTickRate(), 1000);
    EXPECT_TRUE(record.IsHardwareTimeStampValid());
    // Without bit 0 the timecode does not count as valid.
    EXPECT_EQ(record.Timecode().valid, 0);

    // The same record is filled again, now from a frame with bit 0 set, so zeros left over from
    // the first pass would show.
    frame->SetTelemetryFlags(0x03);
    record.FromFrame(*frame);
    EXPECT_EQ(record.TelemetryValue(0), 6);
    EXPECT_EQ(record.TelemetryValue(5), 1);
    EXPECT_EQ(record.Timecode().valid, 1);
    EXPECT_EQ(record.Timecode().Hours(), 4);
    EXPECT_EQ(record.Timecode().Frames(), 1);
    EXPECT_EQ(record.Timecode().timecodeFlag, 1);
}

TEST(FrameData, FullObjectsAreStoredWithoutTheirPointers) {
    auto frame = FrameWithObjects(2);
    FrameData record;
    record.FromFrame(*frame, FrameData::Options{true, false});
    EXPECT_EQ(record.Kind(), 1);
    ASSERT_EQ(record.ObjectCount(), 2);
    // The first 32 bytes of an object image are its four pointers.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(record.Objects()[i], 0) << i;
    CameraLibrary::FrameObject copy;
    // An object image is 72 bytes, so this is object 1, at (20, 6). The cast to void* tells the
    // compiler that overwriting a class object byte by byte is intended.
    std::memcpy(static_cast<void*>(&copy), record.Objects() + 72, 72);
    EXPECT_FLOAT_EQ(copy.X(), 20.0f);
    EXPECT_FLOAT_EQ(copy.Y(), 6.0f);
}

TEST(FrameData, RawPacketRecordKeepsThePacketCopy) {
    auto frame = FrameWithObjects(1);
    const unsigned char packet[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    frame->SetPacketData(packet, 14);
    FrameData record;
    // Default options leave the objects out: the frame has one, yet the record counts 0 and holds
    // the packet instead.
    record.FromFrame(*frame);
    EXPECT_EQ(record.Kind(), 2);
    ASSERT_EQ(record.DataSize(), 14);
    EXPECT_EQ(record.Data()[13], 14);
    EXPECT_EQ(record.ObjectCount(), 0);
    EXPECT_EQ(record.SerializedSize(), 152 + 14);
}

// The streams are written by hand, without Write. Each call must keep the width the reader
// expects, as one wrong width shifts the fields after it.
TEST(FrameData, OlderVersionsAreRead) {
    // Version 4: telemetry part, then time stamp, tick rate and valid flag.
    Core::cSerializer stream(16);
    stream.WriteByte(4);
    stream.WriteByte(0x01);  // telemetry present, no timecode
    for (int i = 0; i < 6; ++i) stream.WriteInt(10 + i);
    stream.WriteInt(7);       // sync value
    stream.WriteInt(100000);  // sync period
    stream.WriteBool(true);   // sync present
    stream.WriteInt64(5555);  // hardware time stamp
    stream.WriteInt(48000);   // tick rate
    stream.WriteBool(true);   // valid
    stream.WriteInt(99);      // frame id
    stream.WriteBool(false);  // corrupt
    stream.WriteShort(2);     // type
    stream.WriteShort(12);    // revision
    stream.WriteDouble(4.5);  // time stamp
    stream.WriteInt(321);     // serial
    stream.WriteInt(3);       // kind
    stream.WriteInt(0);       // data size
    stream.WriteShort(0);     // object count
    stream.WriteShort(6);     // camera id
    stream.WriteInt(0);       // segment count
    FrameData record;
    record.ReadCompressed(stream, 0);
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(record.TelemetryValue(5), 15);
    EXPECT_EQ(record.SyncInputValue(), 7);
    EXPECT_EQ(record.HardwareTimeStamp(), 5555);
    EXPECT_EQ(record.HardwareTickRate(), 48000);
    EXPECT_TRUE(record.IsHardwareTimeStampValid());
    EXPECT_EQ(record.FrameID(), 99);
    EXPECT_EQ(record.CameraRevision(), 12);
    EXPECT_EQ(record.CameraSerial(), 321);
    EXPECT_EQ(record.CameraID(), 6);

    // Version 2: no sync input fields and no hardware time stamp.
    Core::cSerializer old(16);
    old.WriteByte(2);
    old.WriteByte(0x01);
    for (int i = 0; i < 6; ++i) old.WriteInt(i);
    old.WriteInt(8);  // frame id follows at once
    // One byte for the corrupt flag and two for the type, all zero.
    for (int i = 0; i < 3; ++i) old.WriteByte(0);
    old.WriteShort(0);
    old.WriteDouble(0);
    old.WriteInt(0);
    old.WriteInt(3);
    old.WriteInt(0);
    old.WriteShort(0);
    old.WriteShort(0);
    old.WriteInt(0);
    FrameData oldRecord;
    oldRecord.ReadCompressed(old, 0);
    // A reader that expected the sync fields of version 4 here would swallow the frame id and miss
    // the 8.
    EXPECT_EQ(oldRecord.FrameID(), 8);
    EXPECT_TRUE(old.AtEnd());
}

TEST(FrameData, DamagedStreamsRaiseTheCorruptFrameText) {
    struct Case {
        const char* name;
        std::function<void(Core::cSerializer&)> write;
    };
    // Writes the fields from the frame id to the segment count, with plain values except for the
    // three sizes passed in, so that a case damages one thing at a time. Nothing follows the
    // counts, so a size above 0 claims bytes the stream lacks.
    auto tail = [](Core::cSerializer& s, int dataSize, int objectCount, int segmentCount) {
        s.WriteInt(1);
        s.WriteBool(false);
        s.WriteShort(2);
        s.WriteShort(12);
        s.WriteDouble(0);
        s.WriteInt(0);
        s.WriteInt(3);
        s.WriteInt(dataSize);
        s.WriteShort(static_cast<int16_t>(objectCount));
        s.WriteShort(0);
        s.WriteInt(segmentCount);
    };
    // Some lambdas hold tail by reference, so the list must not outlive it. The first two cases
    // end after the version byte; the others get past it with version 6.
    const std::vector<Case> cases = {
        {"unknown version", [](Core::cSerializer& s) { s.WriteByte(7); }},
        {"version 1", [](Core::cSerializer& s) { s.WriteByte(1); }},
        {"data larger than the stream",
         [&](Core::cSerializer& s) {
             s.WriteByte(6), s.WriteByte(0), s.WriteBool(false);
             tail(s, 1 << 30, 0, 0);
         }},
        {"negative data size",
         [&](Core::cSerializer& s) {
             s.WriteByte(6), s.WriteByte(0), s.WriteBool(false);
             tail(s, -5, 0, 0);
         }},
        {"negative object count",
         [&](Core::cSerializer& s) {
             s.WriteByte(6), s.WriteByte(0), s.WriteBool(false);
             tail(s, 0, -2, 0);
         }},
        {"segments beyond the stream",
         [&](Core::cSerializer& s) {
             s.WriteByte(6), s.WriteByte(0), s.WriteBool(false);
             tail(s, 0, 0, 100000000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::cSerializer stream(16);
        c.write(stream);
        FrameData record;
        try {
            record.ReadCompressed(stream, 0);
            // Reached only when the read returns normally; an exception of another type leaves the
            // try block and fails the test through GoogleTest.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "corrupt compressed frame");
        }
    }
}

// Revision 23 makes a record sync telemetry, which counts as not empty even before data is set and
// which Clear leaves alone. The revision therefore has to change before Clear can drop the three
// bytes.
TEST(FrameData, EmptinessAndClearing) {
    FrameData record;
    EXPECT_TRUE(record.IsEmpty());
    record.SetCameraRevision(23);
    EXPECT_TRUE(record.IsSyncTelemetry());
    EXPECT_FALSE(record.IsEmpty());
    const unsigned char bytes[3] = {1, 2, 3};
    record.SetData(bytes, 3);
    record.Clear();  // telemetry records keep what they hold
    EXPECT_EQ(record.DataSize(), 3);
    record.SetCameraRevision(12);
    record.Clear();
    EXPECT_EQ(record.DataSize(), 0);
    EXPECT_EQ(record.Kind(), 1);
    EXPECT_TRUE(record.IsEmpty());
}

TEST(FrameData, CameraFieldsComeFromTheFramesCamera) {
    // Declared first so that it outlives the camera and the frame. The frame gets a bare pointer
    // to the camera, so the camera in turn is declared before the frame.
    FakeCameraManager manager;
    auto camera = std::make_unique<CameraLibrary::Camera>();
    CameraLibrary::VirtualCameraInfo info;
    info.serial = 777;
    info.revision = 9;
    info.cameraID = 3;
    camera->InitializeVirtual(info);
    auto frame = FrameWithObjects(1);
    frame->SetCamera(camera.get());
    FrameData record;
    record.FromFrame(*frame);
    EXPECT_EQ(record.CameraSerial(), 777);
    EXPECT_EQ(record.CameraRevision(), 9);
    // The base camera has no id of its own to report.
    EXPECT_EQ(record.CameraID(), 0);
}

}  // namespace
