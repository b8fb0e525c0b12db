#pragma once

// Camera devices for the application-core tests: cameras without hardware
// whose revision, serial, bus and imager the test chooses, that count the
// settings they are sent, and a helper that feeds synthetic-scene frames
// through them as if they had arrived from the device.

#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TarvexTest {

class AppTestCamera : public CameraLibrary::Camera {
public:
    AppTestCamera(int serial, int revision, bool ethernet = false, int width = 1280, int height = 1024)
        : mEthernet(ethernet), mWidth(width), mHeight(height) {
        mSerial = serial;
        mRevision = revision;
        SetModelName();
        SetInitialized();
    }
    ~AppTestCamera() override { StopCommandThread(); }

    void SetModelName() override {
        mImageWidth = mWidth;
        mImageHeight = mHeight;
        Set(0, 0, mWidth - 1, mHeight - 1);
        mImagerWindow.Set(0, 0, mWidth - 1, mHeight - 1);
    }
    const std::vector<unsigned char>& BuiltInFPGAImage() override { return mImage; }
    bool IsEthernet() override { return mEthernet; }
    bool IsUSB() override { return !mEthernet; }
    bool HasLinkStatus() override { return mEthernet; }
    int RequiredDecimation() override { return 100; }
    int CameraID() override { return cameraID; }
    bool HasCameraID() override { return cameraID > 0; }
    bool IsQuietModeAvailable() override { return quietCapable; }
    bool IsContinuousIRAvailable() override { return continuousCapable; }
    void SetQuietMode(bool on) override { mQuietMode = on; }
    void SetContinuousIR(bool on) override { mContinuousIR = on; }
    double ImagerWidthMillimeters() override { return 6.0; }
    double ImagerHeightMillimeters() override { return 4.8; }
    // No imager to write: the exposure the core set stays. (The base camera
    // stores the value again when the queued command runs, so a command still
    // queued from an earlier setting would bring that one back for a moment.)
    void ApplyExposure(int) override {}
    void SetHighPowerMode(bool on) override { mHighPower = on; }
    bool HighPowerMode() override { return mHighPower; }
    int StatusRingLEDCount() override { return ringLights; }
    void SetStatusRingColors(const uint32_t* colours, int count) override {
        std::lock_guard<std::mutex> guard(mMutex);
        ringSends.push_back(count > 0 ? colours[0] : 0);
    }
    void SetObjectModeSettings(const int values[6]) override {
        std::lock_guard<std::mutex> guard(mMutex);
        objectModeSends.push_back(std::vector<int>(values, values + 6));
        Camera::SetObjectModeSettings(values);
    }

    // The command thread applies the threshold; tests wait for a value to
    // arrive there.
    void ApplyThreshold(int value) override {
        Camera::ApplyThreshold(value);
        std::lock_guard<std::mutex> guard(mMutex);
        thresholdsApplied.push_back(value);
        mApplied.notify_all();
    }
    bool WaitForThreshold(int value) {
        std::unique_lock<std::mutex> guard(mMutex);
        return mApplied.wait_for(guard, std::chrono::seconds(10), [&] {
            return !thresholdsApplied.empty() && thresholdsApplied.back() == value;
        });
    }
    std::vector<int> thresholdsApplied;  // guarded by mMutex
    std::condition_variable mApplied;

    std::atomic<int> cameraID{0};
    bool quietCapable = false;
    bool continuousCapable = false;
    int ringLights = 0;
    std::mutex mMutex;
    std::vector<std::uint32_t> ringSends;        // guarded by mMutex
    std::vector<std::vector<int>> objectModeSends;  // guarded by mMutex

    void SetQuietFlag(bool on) { mQuietMode = on; }
    void SetContinuousFlag(bool on) { mContinuousIR = on; }

private:
    bool mEthernet;
    int mWidth, mHeight;
    bool mHighPower = false;
    std::vector<unsigned char> mImage{1, 2, 3};
};

// Hands a synthetic frame's objects to a camera as one object-mode frame
// (frame id, time stamp) that then flows through its modules and listeners.
// scratch is filled and handed over (the camera copies it into its pool), so
// a caller can reuse one frame for every injection.
inline void InjectSceneFrame(CameraLibrary::Camera& camera, const SyntheticScene::CameraFrame& scene,
                             int frameID, double timeStamp, CameraLibrary::Frame& scratch) {
    CameraLibrary::Frame* frame = &scratch;
    frame->SetCorrupt(false);
    frame->SetFrameID(frameID & 0xFF);
    frame->SetFrameType(2);
    frame->SetTimeStamp(timeStamp);
    const int count = static_cast<int>(std::min<std::size_t>(scene.objects.size(), 2000));
    frame->SetObjectCount(count);
    for (int i = 0; i < count; ++i) {
        const SyntheticScene::ImageObject& object = scene.objects[i];
        frame->Object(i)->SetCentroid(float(object.x), float(object.y), float(object.area), 256);
        frame->Object(i)->SetRoundness(1.0f);
    }
    camera.InjectFrame(frame);
}

inline void InjectSceneFrame(CameraLibrary::Camera& camera, const SyntheticScene::CameraFrame& scene,
                             int frameID, double timeStamp) {
    auto frame = std::make_unique<CameraLibrary::Frame>();
    InjectSceneFrame(camera, scene, frameID, timeStamp, *frame);
}

// A grey frame of the camera (one reference held) whose pixels are 0 and
// level in stripes of the given period (sharper with a shorter period).
inline std::unique_ptr<CameraLibrary::Frame> StripedFrame(CameraLibrary::Camera* device, int period, unsigned char level) {
    auto frame = std::make_unique<CameraLibrary::Frame>();
    frame->SetCamera(device);
    frame->SetFrameType(1);
    const int width = device->Width(), height = device->Height();
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = (x / period) % 2 ? level : 0;
    frame->AllocateImage(static_cast<int>(pixels.size()), false);
    frame->SetImageData(pixels.data());
    frame->AddRef();
    return frame;
}

}  // namespace TarvexTest
