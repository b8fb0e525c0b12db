/*
 * Gives cameras a clock that the test drives and records what they report back. Construction
 * installs the object as the camera manager's services and destruction clears that slot, so it
 * must outlive the cameras that call it. Cameras call TimeStamp and the notification methods,
 * while the test moves the time and waits in WaitUntil. One mutex guards all the state.
 */
#include "tests/support/FakeCameraManager.h"

#include <algorithm>

namespace TarvexTest {

FakeCameraManager::FakeCameraManager(double startTime) : mTime(startTime) {
    CameraLibrary::SetCameraManagerServices(this);
}

FakeCameraManager::~FakeCameraManager() {
    // Sets null, not whatever was installed before, so the lives of two of these should not
    // overlap.
    CameraLibrary::SetCameraManagerServices(nullptr);
}

void FakeCameraManager::SetTime(double seconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    mTime = seconds;
}

void FakeCameraManager::Advance(double seconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    mTime += seconds;
}

bool FakeCameraManager::WaitUntil(const std::function<bool()>& predicate,
                                  std::chrono::milliseconds timeout) {
    // What the predicate watches need not wake this wait (a camera without a
    // command thread never reads the clock): it is also checked every 5 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        // The predicate runs unlocked because it may call ClosedCameras or another method that
        // takes mMutex. It runs before the deadline is tested, so even a timeout of 0 checks it
        // once.
        lock.unlock();
        const bool done = predicate();
        lock.lock();
        if (done) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // With 3 ms left the wait is 3 ms, not 5, so the last check falls at about the deadline.
        mChanged.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                               std::chrono::milliseconds(5)));
    }
}

std::vector<CameraLibrary::Camera*> FakeCameraManager::ClosedCameras() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mClosed;
}

std::vector<CameraLibrary::Camera*> FakeCameraManager::RemovedCameras() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRemoved;
}

int FakeCameraManager::FrameRateChanges() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFrameRateChanges;
}

int FakeCameraManager::ExposureChanges() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mExposureChanges;
}

void FakeCameraManager::HoldClock(bool hold) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mClockHeld = hold;
    }
    // TimeStamp waits without a time limit, so releasing the clock has to wake it.
    mChanged.notify_all();
}

void FakeCameraManager::SetSyncSettings(int mode, int videoFrameRate) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSyncMode = mode;
    mSyncVideoFrameRate = videoFrameRate;
}

int FakeCameraManager::SyncSettingsMode() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSyncMode;
}

int FakeCameraManager::SyncSettingsVideoFrameRate() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSyncVideoFrameRate;
}

double FakeCameraManager::TimeStamp() {
    double now;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return !mClockHeld; });
        now = mTime;
    }
    mChanged.notify_all();
    return now;
}

void FakeCameraManager::OnCameraClosed(CameraLibrary::Camera* camera) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Only the pointer is kept, and a camera reported twice is listed twice.
        mClosed.push_back(camera);
    }
    mChanged.notify_all();
}

void FakeCameraManager::RemoveCamera(CameraLibrary::Camera* camera) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRemoved.push_back(camera);
    }
    mChanged.notify_all();
}

// Counts calls from all cameras together and does not notify; WaitUntil sees the change at its
// next 5 ms check.
void FakeCameraManager::OnFrameRateChanged(CameraLibrary::Camera*, bool) {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mFrameRateChanges;
}

void FakeCameraManager::OnExposureChanged(CameraLibrary::Camera*) {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mExposureChanges;
}

}  // namespace TarvexTest
