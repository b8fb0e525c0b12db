#pragma once

// The dockable pane in which the user reads the application's status events:
// "Current" (the active conditions and every event of the last history
// window, rebuilt on every tick while visible) above "History" (one row per
// distinct event reported to the panel, with its count and last time), in
// collapsible sections; a toolbar clears the view or saves the manager's
// whole log as a text file, one "%3.2f\t%d\t%s" line per event ending in
// CR LF, UTF-8.
//
// Threads: GUI thread, except OnStatusEvent (any thread), which queues a copy
// of the event under a short lock and sets an atomic flag; UpdateLog turns the
// queued events into History rows.

#include "app/core/StatusEventManager.h"
#include "ui/widgets/CZelReportControl.h"
#include "ui/widgets/CZelReportRecord.h"
#include "ui/widgets/CustomDrawReportInterface.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class QToolButton;
class CGradientLabel;
class CSSplitter;
class CStatusLogPanel;
class CZelToolbar;
class IAsker;
class cAppCore;

// One row of a section: severity image, kind image, message, count, time.
class CStatusLogRow : public CStatusBaseRecord {
public:
    enum Column { kSeverity, kKind, kMessage, kCount, kTime, kColumnCount };
    CStatusLogRow(int severityImage, int kindImage, const QString& message, int count, double time);
    int SeverityImage() const { return mSeverityImage; }
    int KindImage() const { return mKindImage; }
    void SetCountAndTime(int count, double time);
    QVariant Data(int column, int role) const override;
    // Count and Time sort by their numbers.
    int Compare(int column, const CZelReportRecord& other) const override;
    // The severity image 4 px right and 2 px up, the kind image 8 px up, the
    // texts 3 px down.
    QPoint DrawOffset(int column) const override;

    // An image of the section strip (24 x 16); null outside 0..9.
    static QPixmap Image(int index);

private:
    int mSeverityImage;
    int mKindImage;
    int mCount = 0;
    double mTime = 0.0;
};

// One collapsible section: expander button, caption, report.
class CReportContainerWnd : public QWidget, public CustomDrawReportInterface {
    Q_OBJECT
public:
    CReportContainerWnd(CStatusLogPanel& owner, const QString& caption, QWidget* parent);
    CZelReportControl& Report() const { return *mReport; }
    bool Expanded() const { return mExpanded; }
    // The expander (command 200): shows or hides the report, then lays the
    // owning panel out again.
    void OnToggleExpanded();
    QToolButton& Expander() const { return *mExpander; }

    int GetRowHeight(const QFontMetrics&, const CZelReportRecord&) override { return 32; }
    bool DrawItemCaption(QPainter& painter, const CZelReportDrawArgs& args, const CZelReportItemMetrics& metrics,
                         int flags) override;
    // The columns' text alignment: Current wraps its messages, History
    // centres its counts.
    void SetColumnAlignment(bool wrapMessages, bool centreCounts) {
        mWrapMessages = wrapMessages;
        mCentreCounts = centreCounts;
    }
    int CaptionFlags(int column) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CStatusLogPanel& mOwner;
    QToolButton* mExpander;
    CGradientLabel* mCaption;
    CZelReportControl* mReport;
    bool mExpanded = true;
    bool mWrapMessages = false;
    bool mCentreCounts = false;
};

class CStatusLogPanel : public QWidget, public Fennick::IStatusEventListener {
    Q_OBJECT
public:
    enum : int { kClearLog = 151, kSaveLog = 153 };
    enum SectionId { kCurrent = 0, kHistory = 1 };
    // Asks for the path to save to (empty: cancelled); tests give their own.
    using PathAsker = std::function<QString(const QString& defaultName)>;

    // Registers with the core's status event manager, which must outlive the
    // panel (the manager keeps its listeners).
    CStatusLogPanel(cAppCore& core, IAsker& asker, QWidget* parent = nullptr);
    ~CStatusLogPanel() override;

    // The update step of every tick.
    void UpdateLog();
    // Any thread: queues the event for a History row.
    void OnStatusEvent(Fennick::StatusEventManager* manager, const Fennick::StatusEvent& event) override;
    void AddEventRow(SectionId section, const Fennick::StatusEvent& event);
    QString FormatEventText(const Fennick::StatusEvent& event) const;
    void OnClearLog();
    // Asks for a path and saves; false when nothing was written (cancelled,
    // or the file could not be written, which is said).
    bool OnSaveLog();
    // Writes the manager's whole log to path; false when it cannot.
    bool SaveLogTo(const QString& path) const;
    // One line of the file, without its line end.
    QString FormatLine(const Fennick::StatusEvent& event) const;

    void SetPathAsker(PathAsker asker) { mPathAsker = std::move(asker); }
    CReportContainerWnd& Section(int section) const { return section == kCurrent ? *mCurrent : *mHistory; }
    CSSplitter& Splitter() const { return *mSplitter; }
    CZelToolbar& Toolbar() const { return *mToolbar; }
    bool HistoryDirty() const { return mHistoryDirty; }
    // Lays the toolbar, the splitter and the split position out again.
    void Relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    cAppCore& mCore;
    IAsker& mAsker;
    PathAsker mPathAsker;
    CZelToolbar* mToolbar = nullptr;
    CReportContainerWnd* mCurrent = nullptr;
    CReportContainerWnd* mHistory = nullptr;
    CSSplitter* mSplitter = nullptr;
    std::map<int, CStatusLogRow*> mHistoryRows;  // rows owned by the History report
    bool mHistoryDirty = false;
    std::mutex mQueueMutex;
    std::vector<Fennick::StatusEvent> mQueued;  // guarded by mQueueMutex
    std::atomic<bool> mQueuedFlag{false};
};
