/*
 * Checks how a take is turned into export samples: channel values between keys, skeleton track
 * markers made into temporary nodes, the number of samples in a range, and Euler angles as
 * quaternions. The channel tests set a few keys by hand and compare with values worked out
 * beforehand. The skeleton tests record a synthetic walker into a take, remember each marker's
 * position by frame and number, and hold the solved keys against it. The sampling test looks only
 * at counts, over many range lengths and several rates.
 */
#include "export/TakeSampling.h"

#include "export/ExportOptions.h"

#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/Vector3fChannel.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "tests/export/ExportTestTake.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tools/synthetic_scene/Walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using V = MoCapCore::Vector3<float>;

// Keys at frames 10, 12 and 20 (a gap from 13 to 19).
class ChannelReading : public ::testing::Test {
protected:
    void SetUp() override {
        // No key has this value, so reading a 7 shows that the channel fell back to its current
        // value.
        channel.SetCurrentValue(V(7, 7, 7));
        channel.SetKey({V(0, 0, 0), 10});
        channel.SetKey({V(4, 8, -4), 12});
        channel.SetKey({V(12, 0, 4), 20});
    }
    MoCapCore::Vector3fChannel channel{nullptr, MoCapCore::kPositionChannel};
};

TEST_F(ChannelReading, ReadsKeysAtFractionalFrames) {
    // Two cases traced: frame 10.5 lies (10.5 - 10) / 2 = 0.25 of the way from (0, 0, 0) to (4, 8,
    // -4), giving (1, 2, -1). Frame 19.5 lies (19.5 - 12) / 8 = 0.9375 across the gap, giving 4 +
    // 7.5 = 11.5, 8 - 7.5 = 0.5 and -4 + 7.5 = 3.5. Outside the keys the nearest one holds. The
    // cases at 1e12 and -1e12 matter because converting a double to an int that cannot hold it is
    // undefined in C++.
    const struct {
        double f;
        V expected;
    } cases[] = {
        {-3.7, V(0, 0, 0)},        // before the first indexed frame
        {9.99, V(0, 0, 0)},        // still before the first key
        {10.0, V(0, 0, 0)},        // on a key: t = 0
        {10.5, V(1, 2, -1)},       // between 10 and 12 at t = 0.25
        {11.0, V(2, 4, -2)},       // a frame without a key between keys
        {12.0, V(4, 8, -4)},       // on the middle key
        {14.0, V(6, 6, -2)},       // inside the gap: across it, t = 0.25
        {19.5, V(11.5, 0.5, 3.5)}, // late in the gap
        {20.0, V(12, 0, 4)},       // the last key
        {25.25, V(12, 0, 4)},      // after the last key
        {1e12, V(12, 0, 4)},       // beyond any frame number
        {-1e12, V(0, 0, 0)},
    };
    for (const auto& c : cases) {
        const V v = InterpolatedValue(channel, c.f);
        EXPECT_NEAR(v.x, c.expected.x, 1e-5) << "f = " << c.f;
        EXPECT_NEAR(v.y, c.expected.y, 1e-5) << "f = " << c.f;
        EXPECT_NEAR(v.z, c.expected.z, 1e-5) << "f = " << c.f;
    }
}

TEST_F(ChannelReading, AChannelWithoutKeysGivesItsCurrentValue) {
    // Clearing the keys leaves the current value from SetUp in place, and it then answers for each
    // frame asked, however far off.
    channel.ClearKeys();
    for (double f : {-5.0, 0.0, 11.5, 1e9}) {
        const V v = InterpolatedValue(channel, f);
        EXPECT_EQ(v.x, 7.0f);
        EXPECT_EQ(v.z, 7.0f);
    }
}

TEST(RotationChannelReading, InterpolatesWithTheChannelsOwnRule) {
    MoCapCore::QuaternionChannel rotations(nullptr, MoCapCore::kRotationChannel);
    const Eigen::Quaternion<float> a = Eigen::Quaternion<float>::Identity();
    const Eigen::Quaternion<float> b(Eigen::AngleAxisf(1.0f, Eigen::Vector3f::UnitY()));
    rotations.SetKey({a, 4});
    rotations.SetKey({b, 8});
    // Frame 5.5 lies 1.5 / 4 = 0.375 of the way from key 4 to key 8. The channel's own Interpolate
    // gives the reference, so the reader may not blend by a different rule.
    const Eigen::Quaternion<float> expected = rotations.Interpolate(a, b, 0.375);
    const Eigen::Quaternion<float> got = InterpolatedValue(rotations, 5.5);
    EXPECT_NEAR(got.angularDistance(expected), 0.0f, 1e-5f);
    // This check does not depend on Interpolate: b is a turn of 1 radian from the identity, so
    // 0.375 of the way has to be a turn of about 0.375 radian.
    EXPECT_NEAR(got.angularDistance(a), 0.375f, 1e-3f);
    // Before the first key and after the last, the end keys hold and the rotation is not carried
    // on.
    EXPECT_NEAR(InterpolatedValue(rotations, 2.0).angularDistance(a), 0.0f, 1e-6f);
    EXPECT_NEAR(InterpolatedValue(rotations, 9.0).angularDistance(b), 0.0f, 1e-6f);
}

constexpr int kFrames = 12;

// A walking subject recorded into a take: its labelled markers as keys, and
// its skeleton (enabled) plus a disabled copy stored with the take.
class SkeletonMarkerNodes : public ::testing::Test {
protected:
    void SetUp() override {
        scene = std::make_unique<SyntheticScene::WalkingScene>(SyntheticScene::SideBySideWalkers(1),
                                                               SyntheticScene::WalkingSceneOptions());
        // One node for each marker number, made in the first frame that shows the marker and used
        // again afterwards. A marker missing from a frame gets no key there.
        std::map<int, MoCapCore::RealMarker*> nodes;
        for (int frame = 0; frame < kFrames; ++frame) {
            for (const SyntheticScene::WalkMarker& m : scene->Frame(frame)) {
                // Markers with a negative subject number get neither a key nor an entry in truth.
                if (m.subject < 0) continue;
                if (nodes.count(m.number) == 0) {
                    // The label joins the enabled skeleton's ID with the marker number, which is
                    // also how the test finds a track marker's recorded position again. The
                    // callback answers false for each frame; the positions are set as keys below.
                    nodes[m.number] = fixture.AddMarker(MoCapCore::Label("", "", 2, kSkeletonID, m.number).ID(), 0, -1,
                                                        [](int, V&) { return false; });
                }
                const V p(static_cast<float>(m.position.x()), static_cast<float>(m.position.y()),
                          static_cast<float>(m.position.z()));
                nodes[m.number]->SetPositionKey(frame, p);
                // The same float value goes into the key and into truth, so no conversion error
                // enters the later comparison.
                truth[{frame, m.number}] = p;
            }
        }
        auto skeleton = SkeletonSolver::testing::BodySkeletonOf(kSkeletonID, scene->SubjectAt(0, 0));
        skeleton->SetName("Walker");
        // Read now, because release() below leaves the unique_ptr empty.
        markerCount = skeleton->trackMarkers.GetSize();
        auto disabled = SkeletonSolver::testing::BodySkeletonOf(kSkeletonID + 1, scene->SubjectAt(0, 0));
        disabled->SetName("Off");
        // The copy differs from the first skeleton in ID, name and this flag. It has as many track
        // markers, so counting it by mistake would double the result.
        disabled->enabled = false;
        // From here on the unique_ptr no longer deletes the skeleton.
        ASSERT_TRUE(fixture.core->AddSkeleton(skeleton.release()));
        ASSERT_TRUE(fixture.core->AddSkeleton(disabled.release()));
        ASSERT_EQ(fixture.take->SkeletonCount(), 2);
    }

    static constexpr int kSkeletonID = 3;
    TarvexTest::ExportTestTake fixture{kFrames, 100.0};
    std::unique_ptr<SyntheticScene::WalkingScene> scene;
    std::map<std::pair<int, int>, V> truth;  // (frame, marker number) -> position
    int markerCount = 0;
};

TEST_F(SkeletonMarkerNodes, WithoutSolvingEachNodeHoldsTwoZeroKeys) {
    TemporaryNodes made;
    const int count = CollectSkeletonMarkerNodes(*fixture.take, false, made.nodes);
    // Guards against a hollow pass in which both counts are zero.
    ASSERT_GT(markerCount, 0);
    EXPECT_EQ(count, markerCount);  // the disabled skeleton adds none
    ASSERT_EQ(made.nodes.size(), static_cast<std::size_t>(markerCount));
    const SkeletonSolver::CSkeleton& skeleton = *fixture.take->Skeleton(0);
    // Node n has to belong to track marker n: the order of the nodes follows the skeleton's own
    // marker list.
    for (int n = 0; n < count; ++n) {
        MoCapCore::INode* node = made.nodes[static_cast<std::size_t>(n)];
        const SkeletonSolver::CTrackMarker& marker = *skeleton.trackMarkers[n];
        char bone[100];
        SkeletonSolver::BoneTypeName(marker.bone->typeId, bone, sizeof bone);
        const std::string name = node->Name();
        // Only the start of the name is fixed here: skeleton name, bone name and a dash after
        // each. The whole name may have at most 49 characters.
        EXPECT_EQ(name.rfind(std::string("Walker-") + bone + "-", 0), 0u) << name;
        EXPECT_LE(name.size(), 49u);
        const MoCapCore::Vector3fChannel* channel = node->PositionChannel();
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(channel->KeyCount(), 2);
        EXPECT_EQ(channel->KeyFrame(0), 0);
        EXPECT_EQ(channel->KeyFrame(1), 1);
        // A sum of squares is zero only when all three components are, so one comparison covers
        // the vector.
        for (const auto& key : channel->Keys()) EXPECT_EQ(key.value.x * key.value.x + key.value.y * key.value.y + key.value.z * key.value.z, 0.0f);
    }
}

TEST_F(SkeletonMarkerNodes, NoEnabledSkeletonMakesNoNodes) {
    // The second skeleton is disabled already, so this leaves none to collect from. Asking for
    // solving must then still return 0 and add nothing.
    fixture.take->Skeleton(0)->enabled = false;
    TemporaryNodes made;
    EXPECT_EQ(CollectSkeletonMarkerNodes(*fixture.take, true, made.nodes), 0);
    EXPECT_TRUE(made.nodes.empty());
}

// Solving keys every node at every frame with its track marker's solved
// position, which lies near the recorded marker it tracks; the take keeps its
// skeletons.
TEST_F(SkeletonMarkerNodes, SolvingKeysEveryFrameNearTheRecordedMarkers) {
    TemporaryNodes made;
    // Fatal, because the loop below indexes the nodes up to markerCount.
    ASSERT_EQ(CollectSkeletonMarkerNodes(*fixture.take, true, made.nodes), markerCount);
    const SkeletonSolver::CSkeleton& skeleton = *fixture.take->Skeleton(0);
    ASSERT_EQ(fixture.take->SkeletonCount(), 2);
    int compared = 0;
    for (int n = 0; n < markerCount; ++n) {
        const MoCapCore::Vector3fChannel& channel = *made.nodes[static_cast<std::size_t>(n)]->PositionChannel();
        EXPECT_EQ(channel.KeyCount(), kFrames) << made.nodes[static_cast<std::size_t>(n)]->Name();
        // This is the number the scene gave the marker in SetUp, and so the second half of the key
        // into truth.
        const int number = skeleton.trackMarkers[n]->MarkerNumber();
        // Frames 0 and 1 must have their keys, as the count above demands, but their positions are
        // not compared.
        for (int frame = 2; frame < kFrames; ++frame) {
            const auto found = truth.find({frame, number});
            // Solving gives a position even where the scene showed no marker; there is nothing to
            // compare it with then.
            if (found == truth.end()) continue;
            const V p = InterpolatedValue(channel, frame);
            const V& t = found->second;
            EXPECT_LT(std::hypot(p.x - t.x, p.y - t.y, p.z - t.z), 0.05) << "marker " << number << " frame " << frame;
            ++compared;
        }
    }
    // Ten frames are compared for each marker at best, so more than five on average must have been
    // found. Otherwise lookups that all miss would let the loop pass.
    EXPECT_GT(compared, markerCount * (kFrames - 2) / 2);
}

// Every frame from the first to the last is a sample, whatever the take's
// length: the sample times are sums of steps, whose rounding can put the last
// frame's time a hair above the last frame's (0.01 s added 1991 times passes
// 1991 x 0.01 s), and a take of 1992 frames at 100 Hz lost its last frame.
TEST(ExportSamplingPlan, TakesEveryFrameOfTheRangeAtTheTakesRateAndTwiceIt) {
    // None of these rates has a step that binary floating point holds exactly, so the summed times
    // drift by different amounts.
    for (const double rate : {100.0, 120.0, 240.0, 30.0}) {
        // The take has two frames while the ranges reach 3000, so the expected counts depend on
        // the range in the options and on the two rates, not on the take's length.
        TarvexTest::ExportTestTake fixture{2, rate};
        for (const int multiple : {1, 2}) {
            ExportOptions options;
            options.frameRate = static_cast<float>(rate * multiple);
            // Wrong counts are added up and reported once for each rate, with the shortest failing
            // range, instead of in thousands of messages.
            int wrong = 0, firstWrong = -1;
            for (int last = 0; last <= 3000; ++last) {
                for (const int first : {0, 7}) {
                    if (first > last) continue;
                    options.firstFrame = first;
                    options.lastFrame = last;
                    ExportSampling sampling;
                    std::string reason;
                    ASSERT_TRUE(ExportSampling::Plan(*fixture.take, options, sampling, reason)) << reason;
                    // Frames 7 to 10 at twice the rate give (10 - 7) * 2 + 1 = 7 samples: 7, 7.5,
                    // 8, 8.5, 9, 9.5 and 10. The + 1 is the sample on the last frame.
                    if (sampling.count != (last - first) * multiple + 1) {
                        ++wrong;
                        if (firstWrong < 0) firstWrong = last;
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << "at " << rate << " Hz, exported at " << options.frameRate
                                << " Hz: first wrong count with last frame " << firstWrong;
        }
    }
}

TEST(EulerDegreesToQuaternion, MatchesTheTurnsItNames) {
    // The single turns fix the axes: yaw about Y, pitch about Z and roll about X. They cannot show
    // the order, which is why the last case mixes three different angles; in an Eigen product the
    // rightmost turn acts first.
    const struct {
        float yaw, pitch, roll;
        Eigen::Quaternionf expected;
    } cases[] = {
        {0, 0, 0, Eigen::Quaternionf::Identity()},
        {90, 0, 0, Eigen::Quaternionf(Eigen::AngleAxisf(static_cast<float>(M_PI / 2), Eigen::Vector3f::UnitY()))},
        {0, 90, 0, Eigen::Quaternionf(Eigen::AngleAxisf(static_cast<float>(M_PI / 2), Eigen::Vector3f::UnitZ()))},
        {0, 0, 90, Eigen::Quaternionf(Eigen::AngleAxisf(static_cast<float>(M_PI / 2), Eigen::Vector3f::UnitX()))},
        // yaw after pitch after roll
        {30, 40, 50,
         Eigen::Quaternionf(Eigen::AngleAxisf(30 * static_cast<float>(M_PI) / 180, Eigen::Vector3f::UnitY())) *
             Eigen::Quaternionf(Eigen::AngleAxisf(40 * static_cast<float>(M_PI) / 180, Eigen::Vector3f::UnitZ())) *
             Eigen::Quaternionf(Eigen::AngleAxisf(50 * static_cast<float>(M_PI) / 180, Eigen::Vector3f::UnitX()))},
    };
    for (const auto& c : cases) {
        const EulerQuaternion q = EulerDegreesToQuaternion(c.yaw, c.pitch, c.roll);
        // Eigen's constructor takes w first, unlike the x, y, z, w order in which it stores the
        // parts.
        const Eigen::Quaternionf got(q.w, q.x, q.y, q.z);
        // The angular distance is the same for q and -q, which are one rotation, so the sign of
        // the result does not matter.
        EXPECT_NEAR(got.angularDistance(c.expected), 0.0f, 1e-4f) << c.yaw << " " << c.pitch << " " << c.roll;
    }
}

}  // namespace
