/*
 * Checks cTrajectorizer from its helpers up to a whole recording. The small tests call MedianSize,
 * TrajectorizeTakes, EntryFor and StoreTrajectories directly; the last one builds a synthetic
 * walk, records it into a local solver, runs the offline pass and feeds each reloaded frame to
 * CollectFrame. In both paths entries gather in two maps, one for asset markers and one for
 * numbered markers, and StoreTrajectories turns each map into the final nodes of the take's scene.
 * The fixture supplies the core and an empty take, and the nodes are then looked up by label.
 */
#include "app/takes/cTrajectorizer.h"

#include "app/core/cAppCore.h"
#include "app/core/cProgressSink.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/takes/cTimeline.h"
#include "mocapcore/Label.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CTrackMarker.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/TestRigidBody.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tools/synthetic_scene/Walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Fennick::cTrajectorizer;

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kSkeletonID = 3;
constexpr int kRigidBodyID = 5;
constexpr auto& kTemplate = TarvexTest::kRigidBodyTemplate;

class TrajectorizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        take = core->TakeManager()->CreateTake("Trajectorized", true);
        ASSERT_NE(take, nullptr);
    }

    // A rigid body "Wand" of four markers in the core's engine.
    cTrackable* AddRigidBody() { return TarvexTest::AddTestRigidBody(*core, kRigidBodyID, "Wand"); }

    // Gives null both when the scene has no node with this label and when the node found is not a
    // RealMarker, so a null result can stand for "removed" in the tests.
    MoCapCore::RealMarker* Node(int kind, int asset, int number) const {
        return dynamic_cast<MoCapCore::RealMarker*>(
            take->GetScene()->FindNode(MoCapCore::Label("", "", kind, asset, number).ID()));
    }

    // Declared before core, so it is constructed first and destroyed last: the camera manager
    // exists for the whole life of the core.
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    MoCapCore::Take* take = nullptr;
};

TEST(TrajectorizerMedian, OfTheSizesSeen) {
    struct Case {
        std::vector<float> sizes;
        float median;
    };
    // An odd count gives the middle value after ordering, so 0.020, 0.010, 0.012 yields 0.012. An
    // even count gives the mean of the middle two, (0.010 + 0.014) / 2 = 0.012. No sizes at all
    // give 0 instead of an error.
    const Case cases[] = {{{0.020f, 0.010f, 0.012f}, 0.012f}, {{0.014f, 0.010f}, 0.012f}, {{}, 0.0f}, {{0.03f}, 0.03f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(cTrajectorizer::MedianSize(c.sizes), c.median) << c.sizes.size();
}

// A take without recorded camera data: true, and the scene stays as it was.
TEST_F(TrajectorizerTest, TakeWithoutRecordedFramesChangesNothing) {
    cTrajectorizer trajectorizer(*core);
    // A freshly made UID belongs to no take, which is a failure, unlike the existing take below
    // that merely has nothing to process.
    EXPECT_FALSE(trajectorizer.TrajectorizeTakes(MoCapCore::NewUID(), nullptr, MoCapCore::FrameRange::Empty()));
    EXPECT_TRUE(trajectorizer.TrajectorizeTakes(take->ID(), nullptr, MoCapCore::FrameRange::Empty()));
    EXPECT_TRUE(take->GetScene()->Nodes().empty());
    // Whatever the call does with the core's solver, it has to be in threaded mode again
    // afterwards.
    EXPECT_TRUE(core->SkeletonSolver()->IsThreaded());
}

// Entries name their nodes after the asset: a rigid body's marker 3 is
// "Wand"/"Marker 3" and its label is kept in the body's third template marker;
// an unassigned marker 7 is "Marker"/"7". A node this run made that got a
// single key is removed again; one that existed before stays.
TEST_F(TrajectorizerTest, EntriesAreLabelledAfterTheirAssetAndSingleKeysLeaveNoNode) {
    cTrackable* body = AddRigidBody();
    SkeletonSolver::CSkeletonSolver solver;
    cTrajectorizer trajectorizer(*core);
    MoCapCore::Scene& scene = *take->GetScene();
    // Carries the label that a numbered marker 9 resolves to, so EntryFor must adopt this node and
    // leave its created flag false.
    auto* existing = new MoCapCore::RealMarker(MoCapCore::Label("", "", 1, 0, 9).ID(), true);
    ASSERT_TRUE(scene.AddNode(existing));

    // The ID packs the asset into the high 16 bits and the marker number into the low 16: (5 <<
    // 16) | 3 is 327683, body 5, marker 3.
    cTrajectorizer::Entry& rigid =
        trajectorizer.EntryFor(trajectorizer.assetTrajectories, cTrajectorizer::kRigidBodyMarker,
                               (kRigidBodyID << 16) | 3, *take, solver);
    cTrajectorizer::Entry& numbered =
        trajectorizer.EntryFor(trajectorizer.markerTrajectories, cTrajectorizer::kNumberedMarker, 7, *take, solver);
    cTrajectorizer::Entry& kept =
        trajectorizer.EntryFor(trajectorizer.markerTrajectories, cTrajectorizer::kNumberedMarker, 9, *take, solver);
    // A second request for marker 7 must find the entry already made. Comparing addresses after
    // marker 9 was inserted also shows that entries don't move when their map grows, which the
    // references held here depend on.
    EXPECT_EQ(&trajectorizer.EntryFor(trajectorizer.markerTrajectories, cTrajectorizer::kNumberedMarker, 7, *take,
                                      solver),
              &numbered);
    ASSERT_TRUE(rigid.created && numbered.created);
    EXPECT_FALSE(kept.created);
    EXPECT_EQ(kept.node, existing);
    EXPECT_EQ(rigid.node->Name(), "Wand-Marker 3");
    EXPECT_EQ(numbered.node->Name(), "Marker-7");
    // Marker numbers count from 1 and template markers from 0, so marker 3 is template marker 2.
    EXPECT_EQ(body->TemplateMarker(2)->label, rigid.id);

    // Three keys are enough for the rigid-body node to stay, while marker 7 gets one key and
    // marker 9 none.
    for (int f = 0; f < 3; ++f) rigid.node->SetPositionKey(f, MoCapCore::Vector3<float>(0, 1, 0));
    numbered.node->SetPositionKey(0, MoCapCore::Vector3<float>(0, 1, 0));
    rigid.sizes = {0.010f, 0.012f, 0.020f};
    // Storing empties the map and with it the entry behind `rigid`, so the node pointer is copied
    // out beforehand.
    MoCapCore::RealMarker* rigidNode = rigid.node;
    cTrajectorizer::StoreTrajectories(*take, trajectorizer.assetTrajectories);
    cTrajectorizer::StoreTrajectories(*take, trajectorizer.markerTrajectories);
    EXPECT_TRUE(trajectorizer.assetTrajectories.empty());
    EXPECT_EQ(scene.FindNode(rigidNode->ID()), rigidNode);
    EXPECT_FLOAT_EQ(rigidNode->Size(), 0.012f);
    EXPECT_EQ(rigidNode->PositionChannel()->UpdateDepth(), 0);
    EXPECT_EQ(Node(1, 0, 7), nullptr) << "one key: the node made for it goes again";
    EXPECT_EQ(Node(1, 0, 9), existing);
}

// The offline half of a run over a recording: a walking subject, a rigid body
// and two strays recorded live into the core's solver offline set, the
// offline pass, and every frame collected. Each skeleton marker becomes one
// node named after the skeleton and its track marker, each rigid-body marker
// one "Wand" node, each stray one numbered node with a key in every frame.
TEST_F(TrajectorizerTest, RecordingBecomesOneNodePerMarkerWithKeys) {
    AddRigidBody();
    SyntheticScene::WalkingSceneOptions options;
    options.strays = 2;
    const SyntheticScene::WalkingScene scene(SyntheticScene::SideBySideWalkers(1), options);
    SkeletonSolver::CSkeletonSolver solver;
    // Without a solver thread, each Solve below does its work before the loop goes on to the next
    // frame.
    solver.SetThreaded(false);
    solver.SetSelectiveReassign(false);
    // The solver is local to this test, but the listener is the core's; this is the link to the
    // engine that holds the wand.
    solver.SetResidualMarkerListener(core->ResidualMarkerListener());
    auto skeleton = SkeletonSolver::testing::BodySkeletonOf(kSkeletonID, scene.SubjectAt(0, 0));
    skeleton->SetName("Walker");
    // Counted now because release() below leaves the unique_ptr null.
    const int trackMarkers = skeleton->trackMarkers.GetSize();
    solver.AddSkeleton(skeleton.release(), false);

    const int frames = 2 * 120;
    ASSERT_TRUE(solver.OpenTrajectorySpool(120.0f, nullptr));
    for (int f = 0; f < frames; ++f) {
        std::vector<SkeletonSolver::CMarker> records;
        for (const SyntheticScene::WalkMarker& m : scene.Frame(f)) {
            // The size is read before the record is appended, so numbering starts at 1 and runs on
            // into the wand's records, whose third-party value 1000 to 1003 stays the same in
            // every frame.
            records.emplace_back(static_cast<int>(records.size()) + 1, static_cast<std::uint32_t>(records.size() + 1),
                                 0, SkeletonSolver::testing::ToVector(m.position));
        }
        for (int i = 0; i < 4; ++i) {  // the wand stands still beside the walk
            records.emplace_back(static_cast<int>(records.size()) + 1, 1000u + i, 0,
                                 CVector3(4.0f + kTemplate[i][0], 1.0f + kTemplate[i][1],
                                                          kTemplate[i][2]));
        }
        ASSERT_TRUE(solver.SetFrameMarkers(static_cast<float>(scene.Time(f)), static_cast<int>(records.size()),
                                           records.data(), true, true));
        solver.Solve(true);
    }
    // The spool has to be closed after the last recorded frame and before the offline pass, which
    // works on what was recorded.
    ASSERT_TRUE(solver.CloseTrajectorySpool());
    solver.SolveTrajectoryFrames(true, 5, 0.05f, false);

    cTrajectorizer trajectorizer(*core);
    for (int f = 0; f < frames; ++f) {
        // Order matters here: load a recorded frame, solve it, then collect, since CollectFrame
        // reads the solver's result for that frame.
        ASSERT_TRUE(solver.LoadTrajectoryFrame(f, false));
        solver.Solve(false);
        trajectorizer.CollectFrame(*take, solver, f);
    }
    cTrajectorizer::StoreTrajectories(*take, trajectorizer.assetTrajectories);
    cTrajectorizer::StoreTrajectories(*take, trajectorizer.markerTrajectories);

    SkeletonSolver::CSkeleton* walker = solver.FindSkeleton(kSkeletonID);
    for (int m = 0; m < trackMarkers; ++m) {
        const SkeletonSolver::CTrackMarker& t = *walker->trackMarkers[m];
        // The low 16 bits are the marker number within the skeleton, the same packing as in the
        // rigid-body IDs above.
        const int number = t.id & 0xFFFF;
        MoCapCore::RealMarker* node = Node(cTrajectorizer::kSkeletonMarker, kSkeletonID, number);
        ASSERT_NE(node, nullptr) << "marker " << number;
        char name[100];
        t.GetName(name, sizeof name);
        EXPECT_EQ(node->Name(), std::string("Walker-") + name);
        // Skeleton markers may miss some frames: 216 keys out of 240 are enough. The motionless
        // wand below must have all 240.
        EXPECT_GE(node->PositionChannel()->KeyCount(), frames * 9 / 10) << node->Name();
        EXPECT_EQ(node->PositionChannel()->UpdateDepth(), 0);
    }
    for (int i = 1; i <= 4; ++i) {
        MoCapCore::RealMarker* node = Node(cTrajectorizer::kRigidBodyMarker, kRigidBodyID, i);
        ASSERT_NE(node, nullptr) << "wand marker " << i;
        EXPECT_EQ(node->Name(), "Wand-Marker " + std::to_string(i));
        EXPECT_EQ(node->PositionChannel()->KeyCount(), frames);
    }
    // Each stray: one numbered node keyed in every frame at its place.
    for (const Eigen::Vector3d& stray : scene.Strays()) {
        // Exactly one node may start within 1 cm of a stray. Two would mean its trajectory was
        // split over several numbers, none that it was lost.
        std::set<MoCapCore::INode*> holders;
        for (MoCapCore::INode* node : take->GetScene()->Nodes()) {
            // A node without position keys has no first frame at which its place could be read.
            if (node->PositionChannel()->KeyCount() == 0) continue;
            const MoCapCore::Vector3<float> p = node->PositionAt(node->FrameRange().first);
            if ((Eigen::Vector3d(p.x, p.y, p.z) - stray).norm() < 0.01) holders.insert(node);
        }
        ASSERT_EQ(holders.size(), 1u);
        MoCapCore::INode* node = *holders.begin();
        EXPECT_EQ(node->PositionChannel()->KeyCount(), frames);
        EXPECT_EQ(node->Name().rfind("Marker-", 0), 0u) << node->Name();
    }
}

}  // namespace
