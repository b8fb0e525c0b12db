#pragma once

#include "camera/InputManager.h"
#include "tests/support/FakeCameraInput.h"

#include <memory>
#include <mutex>
#include <vector>

namespace TarvexTest {

// An input manager over fake inputs: the test adds inputs of chosen device
// kinds and announces arrivals and removals as a bus would. Any thread.
class FakeInputManager : public CameraLibrary::InputManager {
public:
    explicit FakeInputManager(const char* deviceText = "USB Device") : mDeviceText(deviceText) {}
    ~FakeInputManager() = default;
    FakeInputManager(const FakeInputManager&) = delete;
    FakeInputManager& operator=(const FakeInputManager&) = delete;

    // Adds an input of the given device kind (owned by the manager).
    FakeCameraInput* AddInput(int kind, int inputType = 1);
    // Tells the listener, on the calling thread.
    void NotifyArrival();
    void NotifyRemoval();
    int RefreshCount() const;

    void Refresh() override;
    CameraLibrary::cInputBase* Input(int i) override;
    int InputCount() override;
    void InputKind(int i, int* kind) override;
    const char* DeviceText() override { return mDeviceText; }

private:
    struct Entry {
        int kind;
        std::unique_ptr<FakeCameraInput> input;
    };
    const char* mDeviceText;
    mutable std::mutex mMutex;
    std::vector<Entry> mInputs;  // guarded by mMutex
    int mRefreshCount = 0;       // guarded by mMutex
};

}  // namespace TarvexTest
