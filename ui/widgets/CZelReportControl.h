#pragma once

// The program's report control: a multi-column tree list over a
// CZelReportModel whose rows, cells, expand glyphs and column headers the
// report paint manager draws (heights by record kind, no indentation, no tree
// lines, no grid lines). Captions are edited in place with CZelInPlaceEdit.
// Records are dragged within the list; a drop takes only the list's own
// records, and none while RejectDrops is set (the drag then shows the copy
// effect). GUI thread only.

#include "ui/widgets/CXTPCustomDrawReportPaintManager.h"
#include "ui/widgets/CZelReportModel.h"

#include <QSet>
#include <QTreeView>

#include <memory>

class QDrag;

// A pane that lays itself out again when its report's vertical scroll bar
// comes or goes (the camera pane).
class CZelReportOwnerPane {
public:
    virtual ~CZelReportOwnerPane() = default;
    // Re-runs the pane's layout for its current size.
    virtual void Relayout() = 0;
};

class CZelReportControl : public QTreeView {
    Q_OBJECT
public:
    explicit CZelReportControl(QWidget* parent = nullptr);
    ~CZelReportControl() override;

    // The drop effect of the second drag-completed notification of a drag,
    // which no drop produces.
    static constexpr int DragEndEffect = 10;

    CZelReportModel& Model() { return *mModel; }
    // Replaces the paint manager (the control owns it).
    void SetPaintManager(std::unique_ptr<CXTPCustomDrawReportPaintManager> manager);
    CXTPCustomDrawReportPaintManager& PaintManager() const { return *mPaintManager; }

    bool RejectDrops() const { return mRejectDrops; }
    void SetRejectDrops(bool reject) { mRejectDrops = reject; }
    bool NotifyDragEnd() const { return mNotifyDragEnd; }
    void SetNotifyDragEnd(bool notify) { mNotifyDragEnd = notify; }
    bool ScrollBarShown() const { return mScrollBarShown; }
    // On while assets are dragged (a drop adds a copy: the drag shows the
    // copy effect), off while rows are moved (the move effect).
    bool AssetDragMode() const { return mAssetDragMode; }
    void SetAssetDragMode(bool on) { mAssetDragMode = on; }

    // The left coordinate of the expand-button rectangle of the first column;
    // 4 selects the large glyphs.
    void SetExpandButtonLeft(int left);
    int ExpandButtonLeft() const { return mExpandButtonLeft; }

    // The sort order: the column the rows are sorted on (-1: none) and the
    // direction. Setting it sorts at once; a click on the header of a
    // sortable column sorts on it ascending, or flips the direction when the
    // rows are already sorted on it. No column is sortable by clicks until
    // told so.
    void SetSortOrder(int column, bool ascending);
    // No sort order: rows stay where they are until one is set again.
    void ClearSortOrder() { mSortColumn = -1; }
    int SortColumn() const { return mSortColumn; }
    bool SortAscending() const { return mSortAscending; }
    void SetColumnSortable(int column, bool sortable);
    bool ColumnSortable(int column) const { return mSortable.contains(column); }
    // Sorts the rows again by the sort order (after records were added or
    // their captions changed); nothing without a sort order.
    void Populate();

    // The expand glyph's rectangle in the row of `index`, in viewport
    // coordinates; empty for a record without children.
    QRect ExpandGlyphRect(const QModelIndex& index) const;

signals:
    // Asked before a drag of the selected records starts: set *refuse to
    // keep it from starting.
    void BeginDragQuery(const QList<CZelReportRecord*>& records, bool* refuse);
    // Asked for every record of a drop unless RejectDrops is set: set
    // *reject to refuse the record.
    void RecordDropQuery(CZelReportRecord* record, bool* reject);
    // Records the drop took, under `parent` (null: top level).
    void RecordsDropped(const QList<CZelReportRecord*>& records, CZelReportRecord* parent);
    // A drag this control started has ended with `dropEffect` (the Qt drop
    // action), and with DragEndEffect once more when NotifyDragEnd is set.
    void DragCompleted(int dropEffect);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Runs the drag and returns its result (a seam for tests: a real drag
    // runs its own event loop until the button is released).
    virtual Qt::DropAction ExecDrag(QDrag& drag, Qt::DropActions supportedActions);

private:
    void CheckLayout();
    void OnHeaderClicked(int column);

    CZelReportModel* mModel;
    std::unique_ptr<CXTPCustomDrawReportPaintManager> mPaintManager;
    bool mRejectDrops = false;
    bool mNotifyDragEnd = false;
    bool mAssetDragMode = false;
    int mLastWidth = 0;
    int mLastHeight = 0;
    bool mScrollBarShown = false;
    int mExpandButtonLeft = 0;
    int mSortColumn = -1;
    bool mSortAscending = true;
    QSet<int> mSortable;
};
