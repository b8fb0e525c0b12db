// Painting the demo window of the program's chrome (dark style, pane, tab and
// frame painters) against the same window built from plain Qt widgets in Qt's
// Fusion style. The ratio is the dark window's time over Fusion's.

#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "tools/widget_demo/ZelDemoWindow.h"
#include "ui/widgets/CZelDockingPaneMiniWnd.h"
#include "ui/widgets/CZelStyle.h"

#include <QApplication>
#include <QDockWidget>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QTabWidget>
#include <QToolBar>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Creates the application on the first call and returns the same one later. argc and argv are
// static because QApplication keeps referring to them for as long as it lives.
QApplication& Application() {
    static int argc = 1;
    static char name[] = "bench_ui_widgets_paint";
    static char* argv[] = {name, nullptr};
    // Kept to the process's end: destroyed among the static objects at exit it
    // would outlive Qt's own (its input devices crashed there).
    static QApplication* application = [] {
        // Has to run before the constructor, which picks the platform plugin. A platform already
        // set in the environment is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* app = new QApplication(argc, argv);
        // Installed for the whole application, which is why the plain window later needs Fusion
        // set on its widgets one by one.
        CZelStyle::Install(*app);
        return app;
    }();
    return *application;
}

// A QPixmap needs a running QApplication, so Application() has to be called before a PlainWindow
// is built.
QIcon Swatch(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The demo window's widgets without the program's chrome.
struct PlainWindow {
    QMainWindow window;
    // Not owned here: the dock is a child of window and is deleted with it.
    QDockWidget* floating = nullptr;

    PlainWindow() {
        window.resize(1000, 700);
        QMenu* view = window.menuBar()->addMenu(QStringLiteral("&View"));
        view->addAction(QStringLiteral("Show &Grid"))->setCheckable(true);
        window.menuBar()->addMenu(QStringLiteral("&Edit"));
        auto* toolbar = window.addToolBar(QStringLiteral("Main"));
        toolbar->setMovable(false);
        toolbar->addAction(Swatch(QColor(200, 60, 60)), QStringLiteral("Record"));
        toolbar->addAction(Swatch(QColor(60, 160, 60)), QStringLiteral("Play"));
        toolbar->addAction(Swatch(QColor(60, 90, 200)), QStringLiteral("Stop"));
        // The first dock is the anchor: Project is only added, then Cameras and Status Log are
        // tabbed onto it.
        QDockWidget* first = nullptr;
        for (const char* name : {"Project", "Cameras", "Status Log"}) {
            auto* list = new QListWidget;
            for (int row = 0; row < 4; ++row) list->addItem(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(row + 1));
            auto* dock = new QDockWidget(QLatin1String(name), &window);
            dock->setWidget(list);
            window.addDockWidget(Qt::LeftDockWidgetArea, dock);
            if (first) window.tabifyDockWidget(first, dock);
            else first = dock;
        }
        // Makes Project the visible one of the three tabbed docks.
        first->raise();
        auto* panel = new QTabWidget;
        for (const char* name : {"Fill", "Smooth", "Swap"}) panel->addTab(new QLabel(QLatin1String(name)), QLatin1String(name));
        auto* tools = new QDockWidget(QStringLiteral("Editing Tools"), &window);
        tools->setWidget(panel);
        window.addDockWidget(Qt::RightDockWidgetArea, tools);
        // Starts docked on the right; the benchmark floats and resizes it once the style is set.
        floating = new QDockWidget(QStringLiteral("Perspective"), &window);
        floating->setWidget(new ZelFakeView);
        window.addDockWidget(Qt::RightDockWidgetArea, floating);
        auto* central = new QWidget;
        auto* grid = new QGridLayout(central);
        const QTabWidget::TabPosition positions[] = {QTabWidget::North, QTabWidget::South, QTabWidget::West,
                                                     QTabWidget::East};
        // One tab widget for each tab side, in a 2 x 2 grid: i = 2, the West one, goes to row 1,
        // column 0. The middle page is current, so each bar paints a selected tab with an
        // unselected one on either side.
        for (int i = 0; i < 4; ++i) {
            auto* tabs = new QTabWidget;
            tabs->setTabPosition(positions[i]);
            for (int t = 0; t < 3; ++t) tabs->addTab(new QLabel(QStringLiteral("page %1").arg(t + 1)), QStringLiteral("Tab %1").arg(t + 1));
            tabs->setCurrentIndex(1);
            grid->addWidget(tabs, i / 2, i % 2);
        }
        window.setCentralWidget(central);
    }
};

// QWidget::setStyle does not reach child widgets, so each one is set in turn. Widgets created
// after this call keep the application's style, so the tree has to be complete first. The caller
// keeps ownership of the style.
void SetStyleEverywhere(QWidget& root, QStyle* style) {
    root.setStyle(style);
    for (QWidget* child : root.findChildren<QWidget*>()) child->setStyle(style);
}

// A floating dock is a window of its own and is missing from the main window's render, so it gets
// a second image. The images need the sizes of their windows beforehand, since nothing here
// resizes them.
void Render(QWidget& window, QWidget& floating, QImage& image, QImage& floatingImage) {
    QPainter painter(&image);
    window.render(&painter);
    painter.end();
    QPainter floatingPainter(&floatingImage);
    floating.render(&floatingPainter);
}

void BM_PaintDemoWindowDarkVersusFusion(benchmark::State& state) {
    Application();
    ZelDemoWindow dark;
    dark.ShowAll();
    PlainWindow plain;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    SetStyleEverywhere(plain.window, fusion.get());
    plain.window.show();
    plain.floating->setFloating(true);
    plain.floating->resize(320, 260);
    // Lets the pending show, float and layout events take effect before the sizes are read for the
    // images.
    QApplication::processEvents();

    // Allocated once outside the timed code and painted over in each pass, so the checks after the
    // loop see the last pass.
    QImage darkImage(dark.size(), QImage::Format_RGB32);
    QImage darkFrame(dark.Frame()->size(), QImage::Format_RGB32);
    QImage plainImage(plain.window.size(), QImage::Format_RGB32);
    QImage plainFrame(plain.floating->size(), QImage::Format_RGB32);
    TarvexBench::SideBySide timer;
    for (auto _ : state) {
        timer.Measure([&] { Render(dark, *dark.Frame(), darkImage, darkFrame); });
        timer.MeasureReference([&] { Render(plain.window, *plain.floating, plainImage, plainFrame); });
        timer.EndIteration(state);
    }
    timer.Report(state);
    // Both windows painted something other than one flat colour.
    auto painted = [](const QImage& image) {
        // Compares every fourth pixel in both directions with the top left one. An image of 1000 x
        // 700 gives 250 * 175 = 43,750 samples, so a share of 0.05 needs about 2,188 that differ.
        int differing = 0;
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4) differing += image.pixel(x, y) != first ? 1 : 0;
        return differing / (image.width() / 4.0 * image.height() / 4.0);
    };
    TarvexBench::RequireWork(state, "painted_share", painted(darkImage), 0.05);
    TarvexBench::RequireWork(state, "reference_painted_share", painted(plainImage), 0.05);
    // What both sides painted, for a person to compare (TARVEX_BENCH_IMAGES=<folder>).
    if (const QByteArray folder = qgetenv("TARVEX_BENCH_IMAGES"); !folder.isEmpty()) {
        // The folder has to exist already, as QImage::save creates no directories. With the
        // variable unset or empty nothing is written.
        darkImage.save(QString::fromLocal8Bit(folder) + QStringLiteral("/bench-dark.png"));
        plainImage.save(QString::fromLocal8Bit(folder) + QStringLiteral("/bench-fusion.png"));
    }
}
BENCHMARK(BM_PaintDemoWindowDarkVersusFusion)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
