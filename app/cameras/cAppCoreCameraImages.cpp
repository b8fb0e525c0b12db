// cAppCore: the camera views' images and the blocking masks of all cameras.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"

void cAppCore::RefreshCameraViewBitmaps() {
    LockDeviceList();
    for (int i = 0; i < CameraCount(); ++i) {
        TrackerCamera* camera = CameraAt(i);
        if (camera == nullptr) continue;
        camera->ReloadMaskIfPending();
        camera->RenderLabelIfStale();
        if (camera->TextureUseCount() != 0) camera->UpdateViewBitmap();
    }
    UnlockDeviceList();
}

// The device list lock keeps a camera that another thread removes alive
// while its mask is sent or cleared.
void cAppCore::CommitBlockingMasks() {
    LockDeviceList();
    for (int i = 0; i < CameraCount(); ++i)
        if (TrackerCamera* camera = CameraAt(i)) camera->CommitBlockingMask();
    UnlockDeviceList();
}

void cAppCore::ClearAllBlockingMasks() {
    LockDeviceList();
    for (int i = 0; i < CameraCount(); ++i)
        if (TrackerCamera* camera = CameraAt(i)) camera->ClearBlockingMask();
    UnlockDeviceList();
}

void cAppCore::BlockVisibleMarkers() {
    for (int i = 0; i < CameraGroupCount(); ++i)
        if (SyncGroup* group = CameraGroupAt(i)) group->StartAutoMask();
}

void SyncGroup::ClearMasks() {
    for (int i = 0; i < CameraCount(); ++i)
        if (TrackerCamera* camera = Camera(i)) camera->ClearBlockingMask();
}
