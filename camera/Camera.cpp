/*
 * Keeps the host's view of one camera and turns requests for changes into command objects, queued
 * for a command thread that starts with the first of them. State changes go through SetState,
 * which tells the camera manager about opening and closing. Frames live in a fixed pool of slots:
 * NextFrame hands out a ready one with a reference, and the slot comes back through
 * ReleaseFrameSlot. Modules and listeners are called while their list's lock is held. The object
 * mask is owned here, and the calls that use it do nothing or answer 0 or false without one.
 */
#include "camera/Camera.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/UIDAuthority.h"
#include "camera/cBlockControlBase.h"
#include "camera/cCameraCommand.h"
#include "camera/cCameraManagerServices.h"
#include "camera/cCameraModule.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace CameraLibrary {

Camera::Camera() {
    // Each slot is bound to this camera and its index once, for the life of the pool.
    for (int i = 0; i < kFramePoolSize; ++i) {
        mFrames[i].SetCamera(this);
        mFrames[i].SetPoolIndex(i);
    }
    mUID = UIDAuthority::Instance()->NextUID();
    mHealthMonitor.SetCameraUID(mUID);
    mHealthMonitor.SetInverted(kHealthReceivingFrameData, "Not Receiving Frames");
    mHealthMonitor.SetInverted(kHealthAlive, "Camera Is Dead");
}

// The order matters: listeners go first so that no further notification reaches them, then the
// thread is stopped so that nothing runs commands while the queues are emptied, and the mask is
// deleted last.
Camera::~Camera() {
    mListenerLock.Lock();
    mListeners.clear();
    mListenerLock.Unlock();
    StopCommandThread();
    DrainCommandQueues();
    delete mMask;
    mMask = nullptr;
}

// Called on every queued command, so it must be cheap and repeatable. If starting fails the flag
// stays false and the next command tries again. Once the thread has been stopped it is not started
// again.
void Camera::StartCommandThread() {
    std::lock_guard<std::mutex> lock(mCommandThreadStartLock);
    if (mCommandThreadStarted || mCommandThreadStopped) return;
    mCommandThreadStarted = mCommandThread.Start(&Camera::CommandThreadEntry, this);
    if (mCommandThreadStarted) mCommandThread.SetPriorityHighest();
}

bool Camera::IsCommandThreadStarted() {
    std::lock_guard<std::mutex> lock(mCommandThreadStartLock);
    return mCommandThreadStarted;
}

void Camera::StopCommandThread() {
    bool started;
    {
        std::lock_guard<std::mutex> lock(mCommandThreadStartLock);
        if (mCommandThreadStopped) return;
        // Set even when no thread ever ran, so that a command queued later cannot start one during
        // teardown. Release, Shutdown and the destructor may all come here, and just the first
        // does the work.
        mCommandThreadStopped = true;
        started = mCommandThreadStarted;
    }
    // Outside the lock: a command still running may queue another one.
    if (started) mCommandThread.Stop();
}

// Drops the waiting commands without running them. The queues hold a reference to each command,
// which is given up here.
void Camera::DrainCommandQueues() {
    while (auto* command = static_cast<cCameraCommand*>(mCommandQueue.Pop())) command->Release();
    while (auto* command = static_cast<cCameraCommand*>(mPendingQueue.Pop())) command->Release();
}

// Takes ownership of the mask and deletes the previous one. Null leaves the camera without a mask.
void Camera::SetMask(cBlockControlBase* mask) {
    delete mMask;
    mMask = mask;
}

// ---- lifecycle ----

void Camera::SetState(int state) {
    // Exchanging the value in one step yields the state that was really replaced, so the manager
    // is told about a transition and not about a repeated setting of the same state.
    const int previous = mState.exchange(state);
    if (previous != kStateDisconnected && state == kStateDisconnected) {
        // The input is let go before the manager hears of the closing, but it is not closed here;
        // a caller that wants it closed does so beforehand, as Shutdown does.
        mInput = nullptr;
        if (cCameraManagerServices* manager = CameraManagerServices())
            manager->OnCameraClosed(this);
    }
    if (previous != kStateInitialized && state == kStateInitialized)
        if (cCameraManagerServices* manager = CameraManagerServices())
            manager->OnCameraInitialized(this);
}

void Camera::MarkDisconnected() {
    if (mState == kStateDisconnected) return;
    DrainCommandQueues();
    SetState(kStateDisconnected);
}

void Camera::Attach(cInputBase* input) {
    mInput = input;
    // The camera becomes the input's listener before the first command is queued, since queueing
    // starts the thread and traffic may follow at once.
    if (input) input->SetListener(this);
    QueueCommand(new cCommand_Open());
    QueueCommand(new cCommand_TurnVideoOff());
    QueueCommand(new cCommand_ReadConfigData());
    QueueCommand(new cCommand_ReadCameraStatus());
}

// Moves a known camera onto an input that may still report to another listener, so that one is
// cleared first. The start sequence is that of Attach without the open command.
void Camera::Reattach(cInputBase* input) {
    if (input) input->ClearListener();
    mInput = input;
    if (input) input->SetListener(this);
    QueueCommand(new cCommand_TurnVideoOff());
    QueueCommand(new cCommand_ReadConfigData());
    QueueCommand(new cCommand_ReadCameraStatus());
}

// Dropping the last reference does not always delete the camera. With no input, or a failed one,
// it is removed and deleted. With a working input it is stopped, its mask is cleared and it is
// initialized again for the next user. Callers must not touch the camera after this call.
void Camera::Release() {
    if (--mRefCount > 0) return;
    auto removeAndDelete = [this] {
        // The manager receives OnCameraClosed through SetState before it is asked to remove the
        // camera, and both happen while the object is still whole.
        if (mState != kStateDisconnected) SetState(kStateDisconnected);
        if (cCameraManagerServices* manager = CameraManagerServices()) manager->RemoveCamera(this);
        // A command still running must end before any destructor starts: a
        // subclass that stops the thread only in its own destructor would
        // otherwise be torn down under it.
        StopCommandThread();
        // Nothing may use a member after this, which is why the callers of the lambda return
        // straight away.
        delete this;
    };
    // Read once, so that the tests and the Close below act on the same input even if the member is
    // changed meanwhile.
    cInputBase* input = mInput;
    if (!input) {
        removeAndDelete();
        return;
    }
    if (input->HasFailed()) {
        input->Close();
        removeAndDelete();
        return;
    }
    if (mState == kStateDisconnected) {
        if (cCameraManagerServices* manager = CameraManagerServices())
            manager->OnCameraClosed(this);
        return;
    }
    QueueCommand(new cCommand_Stop(true));
    if (mMask) mMask->Clear();
    // The state changes before the initialize command is queued, so the camera already counts as
    // initializing when the command runs.
    SetState(kStateInitializingSettings);
    QueueCommand(new cCommand_InitializeCamera());
}

// Ends the camera whatever references are left. The object itself is not deleted here.
void Camera::ForceShutdown() {
    mRefCount = 0;
    Shutdown();
}

// The imager register and the number display are reset while the input is still attached. The
// thread is stopped before the input is closed, so that a running command does not lose it midway.
// Exchanging the pointer for null lets one caller alone close it.
void Camera::Shutdown() {
    ResetImagerRegister();
    ShowNumber(false, 0);
    StopCommandThread();
    if (cInputBase* input = mInput.exchange(nullptr)) input->Close();
    SetState(kStateDisconnected);
}

// A virtual camera has no device to talk to, so no commands are queued. The data must be in place
// before SetState, because that reports the camera to the manager as initialized.
void Camera::InitializeVirtual(const VirtualCameraInfo& info) {
    ApplyVirtualInfo(info);
    SetState(kStateInitialized);
}

void Camera::ApplyVirtualInfo(const VirtualCameraInfo& info) {
    FormatName("%.127s", info.name);
    mSerial = info.serial;
    mRevision = info.revision;
    mHardwareType = mModelVariant = mConfigByte7 = mConfigOption = 0;
    // Written straight to the members, past the setters, so that no commands or change notices
    // result.
    mExposure = 55;
    mThreshold = 160;
    mIntensity = 15;
    // An ID of 0 means none was given, and the present ID is then left as it is.
    if (info.cameraID != 0) {
        mCameraID = info.cameraID;
        mHasCameraID = true;
    }
    mImageWidth = info.imageWidth;
    mImageHeight = info.imageHeight;
    // The bounds are inclusive, so an image of 640 x 480 gives the rectangle 0, 0, 639, 479.
    Set(0, 0, static_cast<uint16_t>(mImageWidth - 1), static_cast<uint16_t>(mImageHeight - 1));
    mImagerWindow.Set(0, 0, static_cast<uint16_t>(mImageWidth - 1),
                      static_cast<uint16_t>(mImageHeight - 1));
}

void Camera::OnHostControllerError() {
    mHealthMonitor.Report(kHealthHostControllerError, 30.0, "Host Controller Error");
    // The flag is raised before the thread is started. No command is queued here, so the thread
    // has to be started explicitly.
    mRecoveryPending = true;
    StartCommandThread();
}

void Camera::Start() {
    QueueCommand(new cCommand_Start());
}

void Camera::Stop(bool turnVideoOff) {
    // Both flags drop at once, before the queued command has run, so callers see the camera as
    // stopped immediately.
    mStarted = false;
    mHasCameraID = false;
    QueueCommand(new cCommand_Stop(turnVideoOff));
}

void Camera::SetNumeric(bool enable, int value) {
    QueueCommand(new cCommand_SetNumeric(enable ? 1 : 0, value));
}

void Camera::FlashFirmware(const char* path) {
    QueueCommand(new cCommand_FlashFirmware(path));
}

void Camera::SuspendDeviceInput() {
    if (cInputBase* input = mInput) input->Suspend();
}

void Camera::ResumeDeviceInput() {
    if (cInputBase* input = mInput) input->Resume();
}

void Camera::SetName(const char* text) {
    // The name is passed as an argument and not as the format, so percent signs in it are taken
    // literally.
    FormatName("%s", text ? text : "");
}

void Camera::FormatName(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    // The lock is shared with CopyName, so a reader does not see a half-written name. Text too
    // long for the buffer is cut and still terminated.
    std::lock_guard<std::mutex> lock(mNameLock);
    std::vsnprintf(mName, sizeof(mName), format, arguments);
    va_end(arguments);
}

void Camera::CopyName(char* out, int size) const {
    if (!out || size <= 0) return;
    std::lock_guard<std::mutex> lock(mNameLock);
    // At most size - 1 characters are copied, followed by the terminator.
    std::snprintf(out, static_cast<size_t>(size), "%s", mName);
}

const char* Camera::RegisterDescription(int index) const {
    return (index >= 0 && index < 256) ? mRegisterDescriptions[index] : nullptr;
}

// Takes over the caller's reference to the command. The camera is set before the push, because a
// running thread may pick the command up at once. After the thread has been stopped, commands just
// wait in the queue until they are released.
void Camera::QueueCommand(cCameraCommand* command) {
    if (!command) return;
    command->SetCamera(this);
    mCommandQueue.Push(command);
    StartCommandThread();
}

// ---- settings ----

void Camera::SetIntensity(int value) {
    // An unchanged value costs no traffic to the device. The member holds the requested value,
    // which may be ahead of what the device has applied.
    if (value == mIntensity) return;
    mIntensity = value;
    QueueCommand(new cCommand_SetIntensity(value));
}

void Camera::SetFrameRate(int value) {
    if (value == mFrameRate) return;
    mFrameRate = value;
    // The manager is told at the time of the request, before the command is queued.
    if (IsCamera())
        if (cCameraManagerServices* manager = CameraManagerServices())
            manager->OnFrameRateChanged(this, false);
    QueueCommand(new cCommand_SetFrameRate(value));
}

void Camera::SetFrameDecimation(int value) {
    QueueCommand(new cCommand_SetFrameDecimation(value));
}

void Camera::SetGrayscaleDecimation(int value) {
    QueueCommand(new cCommand_SetGrayscaleDecimation(value));
}

void Camera::SetVideoType(int type) {
    mVideoType = type;
    QueueCommand(new cCommand_SetVideoType(type));
}

void Camera::SetWindow(int left, int top, int right, int bottom) {
    QueueCommand(new cCommand_SetWindow(left, top, right, bottom));
}

void Camera::ResetWindow() {
    SetWindow(0, 0, ImageWidth() - 1, ImageHeight() - 1);
}

void Camera::WindowLimits(int& left, int& top, int& right, int& bottom) {
    left = 0;
    top = 0;
    right = ImageWidth() - 1;
    bottom = ImageHeight() - 1;
}

void Camera::SetThreshold(int value) {
    if (value == mThreshold) return;
    // Stored at once (as exposure and intensity are): a value set and set
    // back before the command thread applied the first must not be taken
    // for the unchanged one and leave the device at the first.
    mThreshold = value;
    QueueCommand(new cCommand_SetThreshold(value));
}

void Camera::SetExposure(int value) {
    if (value == mExposure) return;
    mExposure = value;
    if (IsCamera())
        if (cCameraManagerServices* manager = CameraManagerServices())
            manager->OnExposureChanged(this);
    QueueCommand(new cCommand_SetExposure(value));
}

void Camera::SetShutterDelay(int value) {
    if (value == mShutterDelay) return;
    QueueCommand(new cCommand_SetShutterDelay(value));
}

void Camera::SetPrecisionCap(int value) {
    if (value == mPrecisionCap) return;
    QueueCommand(new cCommand_SetPrecisionCap(value));
}

void Camera::SetImagerGain(int value) {
    if (value == mImagerGain) return;
    mImagerGain = value;
    QueueCommand(new cCommand_SetImagerGain(value));
}

void Camera::SetLLDPDetection(int value) {
    if (value == mLLDPDetection) return;
    // The command is built without the value, so the member has to be set before it is queued.
    mLLDPDetection = value;
    QueueCommand(new cCommand_SetLLDPDetection());
}

void Camera::SetIRFilter(bool on) {
    mIRFilter = on;
    QueueCommand(new cCommand_SetIRFilter(on ? 1 : 0));
}

void Camera::SetAGC(bool on) {
    QueueCommand(new cCommand_SetAGC(on ? 1 : 0));
}
void Camera::SetAEC(bool on) {
    QueueCommand(new cCommand_SetAEC(on ? 1 : 0));
}
void Camera::SetMJPEGQuality(int value) {
    QueueCommand(new cCommand_SetMJPEGQuality(value));
}

void Camera::SetObjectModeSettings(const int values[6]) {
    // The array must hold six values; one copy is kept for ObjectModeSettings and the command gets
    // the same six.
    std::copy(values, values + 6, mObjectModeSettings);
    QueueCommand(new cCommand_SetObjectModeSettings(values));
}

void Camera::ObjectModeSettings(int out[6]) {
    std::copy(mObjectModeSettings, mObjectModeSettings + 6, out);
}

// Derives the frame rectangle from the imager window. Decimation by 2 or 4 shrinks it in grayscale
// mode; other modes and factors keep the full window. A window at left 100, 640 wide, with a
// factor of 2 gives columns 50 to 369, which is 320 pixels.
void Camera::UpdateFrameSize() {
    const int l = mImagerWindow.Left(), t = mImagerWindow.Top();
    const int w = mImagerWindow.Width(), h = mImagerWindow.Height();
    int divisor = 1;
    if (mVideoType == kFrameGrayscale && mGrayscaleDecimation == 2) divisor = 2;
    if (mVideoType == kFrameGrayscale && mGrayscaleDecimation == 4) divisor = 4;
    if (divisor == 1) {
        Set(l, t, l + w - 1, t + h - 1);
    } else {
        Set(l / divisor, t / divisor, (l + w) / divisor - 1, (t + h) / divisor - 1);
    }
}

// Answers with the current frame rectangle; videoType makes no difference here.
void Camera::FrameSize(int videoType, int& width, int& height) {
    width = Width();
    height = Height();
}

void Camera::SetModelName() {
    mImageWidth = 0;
    mImageHeight = 0;
    Set(0, 0, 0, 0);
}

// ---- frame pool ----

Frame* Camera::NextFrame() {
    int32_t index;
    if (!mFramePool.PopReady(index)) return nullptr;
    Frame* frame = &mFrames[index];
    // This reference belongs to the caller, who must release it for the slot to return to the
    // pool. Null means that no frame is ready.
    frame->AddRef();
    return frame;
}

void Camera::ReleaseFrameSlot(Frame* frame) {
    if (!frame) return;
    // The slot number follows from the frame's place in the array, so the fourth frame gives 3.
    const auto index = frame - mFrames.data();
    if (index < 0 || index >= kFramePoolSize) return;  // not one of ours
    mFramePool.ReturnFree(static_cast<int32_t>(index));
}

void Camera::ResetFramePool() {
    mFramePool.Reset();
    // A frame still referenced (the core keeps each camera's latest frame) is
    // not free: it goes back to the free stack when its last reference goes
    // (ReleaseFrameSlot). The others keep their order on the stack.
    std::int32_t taken[kFramePoolSize];
    int count = 0;
    std::int32_t index;
    while (count < kFramePoolSize && mFramePool.TakeFree(index)) taken[count++] = index;
    // The free list is a stack, so the indices go back in reverse: taken as 4, 7, 2 they are
    // returned as 2, 7, 4, and 4 is on top again.
    for (int i = count - 1; i >= 0; --i) {
        if (mFrames[static_cast<std::size_t>(taken[i])].RefCount() == 0) mFramePool.ReturnFree(taken[i]);
    }
}

void Camera::FlushReadyFrames() {
    int32_t index;
    while (mFramePool.PopReady(index)) {
        // A ready frame carries no reference of its own. Taking one and dropping it makes it the
        // last reference, which sends the slot back to the free stack by the usual path.
        mFrames[index].AddRef();
        mFrames[index].Release();
    }
}

// ---- modules and listeners ----

void Camera::AttachModule(cCameraModule* module) {
    if (!module) return;
    // Runs before the module is listed, so the module is prepared when its first frame arrives,
    // and outside the lock. A module attached twice is listed once, though OnAttach is called each
    // time.
    module->OnAttach(this);
    mModuleLock.Lock();
    if (std::find(mModules.begin(), mModules.end(), module) == mModules.end())
        mModules.push_back(module);
    mModuleLock.Unlock();
    // Frames that became ready under the old set of modules are discarded; DetachModule does the
    // same.
    FlushReadyFrames();
}

void Camera::DetachModule(cCameraModule* module) {
    mModuleLock.Lock();
    const auto it = std::find(mModules.begin(), mModules.end(), module);
    const bool present = it != mModules.end();
    if (present) mModules.erase(it);
    mModuleLock.Unlock();
    // Erasing the module took the lock that callbacks run under, so a dispatch on another thread
    // has finished by now. A module that was not attached gets no OnDetach.
    if (present) module->OnDetach(this);
    FlushReadyFrames();
}

void Camera::AddListener(cCameraListener* listener) {
    mListenerLock.Lock();
    // Duplicates are not filtered as they are for modules: a listener added twice is notified
    // twice and must be removed twice.
    mListeners.push_back(listener);
    mListenerLock.Unlock();
}

void Camera::RemoveListener(cCameraListener* listener) {
    mListenerLock.Lock();
    const auto it = std::find(mListeners.begin(), mListeners.end(), listener);
    if (it != mListeners.end()) mListeners.erase(it);
    mListenerLock.Unlock();
}

void Camera::Log(const char* text) {
    mModuleLock.Lock();
    for (cCameraModule* module : mModules) module->Log(this, text);
    mModuleLock.Unlock();
}

void Camera::ShowFrameToModules(Frame* frame) {
    mModuleLock.Lock();
    for (cCameraModule* module : mModules) module->PreviewFrame(this, frame);
    mModuleLock.Unlock();
}

bool Camera::OfferFrameToModules(Frame* frame) {
    bool kept = false;
    mModuleLock.Lock();
    // The call stands left of the || so that every module sees the frame, even after an earlier
    // one has kept it.
    for (cCameraModule* module : mModules) kept = module->OnFrame(this, frame) || kept;
    mModuleLock.Unlock();
    return kept;
}

bool Camera::OfferPacketToModules(const unsigned char* bytes, int length, Frame* frame, int width,
                                  int height) {
    bool consumed = false;
    mModuleLock.Lock();
    for (cCameraModule* module : mModules) {
        // The first module to consume the packet ends the search, so modules attached earlier take
        // precedence.
        if (module->OnPacket(this, bytes, length, frame, width, height)) {
            consumed = true;
            break;
        }
    }
    mModuleLock.Unlock();
    return consumed;
}

void Camera::NotifyModulesOverflow() {
    mModuleLock.Lock();
    for (cCameraModule* module : mModules) module->OnFrameOverflow(this);
    mModuleLock.Unlock();
}

void Camera::DrawModulesOnImage(Frame* frame, Bitmap& bitmap) {
    mModuleLock.Lock();
    for (cCameraModule* module : mModules) module->DrawOnImage(this, frame, &bitmap);
    mModuleLock.Unlock();
}

void Camera::TapIncomingData(const unsigned char* bytes, int length) {
    // Tested before the lock is taken, so with the tap off this costs one check per packet. The
    // other two taps work the same way.
    if (!mDataTap) return;
    mModuleLock.Lock();
    for (cCameraModule* module : mModules) module->OnIncomingData(this, bytes, length);
    mModuleLock.Unlock();
}

void Camera::TapIncomingCommandData(const unsigned char* bytes, int length) {
    if (!mDataTap) return;
    mModuleLock.Lock();
    for (cCameraModule* module : mModules) module->OnIncomingCommandData(this, bytes, length);
    mModuleLock.Unlock();
}

void Camera::TapOutgoingData(const unsigned char* bytes, int length) {
    if (!mDataTap) return;
    mModuleLock.Lock();
    for (cCameraModule* module : mModules) module->OnOutgoingData(this, bytes, length);
    mModuleLock.Unlock();
}

void Camera::NotifyFrameAvailable() {
    mListenerLock.Lock();
    // Listeners run under the list's lock, so once RemoveListener has returned on another thread
    // the removed entry is no longer called from here.
    for (cCameraListener* listener : mListeners) listener->OnFrameAvailable();
    mListenerLock.Unlock();
}

void Camera::NotifyFrameOverflow() {
    mListenerLock.Lock();
    for (cCameraListener* listener : mListeners) listener->OnFrameOverflow();
    mListenerLock.Unlock();
}

void Camera::NotifyButtonPressed() {
    mListenerLock.Lock();
    for (cCameraListener* listener : mListeners) listener->OnButtonPressed();
    mListenerLock.Unlock();
}

// ---- object mask ----

void Camera::UpdateBlockingMask() {
    if (mMask) mMask->SendChanges();
}

void Camera::SetBlockingRect(int left, int top, int right, int bottom) {
    if (mMask) mMask->BlockRect(left, top, right, bottom);
}

void Camera::SetBlockingBlock(int x, int y, bool on) {
    if (mMask) mMask->SetBlock(x, y, on);
}

void Camera::ClearBlockingMask() {
    if (mMask) mMask->Clear();
}

void Camera::EnableBlockingMask(bool on) {
    // The wish is recorded even when there is no mask to act on.
    mMaskEnabled = on;
    if (!mMask) return;
    if (on) {
        mMask->Enable();
    } else {
        mMask->Disable();
    }
}

void Camera::GetBlockingMask(unsigned char* buffer, int size) {
    if (mMask) mMask->CopyTo(buffer, size);
}

void Camera::SetBlockingMask(const unsigned char* buffer, int size) {
    if (mMask) mMask->CopyFrom(buffer, size);
}

bool Camera::LoadBlockingMask(Core::cSerializer& serializer) {
    return mMask ? mMask->Load(serializer) : false;
}

void Camera::SaveBlockingMask(Core::cSerializer& serializer) {
    if (mMask) mMask->Save(serializer);
}

int Camera::BlockingMaskWidth() {
    return mMask ? mMask->BlockWidth() : 0;
}
int Camera::BlockingMaskHeight() {
    return mMask ? mMask->BlockHeight() : 0;
}
int Camera::BlockingMaskGridSize() {
    // Without a mask the grid size is 0, so callers that divide by it must check first.
    return mMask ? mMask->BlockSize() : 0;
}

bool Camera::IsMaskBlocked(int x, int y) {
    // Without a mask no position counts as blocked.
    return mMask && mMask->IsBlocked(x, y);
}

void Camera::RemoveMaskedObjects(Frame* frame) {
    if (frame) frame->RemoveMaskedObjects();
}

}  // namespace CameraLibrary
