#pragma once

// CPointCloudManager: the first reconstruction engine of a camera group. It
// holds the group's cameras, takes each frame group's 2D points per camera and
// turns them into the frame's 3D points through one point cloud, or, with the
// speed boost, two clouds that each take every other camera around the volume
// plus a combined cloud that reconstructs from the rays they left and receives
// the merged result.
//
// Per frame the caller locks the manager, hands each camera's points in
// (BeginCameraFrame, C2DPointSet::SetPoint, SetSize and the frame's time stamp,
// frame id and serial, EndCameraFrame), unlocks, calls ReconstructFrame and
// reads the points and rays until the next ReconstructFrame.
//
// Lock: a recursive lock; CreatePointClouds, SetCameras, DistributeCameras and
// ReconstructFrame take it themselves; the setters, UpdateCamera, RefreshCamera
// and FindCamera take none.

#include "reconstruction/CCameraParam.h"
#include "reconstruction/CPointCloud.h"
#include "reconstruction/ReconstructionSettings.h"

#include <mutex>

class CPointCloudManager {
public:
    CPointCloudManager() = default;
    CPointCloudManager(const CPointCloudManager&) = delete;
    CPointCloudManager& operator=(const CPointCloudManager&) = delete;
    ~CPointCloudManager();

    void Lock() { mLock.lock(); }
    void Unlock() { mLock.unlock(); }

    // Replaces the clouds: count ordinary ones (on their own threads when there
    // are several) and, with combined and count > 1, a combined cloud last.
    void CreatePointClouds(int count, bool combined);
    void SetRayMode(int mode) { mRayMode = mode; }
    int RayMode() const { return mRayMode; }
    // Replaces the cameras and limits from the list; throws PointCloudException 9
    // for a camera count outside 1..256, before anything changes.
    void SetCameras(const ReconstructionCameraList& list);
    // Gives every ordinary cloud every n-th camera around the volume, and the
    // combined cloud all of them.
    void DistributeCameras();

    void SetResidual(float metres);
    void SetMinimumRays(int rays);
    void SetMinimumAngle(float radians);
    void SetMinimumRayLength(float metres);
    void SetMaximumRayLength(float metres);
    void SetRefinePositions(bool on);
    void SetRefineParameter(int minimumRays);
    void SetTimeLimit(bool on, float seconds);
    void SetThreadCount(int count);
    void SetDiameterCalculation(int rays);

    // Takes ownership of params and returns the camera count; -1 (not taken) for
    // null params or a serial already held.
    int AddCamera(CCameraParam* params, int ringLength, bool ownsFrames);
    bool UpdateCamera(int serial, int mask, const CCameraParam* params);
    void RefreshCamera(int serial);
    CCameraParam* FindCamera(int serial) const { return mCameras.FindBySerial(serial); }
    bool HasMultipleClouds() const { return mClouds.GetSize() > 1; }
    const CCameraSet& Cameras() const { return mCameras; }
    int CloudCount() const { return mClouds.GetSize(); }
    CPointCloud* Cloud(int i) const { return i >= 0 && i < mClouds.GetSize() ? mClouds.GetAt(i) : nullptr; }

    C2DPointSet* BeginCameraFrame(int serial, int pointCount);
    void EndCameraFrame(int serial);

    bool ReconstructFrame();
    // Every cloud's CPointCloud::BuildTreesAhead: after a frame's points are
    // out, the next frame's 2D trees are built on the camera workers.
    void BuildTreesAhead();

    int PointCount() const;
    C3DPoint* Point(int i) const;
    int RayCount() const;
    CRay* Ray(int i) const;
    int CameraRayCount(int cameraIndex) const;
    CRay* CameraRay(int cameraIndex, int j) const;

    const ReconstructionSettings& Settings() const { return mSettings; }

    bool mergeClouds = true;
    int mergeMinimumRays = 4;
    float mergeDistance = 0.01f;
    bool leftoverAfterMerge = true;
    int smallMarkerOptimisation = 0;  // > 0 switches the ordinary clouds' small-marker filter on
    float averageDiameter = 0.0f;
    float smallMarkerFactor = 0.5f;

private:
    template <typename Apply>
    void ForEverySettings(Apply apply);

    std::recursive_mutex mLock;
    CCameraSet mCameras;
    CPointerArray<CPointCloud*> mClouds{true};
    ReconstructionSettings mSettings;
    int mRayMode = 2;
};
