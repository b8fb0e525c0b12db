#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Device images (FPGA bitstreams, firmware) read from files: the built-in
// image of a revision from the device image folder, and the override file a
// user puts in the working directory.

namespace CameraLibrary {

// Reads a whole file of at most limit bytes into out; false when it cannot
// be opened or is larger (out is then left empty). A file that cannot be read
// completely keeps what was read.
bool ReadDeviceImageFile(const std::string& path, std::vector<unsigned char>& out, size_t limit);

// The share of differing bytes between an override image and the built-in
// one: the byte positions over the shorter length where they differ plus the
// difference of the lengths, over the number of compared positions (1 when
// nothing could be compared but the lengths differ, 0 when both are empty).
double DeviceImageDifference(const std::vector<unsigned char>& custom,
                             const std::vector<unsigned char>& builtIn);

class Camera;

// Device images above this size are refused.
constexpr size_t kMaxDeviceImageSize = 4 * 1024 * 1024;

// The built-in image of a USB revision, read from the device image folder
// (CameraRev11::ImageFolder()) on first use and again when the name changes
// (a revision whose image depends on the device's variant). Empty when the
// file is missing. Any thread.
class cBuiltInDeviceImage {
public:
    const std::vector<unsigned char>& Get(const std::string& name);

private:
    std::mutex mMutex;  // guards both below
    std::string mName;
    std::vector<unsigned char> mImage;
};

// What an FPGA upload used.
struct FPGAUploadResult {
    bool custom = false;      // the override file was sent
    double difference = 0;    // DeviceImageDifference of the override
};

// The FPGA upload of the USB cameras: 0x1B, then the image in chunks of 0x1C,
// n, n bytes (n at most chunkLimit, only the last chunk shorter). The
// override file overrideName in the working directory (none when null), when
// it can be read, is sent instead of builtIn and logged. An empty image sends
// no chunk.
FPGAUploadResult SendUSBFPGAImage(Camera& camera, const std::vector<unsigned char>& builtIn,
                                  const char* overrideName, int chunkLimit);

// The firmware check of the oldest USB cameras: the FPGA image checksum that
// bytes 3 (high) and 4 (low) of a status reply report (0 for bytes the reply
// lacks), and the next start-up step: InitializeCamera when it equals the
// checksum of builtIn, else InitializeFPGA.
uint16_t ReportedImageChecksum(const unsigned char* reply, int length);
void QueueStepAfterFirmwareCheck(Camera& camera, uint16_t reported,
                                 const std::vector<unsigned char>& builtIn);

}  // namespace CameraLibrary
