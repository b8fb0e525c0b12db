// The joint recorder page: the solver choice and the grid it gives, the
// captions and values of the selected bones and skeleton markers, edits to
// several bones at once, the real-time settings of a joint-chain skeleton
// and "Reset to Default".

#include "ui/dialogs/cJointRecorderDialog.h"

#include "app/takes/cTakeSolver.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "skeleton/CTrackMarker.h"
#include "solver/COmbrelSkeleton.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/SkeletonTemplateMarkers.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridDescription.h"
#include "ui/widgets/CZelPropertyGridItem.h"

#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using SkeletonTemplates::kLShin;
using SkeletonTemplates::kLThigh;
using SkeletonTemplates::kRThigh;

// Gives each test a new core and a page on it. The usual path is to add a skeleton, select its
// bones or markers in the core, call RebuildSolverGrid and only then look up items, because the
// grid is filled from what is selected at the time of the rebuild.
class JointRecorderTest : public ::testing::Test {
protected:
    // A 36-marker skeleton (with its track markers) at solver index 0; a
    // joint-chain one made from it when asked.
    SkeletonSolver::CSkeleton* AddSkeleton(int id, bool jointChain) {
        // Only a source to copy from: both branches build their own skeleton on the heap, and this
        // one ends with the function.
        SkeletonSolver::CSkeleton plain(id);
        plain.CreateBones(36, 1.8f);
        SkeletonSolver::CSkeleton* skeleton = jointChain ? new SkeletonSolver::COmbrelSkeleton(plain)
                                                         : new SkeletonSolver::CSkeleton(plain);
        // The fixture never deletes the skeleton; the pointer it returns serves the tests for
        // edits, checks and finding the index again.
        core.AddSkeleton(skeleton);
        return skeleton;
    }
    // The index is the position in the core, not the id given to AddSkeleton: a skeleton with id 2
    // that is added first is at index 0. The result is -1 if the core does not hold it.
    int IndexOf(const SkeletonSolver::CSkeleton* skeleton) const {
        for (int i = 0; i < core.SkeletonCount(); ++i)
            if (core.SkeletonAt(i) == skeleton) return i;
        return -1;
    }
    // Returns the first bone whose typeId matches, or -1 if there is none.
    static int BoneIndex(const SkeletonSolver::CSkeleton& skeleton, int type) {
        for (int i = 0; i < skeleton.bones.GetSize(); ++i)
            if (skeleton.bones[i]->typeId == type) return i;
        return -1;
    }
    // Selections add up: calling this for a second bone keeps the first one selected, which the
    // test with two bones needs.
    void SelectBone(SkeletonSolver::CSkeleton* skeleton, int type) {
        core.SelectSkeletonBone(IndexOf(skeleton), BoneIndex(*skeleton, type));
    }
    // The type must exist in the skeleton, since the -1 of BoneIndex is not checked before it is
    // used as an index.
    static SkeletonSolver::CBone& Bone(SkeletonSolver::CSkeleton* skeleton, int type) {
        return *skeleton->bones[BoneIndex(*skeleton, type)];
    }
    // Takes only the direct children of the root, in grid order, so comparing the list checks the
    // number and the order of the categories as well as their captions.
    QStringList Categories() const {
        QStringList captions;
        const CZelPropertyGridItem& root = page.Grid().Root();
        for (int i = 0; i < root.ChildCount(); ++i) captions << root.Child(i)->Caption();
        return captions;
    }
    // Edits an item as the grid's in-place editor would.
    void Edit(CZelPropertyGridItem* item, const std::function<void(CZelPropertyGridItem&)>& change) {
        // A failed ASSERT_NE leaves only this function: the change is not run and no signal is
        // sent, but the calling test goes on with its next line.
        ASSERT_NE(item, nullptr);
        change(*item);
        // Sent after the change, so that whoever receives the signal reads the new value from the
        // item.
        emit page.Grid().ValueChanged(item);
    }

    // The order of these three members matters: core refers into fixture and page is built on
    // core. They are destroyed in reverse, so the page goes while the core still exists.
    DialogTest::CoreWithTakes fixture;
    cAppCore& core = *fixture.core;
    cJointRecorderDialog page{core};
};

TEST_F(JointRecorderTest, TheDefaultSolverLeavesTheGridEmptyAndTheJointChainSolverFillsIt) {
    // The take solver starts on the joint-chain solver.
    EXPECT_TRUE(page.ControlAs<QRadioButton>(cJointRecorderDialog::kJointChainSolver)->isChecked());
    EXPECT_EQ(Categories(), (QStringList{"Ombrel Settings", "Joint Settings", "Marker Settings"}));
    // With nothing selected the joint category is there as a heading only, without rows.
    EXPECT_EQ(page.FindCategory(QStringLiteral("Joint Settings"))->ChildCount(), 0);

    page.ControlAs<QRadioButton>(cJointRecorderDialog::kDefaultSolver)->click();
    EXPECT_EQ(core.TakeSolver().solveMode, cTakeSolver::kSkeletonFitting);
    EXPECT_TRUE(Categories().isEmpty());
    // An explicit rebuild must respect the solver choice too and not bring the rows back.
    page.RebuildSolverGrid();
    EXPECT_TRUE(Categories().isEmpty());

    page.ControlAs<QRadioButton>(cJointRecorderDialog::kJointChainSolver)->click();
    EXPECT_EQ(core.TakeSolver().solveMode, cTakeSolver::kJointChain);
    // Looked up after the click, because the switch to the default solver emptied the grid and
    // this one filled it again.
    CZelPropertyGridItem* settings = page.FindCategory(QStringLiteral("Ombrel Settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->ChildCount(), 4);
    EXPECT_EQ(settings->Child(0)->ValueText(), QStringLiteral("5"));
    EXPECT_EQ(settings->Child(1)->ValueText(), QStringLiteral("100"));
    EXPECT_EQ(settings->Child(2)->ValueText(), QStringLiteral("Matrix (Quick)"));

    // The take solver's items write straight into its settings.
    Edit(settings->Child(0), [](CZelPropertyGridItem& i) { i.SetNumber(3); });
    // SetChoiceValue takes the value behind the entry, not its text, and the same number is
    // expected in the solver's settings.
    Edit(settings->Child(2), [](CZelPropertyGridItem& i) { i.SetChoiceValue(2); });
    Edit(settings->Child(3), [](CZelPropertyGridItem& i) { i.SetChoiceValue(4); });
    EXPECT_EQ(core.TakeSolver().settings.threads, 3);
    EXPECT_EQ(core.TakeSolver().settings.solverMethod, 2);
    EXPECT_EQ(core.TakeSolver().settings.gradientSamples, 4);
}

TEST_F(JointRecorderTest, TwoSelectedBonesShareOneCategoryAndEveryEditReachesBoth) {
    SkeletonSolver::CSkeleton* skeleton = AddSkeleton(1, false);
    // Every setting starts away from what the edits give.
    for (int type : {kLThigh, kLShin, kRThigh}) {
        // The right thigh gets the same start values but is never selected, so it shows whether an
        // edit reaches too far.
        SkeletonSolver::JointSettings& j = Bone(skeleton, type).jointSettings;
        j.translationDof[0] = true;
        j.lengthAxis.y = 0.0f;
        j.rotationStiffness = 0.0f;
        j.lengthDof = false;
        j.segmentScaleCompensate = true;
    }
    // The two bones differ here so that the shown text tells whose value it is: 0.250 comes from
    // the thigh, 0.750 would come from the shin.
    Bone(skeleton, kLThigh).jointSettings.translationStiffness[1] = 0.25f;
    Bone(skeleton, kLShin).jointSettings.translationStiffness[1] = 0.75f;
    SelectBone(skeleton, kLThigh);
    SelectBone(skeleton, kLShin);
    page.RebuildSolverGrid();

    CZelPropertyGridItem* joints = page.FindCategory(QStringLiteral("LThigh, LShin Joint Settings"));
    ASSERT_NE(joints, nullptr) << Categories().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(joints->ChildCount(), 16);
    // The thigh's values are shown.
    EXPECT_EQ(page.FindItem(cJointRecorderDialog::kTranslationStiffnessY)->ValueText(), QStringLiteral("0.250"));
    EXPECT_EQ(page.FindItem(cJointRecorderDialog::kTranslationStiffnessY)->Parent(), joints);
    EXPECT_EQ(page.FindCategory(QStringLiteral("Real Time Settings")), nullptr);

    // Pairs an edit of one item with a test that is true only once the edit has arrived in a
    // bone's settings.
    struct Case {
        int id;
        std::function<void(CZelPropertyGridItem&)> edit;
        std::function<bool(const SkeletonSolver::JointSettings&)> applied;
    };
    // The numbers 0.5 and 0.125 are exact in binary, so they can be compared with == after the
    // step from double to float.
    const Case cases[] = {
        {cJointRecorderDialog::kTranslationDofX, [](auto& i) { i.SetChecked(false); },
         [](const auto& j) { return !j.translationDof[0]; }},
        {cJointRecorderDialog::kLengthAxisY, [](auto& i) { i.SetNumber(0.5); },
         [](const auto& j) { return j.lengthAxis.y == 0.5f; }},
        {cJointRecorderDialog::kRotationStiffness, [](auto& i) { i.SetNumber(0.125); },
         [](const auto& j) { return j.rotationStiffness == 0.125f; }},
        {cJointRecorderDialog::kLengthDof, [](auto& i) { i.SetChecked(true); },
         [](const auto& j) { return j.lengthDof; }},
        {cJointRecorderDialog::kSegmentScaleCompensate, [](auto& i) { i.SetChecked(false); },
         [](const auto& j) { return !j.segmentScaleCompensate; }},
    };
    for (const Case& c : cases) {
        // The item is looked up by id in each round, so nothing depends on a pointer kept from
        // before the previous edit.
        Edit(page.FindItem(c.id), c.edit);
        EXPECT_TRUE(c.applied(Bone(skeleton, kLThigh).jointSettings)) << c.id;
        EXPECT_TRUE(c.applied(Bone(skeleton, kLShin).jointSettings)) << c.id;
        // This can only hold because the start values above make the check false for a bone that
        // no edit has touched.
        EXPECT_FALSE(c.applied(Bone(skeleton, kRThigh).jointSettings)) << c.id;
    }
}

TEST_F(JointRecorderTest, SelectedSkeletonMarkersGetTheirWeight) {
    SkeletonSolver::CSkeleton* skeleton = AddSkeleton(1, false);
    SkeletonSolver::CBone& thigh = Bone(skeleton, kLThigh);
    for (int i = 0; i < 2; ++i) {
        auto* marker = new SkeletonSolver::CTrackMarker(&thigh);
        // The same marker goes into two lists, that of its bone and that of the skeleton; the
        // checks at the end read it through the skeleton's list.
        thigh.trackMarkers.Add(marker);
        skeleton->trackMarkers.Add(marker);
    }
    core.SelectSkeletonMarker(IndexOf(skeleton), 0);
    core.SelectSkeletonMarker(IndexOf(skeleton), 1);
    page.RebuildSolverGrid();
    // Markers are selected by an index from 0 but captioned from 1, so 0 and 1 appear as LThigh-1
    // and LThigh-2 in one shared category.
    ASSERT_NE(page.FindCategory(QStringLiteral("LThigh-1, LThigh-2 Marker Settings")), nullptr)
        << Categories().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(page.FindItem(cJointRecorderDialog::kTranslationWeight)->ValueText(), QStringLiteral("1.000"));
    Edit(page.FindItem(cJointRecorderDialog::kTranslationWeight), [](auto& i) { i.SetNumber(0.4); });
    // 0.4 has no exact binary form, so the stored float is compared with a tolerance.
    EXPECT_FLOAT_EQ(skeleton->trackMarkers[0]->translationWeight, 0.4f);
    EXPECT_FLOAT_EQ(skeleton->trackMarkers[1]->translationWeight, 0.4f);
}

TEST_F(JointRecorderTest, RealTimeSettingsShowOnlyForABoneOfAJointChainSkeletonAndApplyAtOnce) {
    // The cast is valid only because AddSkeleton was called with true and so created a
    // COmbrelSkeleton.
    auto* chain = static_cast<SkeletonSolver::COmbrelSkeleton*>(AddSkeleton(2, true));
    page.RebuildSolverGrid();
    // A joint-chain skeleton in the core is not enough; without a selected bone the category stays
    // away.
    EXPECT_EQ(page.FindCategory(QStringLiteral("Real Time Settings")), nullptr);

    SelectBone(chain, kLThigh);
    page.RebuildSolverGrid();
    CZelPropertyGridItem* realTime = page.FindCategory(QStringLiteral("Real Time Settings"));
    ASSERT_NE(realTime, nullptr);
    EXPECT_EQ(realTime->ChildCount(), 7);
    Edit(page.FindItem(cJointRecorderDialog::kRealTimeSolverMethod), [](auto& i) { i.SetChoiceValue(3); });
    // The skeleton keeps two sets, the edited and the active one. Both must hold 3 after a single
    // edit, with no separate step to apply it.
    EXPECT_EQ(chain->editedSettings.solverMethod, 3);
    EXPECT_EQ(chain->activeSettings.settings.solverMethod, 3);  // applied
    Edit(page.FindItem(cJointRecorderDialog::kRealTimeIterations), [](auto& i) { i.SetNumber(40); });
    Edit(page.FindItem(cJointRecorderDialog::kOffsetZ), [](auto& i) { i.SetNumber(-0.25); });
    EXPECT_EQ(chain->activeSettings.settings.iterations, 40);
    EXPECT_FLOAT_EQ(chain->followOffset.z, -0.25f);
    // The take solver keeps its own.
    EXPECT_EQ(core.TakeSolver().settings.solverMethod, 1);
    EXPECT_EQ(core.TakeSolver().settings.iterations, 100);
}

TEST_F(JointRecorderTest, ResetToDefaultRestoresTheSelectedSkeletonsBonesAndRebuilds) {
    SkeletonSolver::CSkeleton* skeleton = AddSkeleton(1, false);
    SkeletonSolver::CSkeleton* other = AddSkeleton(3, false);
    // A copy, taken before the stiffness is changed; a reference would follow the change to 9.0
    // and make the later comparison worthless.
    const SkeletonSolver::JointSettings defaults = Bone(skeleton, kLShin).jointSettings;
    for (SkeletonSolver::CSkeleton* s : {skeleton, other}) Bone(s, kLShin).jointSettings.rotationStiffness = 9.0f;

    // Nothing selected: only the grid is rebuilt.
    page.OnResetToDefault();
    EXPECT_FLOAT_EQ(Bone(skeleton, kLShin).jointSettings.rotationStiffness, 9.0f);

    SelectBone(skeleton, kLShin);
    page.RebuildSolverGrid();
    EXPECT_EQ(page.FindItem(cJointRecorderDialog::kRotationStiffness)->ValueText(), QStringLiteral("9.000"));
    page.OnResetToDefault();
    EXPECT_FLOAT_EQ(Bone(skeleton, kLShin).jointSettings.rotationStiffness, defaults.rotationStiffness);
    // The second skeleton has the same bone with the same 9.0 but is not selected, so the reset
    // must leave it alone.
    EXPECT_FLOAT_EQ(Bone(other, kLShin).jointSettings.rotationStiffness, 9.0f);
    // Found again after the reset, which rebuilds the grid. The expected text is made with three
    // decimals, as the grid showed 9.0 as 9.000.
    EXPECT_EQ(page.FindItem(cJointRecorderDialog::kRotationStiffness)->ValueText(),
              QString::asprintf("%0.3f", defaults.rotationStiffness));
    page.resize(260, 480);
    DialogTest::SaveScreenshot(page, QStringLiteral("joint-recorder"));
}

TEST_F(JointRecorderTest, TheDescriptionAreaShowsTheSelectedItemsHelp) {
    auto* chain = static_cast<SkeletonSolver::COmbrelSkeleton*>(AddSkeleton(2, true));
    SelectBone(chain, kLThigh);
    SkeletonSolver::CBone& thigh = Bone(chain, kLThigh);
    auto* marker = new SkeletonSolver::CTrackMarker(&thigh);
    thigh.trackMarkers.Add(marker);
    chain->trackMarkers.Add(marker);
    // Both a bone and a marker are selected, so that one grid holds the joint, marker and
    // real-time rows the table below asks for.
    core.SelectSkeletonMarker(IndexOf(chain), 0);
    page.RebuildSolverGrid();
    // A child widget counts as visible only when its parents are shown, so the visibility check at
    // the end needs this.
    page.show();
    struct Row {
        int id;
        const char* help;
    };
    // The last row expects an empty text, so the help of the row selected before it must be
    // cleared and not left standing.
    for (const Row& row : {
             Row{cJointRecorderDialog::kTranslationDofY, "Translational degree of freedom for Y axis"},
             Row{cJointRecorderDialog::kTranslationStiffnessZ, "Translational stiffness for Z axis"},
             Row{cJointRecorderDialog::kRotationStiffness, "Rotational stiffness"},
             Row{cJointRecorderDialog::kLengthAxisX, "Length x axis"},
             Row{cJointRecorderDialog::kSegmentScaleCompensate,
                 "Applies the inverse of the parents scale to the joint - effectively making scaling local"},
             Row{cJointRecorderDialog::kTranslationWeight, "How much it affects the solve result"},
             Row{cJointRecorderDialog::kRealTimeGradientSamples, "Gradient Samples."},
             Row{cJointRecorderDialog::kOffsetY, ""},
         }) {
        CZelPropertyGridItem* item = page.FindItem(row.id);
        ASSERT_NE(item, nullptr) << row.id;
        page.Grid().SelectItem(item);
        EXPECT_EQ(page.Description().text(), QString::fromLatin1(row.help)) << row.id;
    }
    // The take solver's own rows, which carry no id.
    CZelPropertyGridItem* solver = page.FindCategory(QStringLiteral("Ombrel Settings"));
    page.Grid().SelectItem(solver->Child(1));
    EXPECT_EQ(page.Description().text(), QStringLiteral("Maximum number of iterations per frame."));
    EXPECT_TRUE(page.Description().isVisible());
    // The top of the description lies below the bottom edge of the grid, so the two areas do not
    // overlap.
    EXPECT_GT(page.Description().geometry().top(), page.Grid().geometry().bottom());
}

TEST_F(JointRecorderTest, ARebuildKeepsTheSelectedRow) {
    SkeletonSolver::CSkeleton* skeleton = AddSkeleton(1, false);
    SelectBone(skeleton, kLThigh);
    page.RebuildSolverGrid();
    page.show();
    page.Grid().SelectItem(page.FindItem(cJointRecorderDialog::kLengthStiffness));
    // The bone stays selected through the reset, so the rebuilt grid has a row with the same id to
    // select again.
    page.ControlAs<QPushButton>(cJointRecorderDialog::kResetToDefault)->click();
    ASSERT_NE(page.Grid().SelectedItem(), nullptr);
    // Compared with a new lookup rather than a pointer kept from before the click, since the
    // rebuild may have replaced the item.
    EXPECT_EQ(page.Grid().SelectedItem(), page.FindItem(cJointRecorderDialog::kLengthStiffness));
    EXPECT_EQ(page.Description().text(), QStringLiteral("Length stiffness"));
}

}  // namespace
