#include "camera/devices/DeviceImageFiles.h"

#include <algorithm>
#include <fstream>

namespace CameraLibrary {

bool ReadDeviceImageFile(const std::string& path, std::vector<unsigned char>& out, size_t limit) {
    out.clear();
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<size_t>(size) > limit) return false;
    out.resize(static_cast<size_t>(size));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(out.data()), size);
    out.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return true;
}

double DeviceImageDifference(const std::vector<unsigned char>& custom,
                             const std::vector<unsigned char>& builtIn) {
    const size_t compared = std::min(custom.size(), builtIn.size());
    size_t differing = std::max(custom.size(), builtIn.size()) - compared;
    for (size_t i = 0; i < compared; ++i) differing += custom[i] != builtIn[i];
    if (compared == 0) return differing ? 1.0 : 0.0;
    return static_cast<double>(differing) / static_cast<double>(compared);
}

}  // namespace CameraLibrary
