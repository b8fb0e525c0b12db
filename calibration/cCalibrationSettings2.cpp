/*
 * Loads and copies the second variant's options and finds the two files its dialog uses. A path is
 * stored as plain bytes without a terminator: StorePath writes them, and StoredPath takes the
 * length from the size of the stored data. A missing or empty entry leads to a fixed file name in
 * the store's folder, so storing an empty path brings the default back.
 */
#include "calibration/cCalibrationSettings2.h"

#include "core/cPersistentSettings.h"
#include "core/cSerializer.h"

#include <filesystem>

void cCalibrationSettings2::LoadDefaults(cCalibrationSettings2& settings,
                                         const Core::cPersistentSettings& store) {
    settings = cCalibrationSettings2{};
    settings.LoadWand(store);
}

void cCalibrationSettings2::ApplyWandType(cCalibrationSettings2& destination,
                                          const cCalibrationSettings2& source) {
    if (&destination != &source) destination = source;
    destination.ApplyWandTable();
}

namespace {

std::string StoredPath(const Core::cPersistentSettings& store, const char* key, const char* fileName) {
    Core::cSerializer data;
    if (store.GetData(key, data) && data.Size() > 0) {
        std::string path(static_cast<size_t>(data.Size()), '\0');
        // Trimmed to the count ReadBytes returns, so a short read leaves no trailing null
        // characters.
        path.resize(static_cast<size_t>(data.ReadBytes(path.data(), data.Size())));
        if (!path.empty()) return path;
    }
    return (std::filesystem::path(store.FolderPath()) / fileName).string();
}

}  // namespace

std::string cCalibrationSettings2::WandTimelinePath(const Core::cPersistentSettings& store) {
    return StoredPath(store, kWandTimelineKey, "wand.tim");
}

std::string cCalibrationSettings2::MeasurementLogPath(const Core::cPersistentSettings& store) {
    return StoredPath(store, kMeasurementLogKey, "measure.csv");
}

bool cCalibrationSettings2::StorePath(Core::cPersistentSettings& store, const char* key, const std::string& path) {
    Core::cSerializer data;
    data.WriteBytes(path.data(), static_cast<int>(path.size()));
    return store.SetData(key, data);
}
