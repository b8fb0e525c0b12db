/*
 * Builds the window for board checks and device settings and runs its buttons through the module.
 * The constructor creates the widgets, RetranslateUi fills in captions and list entries, and
 * LoadPanelSettings then puts saved values over the defaults. While the pane is visible,
 * UpdateStatus copies the module's news into two labels on each tick. The button slots pass the
 * typed text on, and a message returned by the module is shown through ShowError. Serial number,
 * packet count and the two list choices are kept both in the widgets and in members.
 */
#include "ui/modules/cQTEthernetGui.h"

#include "modules/production/cModuleEthernetProdTools.h"
#include "ui/modules/ModulePaneHost.h"
#include "ui/widgets/CZelTaskDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

#include <climits>
#include <memory>

namespace {

// The leading colon marks a path in the Qt resources built into the program, not one on disk.
constexpr const char* kTaskDialogs = ":/taskdialogs/15002.xml";

// One byte for each character; characters that Latin-1 lacks are replaced, so they do not reach
// the module as typed.
std::string Latin1(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

void cQTEthernetGui::Register() {
    cModuleEthernetProdTools::PaneFactory::Set([](cModuleEthernetProdTools& module, void* parent) {
        auto* window = new cQTEthernetGui(module);
        // The refresh function is stored in the pane's handle, which can outlive the window when
        // the Qt parent deletes the pane first. The QPointer is null by then, and the tick does
        // nothing.
        QPointer<cQTEthernetGui> gui(window);
        auto* pane = new CModulePaneHost(window, QStringLiteral("cEthernetProdToolsDialog"),
                                         static_cast<QWidget*>(parent));
        return std::unique_ptr<cModulePaneView>(std::make_unique<CModulePaneView>(pane, [gui] {
            if (gui) gui->UpdateStatus();
        }));
    });
}

cQTEthernetGui::cQTEthernetGui(cModuleEthernetProdTools& module, QWidget* parent)
    : QMainWindow(parent), mModule(module) {
    setObjectName(QStringLiteral("cQTEthernetGui"));
    resize(276, 565);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(central);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto* column = new QVBoxLayout(contents);
    column->setSpacing(5);
    column->setContentsMargins(5, 5, 5, 5);

    // Shared look of the action buttons: the object name given, and a height of at least 46
    // pixels.
    auto button = [](QWidget* parent, const char* name) {
        auto* b = new QPushButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumHeight(46);
        return b;
    };

    mDetectedBox = new QGroupBox(contents);
    mDetectedBox->setObjectName(QStringLiteral("groupBox_2"));
    auto* detected = new QVBoxLayout(mDetectedBox);
    mDetect1 = new QLabel(mDetectedBox);
    mDetect1->setObjectName(QStringLiteral("detect1"));
    mDetect1->setAlignment(Qt::AlignCenter);
    mDetect1->setTextFormat(Qt::PlainText);  // a device's name is never markup
    mDetect2 = new QLabel(mDetectedBox);
    mDetect2->setObjectName(QStringLiteral("detect2"));
    mDetect2->setAlignment(Qt::AlignCenter);
    mDetect2->setWordWrap(true);
    detected->addWidget(mDetect1);
    detected->addWidget(mDetect2);
    column->addWidget(mDetectedBox);

    mProgrammingBox = new QGroupBox(contents);
    mProgrammingBox->setObjectName(QStringLiteral("groupBox"));
    auto* programming = new QVBoxLayout(mProgrammingBox);
    mTabs = new QTabWidget(mProgrammingBox);
    mTabs->setObjectName(QStringLiteral("tabWidget"));
    programming->addWidget(mTabs);

    // The tab pages are created without a parent; addTab hands them to the tab widget.
    mBoardTab = new QWidget();
    mBoardTab->setObjectName(QStringLiteral("tab"));
    auto* board = new QVBoxLayout(mBoardTab);
    mBootCamera = button(mBoardTab, "BootCameraButton");
    board->addWidget(mBootCamera);
    mPacketBox = new QGroupBox(mBoardTab);
    mPacketBox->setObjectName(QStringLiteral("groupBox_3"));
    auto* packets = new QVBoxLayout(mPacketBox);
    mPacketCountLabel = new QLabel(mPacketBox);
    mPacketCountLabel->setObjectName(QStringLiteral("label"));
    mPacketCountEntry = new QLineEdit(mPacketBox);
    mPacketCountEntry->setObjectName(QStringLiteral("PacketCountEntry"));
    mPacketCountEntry->setAlignment(Qt::AlignCenter);
    mPacketTest = button(mPacketBox, "PacketTestButton");
    mPacketStatus = new QLabel(mPacketBox);
    mPacketStatus->setObjectName(QStringLiteral("PacketTestStatusLabel"));
    mPacketStatus->setAlignment(Qt::AlignCenter);
    mPacketStatus->setTextFormat(Qt::PlainText);
    packets->addWidget(mPacketCountLabel);
    packets->addWidget(mPacketCountEntry);
    packets->addWidget(mPacketTest);
    packets->addWidget(mPacketStatus);
    board->addWidget(mPacketBox);
    mProgramBootloader = button(mBoardTab, "ProgramBootloaderButton");
    board->addWidget(mProgramBootloader);
    board->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The tab starts without a title. RetranslateUi sets it, finding the tab by its page rather
    // than by a fixed number, so the tabs can be reordered without touching the texts.
    mTabs->addTab(mBoardTab, QString());

    mSettingsTab = new QWidget();
    mSettingsTab->setObjectName(QStringLiteral("tab_3"));
    auto* settings = new QVBoxLayout(mSettingsTab);
    mDeviceInfoBox = new QGroupBox(mSettingsTab);
    mDeviceInfoBox->setObjectName(QStringLiteral("groupBox_4"));
    auto* form = new QFormLayout(mDeviceInfoBox);
    mSerialLabel = new QLabel(mDeviceInfoBox);
    mSerialLabel->setObjectName(QStringLiteral("label_3"));
    mSerialNumberEntry = new QLineEdit(mDeviceInfoBox);
    mSerialNumberEntry->setObjectName(QStringLiteral("SerialNumber"));
    form->addRow(mSerialLabel, mSerialNumberEntry);
    mAutoIncrement = new QCheckBox(mDeviceInfoBox);
    mAutoIncrement->setObjectName(QStringLiteral("AutoIncrement"));
    // On at each start: LoadPanelSettings does not restore this choice.
    mAutoIncrement->setChecked(true);
    form->addRow(mAutoIncrement);
    mModelLabel = new QLabel(mDeviceInfoBox);
    mModelLabel->setObjectName(QStringLiteral("label_5"));
    mModel = new QComboBox(mDeviceInfoBox);
    mModel->setObjectName(QStringLiteral("Model"));
    form->addRow(mModelLabel, mModel);
    mSubModelLabel = new QLabel(mDeviceInfoBox);
    mSubModelLabel->setObjectName(QStringLiteral("label_6"));
    mSubModel = new QComboBox(mDeviceInfoBox);
    mSubModel->setObjectName(QStringLiteral("SubModel"));
    form->addRow(mSubModelLabel, mSubModel);
    settings->addWidget(mDeviceInfoBox);
    mFlashDevice = button(mSettingsTab, "FlashDeviceButton");
    settings->addWidget(mFlashDevice);
    settings->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    mTabs->addTab(mSettingsTab, QString());
    // Opens on the settings page although the board page was added first.
    mTabs->setCurrentWidget(mSettingsTab);

    column->addWidget(mProgrammingBox);
    column->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    scroll->setWidget(contents);
    outer->addWidget(scroll);
    setCentralWidget(central);
    // Comes before LoadPanelSettings because it fills the two lists; an index chosen in an empty
    // list would have no effect.
    RetranslateUi();
    // Starting values for both fields. They stay when no saved settings can be read.
    mPacketCountEntry->setText(QStringLiteral("100000"));
    mSerialNumberEntry->setText(QStringLiteral("900"));

    connect(mBootCamera, &QPushButton::clicked, this, &cQTEthernetGui::pressedBootCameraButton);
    connect(mProgramBootloader, &QPushButton::clicked, this, &cQTEthernetGui::pressedProgramBootloader);
    connect(mPacketTest, &QPushButton::clicked, this, &cQTEthernetGui::pressedPacketTestButton);
    connect(mFlashDevice, &QPushButton::clicked, this, &cQTEthernetGui::pressedFlashSettingsButton);
    // Last step, so that saved values replace the defaults above.
    LoadPanelSettings();
}

void cQTEthernetGui::RetranslateUi() {
    setWindowTitle(tr("cQTEthernetGui"));
    mDetectedBox->setTitle(tr("Detected Device"));
    mDetect1->setText(tr("No Device Connected"));
    mDetect2->setText(tr("(Pre boot camera devices will not be detected)"));
    // The doubled ampersand shows as a single one; a lone ampersand would mark a keyboard
    // shortcut.
    mProgrammingBox->setTitle(tr("Programming && Validation"));
    mTabs->setTabText(mTabs->indexOf(mBoardTab), tr("Board Verification"));
    mTabs->setTabText(mTabs->indexOf(mSettingsTab), tr("Program Settings"));
    mBootCamera->setText(tr("Boot Camera"));
    mPacketBox->setTitle(tr("Packet Test"));
    mPacketCountLabel->setText(tr("Packet Count"));
    mPacketTest->setText(tr("Start Test"));
    mPacketStatus->setText(tr("Status: Ready"));
    mProgramBootloader->setText(tr("Program Boot Loader"));
    mDeviceInfoBox->setTitle(tr("Device Info"));
    mSerialLabel->setText(tr("Serial Number"));
    mAutoIncrement->setText(tr("Auto Increment Serial"));
    mModelLabel->setText(tr("Model"));
    // Emptied first, or a second call would append the entries again. Filling an empty list
    // selects its first entry, so a saved choice has to be set after this.
    mModel->clear();
    mModel->addItems({tr("Vireo"), tr("Corrow Sensor Device")});
    mSubModelLabel->setText(tr("SubModel"));
    mSubModel->clear();
    mSubModel->addItems({tr("Standard"), tr("Narrel")});
    mFlashDevice->setText(tr("Flash Device Settings"));
}

void cQTEthernetGui::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) RetranslateUi();
    QMainWindow::changeEvent(event);
}

// Each part of the status is optional. A part that is not set leaves its label as it was, so the
// last known text stays on screen between changes.
void cQTEthernetGui::UpdateStatus() {
    const cModuleEthernetProdTools::Status status = mModule.UpdateStatus();
    if (status.detectedDevice) mDetect1->setText(QString::fromLatin1(status.detectedDevice->c_str()));
    if (status.packetTest) mPacketStatus->setText(QString::fromLatin1(status.packetTest->c_str()));
}

// Copies the saved settings into the members and then into the widgets. When nothing could be
// read, it returns before touching either.
void cQTEthernetGui::LoadPanelSettings() {
    const auto settings = cModuleEthernetProdTools::ReadPanelSettings(cModuleEthernetProdTools::PanelSettingsPath());
    if (!settings) return;
    mSerialNumber = settings->serialNumber;
    mPacketCount = settings->packetCount;
    mModelIndex = settings->model;
    mSubModelIndex = settings->subModel;
    mSerialNumberEntry->setText(QString::number(mSerialNumber));
    mPacketCountEntry->setText(QString::number(mPacketCount));
    // The saved numbers are positions in the lists, so the order of the entries in RetranslateUi
    // must stay the same for old settings to select the same model.
    mModel->setCurrentIndex(mModelIndex);
    mSubModel->setCurrentIndex(mSubModelIndex);
}

// The number is read as 64 bits and then checked against the range of int. If ReadDecimal returns
// 3000000000, which is above 2147483647, the result is 0 and not a wrapped negative number; 900
// comes back as 900.
int cQTEthernetGui::SerialNumberValue() const {
    const long long value = cModuleEthernetProdTools::ReadDecimal(Latin1(mSerialNumberEntry->text()));
    return value < INT_MIN || value > INT_MAX ? 0 : static_cast<int>(value);
}

// Keeps the member and the entry field in step.
void cQTEthernetGui::SetSerialNumber(int value) {
    mSerialNumber = value;
    mSerialNumberEntry->setText(QString::number(value));
}

void cQTEthernetGui::ShowError(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("EthernetProdToolsError"));
    // Shows the module's message literally; otherwise a text that looks like HTML would be
    // rendered as such.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void cQTEthernetGui::pressedBootCameraButton() {
    const QString script = QString::fromStdString(cModuleEthernetProdTools::BootScriptPath().string());
    const QFileInfo file(script);
    // Started as a program of its own (no shell reads its name), in its folder.
    if (!script.isEmpty() && file.isFile() && QProcess::startDetached(script, {}, file.absolutePath())) return;
    CZelTaskDialog* dialog = CZelTaskDialog::FromDefinition(QString::fromLatin1(kTaskDialogs),
                                                            QStringLiteral("ShellSpawn"), this);
    dialog->setObjectName(QStringLiteral("ShellSpawn"));
    dialog->DoModal();
    // The window is the dialog's parent and would hold it until it closes itself, so it is deleted
    // after each use.
    delete dialog;
}

void cQTEthernetGui::pressedProgramBootloader() {
    // A returned message is shown as an error; without one the slot ends silently.
    if (const auto message = mModule.ProgramBootLoader())
        ShowError(QString::fromStdString(message->text), QString::fromStdString(message->caption));
}

void cQTEthernetGui::pressedPacketTestButton() {
    // The packet count goes to the module as typed, so judging the text is left to
    // StartPacketTest.
    if (const auto message = mModule.StartPacketTest(Latin1(mPacketCountEntry->text())))
        ShowError(QString::fromStdString(message->text), QString::fromStdString(message->caption));
}

// Sends the fields as they stand to the module. The window's own copies change only after the
// module returns no message, so a failed flash leaves the serial number in place for another try.
void cQTEthernetGui::pressedFlashSettingsButton() {
    int next = 0;
    const auto message =
        mModule.FlashDeviceSettings(Latin1(mSerialNumberEntry->text()), mModel->currentIndex(),
                                    mSubModel->currentIndex(), mAutoIncrement->isChecked(),
                                    Latin1(mPacketCountEntry->text()), &next);
    if (message) {
        ShowError(QString::fromStdString(message->text), QString::fromStdString(message->caption));
        return;
    }
    // The next serial number is taken from the module, not computed here. With the box unchecked,
    // the entry keeps the number just used.
    if (mAutoIncrement->isChecked()) SetSerialNumber(next);
    mModelIndex = mModel->currentIndex();
    mSubModelIndex = mSubModel->currentIndex();
    const long long packets = cModuleEthernetProdTools::ReadDecimal(Latin1(mPacketCountEntry->text()));
    // Same range rule as in SerialNumberValue: a count of 5000000000 does not fit in an int and is
    // stored as 0, while 100000 is stored unchanged.
    mPacketCount = packets < INT_MIN || packets > INT_MAX ? 0 : static_cast<int>(packets);
}
