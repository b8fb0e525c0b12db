// libFuzzer target: revision 11's device image files, read from the user's
// file when flashing firmware and from the override files beside the program
// when the camera starts (processor firmware and FPGA bitstream). The first
// input byte chooses the file, the rest is its content.
//
// A flash file shorter than its length field is refused with nothing sent;
// otherwise the chunks sent carry the file's bytes whole and in order (the
// flash file with its length in bytes 20-23), each within the chunk size,
// between the upload's start and end packets.

#include "camera/cCameraCommand.h"
#include "camera/devices/CameraRev11.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class FuzzRev11 : public CameraLibrary::CameraRev11 {
public:
    ~FuzzRev11() override { StopCommandThread(); }
    void SendPacket(const unsigned char* bytes, int length) override { sent.emplace_back(bytes, bytes + length); }
    void AfterBitstreamUpload() override {}
    const char* FirmwareOverrideName() override { return firmware.c_str(); }
    const char* BitstreamOverrideName() override { return bitstream.c_str(); }
    // The commands the uploads queue are dropped: no command thread runs
    // them beside the upload.
    void QueueCommand(CameraLibrary::cCameraCommand* command) override {
        if (command != nullptr) command->Release();
    }

    std::vector<Bytes> sent;
    const std::string firmware = (TarvexFuzz::PrivateHome() / "camerarev11.ebin").string();
    const std::string bitstream = (TarvexFuzz::PrivateHome() / "camerarev11.ebit").string();
    const std::string flash = (TarvexFuzz::PrivateHome() / "flash.sram").string();
};

FuzzRev11& TheCamera() {
    static FuzzRev11* camera = new FuzzRev11();
    return *camera;
}

// The bytes of the code's chunks, in order; every other packet of the code
// is its start (1) or end (3) packet, and nothing of another code is sent
// between them.
Bytes Uploaded(const std::vector<Bytes>& sent, int code) {
    Bytes image;
    bool started = false, ended = false;
    for (const Bytes& packet : sent) {
        FUZZ_CHECK(packet.size() >= 8);
        const int packetCode = packet[0] | packet[1] << 8;
        if (packetCode != code) {
            FUZZ_CHECK(!started || ended);
            continue;
        }
        const std::uint32_t step = Get32(packet, 4);
        if (step == 1) {
            FUZZ_CHECK(!started);
            started = true;
        } else if (step == 2) {
            FUZZ_CHECK(started && !ended && packet.size() >= 16);
            const std::uint32_t n = Get32(packet, 12);
            FUZZ_CHECK(n >= 1 && n <= CameraLibrary::CameraRev11::kChunkSize && n == packet.size() - 16);
            image.insert(image.end(), packet.begin() + 16, packet.end());
        } else {
            FUZZ_CHECK(step == 3 && started && !ended);
            ended = true;
        }
    }
    FUZZ_CHECK(started && ended);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    FuzzRev11& camera = TheCamera();
    camera.sent.clear();
    const Bytes content(data + 1, data + size);
    switch (data[0] % 3) {
    case 0: {
        TarvexFuzz::WriteFile(camera.flash, content.data(), content.size());
        bool refused = false;
        try {
            camera.LoadFirmwareFile(camera.flash.c_str());
        } catch (const std::runtime_error&) {
            refused = true;
        }
        FUZZ_CHECK(refused == (content.size() < 24));
        if (refused) {
            FUZZ_CHECK(camera.sent.empty());
            break;
        }
        Bytes expected = content;
        for (int i = 0; i < 4; ++i) expected[20 + i] = static_cast<unsigned char>(content.size() >> (8 * i));
        FUZZ_CHECK(Uploaded(camera.sent, 21) == expected);
        break;
    }
    case 1:
        TarvexFuzz::WriteFile(camera.firmware, content.data(), content.size());
        camera.LoadFirmware();
        FUZZ_CHECK(Uploaded(camera.sent, 22) == content);
        FUZZ_CHECK(camera.UsesCustomFirmware());
        FUZZ_CHECK(std::isfinite(camera.CustomFirmwareDifference()) && camera.CustomFirmwareDifference() >= 0);
        break;
    default:
        TarvexFuzz::WriteFile(camera.bitstream, content.data(), content.size());
        camera.InitializeFPGA();
        FUZZ_CHECK(Uploaded(camera.sent, 2) == content);
        break;
    }
    camera.sent.clear();
    return 0;
}
