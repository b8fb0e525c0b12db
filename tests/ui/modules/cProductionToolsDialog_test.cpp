/*
 * Drives the production test module and its settings pane together on a hand-moved clock, with the
 * tones recorded instead of played. An edit goes from a grid row through the ValueChanged signal
 * into the module, and the start button then begins a test with those values. Frames feed the
 * module without touching the status line, which catches up when UpdateUI runs. Settings loaded
 * into the module are checked the other way round, by reading them back from the grid's rows.
 */
#include "ui/modules/cProductionToolsDialog.h"

#include "core/cSerializer.h"
#include "modules/production/cModuleProductionTools.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridItem.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

class RecordingTones : public cTonePlayer {
public:
    void Play(const std::vector<Tone>& pattern) override { patterns.push_back(pattern); }
    std::vector<std::vector<Tone>> patterns;
};

// The module on a test clock with its pane built through the registered
// factory, as the main window builds it.
struct HubPane {
    double now = 0.0;
    std::shared_ptr<RecordingTones> tones = std::make_shared<RecordingTones>();
    // The clock and the tones are declared above the module because members are initialised in
    // that order and the module takes both. The lambda holds this, so a HubPane must stay where it
    // was built.
    cModuleProductionTools module{[this] { return now; }, tones};
    cFrameMarkerList markers;
    cProductionToolsDialog* dialog = nullptr;

    HubPane() {
        cProductionToolsDialog::Register();
        dialog = static_cast<cProductionToolsDialog*>(static_cast<QWidget*>(module.CreatePaneWindow(nullptr)));
        EXPECT_EQ(module.CreatePaneWindow(nullptr), dialog) << "one pane per module";
        dialog->resize(260, 300);
    }
    // The grid's rows as "caption=value".
    QStringList Rows() const {
        QStringList rows;
        const CZelPropertyGridItem& root = dialog->Grid()->Root();
        // A grid without a category gives an empty list, since Child(0) below needs one to exist.
        if (root.ChildCount() == 0) return rows;
        CZelPropertyGridItem* category = root.Child(0);
        rows << category->Caption();
        for (int i = 0; i < category->ChildCount(); ++i)
            rows << category->Child(i)->Caption() + "=" + QString::number(category->Child(i)->Number());
        return rows;
    }
    CZelPropertyGridItem* Row(int i) const { return dialog->Grid()->Root().Child(0)->Child(i); }
    void Frames(int count, double period) {
        // Stops early once the module ends its test, so count is an upper limit. The clock carries
        // on from one call to the next, while the frame number starts again at 0.
        for (int i = 0; i < count && module.IsTesting(); ++i) {
            module.OnFrame(now, i, markers);
            now += period;
        }
    }
    void Save(const char* name) {
        const QString folder = TarvexTest::TestOutputDir() + "/ui/modules";
        QDir().mkpath(folder);
        dialog->layout()->activate();
        QApplication::processEvents();
        EXPECT_TRUE(dialog->grab().save(folder + "/" + name));
    }
};

TEST(cProductionToolsDialog, GridEditsReachTheModuleAndATestShowsItsResultOnTheTick) {
    HubPane pane;
    EXPECT_EQ(pane.dialog->StatusLine()->text(), QStringLiteral("Status: Ready"));
    EXPECT_EQ(pane.Rows(), (QStringList{"KalvHub Production Test Settings", "Test Length (sec)=60", "Low Rate (fps)=99.95",
                                        "High Rate (fps)=100.05"}));
    // A one-second test through the grid.
    pane.Row(0)->SetNumber(1.0);
    emit pane.dialog->Grid()->ValueChanged(pane.Row(0));
    EXPECT_EQ(pane.module.TestLength(), 1.0);
    EXPECT_EQ(pane.module.LowRate(), 99.95);

    pane.dialog->StartButton()->click();
    EXPECT_TRUE(pane.module.IsTesting());
    EXPECT_EQ(pane.dialog->StatusLine()->text(), QStringLiteral("Status: Testing KalvHub"));
    EXPECT_EQ(pane.Rows().value(1), QStringLiteral("Test Length (sec)=1")) << "the grid is rebuilt from the copy";
    // The frame thread writes the module's text only; the tick shows it.
    pane.Frames(40, 0.01);
    // The 40 frames were stamped 0.00 to 0.39 and left the clock at 0.40. Either time reads 0.4 at
    // one decimal, and the 0.01 s spacing gives the 100 fps.
    EXPECT_EQ(pane.dialog->StatusLine()->text(), QStringLiteral("Status: Testing KalvHub"));
    pane.module.UpdateUI();
    EXPECT_EQ(pane.dialog->StatusLine()->text(), QStringLiteral("Testing: (100.00 FPS) Time: 0.4 sec"));
    pane.Frames(1000, 0.01);
    pane.module.UpdateUI();
    EXPECT_EQ(pane.dialog->StatusLine()->text(), QStringLiteral("Results: 100.00 FPS over 1.0 sec --> Success"));
    ASSERT_EQ(pane.tones->patterns.size(), 1u);
    EXPECT_EQ(pane.tones->patterns[0], cModuleProductionTools::SuccessPattern());
    pane.Save("production-tools.png");
}

TEST(cProductionToolsDialog, LoadedModuleDataShowsInTheGrid) {
    HubPane pane;
    Core::cSerializer data;
    data.WriteDouble(12.5);
    data.WriteDouble(59.5);
    data.WriteDouble(60.5);
    pane.module.LoadSettings(data);
    // Entry 0 is the category's caption, so mid(1) leaves the three settings.
    EXPECT_EQ(pane.Rows().mid(1), (QStringList{"Test Length (sec)=12.5", "Low Rate (fps)=59.5", "High Rate (fps)=60.5"}));
    // An edit elsewhere in the grid's rows copies all three, as shown.
    pane.Row(2)->SetNumber(61.0);
    emit pane.dialog->Grid()->ValueChanged(pane.Row(2));
    EXPECT_EQ(pane.module.TestLength(), 12.5);
    EXPECT_EQ(pane.module.HighRate(), 61.0);
}

}  // namespace
