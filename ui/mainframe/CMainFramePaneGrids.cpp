/*
 * Fills two dock panes with property grids, each built when its pane first becomes visible, or
 * straight from the constructor if the pane is visible by then. The constructor gives each
 * non-null pane a build callback; that callback gets an empty grid from AddGrid and then adds the
 * rows. Until the callback has run the grid pointer is null, which is why the redraw tests it. The
 * callbacks capture this object while their connections end with the pane, so the object must live
 * until its panes have been shown or destroyed.
 */
#include "ui/mainframe/CMainFramePaneGrids.h"

#include "ui/widgets/CZelDockingPaneManager.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridItem.h"

#include <QDockWidget>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

using Kind = CZelPropertyGridItem::Kind;

// Runs build once, when the pane is first shown (at once when it is shown
// already).
void OnFirstShow(QDockWidget& pane, std::function<void(QDockWidget&)> build) {
    if (pane.isVisible()) {
        build(pane);
        return;
    }
    // The handler must disconnect itself, but its connection exists only once connect has
    // returned; the shared pointer gives the lambda a place that is filled in afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&pane, &QDockWidget::visibilityChanged, &pane, [&pane, build, connection](bool shown) {
        if (!shown) return;
        // Disconnected before building, so a visibility change during the build cannot start a
        // second one.
        QObject::disconnect(*connection);
        build(pane);
    });
}

// A grid of 260 x 200 filling the pane's content.
CZelPropertyGrid* AddGrid(const CZelDockingPaneManager& manager, QDockWidget& pane) {
    QWidget* content = manager.PaneContent(pane);
    // A widget holds one layout, so content that already has a layout of another kind is refused;
    // the caller then keeps a null grid and adds no rows.
    if (!content || (content->layout() && !qobject_cast<QVBoxLayout*>(content->layout()))) return nullptr;
    auto* layout = content->layout() ? static_cast<QVBoxLayout*>(content->layout()) : new QVBoxLayout(content);
    auto* grid = new CZelPropertyGrid(content);
    grid->resize(260, 200);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    return grid;
}

}  // namespace

CMainFramePaneGrids::CMainFramePaneGrids(const CZelDockingPaneManager& manager, QDockWidget* devicePane,
                                         QDockWidget* pointCloudPane)
    : mManager(manager) {
    if (devicePane) OnFirstShow(*devicePane, [this](QDockWidget& pane) { BuildDeviceGrid(pane); });
    if (pointCloudPane) OnFirstShow(*pointCloudPane, [this](QDockWidget& pane) { BuildPointCloudGrid(pane); });
}

void CMainFramePaneGrids::BuildDeviceGrid(QDockWidget& pane) {
    mDeviceGrid = AddGrid(mManager, pane);
    if (!mDeviceGrid) return;
    CZelPropertyGridItem* device = mDeviceGrid->AddCategory(QStringLiteral("Device Specifics"));
    CZelPropertyGridItem* name = mDeviceGrid->AddItem(Kind::Text, QStringLiteral("Device"), device);
    name->SetValueText(QStringLiteral("No device connected"));
    CZelPropertyGridItem* mode = mDeviceGrid->AddItem(Kind::Choice, QStringLiteral("Video Mode"), device);
    // Values follow the list order from 0: "Segment" is 0, "Hardware Precision Grayscale" is 5.
    // Inserting or moving a caption changes the values behind it.
    int value = 0;
    for (const char* choice : {"Segment", "Grayscale", "Object", "Grayscale w/Objects", "Grayscale w/Precision Objects",
                               "Hardware Precision Grayscale"})
        mode->AddChoice(QString::fromLatin1(choice), value++);
    for (const char* caption : {"Serial Number", "Pixel Width", "Pixel Height", "Model", "Revision", "Frame Rate"})
        mDeviceGrid->AddItem(Kind::Text, QString::fromLatin1(caption), device);
    mRescanButton = new CCustomItemButton(*mDeviceGrid, device, QStringLiteral("Rescan"), false, false);
    mDeviceGrid->SetItemExpanded(device, true);
    mDeviceGrid->AddCategory(QStringLiteral("Frame Information"));
}

void CMainFramePaneGrids::BuildPointCloudGrid(QDockWidget& pane) {
    mPointCloudGrid = AddGrid(mManager, pane);
    if (mPointCloudGrid) mPointCloudGrid->AddCategory(QStringLiteral("Point Cloud Settings"));
}

void CMainFramePaneGrids::RedrawDeviceGrid() {
    if (mDeviceGrid) mDeviceGrid->Refresh();
}
