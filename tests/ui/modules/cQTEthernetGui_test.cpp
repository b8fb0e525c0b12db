/*
 * Tests the Ethernet production pane through its widgets, with cameras that only record what is
 * written to them. A test first prepares what the pane reads when it is built, such as the
 * settings file, and then calls MakePane. Button clicks go through the module to the camera, the
 * settings file or a started script, and the outcome is read from labels, files and recorded
 * writes. Refusals open modal dialogs, which WhileModal reads and closes. Settings files and the
 * boot script setting outlive a test, so the fixture clears them.
 */
#include "ui/modules/cQTEthernetGui.h"

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "modules/production/cModuleEthernetProdTools.h"
#include "platform/IniProfile.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "ui/widgets/CZelTaskDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

using Module = cModuleEthernetProdTools;

const TarvexTest::AppTestEnvironment kEnvironment;

QString ScreenshotFolder() {
    const QString folder = TarvexTest::TestOutputDir() + "/ui/modules";
    QDir().mkpath(folder);
    return folder;
}

// A camera that takes the device information without hardware.
class FlashedCamera : public TarvexTest::AppTestCamera {
public:
    // The name is the text that the detected device line shows when this is the only camera.
    explicit FlashedCamera(int serial) : AppTestCamera(serial, 11, true) { SetName("Vireo #3"); }
    // Keeps the values in call order and reports success, so flashing goes on to count the serial
    // and save the settings.
    bool WriteDeviceInfo(int serial, int model, int subModel) override {
        written.push_back({serial, model, subModel});
        return true;
    }
    // With nothing passed or failed, a test of 0 packets is complete at once.
    void PacketTestResults(int& passed, int& failed) override { passed = failed = 0; }
    std::vector<std::vector<int>> written;
};

// What a modal dialog showed, read while it runs.
struct Shown {
    // The text and icon come from a message box, the instruction and footer from a task dialog.
    // Whichever pair does not apply keeps its defaults.
    QString title, text, instruction, footer;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Runs action; the modal dialog it opens is read, saved as a screenshot when
// named, and closed.
Shown WhileModal(const std::function<void()>& action, const QString& screenshot = {}) {
    Shown shown;
    bool seen = false;
    // Queued before the action because the dialog blocks inside it: the timer fires in the
    // dialog's own event loop. The captured locals stay valid because action() returns only after
    // the dialog has closed.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Without a modal dialog nothing is read, and seen stays false for the check after the
        // action.
        if (!modal) return;
        seen = true;
        shown.title = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shown.text = box->text();
            shown.icon = box->icon();
        }
        if (auto* task = qobject_cast<CZelTaskDialog*>(modal)) {
            shown.instruction = task->Config().mainInstruction;
            shown.footer = task->Config().expandedInformation;
            // The footer's text is shown once "Details" opens it.
            if (auto* details = task->findChild<QAbstractButton*>(QStringLiteral("expandButton"))) details->click();
        }
        if (!screenshot.isEmpty()) modal->grab().save(ScreenshotFolder() + "/" + screenshot);
        // Ends the dialog's loop so that action() can return. The cast is unchecked and relies on
        // the modal widget being a QDialog, as the message box is.
        static_cast<QDialog*>(modal)->reject();
    });
    action();
    EXPECT_TRUE(seen) << "no modal dialog";
    return shown;
}

// The pane is left to MakePane instead of SetUp, so that a test can write the settings file or add
// a camera before the window is built.
class EthernetGui : public ::testing::Test {
protected:
    void SetUp() override {
        core.reset(cAppCore::Instance());
        // A file left by an earlier run would replace the default field values that the tests
        // expect.
        std::filesystem::remove(Module::PanelSettingsPath());
        cQTEthernetGui::Register();
    }
    void TearDown() override {
        // Taken down in reverse of use: the module, the factory it used, then the core. The
        // settings file and the boot script setting are cleared last, since both are stored
        // outside these objects and would reach the next test.
        module.reset();
        Module::PaneFactory::Set({});
        core.reset();
        std::filesystem::remove(Module::PanelSettingsPath());
        Platform::IniProfile().WriteString("Settings", Module::kBootScriptSetting, "");
    }
    // The pane as the main window builds it, shown.
    void MakePane() {
        pane = static_cast<QWidget*>(module->CreatePaneWindow(nullptr));
        // An ASSERT in a helper only leaves the helper, so tests check HasFatalFailure after
        // calling MakePane before they use the pane.
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(module->CreatePaneWindow(nullptr), pane);
        EXPECT_EQ(pane->objectName(), "cEthernetProdToolsDialog");
        pane->resize(260, 560);
        pane->show();
    }
    template <class T>
    T* Child(const char* name) {
        T* child = pane->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Each UpdateUI is one tick of the window. The detection line depends on their number, so
    // tests count them exactly.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) module->UpdateUI();
    }

    CameraLibrary::CameraManager manager{{}};
    std::unique_ptr<cAppCore> core;
    std::unique_ptr<Module> module = std::make_unique<Module>();
    QWidget* pane = nullptr;
};

TEST_F(EthernetGui, ShowsTheFormWithItsNamesTextsAndDefaults) {
    MakePane();
    ASSERT_FALSE(HasFatalFailure());
    auto* window = Child<cQTEthernetGui>("cQTEthernetGui");
    EXPECT_EQ(window->windowTitle(), "cQTEthernetGui");
    // The doubled ampersand is Qt's way of writing a plain one in a title; title() returns it
    // still doubled.
    const std::pair<const char*, const char*> groups[] = {
        {"groupBox_2", "Detected Device"}, {"groupBox", "Programming && Validation"},
        {"groupBox_3", "Packet Test"}, {"groupBox_4", "Device Info"}};
    for (const auto& [name, title] : groups) EXPECT_EQ(Child<QGroupBox>(name)->title(), title) << name;
    const std::pair<const char*, const char*> labels[] = {
        {"detect1", "No Device Connected"}, {"detect2", "(Pre boot camera devices will not be detected)"},
        {"label", "Packet Count"}, {"PacketTestStatusLabel", "Status: Ready"}, {"label_3", "Serial Number"},
        {"label_5", "Model"}, {"label_6", "SubModel"}};
    for (const auto& [name, text] : labels) EXPECT_EQ(Child<QLabel>(name)->text(), text) << name;
    const std::pair<const char*, const char*> buttons[] = {
        {"BootCameraButton", "Boot Camera"}, {"PacketTestButton", "Start Test"},
        {"ProgramBootloaderButton", "Program Boot Loader"}, {"FlashDeviceButton", "Flash Device Settings"}};
    for (const auto& [name, text] : buttons) {
        EXPECT_EQ(Child<QPushButton>(name)->text(), text) << name;
        EXPECT_EQ(Child<QPushButton>(name)->minimumHeight(), 46) << name;
    }
    EXPECT_EQ(Child<QLineEdit>("PacketCountEntry")->text(), "100000");
    EXPECT_EQ(Child<QLineEdit>("SerialNumber")->text(), "900");
    EXPECT_TRUE(Child<QCheckBox>("AutoIncrement")->isChecked());
    EXPECT_EQ(Child<QCheckBox>("AutoIncrement")->text(), "Auto Increment Serial");
    auto* model = Child<QComboBox>("Model");
    auto* subModel = Child<QComboBox>("SubModel");
    EXPECT_EQ(model->count(), 2);
    EXPECT_EQ(model->itemText(0), "Vireo");
    EXPECT_EQ(model->itemText(1), "Corrow Sensor Device");
    EXPECT_EQ(subModel->itemText(0), "Standard");
    EXPECT_EQ(subModel->itemText(1), "Narrel");
    auto* tabs = Child<QTabWidget>("tabWidget");
    EXPECT_EQ(tabs->tabText(0), "Board Verification");
    EXPECT_EQ(tabs->tabText(1), "Program Settings");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tab_3");
    EXPECT_EQ(Child<QScrollArea>("scrollArea")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(pane->grab().save(ScreenshotFolder() + "/ethernet-production-tools.png"));
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(pane->grab().save(ScreenshotFolder() + "/ethernet-production-tools-board-verification.png"));

    // A language change sets the texts again, which refills the lists.
    model->setCurrentIndex(1);
    // Both lists are moved off entry 0, because otherwise the reset caused by refilling them could
    // not be seen.
    subModel->setCurrentIndex(1);
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers the event before it returns, so the lists can be checked straight away.
    QApplication::sendEvent(window, &change);
    EXPECT_EQ(model->count(), 2);
    EXPECT_EQ(model->currentIndex(), 0);
    EXPECT_EQ(subModel->currentIndex(), 0);
}

struct FileCase {
    const char* name;
    // The file's contents in order: serial number, packet count, model index, submodel index. A
    // case may stop early; the fields below are what the pane should then show.
    std::vector<int> ints;
    const char* serial;
    const char* packets;
    int model, subModel;
};

// The base fixture's SetUp removes the old file before the test body writes its own.
class EthernetGuiSettingsFile : public EthernetGui, public ::testing::WithParamInterface<FileCase> {};

TEST_P(EthernetGuiSettingsFile, FillsTheFieldsWhenTheWindowIsBuilt) {
    const FileCase& c = GetParam();
    std::filesystem::create_directories(Module::PanelSettingsPath().parent_path());
    std::ofstream file(Module::PanelSettingsPath(), std::ios::binary);
    // Each value is written as four raw bytes in the machine's own order, so the Whole case makes
    // a file of 16 bytes.
    for (int v : c.ints) file.write(reinterpret_cast<const char*>(&v), 4);
    // Closed before the pane is built, so that the buffered bytes are in the file when it is read.
    file.close();
    MakePane();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Child<QLineEdit>("SerialNumber")->text(), c.serial);
    EXPECT_EQ(Child<QLineEdit>("PacketCountEntry")->text(), c.packets);
    EXPECT_EQ(Child<QComboBox>("Model")->currentIndex(), c.model);
    EXPECT_EQ(Child<QComboBox>("SubModel")->currentIndex(), c.subModel);
}

// The short file sets the serial number and packet count and leaves both lists at entry 0. Indexes
// outside the lists, such as 5 and -7, also give entry 0, while the numbers before them are still
// taken.
const FileCase kFileCases[] = {
    {"Whole", {4711, 250, 1, 1}, "4711", "250", 1, 1},
    {"EightBytes", {901, 50}, "901", "50", 0, 0},
    {"ModelsOutsideTheLists", {12, 34, 5, -7}, "12", "34", 0, 0},
};

// The case's name becomes part of the test's name, so it may hold only letters and digits and must
// be unique.
INSTANTIATE_TEST_SUITE_P(Files, EthernetGuiSettingsFile, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(EthernetGui, RefusalsAndFailuresShowTheirMessageBoxes) {
    MakePane();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* button;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {"PacketTestButton", "Need one camera connected for test", "Packet Test"},
        {"FlashDeviceButton", "Need one camera connected for flash settings", "Packet Test"},
        {"ProgramBootloaderButton", "No camera detected for flashing.", "Flash Camera Error"},
    };
    for (const Case& c : cases) {
        auto* button = Child<QPushButton>(c.button);
        // The comparison goes through std::string to compare the characters; two const char
        // pointers would compare addresses. Only the first case is saved as a picture.
        const Shown shown = WhileModal([&] { button->click(); },
                                       c.button == std::string("PacketTestButton")
                                           ? QStringLiteral("ethernet-production-tools-refusal.png")
                                           : QString());
        EXPECT_EQ(shown.text, c.text) << c.button;
        EXPECT_EQ(shown.title, c.caption) << c.button;
        EXPECT_EQ(shown.icon, QMessageBox::Critical) << c.button;
    }
    // A refused action must not save the panel's settings, and the fixture removed any earlier
    // file.
    EXPECT_FALSE(std::filesystem::exists(Module::PanelSettingsPath()));
}

TEST_F(EthernetGui, FlashingCountsTheSerialUpOnlyWhenAskedAndSavesIt) {
    // The pointer is kept to read the recorded writes later, while the core holds the camera.
    auto* camera = new FlashedCamera(301);
    core->AddCameraDevice(camera, true);
    MakePane();
    ASSERT_FALSE(HasFatalFailure());
    Child<QComboBox>("Model")->setCurrentIndex(1);
    Child<QComboBox>("SubModel")->setCurrentIndex(1);
    Child<QPushButton>("FlashDeviceButton")->click();
    EXPECT_EQ(Child<QLineEdit>("SerialNumber")->text(), "901");
    // The camera was sent 900, but the file holds 901: the serial is counted up before the
    // settings are saved, so a window built later would start with the next number.
    EXPECT_EQ(Module::ReadPanelSettings(Module::PanelSettingsPath()), (Module::PanelSettings{901, 100000, 1, 1}));

    // With counting off, the serial that was flashed stays in the field and is the one saved.
    Child<QCheckBox>("AutoIncrement")->setChecked(false);
    Child<QLineEdit>("SerialNumber")->setText("900");
    Child<QComboBox>("Model")->setCurrentIndex(0);
    Child<QPushButton>("FlashDeviceButton")->click();
    EXPECT_EQ(Child<QLineEdit>("SerialNumber")->text(), "900");
    EXPECT_EQ(Module::ReadPanelSettings(Module::PanelSettingsPath()), (Module::PanelSettings{900, 100000, 0, 1}));
    // The list's entry is not what the camera receives: entry 1 of Model is sent as 22 and entry 0
    // as 11. The submodel is sent as 1 for entry 1.
    EXPECT_EQ(camera->written, (std::vector<std::vector<int>>{{900, 22, 1}, {900, 11, 1}}));

    // The refused serial: its message, nothing sent, the file as it was.
    Child<QLineEdit>("SerialNumber")->setText("1234567");
    // 1234567 is above the limit of 999999, so the dialog opens before anything reaches the
    // camera.
    const Shown shown = WhileModal([&] { Child<QPushButton>("FlashDeviceButton")->click(); });
    EXPECT_EQ(shown.text, "Serial number must be a number from 0 to 999999");
    EXPECT_EQ(camera->written.size(), 2u);
    EXPECT_EQ(Module::ReadPanelSettings(Module::PanelSettingsPath())->serialNumber, 900);
}

TEST_F(EthernetGui, TheStatusLinesFollowTheCamerasAndThePacketTest) {
    core->AddCameraDevice(new FlashedCamera(301), true);
    MakePane();
    ASSERT_FALSE(HasFatalFailure());
    // The detected device line is refreshed on the 32nd tick, so after 31 it still shows its first
    // text. The second camera likewise appears after 32 more ticks.
    Ticks(31);
    EXPECT_EQ(Child<QLabel>("detect1")->text(), "No Device Connected");
    Ticks(1);
    EXPECT_EQ(Child<QLabel>("detect1")->text(), "Vireo #3");
    core->AddCameraDevice(new FlashedCamera(302), true);
    Ticks(32);
    EXPECT_EQ(Child<QLabel>("detect1")->text(), "Multiple Cameras");
    EXPECT_EQ(WhileModal([&] { Child<QPushButton>("PacketTestButton")->click(); }).text,
              "Need one camera connected for test");

    // Leaves a single camera, which the packet test requires.
    core->RemoveCamera(1, true);
    Child<QLineEdit>("PacketCountEntry")->setText("0");
    Child<QPushButton>("PacketTestButton")->click();
    // The click starts the test but does not touch the label; the next tick shows the result. With
    // a count of 0 that one tick is enough.
    EXPECT_EQ(Child<QLabel>("PacketTestStatusLabel")->text(), "Status: Ready");
    Ticks(1);
    EXPECT_EQ(Child<QLabel>("PacketTestStatusLabel")->text(), "Packet Test: Device Test Success");
}

TEST_F(EthernetGui, BootCameraStartsTheScriptWithoutAShellOrShowsShellSpawn) {
    MakePane();
    ASSERT_FALSE(HasFatalFailure());
    const std::filesystem::path folder = std::filesystem::path(kEnvironment.Path()) / "boot scripts";
    std::filesystem::create_directories(folder);
    // A shell given this name unquoted would split it at the semicolon and run touch, leaving a
    // file called injected. The folder's name has a blank for the same reason.
    const std::filesystem::path script = folder / "boot; touch injected";
    const std::filesystem::path marker = folder / "booted";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is started. It writes to a relative name, so both the place and the content of booted
    // tell which folder it ran in.
    std::ofstream(script) << "#!/bin/sh\necho \"$PWD\" > booted\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    Platform::IniProfile profile;

    // Missing, relative or unset (no script beside the test program): the task dialog.
    for (const std::string& setting : {(folder / "missing.sh").string(), std::string("relative.sh"), std::string()}) {
        // The setting is written before each click, and the same pane must pick up the new value
        // without being rebuilt.
        ASSERT_TRUE(profile.WriteString("Settings", Module::kBootScriptSetting, setting));
        const Shown shown = WhileModal([&] { Child<QPushButton>("BootCameraButton")->click(); },
                                       setting.empty() ? QStringLiteral("ethernet-production-tools-shellspawn.png")
                                                       : QString());
        EXPECT_EQ(shown.title, "Boot Camera") << setting;
        EXPECT_EQ(shown.instruction, "Unable to spawn boot camera script");
        EXPECT_EQ(shown.footer, "Copy downloadbootstrapcode.bat into the application directory.");
    }

    // A name a shell would split is run as it is, in its own folder.
    ASSERT_TRUE(profile.WriteString("Settings", Module::kBootScriptSetting, script.string()));
    Child<QPushButton>("BootCameraButton")->click();
    // The script runs as a separate process, so its file is waited for, up to 20 seconds. The size
    // is checked too because the shell creates the file before echo writes to it.
    EXPECT_TRUE(TarvexTest::Eventually([&] { return std::filesystem::exists(marker) &&
                                                    std::filesystem::file_size(marker) > 0; },
                                       std::chrono::seconds(20)));
    std::string ran;
    std::getline(std::ifstream(marker), ran);
    EXPECT_EQ(std::filesystem::path(ran), folder);
    // This file would exist only if a shell had split the script's name.
    EXPECT_FALSE(std::filesystem::exists(folder / "injected"));
}

}  // namespace
