/*
 * Hosts a module's QMainWindow inside a plain pane and gives its owner a view that runs the
 * refresh callback only while visible.
 */
#include "ui/modules/ModulePaneHost.h"

#include <QHBoxLayout>

CModulePaneHost::CModulePaneHost(QMainWindow* window, const QString& objectName, QWidget* parent)
    : QWidget(parent), mWindow(window) {
    setObjectName(objectName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the pane the window's Qt parent, so both are deleted together.
    layout->addWidget(window);
}

CModulePaneView::CModulePaneView(CModulePaneHost* pane, std::function<void()> refresh)
    : mPane(pane), mRefresh(std::move(refresh)) {}

CModulePaneView::~CModulePaneView() { delete mPane.data(); }

void CModulePaneView::Refresh() {
    if (mRefresh && IsVisible()) mRefresh();
}
