#pragma once

// One attached USB camera device: its path, its command writer and the reader
// threads of its IN pipes (command, data, and the two child data pipes of a
// five-pipe bar), and the listener that receives what they read.
//
// The record in the USB device list and the input that serves it share one
// object (std::shared_ptr), so closing it from either side, in any order,
// stops and frees everything once.

#include "camera/transport/UsbBackend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CameraLibrary {

// How the transport reports pipe events (implemented by cInputUSB). Called on
// the pipe reader threads, and OnDeviceLost also on the writing thread.
class cUSBListener {
public:
    // A buffer read from the pipe of endpoint address endpoint.
    virtual void OnPipeData(int endpoint, unsigned char* bytes, int length) = 0;
    // A failure of the device: open, configuration, bind, write or read.
    virtual void OnDeviceLost() = 0;
    virtual void OnHostControllerError(int a, int b, int c) = 0;

protected:
    ~cUSBListener() = default;
};

// The reader thread of one IN pipe: keeps its buffers queued on the pipe and
// hands every finished read to the listener.
class CameraUSBIOReader {
public:
    CameraUSBIOReader(std::unique_ptr<cUsbPipe> pipe, int pipeId, cUSBListener* listener);
    ~CameraUSBIOReader();
    CameraUSBIOReader(const CameraUSBIOReader&) = delete;
    CameraUSBIOReader& operator=(const CameraUSBIOReader&) = delete;

    // Allocates `buffers` buffers of bufferSize bytes and starts the thread,
    // which stops by itself after more than maxErrors failed reads in a row
    // (reads of a powered-down device not counted). False when it runs already.
    bool Start(int bufferSize, int buffers = 4, int maxErrors = 3);
    // Aborts the pipe, waits for the thread and frees the buffers.
    void Stop();
    bool IsRunning() const { return mThread.joinable(); }
    int PipeId() const { return mPipeId; }
    std::uint32_t ResetPipe() { return mPipe->Reset(); }

    // A failed read reports the device lost; a good one is handed on.
    void ProcessData(unsigned char* buffer, int transferred, std::uint32_t status);

private:
    void ThreadRoutine(int maxErrors);

    std::unique_ptr<cUsbPipe> mPipe;
    const int mPipeId;
    cUSBListener* mListener;
    std::vector<std::vector<unsigned char>> mBuffers;
    // Guards the terminate check before a submit against Stop's abort, so that
    // no read is submitted after the abort that should have cancelled it.
    std::mutex mSubmitLock;
    std::atomic<bool> mTerminate{false};
    std::thread mThread;
};

// The record is its readers' listener and forwards to its own listener, the
// input that serves it now (an input that replaces a closed one takes over the
// running readers).
class CameraManagerCamera : public cUSBListener {
public:
    static constexpr int kWriteTimeoutMs = 1000;
    static constexpr int kLargeBufferBytes = 1311232;
    static constexpr int kSmallBufferBytes = 32768;
    static constexpr int kCommandBufferBytes = 16384;

    CameraManagerCamera(std::shared_ptr<cUsbBackend> backend, int index, std::string path);
    virtual ~CameraManagerCamera();
    CameraManagerCamera(const CameraManagerCamera&) = delete;
    CameraManagerCamera& operator=(const CameraManagerCamera&) = delete;

    int Index() const { return mIndex; }
    const char* DevicePath() const { return mPath.c_str(); }
    void SetListener(cUSBListener* listener) { mListener = listener; }
    // Clears the listener when it is the given one; true then.
    bool ClearListener(cUSBListener* listener) {
        return mListener.compare_exchange_strong(listener, nullptr);
    }

    // ---- cUSBListener: forwarded to the listener ----
    void OnPipeData(int endpoint, unsigned char* bytes, int length) override;
    void OnDeviceLost() override;
    void OnHostControllerError(int a, int b, int c) override;

    // Opens and configures the device (reset and configure again when it says
    // it is configured already), binds the writer and one reader per IN pipe
    // and starts them (the data readers only without deferDataStart). Any
    // failure reports the device lost.
    void Open(bool deferDataStart);
    // Starts the data readers with large or small buffers.
    void StartDataPipes(bool largeBuffers);
    // Writes a command (1000 ms time-out). Returns length, or 0 when there is
    // no writer or the write failed (then the pipe is reset and the device
    // reported lost).
    int Write(const unsigned char* bytes, int length);
    // Stops the data reader; restarts it.
    void AbortDataPipe();
    void ResetDataPipe();
    // On: starts the data readers when they are not running; off: stops them.
    void EnableFramePipes(bool on);
    // Stops every reader, closes the device and frees its buffers. Idempotent.
    void Close();

    // Endpoint addresses after Open (0: none).
    int CommandOutEndpoint() const { return mCommandOut; }
    int CommandInEndpoint() const { return mCommandIn; }
    int DataEndpoint() const { return mData; }
    int SecondDataEndpoint() const { return mSecondData; }
    int ThirdDataEndpoint() const { return mThirdData; }
    bool IsFivePipe() const { return mFivePipe; }
    // The readers that run now, as their pipe ids, command reader first.
    std::vector<int> RunningReaders();

private:
    void Lost();
    bool StartDataReaders(int bufferSize);

    const std::shared_ptr<cUsbBackend> mBackend;
    const int mIndex;
    const std::string mPath;
    std::atomic<cUSBListener*> mListener{nullptr};
    // Guards the device and the reader objects (not their threads' work).
    std::mutex mLock;
    std::unique_ptr<cUsbDevice> mDevice;
    std::unique_ptr<CameraUSBIOReader> mCommandReader;
    std::unique_ptr<CameraUSBIOReader> mDataReader;
    std::unique_ptr<CameraUSBIOReader> mSecondReader;
    std::unique_ptr<CameraUSBIOReader> mThirdReader;
    int mCommandOut = 0, mCommandIn = 0, mData = 0, mSecondData = 0, mThirdData = 0;
    bool mFivePipe = false;
    bool mLargeBuffers = true;
};

}  // namespace CameraLibrary
