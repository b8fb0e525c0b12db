// The labelling command, the take and rigid-body open dialogs, the Undo and
// Redo captions and the wait cursor of long operations.

#include "ui/mainframe/OperationProgressIndicator.h"

#include "app/takes/LabelWarehouse.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/OperationManager.h"
#include "mocapcore/UndoStack.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "tests/ui/mainframe/ScriptedFileDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Drives the window through its router and its core and reads the outcome from action captions,
// recorded messages, pane notifications and Qt's override cursor. The fixture scripts the file
// dialogs and replaces the Edit layout command with a counter. The undo stack and the override
// cursor belong to the whole process, so they are cleaned up around each test. Work done on
// another thread becomes visible only after the GUI thread has processed its events.
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

class Labelling : public ::testing::Test {
protected:
    void SetUp() override {
        // The stack is a single instance shared by all windows; entries left by an earlier test
        // would change the captions.
        MoCapCore::UndoStack::Instance()->Clear();
        fixture = std::make_unique<TarvexTest::WindowFixture>(
            Environment().Path(), [this](CMainFrameSeams& seams) { seams.fileDialogs = &dialogs; });
        // The Edit layout opens the graph editor, which needs OpenGL: here it
        // is only counted.
        fixture->window->Router().SetHandler(42029, [this] { ++editLayouts; });
    }
    // Qt keeps override cursors on a stack, so the loop takes off as many as a test that failed
    // midway may have left.
    void TearDown() override {
        fixture.reset();
        MoCapCore::UndoStack::Instance()->Clear();
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
    CMainFrame& Window() { return *fixture->window; }
    std::vector<QString> Messages() const {
        std::vector<QString> texts;
        for (const CZelTaskDialogConfig& config : fixture->asker.asked) texts.push_back(config.content);
        return texts;
    }

    // Declared before fixture so that it outlives the window, which points to it.
    TarvexTest::ScriptedFileDialogs dialogs;
    int editLayouts = 0;
    std::unique_ptr<TarvexTest::WindowFixture> fixture;
};

// An undo entry that does nothing.
class NoChange : public MoCapCore::IUndoItem {
public:
    void Undo() override {}
    void Redo() override {}
    std::int64_t Size() const override { return 0; }
};

TEST_F(Labelling, UndoAndRedoCaptionsNameWhatTheyWouldDo) {
    QAction undo, redo;
    Window().Router().Update(57643, undo);
    Window().Router().Update(57644, redo);
    // The caption is the word, a space and the name of the group; with nothing to undo only the
    // word and the space remain.
    EXPECT_EQ(undo.text(), QStringLiteral("Undo "));
    EXPECT_FALSE(undo.isEnabled());
    EXPECT_EQ(redo.text(), QStringLiteral("Redo "));
    EXPECT_FALSE(redo.isEnabled());

    MoCapCore::UndoStack& stack = *MoCapCore::UndoStack::Instance();
    for (const char* name : {"Fill Gaps", "Delete Keys"}) {
        stack.BeginGroup();
        stack.AddItem(std::make_unique<NoChange>());
        stack.EndGroup(name);
    }
    // Two groups and one undo leave one entry on each side: Fill Gaps can still be undone, Delete
    // Keys redone.
    ASSERT_TRUE(stack.Undo());
    Window().Router().Update(57643, undo);
    Window().Router().Update(57644, redo);
    EXPECT_EQ(undo.text(), QStringLiteral("Undo Fill Gaps"));
    EXPECT_TRUE(undo.isEnabled());
    EXPECT_EQ(redo.text(), QStringLiteral("Redo Delete Keys"));
    EXPECT_TRUE(redo.isEnabled());
}

TEST_F(Labelling, TakeDialogLoadsEverySelectedTakeInOrderAndRigidBodyDialogOne) {
    const QString folder = QString::fromStdString(Environment().Path());
    const QString first = QDir(folder).filePath(QStringLiteral("missing-b.tak"));
    const QString second = QDir(folder).filePath(QStringLiteral("missing-a.tim"));
    // The names are out of alphabetical order, so the messages below show that takes load in the
    // order chosen. Neither file exists, so each attempt gives one message.
    dialogs.openAnswers.push_back({first, second});
    ASSERT_TRUE(Window().Router().Route(41907));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].filter, QStringLiteral("Take Files (*.tak;*.tim)|*.tak;*.tim|"));
    EXPECT_TRUE(dialogs.shown[0].fileName.isEmpty());
    EXPECT_EQ(Messages(), (std::vector<QString>{QStringLiteral("Could not find or open ") + first,
                                                QStringLiteral("Could not find or open ") + second}));
    EXPECT_TRUE(Window().RecentFiles().isEmpty());
    EXPECT_EQ(editLayouts, 2);  // after every attempt, failed ones too

    // Cancel loads nothing.
    ASSERT_TRUE(Window().Router().Route(41907));
    // No answer was queued for this dialog, which counts as a cancel. It is still recorded as
    // shown, so the rigid-body dialog further down is the third.
    EXPECT_EQ(Messages().size(), 2u);

    const QString bodies = QDir(folder).filePath(QStringLiteral("broken.tra"));
    {
        QFile file(bodies);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not rigid bodies");
    }
    dialogs.openAnswers.push_back({bodies});
    ASSERT_TRUE(Window().Router().Route(41964));
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[2].fileName, QStringLiteral("RigidBodies.tra"));
    EXPECT_EQ(dialogs.shown[2].filter, QStringLiteral("Kalvior Rigid Bodies (*.tra)|*.tra|"));
    ASSERT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages()[2], QStringLiteral("Unable to load rigid bodies."));
    EXPECT_EQ(fixture->asker.asked[2].windowTitle, QStringLiteral("Load Rigid Bodies"));
}

TEST_F(Labelling, LabelCommandActsOnlyForAnExistingAsset) {
    auto* group = new MoCapCore::LabelGroup("Props");
    group->AddLabel("Tip");
    // Read before the group is handed to the warehouse. As the only group added here, it leaves
    // number + 1 without an asset.
    const int number = group->GroupNumber();
    Window().Core().LabelWarehouse()->AddGroup(group);

    using Action = IMainFramePanes::Action;
    EXPECT_FALSE(Window().OnLabelMarkerCommand(number + 1, 0));
    EXPECT_EQ(fixture->panes.Count(Action::kProjectRefreshPropertyPage), 0);
    EXPECT_TRUE(Window().OnLabelMarkerCommand(number, 0));
    // The refused command before must not have refreshed the page, so the count is exactly one.
    EXPECT_EQ(fixture->panes.Count(Action::kProjectRefreshPropertyPage), 1);
}

TEST_F(Labelling, LongOperationsShowTheWaitCursorUntilTheirTaskEnds) {
    // The window hands its indicator to the core's operations.
    auto* indicator =
        dynamic_cast<Tarvex::OperationProgressIndicator*>(&Window().Core().OperationManager()->GetProgressIndicator());
    // The cast gives null if the core holds another kind of indicator; without this stop the calls
    // below would go through a null pointer.
    ASSERT_NE(indicator, nullptr);
    auto shape = [] { return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor; };

    QApplication::setOverrideCursor(Qt::CrossCursor);  // the cursor before
    // An End without a Begin must not take off a cursor that someone else has set.
    indicator->End();                                  // no task: nothing
    EXPECT_EQ(shape(), Qt::CrossCursor);
    indicator->Begin("Fill", 10);
    EXPECT_EQ(shape(), Qt::WaitCursor);
    indicator->Begin("Inner", 2);
    indicator->Step();
    // The indicator reports no progress and no name, even inside a task; the cursor is all it
    // shows.
    EXPECT_EQ(indicator->Percent(), 0);
    EXPECT_TRUE(indicator->TaskName().empty());
    indicator->End();
    // Tasks nest: after two Begins the first End leaves the wait cursor, and only the second
    // brings back the cross.
    EXPECT_EQ(shape(), Qt::WaitCursor);
    indicator->End();
    EXPECT_EQ(shape(), Qt::CrossCursor);

    // From another thread the change reaches the GUI thread in order.
    std::thread worker([&] { indicator->Begin("Worker", 1); });
    worker.join();
    // One limit of ten seconds for both waits. If it runs out the loops end and the checks after
    // them fail, so the test cannot hang.
    QDeadlineTimer deadline(10000);
    while (shape() != Qt::WaitCursor && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(shape(), Qt::WaitCursor);
    std::thread ender([&] { indicator->End(); });
    ender.join();
    while (shape() != Qt::CrossCursor && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(shape(), Qt::CrossCursor);
    // Takes off the cross cursor set at the start of the test.
    QApplication::restoreOverrideCursor();
}

}  // namespace
