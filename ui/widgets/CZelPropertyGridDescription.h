#pragma once

// The description area of a property grid: a strip, usually under the grid,
// that shows the help text of the grid's current row (nothing for a row
// without one, or when no row is current), in the grid's help colours.
// GUI thread only.

#include <QLabel>

class CZelPropertyGrid;

class CZelPropertyGridDescription : public QLabel {
public:
    // The height the panels give the area: room for two lines of help.
    static constexpr int kHeight = 40;

    // Follows `grid`, which must outlive the area.
    explicit CZelPropertyGridDescription(CZelPropertyGrid& grid, QWidget* parent = nullptr);

private:
    void ShowHelpOfCurrentRow();

    CZelPropertyGrid& mGrid;
};
