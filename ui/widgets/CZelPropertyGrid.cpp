/*
 * Shows a tree of property items as captions and values with in-place editing, built on QTreeView.
 * The grid owns an invisible root item; the model exposes the items below it, and each index
 * carries a raw item pointer that ItemAt reads back. Rows are painted by the paint manager through
 * drawRow, while the delegate only measures rows and handles editors. Edits from an editor or a
 * check box click end in ItemEdited, which updates the view and then emits ValueChanged. Code that
 * rebuilds the items can hold a RefillScope to keep the selection and scroll position.
 */
#include "ui/widgets/CZelPropertyGrid.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <functional>

// The grid's items as a one-column tree model.
class CZelPropertyGridModel : public QAbstractItemModel {
public:
    explicit CZelPropertyGridModel(CZelPropertyGrid& grid) : QAbstractItemModel(&grid), mGrid(grid) {}

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        const CZelPropertyGridItem* owner = parent.isValid() ? CZelPropertyGrid::ItemAt(parent) : mGrid.mRoot.get();
        CZelPropertyGridItem* child = column == 0 ? owner->Child(row) : nullptr;
        // The item pointer stored in the index must outlive it, which is why items are added and
        // cleared only between the model's begin and end calls. A null child gives an invalid
        // index.
        return child ? createIndex(row, 0, child) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex& child) const override {
        const CZelPropertyGridItem* item = CZelPropertyGrid::ItemAt(child);
        // Items directly below the root report no parent, so the root never appears in the view.
        if (!item || item->Parent() == mGrid.mRoot.get()) return {};
        return createIndex(item->Parent()->Row(), 0, item->Parent());
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        const CZelPropertyGridItem* owner = parent.isValid() ? CZelPropertyGrid::ItemAt(parent) : mGrid.mRoot.get();
        return owner->ChildCount();
    }
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        const CZelPropertyGridItem* item = CZelPropertyGrid::ItemAt(index);
        if (!item) return {};
        if (role == Qt::DisplayRole) return item->Caption();
        if (role == Qt::EditRole) return item->ValueText();
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const CZelPropertyGridItem* item = CZelPropertyGrid::ItemAt(index);
        if (!item) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        using Kind = CZelPropertyGridItem::Kind;
        // Check items toggle on a mouse press and Button items only emit a signal, so neither
        // opens an editor.
        if (!item->IsReadOnly() && item->GetKind() != Kind::Check && item->GetKind() != Kind::Button) f |= Qt::ItemIsEditable;
        return f;
    }
    void Insert(CZelPropertyGridItem* parent, std::unique_ptr<CZelPropertyGridItem> item) {
        const int row = parent->ChildCount();
        // The view must hear of the new row before the list changes. New items go last, so the row
        // is the old child count: the fourth child gets row 3.
        beginInsertRows(parent == mGrid.mRoot.get() ? QModelIndex() : mGrid.IndexOf(parent), row, row);
        item->mParent = parent;
        parent->mChildren.push_back(std::move(item));
        endInsertRows();
    }
    void Clear() {
        // A full reset makes the view drop its indexes, whose item pointers die in the next step.
        // Pointers returned by AddItem become invalid too.
        beginResetModel();
        mGrid.mRoot->mChildren.clear();
        endResetModel();
    }
    void Changed(const CZelPropertyGridItem* item) {
        const QModelIndex index = mGrid.IndexOf(item);
        emit dataChanged(index, index);
    }

private:
    CZelPropertyGrid& mGrid;
};

// Supplies row heights and editors. The editor type follows the item's kind, and setEditorData and
// setModelData tell the editors apart by casting, so a new editor type needs a branch in both.
class PropertyGridDelegate : public QStyledItemDelegate {
public:
    explicit PropertyGridDelegate(CZelPropertyGrid& grid) : QStyledItemDelegate(&grid), mGrid(grid) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CZelPropertyGridItem* item = CZelPropertyGrid::ItemAt(index);
        return {option.rect.width(), item ? mGrid.PaintManager().MeasureItem(*item) : 25};
    }
    // Left empty because CZelPropertyGrid::drawRow paints the whole row.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const CZelPropertyGridItem* item = CZelPropertyGrid::ItemAt(index);
        if (!item || item->IsReadOnly()) return nullptr;
        using Kind = CZelPropertyGridItem::Kind;
        QWidget* editor = nullptr;
        switch (item->GetKind()) {
            case Kind::Choice: {
                auto* combo = new QComboBox(parent);
                // The value is stored as item data, so the selection is found by value and does
                // not depend on the order or text of the choices.
                for (const auto& choice : item->Choices()) combo->addItem(choice.text, choice.value);
                editor = combo;
                break;
            }
            case Kind::MultiLine: editor = new QPlainTextEdit(parent); break;
            case Kind::Number: {
                auto* line = new QLineEdit(parent);
                auto* validator = new QDoubleValidator(line);
                // The C locale makes the decimal separator a point whatever the user's language,
                // so 1.5 is accepted everywhere.
                validator->setLocale(QLocale::c());
                line->setValidator(validator);
                editor = line;
                break;
            }
            default: editor = new QLineEdit(parent); break;
        }
        // Makes the editor opaque, so the value painted in the row below does not show through.
        editor->setAutoFillBackground(true);
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const CZelPropertyGridItem* item = CZelPropertyGrid::ItemAt(index);
        // A value missing from the choices gives index -1 and an empty selection; setModelData
        // then leaves the item's value alone.
        if (auto* combo = qobject_cast<QComboBox*>(editor)) combo->setCurrentIndex(combo->findData(item->ChoiceValue()));
        else if (auto* text = qobject_cast<QPlainTextEdit*>(editor)) text->setPlainText(item->ValueText());
        else if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(item->ValueText());
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        CZelPropertyGridItem* item = CZelPropertyGrid::ItemAt(index);
        if (!item || item->IsReadOnly()) return;
        // The text is compared before and after, so closing an editor without a change emits no
        // ValueChanged.
        const QString before = item->ValueText();
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            if (combo->currentIndex() >= 0) item->SetChoiceValue(combo->currentData().toInt());
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(editor)) {
            item->SetValueText(text->toPlainText());
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            item->SetValueText(line->text());
        }
        if (item->ValueText() != before) mGrid.ItemEdited(item);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CZelPropertyGridItem* item = CZelPropertyGrid::ItemAt(index);
        QRect value = option.rect;
        // Starts two pixels right of the divider: with the row at 0 and the divider at 100, that
        // is 102. The paint manager may then narrow the area before the last insets are applied.
        value.setLeft(option.rect.left() + mGrid.DividerPosition() + 2);
        value = mGrid.PaintManager().AdjustValueRect(*item, value);
        value.setLeft(value.left() + 2);
        value.setBottom(value.bottom() - 2);
        editor->setGeometry(value);
    }

private:
    CZelPropertyGrid& mGrid;
};

CZelPropertyGrid::CZelPropertyGrid(QWidget* parent)
    : QTreeView(parent),
      mRoot(std::make_unique<CZelPropertyGridItem>(CZelPropertyGridItem::Kind::Category, QString())),
      mModel(new CZelPropertyGridModel(*this)) {
    mPaintManager = std::make_unique<CZelPropertyGridPaintManager>(*this);
    setModel(mModel);
    setItemDelegate(new PropertyGridDelegate(*this));
    setHeaderHidden(true);
    setIndentation(0);
    setRootIsDecorated(false);
    // Heights come from MeasureItem for each item, so the view may not assume that one row's
    // height fits all.
    setUniformRowHeights(false);
    // The mouse press handler already opens and closes rows; a double-click would toggle them a
    // second time.
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // With CurrentChanged, making an item current opens its editor at once. RefillScope has to
    // switch this off while it restores the selection.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setFrameShape(QFrame::NoFrame);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, mPaintManager->GetColors().itemBack);
    setPalette(palette);
    // Keeps the items' flags in step when the view itself expands or collapses a row, for example
    // from the keyboard.
    connect(this, &QTreeView::expanded, this, [](const QModelIndex& index) { ItemAt(index)->SetExpanded(true); });
    connect(this, &QTreeView::collapsed, this, [](const QModelIndex& index) { ItemAt(index)->SetExpanded(false); });
}

CZelPropertyGrid::~CZelPropertyGrid() = default;

CZelPropertyGridItem* CZelPropertyGrid::AddCategory(const QString& caption, CZelPropertyGridItem* parent) {
    return AddItem(CZelPropertyGridItem::Kind::Category, caption, parent);
}

// A null parent adds the item at the top level. The tree owns the item and the returned pointer is
// good until RemoveAll. The item's expanded flag reaches the view through Refresh or
// SetItemExpanded, not here.
CZelPropertyGridItem* CZelPropertyGrid::AddItem(CZelPropertyGridItem::Kind kind, const QString& caption,
                                                CZelPropertyGridItem* parent) {
    auto item = std::make_unique<CZelPropertyGridItem>(kind, caption);
    CZelPropertyGridItem* raw = item.get();
    mModel->Insert(parent ? parent : mRoot.get(), std::move(item));
    return raw;
}

void CZelPropertyGrid::RemoveAll() { mModel->Clear(); }

// Builds the index from the top down by recursion; the root has no parent and ends it with an
// invalid index. The third child of the second category becomes index(2, 0, index(1, 0)).
QModelIndex CZelPropertyGrid::IndexOf(const CZelPropertyGridItem* item) const {
    if (!item || !item->Parent()) return {};
    return mModel->index(item->Row(), 0, IndexOf(item->Parent()));
}

CZelPropertyGridItem* CZelPropertyGrid::ItemAt(const QModelIndex& index) {
    return index.isValid() ? static_cast<CZelPropertyGridItem*>(index.internalPointer()) : nullptr;
}

void CZelPropertyGrid::SetItemExpanded(CZelPropertyGridItem* item, bool expanded) {
    if (!item) return;
    item->SetExpanded(expanded);
    setExpanded(IndexOf(item), expanded);
    viewport()->update();
}

void CZelPropertyGrid::Refresh() {
    // Items keep their own expanded flags; the view follows them.
    std::function<void(const CZelPropertyGridItem&)> walk = [&](const CZelPropertyGridItem& parent) {
        for (int i = 0; i < parent.ChildCount(); ++i) {
            const CZelPropertyGridItem* child = parent.Child(i);
            if (child->HasChildren()) setExpanded(IndexOf(child), child->IsExpanded());
            walk(*child);
        }
    };
    walk(*mRoot);
    viewport()->update();
}

void CZelPropertyGrid::SetPaintManager(std::unique_ptr<CZelPropertyGridPaintManager> manager) {
    // Null is refused so that the painting and measuring code can use mPaintManager without
    // checking it.
    if (!manager) return;
    mPaintManager = std::move(manager);
    // Row heights come from the paint manager, so a new one needs a new layout and not just a
    // repaint.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void CZelPropertyGrid::SetDividerRatio(double ratio) {
    mDividerRatio = std::clamp(ratio, 0.0, 1.0);
    viewport()->update();
}

// Computed from the current width on each call, so the divider keeps its share when the grid is
// resized: 400 pixels at a ratio of 0.25 give 100.
int CZelPropertyGrid::DividerPosition() const { return static_cast<int>(viewport()->width() * mDividerRatio); }

void CZelPropertyGrid::SetHideSelectionWhenUnfocused(bool hide) {
    mHideSelection = hide;
    viewport()->update();
}

void CZelPropertyGrid::SetShowInplaceButtonsAlways(bool show) {
    mShowButtons = show;
    viewport()->update();
}

bool CZelPropertyGrid::HasFocusWithin() const {
    const QWidget* focus = QApplication::focusWidget();
    // An open editor is a descendant of the grid, so the row still counts as focused while its
    // value is being edited.
    return focus && (focus == this || isAncestorOf(focus));
}

CZelPropertyGrid::RefillScope::RefillScope(CZelPropertyGrid& grid) : mGrid(grid) {
    // The path is kept as captions because the items may be destroyed before the scope ends.
    // Prepending puts the outermost caption first, and the root is left out.
    for (const CZelPropertyGridItem* item = grid.SelectedItem(); item && item->Parent(); item = item->Parent())
        mPath.prepend(item->Caption());
    mScroll = grid.verticalScrollBar()->value();
    // No half-filled state is painted between here and the end of the scope.
    grid.setUpdatesEnabled(false);
}

CZelPropertyGrid::RefillScope::~RefillScope() {
    const CZelPropertyGridItem* parent = mGrid.mRoot.get();
    CZelPropertyGridItem* found = nullptr;
    for (const QString& caption : mPath) {
        // Each caption is looked up among the children of the previous match, and the first of
        // several equal captions wins. If one is missing, parent becomes null, the remaining steps
        // find nothing and no selection is restored.
        found = nullptr;
        for (int i = 0; parent && i < parent->ChildCount() && !found; ++i)
            if (parent->Child(i)->Caption() == caption) found = parent->Child(i);
        parent = found;
    }
    if (found) {
        const EditTriggers triggers = mGrid.editTriggers();
        // Selecting makes the item current, which would otherwise open an editor after each
        // refill.
        mGrid.setEditTriggers(NoEditTriggers);
        mGrid.SelectItem(found);
        mGrid.setEditTriggers(triggers);
    }
    // The scroll range follows the new rows once they are laid out.
    mGrid.executeDelayedItemsLayout();
    mGrid.updateGeometries();
    // Set after the selection, which may itself scroll the item into view. The scroll bar limits
    // the value to its range, so a shorter list ends at its last position.
    mGrid.verticalScrollBar()->setValue(mScroll);
    mGrid.setUpdatesEnabled(true);
}

CZelPropertyGridItem* CZelPropertyGrid::SelectedItem() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : ItemAt(rows.first());
}

void CZelPropertyGrid::SelectItem(CZelPropertyGridItem* item) {
    const QModelIndex index = IndexOf(item);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

QRect CZelPropertyGrid::ItemRect(const CZelPropertyGridItem* item) const {
    // The rectangle is widened to the full viewport because rows are painted and hit-tested across
    // their whole width.
    QRect r = visualRect(IndexOf(item));
    r.setLeft(0);
    r.setWidth(viewport()->width());
    return r;
}

void CZelPropertyGrid::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CZelPropertyGridItem* item = ItemAt(index);
    if (!item) return;
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    // The row is focused only if it is current and the focus lies in the grid or one of its
    // children.
    const bool focused = index == currentIndex() && HasFocusWithin();
    mPaintManager->DrawItem(*painter, *item, row, selectionModel()->isSelected(index), focused);
}

void CZelPropertyGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    CZelPropertyGridItem* item = ItemAt(index);
    if (item && event->button() == Qt::LeftButton) {
        const QRect row = ItemRect(item);
        // A click on a category row or an expand box opens or closes it.
        const bool onCaption = at.x() < DividerPosition();
        // Checked before the expand test, since a press anywhere else on a category with children
        // toggles it.
        if (item->IsCategory() && mPaintManager->InplaceButtonRect(*item, row).contains(at)) {
            SelectItem(item);
            emit ButtonClicked(item);
            // Nothing touches the item after the signal, because a connected slot may refill the
            // grid and destroy it.
            return;
        }
        // For items that are not categories the expand area reaches one 14-pixel step past the
        // indent: x below 14 at indent 0, below 42 at indent 2.
        if (item->HasChildren() && (item->IsCategory() || (onCaption && at.x() < item->Indent() * 14 + 14))) {
            SetItemExpanded(item, !isExpanded(index));
            SelectItem(item);
            return;
        }
        if (!item->IsReadOnly() && !onCaption) {
            // A press anywhere right of the divider toggles the check, without opening an editor.
            if (item->GetKind() == CZelPropertyGridItem::Kind::Check) {
                SelectItem(item);
                item->SetChecked(!item->Checked());
                ItemEdited(item);
                return;
            }
            if (item->HasInplaceButton() && mPaintManager->InplaceButtonRect(*item, row).contains(at)) {
                SelectItem(item);
                emit ButtonClicked(item);
                return;
            }
        }
    }
    // Everything else goes to the tree view, which selects the row and may start an editor.
    QTreeView::mousePressEvent(event);
}

void CZelPropertyGrid::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    // drawRow depends on where the focus is, so gaining or losing it needs a repaint.
    viewport()->update();
}

void CZelPropertyGrid::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

namespace {

// The caption cell of a row: left of the divider.
QRect PropertyGridCaptionCell(const CZelPropertyGrid& grid, const QRect& row) {
    return QRect(row.left(), row.top(), grid.DividerPosition(), row.height());
}

}  // namespace

bool CZelPropertyGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const CZelPropertyGridItem* item = ItemAt(indexAt(help->pos()));
        if (item && !item->IsCategory() && help->pos().x() < DividerPosition()) {
            const QRect cell = PropertyGridCaptionCell(*this, ItemRect(item));
            // A tip appears only for a caption that is cut off. Passing the cell makes Qt hide the
            // tip once the pointer leaves it.
            if (!mPaintManager->CaptionFits(*item, cell)) {
                QToolTip::showText(help->globalPos(), item->Caption(), viewport(), cell);
                return true;
            }
        }
        QToolTip::hideText();
        // Ignoring the event while returning true shows no tip and keeps the base class from
        // handling the request.
        event->ignore();
        return true;
    }
    return QTreeView::viewportEvent(event);
}

// The signal comes last, so slots see an updated model and may remove the item, which is not used
// afterwards.
void CZelPropertyGrid::ItemEdited(CZelPropertyGridItem* item) {
    mModel->Changed(item);
    viewport()->update();
    emit ValueChanged(item);
}
