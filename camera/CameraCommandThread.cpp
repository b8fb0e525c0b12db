// The camera's command thread, reply matching, the device byte strings of the
// base camera and the initialisation handshake.

#include "camera/Camera.h"
#include "camera/CameraLibraryInfo.h"
#include "camera/DeviceHelpers.h"
#include "camera/cBlockControlBase.h"
#include "camera/cCameraCommand.h"

#include <algorithm>
#include <cstdio>

namespace CameraLibrary {

// The thread's argument must be the Camera itself, because it is cast back without a check.
std::uint32_t Camera::CommandThreadEntry(Core::cThread* thread) {
    // Started only once the object is whole (StartCommandThread), so its
    // command loop (revisions replace it) is the final one.
    static_cast<Camera*>(thread->Argument())->CommandThread();
    // Cleared only once CommandThread has returned, so the running flag covers the whole loop.
    thread->ClearRunning();
    return 0;
}

// Waits for the queue, drains it one command at a time, and handles a pending pipe recovery only
// once the queue is empty. The health reports come before the Pop, so they are made even on a pass
// that finds no command.
void Camera::CommandThread() {
    // Reads mInput afresh on each call, so the completion wait below ends as soon as the input is
    // gone or has failed.
    auto inputUsable = [this] {
        cInputBase* input = mInput;
        return input != nullptr && !input->HasFailed();
    };
    SleepMs(20);
    while (!mCommandThread.IsStopRequested()) {
        mCommandQueue.WaitForItem();
        for (;;) {
            mHealthMonitor.Report(kHealthAlive, 0.5, "Alive");
            cInputBase* input = mInput;
            // With no input, an input of type 0 or a camera that StartDevice has not started, no
            // frame flow is expected, so this thread makes the frame data report itself.
            if (!input || input->InputType() == 0 || !mStarted)
                mHealthMonitor.Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
            if (mCommandQueue.Count() > 50)
                mHealthMonitor.Report(kHealthLargeCommandQueue, 0.5, "Large Camera Command Queue");
            auto* command = static_cast<cCameraCommand*>(mCommandQueue.Pop());
            if (!command) break;
            // The command must be pending before Execute sends anything, since its answer can
            // arrive on another thread before Execute returns. The added reference belongs to the
            // pending queue and is released in OnCommandPipeData.
            if (command->AnswerCode() != 0 && inputUsable()) {
                command->AddRef();
                mPendingQueue.Push(command);
            }
            command->Execute();
            if (command->WaitsForCompletion()) {
                // A stop ends the wait at once: a camera being deleted must not
                // wait out the time-out of a device that does not answer.
                int sleeps = 0;
                while (inputUsable() && !command->IsDone() && !mCommandThread.IsStopRequested()) {
                    SleepMs(1);
                    // This counts sleeps of nominally 1 ms and not clock time, so the real wait
                    // can be longer than kCommandTimeoutMs.
                    if (++sleeps == kCommandTimeoutMs) {
                        // The device is gone: close its input before letting
                        // go of it, so that it delivers nothing more to this
                        // camera.
                        if (cInputBase* silent = mInput) silent->Close();
                        MarkDisconnected();
                        command->SetDone();
                    }
                }
            }
            // Drops the reference that came out of the command queue. A command still awaiting its
            // answer lives on through the pending queue's own reference.
            command->Release();
        }
        // The flag is cleared even when the restart is skipped, so a request made while recovery
        // is switched off or the camera is disconnected is not kept for later.
        if (mRecoveryPending) {
            if (mRecoverOnHostError && mState != kStateDisconnected) {
                SleepMs(50);
                AbortInputPipe();
                RestartInputPipe();
            }
            mRecoveryPending = false;
        }
    }
}

void Camera::OnDataPipeData(unsigned char* buffer, int length) {
    TapIncomingData(buffer, length);
    ProcessFramePacket(buffer, length);
}

// The high four bits of the second byte select the route, so 0x37 counts as code 0x30. Code 0 is
// dropped, 0x10 goes to frame processing and the data rate, and the rest are matched with pending
// commands. An AnswerCode() can therefore match only if its low four bits are zero.
void Camera::OnCommandPipeData(unsigned char* buffer, int length) {
    TapIncomingCommandData(buffer, length);
    if (!buffer || length <= 1 || (buffer[1] & 0xF0) == 0) return;
    const int code = buffer[1] & 0xF0;
    if (code == 0x10) {
        ProcessFramePacket(buffer, length);
        mDataRateMeter.AddSample(length);
        return;
    }
    // Pending commands popped ahead of the match are finished without an answer, so one lost reply
    // cannot hold up later ones. If 0x20 and then 0x30 come out for a 0x30 reply, the first is
    // only marked done and the second gets the bytes. A reply that matches nothing empties the
    // queue.
    while (auto* command = static_cast<cCameraCommand*>(mPendingQueue.Pop())) {
        const bool matches = command->AnswerCode() == code;
        // The answer takes effect before the command counts as done, so the
        // command thread never moves on ahead of it.
        if (matches) command->OnAnswer(buffer + 1, length - 1);
        command->SetDone();
        command->Release();
        if (matches) break;
    }
}

// Each byte is added and then XORed in again, shifted left by four. For 01 02 the sum goes from 0
// to 0x11 and then to 0x13 ^ 0x20 = 0x33. The sum runs in 32 bits and is cut to 16 only at the
// end; no bytes give 0.
uint16_t Camera::Checksum16(const unsigned char* bytes, int length) {
    uint32_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum = (sum + bytes[i]) ^ (static_cast<uint32_t>(bytes[i]) << 4);
    return static_cast<uint16_t>(sum & 0xFFFF);
}

// The tap sees the bytes even when there is no input, in which case they go no further. mInput is
// read once so that the test and the call use the same pointer.
void Camera::SendCommandBytes(const unsigned char* bytes, int length) {
    TapOutgoingData(bytes, length);
    if (cInputBase* input = mInput) input->Send(bytes, length);
}

// The value travels high byte first and is cut to 16 bits: 0x1234 goes out as 0x12, 0x34.
void Camera::WriteRegister(int reg, int target, int value, const char* description) {
    const unsigned char bytes[5] = {
        0x19, static_cast<unsigned char>(reg), static_cast<unsigned char>(target),
        static_cast<unsigned char>((value >> 8) & 0xFF), static_cast<unsigned char>(value & 0xFF)};
    SendCommandBytes(bytes, 5);
}

// Polls for up to 20 times 10 ms. A result of 0 can mean that the register held 0 or that no
// answer came in time.
int Camera::ReadRegister(int reg) {
    auto* command = new cCommand_RegRead(reg);
    command->AddRef();  // our own reference while we poll
    QueueCommand(command);
    for (int i = 0; i < 20 && !command->Done(); ++i) SleepMs(10);
    const int value = command->Done() ? command->Value() : 0;
    command->Release();
    return value;
}

const std::vector<unsigned char>& Camera::BuiltInFPGAImage() {
    // Static because callers receive a reference that has to outlive this call.
    static const std::vector<unsigned char> none;
    return none;
}

// ---- device byte strings ----

void Camera::ApplyVideoOn() {
    const unsigned char bytes[2] = {0x14, 0x00};
    SendCommandBytes(bytes, 2);
}

void Camera::ApplyVideoOff(int value) {
    const unsigned char bytes[2] = {0x14, 0x01};
    SendCommandBytes(bytes, 2);
}

void Camera::ResetDataPipe() {
    // The two bytes go out as separate sends, 0x12 first.
    const unsigned char first = 0x12, second = 0x13;
    SendCommandBytes(&first, 1);
    SendCommandBytes(&second, 1);
}

void Camera::ShowNumber(bool enable, int value) {
    const unsigned char bytes[3] = {0x1E, static_cast<unsigned char>(enable ? 1 : 2),
                                    static_cast<unsigned char>(value)};
    SendCommandBytes(bytes, 3);
}

// Clears the same register that ApplyIntensity writes, which is why StartDevice has to send the
// intensity again after a stop.
void Camera::ResetImagerRegister() {
    WriteRegister(4, 15, 0);
}

void Camera::OpenDevice() {
    if (cInputBase* input = mInput) input->Open();
}

void Camera::StartDevice() {
    ResetDataPipe();
    ApplyIntensity(mIntensity);
    ApplyVideoOn();
    mStarted = true;
    mDataTimer.Restart();
}

void Camera::StopDevice(bool clearDisplay) {
    ApplyVideoOff(1);
    ResetImagerRegister();
    if (clearDisplay) ShowNumber(false, 0);
    ResetDataPipe();
}

void Camera::AbortInputPipe() {
    if (cInputBase* input = mInput) input->AbortPipe();
}

void Camera::RestartInputPipe() {
    if (cInputBase* input = mInput) input->RestartPipe();
}

// ---- setting writers ----

void Camera::ApplyIntensity(int value) {
    // Sends the stored mIntensity and not the argument, so the member must be set before the call.
    // The clamp touches only the register: a stored 20 sends 15 and stays 20.
    WriteRegister(4, 15, std::clamp(mIntensity.load(), 0, 15));
}

// Rates up to 25 pass through and higher ones are raised to a fixed step: 30 becomes 50 and 60
// becomes 100. A negative value selects 25.
void Camera::ApplyFrameRate(int value) {
    int rate;
    if (value < 0) {
        rate = 25;
    } else if (value <= 25) {
        rate = value;
    } else if (value <= 50) {
        rate = 50;
    } else {
        rate = 100;
    }
    WriteRegister(0x20, 16, rate);
}

// The clamped value is also the one stored, so the member matches the register: 9 is kept and sent
// as 8.
void Camera::ApplyFrameDecimation(int value) {
    mFrameDecimation = std::clamp(value, 0, 8);
    WriteRegister(0x0C, 15, mFrameDecimation);
}

void Camera::ApplyGrayscaleDecimation(int value) {
    mGrayscaleDecimation = std::clamp(value, 0, 4);
    WriteRegister(24, 15, mGrayscaleDecimation);
    UpdateFrameSize();
}

void Camera::ApplyVideoType(int value) {
    WriteRegister(3, 3, mVideoType);
    UpdateFrameSize();
}

// Edges are inclusive, and right and bottom are never less than left and top, so the window holds
// at least one pixel. mImagerWindow counts from 0 and the registers from 1: on a 640 wide image,
// left -5 and right 700 become 0 and 639 and are written as 1 and 640.
void Camera::ApplyWindow(int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::max(std::min(right, ImageWidth() - 1), left);
    bottom = std::max(std::min(bottom, ImageHeight() - 1), top);
    mImagerWindow.Set(left, top, right, bottom);
    WriteRegister(8, 15, left + 1);
    WriteRegister(9, 15, right + 1);
    WriteRegister(10, 15, top + 1);
    WriteRegister(11, 15, bottom + 1);
    UpdateFrameSize();
}

void Camera::ApplyThreshold(int value) {
    mThreshold = value;
    // The two mode flags are coded in opposite ways: a set first flag sends 0, a set second flag
    // sends 1. The threshold is cut to one byte here while mThreshold keeps the full value.
    const unsigned char bytes[4] = {0x15, static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(mThresholdModeFlags[0] ? 0 : 1),
                                    static_cast<unsigned char>(mThresholdModeFlags[1] ? 1 : 0)};
    SendCommandBytes(bytes, 4);
}

// Only the member changes here, and likewise for shutter delay and precision cap; nothing is sent
// to the device.
void Camera::ApplyExposure(int value) {
    mExposure = value;
}
void Camera::ApplyShutterDelay(int value) {
    mShutterDelay = value;
}
void Camera::ApplyPrecisionCap(int value) {
    mPrecisionCap = value;
}

void Camera::ApplyAGC(int on) {
    // mAGC is updated first so that ApplyGainControl works from the new setting.
    mAGC = on != 0;
    ApplyGainControl();
}

// Splits an 18-bit mask word over two registers. Bits 16 and 17 move to bits 12 and 13 beside the
// 11-bit word index, and the low 16 bits follow in register 22. Word 5 with bits 0x2ABCD and the
// mask enabled writes 0xA005 and then 0xABCD. The 0x8000 bit repeats the enable state, so loading
// a chunk does not write it as off.
void Camera::SendBlockingMaskChunk(int wordIndex, int bits) {
    const int high = ((bits >> 4) & 0x3000) | (wordIndex & 0x7FF) | (mMaskEnabled ? 0x8000 : 0);
    WriteRegister(21, 16, high);
    WriteRegister(22, 16, bits & 0xFFFF);
}

void Camera::ClearBlockingMaskDevice() {
    WriteRegister(21, 16, 0x4000);
    SleepMs(20);
}

void Camera::EnableBlockingMaskDevice() {
    WriteRegister(21, 16, 0x8000);
}
void Camera::DisableBlockingMaskDevice() {
    WriteRegister(21, 16, 0);
}

// ---- initialisation handshake ----

void Camera::RequestConfigData() {
    // The device is stopped completely before the 0x17 request goes out.
    ApplyVideoOff(1);
    const unsigned char reset = 0x12;
    SendCommandBytes(&reset, 1);
    StopDevice(true);
    const unsigned char request[2] = {0x17, 0x01};
    SendCommandBytes(request, 2);
}

// The serial is three bytes, high byte first: 01 02 03 gives 66051. The option byte is read only
// from replies of at least 20 bytes. The name is formatted last because it uses the serial.
void Camera::ParseConfigData(const unsigned char* reply, int length) {
    mHardwareType = ReplyByte(reply, length, 1);
    mModelVariant = ReplyByte(reply, length, 2);
    mSerial = ReplyByte(reply, length, 3) << 16 | ReplyByte(reply, length, 4) << 8 |
              ReplyByte(reply, length, 5);
    mRevision = ReplyByte(reply, length, 6);
    mConfigByte7 = ReplyByte(reply, length, 7);
    mReserved = 0;
    mConfigOption = length >= 20 ? ReplyByte(reply, length, 19) : 0;
    FormatName("Camera #%d", Serial());
    SetModelName();
}

void Camera::RequestCameraStatus() {
    ResetDataPipe();
    const unsigned char request = 0x1D;
    SendCommandBytes(&request, 1);
}

// Also records the checksum the device reported, high byte first. With a custom bitstream it
// returns before that, and the member keeps its earlier value.
bool Camera::IsFirmwareCurrent(const unsigned char* reply, int length) {
    if (mCustomBitstream) return true;
    mDeviceImageChecksum =
        static_cast<uint16_t>(ReplyByte(reply, length, 3) << 8 | ReplyByte(reply, length, 4));
    const std::vector<unsigned char>& image = BuiltInFPGAImage();
    return mDeviceImageChecksum == Checksum16(image.data(), static_cast<int>(image.size()));
}

void Camera::ParseCameraStatus(const unsigned char* reply, int length) {
    mFPGALoaded = ReplyByte(reply, length, 5) >= 2;
    // The checksum is tested before the loaded flag, so a device running a different image gets a
    // new one even if it reports itself loaded.
    if (!IsFirmwareCurrent(reply, length)) {
        QueueCommand(new cCommand_InitializeFPGA());
    } else if (!mFPGALoaded) {
        QueueInitializeCamera();
    } else {
        QueueCommand(new cCommand_InitializeCamera());
    }
}

void Camera::ParseFPGAValidation(const unsigned char* reply, int length) {
    mFPGALoaded = ReplyByte(reply, length, 5) >= 2;
    if (!IsFirmwareCurrent(reply, length)) {
        // Allows one reload: the first mismatch queues InitializeFPGA again, the second gives the
        // device up.
        if (++mFPGARetries <= 1) {
            QueueCommand(new cCommand_InitializeFPGA());
        } else {
            MarkDisconnected();
        }
    } else {
        QueueInitializeCamera();
    }
}

// Status 0 or 1 counts as failure. The retry counter is separate from the one in
// ParseFPGAValidation, so each check has its own single retry.
void Camera::ParseImagerValidation(const unsigned char* reply, int length) {
    const int status = ReplyByte(reply, length, 5);
    mFPGALoaded = status >= 2;
    if (status <= 1) {
        if (++mImagerRetries <= 1) {
            QueueCommand(new cCommand_InitializeFPGA());
        } else {
            MarkDisconnected();
        }
    } else {
        QueueInitializeCameraAfterImager();
    }
}

void Camera::QueueInitializeCamera() {
    QueueCommand(new cCommand_InitializeCamera());
}
void Camera::QueueInitializeCameraAfterImager() {
    QueueCommand(new cCommand_InitializeCamera());
}

// Sends the image between a start byte and an end byte, in chunks that carry their own length. The
// length is a single byte, hence at most 255 data bytes: an image of 600 goes out as 255, 255 and
// 90. Initialisation of the camera is queued rather than called, so it runs as a command of its
// own.
void Camera::InitializeFPGA() {
    SetState(kStateInitializingFPGA);
    const unsigned char start = 0x1B;
    SendCommandBytes(&start, 1);
    const std::vector<unsigned char>& image = BuiltInFPGAImage();
    unsigned char chunk[2 + 255];
    for (size_t offset = 0; offset < image.size(); offset += 255) {
        const int n = static_cast<int>(std::min<size_t>(255, image.size() - offset));
        chunk[0] = 0x1C;
        chunk[1] = static_cast<unsigned char>(n);
        std::copy(image.begin() + offset, image.begin() + offset + n, chunk + 2);
        SendCommandBytes(chunk, n + 2);
    }
    WriteRegister(5, 16, 0x1000);
    RequestCameraStatus();
    const unsigned char end = 0x20;
    SendCommandBytes(&end, 1);
    QueueCommand(new cCommand_InitializeCamera());
}

void Camera::InitializeSettings() {
    SetState(kStateInitializingSettings);
    ResetFramePool();
}

}  // namespace CameraLibrary
