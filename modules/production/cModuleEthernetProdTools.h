#pragma once

// "Ethernet Production Tools": the production line's panel for one Ethernet
// camera connected by itself. It names the connected device, runs the packet
// test (random echoes bounced off the camera, answers counted), uploads the
// boot loader, and writes the camera's device information (serial number,
// model, sub-model), counting the serial number up for the next unit when
// asked. The panel's last serial number, packet count and model choice are
// kept in "ethernetpanelsettings.dat" in the configuration folder. The pane's
// window (cQTEthernetGui) is built by the user interface's factory and calls
// the operations below with its fields' texts.
//
// The module's type id is 17: the coordinate-system tools have 13, and the
// main window finds a pane's module by its type id.
//
// Threads: user-interface thread only. The module does no per-frame work;
// camera commands are queued to the camera's command thread, and the packet
// test's counters are read whole while the camera's reader thread counts.

#include "app/core/cApplicationModule.h"
#include "modules/ModulePane.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class cModuleEthernetProdTools : public cApplicationModule {
public:
    using PaneFactory = cModulePaneFactory<cModuleEthernetProdTools>;

    static constexpr int kModuleType = 17;
    // The device's serial field holds "M" and six digits.
    static constexpr int kMaxSerialNumber = 999999;
    // Every echo is queued with its payload (up to 1445 bytes, 723 on
    // average) at once: the count is held to what a test needs.
    static constexpr int kMaxPacketCount = 100000;
    static constexpr const char* kPanelSettingsFileName = "ethernetpanelsettings.dat";
    static constexpr int kPanelSettingsSize = 16;
    static constexpr const char* kBootScriptFileName = "downloadbootstrapcode.bat";
    // The setting (section "Settings" of the settings file) that names the
    // boot script by its absolute path.
    static constexpr const char* kBootScriptSetting = "BootCameraScript";
    // The model codes of model index 0 ("Vireo") and 1 ("Corrow Sensor Device").
    static constexpr int kModelCodes[2] = {11, 22};

    // What the panel keeps between runs (four 32-bit little-endian ints).
    struct PanelSettings {
        std::int32_t serialNumber = 900;
        std::int32_t packetCount = 100000;
        std::int32_t model = 0;
        std::int32_t subModel = 0;
        bool operator==(const PanelSettings&) const = default;
    };

    // A message box the pane shows: text and caption (an error icon).
    struct Message {
        std::string text;
        std::string caption;
        bool operator==(const Message&) const = default;
    };

    // What one status refresh changes in the pane; empty: leave it.
    struct Status {
        std::optional<std::string> detectedDevice;  // "detect1"
        std::optional<std::string> packetTest;      // "PacketTestStatusLabel"
    };

    cModuleEthernetProdTools() = default;
    ~cModuleEthernetProdTools() override;

    const char* Name() override { return "Ethernet Production Tools"; }
    int ModuleType() override { return kModuleType; }
    bool HasPane() override { return true; }
    bool ShowPaneAtStart() override { return true; }
    // Builds the pane's window once (through the factory); null without one.
    void* CreatePaneWindow(void* parent) override;
    int PaneWidth() override { return 260; }
    int PaneHeight() override { return 360; }
    // The pane refreshes its status (UpdateStatus) on every tick.
    void UpdateUI() override;

    // One status refresh. Every 32nd refresh, while cameras are known, the
    // detected-device line: the first camera's name, or "Multiple Cameras".
    // While a packet test runs, its counts, its success (which ends it) or,
    // without a camera, its failure (which ends it too).
    Status UpdateStatus();

    // "Start Test" with the "PacketCountEntry" text. Ignored (no message, no
    // test) while a test runs. With exactly one camera and a count within
    // 0..kMaxPacketCount the test starts on camera 0; otherwise the message to
    // show, and nothing is sent.
    std::optional<Message> StartPacketTest(std::string_view countText);
    bool IsPacketTestRunning() const { return mTestRunning; }

    // "Program Boot Loader": the firmware image of the device images' folder
    // to the one Ethernet camera. The failure's text to show, if any.
    std::optional<Message> ProgramBootLoader();
    // The image ProgramBootLoader uploads.
    static std::filesystem::path BootLoaderImagePath();

    // "Flash Device Settings" with the serial number's text and the model and
    // sub-model indexes. With exactly one camera and a serial number within
    // 0..kMaxSerialNumber: the device information goes to camera 0, the serial
    // number is counted up when autoIncrement is set, and the panel settings
    // (with packetCountText) are saved; *nextSerial is then the number the
    // field shows next. Otherwise the message to show; nothing is sent or saved.
    std::optional<Message> FlashDeviceSettings(std::string_view serialText, int model, int subModel,
                                               bool autoIncrement, std::string_view packetCountText,
                                               int* nextSerial);

    // The boot script: the setting's path when it is set (a relative one is
    // refused: empty), else the script beside the running program. Empty
    // when there is none to name.
    static std::filesystem::path BootScriptPath();

    // A field's text as a decimal number: leading blanks, an optional sign and
    // the digits that follow, whatever the locale; 0 when there are none.
    // Saturates far outside the range of int (the caller checks the range).
    static long long ReadDecimal(std::string_view text);

    // ---- the panel settings file ----
    static std::filesystem::path PanelSettingsPath();
    // At most the first 16 bytes; missing values read as 0 (a short file),
    // model indexes outside their lists as 0.
    static PanelSettings ParsePanelSettings(const unsigned char* bytes, int length);
    // The settings of the file at path; nothing when it cannot be opened.
    static std::optional<PanelSettings> ReadPanelSettings(const std::filesystem::path& path);
    // Replaces the file at path (its folder made when missing); false when it
    // cannot be written.
    static bool WritePanelSettings(const std::filesystem::path& path, const PanelSettings& settings);

private:
    std::unique_ptr<cModulePaneView> mPane;
    int mRefreshCount = 0;
    bool mTestRunning = false;
    unsigned mExpectedPackets = 0;
};
