// A take's markers in the main window as a user meets them: labelling one
// through the markers view in the project pane (a right click on an
// unlabelled marker, "Label Marker" and one of a rigid body's labels; every
// key of every marker compared afterwards), and a marker's curves in the
// timeline's graph editor. A program of its own: it gives the window its
// project pane.

#include "app/core/CoreScopes.h"
#include "app/core/cAppCore.h"
#include "mocapcore/Label.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UndoStack.h"
#include "reconstruction/cTrackable.h"
#include "tests/app/TestRigidBody.h"
#include "tests/support/TestPaths.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "tests/ui/mainframe/MenuChooser.h"
#include "ui/panes/CProjectPanel.h"
#include "ui/panes/CProjectPanes.h"
#include "ui/panes/CProjectPropGroup.h"
#include "ui/panes/CProjectRecords.h"
#include "ui/timeline/CGLWnd.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/widgets/CZelReportControl.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace {

using namespace TarvexTest;

const MainFrameTestEnvironment kEnvironment;
const bool kPanesRegistered = [] {
    CProjectPanes::Register();
    return true;
}();

constexpr int kBody = 20;
constexpr int kFrames = 300;

MoCapCore::UID BodyMarkerID(int number) {
    return MoCapCore::Label("", "", MoCapCore::kLegacyKindRigidBody, kBody, number).ID();
}

using Keys = std::map<int, std::tuple<float, float, float>>;

Keys KeysOf(const MoCapCore::INode* node) {
    Keys keys;
    const auto* marker = dynamic_cast<const MoCapCore::RealMarker*>(node);
    if (!marker) return keys;
    for (const auto& key : marker->PositionChannel()->Keys())
        keys[key.frame] = {key.value.x, key.value.y, key.value.z};
    return keys;
}

// Marker n of the body has keys on frames 0 to 50 n - 1 at (n, f / 100, 0);
// the unlabelled marker on every frame at (9, f / 100, 1).
Keys BodyMarkerKeys(int number) {
    Keys keys;
    for (int f = 0; f < 50 * number; ++f) keys[f] = {static_cast<float>(number), f / 100.0f, 0.0f};
    return keys;
}
Keys LooseMarkerKeys() {
    Keys keys;
    for (int f = 0; f < kFrames; ++f) keys[f] = {9.0f, f / 100.0f, 1.0f};
    return keys;
}

CProjectRecord* RowNamed(CZelReportControl* report, const QString& text) {
    const CZelReportRecord& root = report->Model().Root();
    for (int i = 0; i < root.ChildCount(); ++i) {
        if (root.Child(i)->Caption(0) == text) return dynamic_cast<CProjectRecord*>(root.Child(i));
    }
    return nullptr;
}

// A window with its project pane; a take of 300 frames holds the rigid body
// "Body 20" with the markers of its three labels and one unlabelled marker
// "Loose"; the clock is paused (edit mode).
class MarkersViewLabelling : public ::testing::Test {
protected:
    void SetUp() override {
        MoCapCore::UndoStack::Instance()->Clear();
        fixture = std::make_unique<WindowFixture>(folder.Path());
        CMainFrame& window = *fixture->window;
        cAppCore& core = window.Core();
        MoCapCore::TakeManager& takes = *core.TakeManager();
        ASSERT_TRUE(takes.SetDataFolder(MoCapCore::FilePath(folder.Path() + "/project/")));
        takes.Reset();
        MoCapCore::Session* session = takes.CreateSession("Session", MoCapCore::NewUID(), true, false);
        takes.SetCurrentSession(session);
        take = takes.CreateTake("Take", false);
        ASSERT_NE(take, nullptr);
        takes.SetCurrentTakeByID(take->ID());
        take = takes.CurrentTake();
        cTrackable* body = AddTestRigidBody(core, kBody, "Body 20");
        for (int m = 0; m < body->TemplateCount(); ++m) body->SetTemplateMarkerLabel(m, BodyMarkerID(m + 1));
        take->AddRigidBody(body);
        MoCapCore::Scene& scene = *take->GetScene();
        for (int number = 1; number <= 3; ++number) {
            auto* marker = new MoCapCore::RealMarker(BodyMarkerID(number), true);
            for (const auto& [f, v] : BodyMarkerKeys(number))
                marker->SetPositionKey(f, {std::get<0>(v), std::get<1>(v), std::get<2>(v)});
            ASSERT_TRUE(scene.AddNode(marker));
            marker->SetLabel(MoCapCore::Label("Body 20", "Marker " + std::to_string(number),
                                              MoCapCore::kLegacyKindRigidBody, kBody, number));
        }
        auto* loose = new MoCapCore::RealMarker(MoCapCore::NewUID(), true);
        for (const auto& [f, v] : LooseMarkerKeys()) loose->SetPositionKey(f, {std::get<0>(v), std::get<1>(v), std::get<2>(v)});
        ASSERT_TRUE(scene.AddNode(loose));
        loose->SetName("Loose");
        looseID = loose->ID();

        window.resize(1600, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window opens live, in the Calibrate layout; the take is edited paused.
        core.TimeManager()->Pause(false);
        panel = window.findChild<CProjectPanel*>();
        ASSERT_NE(panel, nullptr);
        if (QDockWidget* dock = window.PaneAt(16)) dock->show();
        panel->SetLowerPaneHeight(400);
        window.OnUpdateTick();
        CProjectTakeRecord* row = panel->TakeRecord(take->ID());
        ASSERT_NE(row, nullptr);
        panel->SelectRecords({row});
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        fixture.reset();
        MoCapCore::UndoStack::Instance()->Clear();
    }

    // Right-clicks the unlabelled marker's row and chooses the label in the
    // "Label Marker" sub-menu.
    void LabelThroughTheMenu(const QString& label) {
        CZelReportControl* unlabelled = panel->PropGroup()->Report2();
        CProjectRecord* row = RowNamed(unlabelled, QStringLiteral("Loose"));
        ASSERT_NE(row, nullptr) << "the unlabelled marker is listed";
        const QPoint at = unlabelled->visualRect(unlabelled->Model().IndexOf(row)).center();
        QTest::mouseClick(unlabelled->viewport(), Qt::LeftButton, {}, at);
        MenuChooser chooser({QStringLiteral("Label Marker"), label});
        QTest::mouseClick(unlabelled->viewport(), Qt::RightButton, {}, at);
        ASSERT_TRUE(chooser.Chosen()) << "offered: " << chooser.Seen().join(QStringLiteral(", ")).toStdString();
    }

    TempFolder folder{"tarvex-markers-labelling"};
    std::unique_ptr<WindowFixture> fixture;
    MoCapCore::Take* take = nullptr;
    MoCapCore::UID looseID;
    CProjectPanel* panel = nullptr;
};

// The chosen label's marker gets the unlabelled marker's keys where it had
// none and keeps its own (the marker that carries a label wins a merge); the
// unlabelled marker goes, the other labels keep every key; one undo step
// brings it all back.
TEST_F(MarkersViewLabelling, LabelMarkerMergesIntoTheChosenLabelAndKeepsEveryKey) {
    for (int chosen = 1; chosen <= 3; ++chosen) {
        SCOPED_TRACE(chosen);
        LabelThroughTheMenu(QStringLiteral("Body 20-Marker %1").arg(chosen));
        MoCapCore::Scene& scene = *take->GetScene();
        EXPECT_EQ(scene.FindNode(looseID), nullptr) << "the unlabelled marker is merged";
        for (int number = 1; number <= 3; ++number) {
            SCOPED_TRACE(number);
            Keys expected = BodyMarkerKeys(number);
            if (number == chosen) {
                for (const auto& [f, v] : LooseMarkerKeys()) expected.emplace(f, v);  // own keys win
            }
            EXPECT_EQ(KeysOf(scene.FindNode(BodyMarkerID(number))), expected);
        }
        if (chosen == 3) {
            QCoreApplication::processEvents();
            const QString shots = TestOutputDir() + QStringLiteral("/mainframe");
            QDir().mkpath(shots);
            EXPECT_TRUE(fixture->window->grab().save(shots + QStringLiteral("/markers-view-labelled.png")));
        }
        {
            // Under the frame-processing lock, as the window's Undo command
            // undoes: the frame worker reads the take's nodes meanwhile.
            cFrameProcessingScope frames(fixture->window->Core());
            ASSERT_TRUE(MoCapCore::UndoStack::Instance()->Undo());
        }
        fixture->window->OnUpdateTick();
        EXPECT_EQ(KeysOf(scene.FindNode(looseID)), LooseMarkerKeys());
        for (int number = 1; number <= 3; ++number)
            EXPECT_EQ(KeysOf(scene.FindNode(BodyMarkerID(number))), BodyMarkerKeys(number)) << number;
        panel->PropGroup()->RebuildMarkerView();
    }
}

// The pixels of the graph editor's shown graphs that carry a curve's colour
// (the axes' curves are red, green and blue; the grid and the background are
// grey).
int CurvePixels(CMFCTimelineToolsDialog& timeline, const QString& shot) {
    int curves = 0;
    int n = 0;
    for (CGLWnd* graph : timeline.findChildren<CGLWnd*>()) {
        if (!graph->isVisible()) continue;
        const QImage picture = graph->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        picture.save(TestOutputDir() + QStringLiteral("/mainframe/%1-%2.png").arg(shot).arg(n++));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb c = picture.pixel(x, y);
                const int high = std::max({qRed(c), qGreen(c), qBlue(c)});
                const int low = std::min({qRed(c), qGreen(c), qBlue(c)});
                if (high - low > 90) ++curves;
            }
    }
    return curves;
}

class GraphEditor : public MarkersViewLabelling {
protected:
    void SetUp() override {
        MarkersViewLabelling::SetUp();
        if (HasFatalFailure()) return;
        QDir().mkpath(TestOutputDir() + QStringLiteral("/mainframe"));
        ASSERT_TRUE(fixture->window->Router().Route(42029));  // Edit: the graph editor opens
        Settle();
        timeline = fixture->window->findChild<CMFCTimelineToolsDialog*>();
        ASSERT_NE(timeline, nullptr);
    }
    void Settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            fixture->window->OnUpdateTick();
            QTest::qWait(20);
        }
    }
    // Clicks a marker's row in the markers view's list of labelled markers.
    void ClickMarker(const QString& name) {
        CZelReportControl* labelled = panel->PropGroup()->Report1();
        CProjectRecord* row = RowNamed(labelled, name);
        ASSERT_NE(row, nullptr) << name.toStdString() << " is listed";
        const QPoint at = labelled->visualRect(labelled->Model().IndexOf(row)).center();
        QTest::mouseClick(labelled->viewport(), Qt::LeftButton, {}, at);
        Settle();
    }
    CMFCTimelineToolsDialog* timeline = nullptr;
};

// The first marker clicked after the take loads shows its curves.
TEST_F(GraphEditor, TheFirstMarkerSelectedShowsItsCurves) {
    EXPECT_LT(CurvePixels(*timeline, QStringLiteral("graph-nothing-selected")), 50);
    ClickMarker(QStringLiteral("Body 20-Marker 3"));
    EXPECT_GT(CurvePixels(*timeline, QStringLiteral("graph-first-selected")), 300);
}

// The graph is drawn again after its pane floats and docks back.
TEST_F(GraphEditor, TheGraphIsDrawnAfterItsPaneFloatsAndDocksAgain) {
    ClickMarker(QStringLiteral("Body 20-Marker 3"));
    const int drawn = CurvePixels(*timeline, QStringLiteral("graph-docked"));
    ASSERT_GT(drawn, 300);
    QDockWidget* pane = fixture->window->PaneAt(15);
    pane->setFloating(true);
    Settle();
    EXPECT_GT(CurvePixels(*timeline, QStringLiteral("graph-floating")), 300);
    pane->setFloating(false);
    Settle();
    EXPECT_GT(CurvePixels(*timeline, QStringLiteral("graph-docked-again")), 300);
}

}  // namespace

