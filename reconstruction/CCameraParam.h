#pragma once

// CCameraParam: one camera's description for 3D reconstruction (serial, frame
// size, principal offsets, position, left-handed view and projection matrices,
// lens model). CCameraSet: the owning, ordered list of them.
//
// Matrices are row-major 4 x 4 floats in the row-vector convention of
// core/Matrix4x4.h. Positions are metres.
//
// A camera whose description cannot give rays (zero or negative image size, a
// zero focal length, or values that are not finite) has `valid` cleared; the
// reconstruction then takes no frame and builds no ray from it.

#include "core/CPointerArray.h"
#include "core/CameraModel.h"

#include <cstdint>
#include <vector>

// Parts of a camera that an update copies (CCameraParam::CopyParts).
enum CameraParamMask : int {
    kCameraParamWidth = 0x01,
    kCameraParamHeight = 0x02,
    kCameraParamPrincipalOffsets = 0x04,
    kCameraParamPosition = 0x08,
    kCameraParamProjection = 0x20,
    kCameraParamView = 0x40,  // inverseView is recomputed
    kCameraParamIntrinsics = 0x80,
    kCameraParamAll = 0xFF,
};

// The polynomial lens model applied to an image point (pixels) in place: with
// u = (x - cx) / fx, v = (y - cy) / fy, r2 = u^2 + v^2 and
// d = 1 + k1 r2 + k2 r2^2 + k3 r2^3,
// x = fx (d u + 2 p1 u v + p2 (r2 + 2 u^2)) + cx and
// y = fy (d v + p1 (r2 + 2 v^2) + 2 p2 u v) + cy. Nothing when fx or fy is 0.
void ApplyBrownDistortion(float& x, float& y, float fx, float fy, float cx, float cy, float k1,
                          float k2, float k3, float p1, float p2);

class CCameraParam {
public:
    // Every field zero except valid = 1.
    CCameraParam() = default;

    // From a calibration: frame size, principal point (cx, cy) and focal lengths
    // in pixels, position in metres, rotation in row order, radial k1..k3 and
    // tangential p1, p2. Polynomial lens model; projection for near 0.1 and far 200.
    void SetFromCalibration(int width, int height, float cx, float cy, float fx, float fy,
                            const float position[3], const float rotation[9], float k1, float k2,
                            float k3, float p1, float p2);

    // From a camera model record; the lens model is the polynomial one when the
    // model's lens coefficient is exactly 0, else the division model. Projection
    // for near 0.1 and far 100.
    void InitFromCameraModel(int serial, const Core::CameraModel& model);

    // A new copy of every field but cloudIndex, which is 0. The caller owns it.
    CCameraParam* Clone() const;

    // Copies the parts selected by mask (CameraParamMask) from other; with the
    // view, inverseView is recomputed from it.
    void CopyParts(int mask, const CCameraParam& other);

    // Applies the polynomial radial distortion to an image point (pixels) in place.
    void DistortPoint(float& x, float& y) const;

    // |intrinsics| terms.
    float FocalX() const;
    float FocalY() const;
    float CentreX() const;
    float CentreY() const;

    int cloudIndex = 0;  // 1-based position in the point cloud that holds it
    int serial = 0;
    int valid = 1;
    int width = 0, height = 0;
    float principalOffsetX = 0.0f, principalOffsetY = 0.0f;
    float position[3] = {};
    float projection[16] = {};
    float view[16] = {};
    float inverseView[16] = {};
    // Rows (fx, 0, cx, 0), (0, fy, cy, 0), (third row or 0), (k1, k2, k3, fourth or
    // 0); signs of fx, fy, cx, cy are not relied on.
    float intrinsics[16] = {};
    std::uint8_t flipFlag = 0;
    std::uint8_t distortionModelFlag = 0;  // 1: polynomial model; 0: projection and division model
    float tangentialP1 = 0.0f, tangentialP2 = 0.0f;

private:
    void SetOrientation(const float rotation[9]);
    void CheckValid();
};

class CCameraSet : public CPointerArray<CCameraParam*> {
public:
    CCameraSet() : CPointerArray<CCameraParam*>(true) {}

    // The first camera with that serial, or null.
    CCameraParam* FindBySerial(int serial) const;

    // The next camera around the vertical axis from camera, among all others of
    // the set; null when there is none.
    CCameraParam* NextByAngle(const CCameraParam* camera) const;

    // Orders the cameras around the capture volume starting with the first; the
    // order stays when fewer than three cameras are held or the walk does not
    // reach every camera.
    void SortByAngle();

private:
    CCameraParam* NextByAngleAmong(const CCameraParam* camera, const std::vector<char>* placed) const;
};
