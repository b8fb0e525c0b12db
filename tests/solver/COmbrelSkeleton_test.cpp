/*
 * Round-trip tests for a skeleton that fits its bones to observed marker positions. A truth
 * skeleton is put in a random pose, its markers are handed to the adapter as observations, and the
 * pose the adapter solves must match the truth again. A session lasts from StartSolver to
 * StopSolver. In between, a frame is solved either by calling SolveFrame directly or by
 * SignalFrame, which leaves it to the solve thread and is awaited through the solved-frame count.
 * Settings edited before the start go into the session, while later edits need ApplySettings.
 */
#include "solver/COmbrelSkeleton.h"

#include "skeleton/CBone.h"
#include "skeleton/ScopedLock.h"
#include "solver/CMocapSolver.h"
#include "tests/solver/MarkedSkeleton.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace SkeletonSolver;

namespace {

using SkeletonSolver::testing::MarkedSkeleton;
using SkeletonSolver::testing::PoseAndObserve;

// The angle of the rotation between two orientations is twice the arccosine of their quaternion
// dot product. For the identity against (0, 0.7071, 0, 0.7071) the dot product is 0.7071, its
// arccosine 45 degrees and the result 90.
float AngleBetweenDegrees(const Quaternion& a, const Quaternion& b) {
    // The absolute value makes q and -q, which are the same rotation, 0 degrees apart instead of
    // 360. Dividing by both lengths lets the inputs be unnormalised.
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) /
                      std::sqrt((a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w) *
                                (b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w));
    // Rounding can push the dot product of equal rotations slightly above 1, where acos would
    // return NaN, so it is capped first.
    return 2.0f * std::acos(std::fmin(1.0f, dot)) * 180.0f / 3.1415927f;
}

// Bone rotations within maxDegrees of the truth's, markers within maxMetres.
void ExpectSolvedBack(const CSkeleton& truth, COmbrelSkeleton& solved, float maxDegrees, float maxMetres) {
    CPose pose;
    solved.SolvedPose()->CopyTo(pose);
    for (int i = 0; i < truth.bones.GetSize(); ++i) {
        const CBone* bone = truth.bones[i];
        // Bones are matched by type id, not by their place in the pose. A missing one ends only
        // this helper, since a fatal assertion returns from the function it is in and the calling
        // test runs on.
        const CTransform* t = pose.FindTransformExact(bone->typeId);
        ASSERT_NE(t, nullptr) << "bone " << bone->typeId;
        EXPECT_LT(AngleBetweenDegrees(bone->orientation, t->orientation), maxDegrees)
            << "bone " << bone->typeId;
    }
    // Markers are paired by index, which works because both skeletons are copies of one source and
    // so hold their markers in the same order.
    for (int i = 0; i < truth.trackMarkers.GetSize(); ++i) {
        const float d = std::sqrt(SquaredDistance3(truth.trackMarkers[i]->worldPosition,
                                                   solved.trackMarkers[i]->worldPosition));
        EXPECT_LT(d, maxMetres) << "marker " << i;
    }
}

// Each test gets fresh copies, and the adapter is not started here, so a test can edit settings
// before StartSolver or check the state without a session.
class OmbrelSkeletonTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = MarkedSkeleton();
        // Truth and adapter are separate copies, so posing the truth leaves the adapter's own
        // bones for the solver to move.
        truth = std::make_unique<CSkeleton>(*source);
        adapter = std::make_unique<COmbrelSkeleton>(*source);
    }

    std::unique_ptr<CSkeleton> source;
    std::unique_ptr<CSkeleton> truth;
    std::unique_ptr<COmbrelSkeleton> adapter;
};

TEST(OmbrelSkeletonConversions, EulerDegreesBecomeZYXQuaternions) {
    const float s = std::sqrt(0.5f);
    struct Case {
        std::array<double, 4> degrees;
        Quaternion expected;
    };
    // A turn of 90 degrees about one axis has the half angle 45, so the axis component and w are
    // both s. A negative angle flips only the axis component. The check goes component by
    // component, so the sign of the whole quaternion matters too.
    const Case cases[] = {
        {{0, 90, 0, 0}, Quaternion(0, s, 0, s)},
        {{90, 0, 0, 0}, Quaternion(s, 0, 0, s)},
        {{0, 0, -90, 0}, Quaternion(0, 0, -s, s)},
        // X first, then Y: qy * qx = (0.5, 0.5, -0.5, 0.5).
        {{90, 90, 0, 0}, Quaternion(0.5f, 0.5f, -0.5f, 0.5f)},
    };
    for (const Case& c : cases) {
        const Quaternion q = QuaternionFromEulerDegrees(c.degrees);
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
    }
}

// Sample counts 2 and 4 both map to option 2, so settings that differ only in these two counts use
// the same difference rule.
TEST(OmbrelSkeletonConversions, GradientSamplesFourGivesTheFivePointRule) {
    EXPECT_EQ(DifferenceTypeOption(1), 1.0);
    EXPECT_EQ(DifferenceTypeOption(2), 2.0);
    EXPECT_EQ(DifferenceTypeOption(4), 2.0);
}

TEST_F(OmbrelSkeletonTest, CopiesTheSourceAndAnswersAsAJointChainSkeleton) {
    EXPECT_EQ(adapter->SkeletonKind(), 2);
    EXPECT_EQ(adapter->bones.GetSize(), source->bones.GetSize());
    EXPECT_EQ(adapter->trackMarkers.GetSize(), source->trackMarkers.GetSize());
    EXPECT_STREQ(adapter->name, "Walker");
    EXPECT_EQ(adapter->editedSettings.iterations, 100);
    EXPECT_EQ(adapter->editedSettings.threads, 5);
    EXPECT_FALSE(adapter->SolveFrame(false)) << "no session yet";

    EXPECT_TRUE(adapter->IsReady());
    // The id goes back to 0 before enabled is cleared, so each of the two conditions is seen to
    // block readiness on its own.
    adapter->sourceSkeletonId = 7;
    EXPECT_FALSE(adapter->IsReady()) << "a copy that follows a source is not fitted itself";
    adapter->sourceSkeletonId = 0;
    adapter->enabled = false;
    EXPECT_FALSE(adapter->IsReady());
}

// The rig lists all bones first and then the markers. With B bones and M markers, marker 0 is
// transform B, while targets hold markers only, so the last marker's target is M - 1. Request
// parameters run over bones and markers alike, which lets other tests index them by rig index.
TEST_F(OmbrelSkeletonTest, BuildsOneJointPerBoneAndOneMarkerPerTrackMarker) {
    ASSERT_TRUE(adapter->StartSolver());
    EXPECT_TRUE(adapter->SessionOk()) << ::testing::PrintToString(adapter->Messages());
    const int bones = adapter->bones.GetSize();
    const int markers = adapter->trackMarkers.GetSize();
    ASSERT_EQ(static_cast<int>(adapter->rig.transforms.size()), bones + markers);
    ASSERT_EQ(adapter->rig.restPose.size(), adapter->rig.transforms.size());
    ASSERT_EQ(static_cast<int>(adapter->session->request.targets.size()), markers);
    ASSERT_EQ(static_cast<int>(adapter->session->request.parameters.size()), bones + markers);

    const Ombrel::Transform& hip = adapter->rig.transforms[0];
    EXPECT_EQ(hip.name, "Hip");
    EXPECT_EQ(hip.parentName, "");
    EXPECT_TRUE(hip.rotation.isQuaternion);

    // The knee turns about X only: an Euler joint.
    for (const Ombrel::Transform& t : adapter->rig.transforms) {
        if (t.name == "LShin") {
            EXPECT_FALSE(t.rotation.isQuaternion);
        }
    }
    const Ombrel::Transform& firstMarker = adapter->rig.transforms[bones];
    EXPECT_EQ(firstMarker.name, "Hip-1");
    EXPECT_EQ(firstMarker.parentName, "Hip");
    EXPECT_EQ(firstMarker.type, Ombrel::Marker);
    EXPECT_EQ(adapter->markerRigIndex[0], bones);
    EXPECT_EQ(adapter->markerTargetIndex[markers - 1], markers - 1);
    EXPECT_TRUE(adapter->IsSolveThreadRunning());
}

// With no track markers there is nothing to fit, so StartSolver reports false and must leave no
// thread behind.
TEST_F(OmbrelSkeletonTest, SkeletonWithoutTrackMarkersStartsNoThread) {
    CSkeleton bare(4);
    bare.CreateBones(36, 1.8f);
    COmbrelSkeleton empty(bare);
    EXPECT_FALSE(empty.StartSolver());
    EXPECT_FALSE(empty.IsSolveThreadRunning());
}

TEST_F(OmbrelSkeletonTest, SolvesKnownPosesBackWithinOneDegreeAndFiveMillimetres) {
    ASSERT_TRUE(adapter->StartSolver());
    std::mt19937 rng(5);
    // One session solves three poses in a row, so a result that is right only for the first frame
    // after a start would fail here.
    for (int round = 0; round < 3; ++round) {
        PoseAndObserve(*truth, *adapter, rng, 35.0f);
        ASSERT_TRUE(adapter->SolveFrame(false)) << "round " << round;
        ExpectSolvedBack(*truth, *adapter, 1.0f, 0.005f);
        // The bones themselves carry the result, as their world matrices show.
        for (int i = 0; i < truth->bones.GetSize(); ++i) {
            const CVector3 expected = truth->bones[i]->WorldPosition();
            const CVector3 actual = adapter->bones[i]->WorldPosition();
            EXPECT_LT(std::sqrt(SquaredDistance3(expected, actual)), 0.005f) << "bone " << i;
        }
    }
}

// The solver's incremental evaluation against whole-rig evaluations on the
// body skeleton, with the Jacobian on the solving thread and on three threads,
// some markers lost: the same poses frame after frame.
TEST_F(OmbrelSkeletonTest, IncrementalEvaluationSolvesAsTheWholeRigDoes) {
    for (int threads : {0, 3}) {
        COmbrelSkeleton whole(*source);
        // Both adapters are new for each thread setting, so no state of the previous session
        // carries over.
        adapter = std::make_unique<COmbrelSkeleton>(*source);
        for (COmbrelSkeleton* a : {adapter.get(), &whole}) {
            a->editedSettings.threads = threads;
            ASSERT_TRUE(a->StartSolver());
        }
        // The switch belongs to the concrete solver class, so the session's solver is cast down.
        // The cast gives null for any other kind, hence the check before use.
        auto* solver = dynamic_cast<Ombrel::CMocapSolver*>(whole.session->solver);
        ASSERT_NE(solver, nullptr);
        // This must come before the first SolveFrame, or the first frame would compare incremental
        // evaluation with itself.
        solver->SetIncrementalEvaluation(false);
        // Seeding inside the loop gives both thread settings the same random sequence.
        std::mt19937 rng(11);
        for (int frame = 0; frame < 3; ++frame) {
            PoseAndObserve(*truth, *adapter, rng, 20.0f);
            {
                // The inner block releases the lock before the observations are copied and the
                // frames solved.
                ScopedLock guard(adapter->skeletonLock);
                // A different marker is lost in each frame: 0, 7 and 14, given more than 14
                // markers.
                adapter->trackMarkers[(7 * frame) % adapter->trackMarkers.GetSize()]->current.assigned = false;
            }
            // Copied after the marker is dropped, so both adapters solve with the same loss.
            SkeletonSolver::testing::CopyObservations(*adapter, whole);
            ASSERT_TRUE(adapter->SolveFrame(false));
            ASSERT_TRUE(whole.SolveFrame(false));
            // Equal iteration counts show that both solvers took the same path, not merely that
            // they ended close together.
            EXPECT_EQ(adapter->session->solver->Iterations(), whole.session->solver->Iterations());
            const std::vector<Ombrel::TransformState> a = *adapter->session->solver->Results(true);
            const std::vector<Ombrel::TransformState>& b = *whole.session->solver->Results(true);
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                for (int d = 0; d < 3; ++d) EXPECT_NEAR(a[i].translation[d], b[i].translation[d], 1e-9) << a[i].name;
                for (int d = 0; d < 4; ++d) {
                    EXPECT_NEAR(a[i].rotation.values[d], b[i].rotation.values[d], 1e-9) << a[i].name;
                }
            }
        }
        whole.StopSolver();
        adapter->StopSolver();
    }
}

TEST_F(OmbrelSkeletonTest, LostMarkerGetsWeightZeroAndKeepsItsLastTarget) {
    ASSERT_TRUE(adapter->StartSolver());
    std::mt19937 rng(9);
    PoseAndObserve(*truth, *adapter, rng, 20.0f);
    ASSERT_TRUE(adapter->SolveFrame(false));

    const int lost = 4;
    const int target = adapter->markerTargetIndex[lost];
    const int rigIndex = adapter->markerRigIndex[lost];
    // This is a copy, so the next frame's update of the request cannot change it.
    const auto lastTarget = adapter->session->request.targets[target].translation;
    PoseAndObserve(*truth, *adapter, rng, 20.0f);
    // Dropped after the new observations are in place, so that this frame is the one that lacks
    // the marker.
    adapter->trackMarkers[lost]->current.assigned = false;
    ASSERT_TRUE(adapter->SolveFrame(false)) << "the solve still runs";

    const Ombrel::SolveRequest& request = adapter->session->request;
    EXPECT_EQ(request.parameters[rigIndex].translationWeight, 0.0f);
    // The neighbour keeps its full weight, so the loss is confined to one marker.
    EXPECT_EQ(request.parameters[adapter->markerRigIndex[lost + 1]].translationWeight, 1.0f);
    // The old target can stay because a weight of zero removes its residual.
    EXPECT_EQ(request.targets[target].translation, lastTarget);
    // The lost marker is checked as well: its position follows from its bone, which the other
    // markers still hold in place.
    ExpectSolvedBack(*truth, *adapter, 1.0f, 0.005f);
}

TEST_F(OmbrelSkeletonTest, FailedSolveKeepsThePoseAndLeavesNoMessage) {
    ASSERT_TRUE(adapter->StartSolver());
    std::mt19937 rng(3);
    PoseAndObserve(*truth, *adapter, rng, 20.0f);
    ASSERT_TRUE(adapter->SolveFrame(false));
    CPose before;
    adapter->SolvedPose()->CopyTo(before);

    // A difference rule the engine does not know fails every single-threaded
    // Jacobian; the settings reach the running solver before its next solve.
    adapter->editedSettings.gradientSamples = 3;
    adapter->editedSettings.threads = 0;
    adapter->ApplySettings();
    // The truth moves on before the failing solve. With the old observations, a solve that wrongly
    // succeeded could give nearly the same pose and go unnoticed.
    PoseAndObserve(*truth, *adapter, rng, 20.0f);
    EXPECT_FALSE(adapter->SolveFrame(false));
    // A failed frame is reported by the return value alone, unlike a failure to create the solver,
    // which leaves a message.
    EXPECT_TRUE(adapter->Messages().empty());

    CPose after;
    adapter->SolvedPose()->CopyTo(after);
    ASSERT_EQ(after.TransformCount(), before.TransformCount());
    for (int i = 0; i < before.TransformCount(); ++i) {
        const CTransform& a = before.Transform(i);
        const CTransform& b = after.Transform(i);
        // Exact equality is intended: the pose must be untouched, not just close.
        EXPECT_EQ(a.position.x, b.position.x);
        EXPECT_EQ(a.orientation.x, b.orientation.x);
        EXPECT_EQ(a.orientation.w, b.orientation.w);
    }
}

struct SettingsCase {
    int method;
    int gradientSamples;
    int threads;
};

class OmbrelSkeletonSettingsTest : public OmbrelSkeletonTest,
                                   public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(OmbrelSkeletonSettingsTest, EveryMethodAndSamplingSolves) {
    const SettingsCase c = GetParam();
    // Set before StartSolver, so the session is built with them and no ApplySettings is needed.
    adapter->editedSettings.solverMethod = c.method;
    adapter->editedSettings.gradientSamples = c.gradientSamples;
    adapter->editedSettings.threads = c.threads;
    ASSERT_TRUE(adapter->StartSolver());
    ASSERT_TRUE(adapter->SessionOk()) << ::testing::PrintToString(adapter->Messages());
    std::mt19937 rng(21);
    PoseAndObserve(*truth, *adapter, rng, 15.0f);
    ASSERT_TRUE(adapter->SolveFrame(false));
    ExpectSolvedBack(*truth, *adapter, 1.0f, 0.005f);
}

// The full product of 3 methods, 3 sample counts and 2 thread counts, 18 cases.
INSTANTIATE_TEST_SUITE_P(
    MethodsSamplesThreads, OmbrelSkeletonSettingsTest,
    ::testing::Values(SettingsCase{1, 1, 0}, SettingsCase{1, 2, 0}, SettingsCase{1, 4, 0},
                      SettingsCase{1, 1, 4}, SettingsCase{1, 2, 4}, SettingsCase{1, 4, 4},
                      SettingsCase{2, 1, 0}, SettingsCase{2, 2, 0}, SettingsCase{2, 4, 0},
                      SettingsCase{2, 1, 4}, SettingsCase{2, 2, 4}, SettingsCase{2, 4, 4},
                      SettingsCase{3, 1, 0}, SettingsCase{3, 2, 0}, SettingsCase{3, 4, 0},
                      SettingsCase{3, 1, 4}, SettingsCase{3, 2, 4}, SettingsCase{3, 4, 4}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) {
        // Test names may hold only letters, digits and underscores and must be unique, so {1, 4,
        // 0} becomes Method1Samples4Threads0.
        return "Method" + std::to_string(info.param.method) + "Samples" +
               std::to_string(info.param.gradientSamples) + "Threads" + std::to_string(info.param.threads);
    });

// StartSolver answers whether the thread was started, SessionOk whether the session was built, so
// the two can differ. Without a usable solver each SolveFrame fails.
TEST_F(OmbrelSkeletonTest, UnknownMethodLeavesAMessageButStillStarts) {
    adapter->editedSettings.solverMethod = 9;
    EXPECT_TRUE(adapter->StartSolver());
    EXPECT_FALSE(adapter->SessionOk());
    const std::vector<std::string> messages = adapter->Messages();
    ASSERT_FALSE(messages.empty());
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(messages[0].rfind("12:creating solver:", 0), 0u) << messages[0];
    EXPECT_FALSE(adapter->SolveFrame(false));
}

TEST_F(OmbrelSkeletonTest, IdleStopEndsTheThreadAndDropsTheSession) {
    ASSERT_TRUE(adapter->StartSolver());
    const auto start = std::chrono::steady_clock::now();
    adapter->StopSolver();
    // No frame was signalled, so the thread is waiting. The time limit shows that the stop wakes
    // it promptly.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(adapter->IsSolveThreadRunning());
    EXPECT_EQ(adapter->session, nullptr);
    EXPECT_FALSE(adapter->SolveFrame(false));
    // Starting again works after a stop.
    EXPECT_TRUE(adapter->StartSolver());
    EXPECT_TRUE(adapter->IsSolveThreadRunning());
}

TEST_F(OmbrelSkeletonTest, BusyStopWaitsForTheRunningSolve) {
    ASSERT_TRUE(adapter->StartSolver());
    std::mt19937 rng(13);
    PoseAndObserve(*truth, *adapter, rng, 30.0f);
    const int before = adapter->SolvedFrameCount();
    adapter->SignalFrame();
    adapter->StopSolver();
    EXPECT_FALSE(adapter->IsSolveThreadRunning());
    EXPECT_EQ(adapter->session, nullptr);
    // The stop races with the signal: the thread may or may not have taken the frame, so the count
    // grows by one at most.
    EXPECT_LE(adapter->SolvedFrameCount(), before + 1);
    // The destructor of a started skeleton with a pending frame ends it too.
    auto other = std::make_unique<COmbrelSkeleton>(*source);
    ASSERT_TRUE(other->StartSolver());
    other->SignalFrame();
    other.reset();
}

// Frames fed at the pace of the solve thread, while another thread reads the
// solved pose and the markers as a renderer would.
TEST_F(OmbrelSkeletonTest, SolveThreadFollowsFramesWhileOthersRead) {
    ASSERT_TRUE(adapter->StartSolver());
    std::atomic<bool> done{false};
    std::thread reader([&] {
        CPose copy;
        while (!done.load()) {
            adapter->SolvedPose()->CopyTo(copy);
            ScopedLock guard(adapter->skeletonLock);
            (void)adapter->trackMarkers[0]->worldPosition;
        }
    });
    std::mt19937 rng(17);
    for (int frame = 0; frame < 5; ++frame) {
        PoseAndObserve(*truth, *adapter, rng, 25.0f);
        // The count is read before the signal. Read afterwards, it could already include this
        // frame, and the wait would be for one that never comes.
        const int solved = adapter->SolvedFrameCount();
        adapter->SignalFrame();
        ASSERT_TRUE(adapter->WaitForSolvedFrames(solved + 1, 30000)) << "frame " << frame;
        // No further frame has been signalled, so the solve thread is idle while the result is
        // compared.
        ExpectSolvedBack(*truth, *adapter, 1.0f, 0.005f);
    }
    // A settings change while the thread runs takes effect between solves.
    adapter->editedSettings.iterations = 50;
    adapter->ApplySettings();
    PoseAndObserve(*truth, *adapter, rng, 10.0f);
    const int solved = adapter->SolvedFrameCount();
    adapter->SignalFrame();
    EXPECT_TRUE(adapter->WaitForSolvedFrames(solved + 1, 30000));
    // The flag must be set before the join, since the reader loops until it sees it.
    done.store(true);
    reader.join();
    adapter->StopSolver();
}

}  // namespace
