#pragma once

// A main window with a docking pane manager, a docked pane holding a stand-in
// 3D view, and a hosted dialog class as the main window's panes have them.

#include "tools/widget_demo/ZelDemoWindow.h"
#include "ui/widgets/CZelDockingPaneManager.h"
#include "ui/widgets/CZelDockingPaneMiniWnd.h"
#include "ui/widgets/CZelStyle.h"

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The class that the docking panes know hosted dialogs by.
class CDockingHostDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
};

class DockingFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CZelStyle::Install(*qApp); }
    void SetUp() override {
        window.resize(800, 600);
        window.setCentralWidget(new QWidget);
        manager = new CZelDockingPaneManager(window);
        // The view sits one level down inside its pane's content.
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        view = new ZelFakeView;
        layout->addWidget(view);
        pane = manager->CreatePane(QStringLiteral("Perspective"), holder, Qt::RightDockWidgetArea);
        window.show();
        QApplication::processEvents();
    }

    // Sends a mouse event of `type` to `target` at `pos` (target coordinates).
    static void Mouse(QWidget& target, QEvent::Type type, const QPoint& pos,
                      Qt::MouseButton button = Qt::LeftButton) {
        Mouse(target, type, pos, target.mapToGlobal(pos), button);
    }
    // The same with the screen position given.
    static void Mouse(QWidget& target, QEvent::Type type, const QPoint& pos, const QPoint& global,
                      Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(pos), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }

    QMainWindow window;
    CZelDockingPaneManager* manager = nullptr;
    QDockWidget* pane = nullptr;
    ZelFakeView* view = nullptr;
};
