/*
 * Shows status events in two collapsible report sections, the conditions active now and the
 * history, and saves the log as text. OnStatusEvent only queues a copy of the event under a mutex;
 * UpdateLog later moves the queue into history rows and touches the widgets. The current section
 * is rebuilt from the event manager on each UpdateLog while it is visible, whereas history rows
 * persist and are found again by the event's sequence through mHistoryRows. That map points at
 * rows held by the history model, so the two must be cleared together. Saving reads the event
 * manager, not the rows.
 */
#include "ui/panes/CStatusLogPanel.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/panes/PaneText.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CSSplitter.h"
#include "ui/widgets/CZelToolbar.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {

const QColor kRowText(160, 160, 160);

}  // namespace

// ---- rows ----

CStatusLogRow::CStatusLogRow(int severityImage, int kindImage, const QString& message, int count, double time)
    : CStatusBaseRecord(QVector<QString>(kColumnCount)), mSeverityImage(severityImage), mKindImage(kindImage) {
    SetCaption(kMessage, message);
    SetCountAndTime(count, time);
}

// Keeps the raw numbers beside their texts, because Compare sorts by the numbers. A time of
// 3.14159 is shown as 3.14 but still sorts by its full value.
void CStatusLogRow::SetCountAndTime(int count, double time) {
    mCount = count;
    mTime = time;
    SetCaption(kCount, QString::asprintf("%d", count));
    SetCaption(kTime, QString::asprintf("%3.2f", time));
}

QVariant CStatusLogRow::Data(int column, int role) const {
    if (role == Qt::ForegroundRole) return kRowText;
    if (role == Qt::DecorationRole) {
        if (column == kSeverity) return Image(mSeverityImage);
        if (column == kKind) return Image(mKindImage);
    }
    // The message column can be too narrow for its text, so the tooltip gives the message in full.
    if (role == Qt::ToolTipRole && column == kMessage) return Caption(kMessage);
    return {};
}

// Count and time compare as numbers, since as text "10" would sort before "9". Other columns, and
// records of another type, go to the base class.
int CStatusLogRow::Compare(int column, const CZelReportRecord& other) const {
    const auto* row = dynamic_cast<const CStatusLogRow*>(&other);
    if (row && column == kCount) return mCount < row->mCount ? -1 : mCount > row->mCount ? 1 : 0;
    if (row && column == kTime) return mTime < row->mTime ? -1 : mTime > row->mTime ? 1 : 0;
    return CStatusBaseRecord::Compare(column, other);
}

QPoint CStatusLogRow::DrawOffset(int column) const {
    switch (column) {
    case kSeverity: return {4, -2};
    case kKind: return {0, -8};
    default: return {0, 3};
    }
}

QPixmap CStatusLogRow::Image(int index) {
    // An image, not a pixmap: it may outlive the application object.
    static const QImage strip(QStringLiteral(":/panes/335.png"));
    // The strip holds ten pictures of 24 x 16 pixels side by side, so index 7 starts at x = 168.
    // Any other index, or a strip that failed to load, gives an empty pixmap.
    if (index < 0 || index > 9 || strip.isNull()) return {};
    return QPixmap::fromImage(strip.copy(index * 24, 0, 24, 16));
}

// ---- sections ----

CReportContainerWnd::CReportContainerWnd(CStatusLogPanel& owner, const QString& caption, QWidget* parent)
    : QWidget(parent), mOwner(owner) {
    setObjectName(QStringLiteral("ReportContainer"));
    mExpander = new QToolButton(this);
    mExpander->setObjectName(QStringLiteral("200"));
    mExpander->setIcon(QIcon(QStringLiteral(":/panes/326.png")));
    mExpander->setIconSize(QSize(23, 23));
    mExpander->setAutoRaise(true);
    connect(mExpander, &QToolButton::clicked, this, [this] { OnToggleExpanded(); });
    mCaption = new CGradientLabel(caption, this);
    mCaption->SetFont(QStringLiteral("Segoe UI"), 100, 600);
    mCaption->SetTextColor(QColor(235, 235, 235));
    mReport = new CZelReportControl(this);
    mReport->setObjectName(QStringLiteral("138"));
    mReport->SetPaintManager(std::make_unique<CXTPCustomDrawReportPaintManager>(this));
    mReport->setSelectionMode(QAbstractItemView::SingleSelection);
    mReport->setDragEnabled(false);
    mReport->setAcceptDrops(false);
    mReport->setIconSize(QSize(24, 16));
}

// Only a wrapped message keeps its line breaks; TextSingleLine draws them as spaces, so the other
// captions stay on one line.
int CReportContainerWnd::CaptionFlags(int column) const {
    if (column == CStatusLogRow::kMessage && mWrapMessages) return Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    if (column == CStatusLogRow::kCount && mCentreCounts) return Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    return Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
}

bool CReportContainerWnd::DrawItemCaption(QPainter& painter, const CZelReportDrawArgs& args,
                                          const CZelReportItemMetrics& metrics, int) {
    // With the column's alignment (the row has moved the text 3 px down).
    painter.save();
    painter.setFont(metrics.font);
    painter.setPen(metrics.foreground);
    painter.drawText(args.rect, CaptionFlags(args.column), metrics.text);
    painter.restore();
    return true;
}

void CReportContainerWnd::resizeEvent(QResizeEvent*) {
    mExpander->setGeometry(1, 2, 23, 23);
    mCaption->setGeometry(24, 2, std::max(0, width() - 24), 23);
    mReport->setGeometry(1, 25, width(), std::max(0, height() - 25));
}

void CReportContainerWnd::OnToggleExpanded() {
    mExpanded = !mExpanded;
    // Hiding the report also makes UpdateLog skip it: the current section is not rebuilt, and a
    // changed history stays marked dirty until it is shown again.
    mReport->setVisible(mExpanded);
    mExpander->setIcon(QIcon(mExpanded ? QStringLiteral(":/panes/326.png") : QStringLiteral(":/panes/324.png")));
    mOwner.Relayout();
}

// ---- the panel ----

CStatusLogPanel::CStatusLogPanel(cAppCore& core, IAsker& asker, QWidget* parent)
    : QWidget(parent), mCore(core), mAsker(asker) {
    setObjectName(QStringLiteral("StatusLogPanel"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(35, 35, 35));
    setPalette(palette);
    // Kept as a replaceable function so that OnSaveLog does not depend on the dialog. It answers
    // an empty path when the user cancels.
    mPathAsker = [this](const QString& defaultName) {
        return QFileDialog::getSaveFileName(this, QString(), defaultName, QStringLiteral("Log Files (*.txt)"));
    };

    mToolbar = new CZelToolbar(this);
    mToolbar->setIconSize(QSize(16, 16));
    connect(mToolbar->AddCommand(kClearLog, QIcon(QStringLiteral(":/panes/345.png")), QStringLiteral("Clear Status Log")),
            &QAction::triggered, this, [this] { OnClearLog(); });
    connect(mToolbar->AddCommand(kSaveLog, QIcon(QStringLiteral(":/panes/346.png")), QStringLiteral("Save Status Log")),
            &QAction::triggered, this, [this] { OnSaveLog(); });

    mCurrent = new CReportContainerWnd(*this, QStringLiteral("Current"), this);
    mHistory = new CReportContainerWnd(*this, QStringLiteral("History"), this);
    const QStringList headers{QString(), QString(), QStringLiteral("Message"), QStringLiteral("Count"),
                              QStringLiteral("Time")};
    const int currentWidths[5] = {30, 35, 100, 30, 60};
    const int historyWidths[5] = {30, 35, 100, 35, 55};
    for (int s = 0; s < 2; ++s) {
        CZelReportControl& report = Section(s).Report();
        report.Model().SetHeaders(headers);
        for (int c = 0; c < 5; ++c) report.setColumnWidth(c, s == 0 ? currentWidths[c] : historyWidths[c]);
        // The message column takes the width the fixed columns leave. Stretching of the last
        // section is turned off below, or the time column would grow as well.
        report.header()->setSectionResizeMode(CStatusLogRow::kMessage, QHeaderView::Stretch);
        report.header()->setStretchLastSection(false);
        report.SetSortOrder(CStatusLogRow::kTime, false);
    }
    mCurrent->SetColumnAlignment(true, false);
    mHistory->SetColumnAlignment(false, true);
    // The hidden columns stay in the model, so the section is still sorted by time although no
    // time is shown.
    mCurrent->Report().setColumnHidden(CStatusLogRow::kCount, true);
    mCurrent->Report().setColumnHidden(CStatusLogRow::kTime, true);

    mSplitter = new CSSplitter(this);
    mSplitter->Create(CSSplitter::HorizontalBar, QRect(0, 0, 300, 300), this, mCurrent, mHistory, 115, 30, 30);
    mSplitter->SetLiveResize(true);
    mSplitter->SetSplitPosition(50);
    UpdateLog();
    // Registered last, because events may arrive from here on.
    if (Fennick::StatusEventManager* events = mCore.StatusEventManager()) events->AddListener(this);
}

// findChildren also returns nested children, and a lambda connected with this panel as its context
// counts as a connection to the panel, so those are cut too.
CStatusLogPanel::~CStatusLogPanel() {
    // The children go after this object's members: their last signals must
    // not reach the pane (nor the core, which may be gone).
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void CStatusLogPanel::resizeEvent(QResizeEvent*) { Relayout(); }

void CStatusLogPanel::Relayout() {
    const int toolbarHeight = mToolbar->sizeHint().height();
    mToolbar->setGeometry(0, 0, width(), toolbarHeight);
    mSplitter->setGeometry(0, toolbarHeight, width(), std::max(0, height() - toolbarHeight));
    // Collapsed, 26 pixels leave just the caption strip, as the report starts at 25. This runs on
    // every resize and toggle, so a splitter position dragged by the user lasts only until then.
    mSplitter->SetSplitPosition(mCurrent->Expanded() ? 250 : 26);
}

// A device event is named by its camera's sync index at the time of the call: 3 gives "Camera 3:
// ...", -1 gives "Synchronization: ...", and index 0 or an unknown id gives "Sync Device: ...". A
// history row keeps the text it was created with.
QString CStatusLogPanel::FormatEventText(const Fennick::StatusEvent& event) const {
    const QString text = PaneText::FromNarrow(event.message.c_str());
    switch (event.category) {
    case Fennick::StatusEvent::kDevice: {
        TrackerCamera* camera = mCore.CameraByID(event.source);
        if (camera && camera->SyncIndex() == -1) return QStringLiteral("Synchronization: %1").arg(text);
        // The message is inserted last, so a "%1" inside it is not taken for a placeholder.
        if (camera && camera->SyncIndex() != 0) return QStringLiteral("Camera %1: %2").arg(camera->SyncIndex()).arg(text);
        return QStringLiteral("Sync Device: %1").arg(text);
    }
    case Fennick::StatusEvent::kHealth: return QStringLiteral("2D: %1").arg(text);
    default: return text;
    }
}

void CStatusLogPanel::AddEventRow(SectionId section, const Fennick::StatusEvent& event) {
    // A repeated event updates its row in place: sequence 12 arriving with count 1 and later with
    // count 4 leaves one row showing 4. The new order appears with the next Populate. An event
    // with count 0 gets a new row each time.
    if (section == kHistory && event.count > 0) {
        const auto it = mHistoryRows.find(event.sequence);
        if (it != mHistoryRows.end()) {
            it->second->SetCountAndTime(event.count, event.time);
            return;
        }
    }
    // Severity and category index the same picture strip, the categories starting at picture 6:
    // category 2 shows picture 8.
    auto row = std::make_unique<CStatusLogRow>(event.severity, event.category + 6, FormatEventText(event), event.count,
                                               event.time);
    CZelReportModel& model = Section(section).Report().Model();
    // The model takes over the row, so the pointer kept afterwards is a plain reference to it. The
    // cast relies on AddRecord returning the record just passed in.
    CStatusLogRow* added = static_cast<CStatusLogRow*>(model.AddRecord(std::move(row)));
    // Rows of the current section are not indexed, since the next rebuild removes them.
    if (section == kHistory) {
        mHistoryRows[event.sequence] = added;
    }
}

void CStatusLogPanel::OnStatusEvent(Fennick::StatusEventManager*, const Fennick::StatusEvent& event) {
    {
        const std::lock_guard<std::mutex> lock(mQueueMutex);
        mQueued.push_back(event);
    }
    // Set after the event is in the queue. In the other order UpdateLog could clear the flag, find
    // the queue empty and leave the event waiting until another one arrives.
    mQueuedFlag = true;
}

void CStatusLogPanel::UpdateLog() {
    // The flag is cleared before the queue is taken, so an event arriving after the swap raises it
    // again for the next call. One arriving in between is taken now and leaves the flag set, which
    // is why an empty queue is possible below.
    if (mQueuedFlag.exchange(false)) {
        std::vector<Fennick::StatusEvent> events;
        {
            const std::lock_guard<std::mutex> lock(mQueueMutex);
            // Swapping keeps the lock short: the texts are formatted and the rows added without
            // holding up OnStatusEvent.
            events.swap(mQueued);
        }
        for (const Fennick::StatusEvent& event : events) AddEventRow(kHistory, event);
        if (!events.empty()) mHistoryDirty = true;
    }
    CZelReportControl& current = mCurrent->Report();
    if (isVisible() && current.isVisible()) {
        // Painting is held back until the rows are complete, so the emptied report is not drawn
        // during the rebuild.
        current.setUpdatesEnabled(false);
        current.Model().RemoveAll();
        std::vector<Fennick::StatusEvent> events;
        if (Fennick::StatusEventManager* manager = mCore.StatusEventManager()) manager->CopyCurrentEvents(events);
        for (const Fennick::StatusEvent& event : events) AddEventRow(kCurrent, event);
        // Without an active event a single row with a blank message stands in, so the section is
        // never left without rows.
        if (events.empty()) {
            Fennick::StatusEvent placeholder;
            placeholder.message = " ";
            placeholder.count = 0;
            placeholder.time = 0.0;
            AddEventRow(kCurrent, placeholder);
        }
        // Sorted by the report's order, newest first: an active condition
        // last seen earlier goes below a newer event of the history window.
        current.Populate();
        current.setUpdatesEnabled(true);
        current.viewport()->update();
    }
    // The dirty mark is cleared only when the section can be drawn. Rows are added while it is
    // hidden too, and the first call after it is shown sorts and draws them.
    if (mHistory->isVisible() && mHistory->Report().isVisible() && mHistoryDirty) {
        mHistoryDirty = false;
        mHistory->Report().Populate();
        mHistory->Report().viewport()->update();
    }
}

// Clears only what is displayed. The event manager keeps its events, so active conditions return
// with the next UpdateLog and a saved log still contains the cleared ones.
void CStatusLogPanel::OnClearLog() {
    mCurrent->Report().Model().RemoveAll();
    mHistory->Report().Model().RemoveAll();
    // The map's pointers refer to rows just removed; a repeated event would otherwise be written
    // through a stale one. With the map empty it gets a new row.
    mHistoryRows.clear();
}

// A time of 12.5 with count 3 gives "12.50", a tab, "3", a tab and the text. The text is appended
// outside the format string, so percent signs in it stay as they are.
QString CStatusLogPanel::FormatLine(const Fennick::StatusEvent& event) const {
    return QString::asprintf("%3.2f\t%d\t", event.time, event.count) + FormatEventText(event);
}

// Without an event manager the result is an empty file and true. A failed write returns false and
// leaves the lines written so far, the old content being gone already.
bool CStatusLogPanel::SaveLogTo(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    std::vector<Fennick::StatusEvent> events;
    if (Fennick::StatusEventManager* manager = mCore.StatusEventManager()) manager->CopyAllEvents(events);
    for (const Fennick::StatusEvent& event : events) {
        // The line end is written out because the file is opened without text mode, which leaves
        // bytes unchanged.
        const QByteArray line = (FormatLine(event) + QStringLiteral("\r\n")).toUtf8();
        if (file.write(line) != line.size()) return false;
    }
    // QFile buffers its writes, so a full disk may show only here.
    return file.flush();
}

// False means either cancelled or failed; only a failure brings up the warning.
bool CStatusLogPanel::OnSaveLog() {
    const QString defaultName = QStringLiteral("StatusLog ") + FormatTimeStamp() + QStringLiteral(".txt");
    const QString path = mPathAsker(defaultName);
    if (path.isEmpty()) return false;
    if (SaveLogTo(path)) return true;
    mAsker.AskTaskDialog(TaskMessageBoxConfig(QStringLiteral("The status log could not be saved to %1.").arg(path),
                                              QStringLiteral("Save Status Log"),
                                              MessageBoxType::kIconWarning),
                         this, nullptr);
    return false;
}
