/*
 * Posts status events through the core's event manager and checks what the log panel makes of
 * them: rows in its Current and History sections, message texts and the saved file. Events wait in
 * the panel until UpdateLog turns them into rows, so the row tests post, update and then read.
 * Repeated events share one count kept by the event manager, and the panel's rows show that count.
 * Saving works without an UpdateLog first.
 */
#include "ui/panes/CStatusLogPanel.h"

#include "app/cameras/TrackerCamera.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "ui/widgets/CSSplitter.h"

#include <QFile>
#include <QToolButton>

#include <gtest/gtest.h>

#include <thread>

namespace {

using Row = CStatusLogRow;

struct LogFixture : PaneTest::CoreFixture {
    std::unique_ptr<CStatusLogPanel> panel;
    LogFixture() {
        panel = std::make_unique<CStatusLogPanel>(*core, asker);
        panel->resize(400, 600);
        panel->show();
    }
    // The core goes first, so the panel has to cope with outliving the core it was built on.
    ~LogFixture() {
        core.reset();
        panel.reset();
    }
    // Posts an event as a health monitor does: a starting condition.
    Fennick::StatusEvent Post(int category, int severity, const char* text, int source = 0) {
        Fennick::StatusEvent event;
        event.category = category;
        event.severity = severity;
        event.message = text;
        event.source = source;
        event.stateful = true;
        event.active = true;
        // PostEvent writes the running count into the event it is given. The event is returned
        // afterwards so that tests can compare it with the rows.
        core->StatusEventManager()->PostEvent(event);
        return event;
    }
    Row* RowAt(int section, int row) {
        // The cast relies on the report holding CStatusLogRow records alone; row must be below
        // Rows(section).
        return static_cast<Row*>(panel->Section(section).Report().Model().Root().Child(row));
    }
    int Rows(int section) { return panel->Section(section).Report().Model().Root().ChildCount(); }
};

TEST(CStatusLogPanel, EmptyCurrentShowsOnePlaceholderRow) {
    LogFixture f;
    // The placeholder is made by this update and goes into Current; History stays empty.
    f.panel->UpdateLog();
    ASSERT_EQ(f.Rows(CStatusLogPanel::kCurrent), 1);
    Row* row = f.RowAt(CStatusLogPanel::kCurrent, 0);
    EXPECT_EQ(row->SeverityImage(), 0);
    EXPECT_TRUE(Row::Image(row->KindImage()).isNull());  // kind 5: image 11, none
    // A single space, not an empty caption.
    EXPECT_EQ(row->Caption(Row::kMessage), QStringLiteral(" "));
    EXPECT_EQ(f.Rows(CStatusLogPanel::kHistory), 0);
}

TEST(CStatusLogPanel, MessageTextByKindAndSyncIndex) {
    LogFixture f;
    TrackerCamera* numbered = f.AddCamera(12, 1);
    TrackerCamera* unsynced = f.AddCamera(12, 2);
    TrackerCamera* device = f.AddCamera(12, 3);
    numbered->SetSyncIndex(3);
    unsynced->ClearSyncIndex();
    // Index 0 is a case of its own: it selects "Sync Device", whereas a cleared index gives
    // "Synchronization".
    device->SetSyncIndex(0);
    struct Case {
        int category, source;
        const char* expected;
    };
    const int n = numbered->Device()->UID(), u = unsynced->Device()->UID(), d = device->Device()->UID();
    // For category 0 the prefix comes from looking up the source as a camera UID; 999 matches no
    // camera and gets the same text as index 0. Category 1 has a fixed prefix and category 4 has
    // none, whatever the source.
    for (const Case& c : {Case{0, n, "Camera 3: Frames lost"}, Case{0, u, "Synchronization: Frames lost"},
                          Case{0, d, "Sync Device: Frames lost"}, Case{0, 999, "Sync Device: Frames lost"},
                          Case{1, 0, "2D: Frames lost"}, Case{4, 0, "Frames lost"}}) {
        Fennick::StatusEvent event;
        event.category = c.category;
        event.source = c.source;
        event.message = "Frames lost";
        // Formatting needs no posted event, so the rows play no part here.
        EXPECT_EQ(f.panel->FormatEventText(event), QString::fromLatin1(c.expected)) << c.expected;
    }
}

TEST(CStatusLogPanel, EventsReachCurrentAndHistoryAndARecurrenceUpdatesItsRow) {
    LogFixture f;
    TrackerCamera* camera = f.AddCamera(12, 1);
    camera->SetSyncIndex(2);
    const int uid = camera->Device()->UID();
    f.Post(0, 3, "Camera not responding", uid);
    f.panel->UpdateLog();
    ASSERT_EQ(f.Rows(CStatusLogPanel::kHistory), 1);
    EXPECT_EQ(f.RowAt(CStatusLogPanel::kHistory, 0)->Caption(Row::kMessage),
              QStringLiteral("Camera 2: Camera not responding"));
    EXPECT_EQ(f.RowAt(CStatusLogPanel::kHistory, 0)->SeverityImage(), 3);
    EXPECT_EQ(f.RowAt(CStatusLogPanel::kHistory, 0)->KindImage(), 6);
    ASSERT_GE(f.Rows(CStatusLogPanel::kCurrent), 1);
    EXPECT_EQ(f.RowAt(CStatusLogPanel::kCurrent, 0)->Caption(Row::kMessage),
              QStringLiteral("Camera 2: Camera not responding"));

    // The same condition again: one History row, its count grows.
    Fennick::StatusEvent again = f.Post(0, 3, "Camera not responding", uid);
    // A different event gives History a second row, which the ordering checks below need.
    f.Post(1, 4, "Too many objects");
    f.panel->UpdateLog();
    EXPECT_EQ(f.Rows(CStatusLogPanel::kHistory), 2);
    Row* recurring = nullptr;
    // The row is found by its text, since its place depends on the event times.
    for (int i = 0; i < f.Rows(CStatusLogPanel::kHistory); ++i) {
        if (f.RowAt(CStatusLogPanel::kHistory, i)->Caption(Row::kMessage).startsWith(QStringLiteral("Camera 2")))
            recurring = f.RowAt(CStatusLogPanel::kHistory, i);
    }
    ASSERT_NE(recurring, nullptr);
    // The caption must equal the manager's count, not a number of updates counted by the panel.
    EXPECT_EQ(recurring->Caption(Row::kCount), QString::number(again.count));
    EXPECT_GE(again.count, 2);
    // Newest first by time: a recurrence later than the other event moves
    // its row to the top, one earlier to the bottom.
    Row* other = f.RowAt(CStatusLogPanel::kHistory, f.RowAt(CStatusLogPanel::kHistory, 0) == recurring ? 1 : 0);
    const double otherTime = other->Caption(Row::kTime).toDouble();
    // A whole second on either side is well above what the time loses when it is read back from a
    // caption.
    for (double step : {1.0, -1.0}) {
        // A copy keeps the count in again as the baseline for the comparison after clearing.
        Fennick::StatusEvent recurrence = again;
        recurrence.time = otherTime + step;
        f.core->StatusEventManager()->PostEvent(recurrence);
        f.panel->UpdateLog();
        // Compares pointers: the same row object has to move, not be replaced by a new one with
        // equal text.
        EXPECT_EQ(f.RowAt(CStatusLogPanel::kHistory, step > 0 ? 0 : 1), recurring) << step;
    }

    // After "Clear Status Log" the next recurrence gets a new row with the full count.
    f.panel->OnClearLog();
    EXPECT_EQ(f.Rows(CStatusLogPanel::kHistory), 0);
    // Clearing empties the panel but not the manager's count, so this count exceeds the earlier
    // one. The panel must also forget the old row, or the recurrence would update a row that is no
    // longer listed.
    Fennick::StatusEvent third = f.Post(0, 3, "Camera not responding", uid);
    f.panel->UpdateLog();
    ASSERT_EQ(f.Rows(CStatusLogPanel::kHistory), 1);
    EXPECT_EQ(f.RowAt(CStatusLogPanel::kHistory, 0)->Caption(Row::kCount), QString::number(third.count));
    EXPECT_GT(third.count, again.count);
    PaneTest::SaveScreenshot(*f.panel, QStringLiteral("StatusLogPanel"));
}

// A listener call from another thread only queues: the rows are made by the
// next update step on the GUI thread.
// Current shows the newest first, active conditions and recent events mixed;
// Current wraps its messages, History centres its counts.
TEST(CStatusLogPanel, CurrentIsNewestFirstAndColumnsKeepTheirAlignment) {
    LogFixture f;
    CameraLibrary::CameraManager* cameras = CameraLibrary::CameraManager::ExistingInstance();
    // Event times are set relative to the camera manager's clock so that both count as recent;
    // without a manager the base is 0.
    const double now = cameras ? cameras->TimeStamp() : 0.0;
    Fennick::StatusEvent condition;  // active, last seen a second ago
    condition.category = 1;
    condition.severity = 4;
    condition.message = "Too many objects";
    condition.stateful = condition.active = true;
    condition.time = now - 1.0;
    f.core->StatusEventManager()->PostEvent(condition);
    Fennick::StatusEvent notice;  // a one-off, newer
    notice.category = 4;
    notice.severity = 1;
    notice.message = "Client connected";
    // Not stateful, so it is in Current because it is recent, while the condition above is there
    // because it is active.
    notice.time = now - 0.2;
    f.core->StatusEventManager()->PostEvent(notice);
    f.panel->UpdateLog();
    // Two rows and no placeholder: that one appears when Current has nothing else to show.
    ASSERT_EQ(f.Rows(CStatusLogPanel::kCurrent), 2);
    EXPECT_EQ(f.RowAt(CStatusLogPanel::kCurrent, 0)->Caption(Row::kMessage), QStringLiteral("Client connected"));
    EXPECT_EQ(f.RowAt(CStatusLogPanel::kCurrent, 1)->Caption(Row::kMessage), QStringLiteral("2D: Too many objects"));

    const CReportContainerWnd& current = f.panel->Section(CStatusLogPanel::kCurrent);
    const CReportContainerWnd& history = f.panel->Section(CStatusLogPanel::kHistory);
    // The flags are combined bits, so single ones are tested with a mask.
    EXPECT_TRUE(current.CaptionFlags(Row::kMessage) & Qt::TextWordWrap);
    EXPECT_FALSE(history.CaptionFlags(Row::kMessage) & Qt::TextWordWrap);
    EXPECT_TRUE(history.CaptionFlags(Row::kCount) & Qt::AlignHCenter);
    EXPECT_TRUE(history.CaptionFlags(Row::kTime) & Qt::AlignLeft);
}

TEST(CStatusLogPanel, EventsPostedOnAnotherThreadWaitForTheTick) {
    LogFixture f;
    Fennick::StatusEvent event;
    event.category = 4;
    event.severity = 1;
    event.message = "Client connected";
    // Calls the listener directly, without the event manager. The join guarantees that the event
    // has been handed over before the rows are counted, so a count of 0 means it is waiting and
    // not that it is late.
    std::thread poster([&] { f.panel->OnStatusEvent(nullptr, event); });
    poster.join();
    EXPECT_EQ(f.Rows(CStatusLogPanel::kHistory), 0);
    f.panel->UpdateLog();
    EXPECT_EQ(f.Rows(CStatusLogPanel::kHistory), 1);
}

TEST(CStatusLogPanel, SavedFileLinesFollowTheFormat) {
    LogFixture f;
    TrackerCamera* camera = f.AddCamera(12, 1);
    camera->SetSyncIndex(1);
    const Fennick::StatusEvent a = f.Post(0, 2, "Frame rate low", camera->Device()->UID());
    // Posted second and therefore newer, so it becomes the first line of the file.
    const Fennick::StatusEvent b = f.Post(1, 4, "Too many objects");
    const std::string path = f.folders.Path() + "/log.txt";
    // Takes the place of the file dialog: it receives the suggested name and returns the chosen
    // path. It holds path by reference, which is fine while path lives in this test.
    f.panel->SetPathAsker([&path](const QString& name) {
        EXPECT_TRUE(name.startsWith(QStringLiteral("StatusLog ")));
        EXPECT_TRUE(name.endsWith(QStringLiteral(".txt")));
        return QString::fromStdString(path);
    });
    ASSERT_TRUE(f.panel->OnSaveLog());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Splitting at the line feed leaves the carriage return on each line, hence the \r in the
    // expected texts. The final line end adds an empty piece, so two events give three pieces.
    const QList<QByteArray> lines = content.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(content.endsWith("\r\n"));
    // Active events first, newest first: the 2D event, then the camera's.
    EXPECT_EQ(lines[0], QString::asprintf("%3.2f\t%d\t2D: Too many objects\r", b.time, b.count).toUtf8());
    EXPECT_EQ(lines[1], QString::asprintf("%3.2f\t%d\tCamera 1: Frame rate low\r", a.time, a.count).toUtf8());

    // A path that cannot be written says so and writes nothing.
    f.panel->SetPathAsker([](const QString&) { return QStringLiteral("/nonexistent-folder/log.txt"); });
    EXPECT_FALSE(f.panel->OnSaveLog());
    ASSERT_FALSE(f.asker.asked.empty());
    EXPECT_TRUE(f.asker.asked.back().content.startsWith(QStringLiteral("The status log could not be saved")));
    // Cancelling asks nothing.
    const size_t asked = f.asker.asked.size();
    // An empty path is how the asker reports a cancel. OnSaveLog returns false as it does for a
    // failed write, but without a message.
    f.panel->SetPathAsker([](const QString&) { return QString(); });
    EXPECT_FALSE(f.panel->OnSaveLog());
    EXPECT_EQ(f.asker.asked.size(), asked);
}

TEST(CStatusLogPanel, SavingWithNoEventsWritesAnEmptyFile) {
    LogFixture f;
    const QString path = QString::fromStdString(f.folders.Path() + "/empty.txt");
    // Takes the path directly, so no asker is involved. It reports success, and the file must
    // exist even though there is nothing to write.
    ASSERT_TRUE(f.panel->SaveLogTo(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().isEmpty());
}

TEST(CStatusLogPanel, CollapsingCurrentMovesTheSplitter) {
    LogFixture f;
    CReportContainerWnd& current = f.panel->Section(CStatusLogPanel::kCurrent);
    // A starting position that differs from both values expected below, so each click has to move
    // the splitter.
    f.panel->Splitter().SetSplitPosition(120);
    current.Expander().click();
    EXPECT_FALSE(current.Expanded());
    EXPECT_FALSE(current.Report().isVisible());
    // The collapsed section keeps a strip of 26. Expanding again sets 250 and does not bring back
    // the earlier 120.
    EXPECT_EQ(f.panel->Splitter().SplitPosition(), 26);
    current.Expander().click();
    EXPECT_TRUE(current.Report().isVisible());
    EXPECT_EQ(f.panel->Splitter().SplitPosition(), 250);
}

}  // namespace
