#pragma once

// Lens presets: the starting lens of each camera, chosen by preset number and
// camera revision, or the lens a previous good calibration left in the
// camera's cache file. The engine keeps the current preset and calls these
// for one camera or for all.

#include "calibration/cLensRecord.h"

#include <filesystem>
#include <span>
#include <vector>

struct cCalibrationSettings;

// The automatic choice: the solver tries presets 5 down to 0 and keeps the best.
constexpr int kLensPresetAuto = -2;
constexpr int kLongLensListMaxEntries = 256;

// One camera a preset is applied to.
struct cLensPresetCamera {
    int revision = 0;
    int serial = 0;
    cLensRecord* lens = nullptr;
};

// "35mmlens.txt" in the configuration folder: the serials of cameras fitted
// with the long lens.
std::filesystem::path LongLensListPath();

// Decimal serials, one a line, read until the end of the file, the first entry
// that is not a number, or 256 entries. A missing or unreadable file is an
// empty list.
std::vector<int> ReadLongLensList(const std::filesystem::path& path);

// Applies preset p to one camera's lens: with lensHistory 1, p 5 and a cache
// file that loads and fits the camera's image size, the cached lens replaces
// the whole record; otherwise the revision table sets focal lengths (fx = fy)
// and radial coefficients, never the principal point.
void ApplyLensPresetToCamera(int p, const cCalibrationSettings& settings,
                             const std::vector<int>& longLensSerials, cLensPresetCamera& camera);

// The whole preset step: reads the long-lens list at longLensList; when p <= 0
// p becomes currentPreset, and when the settings' lensType is negative and not
// -2 nothing changes; otherwise every camera gets preset p.
void ApplyLensPreset(int p, int currentPreset, const cCalibrationSettings& settings,
                     std::span<cLensPresetCamera> cameras,
                     const std::filesystem::path& longLensList);
