// A drag in the project report run through Qt's own drag loop (QDrag::exec
// on an X server): the mouse presses and moves a take row until the report
// starts the drag, the platform's drag loop carries the moves and the release
// to the session row, and the report's drop handling moves the take.

#include "ui/panes/CProjectPanel.h"

#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/panes/ProjectPanelTestSupport.h"
#include "ui/widgets/CZelReportControl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using ProjectTest::ProjectFixture;

// A mouse event as the window system delivers it (the drag loop reads its
// global position).
void SendMouse(QObject* receiver, QEvent::Type type, const QPointF& local, const QPointF& global,
               Qt::MouseButtons buttons, Qt::MouseButton button) {
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &event);
}

TEST(CProjectPanelQDrag, ATakeDraggedWithTheMouseMovesToTheSessionUnderTheRelease) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "the drag loop needs an X server; platform " << QGuiApplication::platformName().toStdString();
    ProjectFixture f;
    f.MakePanel();
    CProjectPanel& panel = *f.panel;
    panel.move(40, 40);
    panel.activateWindow();
    ASSERT_TRUE(TarvexTest::Eventually([&] {
        QApplication::processEvents();
        return panel.windowHandle() && panel.windowHandle()->isExposed();
    }));
    CZelReportControl& report = *panel.Report();
    QWidget* viewport = report.viewport();
    const QModelIndex flat = report.Model().IndexOf(f.Row(f.flat));
    const QModelIndex beta = report.Model().IndexOf(f.Row(f.beta));
    report.scrollTo(beta);
    const QPoint from = report.visualRect(flat).center();
    const QPoint to = report.visualRect(beta).center();
    ASSERT_TRUE(viewport->rect().contains(from));
    ASSERT_TRUE(viewport->rect().contains(to));
    panel.SelectRecords({f.Row(f.flat)});

    // Inside the drag loop: two moves over the session row and the release
    // there, sent to the window as the window system sends them.
    QWindow* window = panel.windowHandle();
    const QPoint inWindow = viewport->mapTo(&panel, to);
    const QPoint global = viewport->mapToGlobal(to);
    bool ranInsideTheLoop = false;
    QTimer::singleShot(0, &panel, [&] {
        // Nothing else runs an event loop before the drag's own.
        ranInsideTheLoop = true;
        SendMouse(window, QEvent::MouseMove, inWindow - QPoint(0, 3), global - QPoint(0, 3), Qt::LeftButton,
                  Qt::NoButton);
        QApplication::processEvents();
        SendMouse(window, QEvent::MouseMove, inWindow, global, Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
        SendMouse(window, QEvent::MouseButtonRelease, inWindow, global, Qt::NoButton, Qt::LeftButton);
    });
    // Press on the selected row and move past the drag distance: the report
    // starts the drag, and QDrag::exec returns once the drop is done.
    const QPoint start = from;
    SendMouse(viewport, QEvent::MouseButtonPress, start, viewport->mapToGlobal(start), Qt::LeftButton,
              Qt::LeftButton);
    const QPoint away = start + QPoint(0, QApplication::startDragDistance() + 4);
    SendMouse(viewport, QEvent::MouseMove, away - QPoint(0, 2), viewport->mapToGlobal(away - QPoint(0, 2)),
              Qt::LeftButton, Qt::NoButton);
    SendMouse(viewport, QEvent::MouseMove, away, viewport->mapToGlobal(away), Qt::LeftButton, Qt::NoButton);

    EXPECT_TRUE(ranInsideTheLoop);
    EXPECT_EQ(f.flat->GetSession(), f.beta);
    EXPECT_EQ(f.Row(f.flat)->Parent(), f.Row(f.beta));
    const std::string folder = f.folders.Path() + "/project/";
    EXPECT_TRUE(std::filesystem::exists(folder + "Beta/Flat.tak"));
    EXPECT_FALSE(std::filesystem::exists(folder + "Alpha/Flat.tak"));
    // The dragged row is selected again after the drop.
    ASSERT_EQ(panel.GetSelectedRecords().size(), 1);
    EXPECT_EQ(panel.GetSelectedRecords()[0]->ID(), f.flat->ID());
}

}  // namespace
