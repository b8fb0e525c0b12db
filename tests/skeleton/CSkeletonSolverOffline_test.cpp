#include "skeleton/CSkeletonSolver.h"

#include "skeleton/ScopedLock.h"
#include "tests/skeleton/SolverFixtures.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tests/support/TempFolder.h"
#include "tools/synthetic_scene/Walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace SkeletonSolver;

namespace {

using SyntheticScene::WalkingScene;
using SyntheticScene::WalkingSceneOptions;
using SyntheticScene::WalkMarker;
using SkeletonSolver::testing::BodySkeletonOf;
using SkeletonSolver::testing::JointErrors;
using SkeletonSolver::testing::LiveNumbering;
using SkeletonSolver::testing::MeasureJoints;
using SkeletonSolver::testing::RecordingListener;

// A marker of a hand-made recording: seen in frames [first, last], at
// (x0 + speed * t, y, z) where t is the frame's time, moved by jump metres
// along z from frame jumpFrom on; labelled or not.
struct Track {
    int first;
    int last;
    float x0;
    float z;
    float speed = 0.1f;  // m/s: 1 mm a frame at 100 Hz
    float jump = 0.0f;
    int jumpFrom = 1 << 30;
    int label = 0;
};

constexpr float kRate = 100.0f;

// Records the tracks into the solver's offline set, one frame per 1/100 s;
// each track's points carry its own source id (its place + 1), so a test can
// tell them apart after the pass renumbers them.
void Record(CSkeletonSolver& solver, int frames, const std::vector<Track>& tracks) {
    ASSERT_TRUE(solver.OpenTrajectorySpool(kRate, nullptr));
    for (int f = 0; f < frames; ++f) {
        const float t = static_cast<float>(f) / kRate;
        std::vector<CMarker> records;
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            const Track& track = tracks[k];
            if (f < track.first || f > track.last) continue;
            const float z = track.z + (f >= track.jumpFrom ? track.jump : 0.0f);
            records.emplace_back(0, static_cast<std::uint32_t>(k + 1), track.label,
                                 CVector3(track.x0 + track.speed * t, 1.0f, z));
        }
        solver.TrajectoryFrames().AppendFrame(f, t)->AddMarkers(static_cast<int>(records.size()), records.data());
    }
    ASSERT_TRUE(solver.CloseTrajectorySpool());
}

// The trajectory numbers each recorded track's points got, in frame order.
std::map<int, std::vector<std::uint32_t>> NumbersByTrack(CSkeletonSolver& solver, const std::vector<Track>& tracks) {
    std::map<int, std::vector<std::uint32_t>> numbers;
    CTrajectoryFrameSet& frames = solver.TrajectoryFrames();
    for (int f = 0; f < frames.GetSize(); ++f) {
        const CTrajectoryFrame& frame = *frames[f];
        for (int i = 0; i < frame.GetSize(); ++i) {
            // The recording gave point k of a frame to the k-th visible track.
            int k = 0, seen = -1;
            for (; k < static_cast<int>(tracks.size()); ++k) {
                if (f >= tracks[k].first && f <= tracks[k].last && ++seen == i) break;
            }
            numbers[k].push_back(frame[i]->number);
        }
    }
    return numbers;
}

struct GapCase {
    const char* name;
    int maxGap;
    bool merge;
    std::vector<Track> tracks;
    // For each pair of tracks: whether they end up with one number.
    std::vector<std::pair<std::pair<int, int>, bool>> sameNumber;
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class OfflineNumbering : public ::testing::TestWithParam<GapCase> {};

// Two tracks of one marker around a gap: seen in frames 0..9, hidden, seen
// again from frame 10 + hidden on. The second starts where the marker moved
// on to, or 10 cm away along z.
std::vector<Track> AroundGap(int hidden, float away = 0.0f, int label = 0) {
    return {{0, 9, 0.0f, 0.0f, 0.1f, 0.0f, 1 << 30, label},
            {10 + hidden, 40, 0.0f, away, 0.1f, 0.0f, 1 << 30, label},
            {0, 40, 1.0f, 1.0f}};  // a marker in view all along
}

TEST_P(OfflineNumbering, NumbersFollowTheMarkers) {
    const GapCase& c = GetParam();
    CSkeletonSolver solver;
    solver.SetThreaded(false);
    int frames = 0;
    for (const Track& t : c.tracks) frames = std::max(frames, t.last + 1);
    Record(solver, frames, c.tracks);
    solver.SolveTrajectoryFrames(false, c.maxGap, 0.05f, c.merge);

    const std::map<int, std::vector<std::uint32_t>> numbers = NumbersByTrack(solver, c.tracks);
    ASSERT_EQ(numbers.size(), c.tracks.size());
    for (const auto& [track, list] : numbers) {
        ASSERT_FALSE(list.empty());
        EXPECT_GE(list.front(), 1u) << "track " << track;
        for (std::uint32_t n : list) EXPECT_EQ(n, list.front()) << "track " << track << " changed its number";
    }
    for (const auto& [pair, same] : c.sameNumber) {
        EXPECT_EQ(numbers.at(pair.first).front() == numbers.at(pair.second).front(), same)
            << "tracks " << pair.first << " and " << pair.second;
    }
    // Points of one frame never share a number.
    CTrajectoryFrameSet& set = solver.TrajectoryFrames();
    for (int f = 0; f < set.GetSize(); ++f) {
        std::set<std::uint32_t> inFrame;
        for (int i = 0; i < set[f]->GetSize(); ++i) EXPECT_TRUE(inFrame.insert((*set[f])[i]->number).second) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SkeletonSolverOffline, OfflineNumbering,
    ::testing::Values(
        GapCase{"HiddenThreeFramesWithinMaxGapKeepsItsNumber", 5, false, AroundGap(3), {{{0, 1}, true}, {{0, 2}, false}}},
        GapCase{"HiddenFiveFramesIsTheLongestGapBridged", 5, false, AroundGap(5), {{{0, 1}, true}}},
        GapCase{"HiddenSixFramesStartsANewTrajectory", 5, false, AroundGap(6), {{{0, 1}, false}}},
        GapCase{"ReappearingOutsideTheRadiusStartsANewTrajectory", 5, false, AroundGap(3, 0.1f),
                {{{0, 1}, false}}},
        GapCase{"MaxGapZeroBridgesNeighbouringFramesOnly", 0, false, AroundGap(1), {{{0, 1}, false}}},
        GapCase{"MaxGapZeroFollowsAMarkerSeenInEveryFrame", 0, false, AroundGap(0), {{{0, 1}, true}}},
        // Labels decide for labelled points, however far they move.
        GapCase{"LabelledPointsFollowTheirLabelAcrossAJump",
                5,
                false,
                {{0, 30, 0.0f, 0.0f, 0.1f, 0.5f, 15, 0x00050001}, {0, 30, 1.0f, 1.0f}},
                {{{0, 1}, false}}},
        // Merging joins trajectories that stay more than maxGap frames apart.
        GapCase{"MergingJoinsTrajectoriesSixFramesApart", 5, true, AroundGap(5, 0.1f), {{{0, 1}, true}, {{0, 2}, false}}},
        GapCase{"MergingKeepsTrajectoriesFiveFramesApart", 5, true, AroundGap(4, 0.1f), {{{0, 1}, false}}},
        GapCase{"MergingLeavesLabelledTrajectoriesAlone",
                5,
                true,
                {{0, 9, 0.0f, 0.0f, 0.1f, 0.0f, 1 << 30, 0x00050001}, {30, 40, 0.0f, 2.0f}, {0, 40, 1.0f, 1.0f}},
                {{{0, 1}, false}, {{0, 2}, false}}}),
    [](const ::testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

class ProgressLog : public CTrajectoryProgressListener {
public:
    void OnProgress(float fraction) override { fractions.push_back(fraction); }
    std::vector<float> fractions;
};

TEST(SkeletonSolverOffline, OneFrameGivesEveryPointItsOwnNumberAndReportsProgress) {
    CSkeletonSolver solver;
    EXPECT_TRUE(solver.IsThreaded());
    ProgressLog log;
    solver.SetTrajectoryProgressListener(&log);
    solver.SolveTrajectoryFrames(false, 5, 0.05f, true);  // nothing recorded: nothing happens
    EXPECT_TRUE(log.fractions.empty());

    Record(solver, 1, {{0, 0, 0.0f, 0.0f}, {0, 0, 0.01f, 0.0f}, {0, 0, 0.02f, 0.0f, 0.1f, 0.0f, 1 << 30, 0x00020003}});
    solver.SolveTrajectoryFrames(false, 5, 0.05f, true);
    const CTrajectoryFrame& frame = *solver.TrajectoryFrames()[0];
    ASSERT_EQ(frame.GetSize(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame[i]->number, static_cast<std::uint32_t>(i + 1));
    EXPECT_TRUE(solver.IsThreaded()) << "the pass puts threaded mode back";
    EXPECT_FALSE(solver.TrajectoryFrames().passRunning);

    ASSERT_FALSE(log.fractions.empty());
    for (std::size_t i = 1; i < log.fractions.size(); ++i) EXPECT_GE(log.fractions[i], log.fractions[i - 1]);
    EXPECT_LE(log.fractions.back(), 1.0f + 1e-5f);
}

// While the offline set still records, the pass leaves it alone.
TEST(SkeletonSolverOffline, NothingWhileTheSetRecords) {
    CSkeletonSolver solver;
    ASSERT_TRUE(solver.OpenTrajectorySpool(kRate, nullptr));
    const CMarker record(0, 9, 0, CVector3(0.0f, 1.0f, 0.0f));
    solver.TrajectoryFrames().AppendFrame(0, 0.0f)->AddMarkers(1, &record);
    solver.SolveTrajectoryFrames(false, 5, 0.05f, false);
    EXPECT_EQ(solver.TrajectoryFrames()[0]->GetAt(0)->number, 9u);
}

// The trajectorizer's use: walking subjects recorded live into a spool file,
// the offline pass with skeletons, then every frame solved from the pass's
// labels. The labelled playback of the pass's frames meets the live
// tolerances: after the first second at least 99 % of the visible subject
// markers carry their own label, none another's, no stray is labelled, joints
// within 2 cm RMS and 5 cm worst; every stray keeps one trajectory number.
TEST(SkeletonSolverOffline, WalkingSubjectsAreLabelledAndNumberedFromASpooledRecording) {
    WalkingSceneOptions options;
    options.strays = 2;
    options.shuffle = true;
    const WalkingScene scene(SyntheticScene::SideBySideWalkers(2), options);
    const int frames = 3 * 120;

    CSkeletonSolver solver;
    solver.SetThreaded(false);
    solver.SetSelectiveReassign(false);
    RecordingListener listener;
    solver.SetResidualMarkerListener(&listener);
    for (int s = 0; s < scene.SubjectCount(); ++s) {
        solver.AddSkeleton(BodySkeletonOf(s + 1, scene.SubjectAt(s, 0)).release(), false);
    }
    TarvexTest::TempFolder folder;
    ASSERT_TRUE(solver.OpenTrajectorySpool(120.0f, folder.PathOf("walk.spool").c_str()));
    LiveNumbering numbering;
    for (int f = 0; f < frames; ++f) {
        const std::vector<CMarker> records = numbering.Records(scene.Frame(f));
        ASSERT_TRUE(solver.SetFrameMarkers(static_cast<float>(scene.Time(f)), static_cast<int>(records.size()),
                                           records.data(), true, true));
        solver.Solve(true);
    }
    ASSERT_TRUE(solver.CloseTrajectorySpool());
    ASSERT_EQ(solver.TrajectoryFrames().GetSize(), frames);

    ProgressLog log;
    solver.SetTrajectoryProgressListener(&log);
    solver.SolveTrajectoryFrames(true, 5, 0.05f, false);
    ASSERT_FALSE(log.fractions.empty());
    EXPECT_GT(log.fractions.back(), 0.95f);

    int visible = 0, labelled = 0, wrong = 0, straysLabelled = 0;
    std::map<int, std::set<int>> strayNumbers;  // stray -> trajectory numbers seen
    JointErrors joints;
    JointErrors fillErrors;
    for (int f = 0; f < frames; ++f) {
        ASSERT_TRUE(solver.LoadTrajectoryFrame(f, false)) << f;
        solver.Solve(false);
        const std::vector<WalkMarker> truth = scene.Frame(f);
        auto truthAt = [&](float x, float y, float z) -> const WalkMarker* {
            for (const WalkMarker& m : truth) {
                if ((m.position - Eigen::Vector3d(x, y, z)).norm() < 1e-5) return &m;
            }
            return nullptr;
        };
        std::map<const WalkMarker*, int> labelOf;
        const int assigned = solver.CollectAssignedMarkers();
        for (int i = 0; i < assigned; ++i) {
            int label = 0, source = 0;
            float x = 0, y = 0, z = 0, size = 0;
            ASSERT_TRUE(solver.GetAssignedMarker(i, label, source, x, y, z, size));
            const WalkMarker* m = truthAt(x, y, z);
            if (m == nullptr) {
                // A point the skeleton filled in for one of its markers. For a
                // marker that dropped out it stands near where the marker
                // truly is; a visible marker it stands for stays unlabelled
                // (and counts against the share below).
                const int subject = (label >> 16) - 1;
                const int number = label & 0xFFFF;
                ASSERT_TRUE(subject >= 0 && subject < scene.SubjectCount()) << std::hex << label;
                if (!scene.DropsOut(subject, number, f)) continue;
                for (const SyntheticScene::SubjectMarker& t : scene.SubjectAt(subject, f).Markers()) {
                    if (t.number == number) fillErrors.Add((t.position - Eigen::Vector3d(x, y, z)).norm());
                }
                continue;
            }
            labelOf[m] = label;
        }
        const int unassigned = solver.CollectUnassignedMarkers();
        for (int i = 0; i < unassigned; ++i) {
            int source = 0;
            float x = 0, y = 0, z = 0, size = 0;
            ASSERT_TRUE(solver.GetUnassignedMarker(i, source, x, y, z, size));
            const WalkMarker* m = truthAt(x, y, z);
            ASSERT_NE(m, nullptr);
            if (m->subject < 0) {
                for (std::size_t s = 0; s < scene.Strays().size(); ++s) {
                    if ((scene.Strays()[s] - m->position).norm() < 0.01) strayNumbers[static_cast<int>(s)].insert(source);
                }
            }
        }
        if (f < 120) continue;
        for (const WalkMarker& m : truth) {
            const auto it = labelOf.find(&m);
            if (m.subject < 0) {
                straysLabelled += it != labelOf.end() ? 1 : 0;
                continue;
            }
            ++visible;
            if (it == labelOf.end()) continue;
            if (it->second == (((m.subject + 1) << 16) | m.number)) {
                ++labelled;
            } else {
                ++wrong;
            }
        }
        for (int s = 0; s < scene.SubjectCount(); ++s) MeasureJoints(solver, s + 1, scene.SubjectAt(s, f), joints);
    }
    ASSERT_GT(visible, 0);
    EXPECT_GE(static_cast<double>(labelled) / visible, 0.99) << labelled << " of " << visible;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(straysLabelled, 0);
    EXPECT_LT(joints.Rms(), 0.02);
    EXPECT_LT(joints.worst, 0.05);
    // Filled-in points stand where the skeleton's marker offsets put them;
    // the upper-arm markers that the template fixes to the shoulder bone sit
    // several centimetres off when the arms hang down (see MeasureJoints).
    EXPECT_GT(fillErrors.count, 0) << "the scene's dropouts give points to fill";
    EXPECT_LT(fillErrors.Rms(), 0.03);
    EXPECT_LT(fillErrors.worst, 0.08);
    ASSERT_EQ(strayNumbers.size(), scene.Strays().size());
    std::set<int> distinct;
    for (const auto& [stray, numbers] : strayNumbers) {
        EXPECT_EQ(numbers.size(), 1u) << "stray " << stray << " changed its trajectory number";
        distinct.insert(*numbers.begin());
    }
    EXPECT_EQ(distinct.size(), scene.Strays().size());
}

}  // namespace
