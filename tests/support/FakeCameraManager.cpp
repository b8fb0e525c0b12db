#include "tests/support/FakeCameraManager.h"

namespace TarvexTest {

FakeCameraManager::FakeCameraManager(double startTime) : mTime(startTime) {
    CameraLibrary::SetCameraManagerServices(this);
}

FakeCameraManager::~FakeCameraManager() {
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
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] {
        lock.unlock();
        const bool done = predicate();
        lock.lock();
        return done;
    });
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

void FakeCameraManager::OnFrameRateChanged(CameraLibrary::Camera*, bool) {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mFrameRateChanges;
}

void FakeCameraManager::OnExposureChanged(CameraLibrary::Camera*) {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mExposureChanges;
}

}  // namespace TarvexTest
