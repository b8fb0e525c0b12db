/*
 * Presents a record tree as a custom-drawn multi-column list and handles expanding, checking,
 * in-place editing, sorting and dragging. For painting, drawRow fills the row background once and
 * then lets the delegate paint each visible cell; delegate, header and row all fetch the paint
 * manager from the control at that moment, so a replaced manager takes effect with the next paint.
 * Glyph, check box, caption and editor positions derive from the expand-button offset, and drawing
 * and hit testing have to agree on them. A drag carries data made by the model, and the drop
 * resolves it through the same model before listeners are asked and rows move.
 */
#include "ui/widgets/CZelReportControl.h"

#include "ui/widgets/CZelInPlaceEdit.h"
#include "ui/widgets/CustomDrawReportInterface.h"

#include <QApplication>
#include <QDrag>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

// Where the caption of the first column starts: right of the expand glyph.
int TreeTextOffset(int expandButtonLeft) { return expandButtonLeft == 4 ? 4 + 6 + 12 + 4 : expandButtonLeft + 10 + 10 + 4; }

// Paints and measures cells through the control's paint manager and places the check box and the
// editor. It is a child of the control, so the reference it holds stays valid for its lifetime.
class ReportDelegate : public QStyledItemDelegate {
public:
    explicit ReportDelegate(CZelReportControl& control) : QStyledItemDelegate(&control), mControl(control) {}

    // The cell's content rectangle (moved by the record's offset) and where
    // its check box, image and caption start.
    QRect ContentRect(const QStyleOptionViewItem& option, const QModelIndex& index, QRect* cell) const {
        const CZelReportRecord* record = CZelReportModel::RecordAt(index);
        // The record may move the cell's content off its place in the row.
        const QPoint offset = record ? record->DrawOffset(index.column()) : QPoint();
        *cell = option.rect.translated(offset);
        // Plain columns keep a margin of 4 pixels on the left and 2 on the right.
        QRect textRect = cell->adjusted(4, 0, -2, 0);
        // In the first column this replaces the 4-pixel margin: the caption starts at 4 + 6 + 12 +
        // 4 = 26 for an expand-button left of 4, and at 0 + 10 + 10 + 4 = 24 for 0.
        if (index.column() == 0) textRect.setLeft(cell->left() + TreeTextOffset(mControl.ExpandButtonLeft()));
        return textRect;
    }

    // Shared by paint and editorEvent, so that clicks land where the box is drawn. The box is
    // centred in the row: at a height of 25 it starts (25 - 13) / 2 = 6 pixels down.
    QRect CheckBoxRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QRect cell;
        const QRect content = ContentRect(option, index, &cell);
        return QRect(content.left(), cell.top() + (cell.height() - 13) / 2, 13, 13);
    }

    // The check box answers clicks where it is drawn, and the space key.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const QVariant check = index.data(Qt::CheckStateRole);
        const Qt::ItemFlags flags = index.flags();
        // Returning false leaves the event to the view, which may then start its own editing.
        if (!check.isValid() || !(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled)) return false;
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || !CheckBoxRect(option, index).contains(mouse->position().toPoint()))
                return false;
            // A double-click on the box toggles nothing more.
            if (event->type() == QEvent::MouseButtonDblClick) return true;
            // A left release inside the box goes on to the toggle below; the press alone changes
            // nothing.
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
            break;
        }
        default: return false;
        }
        // Anything but Checked, a partial state included, becomes Checked. The result is false
        // when the record refuses the change in the model's setData.
        const int state = check.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        return model->setData(index, state, Qt::CheckStateRole);
    }

    // Lays the cell out from left to right: each part drawn moves the left edge of textRect, and
    // the caption gets what remains. A check box takes 17 pixels (13 for the box, 4 for the gap),
    // an image its width + 2.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CXTPCustomDrawReportPaintManager& manager = mControl.PaintManager();
        const CZelReportRecord* record = CZelReportModel::RecordAt(index);
        const bool selected = option.state & QStyle::State_Selected;
        QRect cellRect;
        QRect textRect = ContentRect(option, index, &cellRect);
        if (index.column() == 0) {
            if (record && record->ChildCount() > 0) {
                // Built from option.rect and not from cellRect: the glyph stays in its place when
                // the record offsets the cell's content, which is also where ExpandGlyphRect looks
                // for clicks.
                const QRect button(option.rect.left() + mControl.ExpandButtonLeft(), option.rect.top(),
                                   option.rect.width(), option.rect.height());
                manager.DrawCollapsedBitmap(painter, button,
                                            mControl.isExpanded(index) ? CXTPCustomDrawReportPaintManager::Expanded
                                                                       : CXTPCustomDrawReportPaintManager::Collapsed);
            }
        }
        // A check box and an icon of the record come before the caption.
        const QVariant check = index.data(Qt::CheckStateRole);
        if (check.isValid()) {
            QStyleOptionButton box;
            box.rect = CheckBoxRect(option, index);
            box.state = QStyle::State_Enabled | (check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
            QWidget* widget = const_cast<QWidget*>(option.widget);
            // An option without a widget falls back to the application's style.
            QStyle* style = widget ? widget->style() : QApplication::style();
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
            textRect.setLeft(textRect.left() + 17);
        }
        const QVariant decoration = index.data(Qt::DecorationRole);
        if (decoration.canConvert<QPixmap>()) {
            const QPixmap pixmap = decoration.value<QPixmap>();
            if (!pixmap.isNull()) {
                painter->drawPixmap(textRect.left(), cellRect.top() + (cellRect.height() - pixmap.height()) / 2,
                                    pixmap);
                textRect.setLeft(textRect.left() + pixmap.width() + 2);
            }
        }
        const QVariant foreground = index.data(Qt::ForegroundRole);
        const QVariant font = index.data(Qt::FontRole);
        // A font or colour supplied by the record wins, even on a selected row; the manager's
        // selected or normal text colour is used only when the record gives none.
        CZelReportDrawArgs args{record, index.column(), textRect, selected};
        CZelReportItemMetrics metrics{index.data(Qt::DisplayRole).toString(),
                                      font.isValid() ? font.value<QFont>() : option.font,
                                      foreground.isValid() ? foreground.value<QColor>()
                                      : selected           ? manager.SelectedTextColor()
                                                           : manager.TextColor()};
        manager.DrawItemCaption(*painter, args, metrics, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);
    }

    // Only the height comes from the manager, which gets the record and the viewport width; the
    // width stays the base delegate's. Heights may differ from row to row, so the view must not
    // use uniform row heights.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int height = mControl.PaintManager().GetRowHeight(option.fontMetrics, CZelReportModel::RecordAt(index),
                                                                 mControl.viewport()->width());
        return {QStyledItemDelegate::sizeHint(option, index).width(), height};
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        return new CZelInPlaceEdit(parent);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QRect r = option.rect;
        // The editor starts 2 pixels left of the caption's offset: at 24 for an expand-button left
        // of 4, where the offset is 26.
        if (index.column() == 0) r.setLeft(r.left() + TreeTextOffset(mControl.ExpandButtonLeft()) - 2);
        editor->setGeometry(r);
    }

private:
    CZelReportControl& mControl;
};

// Draws column headers with the control's paint manager instead of the widget style.
class ReportHeader : public QHeaderView {
public:
    explicit ReportHeader(CZelReportControl& control) : QHeaderView(Qt::Horizontal, &control), mControl(control) {}

protected:
    // The base implementation is not called, so nothing but the background and the caption
    // appears, not even a sort arrow.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        const CXTPCustomDrawReportPaintManager& manager = mControl.PaintManager();
        manager.DrawColumnHeaderBackground(*painter, rect);
        painter->save();
        painter->setPen(manager.HeaderTextColor());
        painter->drawText(rect.adjusted(6, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString());
        painter->restore();
    }
    void paintEvent(QPaintEvent* event) override {
        // The base call paints the sections and ends its own painter before the one below opens on
        // the same viewport.
        QHeaderView::paintEvent(event);
        // The room right of the last column gets the header gradient too.
        QPainter painter(viewport());
        // The right edge of the last section in viewport coordinates. With sections 300 wide in
        // total, no scrolling and a viewport of 500, the strip from 300 to 500 is filled.
        const int end = length() - offset();
        if (end < viewport()->width()) {
            mControl.PaintManager().DrawColumnHeaderBackground(
                painter, QRect(end, 0, viewport()->width() - end, viewport()->height()));
        }
    }

private:
    CZelReportControl& mControl;
};

}  // namespace

// The model, delegate and header are children of the control and die with it. The paint manager
// exists before the body runs because the palette is read from it here.
CZelReportControl::CZelReportControl(QWidget* parent)
    : QTreeView(parent),
      mModel(new CZelReportModel({}, this)),
      mPaintManager(std::make_unique<CXTPCustomDrawReportPaintManager>(nullptr)) {
    setModel(mModel);
    setItemDelegate(new ReportDelegate(*this));
    setHeader(new ReportHeader(*this));
    // Children are not indented and the view draws no branches; the delegate draws the expand
    // glyph itself.
    setIndentation(0);
    setRootIsDecorated(false);
    setItemsExpandable(true);
    setUniformRowHeights(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setFrameShape(QFrame::NoFrame);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, mPaintManager->BackgroundColor());
    palette.setColor(QPalette::Text, mPaintManager->TextColor());
    setPalette(palette);
    // The scroll bar's show and hide events reach eventFilter, which passes them to CheckLayout.
    verticalScrollBar()->installEventFilter(this);
    // A header created by hand does not emit sectionClicked until its sections are made clickable.
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &CZelReportControl::OnHeaderClicked);
}

CZelReportControl::~CZelReportControl() = default;

// A null manager is ignored, so PaintManager() can always dereference its pointer. The previous
// manager is destroyed here, and references taken from PaintManager() earlier become invalid.
void CZelReportControl::SetPaintManager(std::unique_ptr<CXTPCustomDrawReportPaintManager> manager) {
    if (!manager) return;
    mPaintManager = std::move(manager);
    // Row heights come from the manager: measure every row again.
    scheduleDelayedItemsLayout();
    viewport()->update();
    header()->viewport()->update();
}

void CZelReportControl::SetExpandButtonLeft(int left) {
    mExpandButtonLeft = left;
    viewport()->update();
}

// Every negative column is stored as -1, the value that Populate and OnHeaderClicked compare with.
void CZelReportControl::SetSortOrder(int column, bool ascending) {
    mSortColumn = column < 0 ? -1 : column;
    mSortAscending = ascending;
    Populate();
}

void CZelReportControl::SetColumnSortable(int column, bool sortable) {
    if (sortable) {
        mSortable.insert(column);
    } else {
        mSortable.remove(column);
    }
}

void CZelReportControl::Populate() {
    if (mSortColumn < 0) return;
    mModel->Sort(mSortColumn, mSortAscending);
    viewport()->update();
}

void CZelReportControl::OnHeaderClicked(int column) {
    if (!ColumnSortable(column)) return;
    // With the rows sorted ascending on column 2, a click on 2 turns them descending, and a click
    // on a sortable column 3 then sorts ascending on 3.
    SetSortOrder(column, column == mSortColumn ? !mSortAscending : true);
}

// Must match the spacing in TreeTextOffset. For a left of 4 the glyph starts at 4 + 6 = 10 and is
// 12 wide, ending 4 pixels before the caption at 26; for 0 it starts at 10 and is 10 wide, again 4
// pixels before the caption at 24. An invalid index yields an empty rectangle.
QRect CZelReportControl::ExpandGlyphRect(const QModelIndex& index) const {
    const QModelIndex first = index.sibling(index.row(), 0);
    const CZelReportRecord* record = CZelReportModel::RecordAt(first);
    if (!record || record->ChildCount() == 0) return {};
    const QRect cell = visualRect(first);
    const bool large = mExpandButtonLeft == 4;
    const int left = cell.left() + mExpandButtonLeft + (large ? 6 : 10);
    const int side = large ? 12 : 10;
    return QRect(left, cell.top() + (large ? 7 : 6), side, side);
}

// Replaces the base row drawing completely. The selection is read from column 0 and applied to the
// whole row, so background and cells cannot disagree.
void CZelReportControl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CZelReportRecord* record = CZelReportModel::RecordAt(index);
    const bool selected = selectionModel() && selectionModel()->isSelected(index.sibling(index.row(), 0));
    // The marked call of the row background: left coordinate -1.
    const int right = std::max(viewport()->width(), header()->length() - header()->offset());
    QRect row(-1, option.rect.top(), right + 1, option.rect.height());
    mPaintManager->FillRowBackground(*painter, record, selected, row);
    // Goes by visual position, so columns the user has moved are painted in the order shown.
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int column = header()->logicalIndex(visual);
        if (header()->isSectionHidden(column)) continue;
        QStyleOptionViewItem cell = option;
        cell.rect = QRect(columnViewportPosition(column), option.rect.top(), columnWidth(column), option.rect.height());
        // The delegate chooses its text colour from this flag, so it is set or cleared to match
        // the row background.
        cell.state = selected ? (option.state | QStyle::State_Selected) : (option.state & ~QStyle::State_Selected);
        itemDelegateForIndex(index)->paint(painter, cell, index.sibling(index.row(), column));
    }
}

void CZelReportControl::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    CheckLayout();
}

bool CZelReportControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        CheckLayout();
    }
    return QTreeView::eventFilter(watched, event);
}

// Runs after a resize and when the scroll bar comes or goes. A list scrolled down that grows from
// 200 to 300 pixels jumps to its top; one that shrinks keeps its position.
void CZelReportControl::CheckLayout() {
    // Asks whether the bar would show if the control did, so a hidden parent does not count as a
    // vanished bar.
    const bool shown = verticalScrollBar()->isVisibleTo(this);
    // A scrolled list that grows goes back to its top.
    if (shown && verticalScrollBar()->value() > 0 && height() > mLastHeight) verticalScrollBar()->setValue(0);
    if (shown != mScrollBarShown) {
        // The pane is looked for exactly two levels up; with another parent there, only the state
        // is recorded.
        QWidget* up = parentWidget() ? parentWidget()->parentWidget() : nullptr;
        if (auto* pane = dynamic_cast<CZelReportOwnerPane*>(up)) {
            // Set before Relayout, which may resize this control and so re-enter CheckLayout; the
            // updated flag keeps that inner call from asking for the same layout again.
            mScrollBarShown = shown;
            pane->Relayout();
        }
    }
    mLastWidth = width();
    mLastHeight = height();
    mScrollBarShown = shown;
}

void CZelReportControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        const QRect glyph = ExpandGlyphRect(index);
        // The clickable area is 3 pixels larger on each side, 18 by 18 for the 12-pixel glyph. The
        // press stops here, so toggling a row neither selects it nor starts a drag.
        if (!glyph.isEmpty() && glyph.adjusted(-3, -3, 3, 3).contains(event->position().toPoint())) {
            setExpanded(index.sibling(index.row(), 0), !isExpanded(index.sibling(index.row(), 0)));
            event->accept();
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

Qt::DropAction CZelReportControl::ExecDrag(QDrag& drag, Qt::DropActions supportedActions) {
    return drag.exec(supportedActions, Qt::MoveAction);
}

// The base version is not called: after a move it would remove the selected rows, while here
// dropEvent has already moved the records in the model.
void CZelReportControl::startDrag(Qt::DropActions supportedActions) {
    QModelIndexList rows;
    // The selection lists one index per column; keeping column 0 leaves one per row.
    for (const QModelIndex& index : selectedIndexes()) {
        if (index.column() == 0) rows.append(index);
    }
    if (rows.isEmpty()) return;
    QList<CZelReportRecord*> records;
    for (const QModelIndex& index : rows) records.append(CZelReportModel::RecordAt(index));
    bool refuse = false;
    // The answer comes back through a pointer to a local, so slots must be connected directly; a
    // queued one would run too late.
    emit BeginDragQuery(records, &refuse);
    if (refuse) return;
    QDrag drag(this);
    drag.setMimeData(mModel->mimeData(rows));
    // Blocks until the drag ends, so a drop on this list has been handled before DragCompleted is
    // emitted.
    const Qt::DropAction result = ExecDrag(drag, supportedActions);
    emit DragCompleted(static_cast<int>(result));
    // After a move, listeners thus get 2 (Qt::MoveAction) and then 10.
    if (mNotifyDragEnd) emit DragCompleted(DragEndEffect);
}

void CZelReportControl::dragEnterEvent(QDragEnterEvent* event) {
    // Enter and move decide alike.
    dragMoveEvent(event);
}

void CZelReportControl::dragMoveEvent(QDragMoveEvent* event) {
    // Data from another source, or naming no record still in this model, gives an empty list and
    // is refused.
    if (mModel->RecordsIn(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    if (mRejectDrops) {
        // Shown as a copy: the list takes nothing.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->acceptProposedAction();
}

// Handled without the base class. While drops are rejected no listener is asked and the accepted
// list stays empty, so the event is ignored.
void CZelReportControl::dropEvent(QDropEvent* event) {
    const QList<CZelReportRecord*> dragged = mModel->RecordsIn(event->mimeData());
    QList<CZelReportRecord*> accepted;
    if (!mRejectDrops) {
        for (CZelReportRecord* record : dragged) {
            bool reject = false;
            emit RecordDropQuery(record, &reject);
            if (!reject) accepted.append(record);
        }
    }
    if (accepted.isEmpty()) {
        event->ignore();
        return;
    }
    // A drop on the empty area has no target, which moves the records to the top level; -1 appends
    // them after the existing children.
    CZelReportRecord* target = CZelReportModel::RecordAt(indexAt(event->position().toPoint()));
    const QList<CZelReportRecord*> moved = mModel->MoveRecords(accepted, target, -1);
    // The target's index is taken after the move, because removing rows may have shifted it.
    if (target) expand(mModel->IndexOf(target));
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The list can be empty although records were accepted, for example when a record is dropped
    // on itself.
    if (!moved.isEmpty()) emit RecordsDropped(moved, target);
}
