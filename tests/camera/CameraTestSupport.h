#pragma once

// Camera subclasses and small fixtures shared by the camera tests.

#include "camera/Camera.h"
#include "camera/cBlockControlBase.h"
#include "camera/cCameraModule.h"
#include "tests/support/CameraPackets.h"
#include "tests/support/FakeCameraInput.h"
#include "tests/support/FakeCameraManager.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TarvexTest {

// A camera with a 640 x 480 imager, an FPGA image of its own, and a count of
// every Apply operation the command thread runs.
class TestCamera : public CameraLibrary::Camera {
public:
    explicit TestCamera(std::vector<unsigned char> fpgaImage = {1, 2, 3})
        : mFPGAImage(std::move(fpgaImage)) {}
    ~TestCamera() override { StopCommandThread(); }

    void SetModelName() override {
        mImageWidth = 640;
        mImageHeight = 480;
        Set(0, 0, 639, 479);
        mImagerWindow.Set(0, 0, 639, 479);
    }
    const std::vector<unsigned char>& BuiltInFPGAImage() override { return mFPGAImage; }

    void ApplyExposure(int v) override { Count("Exposure", v), Camera::ApplyExposure(v); }
    void ApplyShutterDelay(int v) override {
        Count("ShutterDelay", v), Camera::ApplyShutterDelay(v);
    }
    void ApplyPrecisionCap(int v) override {
        Count("PrecisionCap", v), Camera::ApplyPrecisionCap(v);
    }
    void ApplyImagerGain() override { Count("ImagerGain", ImagerGain()); }
    void ApplyLLDPDetection() override { Count("LLDPDetection", LLDPDetection()); }
    void ApplyIRFilter(int v) override { Count("IRFilter", v); }
    void ApplyAGC(int v) override { Count("AGC", v), Camera::ApplyAGC(v); }
    void ApplyGainControl() override { Count("GainControl", AEC()); }
    void ApplyMJPEGQuality(int v) override { Count("MJPEGQuality", v); }
    void ApplyObjectModeSettings(const int values[6]) override {
        Count("ObjectMode", values[0] + values[5]);
    }

    // Calls and the last value of each Apply operation.
    int Calls(const std::string& name) {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls[name];
    }
    int LastValue(const std::string& name) {
        std::lock_guard<std::mutex> lock(mMutex);
        return mValues[name];
    }

    // Stands in for a revision's MJPEG decoder: an empty frame of type 6.
    void DecodeMJPEGPacket(CameraLibrary::Frame* frame, unsigned char* packet,
                           int length) override {
        frame->Reset();
        frame->SetFrameType(6);
        frame->SetFrameID(packet[3]);
        ++mjpegPackets;
    }
    std::atomic<int> mjpegPackets{0};

    // Stands in for a revision's storage read request: one marker byte.
    void ReadStorageChunk(int index, int length) override {
        const unsigned char marker = 0xB0;
        SendCommandBytes(&marker, 1);
    }

    using Camera::mThresholdModeFlags;
    using Camera::SetMask;

private:
    void Count(const std::string& name, int value) {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCalls[name];
        mValues[name] = value;
    }

    std::vector<unsigned char> mFPGAImage;
    std::mutex mMutex;
    std::map<std::string, int> mCalls;
    std::map<std::string, int> mValues;
};

// A mask that blocks whole blocks of its requested grid.
class GridMask : public CameraLibrary::cBlockControlBase {
public:
    GridMask(int width, int height, int blockSize)
        : cBlockControlBase(nullptr, width, height, blockSize) {}
    bool IsBlocked(int x, int y) override {
        return IsEnabled() && IsRequested(x / BlockSize(), y / BlockSize());
    }
    void Clear() override { ++clears; }
    int clears = 0;
};

// A mask bridge that records every call: words as {index, bits}, chunks as
// {index, bytes, last}, and the device mask commands by name.
class RecordingBridge : public CameraLibrary::cCameraBridge {
public:
    struct Chunk {
        int index;
        std::vector<unsigned char> bytes;
        int last;
    };
    void SendMaskWord(int wordIndex, int bits) override {
        calls.push_back("word");
        words.push_back({wordIndex, bits});
    }
    void ClearDeviceMask() override { calls.push_back("clear"); }
    void EnableDeviceMask() override { calls.push_back("enable"); }
    void DisableDeviceMask() override { calls.push_back("disable"); }
    void SendMaskUpdateChunk(int chunkIndex, const unsigned char* bytes, int length,
                             int lastChunkValue) override {
        calls.push_back("chunk");
        chunks.push_back({chunkIndex, std::vector<unsigned char>(bytes, bytes + length),
                          lastChunkValue});
    }
    void Reset() {
        calls.clear();
        words.clear();
        chunks.clear();
    }
    std::vector<std::string> calls;
    std::vector<std::pair<int, int>> words;
    std::vector<Chunk> chunks;
};

// Records every callback, in order, into a shared log.
class RecordingModule : public CameraLibrary::cCameraModule {
public:
    RecordingModule(std::string name, std::vector<std::string>* log, bool keepFrames = false)
        : mName(std::move(name)), mLog(log), mKeep(keepFrames) {}
    ~RecordingModule() {
        for (CameraLibrary::Frame* frame : kept) frame->Release();
    }
    bool OnFrame(CameraLibrary::Camera*, CameraLibrary::Frame* frame) override {
        mLog->push_back(mName + ":OnFrame");
        if (!mKeep) return false;
        frame->AddRef();
        kept.push_back(frame);
        return true;
    }
    void PreviewFrame(CameraLibrary::Camera*, CameraLibrary::Frame*) override {
        mLog->push_back(mName + ":Preview");
    }
    void OnAttach(CameraLibrary::Camera*) override { mLog->push_back(mName + ":Attach"); }
    void OnDetach(CameraLibrary::Camera*) override { mLog->push_back(mName + ":Detach"); }
    void OnFrameOverflow(CameraLibrary::Camera*) override { mLog->push_back(mName + ":Overflow"); }
    void OnIncomingData(CameraLibrary::Camera*, const unsigned char*, int length) override {
        mLog->push_back(mName + ":Incoming" + std::to_string(length));
    }
    void OnIncomingCommandData(CameraLibrary::Camera*, const unsigned char*, int length) override {
        mLog->push_back(mName + ":IncomingCommand" + std::to_string(length));
    }
    void OnOutgoingData(CameraLibrary::Camera*, const unsigned char*, int length) override {
        mLog->push_back(mName + ":Outgoing" + std::to_string(length));
    }
    void Log(CameraLibrary::Camera*, const char* text) override {
        mLog->push_back(mName + ":Log:" + text);
    }
    std::vector<CameraLibrary::Frame*> kept;

private:
    std::string mName;
    std::vector<std::string>* mLog;
    bool mKeep;
};

class RecordingListener : public CameraLibrary::cCameraListener {
public:
    explicit RecordingListener(std::vector<std::string>* log) : mLog(log) {}
    void OnFrameAvailable() override { mLog->push_back("listener:Available"); }
    void OnFrameOverflow() override { mLog->push_back("listener:Overflow"); }

private:
    std::vector<std::string>* mLog;
};

// A camera without an input, started so that it decodes what it is given.
// The test thread plays the input's reader thread.
inline std::unique_ptr<TestCamera> MakeStartedCamera(FakeCameraManager& manager) {
    auto camera = std::make_unique<TestCamera>();
    camera->SetModelName();
    camera->Start();
    manager.WaitUntil([&] { return camera->IsStarted(); });
    return camera;
}

// Scripts the replies of the start-up handshake on input (configuration
// with the given serial, status with the checksum of fpgaImage and a loaded
// FPGA), so that a camera attached to it reaches Initialized.
inline void ScriptStartUpReplies(FakeCameraInput& input, int serial,
                                 const std::vector<unsigned char>& fpgaImage) {
    Bytes config(21, 0);
    config[1] = 0x40;
    config[4] = (serial >> 16) & 0xFF;
    config[5] = (serial >> 8) & 0xFF;
    config[6] = serial & 0xFF;
    uint32_t sum = 0;
    for (unsigned char b : fpgaImage) sum = (sum + b) ^ (static_cast<uint32_t>(b) << 4);
    input.AddReply({0x17, 0x01}, config);
    input.AddReply({0x1D}, {0x00, 0x20, 0, 0, static_cast<uint8_t>((sum >> 8) & 0xFF),
                            static_cast<uint8_t>(sum & 0xFF), 2});
}

// Number of sent byte strings equal to bytes.
inline int CountSent(const std::vector<Bytes>& sent, const Bytes& bytes) {
    int n = 0;
    for (const Bytes& b : sent) n += b == bytes;
    return n;
}

}  // namespace TarvexTest
