#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// Commands queued to a camera's command thread. A caller creates a command
// with new and queues it (Camera::QueueCommand); from then on the reference
// count decides its life: the queue owns the creation reference, the command
// thread adds one while the command waits for the device's answer on the
// pending queue, and whoever brings the count to 0 deletes the command.

namespace CameraLibrary {

class Camera;

class cCameraCommand {
public:
    cCameraCommand() = default;
    cCameraCommand(const cCameraCommand&) = delete;
    cCameraCommand& operator=(const cCameraCommand&) = delete;

    // True when the command thread must wait for IsDone after Execute.
    virtual bool WaitsForCompletion() { return false; }
    virtual bool IsDone() { return true; }
    virtual bool NeedsAnswer() { return AnswerCode() != 0; }
    // The high nibble (0x20, 0x40, 0x70) of byte 1 of the reply that belongs
    // to this command; 0 when none is expected.
    virtual int AnswerCode() { return 0; }
    // The reply from its byte 1 on (reply[0] is the packet's byte 1). Runs on
    // the input's reader thread.
    virtual void OnAnswer(const unsigned char* reply, int length) {}
    // Runs on the command thread.
    virtual void Execute() {}
    virtual ~cCameraCommand() = default;

    // Interlocked; Release deletes the command when the count reaches 0.
    void AddRef() { mRefCount.fetch_add(1); }
    void Release() {
        if (mRefCount.fetch_sub(1) == 1) delete this;
    }
    int RefCount() const { return mRefCount.load(); }

    void SetCamera(Camera* camera) { mCamera = camera; }
    Camera* GetCamera() const { return mCamera; }
    bool Done() const { return mDone.load(); }
    void SetDone() { mDone.store(true); }

protected:
    Camera* mCamera = nullptr;
    // Goes only from false to true; written by the reader and command threads.
    std::atomic<bool> mDone{false};
    std::atomic<int32_t> mRefCount{1};
};

// A command whose Execute is followed by a wait for its done flag.
class cWaitingCommand : public cCameraCommand {
public:
    bool WaitsForCompletion() override { return true; }
    bool IsDone() override { return Done(); }
};

class cCommand_Open : public cCameraCommand {
public:
    void Execute() override;
};

class cCommand_TurnVideoOff : public cCameraCommand {
public:
    void Execute() override;
};

class cCommand_Start : public cCameraCommand {
public:
    void Execute() override;
};

class cCommand_Stop : public cCameraCommand {
public:
    explicit cCommand_Stop(bool turnVideoOff) : mTurnVideoOff(turnVideoOff) {}
    void Execute() override;

private:
    bool mTurnVideoOff;
};

class cCommand_ReadConfigData : public cWaitingCommand {
public:
    int AnswerCode() override { return 0x40; }
    void OnAnswer(const unsigned char* reply, int length) override;
    void Execute() override;
};

class cCommand_ReadCameraStatus : public cWaitingCommand {
public:
    int AnswerCode() override { return 0x20; }
    void OnAnswer(const unsigned char* reply, int length) override;
    void Execute() override;
};

class cCommand_ValidateFPGA : public cWaitingCommand {
public:
    int AnswerCode() override { return 0x20; }
    void OnAnswer(const unsigned char* reply, int length) override;
    void Execute() override;
};

class cCommand_ValidateImagerConfig : public cWaitingCommand {
public:
    int AnswerCode() override { return 0x20; }
    void OnAnswer(const unsigned char* reply, int length) override;
    void Execute() override;
};

class cCommand_InitializeFPGA : public cWaitingCommand {
public:
    void Execute() override;
};

class cCommand_LoadFirmware : public cWaitingCommand {
public:
    void Execute() override;
};

class cCommand_FlashFirmware : public cWaitingCommand {
public:
    explicit cCommand_FlashFirmware(const char* path);
    void Execute() override;
    const char* Path() const { return mPath; }

private:
    char mPath[260] = {};
};

// Completes once the camera's command queue is empty; the camera is then
// Initialized.
class cCommand_InitializeCamera : public cCameraCommand {
public:
    bool WaitsForCompletion() override { return true; }
    bool IsDone() override;
    void Execute() override;

private:
    std::atomic<bool> mInitialized{false};
};

class cCommand_CameraID : public cWaitingCommand {
public:
    int AnswerCode() override { return 0x20; }
    void OnAnswer(const unsigned char* reply, int length) override;
    void Execute() override;
    int CameraID() const { return mCameraID.load(); }

private:
    std::atomic<int> mCameraID{0};
};

class cCommand_RegRead : public cWaitingCommand {
public:
    explicit cCommand_RegRead(int reg) : mRegister(static_cast<uint8_t>(reg)) {}
    int AnswerCode() override { return 0x20; }
    void OnAnswer(const unsigned char* reply, int length) override;
    void Execute() override;
    int Value() const { return mValue.load(); }

private:
    uint8_t mRegister;
    std::atomic<int> mValue{-1};
};

class cCommand_SetCameraID : public cCameraCommand {
public:
    explicit cCommand_SetCameraID(int id) : mID(id) {}
    void Execute() override;

private:
    int mID;
};

// Commands that carry one int for an Apply operation of the camera.
class cValueCommand : public cCameraCommand {
public:
    explicit cValueCommand(int value) : mValue(value) {}
    int Value() const { return mValue; }

protected:
    int mValue;
};

#define TARVEX_VALUE_COMMAND(Name)                         \
    class Name : public cValueCommand {                    \
    public:                                                \
        explicit Name(int value) : cValueCommand(value) {} \
        void Execute() override;                           \
    }

TARVEX_VALUE_COMMAND(cCommand_SetIntensity);
TARVEX_VALUE_COMMAND(cCommand_SetFrameRate);
TARVEX_VALUE_COMMAND(cCommand_SetFrameDecimation);
TARVEX_VALUE_COMMAND(cCommand_SetGrayscaleDecimation);
TARVEX_VALUE_COMMAND(cCommand_SetVideoType);
TARVEX_VALUE_COMMAND(cCommand_SetThreshold);
TARVEX_VALUE_COMMAND(cCommand_SetExposure);
TARVEX_VALUE_COMMAND(cCommand_SetShutterDelay);
TARVEX_VALUE_COMMAND(cCommand_SetPrecisionCap);
TARVEX_VALUE_COMMAND(cCommand_SetIRFilter);
TARVEX_VALUE_COMMAND(cCommand_SetAGC);
TARVEX_VALUE_COMMAND(cCommand_SetMJPEGQuality);
TARVEX_VALUE_COMMAND(cCommand_SetHighPowerMode);
TARVEX_VALUE_COMMAND(cCommand_SetContinuousIR);
TARVEX_VALUE_COMMAND(cCommand_SetQuietMode);
TARVEX_VALUE_COMMAND(cCommand_SetAEC);
TARVEX_VALUE_COMMAND(cCommand_SetImagerGain);

#undef TARVEX_VALUE_COMMAND

class cCommand_SetLLDPDetection : public cCameraCommand {
public:
    void Execute() override;
};

class cCommand_SetNumeric : public cCameraCommand {
public:
    cCommand_SetNumeric(int enable, int value) : mEnable(enable), mValue(value) {}
    void Execute() override;

private:
    int mEnable;
    int mValue;
};

class cCommand_SetWindow : public cCameraCommand {
public:
    cCommand_SetWindow(int left, int top, int right, int bottom)
        : mLeft(left), mRight(right), mTop(top), mBottom(bottom) {}
    void Execute() override;

private:
    int mLeft, mRight, mTop, mBottom;
};

class cCommand_SetObjectModeSettings : public cCameraCommand {
public:
    explicit cCommand_SetObjectModeSettings(const int values[6]);
    void Execute() override;

private:
    int mValues[6] = {1, 56, 64, 255, 4, 4};
};

class cCommand_SetBlockingMaskChunk : public cCameraCommand {
public:
    cCommand_SetBlockingMaskChunk(int wordIndex, int bits) : mWordIndex(wordIndex), mBits(bits) {}
    void Execute() override;

private:
    int mWordIndex;
    int mBits;
};

class cCommand_ClearBlockingMask : public cCameraCommand {
public:
    void Execute() override;
};

class cCommand_EnableBlockingMask : public cCameraCommand {
public:
    void Execute() override;
};

class cCommand_DisableBlockingMask : public cCameraCommand {
public:
    void Execute() override;
};

class cCommand_SendBlockingUpdateChunk : public cCameraCommand {
public:
    static constexpr int kMaxBytes = 1452;
    // Bytes beyond 1452 are not kept.
    cCommand_SendBlockingUpdateChunk(int index, const unsigned char* bytes, int length,
                                     int lastChunkValue);
    void Execute() override;

private:
    int mIndex;
    unsigned char mData[kMaxBytes] = {};
    int mLength;
    int mLastChunkValue;
};

class cCommand_StorageWriteChunk : public cCameraCommand {
public:
    static constexpr int kMaxBytes = 256;
    cCommand_StorageWriteChunk(int index, const unsigned char* bytes, int length);
    void Execute() override;

private:
    int mIndex;
    unsigned char mData[kMaxBytes] = {};
    int mLength;
};

class cCommand_StorageReadChunk : public cWaitingCommand {
public:
    static constexpr int kMaxBytes = 256;
    cCommand_StorageReadChunk(int index, int length);
    int AnswerCode() override { return 0x70; }
    void OnAnswer(const unsigned char* reply, int length) override;
    void Execute() override;
    // True once the device's answer filled Data. A command that is done
    // without it was given up (no answer in time, or the device answered a
    // later command first): its Data holds nothing read.
    bool Answered() const { return mAnswered.load(); }
    const unsigned char* Data() const { return mData; }
    int Length() const { return mLength; }

private:
    int mIndex;
    unsigned char mData[kMaxBytes] = {};
    int mLength;
    // Set by the reader thread before it marks the command done.
    std::atomic<bool> mAnswered{false};
};

class cCommand_Echo : public cWaitingCommand {
public:
    cCommand_Echo(const unsigned char* bytes, int length);
    bool NeedsAnswer() override { return true; }
    void OnAnswer(const unsigned char* reply, int length) override;
    void Execute() override;

private:
    std::vector<unsigned char> mBytes;
    int mLength;
};

// Sends a fixed message of up to kMaxBytes bytes as it is (no answer).
class cCommand_SendBytes : public cCameraCommand {
public:
    static constexpr int kMaxBytes = 256;
    cCommand_SendBytes(const unsigned char* bytes, int length);
    void Execute() override;

private:
    unsigned char mData[kMaxBytes] = {};
    int mLength;
};

class cCommand_FirmwareUpdateTest : public cWaitingCommand {
public:
    explicit cCommand_FirmwareUpdateTest(const unsigned char bytes[10]);
    bool NeedsAnswer() override { return true; }
    void OnAnswer(const unsigned char* reply, int length) override;
    void Execute() override;

private:
    std::vector<unsigned char> mBytes;
};

}  // namespace CameraLibrary
