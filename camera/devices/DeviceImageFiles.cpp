/*
 * Loads FPGA images from files, sends them to a camera in small chunks and decides from a reported
 * checksum whether an upload is needed. A camera class gets its built-in image from the cache,
 * hands it to the upload, which may replace it with an override file, and later compares the same
 * built-in image with the camera's status reply. The cached image and its name are shared state
 * behind a mutex.
 */
#include "camera/devices/DeviceImageFiles.h"

#include "camera/Camera.h"
#include "camera/LibraryLog.h"
#include "camera/cCameraCommand.h"
#include "camera/devices/CameraRev11.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace CameraLibrary {

bool ReadDeviceImageFile(const std::string& path, std::vector<unsigned char>& out, size_t limit) {
    out.clear();
    // Opening at the end lets tellg give the size, so the limit is checked before any memory is
    // reserved.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<size_t>(size) > limit) return false;
    out.resize(static_cast<size_t>(size));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(out.data()), size);
    // Cuts the buffer to the bytes really read, so a short read leaves no padding zeros.
    out.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return true;
}

double DeviceImageDifference(const std::vector<unsigned char>& custom,
                             const std::vector<unsigned char>& builtIn) {
    const size_t compared = std::min(custom.size(), builtIn.size());
    size_t differing = std::max(custom.size(), builtIn.size()) - compared;
    for (size_t i = 0; i < compared; ++i) differing += custom[i] != builtIn[i];
    if (compared == 0) return differing ? 1.0 : 0.0;
    // Dividing by the shorter length means the result can exceed 1. Sizes 10 and 8 with one
    // differing byte give (2 + 1) / 8 = 0.375.
    return static_cast<double>(differing) / static_cast<double>(compared);
}

const std::vector<unsigned char>& cBuiltInDeviceImage::Get(const std::string& name) {
    std::lock_guard<std::mutex> guard(mMutex);
    if (name != mName) {
        ReadDeviceImageFile(CameraRev11::ImageFolder() + "/" + name, mImage, kMaxDeviceImageSize);
        // The name is stored even when reading failed, so a missing file is not tried again until
        // another name is asked for.
        mName = name;
    }
    // The reference outlives the lock, and a later call with a different name changes the vector
    // behind it.
    return mImage;
}

FPGAUploadResult SendUSBFPGAImage(Camera& camera, const std::vector<unsigned char>& builtIn,
                                  const char* overrideName, int chunkLimit) {
    FPGAUploadResult result;
    const unsigned char start = 0x1B;
    camera.SendCommandBytes(&start, 1);
    std::vector<unsigned char> custom;
    if (overrideName && ReadDeviceImageFile(overrideName, custom, kMaxDeviceImageSize)) {
        result.custom = true;
        result.difference = DeviceImageDifference(custom, builtIn);
        LibraryLog("camera #%d uses the FPGA image file %s (%zu bytes)", camera.Serial(),
                   overrideName, custom.size());
    }
    const std::vector<unsigned char>& image = result.custom ? custom : builtIn;
    // The chunk length travels in one byte, hence the ceiling of 255; the floor of 1 keeps the
    // loop advancing. With a limit of 60, 150 bytes go out as 60, 60 and 30.
    const size_t limit = static_cast<size_t>(std::clamp(chunkLimit, 1, 255));
    unsigned char chunk[2 + 255];
    for (size_t offset = 0; offset < image.size(); offset += limit) {
        const size_t n = std::min(limit, image.size() - offset);
        chunk[0] = 0x1C;
        chunk[1] = static_cast<unsigned char>(n);
        std::memcpy(chunk + 2, image.data() + offset, n);
        camera.SendCommandBytes(chunk, static_cast<int>(n + 2));
    }
    return result;
}

uint16_t ReportedImageChecksum(const unsigned char* reply, int length) {
    // Missing bytes, or a null reply, read as 0, so a short reply still gives a value to compare.
    auto byte = [&](int i) { return (reply && i < length) ? reply[i] : 0; };
    return static_cast<uint16_t>(byte(3) << 8 | byte(4));
}

void QueueStepAfterFirmwareCheck(Camera& camera, uint16_t reported,
                                 const std::vector<unsigned char>& builtIn) {
    if (reported == camera.Checksum16(builtIn.data(), static_cast<int>(builtIn.size()))) {
        camera.QueueCommand(new cCommand_InitializeCamera());
    } else {
        camera.QueueCommand(new cCommand_InitializeFPGA());
    }
}

}  // namespace CameraLibrary
