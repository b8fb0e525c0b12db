#pragma once

// The Ethernet production tools' window: the detected device, "Boot Camera",
// the packet test, "Program Boot Loader" ("Board Verification") and the device
// information with "Flash Device Settings" ("Program Settings"). The panel's
// four settings are read from the module's settings file when the window is
// built. Hosted in the module's pane (CModulePaneHost), which refreshes the
// status on every user-interface tick.
//
// Threads: user-interface thread only.

#include <QMainWindow>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class cModuleEthernetProdTools;

class cQTEthernetGui : public QMainWindow {
    Q_OBJECT
public:
    explicit cQTEthernetGui(cModuleEthernetProdTools& module, QWidget* parent = nullptr);

    // Installs the factory through which the module builds its pane (call
    // once at start-up).
    static void Register();

    // One status refresh: the module's texts into "detect1" and
    // "PacketTestStatusLabel".
    void UpdateStatus();
    // The settings file's values into the fields (the form's defaults stay
    // without a file).
    void LoadPanelSettings();
    // The "SerialNumber" text as a decimal number.
    int SerialNumberValue() const;
    void SetSerialNumber(int value);

public slots:
    void pressedBootCameraButton();
    void pressedProgramBootloader();
    void pressedPacketTestButton();
    void pressedFlashSettingsButton();

protected:
    void changeEvent(QEvent* event) override;

private:
    void RetranslateUi();
    void ShowError(const QString& text, const QString& caption);

    cModuleEthernetProdTools& mModule;
    // The panel settings as the fields last took them.
    int mSerialNumber = 900;
    int mPacketCount = 100000;
    int mModelIndex = 0;
    int mSubModelIndex = 0;

    QGroupBox* mDetectedBox = nullptr;
    QLabel* mDetect1 = nullptr;
    QLabel* mDetect2 = nullptr;
    QGroupBox* mProgrammingBox = nullptr;
    QTabWidget* mTabs = nullptr;
    QWidget* mBoardTab = nullptr;
    QWidget* mSettingsTab = nullptr;
    QPushButton* mBootCamera = nullptr;
    QGroupBox* mPacketBox = nullptr;
    QLabel* mPacketCountLabel = nullptr;
    QLineEdit* mPacketCountEntry = nullptr;
    QPushButton* mPacketTest = nullptr;
    QLabel* mPacketStatus = nullptr;
    QPushButton* mProgramBootloader = nullptr;
    QGroupBox* mDeviceInfoBox = nullptr;
    QLabel* mSerialLabel = nullptr;
    QLineEdit* mSerialNumberEntry = nullptr;
    QCheckBox* mAutoIncrement = nullptr;
    QLabel* mModelLabel = nullptr;
    QComboBox* mModel = nullptr;
    QLabel* mSubModelLabel = nullptr;
    QComboBox* mSubModel = nullptr;
    QPushButton* mFlashDevice = nullptr;
};
