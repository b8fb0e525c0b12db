/*
 * Carries out queued camera commands by forwarding their stored values to the Camera. Execute runs
 * on the command thread; for commands that expect a reply, OnAnswer later runs on the reader
 * thread, hands over or keeps the data and marks the command done. Waiting commands without a
 * reply mark themselves done at the end of Execute. Constructors that take a buffer copy it, since
 * the command runs after the caller has moved on.
 */
#include "camera/cCameraCommand.h"

#include "camera/Camera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace CameraLibrary {

void cCommand_Open::Execute() {
    mCamera->OpenDevice();
}
void cCommand_TurnVideoOff::Execute() {
    mCamera->ApplyVideoOff(1);
}
void cCommand_Start::Execute() {
    mCamera->StartDevice();
}
void cCommand_Stop::Execute() {
    mCamera->StopDevice(mTurnVideoOff);
}

void cCommand_ReadConfigData::Execute() {
    mCamera->RequestConfigData();
}
void cCommand_ReadConfigData::OnAnswer(const unsigned char* reply, int length) {
    mCamera->ParseConfigData(reply, length);
    SetDone();
}

void cCommand_ReadCameraStatus::Execute() {
    mCamera->RequestCameraStatus();
}
void cCommand_ReadCameraStatus::OnAnswer(const unsigned char* reply, int length) {
    mCamera->ParseCameraStatus(reply, length);
    SetDone();
}

// Sends the same request as cCommand_ReadCameraStatus; the difference lies in which parser
// receives the reply.
void cCommand_ValidateFPGA::Execute() {
    mCamera->RequestCameraStatus();
}
void cCommand_ValidateFPGA::OnAnswer(const unsigned char* reply, int length) {
    mCamera->ParseFPGAValidation(reply, length);
    SetDone();
}

void cCommand_ValidateImagerConfig::Execute() {
    mCamera->RequestCameraStatus();
}
void cCommand_ValidateImagerConfig::OnAnswer(const unsigned char* reply, int length) {
    mCamera->ParseImagerValidation(reply, length);
    SetDone();
}

void cCommand_InitializeFPGA::Execute() {
    mCamera->InitializeFPGA();
    // No answer is expected, so Execute itself has to set the flag the command thread waits for.
    SetDone();
}

void cCommand_LoadFirmware::Execute() {
    mCamera->LoadFirmware();
    SetDone();
}

cCommand_FlashFirmware::cCommand_FlashFirmware(const char* path) {
    // A null path becomes an empty one, and a path longer than 259 characters is cut to fit with
    // its terminator.
    std::snprintf(mPath, sizeof(mPath), "%s", path ? path : "");
}
void cCommand_FlashFirmware::Execute() {
    // Nothing on the command thread would catch a refused file: the camera's
    // log tells its modules instead.
    try {
        mCamera->LoadFirmwareFile(mPath);
    } catch (const std::exception& refusal) {
        mCamera->Log(refusal.what());
    }
    // Reached after a refused file too, so a failed update does not leave the command thread
    // waiting.
    SetDone();
}

void cCommand_InitializeCamera::Execute() {
    mCamera->InitializeSettings();
}
bool cCommand_InitializeCamera::IsDone() {
    // Once completed it stays completed, even if new commands fill the queue before the next poll.
    if (mInitialized.load()) return true;
    // A device that made itself Initialized in its settings (a camera bar,
    // which must do so before its children) may already be given commands:
    // waiting for an empty queue would wait for them, behind itself.
    if (mCamera->IsInitialized()) {
        mInitialized.store(true);
        return true;
    }
    if (!mCamera->IsCommandQueueEmpty()) return false;
    mInitialized.store(true);
    mCamera->SetInitialized();
    return true;
}

void cCommand_CameraID::Execute() {
    const unsigned char bytes[2] = {0x1F, 0x07};
    mCamera->SendCommandBytes(bytes, 2);
}
void cCommand_CameraID::OnAnswer(const unsigned char* reply, int length) {
    // The number is in two bytes, high byte first: 0x01 0x2C gives 1 * 256 + 44 = 300. A shorter
    // reply still completes the command and leaves the ID at 0.
    if (length >= 5) mCameraID.store(reply[3] * 256 + reply[4]);
    SetDone();
}

void cCommand_RegRead::Execute() {
    const unsigned char bytes[2] = {0x1F, mRegister};
    mCamera->SendCommandBytes(bytes, 2);
}
void cCommand_RegRead::OnAnswer(const unsigned char* reply, int length) {
    // After a reply too short to hold a value, Value stays -1, which no two-byte register content
    // can produce.
    if (length >= 5) mValue.store(reply[3] * 256 + reply[4]);
    SetDone();
}

void cCommand_SetCameraID::Execute() {
    mCamera->ApplyCameraID(mID);
}

void cCommand_SetIntensity::Execute() {
    mCamera->ApplyIntensity(mValue);
}
void cCommand_SetFrameRate::Execute() {
    mCamera->ApplyFrameRate(mValue);
}
void cCommand_SetFrameDecimation::Execute() {
    mCamera->ApplyFrameDecimation(mValue);
}
void cCommand_SetGrayscaleDecimation::Execute() {
    mCamera->ApplyGrayscaleDecimation(mValue);
}
void cCommand_SetVideoType::Execute() {
    mCamera->ApplyVideoType(mValue);
}
void cCommand_SetThreshold::Execute() {
    mCamera->ApplyThreshold(mValue);
}
void cCommand_SetExposure::Execute() {
    mCamera->ApplyExposure(mValue);
}
void cCommand_SetShutterDelay::Execute() {
    mCamera->ApplyShutterDelay(mValue);
}
void cCommand_SetPrecisionCap::Execute() {
    mCamera->ApplyPrecisionCap(mValue);
}
void cCommand_SetIRFilter::Execute() {
    mCamera->ApplyIRFilter(mValue);
}
void cCommand_SetAGC::Execute() {
    mCamera->ApplyAGC(mValue);
}
void cCommand_SetMJPEGQuality::Execute() {
    mCamera->ApplyMJPEGQuality(mValue);
}
void cCommand_SetHighPowerMode::Execute() {
    mCamera->ApplyHighPowerMode(mValue);
}
void cCommand_SetContinuousIR::Execute() {
    mCamera->ApplyContinuousIR(mValue);
}
void cCommand_SetQuietMode::Execute() {
    mCamera->ApplyQuietMode(mValue);
}
void cCommand_SetAEC::Execute() {
    // The flag is set first because ApplyGainControl is given no value of its own.
    mCamera->SetAECFlag(mValue != 0);
    mCamera->ApplyGainControl();
}
void cCommand_SetImagerGain::Execute() {
    mCamera->ApplyImagerGain();
}
void cCommand_SetLLDPDetection::Execute() {
    mCamera->ApplyLLDPDetection();
}

void cCommand_SetNumeric::Execute() {
    mCamera->ShowNumber(mEnable != 0, mValue);
}
void cCommand_SetWindow::Execute() {
    mCamera->ApplyWindow(mLeft, mTop, mRight, mBottom);
}

cCommand_SetObjectModeSettings::cCommand_SetObjectModeSettings(const int values[6]) {
    // With a null pointer the defaults from the class declaration stay in force.
    if (values) std::copy(values, values + 6, mValues);
}
void cCommand_SetObjectModeSettings::Execute() {
    mCamera->ApplyObjectModeSettings(mValues);
}

void cCommand_SetBlockingMaskChunk::Execute() {
    mCamera->SendBlockingMaskChunk(mWordIndex, mBits);
}
void cCommand_ClearBlockingMask::Execute() {
    mCamera->ClearBlockingMaskDevice();
}
void cCommand_EnableBlockingMask::Execute() {
    mCamera->EnableBlockingMaskDevice();
}
void cCommand_DisableBlockingMask::Execute() {
    mCamera->DisableBlockingMaskDevice();
}

cCommand_SendBlockingUpdateChunk::cCommand_SendBlockingUpdateChunk(int index,
                                                                   const unsigned char* bytes,
                                                                   int length, int lastChunkValue)
    : mIndex(index), mLength(std::clamp(length, 0, kMaxBytes)), mLastChunkValue(lastChunkValue) {
    if (bytes && mLength > 0) std::memcpy(mData, bytes, mLength);
}
void cCommand_SendBlockingUpdateChunk::Execute() {
    mCamera->SendBlockingUpdateChunk(mIndex, mData, mLength, mLastChunkValue);
}

cCommand_StorageWriteChunk::cCommand_StorageWriteChunk(int index, const unsigned char* bytes,
                                                       int length)
    : mIndex(index), mLength(std::clamp(length, 0, kMaxBytes)) {
    if (bytes && mLength > 0) std::memcpy(mData, bytes, mLength);
}
void cCommand_StorageWriteChunk::Execute() {
    mCamera->WriteStorageChunk(mIndex, mData, mLength);
}

cCommand_StorageReadChunk::cCommand_StorageReadChunk(int index, int length)
    : mIndex(index), mLength(std::clamp(length, 0, kMaxBytes)) {}
void cCommand_StorageReadChunk::Execute() {
    mCamera->ReadStorageChunk(mIndex, mLength);
}
void cCommand_StorageReadChunk::OnAnswer(const unsigned char* reply, int length) {
    // Revision 22 overrides the length asked for, so Length reports 128 from here on.
    if (mCamera->Revision() == 22) mLength = 128;
    // Only the bytes the reply really carries are copied.
    const int available = std::max(length - 4, 0);
    std::memcpy(mData, reply + 4, std::min(mLength, available));
    // Has to come before SetDone: a caller that sees the command done checks Answered next, and in
    // the other order could take a good answer for a command given up.
    mAnswered = true;
    SetDone();
}

cCommand_Echo::cCommand_Echo(const unsigned char* bytes, int length)
    : mBytes(bytes, bytes + std::max(length, 0)), mLength(std::max(length, 0)) {}
void cCommand_Echo::Execute() {
    mCamera->SendEcho(mBytes.data(), mLength);
    // The message is sent once, so its memory is released now, not when the last reference goes.
    mBytes.clear();
    mBytes.shrink_to_fit();
}
void cCommand_Echo::OnAnswer(const unsigned char* reply, int length) {
    // The echo must come back with 4 extra bytes: 100 sent means 104 expected. Just the length is
    // compared, not the content.
    mCamera->OnPacketTestResult(length == mLength + 4 ? "PacketTestedSuccess" : "PacketTestedFail");
    SetDone();
}

cCommand_SendBytes::cCommand_SendBytes(const unsigned char* bytes, int length)
    : mLength(std::clamp(length, 0, kMaxBytes)) {
    // Unlike cCommand_Echo, the bytes stay in a fixed array inside the command, cut at 256.
    if (bytes && mLength > 0) std::memcpy(mData, bytes, static_cast<size_t>(mLength));
}
void cCommand_SendBytes::Execute() {
    mCamera->SendPacket(mData, mLength);
}

cCommand_FirmwareUpdateTest::cCommand_FirmwareUpdateTest(const unsigned char bytes[10])
    : mBytes(bytes, bytes + 10) {}
void cCommand_FirmwareUpdateTest::Execute() {
    mCamera->SendEcho(mBytes.data(), 10);
    mBytes.clear();
    mBytes.shrink_to_fit();
}
void cCommand_FirmwareUpdateTest::OnAnswer(const unsigned char* reply, int length) {
    // The reply's arrival is what counts; its bytes are not examined. The settings are initialized
    // before the command is marked done, so whoever waits for it resumes after that call.
    mCamera->InitializeSettings();
    SetDone();
}

}  // namespace CameraLibrary
