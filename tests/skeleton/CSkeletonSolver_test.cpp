/*
 * Hands marker frames to the solver and checks which frames it takes, how its skeleton list
 * changes and reports, and which track marker ends up holding which source marker. A frame goes
 * through SetFrameMarkers, then Solve, and is judged by what the RecordingListener received and by
 * the skeletons' state. The playback tests supply labels or take joints themselves, while the live
 * tests hand over numbered markers and leave the labelling to the solver. The live tests about
 * tracking quality share TrackLive, which fills a LiveResult that ExpectTracked then judges
 * against the scene's known truth.
 */
#include "skeleton/CSkeletonSolver.h"

#include "mocapcore/Joint.h"
#include "mocapcore/UID.h"
#include "skeleton/CBone.h"
#include "skeleton/ScopedLock.h"
#include "tests/skeleton/SolverFixtures.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tools/synthetic_scene/Walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

using namespace SkeletonSolver;

namespace {

using SyntheticScene::Subject;
using SyntheticScene::WalkingScene;
using SyntheticScene::WalkingSceneOptions;
using SyntheticScene::WalkMarker;
using SkeletonSolver::testing::BodySkeletonOf;
using SkeletonSolver::testing::JointErrors;
using SkeletonSolver::testing::LiveNumbering;
using SkeletonSolver::testing::MeasureJoints;
using SkeletonSolver::testing::RecordingListener;
using SkeletonSolver::testing::ToVector;

// Lays the markers in rows of 50 with label 0, so large counts stay spread out. Marker i = 73, for
// example, gets id 74, number 173, x = x0 + 0.23 and z = 0.1.
std::vector<CMarker> Markers(int count, float x0 = 0.0f) {
    std::vector<CMarker> markers;
    for (int i = 0; i < count; ++i) {
        markers.emplace_back(i + 1, static_cast<std::uint32_t>(100 + i), 0,
                             CVector3(x0 + 0.01f * static_cast<float>(i % 50), 1.0f, 0.1f * static_cast<float>(i / 50)));
    }
    return markers;
}

// Counting the callbacks lets a test tell a change that was reported from one made quietly.
class CountingChangeListener : public CSkeletonChangeListener {
public:
    void OnSkeletonsChanged() override { ++changes; }
    int changes = 0;
};

TEST(SkeletonSolverInput, FramesAreRefusedWithoutSkeletonsUnlessSolvingWithoutThem) {
    CSkeletonSolver solver;
    const std::vector<CMarker> markers = Markers(3);
    // A new solver has neither a skeleton nor a listener, so there is nobody to solve for and the
    // frame is turned down.
    EXPECT_FALSE(solver.SetFrameMarkers(0.1f, 3, markers.data(), true, true));
    RecordingListener listener;
    solver.SetResidualMarkerListener(&listener);
    // The time is the same 0.1 as in the refused frame, and repeated times are being checked, so a
    // refused frame must not be remembered as the last one.
    EXPECT_TRUE(solver.SetFrameMarkers(0.1f, 3, markers.data(), true, true));
    // Setting no listener keeps solving without skeletons on.
    solver.SetResidualMarkerListener(nullptr);
    // A new time is used here, so that a refusal could not be put down to the repeated-time check.
    EXPECT_TRUE(solver.SetFrameMarkers(0.2f, 3, markers.data(), true, true));
}

TEST(SkeletonSolverInput, RepeatedTimesCounterWrapAndTheFiveHundredMarkerLimit) {
    CSkeletonSolver solver;
    solver.SetThreaded(false);
    RecordingListener listener;
    solver.SetResidualMarkerListener(&listener);
    const std::vector<CMarker> markers = Markers(600);

    // The checks value is passed for both trailing flags of SetFrameMarkers, so the two are
    // switched together here.
    struct Case {
        float time;
        bool checks;
        bool accepted;
    };
    // The second 0.5 is refused as a repeat, the third passes because the checks are off, and 0.0
    // may repeat even with checks on. That makes five accepted frames out of six, the count
    // expected of FrameCounter below.
    const Case cases[] = {{0.5f, true, true}, {0.5f, true, false}, {0.5f, false, true},
                          {0.0f, true, true}, {0.0f, true, true}, {0.6f, true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(solver.SetFrameMarkers(c.time, 600, markers.data(), c.checks, c.checks), c.accepted)
            << "time " << c.time;
    }
    solver.Solve(true);
    // Of the 600 markers handed over, the first 500 are kept in order: the entry at index 499 has
    // id 500, so the excess is cut from the end.
    EXPECT_EQ(listener.Last().size(), 500u);
    EXPECT_EQ(listener.Last()[499].id, 500);

    int counter = solver.FrameCounter();
    EXPECT_EQ(counter, 5);
    // Time 0.0 is exempt from the repeat check, so the loop can push the counter from 5 to 1000
    // without advancing the time. The ASSERT inside also keeps a refused frame from looping for
    // ever.
    while (counter < 1000) {
        ASSERT_TRUE(solver.SetFrameMarkers(0.0f, 1, markers.data(), true, true));
        counter = solver.FrameCounter();
    }
    EXPECT_EQ(counter, 1000);
    // The counter does reach 1000 and starts again at 0 on the next accepted frame, so its range
    // is 0 to 1000 inclusive.
    solver.SetFrameMarkers(0.0f, 1, markers.data(), true, true);
    EXPECT_EQ(solver.FrameCounter(), 0);
}

TEST(SkeletonSolverSet, AddReplaceRemoveAndTheChangeListener) {
    CSkeletonSolver solver;
    CountingChangeListener changes;
    solver.SetSkeletonChangeListener(&changes);
    // The solver takes over these raw pointers and deletes the skeletons itself, so the test never
    // frees them and must not touch one after its removal.
    auto* first = new CSkeleton(7);
    auto* twin = new CSkeleton(7);
    solver.AddSkeleton(first, false);
    solver.AddSkeleton(first, false);  // already there: nothing
    solver.AddSkeleton(twin, false);   // same id, no replace: appended
    EXPECT_EQ(solver.SkeletonCount(), 2);
    // Two reports for three calls: adding first and appending twin count, adding first a second
    // time does not.
    EXPECT_EQ(changes.changes, 2);

    auto* replacement = new CSkeleton(7);
    solver.AddSkeleton(replacement, true);  // deletes first in place, quietly
    EXPECT_EQ(solver.SkeletonCount(), 2);
    // Replacing picks the first skeleton with the id and reuses its slot, so twin, which also has
    // id 7, stays at index 1. From here on first is a dangling pointer.
    EXPECT_EQ(solver.Skeleton(0), replacement);
    EXPECT_EQ(changes.changes, 2);

    // No track markers: not active, though ready.
    EXPECT_EQ(solver.ActiveSkeletonCount(), 0);
    // The upper 16 bits of a label are the skeleton id and the lower 16 the marker: 0x00070003 is
    // marker 3 of skeleton 7. No skeleton 8 is in the set, so the next label is rejected.
    EXPECT_TRUE(solver.IsActiveSkeletonLabel(0x00070003));
    EXPECT_FALSE(solver.IsActiveSkeletonLabel(0x00080003));

    solver.RemoveSkeleton(twin, true);
    EXPECT_EQ(solver.SkeletonCount(), 1);
    EXPECT_EQ(changes.changes, 3);
    solver.DeleteAllSkeletons();
    EXPECT_EQ(solver.SkeletonCount(), 0);
    // One skeleton was left, yet the count goes from 3 to 5: DeleteAllSkeletons reports twice
    // here, so a listener has to cope with more than one call per operation.
    EXPECT_EQ(changes.changes, 5);
}

// Without skeletons every marker reaches the listener, unlabelled, inline and
// on the solver's threads alike.
TEST(SkeletonSolverThreads, WithoutSkeletonsEveryFrameReachesTheListener) {
    for (bool threaded : {false, true}) {
        CSkeletonSolver solver;
        solver.SetThreaded(threaded);
        solver.StartThreads();
        RecordingListener listener;
        solver.SetResidualMarkerListener(&listener);
        // Frame n carries n markers, so the size of what the listener got also tells which frame
        // it belongs to.
        for (int frame = 1; frame <= 20; ++frame) {
            std::vector<CMarker> markers = Markers(frame);
            // This label names a skeleton the solver does not have. The marker must still be
            // handed on, which the size check below would notice.
            markers[0].label = 0x00050001;
            ASSERT_TRUE(solver.SetFrameMarkers(frame / 100.0f, frame, markers.data(), true, true));
            solver.Solve(true);
            // With threads on, the result can arrive after Solve has returned, so the listener's
            // frame count is awaited before its last frame is read.
            ASSERT_TRUE(listener.WaitForFrames(frame)) << "threaded " << threaded;
            const std::vector<CMarker> seen = listener.Last();
            ASSERT_EQ(static_cast<int>(seen.size()), frame);
        }
        // The threads are stopped while the listener still exists, since it is declared after the
        // solver and therefore destroyed before it.
        solver.StopThreads();
    }
}

// Frames of a walking scene as solver records: subject markers labelled with
// their skeleton's marker ids (skeleton id = subject + 1), strays unlabelled.
std::vector<CMarker> LabelledRecords(const std::vector<WalkMarker>& markers) {
    std::vector<CMarker> records;
    for (const WalkMarker& m : markers) {
        // Subject 0 with marker 5 becomes (1 << 16) | 5 = 0x00010005. The subject is raised by one
        // so that its skeleton id is never 0, and a negative subject marks a stray, which gets
        // label 0.
        const int label = m.subject >= 0 ? ((m.subject + 1) << 16) | m.number : 0;
        // The size is read before the record is pushed, so ids and numbers run from 1 without gaps
        // within a frame.
        CMarker record(static_cast<int>(records.size()) + 1, static_cast<std::uint32_t>(records.size() + 1),
                       label, ToVector(m.position));
        record.size = static_cast<float>(m.diameter_m);
        records.push_back(record);
    }
    return records;
}

TEST(SkeletonSolverPlayback, TruthLabelsPoseWalkingSubjectsWithinTolerance) {
    WalkingSceneOptions options;
    options.strays = 2;
    const WalkingScene scene(SyntheticScene::SideBySideWalkers(2), options);
    CSkeletonSolver solver;
    solver.SetThreaded(false);
    RecordingListener listener;
    solver.SetResidualMarkerListener(&listener);
    for (int s = 0; s < scene.SubjectCount(); ++s) {
        // The skeleton id s + 1 has to match the one LabelledRecords packs into the labels, or no
        // marker would find its skeleton. The bones come from the subject's pose at frame 0.
        solver.AddSkeleton(BodySkeletonOf(s + 1, scene.SubjectAt(s, 0)).release(), false);
    }
    JointErrors errors;
    for (int frame = 0; frame < 3 * 120; ++frame) {
        const std::vector<CMarker> records = LabelledRecords(scene.Frame(frame));
        // The checks are off and Solve gets false, unlike in the live tests: the labels in the
        // records are taken as given.
        ASSERT_TRUE(solver.SetFrameMarkers(static_cast<float>(scene.Time(frame)), static_cast<int>(records.size()),
                                           records.data(), false, false));
        solver.Solve(false);
        // Strays are handed on, never labelled.
        const std::vector<CMarker> left = listener.Last();
        EXPECT_EQ(left.size(), 2u) << "frame " << frame;
        // The first 120 frames, one second of the scene, are left out of the joint errors so the
        // pose can settle, but their strays are still checked above.
        if (frame < 120) continue;
        for (int s = 0; s < scene.SubjectCount(); ++s) MeasureJoints(solver, s + 1, scene.SubjectAt(s, frame), errors);
    }
    // Both limits are needed: the RMS bounds the usual error, while the worst value catches a
    // single joint that is far off in a few frames and would vanish in the average.
    EXPECT_LT(errors.Rms(), 0.02);
    EXPECT_LT(errors.worst, 0.05);
}

// A take's joints pose the skeleton they name, which is tracked in the frames
// that have them; a skeleton without joints in a frame is not.
TEST(SkeletonSolverPlayback, TakeJointsPoseAndTrackOnlyTheirSkeletonInTheirFrames) {
    const WalkingScene scene(SyntheticScene::SideBySideWalkers(2), {});
    CSkeletonSolver solver;
    solver.SetThreaded(false);
    for (int s = 0; s < scene.SubjectCount(); ++s)
        solver.AddSkeleton(BodySkeletonOf(s + 1, scene.SubjectAt(s, 0)).release(), false);
    CSkeleton& first = *solver.FindSkeleton(1);
    CSkeleton& second = *solver.FindSkeleton(2);
    EXPECT_FALSE(first.tracked);
    EXPECT_FALSE(second.tracked);

    // The joint names its target through its id: the upper half is skeleton 1 and the lower half
    // bone type 1, the type looked up in the solved pose below. It has keys at frame 0 alone.
    MoCapCore::Joint hip(MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindSkeleton, (1 << 16) | 1));
    ASSERT_TRUE(hip.SetPositionKey(0, MoCapCore::Vector3<float>(0.3f, 0.9f, 2.0f)));
    ASSERT_TRUE(hip.SetRotationKey(0, Eigen::Quaternion<float>::Identity()));
    solver.ApplyPosesFromTakeNodes(0, {&hip});
    {
        // The pose is read under the skeleton's lock, and the block ends before the next call into
        // the solver so that the lock is not held across it.
        ScopedLock guard(first.skeletonLock);
        EXPECT_TRUE(first.tracked);
        EXPECT_FLOAT_EQ(first.SolvedPose()->FindTransformExact(1)->position.x, 0.3f);
    }
    EXPECT_FALSE(second.tracked);

    // An empty joint list has to clear the tracked flag left from frame 0, not merely leave it as
    // it was.
    solver.ApplyPosesFromTakeNodes(1, {});
    EXPECT_FALSE(first.tracked);
    EXPECT_FALSE(second.tracked);
}

// A visible subject marker adds to labelled or wrong if a track marker holds it and to neither if
// none does, so labelled + wrong can be less than visible. Strays are kept apart and never enter
// visible.
struct LiveResult {
    int visible = 0;
    int labelled = 0;
    int wrong = 0;
    int straysLabelled = 0;
    int straysHandedOn = 0;
    int strayFrames = 0;
    JointErrors joints;
};

// Tracks the scene live and counts, from frame countFrom (after the first
// second by default), how many visible subject markers their own track
// markers hold.
// How the tracked skeletons are made: from the subjects' joints and markers,
// or by skeleton creation from the calibration pose's markers.
enum class Made { FromJoints, ByCreation };

// For ByCreation the bones are first built at height 1.8, whatever the subject's size, and
// creation then fits them to the calibration markers, which go in with label 0 so that it has to
// identify them itself.
std::unique_ptr<CSkeleton> SkeletonOf(int id, const Subject& calibration, Made made) {
    if (made == Made::FromJoints) return BodySkeletonOf(id, calibration);
    auto skeleton = std::make_unique<CSkeleton>(id);
    skeleton->CreateBones(calibration.TemplateCode(), 1.8f);
    std::vector<CMarker> records;
    for (const auto& m : calibration.Markers()) {
        records.emplace_back(static_cast<int>(records.size()) + 1, static_cast<std::uint32_t>(records.size() + 1), 0,
                             ToVector(m.position));
        records.back().size = static_cast<float>(m.diameter_m);
    }
    CSkeletonCreator creator;
    // Creation returns 0 on success. EXPECT is used because the ASSERT macros return without a
    // value and so cannot stand in a function that returns one.
    EXPECT_EQ(creator.CreateSkeletonFromMarkers(skeleton.get(), calibration.TemplateCode(),
                                                static_cast<int>(records.size()), records.data()),
              0);
    return skeleton;
}

// Runs the scene frame by frame and, after each solved frame, compares the holders found in the
// skeletons' assignment records with the truth kept by LiveNumbering. The solver sees numbers but
// no truth, so a correct match comes from its own tracking.
LiveResult TrackLive(const WalkingScene& scene, int frames, bool threaded, int countFrom = 120,
                     bool liveTrajectories = false, Made made = Made::FromJoints) {
    CSkeletonSolver solver;
    // The setting is made before the threads start, so they do not see it change while running.
    solver.settings.TrajectorizationMethod2 = liveTrajectories;
    solver.SetThreaded(threaded);
    solver.StartThreads();
    RecordingListener listener;
    solver.SetResidualMarkerListener(&listener);
    for (int s = 0; s < scene.SubjectCount(); ++s) {
        solver.AddSkeleton(SkeletonOf(s + 1, scene.SubjectAt(s, 0), made).release(), false);
    }
    LiveResult result;
    LiveNumbering numbering;
    for (int frame = 0; frame < frames; ++frame) {
        const std::vector<WalkMarker> markers = scene.Frame(frame);
        const std::vector<CMarker> records = numbering.Records(markers);
        EXPECT_TRUE(solver.SetFrameMarkers(static_cast<float>(scene.Time(frame)), static_cast<int>(records.size()),
                                           records.data(), true, true));
        solver.Solve(true);
        // Waiting here makes sure the assignments read below belong to this frame. Without it a
        // threaded run could mix two frames in one comparison.
        EXPECT_TRUE(listener.WaitForFrames(frame + 1));
        // Skipped frames are still solved and awaited, because tracking builds on them and the
        // listener's count has to stay at frame + 1.
        if (frame < countFrom) continue;
        std::map<int, int> holder;  // source id -> track marker id
        for (int s = 0; s < scene.SubjectCount(); ++s) {
            CSkeleton* skeleton = solver.FindSkeleton(s + 1);
            ScopedLock guard(skeleton->skeletonLock);
            for (int m = 0; m < skeleton->trackMarkers.GetSize(); ++m) {
                const CTrackMarker* t = skeleton->trackMarkers[m];
                const sAssignmentRecord& r = t->AssignmentRecord();
                // An assigned flag without a frame marker behind it does not count as holding
                // anything. Should two track markers hold the same source, the later one
                // overwrites the earlier in the map.
                if (r.assigned && r.frameMarker != nullptr) holder[r.frameMarkerNumber] = t->id;
            }
        }
        for (const CMarker& record : records) {
            const int source = static_cast<int>(record.number);
            const LiveNumbering::Truth& truth = numbering.TruthOf(source);
            const auto it = holder.find(source);
            // Strays are dealt with before visible is raised, so they cannot change the labelled
            // share.
            if (truth.subject < 0) {
                if (it != holder.end()) ++result.straysLabelled;
                continue;
            }
            ++result.visible;
            if (it == holder.end()) continue;
            // Track marker ids are packed like labels: marker 12 of subject 1 must be held by id
            // (2 << 16) | 12 = 131084. Being held by any other id counts as wrong, even within the
            // same skeleton.
            if (it->second == (((truth.subject + 1) << 16) | truth.number)) {
                ++result.labelled;
            } else {
                ++result.wrong;
            }
        }
        int strays = 0;
        // The listener may also get subject markers that were not labelled in this frame, so the
        // strays are picked out by their truth instead of taking the size.
        for (const CMarker& m : listener.Last()) strays += numbering.TruthOf(static_cast<int>(m.number)).subject < 0 ? 1 : 0;
        result.straysHandedOn += strays;
        result.strayFrames += static_cast<int>(scene.Strays().size());
        for (int s = 0; s < scene.SubjectCount(); ++s) {
            // While a subject is hidden its skeleton has no markers to follow, so its joints are
            // not compared with the truth.
            if (!scene.IsHidden(s, frame)) MeasureJoints(solver, s + 1, scene.SubjectAt(s, frame), result.joints);
        }
    }
    solver.StopThreads();
    return result;
}

void ExpectTracked(const LiveResult& r, bool checkJoints = true) {
    // Stops before the division below when nothing was counted. It leaves this helper, not the
    // calling test.
    ASSERT_GT(r.visible, 0);
    EXPECT_GE(static_cast<double>(r.labelled) / r.visible, 0.99) << r.labelled << " of " << r.visible;
    // Missing up to one marker in a hundred is tolerated, but a wrong label is not: a single one
    // fails the test.
    EXPECT_EQ(r.wrong, 0);
    EXPECT_EQ(r.straysLabelled, 0);
    EXPECT_EQ(r.straysHandedOn, r.strayFrames);
    if (!checkJoints) return;
    EXPECT_LT(r.joints.Rms(), 0.02);
    EXPECT_LT(r.joints.worst, 0.05);
}

TEST(SkeletonSolverLive, OneWalkingSubjectAmongStrays) {
    WalkingSceneOptions options;
    options.strays = 3;
    const WalkingScene scene(SyntheticScene::SideBySideWalkers(1), options);
    ExpectTracked(TrackLive(scene, 4 * 120, false));
}

TEST(SkeletonSolverLive, TwoWalkingSubjectsThreadedAndInline) {
    WalkingSceneOptions options;
    options.strays = 2;
    const WalkingScene scene(SyntheticScene::SideBySideWalkers(2), options);
    // Both runs read the same const scene, so differences in the counts could come only from the
    // threading.
    const LiveResult inlineRun = TrackLive(scene, 4 * 120, false);
    ExpectTracked(inlineRun);
    const LiveResult threadedRun = TrackLive(scene, 4 * 120, true);
    EXPECT_EQ(threadedRun.labelled, inlineRun.labelled);
    EXPECT_EQ(threadedRun.wrong, inlineRun.wrong);
}

// The live trajectories (trajectory thread, queue labels, stage 3) on top.
TEST(SkeletonSolverLive, WithLiveTrajectoriesOnTheSolverThreads) {
    WalkingSceneOptions options;
    options.strays = 2;
    const WalkingScene scene(SyntheticScene::SideBySideWalkers(2), options);
    ExpectTracked(TrackLive(scene, 3 * 120, true, 120, true));
}

TEST(SkeletonSolverLive, SkeletonsMadeBySkeletonCreationTrackTheirSubjects) {
    WalkingSceneOptions options;
    options.strays = 2;
    const WalkingScene scene(SyntheticScene::SideBySideWalkers(2), options);
    // Labels only: a created skeleton's joints are creation's estimates, which
    // the joint-built skeletons of the other tests leave out of the measure.
    ExpectTracked(TrackLive(scene, 3 * 120, false, 120, false, Made::ByCreation), false);
}

// A subject hidden for a second comes back standing in the calibration pose;
// from a second after its return every marker is labelled again.
TEST(SkeletonSolverLive, SubjectHiddenForASecondIsFoundAgain) {
    std::vector<SyntheticScene::WalkingSubject> subjects = SyntheticScene::SideBySideWalkers(2);
    // Hidden from 1.5 s to 2.5 s. The still span from 2.3 s to 3.3 s covers the return, so the
    // subject already stands when its markers reappear and keeps standing for 0.8 s.
    subjects[1].hidden.push_back({1.5, 1.0});
    subjects[1].walk.stillSpans.push_back({2.3, 1.0});
    const WalkingScene scene(subjects, {});
    // Counting starts at frame 420, which is 3.5 s at 120 frames per second and so one second
    // after the return.
    ExpectTracked(TrackLive(scene, 5 * 120, false, 7 * 60));
}

// The statistics time the KD-tree of every frame (stage 1) and count the
// reassignments (stage 8). The skeleton is made a quarter circle away from
// where its subject appears after 0.2 s, so the first frame that sees the
// subject looks for the skeleton anew.
TEST(SkeletonSolverLive, StatisticsRecordTheKDTreeAndTheReassignments) {
    std::vector<SyntheticScene::WalkingSubject> subjects = SyntheticScene::SideBySideWalkers(1);
    subjects[0].hidden.push_back({0.0, 0.2});
    // Copied after the hidden span is added, so the two walkers differ in their start angle alone.
    std::vector<SyntheticScene::WalkingSubject> elsewhere = subjects;
    elsewhere[0].walk.startAngle_deg += 90.0;
    WalkingSceneOptions options;
    // Without random dropouts, each frame after the hidden span has markers, which the count of
    // frames at the end relies on.
    options.dropoutRate_hz = 0.0;
    const WalkingScene scene(subjects, options);
    const WalkingScene away(elsewhere, options);
    CSkeletonSolver solver;
    solver.SetThreaded(false);
    RecordingListener listener;
    solver.SetResidualMarkerListener(&listener);
    solver.AddSkeleton(BodySkeletonOf(1, away.SubjectAt(0, 0)).release(), false);
    LiveNumbering numbering;
    for (int frame = 0; frame < 30; ++frame) {
        const std::vector<CMarker> records = numbering.Records(scene.Frame(frame));
        ASSERT_TRUE(solver.SetFrameMarkers(static_cast<float>(scene.Time(frame)), static_cast<int>(records.size()),
                                           records.data(), true, true));
        solver.Solve(true);
    }
    const CTrackingStatistics& statistics = solver.Statistics();
    EXPECT_GT(statistics.kdTreeTime, 0.0f);
    constexpr int kReassignment = 5;  // stage 8's counters
    EXPECT_GT(statistics.totalAttempts[kReassignment], 0);
    // Every attempt must end as either solved or failed, so the two counters add up to the
    // attempts.
    EXPECT_EQ(statistics.totalAttempts[kReassignment],
              statistics.totalSolved[kReassignment] + statistics.totalFailed[kReassignment]);
    // Stage 1 once per frame that saw markers, besides the counted stages.
    int counted = 0;
    for (int k = 0; k < CTrackingStatistics::kCountedStages; ++k) counted += statistics.totalAttempts[k];
    // Of the 30 frames, the first 24 or so fall into the 0.2 s in which the subject is hidden. The
    // 6 that remain each add a stage 1 run to allAttempts, on top of the counted stages.
    EXPECT_GE(statistics.allAttempts, counted + 6);
}

}  // namespace
