// The 3D view's skeleton commands: display, tracking and closing of all or the
// selected skeletons; those that reach the solvers: distance learning on the
// selected skeletons and their joint-chain copies.

#include "ui/mainframe/SkeletonSolverCommands.h"

#include "skeleton/CBone.h"
#include "solver/COmbrelSkeleton.h"
#include "tests/solver/MarkedSkeleton.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/widgets/TaskMessageBox.h"

#include <gtest/gtest.h>

namespace {

// Sends command numbers through the window's router and looks at what became of the skeletons in
// the core. The fixture builds a new window for each of its tests, while this environment is
// created at the first call and then shared. Add() puts a skeleton into the core and returns a
// pointer through which the tests read its flags afterwards. Questions put to the user are
// answered from the fixture's scripted asker, so an answer must be queued before the command is
// routed.
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

TEST(JointChainName, AppendsKXAndCutsTheSourceToFitTheNameField) {
    // Two characters too long once KX is added: the source is cut to 47, and 47 + 2 = 49.
    const std::string long49(49, 'a');
    // The names are spelt out: GCC 12 warns falsely about a string + text made in the table.
    const std::string b47(47, 'b'), b47KX = b47 + std::string("KX");
    // The cut takes the end of the source name, never the suffix.
    const std::string a47KX = std::string(47, 'a') + std::string("KX");
    struct Case {
        std::string source, name;
    } cases[] = {
        {"Walker", "WalkerKX"},
        {"", "KX"},
        {b47, b47KX},
        {long49, a47KX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkeletonSolverCommands::JointChainName(c.source), c.name) << c.source;
        // 49 characters is the longest name allowed, whatever the length of the source.
        EXPECT_LE(SkeletonSolverCommands::JointChainName(c.source).size(), 49u);
    }
}

// Holds the window for one test. TearDown destroys it, and pointers returned by Add() must not be
// used after that.
class SkeletonSolverCommandsTest : public ::testing::Test {
protected:
    // Environment() is evaluated first, so the shared environment exists before the window is
    // built.
    void SetUp() override { fixture = std::make_unique<TarvexTest::WindowFixture>(Environment().Path()); }
    void TearDown() override { fixture.reset(); }
    cAppCore& Core() { return fixture->window->Core(); }
    bool Route(int id) { return fixture->window->Router().Route(id); }
    // The selection is set before the core receives the skeleton. release() gives up ownership, so
    // the returned pointer is good only while the core still holds the skeleton.
    SkeletonSolver::CSkeleton* Add(std::unique_ptr<SkeletonSolver::CSkeleton> skeleton, bool selected) {
        skeleton->selected = selected;
        SkeletonSolver::CSkeleton* raw = skeleton.get();
        Core().AddSkeleton(skeleton.release());
        return raw;
    }

    std::unique_ptr<TarvexTest::WindowFixture> fixture;
};

// One skeleton selected, one not, each command from a start of its own.
TEST_F(SkeletonSolverCommandsTest, DisplayTrackingAndCloseCommandsReachAllOrTheSelected) {
    // The four switches of a skeleton that these commands may change, compared as one value.
    struct Flags {
        bool visible, segments, bones, tracked;
        bool operator==(const Flags& o) const {
            return visible == o.visible && segments == o.segments && bones == o.bones && tracked == o.tracked;
        }
    };
    // The command runs on a selected and an unselected skeleton with the given start flags. An
    // answer of 0 means that no question may be asked.
    struct Case {
        const char* name;
        int command;
        int answer;                      // to the close question
        Flags startSelected, startOther;
        int remaining;                   // skeletons left, the selected one first
        Flags selected, other;           // afterwards
    };
    // Hidden: the selected one showing neither segments nor bones, the other
    // its bones only. Shown: both showing their segments.
    const Flags hiddenBare{false, false, false, true}, hiddenBones{false, false, true, true};
    // These two differ in tracking alone, so the tracking rows also show that the display flags
    // stay untouched.
    const Flags shown{true, true, false, true}, untracked{true, true, false, false};
    // ShowAll turns the segments on for a skeleton that would otherwise show nothing, but leaves
    // one with its bones on as it was. The hide rows clear visible alone and keep the choice of
    // segments or bones. Answering No to a close question leaves both skeletons unchanged.
    const Case cases[] = {
        {"ShowAll", 42038, 0, hiddenBare, hiddenBones, 2, shown, {true, false, true, true}},
        {"HideAll", 42039, 0, shown, shown, 2, {false, true, false, true}, {false, true, false, true}},
        {"HideSelected", 42040, 0, shown, shown, 2, {false, true, false, true}, shown},
        {"EnableTrackingOfAll", 42041, 0, untracked, untracked, 2, shown, shown},
        {"DisableTrackingOfAll", 42042, 0, shown, shown, 2, untracked, untracked},
        {"EnableTrackingOfSelected", 42043, 0, untracked, untracked, 2, shown, untracked},
        {"DisableTrackingOfSelected", 42044, 0, shown, shown, 2, untracked, shown},
        {"CloseAllYes", 42045, MessageBoxResult::kYes, shown, shown, 0, {}, {}},
        {"CloseAllNo", 42045, MessageBoxResult::kNo, shown, shown, 2, shown, shown},
        {"CloseSelectedYes", 42046, MessageBoxResult::kYes, shown, shown, 1, {}, shown},
        {"CloseSelectedNo", 42046, MessageBoxResult::kNo, shown, shown, 2, shown, shown},
    };
    // The field names differ: segments stands for showSegments, bones for showBones and tracked
    // for enabled.
    auto set = [](SkeletonSolver::CSkeleton& s, const Flags& f) {
        s.visible = f.visible;
        s.showSegments = f.segments;
        s.showBones = f.bones;
        s.enabled = f.tracked;
    };
    auto flags = [](const SkeletonSolver::CSkeleton& s) {
        return Flags{s.visible, s.showSegments, s.showBones, s.enabled};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (Core().SkeletonCount() > 0) Core().RemoveSkeleton(Core().SkeletonAt(0));
        // New skeletons for each row, since a close command may have removed those of the row
        // before.
        SkeletonSolver::CSkeleton* selected = Add(std::make_unique<SkeletonSolver::CSkeleton>(51), true);
        SkeletonSolver::CSkeleton* other = Add(std::make_unique<SkeletonSolver::CSkeleton>(52), false);
        set(*selected, c.startSelected);
        set(*other, c.startOther);
        // The asker lives as long as the fixture, so questions from earlier rows must go before
        // this row's are counted.
        fixture->asker.asked.clear();
        // Queued before routing, because the command asks while it runs.
        if (c.answer != 0) fixture->asker.answers.push_back({c.answer});
        ASSERT_TRUE(Route(c.command));
        if (c.answer != 0) {
            ASSERT_EQ(fixture->asker.asked.size(), 1u);
            EXPECT_EQ(fixture->asker.asked[0].windowTitle, QStringLiteral("Close Confirmation"));
            EXPECT_EQ(fixture->asker.asked[0].commonButtons, CZelTaskDialogConfig::Yes | CZelTaskDialogConfig::No);
            EXPECT_EQ(fixture->asker.asked[0].content, c.command == 42045
                                                           ? QStringLiteral("Close all skeleton(s)?")
                                                           : QStringLiteral("Close currently selected skeleton(s)?"));
        } else {
            EXPECT_TRUE(fixture->asker.asked.empty());
        }
        ASSERT_EQ(Core().SkeletonCount(), c.remaining);
        // The flags are read through the pointers only where the skeleton is still in the core.
        // After CloseSelectedYes the pointer named selected is no longer usable, and after
        // CloseAllYes neither is.
        if (c.remaining == 2) {
            EXPECT_TRUE(flags(*selected) == c.selected);
            EXPECT_TRUE(flags(*other) == c.other);
        } else if (c.remaining == 1) {
            EXPECT_EQ(Core().SkeletonAt(0), other);
            EXPECT_TRUE(flags(*other) == c.other);
        }
    }
}

TEST_F(SkeletonSolverCommandsTest, DistanceLearningStartsAndStopsOnTheSelectedOnly) {
    SkeletonSolver::CSkeleton* selected = Add(std::make_unique<SkeletonSolver::CSkeleton>(31), true);
    SkeletonSolver::CSkeleton* other = Add(std::make_unique<SkeletonSolver::CSkeleton>(32), false);
    ASSERT_TRUE(Route(42048));
    EXPECT_TRUE(selected->learning);
    EXPECT_FALSE(other->learning);
    // Set by hand so that the stop command has something to spare: it must end learning on the
    // selected skeleton and leave this one running.
    other->learning = true;
    ASSERT_TRUE(Route(42047));
    EXPECT_FALSE(selected->learning);
    EXPECT_TRUE(other->learning);
}

TEST_F(SkeletonSolverCommandsTest, JointChainCopiesOfTheSelectedSkeletons) {
    auto marked = SkeletonSolver::testing::MarkedSkeleton(41);
    // A name of full length, so the copy's name has to be cut to 47 characters before KX is added.
    marked->SetName(std::string(49, 'w').c_str());
    // Switched on for every bone, so that finding it off in the copy proves that the command
    // cleared it.
    for (int b = 0; b < marked->bones.GetSize(); ++b) marked->bones[b]->jointSettings.lengthDof = true;
    SkeletonSolver::CSkeleton* source = Add(std::move(marked), true);
    Add(std::make_unique<SkeletonSolver::CSkeleton>(42), true);  // no track markers: its solver cannot start
    Add(SkeletonSolver::testing::MarkedSkeleton(43), false);     // not selected
    ASSERT_EQ(Core().SkeletonCount(), 3);

    ASSERT_TRUE(Route(42049));
    // Two skeletons are selected but one copy is added: the selected one without track markers
    // yields none.
    ASSERT_EQ(Core().SkeletonCount(), 4);
    // The copy joins at the end, behind the three skeletons already there, hence index 3.
    auto* copy = dynamic_cast<SkeletonSolver::COmbrelSkeleton*>(Core().SkeletonAt(3));
    ASSERT_NE(copy, nullptr);
    // The copy remembers its source by ID and has an ID of its own.
    EXPECT_EQ(copy->sourceSkeletonId, source->ID());
    EXPECT_NE(copy->ID(), source->ID());
    EXPECT_EQ(std::string(copy->name), std::string(47, 'w') + "KX");
    EXPECT_EQ(copy->editedSettings.iterations, 50);
    for (int b = 0; b < copy->bones.GetSize(); ++b) EXPECT_FALSE(copy->bones[b]->jointSettings.lengthDof) << b;
    // The source keeps its setting, so the copy's bones do not share their joint settings with it.
    EXPECT_TRUE(source->bones[0]->jointSettings.lengthDof);
    // The copy gets a fixed look of its own, which tells it apart from its source in the view.
    EXPECT_FLOAT_EQ(copy->segmentColor[0], 0.0f);
    EXPECT_FLOAT_EQ(copy->segmentColor[2], 1.0f);
    EXPECT_FLOAT_EQ(copy->specularColor[1], 1.0f);
    EXPECT_FLOAT_EQ(copy->specularPower, 100.0f);
    EXPECT_FLOAT_EQ(copy->rimLightIntensity, 1.0f);
    EXPECT_FLOAT_EQ(copy->rimLightStart, 0.0f);
}

}  // namespace
