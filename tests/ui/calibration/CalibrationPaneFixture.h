/*
 * Test fixtures that drive a calibration module's pane without a user. SetUp fetches the module
 * from the core. MakePane then has the module build the pane, and the helpers that touch the
 * dialog work only after that. Choose and Type edit rows the way the grid would, ForcePanel
 * refreshes the result panel, and Markup reads it back. The run fixture adds a synthetic camera
 * rig, and Wave feeds its frames to the core, which passes them to its modules.
 */
#pragma once

// Either calibration module's pane on the process-wide application core,
// with the dialogs' questions answered from a script; and the same with the
// eight-camera wand rig waved through the core.

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "calibration/cCalibrationModule.h"
#include "calibration/cCalibrationModule2.h"
#include "tests/app/AppTestCameras.h"
#include "tests/calibration/WandFixture.h"
#include "tests/calibration/WandFrames.h"
#include "ui/calibration/CCalibrationPane.h"
#include "ui/calibration/cVexoCalibrationDialog.h"
#include "ui/calibration/cVexoCalibrationDialog2.h"
#include "ui/calibration/cVexoGroundPlaneDialog.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelTabView.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>
#include "tests/support/TestPaths.h"

namespace CalibrationPaneTest {

// Answers the dialogs from a script and keeps what they showed.
class ScriptedAsker : public IAsker {
public:
    int AskTaskDialog(const CZelTaskDialogConfig& config, QWidget*, bool* verification) override {
        // Recorded before the script is consulted, so a question without a scripted answer still
        // counts in asked.
        asked.push_back(config);
        if (verification) *verification = verify;
        // With the script used up the answer is Cancel, so an unexpected question cannot block the
        // test.
        if (answers.empty()) return CZelTaskDialog::IdCancel;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void PlainWarning(const QString&, const QString&) override {}
    std::deque<int> answers;
    bool verify = true;
    std::vector<CZelTaskDialogConfig> asked;
};

// Lists the direct children only, in grid order; nested rows need a call on their own parent.
inline QStringList Captions(const CZelPropertyGridItem& parent) {
    QStringList captions;
    for (int i = 0; i < parent.ChildCount(); ++i) captions << parent.Child(i)->Caption();
    return captions;
}

inline QStringList ChoiceTexts(const CZelPropertyGridItem* row) {
    QStringList texts;
    for (const auto& choice : row->Choices()) texts << choice.text;
    return texts;
}

inline void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = TarvexTest::TestOutputDir() + QStringLiteral("/ui/calibration");
    QDir().mkpath(folder);
    // Delivers pending layout and paint events first, so the picture shows the widget's latest
    // state.
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The process-wide core with a calibration module, the module's pane shown:
// the first variant's or the second's.
template <class ModuleT, class PaneT, class DialogT, class EngineT>
class CalibrationDialogTestOf : public ::testing::Test {
protected:
    using Module = ModuleT;
    using Dialog = DialogT;
    void SetUp() override {
        core = cAppCore::Instance();
        module = dynamic_cast<Module*>(core->ModuleByID(Module::kModuleType));
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        delete core;  // the module and its pane with it
        // The factory is static and was registered with this test's asker, so it is cleared before
        // that asker is destroyed.
        Module::PaneFactory::Set({});
    }
    void MakePane(bool advanced) {
        // Set before the pane is created, because the first settings grid already depends on it.
        core->ApplicationSettings().ShowAdvancedSettings = advanced ? 1 : 0;
        PaneT::Register(&asker);
        tabs = static_cast<CZelTabView*>(module->CreatePaneWindow(nullptr));
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(module->CreatePaneWindow(nullptr), tabs);  // made once
        auto* pane = static_cast<PaneT*>(module->Pane());
        dialog = pane->CalibrationDialog();
        ground = pane->GroundPlaneDialog();
        tabs->resize(330, 640);
        tabs->show();
        QApplication::processEvents();
    }
    // The user picks value in row, as the grid reports it.
    void Choose(const QString& caption, int value) {
        CZelPropertyGridItem* row = dialog->Row(caption);
        ASSERT_NE(row, nullptr) << caption.toStdString();
        // The signal carries only the row, so the row must hold the new value before it is
        // emitted.
        row->SetChoiceValue(value);
        emit dialog->Grid()->ValueChanged(row);
    }
    // The value is in the unit the caption names: 612 typed into "Wand Length (mm)" reaches the
    // settings as 0.612.
    void Type(const QString& caption, double value) {
        CZelPropertyGridItem* row = dialog->Row(caption);
        ASSERT_NE(row, nullptr) << caption.toStdString();
        row->SetNumber(value);
        emit dialog->Grid()->ValueChanged(row);
    }
    std::string Markup() const { return dialog->Panel()->Markup().toStdString(); }
    // Passes the scroll bar's present value, so the panel is rebuilt without a move to another
    // position.
    void ForcePanel() {
        dialog->OnVScroll(0, dialog->ScrollBar()->value());  // a scroll rebuilds at once
        dialog->UpdateStatusPanel();
    }
    bool Enabled(int id) const { return dialog->Button(id)->isEnabled(); }
    // Borrowed from the holder and null when no run exists. Fetch it again after a reset or a
    // load, which drop the old engine.
    EngineT* Engine() { return module->Holder().engine.get(); }
    int PublishedState() {
        // Copied under the display lock, because a running solver may publish from its own thread
        // meanwhile. An engine must exist.
        Engine()->DisplayLock().Lock();
        const int state = Engine()->Display().state;
        Engine()->DisplayLock().Unlock();
        return state;
    }

    // A member, so it outlives the core, which TearDown deletes before the fixture's members are
    // destroyed.
    CameraLibrary::CameraManager cameras{{}};
    cAppCore* core = nullptr;
    Module* module = nullptr;
    ScriptedAsker asker;
    CZelTabView* tabs = nullptr;
    Dialog* dialog = nullptr;
    cVexoGroundPlaneDialog* ground = nullptr;
};

// With the eight-camera wand rig waved through the core.
template <class Base>
class CalibrationRunTestOf : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        // Base is a template parameter, so its members are reached through this->; plain names
        // would not be looked up there.
        devices = WandFrames::AddCameras(*this->core, rig);
        WandFrames::StoreLenses(*this->core, rig);
        auto& settings = this->module->Holder().settings;
        settings.lensType = -1;  // start from each camera's stored lens
        settings.samplingSpeed = 100;
        settings.applyResult = 0;
    }
    // Sends frames first up to but not including last: Wave(0, 240) dispatches 240 groups,
    // numbered 0 to 239.
    void Wave(int first, int last) {
        for (int f = first; f < last; ++f) {
            // One group object serves all frames, so it is reset before each fill.
            group.Reset();
            WandFrames::Fill(group, rig, devices, f, 0.0);
            this->core->DispatchGroupFrameToModules(f, this->core->CameraGroupAt(0), group.Count(), group.Frames());
        }
    }

    SyntheticScene::WandRig rig = WandFixture::EightCameraRig();
    std::vector<TarvexTest::AppTestCamera*> devices;
    WandFrames::Group group;
};

using CalibrationDialogTest =
    CalibrationDialogTestOf<cModuleVexoCalibration, CCalibrationPane, cVexoCalibrationDialog, cWandCalibrationEngine>;
using CalibrationRunTest = CalibrationRunTestOf<CalibrationDialogTest>;
using CalibrationDialog2Test = CalibrationDialogTestOf<cModuleVexoCalibration2, CCalibrationPane2,
                                                       cVexoCalibrationDialog2, cWandCalibrationEngine2>;
using CalibrationRun2Test = CalibrationRunTestOf<CalibrationDialog2Test>;

}  // namespace CalibrationPaneTest
