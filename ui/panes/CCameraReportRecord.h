#pragma once

// The rows of the camera pane's report: one record per camera group and per
// camera. A record keeps the values it shows in two CameraPresetSettings
// blocks (the shown values and the ones saved for the Custom preset), writes
// them into its nine cells, reads them back after the user edited the cells,
// and tells the report how to draw each cell. The same block carries the
// values of a preset computed for a camera model (FillPresetValues).
//
// GUI thread only.

#include "ui/widgets/CZelReportRecord.h"

#include <QFont>
#include <QPixmap>
#include <QString>

#include <array>
#include <cstdint>

namespace CameraLibrary {
class Camera;
}

// One block of values of a camera or a group.
struct CameraPresetSettings {
    int enabled = 1;
    QString fullName = QStringLiteral("Unnamed");
    QString shortName = QStringLiteral("Unnamed");
    int status = 0;  // 0, 2 or 3
    int frameRate = 0;
    int exposure = 0;
    int threshold = 0;
    int intensity = 0;
    int mode = 2;  // 1 tracking, 0 reference, 2 mixed
    bool reconstruction = true;
    int mjpegQuality = 0;
    int minFrameRate = 0, maxFrameRate = 0;
    int minExposure = 0, maxExposure = 0;
    int minThreshold = 0, maxThreshold = 0;
    int minIntensity = 0, maxIntensity = 0;
    int minImageFrameRate = 0, maxImageFrameRate = 0;
    int imageVideoType = 6;
    int trackingVideoType = 4;
    int id = 0;  // the camera's unique id, or kGroupIdBase + group index
    int revision = 0;
    int frameRateControl = 0;  // 0 free, 1 set through the group, 2 external sync
    int autoExposure = 0;
    int thresholdFixed = 0;
    int intensityFixed = 0;
    bool holdsGroupSettings = false;
    bool master = false;

    // Copies the values a preset or a group passes on: frame rate, exposure,
    // threshold, intensity, mode, MJPEG quality and every range and video
    // type; not the names, id, status or flags.
    void CopyValuesFrom(const CameraPresetSettings& from);
};

// The presets.
namespace CameraPreset {
inline constexpr int kTracking = 0, kReference = 1, kAiming = 2, kCustom = 3;
}

// What FillPresetValues needs of a camera (a seam: tests give plain values).
struct CameraModelFacts {
    int revision = 0;
    int hubType = 0;
    int minimumExposure = 1, maximumExposure = 399;
    int minimumFrameRate = 25, maximumFrameRate = 100;
    bool aec = false;
    static CameraModelFacts Of(CameraLibrary::Camera& camera);
};

// The preset values of a camera model into block: the ranges, the model's
// values and the preset's (Custom leaves the values alone), and the flags.
void FillPresetValues(const CameraModelFacts& camera, int preset, CameraPresetSettings& block);

class CCameraReportRecord : public CCameraReportRow {
public:
    // Report columns.
    enum Column { kEnabled, kName, kStatus, kRecon, kMod, kFps, kExp, kThr, kLed, kColumnCount };
    static constexpr int kGroupIdBase = 1000;
    static constexpr int kModButtonWidth = 22;

    explicit CCameraReportRecord(bool isGroup);
    ~CCameraReportRecord() override;

    bool IsGroup() const override { return mIsGroup; }

    int preset = CameraPreset::kTracking;
    CameraPresetSettings current;
    CameraPresetSettings custom;

    // The cells from `current`: check = enabled, name = short name, status
    // icon = status + 2, MOD = mode, numbers 0.
    void CreateItems();
    // Writes `current` into the cells.
    void UpdateItems();
    // Reads the cells back into `current`.
    void ReadItems();
    // Cameras under this group record (set by the pane before UpdateItems).
    void SetChildCameraCount(int count) { mChildCameras = count; }

    // The MOD button: 1 = reference, 0 = tracking; disabled it does not flip.
    int ModButtonState() const { return mModButtonState; }
    void SetModButtonState(int state) { mModButtonState = state; }
    bool ModButtonEnabled() const { return mModButtonEnabled; }
    void SetModButtonEnabled(bool enabled) { mModButtonEnabled = enabled; }

    // The icon index of the status cell (2 .. 10) and its tool tip.
    int StatusIcon() const { return mStatusIcon; }
    void SetStatusIcon(int icon) { mStatusIcon = icon; }
    QString StatusToolTip() const { return mStatusToolTip; }
    void SetStatusToolTip(const QString& tip) { mStatusToolTip = tip; }
    int ReconIcon() const { return mReconIcon; }
    bool Checked() const { return mChecked; }
    // The value of a number cell (FPS .. LED).
    int NumberValue(int column) const;
    QString ToolTip(int column) const;

    // The drawing of a cell: colour, read-only state, group name font.
    bool IsReadOnly(int column) const;
    QColor TextColor(int column) const;

    bool IsEditable(int column) const override { return !IsReadOnly(column) && column >= kFps; }
    QVariant Data(int column, int role) const override;
    bool SetCheckState(int column, bool checked) override;

    // The strict order of the Name column: groups by text; cameras by the
    // number of their text, equal numbers by id.
    static bool NameLess(const CCameraReportRecord& a, const CCameraReportRecord& b);
    // The report's sort order by column: Enabled unchecked first, Name by
    // NameLess, MOD by mode, the four numbers by value; the icon columns by
    // their (empty) captions.
    int Compare(int column, const CZelReportRecord& other) const override;

    // The icons of the report's image list (16 x 16), loaded once.
    static QPixmap Icon(int index);

private:
    bool mIsGroup;
    int mChildCameras = 0;
    bool mChecked = true;
    int mStatusIcon = 2;
    QString mStatusToolTip = QStringLiteral("Camera status");
    int mReconIcon = 11;
    int mModValue = 2;
    int mModButtonState = 0;
    bool mModButtonEnabled = true;
    std::array<int, 4> mNumbers{};
    std::array<QString, kColumnCount> mToolTips;
    QFont mNameFont;
};
