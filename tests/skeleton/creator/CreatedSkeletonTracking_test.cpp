// A skeleton that skeleton creation makes from a subject standing in the
// calibration pose is what the skeleton solver then tracks: for every body
// template, the created skeleton follows the same subject's walk live, its
// markers labelled with their own template marker IDs.

#include "skeleton/CSkeletonSolver.h"

#include "skeleton/CSkeleton.h"
#include "skeleton/CTrackMarker.h"
#include "skeleton/ScopedLock.h"
#include "tests/skeleton/creator/SubjectMarkers.h"
#include "tools/synthetic_scene/Walk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace SkeletonSolver;

namespace {

using SyntheticScene::WalkingScene;
using SyntheticScene::WalkingSceneOptions;
using SyntheticScene::WalkingSubject;
using SyntheticScene::WalkMarker;
using SkeletonSolver::testing::TemplateMarkerId;
using SkeletonSolver::testing::ToRecords;

constexpr int kSkeletonId = 1;
constexpr double kRate_hz = 120.0;

// Counts the frames the solver hands on, so that the test waits for each.
class FrameCounter : public CResidualMarkerListener {
public:
    bool WantsResidualMarkers() override { return true; }
    void OnResidualMarkers(bool, bool, CMarker*, int) override {
        std::lock_guard<std::mutex> guard(mMutex);
        ++mFrames;
        mChanged.notify_all();
    }
    void OnRigidBodyPose(int, const float*, const float*) override {}
    int ResidualErrorShare() override { return 0; }
    bool WaitForFrames(int count) {
        std::unique_lock<std::mutex> guard(mMutex);
        return mChanged.wait_for(guard, std::chrono::seconds(30), [&] { return mFrames >= count; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mFrames = 0;
};

struct Tracking {
    int frames = 0;
    int complete = 0;  // frames in which every visible subject marker is labelled right
    int visible = 0;
    int labelled = 0;
    int wrong = 0;
    int straysLabelled = 0;
    std::map<int, int> missed;  // template number -> frames it went unlabelled
    // Per template number: frames seen, held by its own track marker, held by another.
    std::map<int, int> seenOf, ownOf, wrongOf;
    std::string Missed() const {
        std::string text;
        for (const auto& [number, frames] : missed) text += " " + std::to_string(number) + ":" + std::to_string(frames);
        return text;
    }
};

// Feeds the scene's frames as reconstruction numbers its points (a marker
// keeps its number while it stays visible) and counts, from the second second
// on, which visible markers the skeleton's track markers hold.
Tracking TrackWalk(const WalkingScene& scene, std::unique_ptr<CSkeleton> skeleton, int frames) {
    CSkeletonSolver solver;
    solver.SetThreaded(false);
    solver.StartThreads();
    FrameCounter counter;
    solver.SetResidualMarkerListener(&counter);
    solver.AddSkeleton(skeleton.release(), false);
    std::map<int, int> current;  // template number (strays: -1 - index) -> frame marker number
    std::map<int, int> truth;    // frame marker number -> template number or stray key
    int nextNumber = 1;
    Tracking result;
    for (int frame = 0; frame < frames; ++frame) {
        const std::vector<WalkMarker> markers = scene.Frame(frame);
        std::map<int, int> next;
        std::vector<CMarker> records;
        int stray = 0;
        for (const WalkMarker& m : markers) {
            const int key = m.subject >= 0 ? m.number : -1 - stray++;
            const auto it = current.find(key);
            const int number = it != current.end() ? it->second : nextNumber++;
            next[key] = number;
            truth[number] = key;
            records.emplace_back(static_cast<int>(records.size()) + 1, static_cast<std::uint32_t>(number), 0,
                                 CVector3(static_cast<float>(m.position.x()), static_cast<float>(m.position.y()),
                                          static_cast<float>(m.position.z())));
            records.back().size = static_cast<float>(m.diameter_m);
        }
        current = std::move(next);
        EXPECT_TRUE(solver.SetFrameMarkers(static_cast<float>(scene.Time(frame)), static_cast<int>(records.size()),
                                           records.data(), true, true));
        solver.Solve(true);
        EXPECT_TRUE(counter.WaitForFrames(frame + 1));
        if (frame < kRate_hz) continue;

        std::map<int, int> holder;  // frame marker number -> track marker id
        {
            CSkeleton* tracked = solver.FindSkeleton(kSkeletonId);
            ScopedLock guard(tracked->skeletonLock);
            for (int i = 0; i < tracked->trackMarkers.GetSize(); ++i) {
                const CTrackMarker* t = tracked->trackMarkers[i];
                const sAssignmentRecord& r = t->AssignmentRecord();
                if (r.assigned && r.frameMarker != nullptr) holder[r.frameMarkerNumber] = t->id;
            }
        }
        ++result.frames;
        bool complete = true;
        for (const CMarker& record : records) {
            const int key = truth.at(static_cast<int>(record.number));
            const auto it = holder.find(static_cast<int>(record.number));
            if (key < 0) {
                result.straysLabelled += it != holder.end() ? 1 : 0;
                continue;
            }
            ++result.visible;
            ++result.seenOf[key];
            if (it != holder.end() && it->second == TemplateMarkerId(kSkeletonId, key)) {
                ++result.labelled;
                ++result.ownOf[key];
            } else {
                complete = false;
                ++result.missed[key];
                result.wrong += it != holder.end() ? 1 : 0;
                result.wrongOf[key] += it != holder.end() ? 1 : 0;
            }
        }
        result.complete += complete ? 1 : 0;
    }
    solver.StopThreads();
    return result;
}

// The body templates' codes.
std::vector<int> BodyCodes() {
    std::vector<int> codes;
    for (int code : SyntheticScene::PlacementCodes()) {
        if (code != 16 && code != -16) codes.push_back(code);
    }
    return codes;
}

// Creates a skeleton of the walker's template from the first frame's subject,
// standing in the calibration pose, and tracks three seconds of its walk
// (with two strays, the dropouts of a seed of the template's own).
void CreateAndTrack(const WalkingSubject& walker, Tracking& result) {
    const int code = walker.templateCode;
    WalkingSceneOptions options;
    options.rate_hz = kRate_hz;
    options.strays = 2;
    options.seed = static_cast<std::uint64_t>(100 + code);
    const WalkingScene scene({walker}, options);

    std::vector<CMarker> records = ToRecords(scene.SubjectAt(0, 0).Markers());
    auto skeleton = std::make_unique<CSkeleton>(kSkeletonId);
    skeleton->CreateBones(code, 1.8f);
    CSkeletonCreator creator;
    ASSERT_EQ(0, creator.CreateSkeletonFromMarkers(skeleton.get(), code, static_cast<int>(records.size()),
                                                   records.data()));
    result = TrackWalk(scene, std::move(skeleton), static_cast<int>(3 * kRate_hz));
}

class CreatedSkeleton : public ::testing::TestWithParam<int> {};

TEST_P(CreatedSkeleton, TracksTheWalkOfTheSubjectItWasCreatedFrom) {
    WalkingSubject walker;
    walker.templateCode = GetParam();
    walker.dimensions.thigh_m = 0.45;
    walker.dimensions.upperArm_m = 0.30;
    Tracking r;
    ASSERT_NO_FATAL_FAILURE(CreateAndTrack(walker, r));
    ASSERT_GT(r.visible, 0);
    EXPECT_GE(static_cast<double>(r.labelled) / r.visible, 0.98) << r.labelled << " of " << r.visible;
    EXPECT_GE(static_cast<double>(r.complete) / r.frames, 0.9) << r.complete << " of " << r.frames << " frames; unlabelled:" << r.Missed();
    EXPECT_LE(r.wrong, r.visible / 200) << r.wrong << " wrong";
    EXPECT_EQ(0, r.straysLabelled);
}

INSTANTIATE_TEST_SUITE_P(BodyTemplates, CreatedSkeleton, ::testing::ValuesIn(BodyCodes()),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 0 ? "Minus" + std::to_string(-info.param)
                                                   : "Code" + std::to_string(info.param);
                         });

// A hand skeleton created from the hand template on a walking subject's hand
// follows the hand through the walk: the finger markers (4 to 13) keep their
// own labels, and no finger takes a neighbour's marker or a knuckle (15, 16).
class CreatedHandSkeleton : public ::testing::TestWithParam<int> {};

TEST_P(CreatedHandSkeleton, KeepsTheFingerLabelsThroughTheWalk) {
    WalkingSubject walker;
    walker.templateCode = GetParam();
    Tracking r;
    ASSERT_NO_FATAL_FAILURE(CreateAndTrack(walker, r));
    int seen = 0, own = 0, wrong = 0;
    std::string perMarker;
    for (int number = 4; number <= 13; ++number) {
        seen += r.seenOf.count(number) ? r.seenOf.at(number) : 0;
        own += r.ownOf.count(number) ? r.ownOf.at(number) : 0;
        wrong += r.wrongOf.count(number) ? r.wrongOf.at(number) : 0;
    }
    for (const auto& [number, frames] : r.seenOf) {
        perMarker += " " + std::to_string(number) + ":" + std::to_string(r.ownOf.count(number) ? r.ownOf.at(number) : 0) +
                     "/" + std::to_string(frames) + "w" + std::to_string(r.wrongOf.count(number) ? r.wrongOf.at(number) : 0);
    }
    ASSERT_GT(seen, 0);
    EXPECT_GE(static_cast<double>(own) / seen, 0.95) << own << " of " << seen << ";" << perMarker;
    EXPECT_LE(static_cast<double>(wrong) / seen, 0.01) << wrong << " wrong;" << perMarker;
    for (int knuckle : {15, 16}) EXPECT_EQ(0, r.wrongOf.count(knuckle) ? r.wrongOf.at(knuckle) : 0) << knuckle;
    EXPECT_EQ(0, r.straysLabelled);
}

INSTANTIATE_TEST_SUITE_P(Hands, CreatedHandSkeleton, ::testing::Values(16, -16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 0 ? std::string("Right") : std::string("Left");
                         });

}  // namespace
