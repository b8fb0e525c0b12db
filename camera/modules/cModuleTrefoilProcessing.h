#pragma once

// Turns the three solved marker positions of a clip into a pose: the position
// of a pivot point fixed to the clip (for example the centre of the wearer's
// head) and yaw, pitch and roll, relative to a centre pose that "Recenter"
// takes from the current frame, scaled per axis for output; plus a set of
// points for display. cModuleSmoothingTrefoilProcessing smooths the pose with
// one Kalman filter bank per value.
//
// Not attached to a camera: the application's camera object calls
// SolveFromSelection after the clip module's Solve, on its frame thread;
// Recenter and SetSettings come from the same thread. No lock.

#include "camera/cCameraModule.h"
#include "camera/modules/CSmoothingBank.h"
#include "camera/modules/PointArray.h"
#include "core/Math3d.h"

#include <array>
#include <cstdint>
#include <memory>

namespace CameraLibrary {

class cModuleTrefoil;

// The labels of the clip settings page in quotes.
struct TrefoilProcessingSettings {
    bool rotateTranslation = true;  // "Clarent": the translation turns with the output rotation
    bool showProcessed = true;      // "Show Processed"
    bool replaceRawPoints = false;  // "Replace Orignal"
    bool showPivot = true;          // "Show Pivot"
    // "X Axis", "Y Axis", "Z Axis", "Rotational"; 0 switches smoothing off.
    double smoothingX = 0.5, smoothingY = 0.5, smoothingZ = 1.0, smoothingRotation = 0.5;
    double scaleX = 4.0, scaleY = 4.0, scaleZ = 4.0;            // "Scale X/Y/Z"
    double scaleYaw = 4.0, scalePitch = 4.0, scaleRoll = 1.0;  // "Scale Yaw/Pitch/Roll"
    double pivotX = 0.0, pivotY = -120.0, pivotZ = 160.0;       // "Pivot X/Y/Z (mm)", clip frame
    double processedScale = 2.0;                               // "Processed Scale"
    double centreX = 0.0, centreY = -50.0, centreZ = 450.0;     // millimetres, camera frame
    Core::cMatrix centreRotation;                              // identity
};

class cModuleTrefoilProcessing : public cCameraModule {
public:
    static constexpr int kMaxDisplayPoints = 512;

    cModuleTrefoilProcessing();
    virtual ~cModuleTrefoilProcessing();
    cModuleTrefoilProcessing(const cModuleTrefoilProcessing&) = delete;
    cModuleTrefoilProcessing& operator=(const cModuleTrefoilProcessing&) = delete;

    virtual void SetSettings(const TrefoilProcessingSettings& settings);
    // The centre pose becomes the clip's last pose: the next frame with the clip
    // in the same place gives position (0, 0, 0) and angles (0, 0, 0).
    virtual void Recenter();
    // Smooths the pose values in place; nothing in this class.
    virtual void Smooth(double smoothingX, double smoothingY, double smoothingZ,
                        double smoothingRotation, double& x, double& y, double& z, double& yaw,
                        double& pitch, double& roll);

    // Solves the pose of the clip module's three points; without three points
    // the display is emptied and the outputs keep their values.
    void SolveFromSelection(const cModuleTrefoil& clip);
    // P0..P2 in millimetres, camera frame. A pose that is not a number (a
    // degenerate view) empties the display and changes nothing else.
    void SolvePose(int arrangement, const Core::cVector3d& p0, const Core::cVector3d& p1,
                   const Core::cVector3d& p2);

    void Position(double& x, double& y, double& z) const;
    void Orientation(double& yaw, double& pitch, double& roll) const;
    const TrefoilProcessingSettings& Settings() const { return mSettings; }

    // The pivot position and the angles of the last pose, after smoothing and
    // before scaling.
    Core::cVector3d PivotPosition() const { return {mPivotX, mPivotY, mPivotZ}; }
    void Angles(double& yaw, double& pitch, double& roll) const;

    int DisplayPointCount() const { return mDisplay.Count(); }
    // Zeros outside 0 .. DisplayPointCount() - 1.
    void DisplayPoint(int i, float& x, float& y, float& z) const { mDisplay.Get(i, x, y, z); }

    static double DegreesToRadians(double degrees) { return degrees * 0.017453292522222223; }

protected:
    void AddDisplayPoint(const Core::cVector3d& p);

    double mPivotX = 0.0, mPivotY = 0.0, mPivotZ = 0.0;  // millimetres
    double mYaw = 0.0, mPitch = 0.0, mRoll = 0.0;        // degrees
    TrefoilProcessingSettings mSettings;
    PointArray<kMaxDisplayPoints> mDisplay;
    double mOutputYaw = 0.0, mOutputPitch = 0.0, mOutputRoll = 0.0;  // degrees
    Core::cMatrix mLastClipFrame;
    double mOutputX = 0.0, mOutputY = 0.0, mOutputZ = 0.0;  // millimetres
    double mPivotReferenceX = 0.0, mPivotReferenceY = 0.0, mPivotReferenceZ = 0.0;
};

// The processing module with a Kalman smoothing bank per output value.
class cModuleSmoothingTrefoilProcessing : public cModuleTrefoilProcessing {
public:
    cModuleSmoothingTrefoilProcessing();
    ~cModuleSmoothingTrefoilProcessing() override;

    // Each bank's scale becomes (s / 40)^2 * 2 for its smoothing value s.
    void SetSettings(const TrefoilProcessingSettings& settings) override;
    // Also restarts each bank at the current (smoothed) value; values beyond
    // +-10000 restart at 0.
    void Recenter() override;
    void Smooth(double smoothingX, double smoothingY, double smoothingZ, double smoothingRotation,
                double& x, double& y, double& z, double& yaw, double& pitch, double& roll) override;

    enum Bank { kX, kY, kZ, kYaw, kPitch, kRoll, kBankCount };
    const CSmoothingBank& SmoothingBank(Bank bank) const { return *mBanks[bank]; }

private:
    std::array<std::unique_ptr<CSmoothingBank>, kBankCount> mBanks;
};

}  // namespace CameraLibrary
