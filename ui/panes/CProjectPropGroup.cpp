/*
 * Builds and lays out the lower pane and mirrors the scene's selection in its two marker reports.
 * ShowPages swaps the tabs, and Relayout places the children from the pane's size, the row counts
 * and mMode, so it has to run again when one of these changes. mSyncing marks row selection that
 * is changed by code here and not by the user. mMap1 and mMap2 lead from a node's ID to its row in
 * report 1 or 2 and have to be emptied together with the reports.
 */
#include "ui/panes/CProjectPropGroup.h"

#include "app/core/cAppCore.h"
#include "mocapcore/INode.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "ui/panes/CProjectMarkerReport.h"
#include "ui/panes/CProjectPanel.h"
#include "ui/panes/CProjectRecords.h"
#include "ui/panes/CScrollWnd.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridPaintManager.h"
#include "ui/widgets/CZelReportControl.h"
#include "ui/widgets/CZelTabBaseTheme.h"
#include "ui/widgets/CZelTabView.h"

#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>

#include <QScopedValueRollback>

#include <algorithm>

namespace {

CZelReportControl* MakeMarkerReport(QWidget* parent, CProjectPropGroup* owner, int id) {
    auto* report = new CProjectMarkerReport(*owner, parent);
    report->setObjectName(QString::number(id));
    // The paint manager asks the pane itself, whose GetRowHeight answers 18. Relayout reckons with
    // the same 18 pixels a row, so change both together.
    report->SetPaintManager(std::make_unique<CXTPCustomDrawReportPaintManager>(owner));
    report->Model().SetHeaders({QStringLiteral("Name"), QString()});
    report->setColumnWidth(0, 80);
    report->setColumnWidth(1, 30);
    // A stretched last section would override the fixed 30 pixels of column 1. The name column
    // takes the rest instead: 170 in a viewport 200 wide.
    report->header()->setStretchLastSection(false);
    report->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    report->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    report->setHeaderHidden(true);
    return report;
}

// The five-pixel rule between the markers view's two lists: dark, darker,
// light, darker, dark from left to right.
class MarkerListSeparator : public QWidget {
public:
    explicit MarkerListSeparator(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("markerListSeparator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // QColor ignores the alpha bits of a QRgb, so these values without alpha still paint
        // opaque.
        static const QRgb kColumns[CProjectPropGroup::kSeparatorWidth] = {0x3C3C3C, 0x323232, 0x6E6E6E, 0x323232,
                                                                          0x3C3C3C};
        QPainter painter(this);
        for (int x = 0; x < CProjectPropGroup::kSeparatorWidth; ++x)
            painter.fillRect(x, 0, 1, height(), QColor(kColumns[x]));
    }
};

}  // namespace

CProjectPropGroup::CProjectPropGroup(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PropGroup"));
    mCaption = new CGradientLabel(QStringLiteral("Properties"), this);
    mCaption->setObjectName(QStringLiteral("PropGroupLabel"));
    mCaption->SetFont(QStringLiteral("Arial"), 100, 400);
    mCaption->SetTextColor(Qt::white);
    mTabs = new CZelTabView(this);
    mTabs->setObjectName(QString::number(kTabViewId));
    mTabs->SetTheme(std::make_unique<CZelTabBaseTheme>());
    mGrid = new CZelPropertyGrid(this);
    mScroll = new CScrollWnd(this);
    mReport1 = MakeMarkerReport(mScroll->Viewport(), this, kIdentifiedReport);
    mReport2 = MakeMarkerReport(mScroll->Viewport(), this, kUnidentifiedReport);
    // Under the reports: the second list covers its last column.
    mSeparator = new MarkerListSeparator(mScroll->Viewport());
    mSeparator->lower();
    mTabs->AddView(QStringLiteral("Properties"), mGrid);
    mTabs->AddView(QStringLiteral("Markers"), mScroll);
    mTabs->SetCurrentView(0);
    // Relayout touches the reports, the scroll window and the separator, so it is connected after
    // they all exist.
    connect(mTabs, &QTabWidget::currentChanged, this, [this] { Relayout(); });
    mMenu = new QMenu(this);
    mDragToken = QRandomGenerator::global()->generate64();
    for (CZelReportControl* report : {mReport1, mReport2}) {
        report->installEventFilter(this);
        connect(report->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { OnMarkerSelectionChanged(); });
        // The signal carries a range, of which the top left cell is passed on. The cast gives null
        // for a row that is no CProjectRecord.
        connect(&report->Model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& index) {
            OnMarkerValueChanged(dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(index)), index.column());
        });
    }
}

CProjectPropGroup::~CProjectPropGroup() = default;

// Signals of the tab view are blocked while pages go and come, so currentChanged does not start a
// Relayout on a half-filled view; the call at the end does it once.
void CProjectPropGroup::ShowPages(const QString& caption, bool withGrid, const QString& markerPage) {
    mCaption->SetText(caption);
    // The pages are re-added in their order; the widgets stay this pane's.
    const QSignalBlocker block(mTabs);
    while (mTabs->count() > 0) mTabs->removeTab(0);
    if (withGrid) mTabs->AddView(QStringLiteral("Properties"), mGrid);
    if (!markerPage.isEmpty()) mTabs->AddView(markerPage, mScroll);
    mGrid->setVisible(withGrid);
    mScroll->setVisible(!markerPage.isEmpty());
    mTabs->SetCurrentView(0);
    Relayout();
}

QStringList CProjectPropGroup::PageNames() const {
    QStringList names;
    for (int i = 0; i < mTabs->count(); ++i) names << mTabs->tabText(i);
    return names;
}

// The selection goes first, while its rows still exist, and the maps last, since they hold plain
// pointers to the removed records. The rollback puts mSyncing back to its former value, so nested
// use works.
void CProjectPropGroup::ClearMarkerReports() {
    const QScopedValueRollback<bool> syncing(mSyncing, true);
    mReport1->clearSelection();
    mReport2->clearSelection();
    mReport1->Model().RemoveAll();
    mReport2->Model().RemoveAll();
    mMap1.clear();
    mMap2.clear();
}

void CProjectPropGroup::RefreshMarkerRows() {
    for (CZelReportControl* report : {mReport1, mReport2}) {
        const CZelReportRecord& root = report->Model().Root();
        for (int i = 0; i < root.ChildCount(); ++i) {
            if (auto* record = dynamic_cast<CProjectRecord*>(root.Child(i))) record->Update();
        }
        report->viewport()->update();
    }
}

void CProjectPropGroup::SyncMarkerSelection() {
    // isVisibleTo is false when the marker page is hidden or another tab is in front; the rows
    // then keep their old selection.
    if (!mReport1->isVisibleTo(this) || !mOwner) return;
    const QScopedValueRollback<bool> syncing(mSyncing, true);
    mReport1->clearSelection();
    mReport2->clearSelection();
    MoCapCore::Take* take = mOwner->mCore.TakeManager()->CurrentTake();
    if (!take || !take->GetScene()) return;
    // Nodes listed in neither map are skipped. Select adds to the rows already chosen, and the
    // view ends up scrolled to the last match.
    for (MoCapCore::INode* node : take->GetScene()->SelectedNodes()) {
        CZelReportControl* report = mReport1;
        auto it = mMap1.find(node->ID());
        if (it == mMap1.end()) {
            it = mMap2.find(node->ID());
            if (it == mMap2.end()) continue;
            report = mReport2;
        }
        const QModelIndex index = report->Model().IndexOf(it->second);
        report->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        report->scrollTo(index);
    }
}

void CProjectPropGroup::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

void CProjectPropGroup::Relayout() {
    const int W = width();
    const int H = height();
    mCaption->setGeometry(0, 2, W, 26);
    mCaption->show();
    mTabs->setGeometry(0, 28, W, std::max(0, H - 28));
    // An empty second list is shown in label view alone.
    const bool showReport2 = mReport2->Model().Root().ChildCount() > 0 || mMode == kLabelView;
    mReport2->setVisible(showReport2);
    const int A = std::max(0, H - 28 - 24);
    const int rows1 = mReport1->Model().Root().ChildCount();
    const int rows2 = mReport2->Model().Root().ChildCount();
    // C is the height of the taller list, but at least A. With H = 300, A is 248; 15 rows need 20
    // + 18 * 15 = 290, so C is 290.
    const int C = std::max({A, 20 + 18 * rows1, 20 + 18 * rows2});
    // The viewport can still have no width before its first layout; the pane's width stands in.
    const int viewportWidth = mScroll->Viewport()->width() > 0 ? mScroll->Viewport()->width() : W;
    if (mMode == kLabelView) {
        mScroll->SetDisplaySize(viewportWidth, 0);
        mReport1->setGeometry(0, 0, (viewportWidth - 4) / 2, A);
        mReport2->setGeometry((viewportWidth - 4) / 2 + 4, 0, viewportWidth - ((viewportWidth - 4) / 2 + 4), A);
    } else {
        // Content taller than the scroll window costs the reports 16 pixels. A viewport of 316
        // gives U = 300: report 1 is 148 wide, report 2 starts at 152 and is 148 wide. Both keep
        // their current y, so a relayout does not shift them vertically.
        const int U = mScroll->height() < C - 10 ? viewportWidth - 16 : viewportWidth;
        if (showReport2) {
            mReport1->setGeometry(0, mReport1->y(), (U - 4) / 2, C);
            mReport2->setGeometry((U - 4) / 2 + 4, mReport2->y(), U - (U - 4) / 2 - 4, C);
        } else {
            mReport1->setGeometry(0, mReport1->y(), U - 4, C);
        }
        mScroll->SetDisplaySize(viewportWidth, C - 10);
    }
    mSeparator->setVisible(showReport2);
    const QRect first = mReport1->geometry();
    // QRect::right() is left + width - 1. For a report 1 that is 148 wide the rule starts at 148,
    // and its fifth column, 152, lies under report 2.
    mSeparator->setGeometry(first.right() + 1, first.top(), kSeparatorWidth, first.height());
}

// Children paint after their parent, and the caption begins at y 2, on top of the second line.
void CProjectPropGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QColor(150, 150, 150));
    painter.drawLine(0, 1, width(), 1);
    painter.drawLine(0, 2, width(), 2);
}
