// libFuzzer target: the status reply of the USB hubs (revisions 13 and 24),
// read at every start-up to choose between an FPGA upload and the camera's
// initialisation. Byte 0 picks the hub and whether bytes 3 and 4 of the reply
// are set to the checksum of the built-in image; the rest is the reply.
// The reply must queue exactly one next step: the initialisation exactly when
// the hub reports its FPGA loaded (byte 2 is 1) with the built-in image's
// checksum, and exactly when the firmware check calls the same reply current.

#include "camera/cCameraCommand.h"
#include "camera/devices/CameraRev13.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using TarvexFuzz::Bytes;

enum class Step { kUpload, kInitialize, kOther };

template <typename Hub>
class StatusHub : public Hub {
public:
    ~StatusHub() override { this->StopCommandThread(); }
    void QueueCommand(CameraLibrary::cCameraCommand* command) override {
        if (dynamic_cast<CameraLibrary::cCommand_InitializeFPGA*>(command)) {
            steps.push_back(Step::kUpload);
        } else if (dynamic_cast<CameraLibrary::cCommand_InitializeCamera*>(command)) {
            steps.push_back(Step::kInitialize);
        } else {
            steps.push_back(Step::kOther);
        }
        command->Release();
    }
    std::vector<Step> steps;
};

const Bytes& BuiltInImage() {
    static const Bytes image = [] {
        const std::filesystem::path folder = TarvexFuzz::PrivateHome() / "device-images";
        std::filesystem::create_directories(folder);
        ::setenv("TARVEX_DEVICE_IMAGE_DIR", folder.c_str(), 1);
        Bytes bytes(300);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        TarvexFuzz::WriteFile(folder / "camerarev13-bitstream.bin", bytes.data(), bytes.size());
        return bytes;
    }();
    return image;
}

template <typename Hub>
void Check(bool setChecksum, Bytes reply) {
    BuiltInImage();
    // One hub of each revision for every run: making and stopping one costs
    // more than the check.
    static StatusHub<Hub>& hub = *new StatusHub<Hub>();
    hub.steps.clear();
    const Bytes& image = hub.BuiltInFPGAImage();
    const std::uint16_t checksum = hub.Checksum16(image.data(), static_cast<int>(image.size()));
    if (setChecksum && reply.size() >= 5) {
        reply[3] = static_cast<unsigned char>(checksum >> 8);
        reply[4] = static_cast<unsigned char>(checksum & 0xFF);
    }
    hub.ParseCameraStatus(reply.data(), static_cast<int>(reply.size()));
    FUZZ_CHECK(hub.steps.size() == 1 && hub.steps[0] != Step::kOther);
    const bool current = reply.size() >= 5 && reply[2] == 1 &&
                         (reply[3] << 8 | reply[4]) == checksum;
    FUZZ_CHECK((hub.steps[0] == Step::kInitialize) == current);
    FUZZ_CHECK(hub.IsFirmwareCurrent(reply.data(), static_cast<int>(reply.size())) == current);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const Bytes reply(data + 1, data + size);
    const bool setChecksum = data[0] & 2;
    if (data[0] & 1) {
        Check<CameraLibrary::CameraRev24>(setChecksum, reply);
    } else {
        Check<CameraLibrary::CameraRev13>(setChecksum, reply);
    }
    return 0;
}
