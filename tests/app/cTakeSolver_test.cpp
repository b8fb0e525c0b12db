#include "app/takes/cTakeSolver.h"

#include "app/core/cAppCore.h"
#include "app/core/cProgressSink.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "mocapcore/Joint.h"
#include "mocapcore/Label.h"
#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CBone.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/TestRigidBody.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tools/synthetic_scene/Walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kFrames = 60;
constexpr int kSkeletonID = 3;
constexpr int kRigidBodyID = 5;

constexpr auto& kTemplate = TarvexTest::kRigidBodyTemplate;

class CountingSink : public cProgressSink {
public:
    explicit CountingSink(int cancelAfter = -1) : mCancelAfter(cancelAfter) {}
    void SetProgress(double fraction) override {
        last = fraction;
        if (++calls == mCancelAfter) Cancel();
    }
    int calls = 0;
    double last = -1.0;

private:
    int mCancelAfter;
};

class TakeSolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        take = core->TakeManager()->CreateTake("Solved", true);
        ASSERT_NE(take, nullptr);
    }

    MoCapCore::RealMarker* AddMarker(const MoCapCore::UID& id) {
        auto* marker = new MoCapCore::RealMarker(id, true);
        EXPECT_TRUE(take->GetScene()->AddNode(marker));
        return marker;
    }

    // A walking subject's markers as the take's labelled marker keys (a marker
    // that drops out has no key in that frame), two unlabelled strays, and its
    // skeleton among the core's assets, so in the current take.
    void AddWalkingSubject() {
        SyntheticScene::WalkingSceneOptions options;
        options.strays = 2;
        scene = std::make_unique<SyntheticScene::WalkingScene>(SyntheticScene::SideBySideWalkers(1), options);
        auto skeleton = SkeletonSolver::testing::BodySkeletonOf(kSkeletonID, scene->SubjectAt(0, 0));
        skeleton->SetName("Walker");
        ASSERT_TRUE(core->AddSkeleton(skeleton.release()));
        std::map<int, MoCapCore::RealMarker*> nodes;  // by label number; strays below 0
        for (int frame = 0; frame < kFrames; ++frame) {
            int stray = 0;
            for (const SyntheticScene::WalkMarker& m : scene->Frame(frame)) {
                const int key = m.subject >= 0 ? m.number : -1 - stray++;
                if (nodes.count(key) == 0) {
                    nodes[key] = AddMarker(m.subject >= 0 ? MoCapCore::Label("", "", 2, kSkeletonID, m.number).ID()
                                                          : MoCapCore::Label("", "", 1, 0, 100 - key).ID());
                }
                nodes[key]->SetPositionKey(frame, MoCapCore::Vector3<float>(static_cast<float>(m.position.x()),
                                                                           static_cast<float>(m.position.y()),
                                                                           static_cast<float>(m.position.z())));
            }
        }
    }

    // A rigid body in the core's engine and its four markers in every frame,
    // turned by yaw 90 (a quarter turn about y) and moved to (1, 0.5, 0).
    void AddTurnedRigidBody() {
        TarvexTest::AddTestRigidBody(*core, kRigidBodyID, "Wand");
        for (int i = 0; i < 4; ++i) {
            MoCapCore::RealMarker* node = AddMarker(MoCapCore::Label("", "", 3, kRigidBodyID, i + 1).ID());
            // Ry(90) takes (x, y, z) to (z, y, -x).
            const MoCapCore::Vector3<float> p(1.0f + kTemplate[i][2], 0.5f + kTemplate[i][1], -kTemplate[i][0]);
            for (int frame = 0; frame < kFrames; ++frame) node->SetPositionKey(frame, p);
        }
    }

    int JointCount() const {
        int count = 0;
        for (MoCapCore::INode* node : take->GetScene()->Nodes()) count += dynamic_cast<MoCapCore::Joint*>(node) ? 1 : 0;
        return count;
    }

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    MoCapCore::Take* take = nullptr;
    std::unique_ptr<SyntheticScene::WalkingScene> scene;
};

class TakeSolverModes : public TakeSolverTest, public ::testing::WithParamInterface<int> {};

// Both modes write one Joint node per bone, named after the skeleton and the
// bone type, with a position and a rotation key in every frame; the hip's
// keys follow the subject. A second run reuses the nodes.
TEST_P(TakeSolverModes, WritesOneJointPerBoneWithAKeyPerFrame) {
    AddWalkingSubject();
    cTakeSolver& solver = core->TakeSolver();
    solver.solveMode = GetParam();
    solver.settings.threads = 0;  // the Jacobian on the solving thread: the test runs beside others
    CountingSink sink;
    ASSERT_TRUE(core->SolveSkeletonsInTake(take->ID(), &sink));
    EXPECT_EQ(sink.calls, kFrames);
    EXPECT_NEAR(sink.last, (kFrames - 1.0) / kFrames, 1e-9);

    SkeletonSolver::CSkeleton* skeleton = core->SkeletonByID(kSkeletonID);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(JointCount(), skeleton->bones.GetSize());
    for (int b = 0; b < skeleton->bones.GetSize(); ++b) {
        const int type = skeleton->bones[b]->typeId;
        MoCapCore::INode* node = take->GetScene()->FindNode(cTakeSolver::SkeletonJointID(*skeleton, type));
        ASSERT_NE(node, nullptr) << "bone " << type;
        char boneName[100];
        SkeletonSolver::BoneTypeName(type, boneName, sizeof boneName);
        EXPECT_EQ(node->Name(), std::string("Walker-") + boneName);
        EXPECT_EQ(node->PositionChannel()->KeyCount(), kFrames);
        EXPECT_EQ(node->RotationChannel()->KeyCount(), kFrames);
        EXPECT_EQ(node->PositionChannel()->UpdateDepth(), 0);
        EXPECT_EQ(node->RotationChannel()->UpdateDepth(), 0);
    }
    MoCapCore::INode* hip = take->GetScene()->FindNode(cTakeSolver::SkeletonJointID(*skeleton, 1));
    ASSERT_NE(hip, nullptr);
    for (int frame : {0, kFrames / 2, kFrames - 1}) {
        const MoCapCore::Vector3<float> p = hip->PositionAt(frame);
        const Eigen::Vector3d truth = scene->SubjectAt(0, frame).Joint(1);
        EXPECT_LT((Eigen::Vector3d(p.x, p.y, p.z) - truth).norm(), 0.02) << "frame " << frame;
    }

    ASSERT_TRUE(core->SolveSkeletonsInTake(take->ID(), nullptr));
    EXPECT_EQ(JointCount(), skeleton->bones.GetSize());
    EXPECT_EQ(hip->PositionChannel()->KeyCount(), kFrames);
}

INSTANTIATE_TEST_SUITE_P(BothModes, TakeSolverModes,
                         ::testing::Values(cTakeSolver::kSkeletonFitting, cTakeSolver::kJointChain),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == cTakeSolver::kSkeletonFitting ? "SkeletonFitting"
                                                                                            : "JointChain");
                         });

// A cancelled run keeps the keys written so far, closes every batched update
// and reports false.
TEST_F(TakeSolverTest, CancelledRunReturnsFalseWithItsUpdatesClosed) {
    AddWalkingSubject();
    core->TakeSolver().solveMode = cTakeSolver::kSkeletonFitting;
    CountingSink sink(10);
    EXPECT_FALSE(core->SolveSkeletonsInTake(take->ID(), &sink));
    EXPECT_EQ(sink.calls, 10);
    MoCapCore::INode* hip = take->GetScene()->FindNode(cTakeSolver::SkeletonJointID(*core->SkeletonByID(kSkeletonID), 1));
    ASSERT_NE(hip, nullptr);
    EXPECT_EQ(hip->PositionChannel()->KeyCount(), 10);
    EXPECT_EQ(hip->PositionChannel()->UpdateDepth(), 0);
    EXPECT_EQ(hip->RotationChannel()->UpdateDepth(), 0);
    // The next run clears the cancel flag and solves every frame.
    EXPECT_TRUE(core->SolveSkeletonsInTake(take->ID(), &sink));
    EXPECT_EQ(hip->PositionChannel()->KeyCount(), kFrames);
}

TEST_F(TakeSolverTest, RefusesAMissingTakeAndATakeWithNothingToSolve) {
    EXPECT_FALSE(core->SolveSkeletonsInTake(MoCapCore::NewUID(), nullptr));
    AddMarker(MoCapCore::Label("", "", 1, 0, 7).ID())->SetPositionKey(0, MoCapCore::Vector3<float>(0, 1, 0));
    EXPECT_FALSE(core->SolveSkeletonsInTake(take->ID(), nullptr));
    EXPECT_EQ(JointCount(), 0);
}

// The rigid bodies are solved from the markers no skeleton takes and get
// their own Joint node whose rotation keys carry the template onto the
// markers: a quarter turn about y (the engine's angles, which carry world
// directions into the body, read yaw -90). Nothing reaches the network
// outputs while a take is solved.
TEST_F(TakeSolverTest, RigidBodiesGetJointsAndNoOutputIsSent) {
    AddTurnedRigidBody();
    int outputs = 0;
    core->ResidualMarkerListener()->SetOutputHook([&outputs] { ++outputs; });
    ASSERT_TRUE(core->SolveSkeletonsInTake(take->ID(), nullptr));
    EXPECT_EQ(outputs, 0);
    EXPECT_NEAR(core->TrackableEngine()->FindTrackable(kRigidBodyID)->CurrentState().smoothedYaw, -90.0f, 1e-3);

    cTrackable* body = core->TrackableEngine()->FindTrackable(kRigidBodyID);
    MoCapCore::INode* node = take->GetScene()->FindNode(cTakeSolver::RigidBodyJointID(*body));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Name(), "Wand");
    EXPECT_EQ(node->PositionChannel()->KeyCount(), kFrames);
    const MoCapCore::Vector3<float> p = node->PositionAt(kFrames - 1);
    EXPECT_NEAR(p.x, 1.0f, 1e-3);
    EXPECT_NEAR(p.y, 0.5f, 1e-3);
    Eigen::Quaternion<float> q = node->RotationAt(kFrames - 1);
    if (q.w() < 0) q.coeffs() = -q.coeffs();
    EXPECT_NEAR(q.x(), 0.0f, 1e-3);
    EXPECT_NEAR(q.y(), std::sqrt(0.5f), 1e-3);
    EXPECT_NEAR(q.z(), 0.0f, 1e-3);
    EXPECT_NEAR(q.w(), std::sqrt(0.5f), 1e-3);
    // The same rotation carries the template's x axis to -z, as the markers.
    const Eigen::Vector3f x = q * Eigen::Vector3f::UnitX();
    EXPECT_NEAR(x.z(), -1.0f, 1e-3);

    // Live hand-offs still reach the outputs.
    SkeletonSolver::CMarker records[4];
    for (int i = 0; i < 4; ++i) {
        records[i] = SkeletonSolver::CMarker(i + 1, 20u + i, 0,
                                             CVector3(1.0f + kTemplate[i][2], 0.5f + kTemplate[i][1],
                                                                      -kTemplate[i][0]));
    }
    core->ResidualMarkerListener()->OnResidualMarkers(false, false, records, 4);
    EXPECT_EQ(outputs, 1);
}

}  // namespace
