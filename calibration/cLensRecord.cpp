/*
 * Stores one lens per camera serial on disk and reads it back. Save and Load both treat the record
 * as a flat run of doubles through Values, so the field order in memory is also the file layout.
 * Load fills a temporary record and replaces the caller's only after all tests pass.
 */
#include "calibration/cLensRecord.h"

#include "core/cPersistentSettings.h"
#include "core/cSerializer.h"

#include <cmath>
#include <cstdio>
#include <system_error>

namespace {

double* Values(cLensRecord& lens) { return &lens.cx; }
const double* Values(const cLensRecord& lens) { return &lens.cx; }
constexpr int kValueCount = 11;
// Stops the build when a field is added or removed without kValueCount following. Reordering
// fields is not caught, yet would change the meaning of existing files.
static_assert(sizeof(cLensRecord) == kValueCount * sizeof(double));

bool Usable(const cLensRecord& lens) {
    const double* values = Values(lens);
    for (int i = 0; i < kValueCount; ++i)
        if (!std::isfinite(values[i])) return false;
    // The focal lengths and image sizes are divisors elsewhere, so zero is refused; the imager
    // sizes need only be finite.
    return lens.fx > 0.0 && lens.fy > 0.0 && lens.imageWidth > 0.0 && lens.imageHeight > 0.0;
}

}  // namespace

std::filesystem::path cLensRecord::CacheFolder() {
    // The same "Kalvior" folder of the user's data folder as the persistent settings.
    return Core::cPersistentSettings().FolderPath();
}

std::filesystem::path cLensRecord::CacheFile(int serial) {
    char name[64];
    std::snprintf(name, sizeof(name), "CameraData%d.dat", serial);
    return CacheFolder() / name;
}

bool cLensRecord::Save(int serial) const {
    std::error_code error;
    std::filesystem::create_directories(CacheFolder(), error);
    // The error code is tested rather than the return value, which is false also when the folder
    // already exists.
    if (error) return false;
    Core::cSerializer out;
    out.WriteByte(1);
    const double* values = Values(*this);
    for (int i = 0; i < kValueCount; ++i) out.WriteDouble(values[i]);
    out.WriteInt(kCheckValue);
    return out.SaveFile(CacheFile(serial).c_str());
}

bool cLensRecord::Load(int serial) {
    Core::cSerializer in;
    if (!in.LoadFile(CacheFile(serial).c_str())) return false;
    // Has to be consumed even so, or every double would be read from one byte too early.
    in.ReadByte();  // leading byte: written as 1, never checked
    cLensRecord loaded;
    double* values = Values(loaded);
    for (int i = 0; i < kValueCount; ++i) values[i] = in.ReadDouble();
    // A short file reads zeros in the missing places, so the check value fails.
    if (in.ReadInt() != kCheckValue || !Usable(loaded)) return false;
    *this = loaded;
    return true;
}
