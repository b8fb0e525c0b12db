#pragma once

// The lower pane of the project panel: a caption, and a tab view with the
// property grid ("Properties") and the markers page (the scroll window that
// holds the identified and the unidentified marker reports). The panel's
// property pages choose the pages and fill the grid; the markers view lists
// the markers or labels of the single selected project record.
//
// GUI thread only.

#include "mocapcore/UID.h"
#include "ui/widgets/CustomDrawReportInterface.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <map>

class QMenu;
class QMimeData;
class CGradientLabel;
class CProjectMarkerRecord;
class CProjectPanel;
class CProjectRecord;
class CScrollWnd;
class CZelPropertyGrid;
class CZelPropertyGridItem;
class CZelReportControl;
class CZelTabView;
namespace MoCapCore {
class INode;
}

class CProjectPropGroup : public QWidget, public CustomDrawReportInterface {
    Q_OBJECT
public:
    enum : int { kTabViewId = 145, kIdentifiedReport = 136, kUnidentifiedReport = 137 };
    enum Mode : int { kAssetList = 0, kTwoColumns = 1, kLabelView = 2 };
    // The markers view's context-menu commands.
    enum : int { kAddMarkerCommand = 163, kRemoveMarkerCommand = 164, kLabelViewCommand = 165 };
    // The private drag format of marker rows: the pane's token.
    static constexpr const char* kMarkerDragMimeType = "application/x-tarvex-marker-records";
    // The rule drawn right of report 1 while report 2 shows, in pixels.
    static constexpr int kSeparatorWidth = 5;

    explicit CProjectPropGroup(QWidget* parent = nullptr);
    ~CProjectPropGroup() override;

    void SetOwner(CProjectPanel* owner) { mOwner = owner; }
    CProjectPanel* Owner() const { return mOwner; }

    CGradientLabel* Caption() const { return mCaption; }
    CZelTabView* Tabs() const { return mTabs; }
    CZelPropertyGrid* Grid() const { return mGrid; }
    CScrollWnd* MarkerPage() const { return mScroll; }
    CZelReportControl* Report1() const { return mReport1; }
    CZelReportControl* Report2() const { return mReport2; }
    int ViewMode() const { return mMode; }
    void SetViewMode(int mode) { mMode = mode; }

    // Sets the caption and the tab pages: "Properties" with the grid when
    // withGrid, then the markers page named markerPage unless it is empty.
    void ShowPages(const QString& caption, bool withGrid, const QString& markerPage);
    QStringList PageNames() const;

    // Empties both marker reports and their ID maps.
    void ClearMarkerReports();
    // Refreshes the state of every marker row.
    void RefreshMarkerRows();
    // Selects the rows of the current take's selected scene nodes.
    void SyncMarkerSelection();
    void Relayout();

    // ---- the markers view (CProjectMarkerView.cpp) ----
    // Fills the marker reports for record, or for the owner's single selected
    // record when record is null; nothing while a drag runs, without an owner
    // or without exactly one selected record.
    void RebuildMarkerView(CProjectRecord* record = nullptr);
    // Marker commands: a label "Marker" (or name) added to the selected marker
    // set and opened for editing; the selected rows' labels or markers
    // removed; the clipboard's names added as labels.
    void AddMarker();
    void AddMarkerNamed(const QString& name);
    void RemoveMarkers();
    void PasteMarkerNames();
    void PasteMarkerNamesFrom(const QString& text);
    // False for a null node; else whether an asset of the current take owns it.
    bool IsMarkerIdentified(const MoCapCore::INode* node) const;
    // The selected records of report 1, then those of report 2.
    QList<CProjectMarkerRecord*> SelectedMarkerRecords() const;
    // Report events (also reached by tests).
    void OnMarkerPress(CZelReportControl* report, bool ctrlHeld);
    void OnMarkerRelease();
    void OnMarkerSelectionChanged();
    void OnMarkerValueChanged(CProjectRecord* record, int column);
    void ShowMarkerContextMenu();
    void RunMarkerCommand(int id);
    // Labelling by drag and drop: begin (false refuses), the drop target
    // check, the drop (true when a marker was passed on) and the end.
    bool OnMarkerBeginDrag(const QList<CProjectRecord*>& records);
    bool OnMarkerDragOver(const CProjectRecord* target) const;
    bool OnMarkerDrop(CProjectRecord* target);
    void OnMarkerDragCompleted();
    bool IsDragging() const { return mDragging; }
    QMimeData* MakeMarkerDragData() const;
    bool IsOwnMarkerDrag(const QMimeData* mime) const;
    // Insert, Delete and Ctrl+V of the pane: true when consumed.
    bool HandleMarkerKey(int key, Qt::KeyboardModifiers modifiers);
    // The label index whose name opens for editing after the next rebuild.
    int PendingEdit() const { return mPendingEdit; }
    QMenu* MarkerMenu() const { return mMenu; }

    // ---- CustomDrawReportInterface ----
    int GetRowHeight(const QFontMetrics&, const CZelReportRecord&) override { return 18; }
    bool DrawItemCaption(QPainter&, const CZelReportDrawArgs&, const CZelReportItemMetrics&, int) override {
        return false;
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PresentMarkerView(bool showsMarkerData);
    void ApplyMarkerRowEdit(CProjectRecord* record, const QString& text);
    CProjectRecord* SingleProjectRecord() const;

    CProjectPanel* mOwner = nullptr;
    CGradientLabel* mCaption = nullptr;
    CZelTabView* mTabs = nullptr;
    CZelPropertyGrid* mGrid = nullptr;
    CScrollWnd* mScroll = nullptr;
    CZelReportControl* mReport1 = nullptr;
    CZelReportControl* mReport2 = nullptr;
    QWidget* mSeparator = nullptr;  // between the reports, while both show
    int mMode = kAssetList;
    std::map<MoCapCore::UID, CProjectMarkerRecord*> mMap1;
    std::map<MoCapCore::UID, CProjectMarkerRecord*> mMap2;
    bool mDragging = false;
    bool mSyncing = false;
    bool mApplyingEdit = false;
    int mPendingEdit = -1;
    QMenu* mMenu = nullptr;
    quint64 mDragToken = 0;
};
