/*
 * Checks the pane's field texts, then sends commands to camera 0 and reports back through Message
 * and Status values instead of touching widgets. A packet test spans many calls: StartPacketTest
 * sets mExpectedPackets and mTestRunning, and later UpdateStatus calls compare the camera's
 * counters with them until the test ends. FlashDeviceSettings writes the device first and the
 * panel settings file afterwards. Both number fields go through ReadDecimal, whose saturated
 * result lets the callers' range checks refuse overlong input.
 */
#include "modules/production/cModuleEthernetProdTools.h"

#include "app/core/cAppCore.h"
#include "app/core/cModuleInterface.h"
#include "camera/Camera.h"
#include "camera/devices/CameraRev11.h"
#include "core/cSerializer.h"
#include "platform/FileReplacement.h"
#include "platform/IniProfile.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>

namespace {

constexpr int kRefreshesPerDeviceCheck = 32;

std::string PacketCountMessage() {
    return "Packet count must be a number from 0 to " + std::to_string(cModuleEthernetProdTools::kMaxPacketCount);
}

}  // namespace

cModuleEthernetProdTools::~cModuleEthernetProdTools() = default;

void* cModuleEthernetProdTools::CreatePaneWindow(void* parent) {
    // A null result from the factory is not remembered as final: the next call asks again.
    if (!mPane) mPane = PaneFactory::Make(*this, parent);
    return mPane ? mPane->NativeWindow() : nullptr;
}

void cModuleEthernetProdTools::UpdateUI() {
    if (mPane) mPane->Refresh();
}

cModuleEthernetProdTools::Status cModuleEthernetProdTools::UpdateStatus() {
    Status status;
    cModuleInterface* modules = cModuleInterface::Instance();
    ++mRefreshCount;
    // The count is raised first, so the first check comes on the 32nd refresh, not the first. With
    // no cameras the field stays unset and the pane keeps its line.
    if (mRefreshCount % kRefreshesPerDeviceCheck == 0) {
        const int cameras = modules->CameraCount();
        if (cameras > 1) {
            status.detectedDevice = "Multiple Cameras";
        } else if (cameras == 1) {
            char name[128] = {};
            if (CameraLibrary::Camera* camera = modules->Camera(0)) camera->CopyName(name, sizeof(name));
            status.detectedDevice = name;
        }
    }
    if (mTestRunning) {
        CameraLibrary::Camera* camera = modules->Camera(0);
        if (!camera) {
            status.packetTest = "Status: Packet Test Failed";
            mTestRunning = false;
        } else {
            int passed = 0;
            int failed = 0;
            camera->PacketTestResults(passed, failed);
            // Success needs exactly the expected number of passes and no failure. The sign is
            // tested before the cast because a negative int would become a huge unsigned value.
            if (passed >= 0 && static_cast<unsigned>(passed) == mExpectedPackets && failed == 0) {
                status.packetTest = "Packet Test: Device Test Success";
                mTestRunning = false;
            } else {
                char text[96];
                std::snprintf(text, sizeof(text), "Testing: Successes: %d  Failures: %d", passed, failed);
                status.packetTest = text;
            }
        }
    }
    return status;
}

std::optional<cModuleEthernetProdTools::Message> cModuleEthernetProdTools::StartPacketTest(std::string_view countText) {
    if (mTestRunning) return std::nullopt;
    cModuleInterface* modules = cModuleInterface::Instance();
    if (modules->CameraCount() != 1) return Message{"Need one camera connected for test", "Packet Test"};
    const long long count = ReadDecimal(countText);
    if (count < 0 || count > kMaxPacketCount) return Message{PacketCountMessage(), "Packet Test"};
    CameraLibrary::Camera* camera = modules->Camera(0);
    // The camera count and the pointer are separate lookups, so a null camera is still handled,
    // before any test state changes.
    if (!camera) return Message{"Need one camera connected for test", "Packet Test"};
    mExpectedPackets = static_cast<unsigned>(count);
    mTestRunning = true;
    camera->StartPacketTest(static_cast<int>(count));
    return std::nullopt;
}

std::filesystem::path cModuleEthernetProdTools::BootLoaderImagePath() {
    return std::filesystem::path(CameraLibrary::CameraRev11::ImageFolder()) / cAppCore::kFirmwareFileName;
}

std::optional<cModuleEthernetProdTools::Message> cModuleEthernetProdTools::ProgramBootLoader() {
    try {
        // The temporary path lives until the whole call expression ends, so its c_str stays valid
        // during the call.
        cModuleInterface::Instance()->FlashEthernetCameraFirmware(BootLoaderImagePath().c_str());
    } catch (const std::exception& error) {
        return Message{error.what(), "Flash Camera Error"};
    }
    return std::nullopt;
}

std::optional<cModuleEthernetProdTools::Message> cModuleEthernetProdTools::FlashDeviceSettings(
    std::string_view serialText, int model, int subModel, bool autoIncrement, std::string_view packetCountText,
    int* nextSerial) {
    cModuleInterface* modules = cModuleInterface::Instance();
    if (modules->CameraCount() != 1) return Message{"Need one camera connected for flash settings", "Packet Test"};
    const long long serial = ReadDecimal(serialText);
    if (serial < 0 || serial > kMaxSerialNumber)
        return Message{"Serial number must be a number from 0 to " + std::to_string(kMaxSerialNumber),
                       "Flash Device Settings"};
    CameraLibrary::Camera* camera = modules->Camera(0);
    if (!camera) return Message{"Need one camera connected for flash settings", "Packet Test"};
    // Any index other than 1 falls back to 0, which keeps the kModelCodes lookup in bounds: model
    // 1 sends code 22, everything else 11.
    const int modelIndex = model == 1 ? 1 : 0;
    camera->WriteDeviceInfo(static_cast<int>(serial), kModelCodes[modelIndex], subModel == 1 ? 1 : 0);
    PanelSettings settings;
    // The sum cannot overflow: flashing 999999 with autoIncrement stores 1000000, which the range
    // check above refuses on the next flash.
    settings.serialNumber = static_cast<std::int32_t>(autoIncrement ? serial + 1 : serial);
    const long long packets = ReadDecimal(packetCountText);
    // By now the camera has its data, so a packet count that does not fit 32 bits is saved as 0
    // rather than reported. The test's own limit is applied in StartPacketTest.
    settings.packetCount = packets < INT32_MIN || packets > INT32_MAX ? 0 : static_cast<std::int32_t>(packets);
    settings.model = modelIndex;
    settings.subModel = subModel == 1 ? 1 : 0;
    // An unwritable file is not reported: the panel keeps its fields.
    WritePanelSettings(PanelSettingsPath(), settings);
    if (nextSerial) *nextSerial = settings.serialNumber;
    return std::nullopt;
}

std::filesystem::path cModuleEthernetProdTools::BootScriptPath() {
    const Platform::IniProfile profile;
    const std::optional<std::string> setting = profile.ReadString("Settings", kBootScriptSetting);
    if (setting && !setting->empty()) {
        const std::filesystem::path path(*setting);
        // A relative name would depend on the working folder: never used.
        return path.is_absolute() ? path : std::filesystem::path();
    }
    std::error_code error;
    // On Linux this link names the running executable, so the result does not depend on the
    // working folder. The error_code overload reports failure without throwing.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return {};
    return program.parent_path() / kBootScriptFileName;
}

long long cModuleEthernetProdTools::ReadDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // The increment consumes either sign, while only a minus sets negative. "  +42abc" gives 42,
    // as the digit loop stops at the first other character.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Below this limit of 2^40, value * 10 + 9 stays near 1.1e13 and fits easily in a long long.
    // Once the limit is reached, further digits are consumed without growing the value, so input
    // of any length cannot overflow.
    constexpr long long kSaturated = 1LL << 40;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value >= kSaturated ? kSaturated : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

std::filesystem::path cModuleEthernetProdTools::PanelSettingsPath() {
    return Platform::IniProfile::ConfigFolder() / kPanelSettingsFileName;
}

cModuleEthernetProdTools::PanelSettings cModuleEthernetProdTools::ParsePanelSettings(const unsigned char* bytes,
                                                                                   int length) {
    Core::cSerializer data;
    // Null or empty input writes nothing, and bytes past the 16th are ignored.
    if (bytes && length > 0) data.WriteBytes(bytes, length < kPanelSettingsSize ? length : kPanelSettingsSize);
    PanelSettings settings;
    // The order of these reads is the file format and must match the order of writes in
    // WritePanelSettings. They also replace the struct's defaults, so 900 and 100000 do not
    // survive a short file.
    settings.serialNumber = data.ReadInt();
    settings.packetCount = data.ReadInt();
    settings.model = data.ReadInt();
    settings.subModel = data.ReadInt();
    // Clamping here keeps a damaged file from yielding an index outside the two choices.
    if (settings.model != 1) settings.model = 0;
    if (settings.subModel != 1) settings.subModel = 0;
    return settings;
}

std::optional<cModuleEthernetProdTools::PanelSettings> cModuleEthernetProdTools::ReadPanelSettings(
    const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    unsigned char bytes[kPanelSettingsSize] = {};
    file.read(reinterpret_cast<char*>(bytes), kPanelSettingsSize);
    // A short file makes read fail, but gcount still tells how many bytes arrived: an 8-byte file
    // passes on its serial number and packet count alone.
    return ParsePanelSettings(bytes, static_cast<int>(file.gcount()));
}

bool cModuleEthernetProdTools::WritePanelSettings(const std::filesystem::path& path, const PanelSettings& settings) {
    std::error_code error;
    // The error is not examined here; the result depends on the file checks below.
    std::filesystem::create_directories(path.parent_path(), error);
    Core::cSerializer data;
    data.WriteInt(settings.serialNumber);
    data.WriteInt(settings.packetCount);
    data.WriteInt(settings.model);
    data.WriteInt(settings.subModel);
    unsigned char bytes[kPanelSettingsSize];
    if (data.ReadBytes(bytes, kPanelSettingsSize) != kPanelSettingsSize) return false;
    Platform::FileReplacement file(path.c_str());
    // The chain stops at the first failure, so Commit runs only after all 16 bytes were accepted.
    return file.IsOpen() && file.Write(bytes, sizeof(bytes)) && file.Commit();
}
