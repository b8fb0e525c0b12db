#pragma once

#include "camera/cCameraManagerServices.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace TarvexTest {

// Stands in for the camera manager while it lives: a clock the test moves by
// hand, and a record of the notifications cameras send. Installs itself on
// construction and removes itself on destruction.
class FakeCameraManager : public CameraLibrary::cCameraManagerServices {
public:
    explicit FakeCameraManager(double startTime = 100.0);
    ~FakeCameraManager();
    FakeCameraManager(const FakeCameraManager&) = delete;
    FakeCameraManager& operator=(const FakeCameraManager&) = delete;

    void SetTime(double seconds);
    void Advance(double seconds);
    // While held, every read of the clock waits, so a camera's threads stop at
    // their next health report. Let go before a camera is destroyed.
    void HoldClock(bool hold);

    // Waits until predicate holds, re-checking whenever a camera reads the
    // clock (its command thread does on every pass, at least every 100 ms) or
    // sends a notification, and every 5 ms. False when timeout passes first.
    bool WaitUntil(const std::function<bool()>& predicate,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::vector<CameraLibrary::Camera*> ClosedCameras() const;
    std::vector<CameraLibrary::Camera*> RemovedCameras() const;
    int FrameRateChanges() const;
    int ExposureChanges() const;

    // The synchronisation settings the synchronisers read (0 and 100 at first).
    void SetSyncSettings(int mode, int videoFrameRate);

    double TimeStamp() override;
    int SyncSettingsMode() override;
    int SyncSettingsVideoFrameRate() override;
    void OnCameraClosed(CameraLibrary::Camera* camera) override;
    void RemoveCamera(CameraLibrary::Camera* camera) override;
    void OnFrameRateChanged(CameraLibrary::Camera* camera, bool skipSynchronized) override;
    void OnExposureChanged(CameraLibrary::Camera* camera) override;

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    double mTime;
    bool mClockHeld = false;
    std::vector<CameraLibrary::Camera*> mClosed;
    std::vector<CameraLibrary::Camera*> mRemoved;
    int mFrameRateChanges = 0;
    int mExposureChanges = 0;
    int mSyncMode = 0;
    int mSyncVideoFrameRate = 100;
};

}  // namespace TarvexTest
