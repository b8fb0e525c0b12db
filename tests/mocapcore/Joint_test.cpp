/*
 * Checks that a Joint owns a position and a rotation channel, passes on key changes to its
 * observers, and writes itself to a binary record that another Joint can read. Observer events are
 * collected in a NodeLog, and records go through a stream in memory.
 */
#include "mocapcore/Joint.h"

#include "tests/mocapcore/RecordStream.h"
#include "tests/mocapcore/support/NodeLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::NodeLog;

TEST(Joint, ANewJointHasBothChannels) {
    Joint j;
    EXPECT_EQ(j.ChannelCount(), 2);
    EXPECT_EQ(j.ChannelAt(0), j.PositionChannel());
    EXPECT_EQ(j.ChannelAt(1), j.RotationChannel());
    // An index past the end gives the rotation channel, not null.
    EXPECT_EQ(j.ChannelAt(7), j.RotationChannel());
    EXPECT_EQ(j.PositionChannel()->Type(), kPositionChannel);
    EXPECT_EQ(j.RotationChannel()->Type(), kRotationChannel);
    EXPECT_EQ(j.Floats(), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
}

TEST(Joint, RotationBeforeTheFirstKeyAndWithoutKeys) {
    Joint j;
    // Eigen takes w first, so this is y = 1, a half turn. Without keys the current value is
    // returned; once frame 10 has a key, earlier frames take that key's value.
    j.RotationChannel()->SetCurrentValue(Eigen::Quaternion<float>(0, 0, 1, 0));
    EXPECT_EQ(j.RotationAt(3).coeffs(), Eigen::Quaternion<float>(0, 0, 1, 0).coeffs());
    const Eigen::Quaternion<float> q(0.5f, 0.5f, 0.5f, 0.5f);
    j.SetRotationKey(10, q);
    EXPECT_EQ(j.RotationAt(2).coeffs(), q.coeffs());
}

TEST(Joint, RelaysKeysButNotValues) {
    Joint j;
    NodeLog log;
    j.AddObserver(&log);
    // The first call adds a key and is reported. The second only changes the value at the same
    // frame, which sends no event.
    j.SetPositionKey(1, {0, 0, 0});
    j.SetPositionKey(1, {1, 0, 0});
    EXPECT_EQ(log.events, (std::vector<std::string>{"keys"}));
}

TEST(Joint, SetChannelReplacesTheChannelOfItsType) {
    Joint j;
    NodeLog log;
    j.AddObserver(&log);
    // Setting a channel the joint already has returns false and sends no event.
    EXPECT_FALSE(j.SetChannel(j.PositionChannel()));
    EXPECT_FALSE(j.SetChannel(j.RotationChannel()));
    auto* rotation = new QuaternionChannel(nullptr, kRotationChannel);
    EXPECT_TRUE(j.SetChannel(rotation));
    EXPECT_EQ(j.RotationChannel(), rotation);
    EXPECT_EQ(rotation->NodeID(), j.ID());
    EXPECT_EQ(log.events, (std::vector<std::string>{"keys"}));
    // A channel whose record claims a type that its class cannot hold is refused.
    auto* mislabelled = new QuaternionChannel(nullptr, kPositionChannel);
    // A refused channel stays with the caller, which is why the test deletes it.
    EXPECT_FALSE(j.SetChannel(mislabelled));
    delete mislabelled;
}

TEST(Joint, RecordWritesTheParentAndReadsWithoutIt) {
    Joint parent(UID(5, 6));
    Joint child(UID(7, 8));
    child.SetName("Knee");
    child.SetFloats({0.5f, 2.0f, 3.0f});
    MoCapCore::testing::RecordStream lone;
    child.Write(lone.writer);
    auto bytes = lone.Bytes();
    // One leading byte, 16 for the ID, 5 for the name "Knee", 16 for the parent's ID and 12 for
    // three floats. The parent's ID therefore starts at offset 1 + 16 + 5 = 22.
    ASSERT_EQ(bytes.size(), 1u + 16 + 5 + 16 + 12);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_TRUE(std::all_of(bytes.begin() + 22, bytes.begin() + 38, [](auto b) { return b == 0; }))
        << "no parent: 16 zero bytes";

    parent.AddChild(&child);
    MoCapCore::testing::RecordStream s;
    child.Write(s.writer);
    bytes = s.Bytes();
    EXPECT_EQ(bytes[22], 5);

    Joint back;
    ASSERT_TRUE(back.Read(s.reader));
    EXPECT_EQ(back.ID(), UID(7, 8));
    EXPECT_EQ(back.Name(), "Knee");
    // The record names a parent, but Read leaves the link unset.
    EXPECT_EQ(back.Parent(), nullptr);
    EXPECT_EQ(back.Floats(), (std::array<float, 3>{0.5f, 2.0f, 3.0f}));
}

}  // namespace
