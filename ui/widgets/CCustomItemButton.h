#pragma once

// A property-grid row whose value area is covered by a push button, so that
// the grid's owner can run a command from inside a grid (the device
// information grid's "Rescan"). A click flips the row's checked state and
// makes the grid report a value change for the row (ValueChanged). With
// fullRow the row has no caption and the button spans the whole row, moved
// right by 14 pixels per indent level; otherwise the button covers the value
// column. The button follows the row: hidden while the row is collapsed away
// or scrolled out, moved when the grid scrolls, resizes or expands.
//
// GUI thread only.

#include "ui/widgets/CZelPropertyGridItem.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>

class CZelPropertyGrid;

class CCustomItemButton : public QObject {
    Q_OBJECT
public:
    // Adds the row (a Text row, read-only, its value the caption) under
    // parent; the button window is made on the first placement.
    CCustomItemButton(CZelPropertyGrid& grid, CZelPropertyGridItem* parent, const QString& caption, bool fullRow,
                      bool checked);
    ~CCustomItemButton() override;

    CZelPropertyGridItem* Item() const { return mItem; }
    // Null until the row was first shown.
    QPushButton* Button() const { return mButton; }
    bool Checked() const { return mChecked; }
    bool FullRow() const { return mFullRow; }

    // Places (and on the first call creates) the button over the row, or
    // hides it while the row is not visible.
    void PlaceButton();
    // The button's click: flips the state and reports a value change.
    void OnClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool RowVisible() const;

    CZelPropertyGrid& mGrid;
    QObject* mViewport = nullptr;  // the grid's viewport, compared only
    CZelPropertyGridItem* mItem;  // owned by the grid
    QPointer<QPushButton> mButton;
    QFont mFont;
    QString mCaption;
    bool mChecked;
    bool mFullRow;
};
