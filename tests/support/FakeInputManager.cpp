/*
 * Keeps a list of fake inputs that a test fills and that is read by index. Entries are never
 * removed, so pointers from AddInput stay valid until the manager is destroyed; announcing a
 * removal leaves the list as it is.
 */
#include "tests/support/FakeInputManager.h"

namespace TarvexTest {

FakeCameraInput* FakeInputManager::AddInput(int kind, int inputType) {
    std::lock_guard<std::mutex> lock(mMutex);
    mInputs.push_back({kind, std::make_unique<FakeCameraInput>(inputType)});
    return mInputs.back().input.get();
}

void FakeInputManager::NotifyArrival() {
    // mMutex is not held here, so the listener may call back into Input or InputCount.
    NotifyListenerOfArrival();
}

void FakeInputManager::NotifyRemoval() {
    NotifyListenerOfRemoval();
}

int FakeInputManager::RefreshCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRefreshCount;
}

void FakeInputManager::Refresh() {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mRefreshCount;
}

CameraLibrary::cInputBase* FakeInputManager::Input(int i) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (i < 0 || i >= static_cast<int>(mInputs.size())) return nullptr;
    FakeCameraInput* input = mInputs[i].input.get();
    // A bound input is hidden but still counted, so a scan up to InputCount must expect null.
    return input->IsBound() ? nullptr : input;
}

int FakeInputManager::InputCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<int>(mInputs.size());
}

void FakeInputManager::InputKind(int i, int* kind) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (i >= 0 && i < static_cast<int>(mInputs.size())) *kind = mInputs[i].kind;
}

}  // namespace TarvexTest
