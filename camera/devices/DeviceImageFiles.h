#pragma once

#include <cstddef>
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

}  // namespace CameraLibrary
