#include "ui/dialogs/CEditToolsPanel.h"

#include "mocapcore/Channel.h"
#include "mocapcore/TimeManager.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/CFillGapDlg.h"
#include "ui/dialogs/CFixSwapDlg.h"
#include "ui/dialogs/CSmoothDlg.h"
#include "ui/dialogs/IsFontInstalled.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using DialogTest::CoreWithTakes;
using MoCapCore::FrameRange;
using MoCapCore::RealMarker;
using Vec = MoCapCore::Vector3<float>;

constexpr int kFrames = 60;
constexpr double kRate = 60.0;

// A take at 60 Hz with four markers:
//   "Gappy": x = frame / 10, gaps in frames 10..14 (5) and 30..49 (20);
//   "Whole": keyed everywhere, with a 1-frame rattle on top of a ramp;
//   "Left"/"Right": two markers that swap places at frame 40 (Left drifts
//   from (0, 0, 0), Right from (1, 1, 1); from frame 40 on their keys are
//   exchanged).
class EditToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        take = fixture.AddTake("edit", kFrames, kRate);
        ASSERT_NE(take, nullptr);
        MoCapCore::TimeManager* time = fixture.core->TimeManager();
        time->Pause(false);
        time->SetFrameBounds(FrameRange(0, kFrames - 1), true);
        time->SetCurrentFrame(0, false);
        gappy = CoreWithTakes::AddMarker(*take, 1, "Gappy", 0, kFrames - 1, [](int f, Vec& p) {
            p = Vec(f / 10.0f, 0, 0);
            return !(f >= 10 && f <= 14) && !(f >= 30 && f <= 49);
        });
        whole = CoreWithTakes::AddMarker(*take, 2, "Whole", 0, kFrames - 1, [](int f, Vec& p) {
            p = Vec(f / 10.0f, (f % 2) ? 0.05f : -0.05f, 0);
            return true;
        });
        left = CoreWithTakes::AddMarker(*take, 3, "Left", 0, kFrames - 1, [](int f, Vec& p) {
            const float v = (f < 40 ? 0.0f : 1.0f) + f * 0.001f;
            p = Vec(v, v, v);
            return true;
        });
        right = CoreWithTakes::AddMarker(*take, 4, "Right", 0, kFrames - 1, [](int f, Vec& p) {
            const float v = (f < 40 ? 1.0f : 0.0f) + f * 0.001f;
            p = Vec(v, v, v);
            return true;
        });
        ASSERT_TRUE(gappy && whole && left && right);
    }

    MoCapCore::Scene& Scene() const { return *take->GetScene(); }
    void Select(std::initializer_list<RealMarker*> markers) {
        Scene().ClearSelection();
        for (RealMarker* m : markers) m->SetSelected(true);
    }
    std::set<std::string> SelectedNames() const {
        std::set<std::string> names;
        for (MoCapCore::INode* node : Scene().SelectedNodes()) names.insert(node->Name());
        return names;
    }
    static bool HasKey(RealMarker* m, int frame) { return m->PositionChannel()->HasKeyAt(frame); }
    static int KeyCount(RealMarker* m) { return m->PositionChannel()->KeyCount(); }
    MoCapCore::TimeManager& Time() const { return *fixture.core->TimeManager(); }

    DialogTest::CoreWithTakes fixture;
    MoCapCore::Take* take = nullptr;
    RealMarker* gappy = nullptr;
    RealMarker* whole = nullptr;
    RealMarker* left = nullptr;
    RealMarker* right = nullptr;
};

TEST_F(EditToolsTest, PanelTabsInTheirOrderAndTheLook) {
    CEditToolsPanel panel(*fixture.core);
    QTabWidget& tabs = panel.Tabs();
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("Gap Fill"));
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("Swap Fix"));
    EXPECT_EQ(tabs.tabText(2), QStringLiteral("Smooth"));
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(tabs.widget(1), &panel.SwapFixPage());
    // "Segoe UI" is not installed here: the panel falls back to "Arial".
    ASSERT_FALSE(IsFontInstalled(QStringLiteral("Segoe UI")));
    EXPECT_EQ(GuiFontFaceName(), QStringLiteral("Arial"));
    EXPECT_EQ(panel.font().family(), QStringLiteral("Arial"));
    SetGuiFontFaceName(QStringLiteral("Segoe UI"));
    ASSERT_FALSE(QFontDatabase::families().isEmpty());
    EXPECT_TRUE(IsFontInstalled(QFontDatabase::families().first()));
    EXPECT_TRUE(IsFontInstalled(QFontDatabase::families().first().toUpper()));
    EXPECT_FALSE(IsFontInstalled(QStringLiteral("No Such Face 12345")));
    // The tab control fills the panel; the page's buttons split its width.
    panel.resize(300, 400);
    panel.show();
    EXPECT_EQ(tabs.geometry(), panel.rect());
    EXPECT_GE(tabs.tabBar()->height(), 20);
    CFillGapDlg& page = panel.GapFillPage();
    const QRect previous = page.Control(CFillGapDlg::kFindPrevious)->geometry();
    const QRect next = page.Control(CFillGapDlg::kFindNext)->geometry();
    const QRect edit = page.Control(CFillGapDlg::kMaxGapEdit)->geometry();
    EXPECT_NEAR(previous.width(), next.width(), 3);
    EXPECT_NEAR(next.right(), page.width() - CToolPage::FromDialogUnits(7, 0, 0, 0).x(), 3);
    EXPECT_NEAR(edit.right(), next.right(), 3);
    EXPECT_EQ(previous.top(), CToolPage::FromDialogUnits(0, 7, 0, 0).y());  // nothing moves down
    for (int i = 0; i < 3; ++i) {
        tabs.setCurrentIndex(i);
        DialogTest::SaveScreenshot(panel, QStringLiteral("edit-tools-%1").arg(i));
    }
}

TEST_F(EditToolsTest, FillButtonsRunFillGapsWithThePagesParameters) {
    CFillGapDlg page(*fixture.core);
    EXPECT_EQ(page.MaxGapLength(), 10);
    EXPECT_EQ(page.InterpolationKind(), 2);
    EXPECT_EQ(page.ControlAs<QComboBox>(CFillGapDlg::kInterpolation)->currentText(),
              QStringLiteral("Cubic"));
    const int before = KeyCount(gappy);

    // Nothing selected: "Fill Selected" and "Fill All" change nothing.
    page.ControlAs<QPushButton>(CFillGapDlg::kFillAll)->click();
    page.ControlAs<QPushButton>(CFillGapDlg::kFillSelected)->click();
    EXPECT_EQ(KeyCount(gappy), before);

    // Selected, but no highlighted range: "Fill Selected" changes nothing.
    Select({gappy});
    page.ControlAs<QPushButton>(CFillGapDlg::kFillSelected)->click();
    EXPECT_EQ(KeyCount(gappy), before);

    // A highlighted range over the first gap only, linear interpolation:
    // the gap is filled on the line between its neighbours.
    page.ControlAs<QComboBox>(CFillGapDlg::kInterpolation)->setCurrentIndex(1);
    Time().SelectRange(FrameRange(5, 20), true);
    page.ControlAs<QPushButton>(CFillGapDlg::kFillSelected)->click();
    EXPECT_TRUE(HasKey(gappy, 12));
    EXPECT_NEAR(gappy->PositionAt(12).x, 1.2f, 1e-4f);
    EXPECT_FALSE(HasKey(gappy, 40));
    Time().ClearSelectedRanges();

    // "Fill All" with a maximum of 19 frames leaves the 20-frame gap; 20
    // fills it, holding the last value ("Constant").
    page.ControlAs<QSpinBox>(CFillGapDlg::kMaxGapEdit)->setValue(19);
    page.ControlAs<QComboBox>(CFillGapDlg::kInterpolation)->setCurrentIndex(0);
    page.ControlAs<QPushButton>(CFillGapDlg::kFillAll)->click();
    EXPECT_FALSE(HasKey(gappy, 40));
    page.ControlAs<QSpinBox>(CFillGapDlg::kMaxGapEdit)->setValue(20);
    page.ControlAs<QPushButton>(CFillGapDlg::kFillAll)->click();
    ASSERT_TRUE(HasKey(gappy, 40));
    EXPECT_NEAR(gappy->PositionAt(40).x, 2.9f, 1e-4f);
    EXPECT_EQ(KeyCount(gappy), kFrames);
}

TEST_F(EditToolsTest, FillEverythingFillsEveryMarkerAndRestoresTheSelection) {
    // A second marker with a gap, so "everything" is more than the selection.
    RealMarker* other =
        CoreWithTakes::AddMarker(*take, 5, "Other", 0, kFrames - 1, [](int f, Vec& p) {
            p = Vec(0, f * 0.1f, 0);
            return f != 7;
        });
    CFillGapDlg page(*fixture.core);
    Select({whole, left});
    page.ControlAs<QPushButton>(CFillGapDlg::kFillEverything)->click();
    EXPECT_TRUE(HasKey(other, 7));
    EXPECT_TRUE(HasKey(gappy, 12));
    EXPECT_FALSE(HasKey(gappy, 40));  // longer than the 10 frames of the page
    EXPECT_EQ(SelectedNames(), (std::set<std::string>{"Whole", "Left"}));

    // With nothing selected it fills and leaves the selection empty.
    page.ControlAs<QSpinBox>(CFillGapDlg::kMaxGapEdit)->setValue(30);
    Scene().ClearSelection();
    page.ControlAs<QPushButton>(CFillGapDlg::kFillEverything)->click();
    EXPECT_TRUE(HasKey(gappy, 40));
    EXPECT_TRUE(SelectedNames().empty());
}

TEST_F(EditToolsTest, FindGapSearchesTheSelectionOrEveryMarker) {
    CFillGapDlg page(*fixture.core);
    // No selection: every marker is searched, the finder selects the marker.
    page.ControlAs<QPushButton>(CFillGapDlg::kFindNext)->click();
    EXPECT_GE(Time().CurrentFrame(), 10);
    EXPECT_LE(Time().CurrentFrame(), 14);
    EXPECT_EQ(Time().SelectedRanges(), MoCapCore::FrameRangeList({FrameRange(10, 14)}));
    EXPECT_EQ(SelectedNames(), (std::set<std::string>{"Gappy"}));
    // With a selection only the selected are searched: "Whole" has no gap,
    // so the current frame stays.
    Select({whole});
    Time().SetCurrentFrame(20, false);
    page.ControlAs<QPushButton>(CFillGapDlg::kFindNext)->click();
    EXPECT_EQ(Time().CurrentFrame(), 20);
    EXPECT_EQ(SelectedNames(), (std::set<std::string>{"Whole"}));
    // Backwards from 20 over every marker finds the first gap again; the
    // page's maximum (10) passes over the 20-frame gap going forward.
    Scene().ClearSelection();
    page.ControlAs<QPushButton>(CFillGapDlg::kFindPrevious)->click();
    EXPECT_LE(Time().CurrentFrame(), 14);
    EXPECT_GE(Time().CurrentFrame(), 10);
    Scene().ClearSelection();
    Time().SetCurrentFrame(20, false);
    page.ControlAs<QPushButton>(CFillGapDlg::kFindNext)->click();
    EXPECT_EQ(Time().CurrentFrame(), 20);
}

TEST_F(EditToolsTest, SmoothingRunsAtTheTakesRateWithTheCutoffBelowHalfOfIt) {
    CSmoothDlg page(*fixture.core);
    EXPECT_EQ(page.Cutoff(), 6);
    EXPECT_DOUBLE_EQ(page.FilterSampleRate(), kRate);
    struct Row {
        double cutoff, rate, expected;
    };
    for (const Row& row :
         {Row{6, 60, 6}, Row{29, 60, 27}, Row{30, 60, 27}, Row{1000, 120, 54}, Row{50, 240, 50}})
        EXPECT_DOUBLE_EQ(CSmoothDlg::FilterCutoff(row.cutoff, row.rate), row.expected)
            << row.cutoff << " " << row.rate;

    // No highlighted range: "Smooth Selection" changes nothing.
    Select({whole});
    const float rattle = whole->PositionAt(21).y;
    page.ControlAs<QPushButton>(CSmoothDlg::kSmoothSelection)->click();
    EXPECT_FLOAT_EQ(whole->PositionAt(21).y, rattle);
    // A cutoff far above half the rate still gives a stable filter.
    page.ControlAs<QSpinBox>(CSmoothDlg::kCutoffEdit)->setValue(1000);
    page.ControlAs<QPushButton>(CSmoothDlg::kSmoothTrack)->click();
    for (int f = 0; f < kFrames; ++f) {
        const Vec p = whole->PositionAt(f);
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.y) < 1.0f) << f;
    }
    // A low cutoff takes the rattle out; the other markers stay as they were.
    page.ControlAs<QSpinBox>(CSmoothDlg::kCutoffEdit)->setValue(3);
    page.ControlAs<QPushButton>(CSmoothDlg::kSmoothTrack)->click();
    EXPECT_LT(std::abs(whole->PositionAt(21).y), 0.01f);
    EXPECT_LT(left->PositionAt(39).y, 0.1f);
    EXPECT_GT(left->PositionAt(40).y, 0.9f);
    // "Smooth All Tracks" reaches the others and restores the selection.
    page.ControlAs<QPushButton>(CSmoothDlg::kSmoothAllTracks)->click();
    EXPECT_GT(left->PositionAt(40).y, 0.05f);
    EXPECT_LT(left->PositionAt(40).y, 0.95f);
    EXPECT_EQ(SelectedNames(), (std::set<std::string>{"Whole"}));
}

TEST_F(EditToolsTest, SwapPageNameBoxesFollowTheSelection) {
    CFixSwapDlg page(*fixture.core);
    auto* box1 = page.ControlAs<QLineEdit>(CFixSwapDlg::kMarker1);
    auto* box2 = page.ControlAs<QLineEdit>(CFixSwapDlg::kMarker2);
    auto* apply = page.ControlAs<QPushButton>(CFixSwapDlg::kApplySwap);
    struct Row {
        std::vector<RealMarker*> selected;
        const char *text1, *text2;
        bool enabled1, enabled2, apply;
    };
    const std::vector<Row> rows = {
        {{}, "(select markers)", "(select markers)", false, false, false},
        {{left}, "Left", "(select 2nd marker)", true, false, false},
        {{left, right}, "Left", "Right", true, true, true},
        {{left, right, whole}, "(too many selected)", "(too many selected)", false, false, false},
    };
    for (const Row& row : rows) {
        Scene().ClearSelection();
        for (RealMarker* m : row.selected) m->SetSelected(true);
        SCOPED_TRACE(row.selected.size());
        EXPECT_EQ(box1->text(), QString::fromLatin1(row.text1));
        EXPECT_EQ(box2->text(), QString::fromLatin1(row.text2));
        EXPECT_EQ(box1->isEnabled(), row.enabled1);
        EXPECT_EQ(box2->isEnabled(), row.enabled2);
        EXPECT_EQ(apply->isEnabled(), row.apply);
    }
}

TEST_F(EditToolsTest, SwapPageFindsAndAppliesASwap) {
    CEditToolsPanel panel(*fixture.core);
    CFixSwapDlg& page = panel.SwapFixPage();
    panel.Tabs().setCurrentIndex(1);
    panel.resize(300, 300);
    panel.show();
    auto* apply = page.ControlAs<QPushButton>(CFixSwapDlg::kApplySwap);
    EXPECT_EQ(apply->text(), QStringLiteral("Apply swap from current frame forward"));
    // Highlighting a range while the page is shown changes the caption.
    Time().SelectRange(FrameRange(3, 8), true);
    EXPECT_EQ(apply->text(), QStringLiteral("Apply swap only on selected frames"));
    Time().ClearSelectedRanges();
    EXPECT_EQ(apply->text(), QStringLiteral("Apply swap from current frame forward"));

    // "Find Next" over every marker: the swap at 40 is found, its two
    // markers are selected and the selection range is centred on it.
    page.ControlAs<QPushButton>(CFixSwapDlg::kFindNext)->click();
    EXPECT_EQ(Time().CurrentFrame(), 40);
    EXPECT_EQ(SelectedNames(), (std::set<std::string>{"Left", "Right"}));
    EXPECT_EQ(Time().SelectionRange().first, 20);
    EXPECT_EQ(Time().SelectionRange().last, 59);  // clipped to the bounds
    EXPECT_TRUE(apply->isEnabled());
    DialogTest::SaveScreenshot(panel, QStringLiteral("edit-tools-swap-found"));

    // "Apply Swap" from the current frame on puts the data right.
    apply->click();
    EXPECT_LT(left->PositionAt(45).y, 0.1f);
    EXPECT_GT(right->PositionAt(45).y, 0.9f);
    EXPECT_LT(left->PositionAt(39).y, 0.1f);

    // After a search at frame 10 the range is [0, 30].
    Time().SetCurrentFrame(10, false);
    Scene().ClearSelection();
    left->SetSelected(true);
    right->SetSelected(true);
    apply->click();  // no swap left before 40 in the exchanged data: range only
    EXPECT_EQ(Time().SelectionRange().first, 0);
    EXPECT_EQ(Time().SelectionRange().last, 30);
}

TEST_F(EditToolsTest, SwapPageFollowsTheCurrentTakesScene) {
    CFixSwapDlg page(*fixture.core);
    MoCapCore::Take* next = fixture.AddTake("next", 10, kRate);
    ASSERT_EQ(fixture.core->TakeManager()->CurrentTake(), next);
    RealMarker* a = CoreWithTakes::AddMarker(*next, 7, "A", 0, 9, [](int, Vec& p) {
        p = Vec(0, 0, 0);
        return true;
    });
    a->SetSelected(true);
    EXPECT_EQ(page.ControlAs<QLineEdit>(CFixSwapDlg::kMarker1)->text(), QStringLiteral("A"));
}

}  // namespace
