/*
 * Gives cameras their starting lens, either from a cached record or from a table of constants
 * keyed by camera revision. ApplyLensPreset reads the long-lens serials once, settles which preset
 * applies and passes each camera to ApplyLensPresetToCamera, which tries the cache and otherwise
 * falls back to ApplyRevisionTable. The table edits the record in place, so whatever a branch does
 * not set keeps the value it had before.
 */
#include "calibration/LensPresets.h"

#include "calibration/cCalibrationSettings.h"
#include "platform/IniProfile.h"

#include <algorithm>
#include <fstream>

namespace {

void SetFocal(cLensRecord& lens, double focal) {
    lens.fx = focal;
    lens.fy = focal;
}

void SetRadial(cLensRecord& lens, double k1, double k2, double k3) {
    lens.k1 = k1;
    lens.k2 = k2;
    lens.k3 = k3;
}

// Revisions 11 and 21 follow the settings' lens type, not p.
void ApplyRevisionTable(int p, int lensType, bool longLens, int revision, cLensRecord& lens) {
    // Two passes, and their order matters: this one picks by p or lens type, and the next
    // overwrites it for certain revisions. Revision 26 with p 1 first gets focal length 605, then
    // 2180 or 6480. Revision 11 matches neither branch here and is set wholly below.
    if (revision > 11) {
        if (p == 1) {
            SetFocal(lens, 605);
            SetRadial(lens, 0.09, 0.05, -0.209);
        } else if (p == 2) {
            SetFocal(lens, 960);
        } else if (p == 4) {
            SetFocal(lens, 373);
            // Only two radial terms are set; k3 stays as it was.
            lens.k1 = 0.3;
            lens.k2 = 0.3;
        } else {
            SetFocal(lens, 740);
        }
    } else if (revision <= 10) {
        // Up to revision 10 p has no influence, and the radial terms are left alone.
        SetFocal(lens, lensType == 1 ? 600 : lensType == 2 ? 960 : 770);
    }

    if (revision == 11 || revision == 21) {
        if (lensType == 3) {
            SetFocal(lens, 1054);
            SetRadial(lens, 0.128, -0.158, 0);
        } else if (lensType == 4) {
            SetFocal(lens, 405);
        } else if (revision == 11) {
            SetFocal(lens, 776);
            SetRadial(lens, 0.12066932, -0.15053783, 0.0049657);
        } else {
            SetFocal(lens, 1206);
            SetRadial(lens, 0.148853, -0.247609, 0.105524);
        }
    } else if (revision == 26) {
        // The long-lens list affects this revision only.
        if (longLens) {
            SetFocal(lens, 6480);
            SetRadial(lens, -0.316413, 11.657594, 0);
        } else {
            SetFocal(lens, 2180);
            SetRadial(lens, 0.2, -3.0, 0);
        }
    } else if (revision == 30) {
        SetFocal(lens, 1194);
        SetRadial(lens, 0.14, -0.13, 0);
    }
}

}  // namespace

std::filesystem::path LongLensListPath() {
    return Platform::IniProfile::ConfigFolder() / "35mmlens.txt";
}

std::vector<int> ReadLongLensList(const std::filesystem::path& path) {
    std::vector<int> serials;
    std::ifstream in(path);
    int serial = 0;
    // The size is tested first, so nothing is extracted once the list is full. Any whitespace
    // separates entries, and a number too large for int ends the list too.
    while (static_cast<int>(serials.size()) < kLongLensListMaxEntries && in >> serial)
        serials.push_back(serial);
    return serials;
}

void ApplyLensPresetToCamera(int p, const cCalibrationSettings& settings,
                             const std::vector<int>& longLensSerials, cLensPresetCamera& camera) {
    // The lens pointer defaults to null and is not checked, so the caller must set it.
    cLensRecord& lens = *camera.lens;
    if (settings.lensHistory == 1 && p == 5) {
        // Loaded apart, so a failed or unfitting load leaves the lens untouched.
        cLensRecord cached;
        // The sizes are compared only after a successful load. Focal lengths and centre are in
        // pixels, so a lens cached for another image size would not fit.
        if (cached.Load(camera.serial) && cached.imageWidth == lens.imageWidth &&
            cached.imageHeight == lens.imageHeight) {
            lens = cached;
            // Returning here keeps the table from overwriting the cached lens. Without a usable
            // cache, p 5 takes the table's last preset branch, 740, on revisions above 11.
            return;
        }
    }
    const bool longLens = std::find(longLensSerials.begin(), longLensSerials.end(),
                                    camera.serial) != longLensSerials.end();
    ApplyRevisionTable(p, settings.lensType, longLens, camera.revision, lens);
}

void ApplyLensPreset(int p, int currentPreset, const cCalibrationSettings& settings,
                     std::span<cLensPresetCamera> cameras,
                     const std::filesystem::path& longLensList) {
    const std::vector<int> longLens = ReadLongLensList(longLensList);
    if (p <= 0) {
        p = currentPreset;
        // Only a call without an explicit preset can stop here: p 0 with lensType -1 changes
        // nothing, while p 3 is applied whatever the lens type.
        if (settings.lensType < 0 && settings.lensType != kLensPresetAuto) return;
    }
    for (cLensPresetCamera& camera : cameras) ApplyLensPresetToCamera(p, settings, longLens, camera);
}
