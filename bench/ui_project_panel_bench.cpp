// The project panel's rebuild of a project of 50 sessions of 40 takes, each
// take with 3 marker sets (2,000 take rows and 6,000 asset rows under them),
// against filling a plain QStandardItemModel with the same rows and captions
// in the same run.

#include "app/core/cAppCore.h"
#include "app/takes/LabelWarehouse.h"
#include "bench/PaneBenchSupport.h"
#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "camera/CameraManager.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/UID.h"
#include "ui/panes/CProjectPanel.h"
#include "ui/panes/CProjectRecords.h"
#include "ui/widgets/CZelReportControl.h"

#include <QApplication>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using TarvexBench::SilentAsker;

// Answers the panel at once and without dialogs: the project counts as saved, its path is empty, a
// menu returns 0 and the other requests do nothing. No prompt can therefore stop the benchmark,
// and nothing is saved or exported.
class QuietHost : public IProjectPanelHost {
public:
    bool ConfirmProjectSaved() override { return true; }
    std::string ProjectFilePath() override { return {}; }
    void SaveProject() override {}
    void RunCommand(int) override {}
    void ExportTrackingData(const MoCapCore::UID&) override {}
    void ExportVideo(const MoCapCore::UID&) override {}
    int RunMenu(QMenu&, const QPoint&) override { return 0; }
    void ShowFileLocation(const QString&) override {}
};

constexpr int kSessions = 50;
constexpr int kTakesPerSession = 40;
constexpr int kAssetsPerTake = 3;

// Rows below the root, counted through the whole tree.
int CountRows(const CZelReportRecord& record) {
    // The record passed in is not counted itself: its direct children are, and each call adds the
    // rows below them. A session of 40 takes with 3 sets each gives 40 + 40 * 3 = 160.
    int rows = record.ChildCount();
    for (int i = 0; i < record.ChildCount(); ++i) rows += CountRows(*record.Child(i));
    return rows;
}

void BM_ProjectRebuildVersusPlainModel(benchmark::State& state) {
    TarvexBench::OffscreenApplication("bench_ui_project_panel_rebuild");
    TarvexBench::KeepFreedMemory();
    const std::filesystem::path folder = TarvexBench::UseUserFolders("tarvex-bench-project-panel");

    CameraLibrary::CameraManager noBuses{{}};
    auto core = std::make_unique<cAppCore>();
    MoCapCore::TakeManager& takes = *core->TakeManager();
    takes.SetDataFolder(MoCapCore::FilePath((folder / "project").string() + "/"));
    takes.Reset();
    // Walks a copy, because removing sessions while iterating the manager's own list could
    // invalidate the iterators. An empty session left after Reset would add a row that the
    // expected count below does not include.
    for (MoCapCore::Session* s : std::vector<MoCapCore::Session*>(takes.Sessions()))
        if (s->TakeCount() == 0) takes.RemoveSession(s);
    // The same three group pointers go to the warehouse, for the live assets, and then to each of
    // the 2,000 takes.
    MoCapCore::LabelGroup* sets[kAssetsPerTake];
    for (int a = 0; a < kAssetsPerTake; ++a) {
        sets[a] = new MoCapCore::LabelGroup("Set " + std::to_string(a + 1));
        sets[a]->AddLabel("Marker");
        core->LabelWarehouse()->AddGroup(sets[a]);
    }
    for (int s = 0; s < kSessions; ++s) {
        MoCapCore::Session* session =
            takes.CreateSession("Session " + std::to_string(s + 1), MoCapCore::NewUID(), true, false);
        // CreateTake is given no session, so the new session has to be current before its takes
        // are made.
        takes.SetCurrentSession(session);
        for (int t = 0; t < kTakesPerSession; ++t) {
            MoCapCore::Take* take = takes.CreateTake("Take " + std::to_string(t + 1), false);
            for (MoCapCore::LabelGroup* set : sets) take->AddMarkerSet(set);
        }
    }

    SilentAsker asker;
    QuietHost host;
    auto panel = std::make_unique<CProjectPanel>(*core, asker, host);
    panel->resize(360, 640);
    panel->show();
    QApplication::processEvents();
    // Read from the panel so that the reference creates as many cells per row as the panel's model
    // has columns.
    const int columns = panel->Report()->Model().columnCount();

    QStandardItemModel plain;
    TarvexBench::SideBySide timer;
    int rows = 0;
    for (auto _ : state) {
        timer.Measure([&] { panel->RebuildProjectTree(); });
        timer.MeasureReference([&] {
            // Clearing is part of the reference's time, as it deletes the items of the previous
            // pass. It also drops the columns, so their count is set again afterwards.
            plain.clear();
            plain.setColumnCount(columns);
            // Puts the caption in column 0 and blank items in the others. The parent takes
            // ownership of the cells; the first one is returned because the next level hangs below
            // it.
            const auto row = [&](QStandardItem* parent, const QString& caption) {
                QList<QStandardItem*> cells{new QStandardItem(caption)};
                for (int c = 1; c < columns; ++c) cells.append(new QStandardItem(QString()));
                parent->appendRow(cells);
                return cells.first();
            };
            // Fetched after clear(), which replaces the root item; a pointer kept from an earlier
            // pass would dangle.
            QStandardItem* root = plain.invisibleRootItem();
            QStandardItem* assets = row(root, QStringLiteral("Assets (Live)"));
            for (int a = 0; a < kAssetsPerTake; ++a) row(assets, QStringLiteral("Set %1").arg(a + 1));
            QStandardItem* group = row(root, QStringLiteral("Takes"));
            for (int s = 0; s < kSessions; ++s) {
                QStandardItem* session = row(group, QStringLiteral("Session %1").arg(s + 1));
                for (int t = 0; t < kTakesPerSession; ++t) {
                    QStandardItem* take = row(session, QStringLiteral("Take %1").arg(t + 1));
                    for (int a = 0; a < kAssetsPerTake; ++a) row(take, QStringLiteral("Set %1").arg(a + 1));
                }
            }
        });
        timer.EndIteration(state);
        // Counted outside both timed callbacks, so walking the tree does not add to either time.
        rows = CountRows(panel->Report()->Model().Root());
    }
    timer.Report(state);
    // Two top rows, 3 live assets, then per session its own row and 40 takes of 1 + 3 rows: 2 + 3
    // + 50 * (1 + 40 * 4) = 8,055.
    const int expected = 2 + kAssetsPerTake + kSessions * (1 + kTakesPerSession * (1 + kAssetsPerTake));
    TarvexBench::RequireWork(state, "panel_rows", rows, expected);
    int plainRows = 0;
    // A std::function, so that the lambda can call itself by name. It descends through column 0,
    // where the row helper attached the children; the invalid index passed first stands for the
    // root.
    const std::function<void(const QModelIndex&)> count = [&](const QModelIndex& parent) {
        for (int r = 0; r < plain.rowCount(parent); ++r) {
            ++plainRows;
            count(plain.index(r, 0, parent));
        }
    };
    count(QModelIndex());
    TarvexBench::RequireWork(state, "reference_rows", plainRows, expected);
    // The panel was built on a reference to the core, so it is destroyed first; the project folder
    // is deleted when both are gone.
    panel.reset();
    core.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ProjectRebuildVersusPlainModel)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
