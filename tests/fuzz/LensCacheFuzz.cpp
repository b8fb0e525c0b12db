// libFuzzer target: the calibration's lens files. Byte 0 picks the reader:
// even, a camera's lens cache file ("CameraData<serial>.dat"); odd, the list
// of cameras with the long lens ("35mmlens.txt"). The rest is the file.
// A refused cache file leaves the lens as it was; an accepted one holds a
// usable lens that saves and loads back bit for bit; the list holds at most
// 256 serials and reads back the same when written one a line.

#include "calibration/LensPresets.h"
#include "calibration/cLensRecord.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSerial = 40123;
constexpr int kCopySerial = 40124;

bool SameBits(const cLensRecord& a, const cLensRecord& b) {
    return std::memcmp(&a, &b, sizeof(cLensRecord)) == 0;
}

bool Usable(const cLensRecord& lens) {
    const double values[] = {lens.cx, lens.cy, lens.fx, lens.fy, lens.k1, lens.k2,
                             lens.k3, lens.imagerWidth, lens.imagerHeight, lens.imageWidth,
                             lens.imageHeight};
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return lens.fx > 0 && lens.fy > 0 && lens.imageWidth > 0 && lens.imageHeight > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    TarvexFuzz::PrivateHome();
    if (data[0] % 2 == 0) {
        std::filesystem::create_directories(cLensRecord::CacheFolder());
        TarvexFuzz::WriteFile(cLensRecord::CacheFile(kSerial), data + 1, size - 1);
        cLensRecord lens;
        lens.cx = 1.5;
        lens.fx = -7.0;
        lens.k3 = 3e-9;
        const cLensRecord untouched = lens;
        if (!lens.Load(kSerial)) {
            FUZZ_CHECK(SameBits(lens, untouched));
            return 0;
        }
        FUZZ_CHECK(Usable(lens));
        FUZZ_CHECK(lens.Save(kCopySerial));
        cLensRecord again;
        FUZZ_CHECK(again.Load(kCopySerial));
        FUZZ_CHECK(SameBits(again, lens));
        return 0;
    }
    const std::filesystem::path path = TarvexFuzz::PrivateHome() / "35mmlens.txt";
    TarvexFuzz::WriteFile(path, data + 1, size - 1);
    const std::vector<int> serials = ReadLongLensList(path);
    FUZZ_CHECK(serials.size() <= static_cast<std::size_t>(kLongLensListMaxEntries));
    std::string text;
    for (int serial : serials) text += std::to_string(serial) + "\n";
    TarvexFuzz::WriteFile(path, text);
    FUZZ_CHECK(ReadLongLensList(path) == serials);
    return 0;
}
