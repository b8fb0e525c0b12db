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

#include <QStringList>
#include <QWidget>

#include <map>

class CGradientLabel;
class CProjectMarkerRecord;
class CProjectPanel;
class CProjectRecord;
class CScrollWnd;
class CZelPropertyGrid;
class CZelPropertyGridItem;
class CZelReportControl;
class CZelTabView;

class CProjectPropGroup : public QWidget, public CustomDrawReportInterface {
    Q_OBJECT
public:
    enum : int { kTabViewId = 145, kIdentifiedReport = 136, kUnidentifiedReport = 137 };
    enum Mode : int { kAssetList = 0, kTwoColumns = 1, kLabelView = 2 };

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

    // ---- CustomDrawReportInterface ----
    int GetRowHeight(const QFontMetrics&, const CZelReportRecord&) override { return 18; }
    bool DrawItemCaption(QPainter&, const CZelReportDrawArgs&, const CZelReportItemMetrics&, int) override {
        return false;
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CProjectPanel* mOwner = nullptr;
    CGradientLabel* mCaption = nullptr;
    CZelTabView* mTabs = nullptr;
    CZelPropertyGrid* mGrid = nullptr;
    CScrollWnd* mScroll = nullptr;
    CZelReportControl* mReport1 = nullptr;
    CZelReportControl* mReport2 = nullptr;
    int mMode = kAssetList;
    std::map<MoCapCore::UID, CProjectMarkerRecord*> mMap1;
    std::map<MoCapCore::UID, CProjectMarkerRecord*> mMap2;
};
