#pragma once

// The program's property grid: categories and value rows in a tree, captions
// left of the divider, values right of it, drawn by its
// CZelPropertyGridPaintManager. A value is edited in place (text and number
// rows in a line edit, multi-line rows in a text edit, choices in a list,
// checks by a click); read-only rows are not edited. GUI thread only.

#include "ui/widgets/CZelPropertyGridItem.h"
#include "ui/widgets/CZelPropertyGridPaintManager.h"

#include <QStringList>
#include <QTreeView>

#include <memory>

class CZelPropertyGridModel;

class CZelPropertyGrid : public QTreeView {
    Q_OBJECT
public:
    explicit CZelPropertyGrid(QWidget* parent = nullptr);
    ~CZelPropertyGrid() override;

    // Appends a category (parent null: top level) or a row, returning it.
    CZelPropertyGridItem* AddCategory(const QString& caption, CZelPropertyGridItem* parent = nullptr);
    CZelPropertyGridItem* AddItem(CZelPropertyGridItem::Kind kind, const QString& caption, CZelPropertyGridItem* parent);
    void RemoveAll();
    const CZelPropertyGridItem& Root() const { return *mRoot; }
    QModelIndex IndexOf(const CZelPropertyGridItem* item) const;
    static CZelPropertyGridItem* ItemAt(const QModelIndex& index);
    // Shows or hides the children of `item`, keeping the item's flag true.
    void SetItemExpanded(CZelPropertyGridItem* item, bool expanded);
    // Repaints after items were changed from outside.
    void Refresh();

    CZelPropertyGridPaintManager& PaintManager() const { return *mPaintManager; }
    void SetPaintManager(std::unique_ptr<CZelPropertyGridPaintManager> manager);

    // The divider between captions and values as a share of the width.
    void SetDividerRatio(double ratio);
    int DividerPosition() const;
    bool HideSelectionWhenUnfocused() const { return mHideSelection; }
    void SetHideSelectionWhenUnfocused(bool hide);
    bool ShowInplaceButtonsAlways() const { return mShowButtons; }
    void SetShowInplaceButtonsAlways(bool show);
    // Whether the grid, a child of it or its in-place editor has the focus.
    bool HasFocusWithin() const;

    // Keeps the current row (found again by its captions from the top level
    // down) and the scroll position while the grid is emptied and filled
    // again; the row is made current again without opening its editor.
    class RefillScope {
    public:
        explicit RefillScope(CZelPropertyGrid& grid);
        ~RefillScope();
        RefillScope(const RefillScope&) = delete;
        RefillScope& operator=(const RefillScope&) = delete;

    private:
        CZelPropertyGrid& mGrid;
        QStringList mPath;
        int mScroll = 0;
    };

    CZelPropertyGridItem* SelectedItem() const;
    void SelectItem(CZelPropertyGridItem* item);
    QRect ItemRect(const CZelPropertyGridItem* item) const;

signals:
    // A value was changed by the user.
    void ValueChanged(CZelPropertyGridItem* item);
    // The in-place button of a button row was pressed.
    void ButtonClicked(CZelPropertyGridItem* item);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A caption cut for want of room is shown whole as the row's tooltip.
    bool viewportEvent(QEvent* event) override;

private:
    friend class CZelPropertyGridModel;
    friend class PropertyGridDelegate;
    void ItemEdited(CZelPropertyGridItem* item);

    std::unique_ptr<CZelPropertyGridItem> mRoot;
    CZelPropertyGridModel* mModel;
    std::unique_ptr<CZelPropertyGridPaintManager> mPaintManager;
    double mDividerRatio = 0.5;
    bool mHideSelection = false;
    bool mShowButtons = false;
};
