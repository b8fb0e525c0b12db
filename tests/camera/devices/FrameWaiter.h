#pragma once

// Waits on a camera's listener call for the frames an end-to-end test expects
// from an emulated device.

#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/cCameraModule.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace CameraLibrary {

class FrameWaiter : public cCameraListener {
public:
    void OnFrameAvailable() override {
        std::lock_guard<std::mutex> guard(mMutex);
        ++mFrames;
        mChanged.notify_all();
    }

    // The next frame for which accept holds (checked with it), or false when
    // none came within 30 s (the machine may be loaded).
    bool Next(Camera* camera, const std::function<bool(Frame*)>& accept) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            while (Frame* frame = camera->NextFrame()) {
                const bool done = accept(frame);
                frame->Release();
                frame->Release();
                if (done) return true;
            }
            std::unique_lock<std::mutex> lock(mMutex);
            const int seen = mFrames;
            mChanged.wait_for(lock, std::chrono::milliseconds(200), [&] { return mFrames != seen; });
        }
        return false;
    }

    // The next frame of the given type, handed to check.
    bool NextOfType(Camera* camera, int type, const std::function<void(Frame*)>& check) {
        return Next(camera, [&](Frame* frame) {
            if (frame->FrameType() != type) return false;
            check(frame);
            return true;
        });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mFrames = 0;
};

}  // namespace CameraLibrary
