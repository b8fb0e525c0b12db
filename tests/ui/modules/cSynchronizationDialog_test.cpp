/*
 * Runs the synchronization pane as a live widget and checks which rows it shows, what it refuses
 * and what it passes on to the module's model. The fixture prepares a core with one camera,
 * registers the dialog and lets the module create it; the tests then choose a mode, edit rows and
 * press Apply. An action that may open a message box goes through MessageOf, because a modal box
 * would otherwise hold up the test.
 */
#include "ui/modules/cSynchronizationDialog.h"

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "modules/synchronization/cModuleSynchronization.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include "tests/support/TestPaths.h"

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

class SynchronizationPane : public ::testing::Test {
protected:
    void SetUp() override {
        core.reset(cAppCore::Instance());
        core->AddCameraDevice(new TarvexTest::AppTestCamera(501, 11, true), true);
        cSynchronizationDialog::Register();
        // The cast relies on the Register call above: the module creates whatever pane the
        // registered factory supplies, and the tests need the concrete dialog type.
        dialog = static_cast<cSynchronizationDialog*>(module->CreatePaneWindow(nullptr));
        ASSERT_NE(dialog, nullptr);
        dialog->resize(320, 560);
        dialog->show();
    }
    void TearDown() override {
        // The module goes while the core still exists. The pane factory is static state that
        // outlives the fixture, so it is emptied to keep one test's registration out of the next.
        module.reset();
        cModuleSynchronization::PaneFactory::Set({});
        core.reset();
    }

    // Runs action and answers the message box it opens, returning its
    // caption and text ("" when none opened).
    std::pair<QString, QString> MessageOf(const std::function<void()>& action) {
        std::pair<QString, QString> seen;
        // Queued before action runs, so that it fires inside the event loop of the box that action
        // opens. It fires once, so action may open one box at most.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen = {box->windowTitle(), box->text()};
                box->accept();
            }
        });
        action();
        // When no box opened, the timer is still pending. It has to fire here, while seen is
        // alive, because the lambda holds it by reference.
        QApplication::processEvents();
        return seen;
    }
    void ChooseMode(int mode) {
        dialog->ModeList()->setCurrentIndex(mode);
        // QComboBox sends activated only for a user's choice, not for setCurrentIndex, so the
        // signal is emitted by hand.
        emit dialog->ModeList()->activated(mode);
    }
    void Save(const char* name) {
        const QString folder = TarvexTest::TestOutputDir() + "/ui/modules";
        QDir().mkpath(folder);
        // Rows that were just shown or hidden leave the layout pending; settling it first makes
        // the grabbed picture match the state under test.
        dialog->layout()->activate();
        QApplication::processEvents();
        EXPECT_TRUE(dialog->grab().save(folder + "/" + name));
    }

    // Members are built from here downwards and destroyed in reverse, so manager exists before
    // module is constructed and outlasts both module and core.
    CameraLibrary::CameraManager manager{{}};
    std::unique_ptr<cAppCore> core;
    std::unique_ptr<cModuleSynchronization> module = std::make_unique<cModuleSynchronization>();
    cSynchronizationDialog* dialog = nullptr;
};

TEST_F(SynchronizationPane, WithoutADeviceShowsTheFallbackRowsAndRefusesCustomModes) {
    dialog->RefreshStatusNow();
    EXPECT_EQ(dialog->ControlBox()->title(), "Synchronization: No sync device connected");
    EXPECT_TRUE(dialog->Note()->isVisible());
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());

    // Index 1 brings up the custom grid, 2 the glasses grid and 0 free run. Custom can be chosen
    // and edited without a device; the refusal comes only on Apply.
    ChooseMode(1);
    EXPECT_TRUE(dialog->CustomGrid()->isVisible());
    EXPECT_TRUE(dialog->SnapshotButton()->isVisible());
    EXPECT_FALSE(dialog->SnapshotButton()->isEnabled());
    EXPECT_FALSE(dialog->Note()->isVisible());
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
    EXPECT_TRUE(dialog->IsShown(true, "Output 2", "Pulse Type"));
    EXPECT_TRUE(dialog->IsShown(true, "Record Triggering", "Trigger Source"));
    EXPECT_FALSE(dialog->IsShown(true, "Record Triggering", "Trigger Edge"));  // "Software"
    EXPECT_FALSE(dialog->IsShown(true, "Sync Input", "Input Divider"));        // internal source
    Save("synchronization-custom.png");

    const auto refused = MessageOf([&] { dialog->ApplyButton()->click(); });
    EXPECT_EQ(refused.first, "Synchronization Error");
    EXPECT_EQ(refused.second,
              "Unable to change synchronization settings.  Custom synchronization requires an Kalvior "
              "Synchronziation Device.");
    EXPECT_TRUE(dialog->IsModified());  // a refusal leaves the edit as it was

    ChooseMode(2);
    EXPECT_TRUE(dialog->GlassesGrid()->isVisible());
    EXPECT_FALSE(dialog->CustomGrid()->isVisible());
    ASSERT_EQ(dialog->GlassesGrid()->Root().ChildCount(), 1);
    EXPECT_EQ(dialog->GlassesGrid()->Root().Child(0)->Caption(), "3D Glasses not active");
    EXPECT_EQ(dialog->GlassesGrid()->Root().Child(0)->Child(0)->Caption(), "Connect Kalvior sync device");
    Save("synchronization-glasses.png");

    ChooseMode(0);
    // Free run needs no sync device, so Apply succeeds: an empty text means that no box opened,
    // and the edit no longer counts as modified.
    const auto applied = MessageOf([&] { dialog->ApplyButton()->click(); });
    EXPECT_TRUE(applied.second.isEmpty()) << applied.second.toStdString();
    EXPECT_FALSE(dialog->IsModified());
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    Save("synchronization-free-run.png");
}

TEST_F(SynchronizationPane, OutOfRangeValuesAreClampedInTheRowWithAMessage) {
    ChooseMode(1);
    CZelPropertyGridItem* offset = dialog->Item(true, "Sync Input", "Sync Offset (us)");
    ASSERT_NE(offset, nullptr);
    // One above the upper limit of 65862, the smallest value that has to be clamped. The handler
    // corrects the row itself, so the row reads 65862 afterwards.
    offset->SetNumber(65863);
    const auto message = MessageOf([&] { emit dialog->CustomGrid()->ValueChanged(offset); });
    EXPECT_EQ(message.second,
              "Unable to change synchronization settings.  Value out of Range: Valid range for Global Sync Offset is "
              "0-65862.");
    EXPECT_EQ(offset->Number(), 65862);

    // Choosing Lo-Z as the source shows the divider and the trigger.
    CZelPropertyGridItem* source = dialog->Item(true, "Sync Input", "Source");
    source->SetChoiceValue(9);
    const auto none = MessageOf([&] { emit dialog->CustomGrid()->ValueChanged(source); });
    EXPECT_TRUE(none.second.isEmpty());
    EXPECT_TRUE(dialog->IsShown(true, "Sync Input", "Input Divider"));
    EXPECT_TRUE(dialog->IsShown(true, "Sync Input", "Input Trigger"));
    // Looks past the grid: the choice has to reach the module's model too, not just the row on
    // screen.
    EXPECT_EQ(module->Model().Custom().Find("Sync Input", "Source")->value, 9);
}

// A camera that is also a sync device with an input monitor, on every input.
class MonitoringSyncDevice : public TarvexTest::AppTestCamera {
public:
    MonitoringSyncDevice() : AppTestCamera(502, 11, true) {}
    bool IsSyncDevice() override { return true; }
    void GetSyncStatus(CameraLibrary::SyncStatus& out) override {
        // Starts from a fresh record so that fields not set below hold their defaults, whatever
        // the caller passed in.
        out = CameraLibrary::SyncStatus();
        out.DevicePresent = 1;
        out.SyncOutputCount = 2;
        for (int v : {0, 1, 8, 9, 10, 11, 12}) out.InputSourceOffered[v] = 1;
        for (int v = 2; v <= 12; ++v) out.OutputPulseTypeOffered[v] = 1;
        out.Flag57 = 1;
        out.Flag58 = 1;  // the input monitor
    }
};

TEST_F(SynchronizationPane, OnlyTheMonitorRowOfTheChosenInputStandsOut) {
    core->AddCameraDevice(new MonitoringSyncDevice, true);
    CameraLibrary::SyncSettings record;
    manager.GetSyncSettings(&record);
    record.Mode = 1;
    record.InputSource = 10;  // Hi-Z
    manager.SetSyncSettings(record);
    // The record was changed through manager, behind the dialog's back, so the dialog has to read
    // it again before its rows can follow input 10.
    dialog->ReloadSettings();
    // Taken from the grid's own colors instead of a fixed value, so the check holds whatever
    // normal text color the grid uses.
    const QColor normal = dialog->CustomGrid()->PaintManager().GetColors().itemText;
    const QColor grey(140, 140, 140);
    for (const char* name : {"SMPTE Time Code In", "Video Genlock In", "Lo-Z", "Hi-Z", "Isolated", "Reserved"}) {
        CZelPropertyGridItem* row = dialog->Item(true, "Input Monitor", name);
        ASSERT_NE(row, nullptr) << name;
        const QColor expected = std::string(name) == "Hi-Z" ? normal : grey;
        EXPECT_EQ(row->CaptionColor(), expected) << name;
        EXPECT_EQ(row->ValueColor(), expected) << name;
    }
    // Scrolls to the last monitor row so that the monitor rows are in view for the screenshot.
    dialog->CustomGrid()->scrollTo(dialog->CustomGrid()->IndexOf(dialog->Item(true, "Input Monitor", "Reserved")));
    Save("synchronization-input-monitor.png");
}

}  // namespace
