/*
 * Checks how the application core turns live markers into rigid bodies and skeletons, hands out
 * their names and IDs, and writes and reads skeleton files. Most tests put markers into the core's
 * live list, call one creation or file function, then compare the engine, the current take and a
 * listener's call count with what they should hold. Refusals are checked as closely as successes:
 * the thrown text or code must match and the counts must stay as they were. The fixture gives each
 * test a fresh core with one take, so IDs and counts start over every time.
 */
#include "app/core/cAppCore.h"

#include "app/core/HeatColor.h"
#include "app/outputs/cStreamableTrackable.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/TestRigidBody.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tests/support/LiveMarkers.h"
#include "tests/support/TempFolder.h"
#include "tools/synthetic_scene/Subject.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Defined ahead of the tests, so it is constructed before any test in this file registers, and it
// lives until the program ends.
const TarvexTest::AppTestEnvironment kEnvironment;

using Point = MoCapCore::Vector3<float>;

// Counts the core's notifications. Tests either compare with a snapshot taken just before a call
// or expect an absolute count from the start of the test.
class CountingListener : public cAppCoreListener {
public:
    void OnAssetsChanged() override { ++assets; }
    void OnSelectedTrackableChanged() override { ++selectedTrackable; }
    int assets = 0, selectedTrackable = 0;
};

// Returns the text of the exception the call throws, or an empty string when it returns normally,
// so one comparison covers both outcomes. It catches std::exception only: an int, as skeleton
// creation throws, passes through and needs its own try block.
std::string ThrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class AssetCreationTest : public ::testing::Test {
protected:
    // The listener is attached before the take is made, yet tests below expect totals of exactly 0
    // or 1, so creating the take must not count as an asset change.
    void SetUp() override {
        core->SetListener(&listener);
        take = core->TakeManager()->CreateTake("Assets", true);
        ASSERT_NE(take, nullptr);
    }
    // The listener is declared after the core and is therefore destroyed first; detaching it here
    // keeps the core from holding a pointer to a dead object while it shuts down.
    void TearDown() override { core->SetListener(nullptr); }

    // One live frame of markers (IDs 100, 101, ...), the first `selected` of
    // them selected.
    void ShowLiveMarkers(const std::vector<Point>& points, int selected = 0) {
        TarvexTest::ShowLiveMarkers(*core->ActiveMarkerList(), points, selected);
    }
    // Gives distinct points, since x grows by 5 cm per marker, while y and z vary so that they do
    // not lie on one line. Marker 2 is at (0.10, 0.06, 0.08) and marker 4 at (0.20, 0.03, 0.02),
    // as 16 % 5 is 1.
    static std::vector<Point> Spread(int count) {
        std::vector<Point> points;
        for (int i = 0; i < count; ++i) points.emplace_back(0.05f * i, 0.03f * (i % 3), 0.02f * (i * i % 5));
        return points;
    }
    static std::vector<Point> SubjectPoints(const SyntheticScene::Subject& subject) {
        return TarvexTest::SubjectMarkerPositions(subject);
    }
    // An empty handle counts as nothing selected, so callers can compare with 0 without a null
    // check.
    int SelectedLiveCount() {
        MoCapCore::MarkerHandle selected = core->ActiveMarkerList()->SelectedMarkers();
        return selected ? static_cast<int>(selected->size()) : 0;
    }

    // Declared before the core so that it is constructed first and destroyed last.
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    CountingListener listener;
    MoCapCore::Take* take = nullptr;
};

// ---- rigid bodies ----

TEST_F(AssetCreationTest, ARigidBodyNeedsThreeToSevenSelectedMarkers) {
    const struct {
        int selected;
        const char* thrown;
    } cases[] = {
        {0, "Please select at least 3 markers for rigid body creation"},
        {2, "Please select at least 3 markers for rigid body creation"},
        {3, ""},
        {7, ""},
        {8, "Too many markers selected for rigid body creation"},
    };
    // Number of bodies expected so far. The cases share one core, so the accepted ones add up: 3
    // markers give the first body and 7 the second.
    int bodies = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        // Ten markers are shown in each case, so only the size of the selection decides the
        // outcome.
        ShowLiveMarkers(Spread(10), c.selected);
        const int assets = listener.assets;
        EXPECT_EQ(ThrownText([&] { core->CreateRigidBodyFromSelection(true); }), c.thrown);
        // A non-empty text marks a refusal, which must leave bodies, notifications and selection
        // untouched.
        if (*c.thrown != 0) {
            EXPECT_EQ(core->TrackableEngine()->TrackableCount(), bodies);
            EXPECT_EQ(listener.assets, assets);
            EXPECT_EQ(SelectedLiveCount(), c.selected);  // the selection stays
            continue;
        }
        ++bodies;
        // Stops the test here on a mismatch, because the next line fetches the body at index
        // bodies - 1 and the checks after it dereference that pointer.
        ASSERT_EQ(core->TrackableEngine()->TrackableCount(), bodies);
        cTrackable* body = core->TrackableAt(bodies - 1);
        EXPECT_EQ(body->TemplateCount(), c.selected);
        EXPECT_EQ(core->SelectedTrackable(), body);
        EXPECT_NE(dynamic_cast<cStreamableTrackable*>(body), nullptr) << "the VRPN and trackd outputs carry it";
        EXPECT_EQ(listener.assets, assets + 1);
        EXPECT_EQ(take->RigidBodyCount(), bodies);
        EXPECT_TRUE(take->ContainsAsset(MoCapCore::UID(0, body->ID())));
        EXPECT_EQ(body->Settings().Name(), "Rigid Body " + std::to_string(bodies));
        EXPECT_EQ(SelectedLiveCount(), 0);
        // The template keeps the markers' shape and their IDs as labels.
        const TrackableFrameMarker* a = body->TemplateMarker(0);
        const TrackableFrameMarker* b = body->TemplateMarker(c.selected - 1);
        const Point pa = Spread(10)[0], pb = Spread(10)[static_cast<std::size_t>(c.selected - 1)];
        // Compares a distance rather than coordinates, so the check does not depend on where the
        // template puts its origin. With 3 selected, the first and last markers are (0, 0, 0) and
        // (0.10, 0.06, 0.08), about 0.141 apart.
        EXPECT_NEAR(std::hypot(a->x - b->x, a->y - b->y, a->z - b->z),
                    std::hypot(pa.x - pb.x, pa.y - pb.y, pa.z - pb.z), 1e-5);
        // Live IDs start at 100, so with 3 selected the last template marker carries 102.
        EXPECT_EQ(b->label, MoCapCore::MakeLegacyID(1, 100 + c.selected - 1));
    }
    // Two refusals came before the first success, so an ID of 1 shows that a refused creation uses
    // up no ID.
    EXPECT_EQ(core->TrackableAt(0)->ID(), 1);
    EXPECT_EQ(core->TrackableAt(1)->ID(), 2);
}

TEST_F(AssetCreationTest, WithoutTheSelectionAllShownMarkersAreUsed) {
    ShowLiveMarkers(Spread(5), 3);
    core->CreateRigidBodyFromSelection(false);
    ASSERT_EQ(core->TrackableEngine()->TrackableCount(), 1);
    EXPECT_EQ(core->TrackableAt(0)->TemplateCount(), 5);
}

TEST_F(AssetCreationTest, ABodyBeyondThirtyTwoIsRefusedWithAText) {
    // These bodies go in through the test helper, which touches neither the take nor the listener;
    // that is why both still read 0 at the end. The four selected markers are a valid count,
    // leaving the limit as the only ground for refusal.
    for (int id = 1; id <= 32; ++id) TarvexTest::AddTestRigidBody(*core, id, "Full");
    ShowLiveMarkers(Spread(4), 4);
    EXPECT_EQ(ThrownText([&] { core->CreateRigidBodyFromSelection(true); }), cAppCore::kRigidBodyLimitText);
    EXPECT_EQ(core->TrackableEngine()->TrackableCount(), 32);
    EXPECT_EQ(take->RigidBodyCount(), 0);
    EXPECT_EQ(listener.assets, 0);
}

TEST_F(AssetCreationTest, NamesTakeTheSmallestFreeNumber) {
    // The asset IDs are 11, 12 and 14 while the numbers are 1, 2 and 4, so the expected 3 can only
    // come from the rigidBodyID setting.
    for (int number : {1, 2, 4}) {
        cTrackable* body = TarvexTest::AddTestRigidBody(*core, 10 + number, "x");
        TrackableSettings settings = body->Settings();
        settings.rigidBodyID = number;
        body->SetSettings(settings);
    }
    TrackableFrameMarker markers[3] = {};
    cTrackable fresh(3, markers, true);
    // The colour is drawn from std::rand. Seeding with the same value again below repeats the
    // draw, which holds only while the colour takes the first number after the seed.
    std::srand(11);
    core->AssignNewTrackableName(fresh);
    EXPECT_EQ(fresh.Settings().Name(), "Rigid Body 3");
    EXPECT_EQ(fresh.Settings().rigidBodyID, 3);
    std::srand(11);
    float r, g, b;
    cAppCore::UnpackColorFloat(HeatColor(static_cast<float>(std::rand() % 1000) / 1000.0f), r, g, b);
    EXPECT_FLOAT_EQ(fresh.Settings().colorRed, r);
    EXPECT_FLOAT_EQ(fresh.Settings().colorGreen, g);
    EXPECT_FLOAT_EQ(fresh.Settings().colorBlue, b);

    // Renumbers the three bodies already there and adds 29 more where TrackableAt returns null, so
    // 1 to 32 are all taken. The fresh body was never added to the core, so its own number 3 does
    // not matter.
    for (int number = 1; number <= 32; ++number) {
        cTrackable* body = core->TrackableAt(number - 1);
        if (body == nullptr) body = TarvexTest::AddTestRigidBody(*core, 100 + number, "x");
        TrackableSettings settings = body->Settings();
        settings.rigidBodyID = number;
        body->SetSettings(settings);
    }
    core->AssignNewTrackableName(fresh);
    EXPECT_EQ(fresh.Settings().Name(), "Rigid Body 33");
}

TEST_F(AssetCreationTest, AssetIDsSkipThoseRigidBodiesAndSkeletonsHold) {
    // Nothing holds these IDs, yet each call moves on: allocation counts forward instead of
    // returning the smallest free ID. With 5 and 6 then held by a body and a skeleton, the next
    // result is 7.
    for (int expected = 1; expected <= 4; ++expected) EXPECT_EQ(core->AllocateAssetID(), expected);
    TarvexTest::AddTestRigidBody(*core, 5, "Five");
    core->AddSkeleton(new SkeletonSolver::CSkeleton(6));
    EXPECT_EQ(core->AllocateAssetID(), 7);
    EXPECT_EQ(core->AllocateAssetID(), 8);
}

// ---- skeleton files ----

TEST_F(AssetCreationTest, ExportWritesTheFirstTenSelectedSkeletonsAndLoadReadsThemBack) {
    for (int id = 1; id <= 13; ++id) {
        auto* skeleton = new SkeletonSolver::CSkeleton(id);
        // Each skeleton gets its own height, 1.53 for ID 3 for example, so the height check after
        // loading also shows that the right skeleton was read.
        skeleton->CreateBones(36, 1.5f + 0.01f * id);
        skeleton->SetName(("S" + std::to_string(id)).c_str());
        skeleton->selected = id != 2;  // 12 selected
        core->AddSkeleton(skeleton);
    }
    TarvexTest::TempFolder folder("tarvex-skl");
    const std::string path = folder.Path() + "/set.skl";
    core->ExportSkeletons(path.c_str());

    CameraLibrary::CameraManager otherCameras{{}};
    std::unique_ptr<cAppCore> other{new cAppCore()};
    MoCapCore::Take* otherTake = other->TakeManager()->CreateTake("Loaded", true);
    // Present before the load and first in the expected order, it proves that loading appends to
    // the skeletons already there.
    auto* kept = new SkeletonSolver::CSkeleton(50);
    other->AddSkeleton(kept);
    CountingListener otherListener;
    other->SetListener(&otherListener);
    other->LoadSkeletonFile(path.c_str());
    // Detached by hand because this listener is destroyed before the second core.
    other->SetListener(nullptr);

    // ID 2 was not selected, and IDs 12 and 13 fall beyond the ten that are written.
    const int expected[] = {50, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_EQ(other->SkeletonCount(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(other->SkeletonAt(i)->ID(), expected[i]) << i;
        EXPECT_TRUE(otherTake->ContainsAsset(MoCapCore::UID(0, expected[i]))) << i;
    }
    EXPECT_STREQ(other->SkeletonAt(2)->name, "S3");
    EXPECT_FLOAT_EQ(other->SkeletonAt(2)->height, core->SkeletonByID(3)->height);
    EXPECT_EQ(otherTake->SkeletonCount(), 11);
    // Ten skeletons arrive with a single notification for the whole file.
    EXPECT_EQ(otherListener.assets, 1);
}

TEST_F(AssetCreationTest, SkeletonFilesThatCannotBeUsedThrowAndChangeNothing) {
    core->AddSkeleton(new SkeletonSolver::CSkeleton(4));
    // Selected so that the exports below have something to write and fail on the path alone.
    core->SkeletonAt(0)->selected = true;
    TarvexTest::TempFolder folder("tarvex-skl");
    const std::string garbage = folder.Path() + "/garbage.skl";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(garbage) << "ASKL not a skeleton set";
    const std::string missing = folder.Path() + "/missing.skl";
    const int assets = listener.assets;

    EXPECT_EQ(ThrownText([&] { core->LoadSkeletonFile(missing.c_str()); }), "Unable to open file");
    EXPECT_EQ(ThrownText([&] { core->LoadSkeletonFile(garbage.c_str()); }), "Unable to read skeleton file");
    EXPECT_EQ(core->SkeletonCount(), 1);
    EXPECT_EQ(listener.assets, assets);

    // Exports that cannot be saved: no folder, or a folder in the file's place.
    EXPECT_EQ(ThrownText([&] { core->ExportSkeletons((folder.Path() + "/no/such/folder.skl").c_str()); }),
              "Unable to open file");
    EXPECT_EQ(ThrownText([&] { core->ExportSkeletons(folder.Path().c_str()); }), "Unable to open file");
}

// ---- skeletons from markers ----

TEST_F(AssetCreationTest, ASkeletonIsMadeFromTheShownMarkersOfASubject) {
    const SyntheticScene::Subject subject(36);
    ShowLiveMarkers(SubjectPoints(subject));
    core->AllocateAssetID();  // the new skeleton gets 2

    SkeletonSolver::CSkeleton* skeleton = core->CreateSkeletonFromSelection(36, 1.8f, nullptr);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->ID(), 2);
    EXPECT_EQ(core->SkeletonByID(2), skeleton);
    EXPECT_EQ(skeleton->trackMarkers.GetSize(), 36);
    EXPECT_TRUE(take->ContainsAsset(MoCapCore::UID(0, 2)));
    EXPECT_EQ(listener.assets, 1);
}

TEST_F(AssetCreationTest, TheCallersMarkersServeWhenNoneIsSelected) {
    const SyntheticScene::Subject subject(36);
    ShowLiveMarkers(Spread(4));  // shown, but too few for any skeleton
    // Owns the markers; the list beside it holds plain pointers into this vector's objects, so the
    // owners must live as long as the list is used.
    std::vector<std::unique_ptr<MoCapCore::RealMarker>> owned;
    MoCapCore::MarkerList given;
    int id = 500;
    for (const Point& p : SubjectPoints(subject)) {
        owned.push_back(std::make_unique<MoCapCore::RealMarker>(MoCapCore::MakeLegacyID(1, id++), false));
        owned.back()->SetPositionKey(INT_MIN, p);
        given.push_back(owned.back().get());
    }
    SkeletonSolver::CSkeleton* skeleton = core->CreateSkeletonFromSelection(36, 1.8f, &given);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->trackMarkers.GetSize(), 36);

    // A selection wins over the caller's markers: three selected are too few.
    ShowLiveMarkers(Spread(4), 3);
    // Starts at 0 so that the check for a negative code also fails when nothing is thrown.
    int code = 0;
    try {
        core->CreateSkeletonFromSelection(36, 1.8f, &given);
    } catch (int thrown) {
        code = thrown;
    }
    EXPECT_LT(code, 0);
    EXPECT_EQ(core->SkeletonCount(), 1);
    EXPECT_EQ(listener.assets, 1);
}

TEST_F(AssetCreationTest, FittingRefusesMarkerCountsOutsideTheTemplatesRange) {
    auto skeleton = std::make_unique<SkeletonSolver::CSkeleton>(3);
    skeleton->CreateBones(36, 1.6f);
    MoCapCore::MarkerList used;
    for (int count : {35, 101}) {
        SCOPED_TRACE(count);
        ShowLiveMarkers(Spread(count));
        EXPECT_FALSE(core->FitSkeletonToMarkers(skeleton.get(), 36, used));
        EXPECT_TRUE(used.empty());  // the creator never ran
        EXPECT_FLOAT_EQ(skeleton->height, 1.6f);
    }
}

TEST_F(AssetCreationTest, AFailedFitPutsHeightAndRootBack) {
    auto skeleton = std::make_unique<SkeletonSolver::CSkeleton>(3);
    skeleton->CreateBones(36, 1.6f);
    SkeletonSolver::CBone* root = skeleton->bones[0];
    // A root away from the origin lets the test tell a restored position from one merely reset to
    // zero.
    root->position = CVector3(0.1f, 0.9f, -0.2f);
    root->UpdateWorldMatrix(true);
    const float before[3] = {root->position.x, root->position.y, root->position.z};
    MoCapCore::MarkerList used;

    // The subject with one marker 30 cm too high: the creator measures and
    // rests the skeleton before the fit fails.
    const SyntheticScene::Subject subject(36);
    std::vector<Point> wrong = SubjectPoints(subject);
    wrong[1].y += 0.3f;
    ShowLiveMarkers(wrong);
    EXPECT_FALSE(core->FitSkeletonToMarkers(skeleton.get(), 36, used));
    // Unlike a refused marker count, which leaves the list empty, a fit that fails later still
    // reports the markers it tried.
    EXPECT_EQ(used.size(), 36u);
    EXPECT_FLOAT_EQ(skeleton->height, 1.6f);
    EXPECT_FLOAT_EQ(root->position.x, before[0]);
    EXPECT_FLOAT_EQ(root->position.y, before[1]);
    EXPECT_FLOAT_EQ(root->position.z, before[2]);
    // The world matrix follows the restored root (translation in its fourth row).
    EXPECT_FLOAT_EQ(root->worldMatrix[12], before[0]);

    // Reuses the same skeleton and list: the failed attempt must not spoil the next one, and a
    // size of 36 rather than 72 shows the list is refilled, not extended.
    ShowLiveMarkers(SubjectPoints(subject));
    EXPECT_TRUE(core->FitSkeletonToMarkers(skeleton.get(), 36, used));
    EXPECT_EQ(used.size(), 36u);
    EXPECT_EQ(skeleton->trackMarkers.GetSize(), 36);
}

}  // namespace
