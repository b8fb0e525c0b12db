#pragma once

// The two property grids the main window makes itself for its panes, each
// when its pane is first shown: the device information grid of pane 4003
// (the category "Device Specifics" with the device's rows and a "Rescan"
// button, and the category "Frame Information") and the grid of pane 4011
// (the category "Point Cloud Settings"). GUI thread only.

#include "ui/widgets/CCustomItemButton.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QPointer>

class QDockWidget;
class CZelDockingPaneManager;

class CMainFramePaneGrids {
public:
    // The panes (of manager) whose content the grids fill; either may be null.
    CMainFramePaneGrids(const CZelDockingPaneManager& manager, QDockWidget* devicePane, QDockWidget* pointCloudPane);

    // Null until their pane was first shown.
    CZelPropertyGrid* DeviceGrid() const { return mDeviceGrid; }
    CZelPropertyGrid* PointCloudGrid() const { return mPointCloudGrid; }
    // The device grid's "Rescan" button row (owned by the grid).
    CCustomItemButton* RescanButton() const { return mRescanButton; }

    // Repaints the device information grid (when it exists).
    void RedrawDeviceGrid();

private:
    void BuildDeviceGrid(QDockWidget& pane);
    void BuildPointCloudGrid(QDockWidget& pane);

    const CZelDockingPaneManager& mManager;
    QPointer<CZelPropertyGrid> mDeviceGrid;
    QPointer<CZelPropertyGrid> mPointCloudGrid;
    QPointer<CCustomItemButton> mRescanButton;
};
