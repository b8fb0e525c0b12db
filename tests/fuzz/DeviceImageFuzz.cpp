// libFuzzer target: the device image files. Byte 0 picks the reader: even,
// the zip archive of the built-in image of the revision 21 cameras
// ("camerarev21-bitstream.zip" in the device image folder); odd, an override
// image file in the working directory sent as an FPGA upload (byte 1 sets the
// chunk limit). The rest is the file.
// An image taken from the archive must come back the same from an archive
// written around it; an upload must send the start byte and then chunks that
// put the file back together, each within the limit and only the last one
// shorter.

#include "camera/Camera.h"
#include "camera/devices/CameraRev21.h"
#include "camera/devices/DeviceImageFiles.h"
#include "core/ZippedFile.h"
#include "core/cSerializer.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

using TarvexFuzz::Bytes;

class UploadCamera : public CameraLibrary::Camera {
public:
    ~UploadCamera() override { StopCommandThread(); }
    void SendCommandBytes(const unsigned char* bytes, int length) override {
        sent.emplace_back(bytes, bytes + length);
    }
    std::vector<Bytes> sent;
};

const std::filesystem::path& ImageFolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path = TarvexFuzz::PrivateHome() / "device-images";
        std::filesystem::create_directories(path);
        ::setenv("TARVEX_DEVICE_IMAGE_DIR", path.c_str(), 1);
        // The override files are looked up in the working directory.
        if (::chdir(TarvexFuzz::PrivateHome().c_str()) != 0) std::abort();
        return path;
    }();
    return folder;
}

void CheckArchive(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path archive = ImageFolder() / CameraLibrary::CameraRev21::kArchiveName;
    TarvexFuzz::WriteFile(archive, data, size);
    CameraLibrary::CameraRev21::ForgetSharedFPGAImage();
    const Bytes image = CameraLibrary::CameraRev21::SharedFPGAImage();
    FUZZ_CHECK(image.size() <= CameraLibrary::kMaxDeviceImageSize);
    if (image.empty()) return;

    Core::cSerializer content(16), none(16), written(16);
    content.WriteBytes(image.data(), static_cast<int>(image.size()));
    FUZZ_CHECK(CameraLibrary::WriteZippedFile("bitstream.dat", none, written, content));
    Bytes bytes(static_cast<std::size_t>(written.Size()));
    written.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    TarvexFuzz::WriteFile(archive, bytes.data(), bytes.size());
    CameraLibrary::CameraRev21::ForgetSharedFPGAImage();
    FUZZ_CHECK(CameraLibrary::CameraRev21::SharedFPGAImage() == image);
}

void CheckUpload(int chunkLimit, const std::uint8_t* data, std::size_t size) {
    ImageFolder();
    static const char* kOverride = "fuzz-override.bit";
    TarvexFuzz::WriteFile(kOverride, data, size);
    const Bytes file(data, data + size);
    const Bytes builtIn = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

    // One camera for every run: making and stopping one costs more than the upload.
    static UploadCamera& camera = *new UploadCamera();
    camera.sent.clear();
    const CameraLibrary::FPGAUploadResult result =
        CameraLibrary::SendUSBFPGAImage(camera, builtIn, kOverride, chunkLimit);
    FUZZ_CHECK(result.custom);
    FUZZ_CHECK(std::isfinite(result.difference) && result.difference >= 0);
    FUZZ_CHECK((result.difference == 0) == (file == builtIn));
    FUZZ_CHECK(!camera.sent.empty() && camera.sent[0] == Bytes{0x1B});
    const std::size_t limit = static_cast<std::size_t>(std::clamp(chunkLimit, 1, 255));
    Bytes sent;
    for (std::size_t i = 1; i < camera.sent.size(); ++i) {
        const Bytes& chunk = camera.sent[i];
        FUZZ_CHECK(chunk.size() >= 3 && chunk[0] == 0x1C && chunk[1] == chunk.size() - 2);
        FUZZ_CHECK(chunk.size() - 2 <= limit);
        if (i + 1 < camera.sent.size()) FUZZ_CHECK(chunk.size() - 2 == limit);
        sent.insert(sent.end(), chunk.begin() + 2, chunk.end());
    }
    FUZZ_CHECK(sent == file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 18)) return 0;
    if (data[0] % 2 == 0) {
        CheckArchive(data + 1, size - 1);
    } else {
        CheckUpload(static_cast<int>(data[1]) - 8, data + 2, size - 2);
    }
    return 0;
}
