#pragma once

// The core's notifications to the main window, and the marker hook. Every
// operation has an empty default. The main window's implementation mostly sets
// one-byte dirty flags that its update tick consumes; it must not take locks,
// because the core raises these from many threads, often while it holds its
// frame-processing lock.

#include "mocapcore/UID.h"

class cAppCoreListener {
public:
    virtual ~cAppCoreListener() = default;

    virtual void OnCamerasRefresh() {}
    // A camera or device was added or removed, the device rescan ran, cameras
    // were parked or restored, or a camera's sync role changed.
    virtual void OnDeviceListChanged() {}
    // The camera manager reported arrivals or removals (its thread).
    virtual void OnDeviceConnectionChanged() {}
    virtual void OnCameraGroupsChanged() {}
    virtual void OnCameraSettingsChanged() {}
    virtual void OnCameraStateRefresh() {}
    virtual void OnAssetsChanged() {}
    virtual void OnTimeChanged() {}
    virtual void OnCurrentTakeChanged() {}
    virtual void OnCurrentSessionChanged() {}
    virtual void OnRigidBodySettingsChanged() {}
    virtual void OnSelectedTrackableChanged() {}
    virtual void OnRigidBodyPanesRefresh() {}
    virtual void OnCameraSelectionChanged() {}
    virtual void OnOverlayOptionChanged(unsigned char option) {}
    // A camera group's synchroniser has a frame group ready (its thread).
    virtual void OnFrameGroupReady() {}
    virtual void OnSyncSettingsChanged() {}
    virtual void OnShowReconstructionPane() {}
    virtual void OnCalibrationTimelineReady() {}
    virtual void OnCalibrationResult(void* result) {}
    virtual void OnCalibrationApplied() {}
    virtual void OnGroundPlaneApplied() {}
    // A camera that works only behind the newer hub generation was connected
    // without a hub (the device rescan's thread).
    virtual void OnDirectConnectedCameraRejected() {}
    virtual void OnCameraStateChanged() {}
    virtual void OnTakesChanged() {}
    virtual void OnSessionsChanged() {}
    virtual void OnSkeletonSelectionChanged() {}
    virtual void OnStatusEvent() {}
};

// One record of the marker hook's list: position and size (metres) and the
// marker node's identifier.
struct cFnkMarker {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float size = 0.0f;
    MoCapCore::UID id;
};

// A hook on every frame group and every processed frame's markers. The core
// points at its own do-nothing instance and never replaces it.
class cFnkAPIListener {
public:
    virtual ~cFnkAPIListener() = default;
    virtual void OnFrameGroupReady() {}
    // The frame's markers (a list pre-sized to at least capacity records);
    // the hook may edit them in place and change *count (at most capacity).
    virtual void FilterMarkers(cFnkMarker* records, int* count, int capacity) {}
};
