// One update tick of the device panes with 24 cameras and 50 status events:
// the camera pane's record refresh (values of every camera and group, the
// status column) and the status log's rebuild of its Current section, against
// filling a plain QStandardItemModel with the same rows and texts in the same
// run. Also reported: the pane work's share of a 200 Hz tick (5 ms).

#include "app/cameras/TrackerCamera.h"
#include "app/core/StatusEventManager.h"
#include "app/core/cAppCore.h"
#include "bench/PaneBenchSupport.h"
#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "ui/panes/CCameraPane.h"
#include "ui/panes/CStatusLogPanel.h"

#include <QApplication>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

using TarvexBench::SilentAsker;

constexpr int kCameras = 24;
constexpr int kEvents = 50;

void BM_PaneTickVersusPlainModel(benchmark::State& state) {
    TarvexBench::OffscreenApplication("bench_ui_panes_tick");
    TarvexBench::KeepFreedMemory();
    const std::filesystem::path folder = TarvexBench::UseUserFolders("tarvex-bench-panes");

    CameraLibrary::CameraManager noBuses{{}};
    auto core = std::make_unique<cAppCore>();
    for (int i = 0; i < kCameras; ++i) core->CreateVirtualCamera(i % 2 ? 12 : 16, 100 + i);
    SilentAsker asker;
    auto pane = std::make_unique<CCameraPane>(*core, asker);
    auto log = std::make_unique<CStatusLogPanel>(*core, asker);
    pane->resize(420, 900);
    log->resize(400, 900);
    pane->show();
    log->show();
    for (int i = 0; i < kEvents; ++i) {
        Fennick::StatusEvent event;
        event.category = i % 2;
        event.severity = 2 + i % 3;
        event.source = core->CameraAt(i % kCameras)->Device()->UID();
        event.message = "Condition " + std::to_string(i);
        event.stateful = true;
        event.active = true;
        core->StatusEventManager()->PostEvent(event);
    }
    QApplication::processEvents();

    QStandardItemModel plain;
    TarvexBench::SideBySide timer;
    int rows = 0;
    for (auto _ : state) {
        timer.Measure([&] {
            pane->RefreshRecordValues();
            pane->PopulateReport();
            pane->OnStatusEvent(nullptr, {});
            pane->UpdateCameraRecords();
            log->UpdateLog();
        });
        timer.MeasureReference([&] {
            plain.clear();
            plain.setColumnCount(9);
            for (int r = 0; r < kCameras + 2; ++r) {
                QList<QStandardItem*> row;
                for (int c = 0; c < 9; ++c) row.append(new QStandardItem(QString::number(r * 9 + c)));
                plain.appendRow(row);
            }
            for (int r = 0; r < kEvents; ++r) {
                QList<QStandardItem*> row;
                row.append(new QStandardItem(QStringLiteral("Camera %1: Condition %2").arg(r).arg(r)));
                row.append(new QStandardItem(QString::number(r)));
                row.append(new QStandardItem(QString::asprintf("%3.2f", r * 0.5)));
                plain.appendRow(row);
            }
        });
        timer.EndIteration(state);
        rows = log->Section(CStatusLogPanel::kCurrent).Report().Model().Root().ChildCount();
    }
    timer.Report(state);
    state.counters["tick_share_at_200Hz"] = timer.SubjectSeconds() / static_cast<double>(state.iterations()) / 0.005;
    TarvexBench::RequireWork(state, "current_rows", rows, kEvents);
    TarvexBench::RequireWork(state, "reference_rows", plain.rowCount(), kCameras + 2 + kEvents);
    // The core goes first: the panes listen to its status events.
    core.reset();
    log.reset();
    pane.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PaneTickVersusPlainModel)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
