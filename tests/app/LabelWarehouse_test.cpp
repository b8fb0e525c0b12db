/*
 * Checks the label warehouse, which gathers the labels of skeletons, rigid bodies and marker sets
 * into one list. Skeletons and rigid bodies are added to the core and its trackable engine, marker
 * sets to the warehouse itself, and the tests then ask the warehouse for assets, for the labels of
 * one asset or for a label by its id. An observer registered in SetUp counts change notifications,
 * so a test that checks them zeroes the count after its own preparation.
 */
#include "app/takes/LabelWarehouse.h"

#include "app/core/cAppCore.h"
#include "mocapcore/LabelGroup.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

class Counter : public Fennick::ILabelWarehouseObserver,
                public MoCapCore::Observer<Fennick::LabelWarehouse, Fennick::ILabelWarehouseObserver> {
public:
    void OnLabelsChanged(Fennick::LabelWarehouse*) override { ++changes; }
    int changes = 0;
};

// Makes a rigid body whose marker labels carry its id in the upper bits and the marker number,
// from 1, in the lower 16: id 4 gives 262145 for the first marker. y alternates between 0 and
// 0.03, so three or more markers do not lie on one line.
cTrackable* NewRigidBody(int id, int markers, const char* name) {
    std::vector<TrackableFrameMarker> records(static_cast<std::size_t>(markers));
    for (int i = 0; i < markers; ++i) {
        records[i].x = 0.1f * i;
        records[i].y = 0.03f * (i % 2);
        records[i].label = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindRigidBody, id * 65536 + i + 1);
    }
    auto* body = new cTrackable(markers, records.data(), true);
    body->SetID(id);
    // The settings are a copy, so the name takes effect only once they are set again.
    TrackableSettings settings = body->Settings();
    settings.SetName(name);
    body->SetSettings(settings);
    return body;
}

class WarehouseTest : public ::testing::Test {
protected:
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    Fennick::LabelWarehouse& warehouse() { return *core->LabelWarehouse(); }
    Counter counter;
    void SetUp() override { warehouse().AddObserver(&counter); }

    // The labels go in before the warehouse gets the group, and their order decides their index:
    // the first is 0. The returned pointer lets a test read the group's number.
    MoCapCore::LabelGroup* AddGroup(const std::string& name, std::vector<std::string> labels) {
        auto* group = new MoCapCore::LabelGroup(name);
        for (const std::string& label : labels) group->AddLabel(label);
        warehouse().AddGroup(group);
        return group;
    }
};

TEST_F(WarehouseTest, AssetsListSkeletonsThenRigidBodiesThenMarkerSets) {
    auto* hips = new SkeletonSolver::CSkeleton(11);
    hips->SetName("Hips");
    auto* arms = new SkeletonSolver::CSkeleton(12);
    arms->SetName("Arms");
    core->AddSkeleton(hips);
    core->AddSkeleton(arms);
    core->TrackableEngine()->AddTrackable(NewRigidBody(4, 4, "Wand"), false);
    const int a = AddGroup("A", {})->GroupNumber();
    const int b = AddGroup("B", {})->GroupNumber();
    const int c = AddGroup("C", {})->GroupNumber();

    std::vector<MoCapCore::Label> assets;
    warehouse().ListAssets(assets);
    struct Expected {
        const char* name;
        int kind;
        int id;
    };
    // The order is by type and then by time of adding: Hips stays before Arms, and the marker sets
    // come last although their kind, 1, is the lowest. An entry for a whole asset has an empty
    // name and index 0.
    const Expected expected[] = {{"Hips", 2, 11}, {"Arms", 2, 12}, {"Wand", 3, 4},
                                 {"A", 1, a},     {"B", 1, b},     {"C", 1, c}};
    ASSERT_EQ(assets.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(assets[i].GroupName(), expected[i].name);
        EXPECT_EQ(assets[i].Name(), "");
        EXPECT_EQ(assets[i].Kind(), expected[i].kind);
        EXPECT_EQ(assets[i].GroupNumber(), expected[i].id);
        EXPECT_EQ(assets[i].Index(), 0);
    }
}

TEST_F(WarehouseTest, LabelsOfEachKind) {
    core->TrackableEngine()->AddTrackable(NewRigidBody(4, 4, "Wand"), false);
    const int set = AddGroup("Props", {"Tip", "Base"})->GroupNumber();

    std::vector<MoCapCore::Label> labels;
    warehouse().ListLabels(Fennick::kAssetKindRigidBody, 4, labels);
    ASSERT_EQ(labels.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(labels[i].GroupName(), "Wand");
        EXPECT_EQ(labels[i].Name(), "Marker " + std::to_string(i + 1));
        EXPECT_EQ(labels[i].ID(), MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindRigidBody, 4 * 65536 + i + 1));
    }

    // The vector still holds the four rigid body labels; a size of 2 shows that the call replaces
    // the contents and does not append.
    warehouse().ListLabels(Fennick::kAssetKindMarkerSet, set, labels);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[1].Name(), "Base");

    // Kinds outside 1 to 3 have no labels, even with the id of an existing rigid body, and the
    // call must empty the vector.
    for (int kind : {0, 4}) {
        warehouse().ListLabels(kind, 4, labels);
        EXPECT_TRUE(labels.empty()) << kind;
    }
}

TEST_F(WarehouseTest, GroupOperationsNotifyOnlyWhenTheyChangeSomething) {
    struct Case {
        const char* what;
        std::function<bool(Fennick::LabelWarehouse&, int)> operation;
        bool result;
        int notifications;
    };
    // Clear returns nothing, so its cases return true themselves and only their notification count
    // is tested. The second of two clears finds nothing to remove and stays silent, hence 1.
    const std::vector<Case> cases = {
        {"remove a listed group", [](Fennick::LabelWarehouse& w, int id) { return w.RemoveGroup(id); }, true, 1},
        {"remove an unknown group", [](Fennick::LabelWarehouse& w, int id) { return w.RemoveGroup(id + 1); }, false, 0},
        {"clear", [](Fennick::LabelWarehouse& w, int) { w.Clear(); return true; }, true, 1},
        {"clear twice", [](Fennick::LabelWarehouse& w, int) { w.Clear(); w.Clear(); return true; }, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case may leave its group behind, as removing an unknown one does. Starting empty makes
        // id + 1 unknown, and the count is zeroed after this preparation because it can notify
        // too.
        warehouse().Clear();
        const int id = AddGroup("G", {"x"})->GroupNumber();
        counter.changes = 0;
        EXPECT_EQ(c.operation(warehouse(), id), c.result);
        EXPECT_EQ(counter.changes, c.notifications);
    }
}

TEST_F(WarehouseTest, LabelsAreFoundByLegacyIdAndRigidBodyChangesReachObservers) {
    MoCapCore::LabelGroup* group = AddGroup("Props", {"Tip", "Base"});
    const MoCapCore::Label& base = group->Labels()[1];
    EXPECT_EQ(warehouse().FindLabelByID(base.ID()), group->FindLabelByIndex(1));
    // The right group number with index 9, which the group lacks: the group alone is not enough
    // for a match.
    EXPECT_EQ(warehouse().FindLabelByID(MoCapCore::Label("Props", "x", 1, group->GroupNumber(), 9).ID()), nullptr);
    EXPECT_EQ(warehouse().FindLabelByID(MoCapCore::UID(1, 2)), nullptr);

    counter.changes = 0;
    core->TrackableEngine()->AddTrackable(NewRigidBody(4, 3, "Wand"), false);
    EXPECT_EQ(counter.changes, 1);
    // The argument is the body's place in the engine, not its id, which is 4. The count is not
    // reset, so 2 means one notification for adding and one for removing.
    core->TrackableEngine()->RemoveTrackable(0);
    EXPECT_EQ(counter.changes, 2);
}

}  // namespace
