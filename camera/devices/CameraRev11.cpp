// CameraRev11: commands, settings, uploads, receiving and the command thread.
// The frame decoders are in CameraRev11Frames.cpp.

#include "camera/devices/CameraRev11.h"
#include "camera/transport/LittleEndian.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/SyncSettings.h"
#include "core/cRefusal.h"
#include "camera/cBlockControlBase.h"
#include "camera/cBlockControlRLE.h"
#include "camera/cCameraCommand.h"
#include "camera/cCameraLibraryStartupSettings.h"
#include "camera/cCameraManagerServices.h"
#include "camera/modules/cModuleIJGDecompressor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace CameraLibrary {

namespace {


// Reads a whole file of at most limit bytes; false when it cannot be opened
// or is larger.
bool ReadFile(const std::string& path, std::vector<unsigned char>& out, size_t limit) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    // The file was opened at its end, so the position is its size; an oversized file is turned
    // away before memory is set aside for it.
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<size_t>(size) > limit) return false;
    out.resize(static_cast<size_t>(size));
    file.seekg(0);
    return static_cast<bool>(file.read(reinterpret_cast<char*>(out.data()), size)) || size == 0;
}

// The marker word of the first bitstream packet for images that fit the
// device's smaller configuration memory.
constexpr uint32_t kBitstreamMarker = 0x5AA5C33C;
// The guard word that makes the device accept a quiet-mode packet.
constexpr uint32_t kQuietModeGuard = 0x51E7C0DE;

}  // namespace

CameraRev11::CameraRev11()
    : mDecompressor(std::make_unique<cModuleIJGDecompressor>()),
      mFrameReassembler(
          kFrameBufferSize, [this](unsigned char* bytes, int n) { ProcessFramePacket(bytes, n); },
          &mFragmentTotals) {
    // These are starting values in memory. InitializeSettings sets several of them again and sends
    // them once the firmware is loaded; the MJPEG quality, for one, then becomes 25.
    BuildResponseTable();
    mMJPEGQuality = 100;
    mRevision = 11;
    mExposure = 500;
    mThreshold = 200;
    mIntensity = 15;
    mFrameRate = 120;
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    SetMask(new cBlockControlRLE(new cCameraLibraryBridge(this), kWidth, kHeight, 1));
}

CameraRev11::~CameraRev11() {
    // CommandThread is this class's code and uses its members, so the thread must end here, before
    // they are destroyed; the base destructor would be too late.
    StopCommandThread();
}

void CameraRev11::BuildResponseTable() {
    for (int v = 0; v < 256; ++v) {
        // Values below 32 map to 0 and 32 to 255 are stretched over 0 to 255, rounded down: 100
        // gives 68 / 223 * 255 = 77, and 255 stays 255.
        mResponse[v] = v < 32 ? 0 : static_cast<int>((v - 32) / 223.0 * 255.0);
    }
}

std::string CameraRev11::ImageFolder() {
    // The first variable names the folder itself, while the later ones only give a root to which
    // the fixed subfolder is added. A variable set to an empty string counts as unset.
    if (const char* folder = std::getenv("TARVEX_DEVICE_IMAGE_DIR"); folder && *folder) {
        return folder;
    }
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        data = std::string(home) + "/.local/share";
    } else {
        data = ".";
    }
    return data + "/Tarvex/device-images";
}

// ---- sending ----

void CameraRev11::SendPacket(const unsigned char* bytes, int length) {
    // The tap comes before the input test, so modules see a packet even when no input is bound and
    // it goes nowhere. SendRawPacket leaves the tap out.
    TapOutgoingData(bytes, length);
    if (cInputBase* input = Input()) input->Send(bytes, length);
}

void CameraRev11::SendRawPacket(const unsigned char* bytes, int length) {
    if (cInputBase* input = Input()) input->Send(bytes, length);
}

// Sends the common 8-byte packet: the code in bytes 0-1, zeros in bytes 2-3, the value in bytes
// 4-7.
void CameraRev11::SendValue(int code, uint32_t value) {
    unsigned char packet[8] = {};
    LittleEndian::Put16(packet, static_cast<uint32_t>(code));
    LittleEndian::Put32(packet + 4, value);
    SendPacket(packet, 8);
}

void CameraRev11::WriteRegisterPair(int a, int b) {
    unsigned char packet[12] = {};
    LittleEndian::Put16(packet, 35);
    LittleEndian::Put32(packet + 4, static_cast<uint32_t>(a));
    LittleEndian::Put32(packet + 8, static_cast<uint32_t>(b));
    SendPacket(packet, 12);
}

void CameraRev11::WriteRegister(int reg, int target, int value, const char* description) {
    unsigned char packet[12] = {};
    LittleEndian::Put16(packet, 18);
    LittleEndian::Put32(packet + 4, static_cast<uint8_t>(reg));
    LittleEndian::Put32(packet + 8, static_cast<uint32_t>(value));
    SendPacket(packet, 12);
}

int CameraRev11::ReadRegister(int reg) {
    SendValue(19, static_cast<uint32_t>(reg));
    return 0;  // the device's answer arrives later, as a log line or packet
}

void CameraRev11::SendIdentityCommand4() {
    unsigned char packet[24] = {};
    LittleEndian::Put16(packet, 23);
    LittleEndian::Put32(packet + 4, 4);
    // At most 16 bytes are copied, which fills the packet exactly (8 + 16 = 24); a shorter serial
    // text is followed by zeros.
    if (cInputBase* input = Input()) std::memcpy(packet + 8, input->SerialText(), strnlen(input->SerialText(), 16));
    SendPacket(packet, 24);
}

void CameraRev11::SendIdentityCommand2() {
    unsigned char packet[24] = {};
    LittleEndian::Put16(packet, 23);
    LittleEndian::Put32(packet + 4, 2);
    if (cInputBase* input = Input()) std::memcpy(packet + 8, input->SerialText(), strnlen(input->SerialText(), 16));
    SendPacket(packet, 24);
}

void CameraRev11::SendEcho(const unsigned char* bytes, int length) {
    if (length < 0) return;
    // Four header bytes precede the payload, so a length of 0 still sends a packet.
    std::vector<unsigned char> packet(4 + static_cast<size_t>(length), 0);
    LittleEndian::Put16(packet.data(), 1);
    if (length > 0) std::memcpy(packet.data() + 4, bytes, static_cast<size_t>(length));
    SendPacket(packet.data(), static_cast<int>(packet.size()));
}

void CameraRev11::RunPacketTest(int count) {
    mPacketTestPassed = 0;
    mPacketTestFailed = 0;
    // The fixed seed makes each run send the same sizes (0 to 1445 bytes) and contents. The echoes
    // are only queued here; OnPacketTestResult counts the outcomes later, so the totals are not
    // final when this returns.
    std::mt19937 random(12345);
    for (int i = 0; i < count; ++i) {
        const int n = static_cast<int>(random() % 1446);
        std::vector<unsigned char> bytes(static_cast<size_t>(n));
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
        QueueCommand(new cCommand_Echo(bytes.data(), n));
    }
}

void CameraRev11::OnPacketTestResult(const char* text) {
    if (!text) return;
    if (std::strcmp(text, "PacketTestedSuccess") == 0) ++mPacketTestPassed;
    if (std::strcmp(text, "PacketTestedFail") == 0) ++mPacketTestFailed;
}

void CameraRev11::PacketTestResults(int& passed, int& failed) {
    passed = mPacketTestPassed;
    failed = mPacketTestFailed;
}

bool CameraRev11::DeviceInfoMessage(int serial, int modelCode, int subModel, unsigned char out[84]) {
    // With at most six digits the text below is "M", the digits and a terminator, exactly the 8
    // bytes copied into the message.
    if (serial < 0 || serial > 999999) return false;
    std::memset(out, 0, 84);
    // After the 4-byte header come four records of 20 bytes, at offsets 4, 24, 44 and 64, each
    // opening with its tag (4 to 7). Serial 123456 is stored twice: as the text "M123456" and,
    // being 0x01E240, as bytes 01 E2 40 at offsets 31 to 33.
    LittleEndian::Put16(out, 5);
    LittleEndian::Put32(out + 4, 4);
    char text[8];
    std::snprintf(text, sizeof(text), "M%06d", serial);
    std::memcpy(out + 8, text, 8);
    LittleEndian::Put32(out + 24, 5);
    out[29] = 0x25;
    out[30] = 2;
    out[31] = static_cast<unsigned char>((serial >> 16) & 0xFF);
    out[32] = static_cast<unsigned char>((serial >> 8) & 0xFF);
    out[33] = static_cast<unsigned char>(serial & 0xFF);
    LittleEndian::Put32(out + 44, 6);
    LittleEndian::Put32(out + 48, static_cast<uint32_t>(modelCode));
    LittleEndian::Put32(out + 64, 7);
    LittleEndian::Put32(out + 68, subModel == 1 ? 1 : 0);
    return true;
}

bool CameraRev11::WriteDeviceInfo(int serial, int modelCode, int subModel) {
    unsigned char message[84];
    if (!DeviceInfoMessage(serial, modelCode, subModel, message)) return false;
    QueueCommand(new cCommand_SendBytes(message, 84));
    // True means that the message was queued, not that the device has stored it.
    return true;
}

// ---- start-up ----

void CameraRev11::Attach(cInputBase* input) {
    // The input is set before anything is queued, because the command thread may start on the
    // commands at once and OpenDevice does nothing without an input.
    SetInput(input);
    QueueCommand(new cCommand_Open());
    QueueCommand(new cCommand_LoadFirmware());
}

void CameraRev11::OpenDevice() {
    if (cInputBase* input = Input()) input->Open();
}

// Sends one image to the device: code 2 is the bitstream, and the other code used here, 22, the
// firmware. An override file wins over the image from ImageFolder, which is still loaded so that
// the difference between the two can be reported.
void CameraRev11::UploadImage(int code, const char* overrideName, const char* builtInName) {
    std::vector<unsigned char> builtIn;
    if (!ReadFile(ImageFolder() + "/" + builtInName, builtIn, kMaxImageSize))
        builtIn = PlaceholderImage(code);
    std::vector<unsigned char> custom;
    const bool hasOverride = ReadFile(overrideName, custom, kMaxImageSize);
    bool& customFlag = code == 2 ? mCustomBitstream : mCustomFirmware;
    double& fraction = code == 2 ? mCustomBitstreamDifference : mCustomFirmwareDifference;
    if (hasOverride) {
        const size_t compared = std::min(custom.size(), builtIn.size());
        size_t differing = 0;
        // Bytes beyond the shorter image count as different, but the division is by the shorter
        // length: 100 and 120 bytes with 5 mismatches give (5 + 20) / 100 = 0.25. The fraction can
        // therefore exceed 1.
        for (size_t i = 0; i < compared; ++i) differing += custom[i] != builtIn[i];
        differing += std::max(custom.size(), builtIn.size()) - compared;
        fraction = compared ? static_cast<double>(differing) / compared : (differing ? 1.0 : 0.0);
        customFlag = true;
    }
    const std::vector<unsigned char>& image = hasOverride ? custom : builtIn;
    // Only the bitstream gets its opening packet here; LoadFirmware sends the one for the firmware
    // before it calls this method.
    if (code == 2) {
        unsigned char start[12] = {};
        LittleEndian::Put16(start, 2);
        LittleEndian::Put32(start + 4, 1);
        LittleEndian::Put32(start + 8,
                            image.size() <= BitstreamMarkerLimit() ? kBitstreamMarker : 0);
        SendPacket(start, 12);
    }
    SendChunks(code, image);
    unsigned char end[12] = {};
    LittleEndian::Put16(end, static_cast<uint32_t>(code));
    // The field at offset 4 gives the stage of an upload: 1 opens it, 2 marks a chunk and 3 closes
    // it.
    LittleEndian::Put32(end + 4, 3);
    SendPacket(end, code == 2 ? 12 : 8);
}

void CameraRev11::SendChunks(int code, const std::vector<unsigned char>& image) {
    unsigned char chunk[16 + kChunkSize];
    for (size_t offset = 0; offset < image.size(); offset += kChunkSize) {
        const int n = static_cast<int>(std::min<size_t>(kChunkSize, image.size() - offset));
        // Only the 16 header bytes need clearing, since the packet ends right after the n image
        // bytes. The last chunk is sent short rather than padded, and an empty image sends no
        // chunk at all.
        std::memset(chunk, 0, 16);
        LittleEndian::Put16(chunk, static_cast<uint32_t>(code));
        LittleEndian::Put32(chunk + 4, 2);
        LittleEndian::Put32(chunk + 12, static_cast<uint32_t>(n));
        std::memcpy(chunk + 16, image.data() + offset, static_cast<size_t>(n));
        SendPacket(chunk, 16 + n);
    }
}

void CameraRev11::LoadFirmware() {
    SetState(1);
    SendValue(22, 1);
    UploadImage(22, FirmwareOverrideName(), FirmwareImageName());
    // Start-up goes on in one of two ways: through a queued bitstream upload, or straight to the
    // settings, which end it by setting the Initialized state.
    if (mFPGAAfterFirmware) {
        QueueCommand(new cCommand_InitializeFPGA());
    } else {
        InitializeSettings();
    }
}

void CameraRev11::InitializeFPGA() {
    SetState(kStateInitializingFPGA);
    UploadImage(2, BitstreamOverrideName(), BitstreamImageName());
    AfterBitstreamUpload();
}

bool CameraRev11::LoadFirmwareFile(const char* path) {
    std::vector<unsigned char> image;
    // The probe tells a file that cannot be opened from one that opens but cannot be used, so that
    // each gets its own refusal text.
    std::ifstream probe(path ? path : "", std::ios::binary);
    if (!probe) {
        char text[600];
        std::snprintf(text, sizeof(text), "Unable to locate firmware file: %s", path ? path : "");
        throw Core::cRefusal(text);
    }
    probe.close();
    // The length goes into bytes 20-23 of the image: a shorter file has no
    // room for it, and an oversized one is no firmware image.
    if (!ReadFile(path, image, kMaxImageSize) || image.size() < 24) {
        char text[600];
        std::snprintf(text, sizeof(text), "Invalid firmware file: %s", path);
        throw Core::cRefusal(text);
    }
    // The length is patched into the copy in memory; the file stays as it is. The upload then uses
    // code 21 in place of the start-up's 22, with the same stages 1, 2 and 3, and is sent directly
    // instead of through the command queue.
    LittleEndian::Put32(image.data() + 20, static_cast<uint32_t>(image.size()));
    SetState(1);
    SendValue(21, 1);
    SendChunks(21, image);
    SendValue(21, 3);
    SendIdentityCommand2();
    return true;
}

void CameraRev11::RequestCameraStatus() {
    SendValue(28, 0);
}

void CameraRev11::ParseCameraStatus(const unsigned char* reply, int length) {
    if (reply && length >= 8) {
        mBitstreamChecksum = LittleEndian::Get16(reply + 4);
        mFirmwareChecksum = LittleEndian::Get16(reply + 6);
    }
    // Queued whatever the reply held: a missing or short one leaves the old checksums in place but
    // must not halt the start-up.
    QueueCommand(new cCommand_LoadFirmware());
}

void CameraRev11::SetModelName() {
    mImageWidth = SensorWidth();
    mImageHeight = SensorHeight();
    // The corners are inclusive, hence the - 1: a width of 640 covers columns 0 to 639.
    Set(0, 0, mImageWidth - 1, mImageHeight - 1);
    FormatName("%s", mNarrel ? "Vireo:NARREL" : "Vireo");
}

// Brings a device with loaded firmware to its working defaults. The identity is read first, then
// the settings are sent, and the Initialized state is announced last, when the rest is in place.
void CameraRev11::InitializeSettings() {
    cInputBase* input = Input();
    if (input) {
        mHardwareRevision = input->HardwareRevision();
        mModelVariant = input->ModelVariant();
        const char* serial = input->SerialText();
        // One or two leading letters are skipped before the number: "M001234" and "MX001234" both
        // give 1234. The length test makes either starting point a valid position in the text.
        if (std::strlen(serial) > 2) {
            const char* digits = std::isalpha(static_cast<unsigned char>(serial[1])) ? serial + 2
                                                                                      : serial + 1;
            mSerial = std::atoi(digits);
        }
    }
    if (CameraManager* manager = CameraManager::ExistingInstance()) {
        SyncSettings current;
        manager->GetSyncSettings(&current);
        // The current settings are compared with default ones, so the clock packet goes out only
        // if the manager's clock source differs from the default.
        ApplySyncSource(current, SyncSettings());
    } else {
        ApplySyncClock(false, false);
    }

    mCameraID = 0;
    mImageWidth = SensorWidth();
    mImageHeight = SensorHeight();
    mSettingsLock.Lock();
    // No real value is negative, so these marks make the next ApplyTimingSettings send rate,
    // exposure and level even if they equal what was sent last. That call comes further down,
    // after the three settings have received their defaults.
    mLastRate = -1.0f;
    mLastExposure = -1.0f;
    mLastLevel = -1;
    mSettingsLock.Unlock();

    mNarrel = input && input->IsNarrelVariant();
    FormatName(mNarrel ? "Vireo:NARREL %s" : "Vireo %s",
                  input ? input->SerialText() : "");

    mIntensity = 15;
    ApplyThreshold(200);
    mExposure = 500;
    mFrameRate = 120;
    ApplyMJPEGQuality(25);
    ApplyTimingSettings();
    if (cCameraManagerServices* manager = CameraManagerServices()) {
        manager->OnExposureChanged(this);
        manager->OnFrameRateChanged(this, true);
    }

    mVideoType = kFramePrecision;
    ApplyVideoType(kFramePrecision);
    // ApplyAutoExposureFlag inverts its argument on the way out: with the Ethernet mode flag off,
    // 1 is passed and 0 is sent.
    ApplyAutoExposureFlag(cCameraLibraryStartupSettings::Instance()->EthernetModeFlag() ? 0 : 1);
    ApplyContinuousIR(0);
    mContinuousIR = false;
    mQuietModeSetting = false;
    ApplyQuietMode(0);
    ApplyLLDPDetection();
    ApplyObjectModeSettings(mObjectModeSettings);

    Set(0, 0, mImageWidth - 1, mImageHeight - 1);
    mImagerWindow.Set(0, 0, mImageWidth - 1, mImageHeight - 1);
    InitializeModelSettings();
    ResetFramePool();
    // The state is set before the manager is told, since the notification means that the camera
    // has already reached it.
    SetState(kStateInitialized);
    if (cCameraManagerServices* manager = CameraManagerServices()) manager->OnCameraInitialized(this);
}

// ---- timing ----

int CameraRev11::IlluminationLevel(float rate, int exposure, int maximum) {
    // Finds the highest level that keeps within two limits. The first steps down from the maximum
    // until estimated power times the lit share of the time is at most 1700; the second is a
    // fitted curve of rate and exposure. At rate 120, exposure 500 and maximum 100 the share is
    // 0.06: level 89 gives about 1715 and level 88 about 1696, while the curve allows 100, so the
    // result is 88.
    auto power = [](int n) {
        return n == 0 ? 0.0 : (n * 153.28 + 49004.0) * (n * 4.018 + 98.734) / 1000.0;
    };
    int n = std::clamp(maximum, 0, 101);
    while (n > 0 && exposure / 1000000.0 * rate * power(n) > 1700.0) --n;
    // Keeps the logarithm below finite when the exposure is 0.
    const float safeExposure = static_cast<float>(std::max(exposure, 1));
    const float limitValue =
        (std::pow(rate, 0.1985f) * -70.316f * std::log(safeExposure) +
         std::pow(rate, 0.0754f) * 1156.7f - 98.734f) /
        4.018f;
    int limit;
    // Written as a negated test so that a NaN also ends up as 0 and never reaches the conversion
    // to int.
    if (!(limitValue >= 1.0f)) {
        limit = 0;
    } else if (limitValue > 100.0f) {
        limit = 100;
    } else {
        limit = static_cast<int>(limitValue);
    }
    return std::min(n, limit);
}

// Works out rate, exposure and illumination level together, because each depends on the one
// before, and sends only those that differ from the last ones sent. The settings lock keeps the
// calculation and the record of sent values consistent between threads.
void CameraRev11::ApplyTimingSettings() {
    mSettingsLock.Lock();
    float rate = static_cast<float>(std::max(mFrameRate.load(), 1));
    if (mVideoType == kFrameMJPEG && rate > MaximumImageFrameRate()) {
        rate = static_cast<float>(MaximumImageFrameRate());
        mFrameRate = MaximumImageFrameRate();
    }
    // Exposure must end 200 microseconds before the frame period does: at rate 120 that is 8333 -
    // 200 = 8133. Only the local value is cut; mExposure keeps the request, which takes effect
    // again at a lower rate. The MJPEG cap above, by contrast, overwrites mFrameRate.
    const float exposure = std::min(static_cast<float>(mExposure), 1000000.0f / rate - 200.0f);
    int level = IlluminationLevel(rate, static_cast<int>(exposure),
                                  static_cast<int>(mIntensity * 6.733333));
    // Level 0 is kept for intensity 0; a higher intensity gets at least level 1 even when the
    // limits leave no room.
    if (level == 0 && mIntensity >= 1) level = 1;
    if (rate != mLastRate) {
        uint32_t bits;
        // The rate travels as the bit pattern of a float, not as an integer: 120 is sent as
        // 0x42F00000.
        std::memcpy(&bits, &rate, 4);
        SendValue(10, bits);
        mLastRate = rate;
    }
    // Compared as whole numbers, the form in which it is sent, so a change in the fraction alone
    // causes no packet.
    if (static_cast<int>(exposure) != static_cast<int>(mLastExposure) || mLastExposure < 0) {
        SendValue(11, static_cast<uint32_t>(static_cast<int>(exposure)));
        mLastExposure = static_cast<float>(static_cast<int>(exposure));
    }
    if (level != mLastLevel) {
        SendValue(12, static_cast<uint32_t>(level));
        mLastLevel = level;
    }
    // Released before the call into the manager, so that the manager's code does not run under
    // this camera's settings lock.
    mSettingsLock.Unlock();
    if (CameraManager* manager = CameraManager::ExistingInstance()) {
        manager->SetDeviceRate(mSerial, static_cast<int>(rate));
    }
}

void CameraRev11::ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) {
    ApplySyncClock(settings.IsExternallyClocked(), previous.IsExternallyClocked());
}

// Forgets the values sent last, reports the clock source if it changed, and resends the timing
// unless the clock is external. In that case the marks stay at -1, and the next
// ApplyTimingSettings sends all three values.
void CameraRev11::ApplySyncClock(bool externallyClocked, bool previouslyExternallyClocked) {
    mSettingsLock.Lock();
    mLastRate = -1.0f;
    mLastExposure = -1.0f;
    mLastLevel = -1;
    mSettingsLock.Unlock();
    if (externallyClocked != previouslyExternallyClocked) SendValue(44, externallyClocked ? 1 : 0);
    if (!externallyClocked) ApplyTimingSettings();
}

int CameraRev11::MaximumExposure() {
    // The same limit that ApplyTimingSettings applies, 8133 at rate 120. A rate below 1 counts as
    // 1, which avoids a division by zero.
    return static_cast<int>(1000000.0 / std::max(FrameRate(), 1) - 200);
}

// The timing is computed from mExposure, which must hold the new value before this runs. The same
// goes for ApplyFrameRate and mFrameRate, while ApplyIntensity stores its argument itself.
void CameraRev11::ApplyExposure(int value) {
    ApplyTimingSettings();
}

void CameraRev11::ApplyIntensity(int value) {
    mIntensity = value;
    ApplyTimingSettings();
}

void CameraRev11::ApplyFrameRate(int value) {
    ApplyTimingSettings();
}

void CameraRev11::ApplyThreshold(int value) {
    mThreshold = value;
    SendValue(13, static_cast<uint32_t>(value));
}

void CameraRev11::ApplyVideoType(int value) {
    static const std::pair<int, int> kCodes[] = {
        {0, 0x1000}, {1, 0x1001}, {2, 0x1005}, {4, 0x1002}, {6, 0x1003}};
    int code = -1;
    for (const auto& [type, packetCode] : kCodes) {
        if (type == value) code = packetCode;
    }
    // A type missing from the table sends nothing and leaves the applied type as it was.
    if (code < 0) return;
    const bool intoMJPEG = value == kFrameMJPEG && mAppliedVideoType != kFrameMJPEG;
    const bool outOfMJPEG = value != kFrameMJPEG && mAppliedVideoType == kFrameMJPEG;
    // Going into MJPEG, the timing is sent first, so a rate above the image maximum is lowered
    // before the device switches; coming out, it follows the switch. ApplyTimingSettings looks at
    // mVideoType, so that field must already hold the new type.
    if (intoMJPEG) ApplyTimingSettings();
    SendValue(17, static_cast<uint32_t>(code));
    mAppliedVideoType = value;
    if (outOfMJPEG) ApplyTimingSettings();
    UpdateFrameSize();
}

void CameraRev11::ApplyMJPEGQuality(int value) {
    mMJPEGQuality = value;
    // The device gets one of four levels: 25 gives 0, 26 gives 1, 75 gives 2 and 76 gives 3. The
    // exact percentage is kept only in mMJPEGQuality.
    mMJPEGLevel = value <= 25 ? 0 : value <= 50 ? 1 : value <= 75 ? 2 : 3;
    SendValue(31, static_cast<uint32_t>(mMJPEGLevel));
}

void CameraRev11::ApplyIRFilter(int on) {
    if (cCameraLibraryStartupSettings::Instance()->AllowIRFilterSwitch()) {
        SendValue(15, on ? 1 : 0);
    }
}

void CameraRev11::ApplyAutoExposureFlag(int value) {
    SendValue(33, value ? 0 : 1);
}

void CameraRev11::ApplyObjectModeSettings(const int values[6]) {
    // The six values go out under consecutive codes, 36 to 41, so their order in the array
    // matters.
    for (int i = 0; i < 6; ++i) SendValue(36 + i, static_cast<uint32_t>(values[i]));
}

void CameraRev11::SetContinuousIR(bool on) {
    mContinuousIR = on;
    QueueCommand(new cCommand_SetContinuousIR(on ? 1 : 0));
}

void CameraRev11::SetQuietMode(bool on) {
    mQuietModeSetting = on;
    mQuietMode = on;
    QueueCommand(new cCommand_SetQuietMode(on ? 1 : 0));
}

void CameraRev11::SetQuietModeState(bool recording) {
    if (recording == mRecording) return;
    mRecording = recording;
    // The quiet-mode packet depends on mRecording as well as on the setting, so a change of
    // recording sends it again. mRecording is stored first because the command may run at once.
    QueueCommand(new cCommand_SetQuietMode(mQuietModeSetting ? 1 : 0));
}

void CameraRev11::ApplyContinuousIR(int on) {
    SendValue(43, on ? 1 : 0);
}

void CameraRev11::ApplyQuietMode(int on) {
    unsigned char packet[12] = {};
    LittleEndian::Put16(packet, 24);
    LittleEndian::Put32(packet + 4, kQuietModeGuard);
    // 3 is sent only when quiet mode is on and a recording runs. Turning it on earlier sends 1,
    // and SetQuietModeState brings the 3 once recording starts.
    LittleEndian::Put32(packet + 8, (on && mRecording) ? 3 : 1);
    SendPacket(packet, 12);
}

void CameraRev11::ApplyLLDPDetection() {
    SendValue(47, static_cast<uint32_t>(mLLDPDetection));
}

void CameraRev11::ApplyCameraID(int id) {
    mCameraID = id;
}

void CameraRev11::SetCameraID(int id) {
    // Going through the queue keeps the order: a number given while InitializeSettings runs on the
    // command thread is applied after that method's reset to 0.
    QueueCommand(new cCommand_SetCameraID(id));
}

void CameraRev11::StartDevice() {
    SendValue(6, 1);
    mStarted = true;
    // The time since the last data then counts from the start, so CheckFrameSequence does not take
    // the idle time before it for a stall.
    RestartDataTimer();
}

void CameraRev11::StopDevice(bool clearDisplay) {
    SendValue(6, 0);
    mStarted = false;
}

void CameraRev11::ShowNumber(bool enable, int value) {
    SendValue(14, enable ? static_cast<uint32_t>(value) : 0);
}

// Code 16 carries the mask operations: 1 opens an update, 2 brings data, 3 closes it, 4 enables, 5
// disables and 6 clears.
void CameraRev11::ClearBlockingMaskDevice() {
    SendValue(16, 6);
}
void CameraRev11::EnableBlockingMaskDevice() {
    SendValue(16, 4);
}
void CameraRev11::DisableBlockingMaskDevice() {
    SendValue(16, 5);
}

void CameraRev11::SendBlockingUpdateChunk(int index, const unsigned char* bytes, int length,
                                          int lastChunkValue) {
    // Chunk 0 opens the update, the data chunks follow, the last closes it.
    if (index == 0) SendValue(16, 1);
    // The data packet is optional: an empty first or last chunk still opens or closes the update,
    // and a single chunk that is both sends all three packets.
    if (bytes && length > 0) {
        std::vector<unsigned char> packet(8 + static_cast<size_t>(length), 0);
        LittleEndian::Put16(packet.data(), 16);
        LittleEndian::Put32(packet.data() + 4, 2);
        std::memcpy(packet.data() + 8, bytes, static_cast<size_t>(length));
        SendPacket(packet.data(), static_cast<int>(packet.size()));
    }
    if (lastChunkValue) SendValue(16, 3);
}

void CameraRev11::UpdateBlockingMask() {
    // The clear goes out before the base update, so it cannot wipe what that update sends.
    if (VideoType() == kFrameGrayscale) ClearBlockingMaskDevice();
    Camera::UpdateBlockingMask();
}

// Builds the same four records as DeviceInfoMessage, but sends them at once on the calling thread
// instead of queueing them.
void CameraRev11::SetSerialNumber(int serial, int value, int mode) {
    unsigned char packet[84] = {};
    LittleEndian::Put16(packet, 5);
    LittleEndian::Put32(packet + 4, 4);
    char text[16];
    std::snprintf(text, sizeof(text), "M%06d", serial);
    std::memcpy(packet + 8, text, std::min<size_t>(8, std::strlen(text) + 1));
    LittleEndian::Put32(packet + 24, 5);
    packet[28] = 0x00;
    packet[29] = 0x25;
    packet[30] = 0x02;
    packet[31] = (serial >> 16) & 0xFF;
    packet[32] = (serial >> 8) & 0xFF;
    packet[33] = serial & 0xFF;
    LittleEndian::Put32(packet + 44, 6);
    LittleEndian::Put32(packet + 48, static_cast<uint32_t>(value));
    LittleEndian::Put32(packet + 64, 7);
    LittleEndian::Put32(packet + 68, mode == 1 ? 1 : 0);
    SendPacket(packet, 84);
}

void CameraRev11::DefaultLensParameters(LensParameters& out) {
    out.focalLength = 776.0;
    out.centerX = ImageWidth() / 2;
    out.centerY = ImageHeight() / 2;
}

void CameraRev11::SetStatusValueB(float value) {
    mStatusValues[0] = value;
    mStatusValueSet[0] = true;
}

void CameraRev11::SetStatusValueA(float value) {
    mStatusValues[1] = value;
    // A value of 0 counts as no reading and clears the mark, unlike in SetStatusValueB, where 0 is
    // a reading like any other.
    mStatusValueSet[1] = value != 0.0f;
}

void CameraRev11::InitializeVirtual(const VirtualCameraInfo& info) {
    // Whatever state the base call sets is undone afterwards, so the camera keeps the one it had.
    const int state = State();
    Camera::InitializeVirtual(info);
    SetState(state);
}

// ---- loss, release, shutdown ----

void CameraRev11::MarkDisconnected() {
    Camera::MarkDisconnected();
    // Takes the lost camera's rate out of the manager's record, from which CheckFrameSequence gets
    // the highest rate.
    if (CameraManager* manager = CameraManager::ExistingInstance()) manager->RemoveDeviceRate(mSerial);
}

void CameraRev11::Shutdown() {
    // The order matters: the last packets need the input, and the command thread must have stopped
    // before the input is taken away and closed under it.
    ResetImagerRegister();
    ShowNumber(false, 0);
    StopCommandThread();
    if (cInputBase* input = TakeInput()) input->Close();
    SetState(kStateDisconnected);
}

// Acts only when the last reference goes, and deletes the object only if it has no input. A failed
// or disconnected camera has its input closed; a working one is stopped and goes back to
// Initialized, ready for use again.
void CameraRev11::Release() {
    if (DropReference() > 0) return;
    cInputBase* input = Input();
    if (!input) {
        if (State() != kStateDisconnected) SetState(kStateDisconnected);
        if (cCameraManagerServices* manager = CameraManagerServices()) manager->RemoveCamera(this);
        // Nothing may touch the object after this, and the manager has been told just before,
        // while the pointer was still valid.
        delete this;
        return;
    }
    if (input->HasFailed()) {
        input->Close();
        return;
    }
    if (State() == kStateDisconnected) {
        input->Close();
        if (cCameraManagerServices* manager = CameraManagerServices()) manager->OnCameraClosed(this);
        return;
    }
    QueueCommand(new cCommand_Stop(true));
    if (Mask()) Mask()->Clear();
    SetState(kStateInitialized);
}

// ---- the command thread ----

void CameraRev11::CommandThread() {
    while (!IsCommandThreadStopRequested()) {
        CommandQueue().WaitForItem();
        for (;;) {
            // A virtual or stopped camera receives no frame data that could prove it healthy, so
            // this thread makes the report for it.
            if (IsVirtual() || !IsStarted()) {
                HealthMonitor().Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
            }
            HealthMonitor().Report(kHealthAlive, 0.5, "Alive");
            if (CommandQueue().Count() > 50) {
                HealthMonitor().Report(kHealthLargeCommandQueue, 0.5, "Large Camera Command Queue");
            }
            auto* command = static_cast<cCameraCommand*>(CommandQueue().Pop());
            // An empty queue ends the inner loop and sends the thread back to waiting.
            if (!command) break;
            if (command->NeedsAnswer()) {
                // The command joins the pending queue before it executes, because its answer
                // arrives on a reader thread and may come before Execute returns. The extra
                // reference belongs to that queue and is dropped in OnDataPipeData.
                command->AddRef();
                PendingQueue().Push(command);
            }
            command->Execute();
            command->Release();
            if (IsCommandThreadStopRequested()) break;
        }
    }
}

// ---- receiving ----

void CameraRev11::OnDataPipeData(unsigned char* buffer, int length) {
    TapIncomingData(buffer, length);
    if (!buffer || length < 4) return;
    const int code = LittleEndian::Get16(buffer);
    const int flags = buffer[2];
    // An answer has both flag bits 0x80 and 0x20 set: 0xA8 passes, 0x80 or 0x28 alone does not.
    // Answers carry no link to their command here, so the oldest waiting one gets them and stays
    // at the front until it is done, which allows an answer of several packets.
    if (code < 100 && (flags & 0xA0) == 0xA0) {
        if (auto* command = static_cast<cCameraCommand*>(PendingQueue().Peek())) {
            command->OnAnswer(buffer, length);
            if (command->IsDone()) {
                PendingQueue().Pop();
                command->Release();
            }
        }
        return;
    }
    // A device may acknowledge the status answer below (flags 0x28, bit 7
    // clear as in a status packet): an acknowledgement is never a status
    // packet, or every answer would be answered again.
    if (code == 7 && !(flags & 0x80) && (flags & 0x28) != 0x28) {
        // The last field read ends at byte 32. A shorter packet changes no values but is still
        // answered below.
        if (length >= 32) {
            float a;
            std::memcpy(&a, buffer + 12, 4);
            SetStatusValueA(a);
            SetStatusValueB(
                static_cast<float>(static_cast<int32_t>(LittleEndian::Get32(buffer + 16))) *
                0.125f);
            SetStatusFlag(buffer[11] == 1);
            for (int i = 0; i < 3; ++i)
                mStatusExtra[i] = static_cast<int32_t>(LittleEndian::Get32(buffer + 20 + 4 * i));
        }
        const unsigned char answer[4] = {7, 0, 0x90, 0};
        // Sent from the reader thread straight to the input, past the command queue and the
        // outgoing tap.
        if (cInputBase* input = Input()) input->SendDirect(answer, 4);
        return;
    }
    switch (code) {
        case 0x2000:
        case 0x3000:
            ProcessFramePacket(buffer, length);
            return;
        case 25: {
            // A text line from the device: bounded, and never a format.
            char text[256];
            // The length test above keeps this from going negative, and one byte is left for the
            // terminator: a 300-byte packet has 296 bytes of text, of which 255 are kept.
            const int n = std::min(length - 4, static_cast<int>(sizeof(text)) - 1);
            std::memcpy(text, buffer + 4, static_cast<size_t>(n));
            text[n] = 0;
            Log(text);
            return;
        }
        case 0x1000:
        case 0x1001:
        case 0x1002:
        case 0x1003:
        case 0x1005:
            // Fragments are collected first; the reassembler set up in the constructor then passes
            // its result to ProcessFramePacket, where the two packet codes above go directly.
            HandleFragment(buffer, length);
            return;
        default:
            mPacketRate.AddSample(length);
            // Other packets are handled as if they had come through the command pipe, so a button
            // press (code 27) is noticed on either pipe.
            OnCommandPipeData(buffer, length);
            return;
    }
}

void CameraRev11::OnCommandPipeData(unsigned char* buffer, int length) {
    TapIncomingCommandData(buffer, length);
    if (buffer && length >= 2 && LittleEndian::Get16(buffer) == 27) NotifyButtonPressed();
}

bool CameraRev11::CheckFrameSequence(int frameID) {
    // Also guards the division by the frame rate further down.
    if (FrameRate() == 0) return false;
    // Asked by the frame synchronisers under this camera's module lock: the
    // mode is read without the camera manager's list lock (held while the
    // manager calls into the cameras, which tap what they send under that
    // module lock); the highest rate comes under the manager's rate lock.
    if (CameraManagerSyncMode() == 0 && IsStarted() && SecondsSinceLastData() > 0.05 &&
        VideoType() != kFrameGrayscale && !IsVirtual()) {
        HealthMonitor().Report(kHealthCameraStalled, 0.5, "Camera Stalled");
        return false;
    }
    if (VideoType() == kFrameGrayscale) return false;
    CameraManager* manager = CameraManager::ExistingInstance();
    const int highest = manager ? manager->HighestDeviceRate() : 0;
    // Tells how many frames the fastest camera takes for one of this camera's. With 240 against
    // 120 the ratio is 2, so after frame 10, frame 12 passes (2 % 2 = 0) and frame 13 does not. A
    // ratio of 1 or less, as without a manager, lets every frame through.
    const int ratio = highest / FrameRate();
    if (ratio <= 1) return true;
    const int distance = std::abs((frameID & 0xFF) - (LastFrameID() & 0xFF));
    return distance % ratio == 0;
}

}  // namespace CameraLibrary
