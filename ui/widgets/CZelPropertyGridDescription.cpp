/*
 * Shows the help text of the grid's current row and keeps it up to date. The constructor copies
 * the help colours from the paint manager, ties signals of the grid's selection and model to
 * ShowHelpOfCurrentRow, and calls it once itself so that the label is right before the first
 * signal.
 */
#include "ui/widgets/CZelPropertyGridDescription.h"

#include "ui/widgets/CZelPropertyGrid.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>

CZelPropertyGridDescription::CZelPropertyGridDescription(CZelPropertyGrid& grid, QWidget* parent)
    : QLabel(parent), mGrid(grid) {
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(3);
    setAutoFillBackground(true);
    const CZelPropertyGridPaintManager::Colors& colours = grid.PaintManager().GetColors();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colours.helpBack);
    palette.setColor(QPalette::WindowText, colours.helpText);
    setPalette(palette);
    // The grid's selection model and model are looked up once, here, so both must be in place
    // before this area is built.
    connect(grid.selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ShowHelpOfCurrentRow(); });
    // Emptying the grid leaves no current row without telling the selection.
    connect(grid.model(), &QAbstractItemModel::modelReset, this, [this] { ShowHelpOfCurrentRow(); });
    connect(grid.model(), &QAbstractItemModel::rowsRemoved, this, [this] { ShowHelpOfCurrentRow(); });
    ShowHelpOfCurrentRow();
}

void CZelPropertyGridDescription::ShowHelpOfCurrentRow() {
    const CZelPropertyGridItem* item = CZelPropertyGrid::ItemAt(mGrid.currentIndex());
    setText(item ? item->HelpText() : QString());
}
