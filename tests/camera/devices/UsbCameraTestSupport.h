#pragma once

// Fixtures shared by the tests of the USB camera revisions: scripted replies,
// small synthetic FPGA images in a temporary image folder, override files in
// a temporary working directory, and the golden command logs.

#include "camera/Camera.h"
#include "tests/support/FakeCameraInput.h"
#include "tests/support/FakeCameraManager.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <string>
#include "tests/support/TestPaths.h"

namespace CameraLibrary {

using TarvexTest::Bytes;

inline const std::string kGolden = TarvexTest::TestPath("TARVEX_DEVICE_GOLDEN_LOGS") + "/UsbCameras.log";

// Gives tests the binding without the start-up commands and a started flag.
template <typename T>
class Testable : public T {
public:
    // The most derived class stops the command thread: a command still running
    // must never see this class torn down under it.
    ~Testable() override { this->StopCommandThread(); }
    using Camera::SetInput;
    void MarkStarted() { this->mStarted = true; }
    void SetStoredRate(int rate) { this->mFrameRate = rate; }
    void SetStoredDecimation(int d) { this->mFrameDecimation = d; }
};

inline uint16_t ChecksumOf(const Bytes& image) {
    uint32_t sum = 0;
    for (unsigned char b : image) sum = (sum + b) ^ (static_cast<uint32_t>(b) << 4);
    return sum & 0xFFFF;
}

// The configuration reply; byte 19 (the illumination level of the newer
// revisions) is level.
inline Bytes ConfigReply(int serial, int variant, int level = 100) {
    Bytes reply(21, 0);
    reply[1] = 0x40;
    reply[2] = 1;  // hardware type
    reply[3] = static_cast<uint8_t>(variant);
    reply[4] = (serial >> 16) & 0xFF;
    reply[5] = (serial >> 8) & 0xFF;
    reply[6] = serial & 0xFF;
    reply[7] = 7;
    reply[20] = static_cast<uint8_t>(level);
    return reply;
}

inline Bytes StatusReply(uint16_t checksum) {
    return {0x00, 0x20, 0, 0, static_cast<uint8_t>(checksum >> 8),
            static_cast<uint8_t>(checksum & 0xFF), 2};
}

// 600 bytes of built-in image, and a 300-byte override that differs from its
// first half in every third byte.
inline Bytes TestImage() {
    Bytes image(600);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    return image;
}
// CameraRev14's partner variant: 400 bytes of its own.
inline Bytes PartnerImage() {
    Bytes image(400);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
    return image;
}
inline Bytes TestOverride() {
    Bytes image = TestImage();
    image.resize(300);
    for (size_t i = 0; i < image.size(); i += 3) image[i] ^= 1;
    return image;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A device image folder with the built-in images and a working directory for
// override files, both temporary.
class DeviceFiles {
public:
    DeviceFiles() : mImages("usb-images"), mWork("usb-work"), mEnv("TARVEX_DEVICE_IMAGE_DIR", mImages.Path()) {
        for (const char* name : {"camerarev5", "camerarev6", "camerarev7", "camerarev8",
                                 "camerarev9", "camerarev12", "camerarev13", "camerarev14",
                                 "camerarev15", "camerarev16", "camerarev18", "camerarev25"})
            WriteFile(mImages.PathOf(std::string(name) + "-bitstream.bin"), TestImage());
        WriteFile(mImages.PathOf("camerarev14qo-bitstream.bin"), PartnerImage());
        mOldDirectory = std::filesystem::current_path();
        std::filesystem::current_path(mWork.Path());
    }
    ~DeviceFiles() { std::filesystem::current_path(mOldDirectory); }
    void PutOverride(const std::string& name, const Bytes& bytes) { WriteFile(mWork.PathOf(name), bytes); }

private:
    TarvexTest::TempFolder mImages, mWork;
    TarvexTest::ScopedEnvironmentVariable mEnv;
    std::filesystem::path mOldDirectory;
};


// Attaches the camera with scripted replies (the status reply carries
// firstChecksum once, then checksum) and waits until it is Initialized.
// The configuration request is 0x17, 0x01 unless given.
inline bool AttachAndInitialize(Camera& camera, TarvexTest::FakeCameraInput& input,
                                TarvexTest::FakeCameraManager& manager, int serial, int variant,
                                uint16_t checksum, int firstChecksum = -1,
                                const Bytes& configRequest = {0x17, 0x01}) {
    input.AddReply(configRequest, ConfigReply(serial, variant));
    if (firstChecksum >= 0)
        input.AddReply({0x1D}, StatusReply(static_cast<uint16_t>(firstChecksum)), /*once=*/true);
    input.AddReply({0x1D}, StatusReply(checksum));
    camera.Attach(&input);
    return manager.WaitUntil([&] { return camera.IsInitialized(); });
}

// Runs action and returns every byte string sent from then until what the
// action queued has gone out: a threshold command (threshold 0x5A, which no
// test sets otherwise) queued after it goes through the same queue and marks
// the end.
inline std::vector<Bytes> SentBy(Camera& camera, TarvexTest::FakeCameraInput& input,
                                 const std::function<void()>& action) {
    input.ClearSent();
    action();
    camera.SetThreshold(0x5A);
    const Bytes fence = {0x15, 0x5A, 0x01, 0x00};
    if (!input.WaitForSent([&](const auto& sent) { return !sent.empty() && sent.back() == fence; }))
        return {};
    auto sent = input.Sent();
    sent.pop_back();
    return sent;
}

// Section names as test names.
inline std::string SectionTestName(std::string name) {
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

}  // namespace CameraLibrary
