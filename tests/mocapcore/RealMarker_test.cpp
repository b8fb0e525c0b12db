/*
 * Tests markers that record positions in a channel and live ones that hold just a current value.
 * Setting keys, replacing the channel and the notifications a marker passes on to its observers
 * are checked first. The rest writes and reads the binary record, including an older format and
 * one that is cut short.
 */
#include "mocapcore/RealMarker.h"

#include "mocapcore/QuaternionChannel.h"
#include "tests/mocapcore/RecordStream.h"
#include "tests/mocapcore/support/NodeLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::NodeLog;

TEST(RealMarker, ANewRecordedMarker) {
    RealMarker m(true);
    EXPECT_FLOAT_EQ(m.Size(), 0.018f);
    EXPECT_EQ(m.ChannelCount(), 1);
    ASSERT_NE(m.PositionChannel(), nullptr);
    EXPECT_EQ(m.PositionChannel()->Type(), kPositionChannel);
    EXPECT_EQ(m.PositionChannel()->NodeID(), m.ID());
    EXPECT_FALSE(m.HasKeys());
    // There is just one channel, yet index 5 gives the position channel too instead of null.
    EXPECT_EQ(m.ChannelAt(5), m.PositionChannel());
    // The marker has no rotation channel, so setting a rotation key is refused and the rotation
    // reads as identity.
    EXPECT_FALSE(m.SetRotationKey(1, Eigen::Quaternion<float>::Identity()));
    EXPECT_EQ(m.RotationAt(3).coeffs(), Eigen::Quaternion<float>::Identity().coeffs());

    EXPECT_TRUE(m.SetPositionKey(10, {1, 2, 3}));
    // The single key at frame 10 also supplies the value at frame 12.
    EXPECT_EQ(m.PositionAt(12), Vector3<float>(1, 2, 3));
    EXPECT_EQ(m.FrameRange(), FrameRange(10, 10));
    // SetSize raises values below its minimum, so 0.0001 becomes 0.002.
    m.SetSize(0.0001f);
    EXPECT_FLOAT_EQ(m.Size(), 0.002f);
}

TEST(RealMarker, ALiveMarkerKeepsOnlyItsCurrentValue) {
    RealMarker m(false);
    EXPECT_EQ(m.PositionChannel(), nullptr);
    // The key is accepted, but its frame number is dropped: the value replaces the current one and
    // is returned for frame 99 as well.
    EXPECT_TRUE(m.SetPositionKey(10, {4, 5, 6}));
    EXPECT_FALSE(m.HasKeys());
    EXPECT_EQ(m.PositionAt(99), Vector3<float>(4, 5, 6));
}

TEST(RealMarker, RelaysValuesAndKeysOfItsChannel) {
    RealMarker m(true);
    NodeLog log;
    m.AddObserver(&log);
    m.SetPositionKey(1, {0, 0, 0});
    m.SetPositionKey(3, {0, 0, 0});
    // Frame 2 lies between the existing keys 1 and 3. Unlike the two before it, this key brings a
    // "values" event without a "keys" event.
    m.SetPositionKey(2, {0, 0, 0});
    EXPECT_EQ(log.events, (std::vector<std::string>{"values", "keys", "values", "keys", "values"}));
}

TEST(RealMarker, SetChannelTakesOnlyAPositionChannel) {
    RealMarker m(true);
    NodeLog log;
    m.AddObserver(&log);
    auto* rotation = new QuaternionChannel(nullptr, kRotationChannel);
    EXPECT_FALSE(m.SetChannel(rotation));
    // A refused channel stays with the caller, so the test must delete it.
    delete rotation;
    // Setting the channel the marker already has succeeds without replacing it or telling
    // observers.
    EXPECT_TRUE(m.SetChannel(m.PositionChannel()));
    EXPECT_TRUE(log.events.empty());

    auto* read = new Vector3fChannel(nullptr, kPositionChannel);
    read->SetKey(Key<Vector3<float>>({1, 1, 1}, 7));
    // The marker adopts the channel: it sets itself as the channel's node and ID, and relays its
    // later events. The key that was set beforehand caused no event of its own, so a single "keys"
    // is logged.
    EXPECT_TRUE(m.SetChannel(read));
    EXPECT_EQ(log.events, (std::vector<std::string>{"keys"}));
    EXPECT_EQ(m.PositionChannel(), read);
    EXPECT_EQ(read->Node(), &m);
    EXPECT_EQ(read->NodeID(), m.ID());
    log.events.clear();
    read->SetKey(Key<Vector3<float>>({1, 1, 1}, 9));
    EXPECT_EQ(log.events, (std::vector<std::string>{"values", "keys"}));
}

TEST(RealMarker, RecordRoundTrips) {
    RealMarker m(UID(11, 22), true);
    m.SetName("Hip");
    m.SetSize(0.025f);
    MoCapCore::testing::RecordStream s;
    m.Write(s.writer);
    const auto bytes = s.Bytes();
    // The record is 29 bytes long and starts with format number 2; the older format read further
    // down starts with 1.
    ASSERT_EQ(bytes.size(), 1u + 16 + 4 + 4 + 4);
    EXPECT_EQ(bytes[0], 2);

    RealMarker back(false);
    ASSERT_TRUE(back.Read(s.reader));
    EXPECT_EQ(back.ID(), UID(11, 22));
    EXPECT_EQ(back.Name(), "Hip");
    EXPECT_FLOAT_EQ(back.Size(), 0.025f);
    // The reader must consume exactly what was written, or the next record in a stream would start
    // at the wrong place.
    EXPECT_EQ(s.reader.Remaining(), 0);
}

TEST(RealMarker, ReadsTheOlderRecordWithItsTrailingFloats) {
    MoCapCore::testing::RecordStream s;
    s.writer.WriteByte(1);
    s.writer.WriteInt64Pair(MakeLegacyID(1, 70000));
    s.writer.WriteString("RBody-M1");
    s.writer.WriteFloat(0.001f);  // stored as read: no minimum
    s.writer.WriteFloat(3.0f);
    // The older format has three more floats after the two that are used. The reader has to step
    // over them, and the integer written next proves that it stops at the right byte.
    for (int i = 0; i < 3; ++i) s.writer.WriteFloat(9.0f);
    s.writer.WriteInt(12345);  // whatever follows the record
    RealMarker m(true);
    ASSERT_TRUE(m.Read(s.reader));
    EXPECT_EQ(m.Name(), "RBody-M1") << "the reader renames a labelled marker";
    EXPECT_FLOAT_EQ(m.Size(), 0.001f);
    EXPECT_FLOAT_EQ(m.AuxiliaryValue(), 3.0f);
    EXPECT_EQ(s.reader.ReadInt(), 12345);
}

TEST(RealMarker, RefusesATruncatedRecord) {
    MoCapCore::testing::RecordStream s;
    s.writer.WriteByte(2);
    // Only four bytes follow the format byte, too few for the 16-byte ID. Read must fail before it
    // changes the marker, so ID and name keep their old values.
    s.writer.WriteInt(7);
    RealMarker m(UID(1, 1), true);
    m.SetName("Keep");
    EXPECT_FALSE(m.Read(s.reader));
    EXPECT_EQ(m.ID(), UID(1, 1));
    EXPECT_EQ(m.Name(), "Keep");
}

}  // namespace
