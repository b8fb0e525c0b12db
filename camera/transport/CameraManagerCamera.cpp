/*
 * Carries bytes between one USB device and a listener. Open configures the device, assigns roles
 * to its pipes by their place in the list and gives each IN pipe a reader; a started reader cycles
 * its own buffers through Submit and WaitForCompletion. Finished reads go through ProcessData to
 * the camera record, which forwards them to the listener set at that moment. mLock covers the
 * device and reader pointers, and Open, StartDataPipes and Write release it before they report a
 * loss.
 */
#include "camera/transport/CameraManagerCamera.h"

#include "camera/LibraryLog.h"

#include <deque>

namespace CameraLibrary {

// ---- CameraUSBIOReader ----

CameraUSBIOReader::CameraUSBIOReader(std::unique_ptr<cUsbPipe> pipe, int pipeId,
                                     cUSBListener* listener)
    : mPipe(std::move(pipe)), mPipeId(pipeId), mListener(listener) {}

CameraUSBIOReader::~CameraUSBIOReader() { Stop(); }

bool CameraUSBIOReader::Start(int bufferSize, int buffers, int maxErrors) {
    if (mThread.joinable()) return false;
    // The thread keeps pointers to these vectors, so they are sized before it starts and stay
    // untouched until it is joined.
    mBuffers.assign(buffers, std::vector<unsigned char>(bufferSize));
    mTerminate = false;
    mThread = std::thread(&CameraUSBIOReader::ThreadRoutine, this, maxErrors);
    return true;
}

void CameraUSBIOReader::Stop() {
    if (!mThread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mSubmitLock);
        mTerminate = true;
        mPipe->Abort();
    }
    // Joined with mSubmitLock released, because the thread takes that lock on its way to seeing
    // mTerminate.
    mThread.join();
    mBuffers.clear();
    mBuffers.shrink_to_fit();
}

// One failed read is enough to report the loss, while ThreadRoutine goes on retrying up to its
// error limit.
void CameraUSBIOReader::ProcessData(unsigned char* buffer, int transferred,
                                    std::uint32_t status) {
    if (status != kUsbSuccess) {
        if (mListener) mListener->OnDeviceLost();
        return;
    }
    if (mListener) mListener->OnPipeData(mPipeId, buffer, transferred);
}

// Each round queues the free buffers, then waits for one completion; the buffer's address travels
// as the tag and tells which one came back.
void CameraUSBIOReader::ThreadRoutine(int maxErrors) {
    std::deque<std::vector<unsigned char>*> free;
    for (auto& buffer : mBuffers) free.push_back(&buffer);
    int pending = 0;
    int errors = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mSubmitLock);
            // With maxErrors 3 and four buffers queued, the fourth failure in a row stops new
            // submits and leaves three reads pending. They are still collected, and a good one
            // among them sets errors to 0 and lets submitting resume.
            while (!mTerminate && errors <= maxErrors && !free.empty()) {
                std::vector<unsigned char>* buffer = free.front();
                if (!mPipe->Submit(buffer->data(), static_cast<int>(buffer->size()), buffer))
                    break;
                free.pop_front();
                ++pending;
            }
        }
        if (pending == 0) break;
        void* tag = nullptr;
        int transferred = 0;
        std::uint32_t status = kUsbSuccess;
        if (!mPipe->WaitForCompletion(&tag, &transferred, &status)) break;
        --pending;
        auto* buffer = static_cast<std::vector<unsigned char>*>(tag);
        if (status == kUsbSuccess)
            errors = 0;
        else if (status != kUsbPoweredDown)
            ++errors;
        // Reads ended by our own abort are no device failure.
        if (!(mTerminate && status == kUsbCancelled))
            ProcessData(buffer->data(), transferred, status);
        // Requeued only after the listener call, so the bytes stay intact during that call and may
        // be overwritten afterwards.
        free.push_back(buffer);
        if (mTerminate) break;
    }
    // Reads still queued after a stop point into mBuffers, which Stop frees after the join, so
    // their completions are collected here and discarded.
    void* tag = nullptr;
    int transferred = 0;
    std::uint32_t status = 0;
    while (pending > 0 && mPipe->WaitForCompletion(&tag, &transferred, &status)) --pending;
}

// ---- CameraManagerCamera ----

CameraManagerCamera::CameraManagerCamera(std::shared_ptr<cUsbBackend> backend, int index,
                                         std::string path)
    : mBackend(std::move(backend)), mIndex(index), mPath(std::move(path)) {}

CameraManagerCamera::~CameraManagerCamera() { Close(); }

void CameraManagerCamera::Lost() { OnDeviceLost(); }

// The pointer is loaded once, so a ClearListener between the test and the call cannot turn it into
// null.
void CameraManagerCamera::OnPipeData(int endpoint, unsigned char* bytes, int length) {
    if (cUSBListener* listener = mListener) listener->OnPipeData(endpoint, bytes, length);
}

void CameraManagerCamera::OnDeviceLost() {
    if (cUSBListener* listener = mListener) listener->OnDeviceLost();
}

void CameraManagerCamera::OnHostControllerError(int a, int b, int c) {
    if (cUSBListener* listener = mListener) listener->OnHostControllerError(a, b, c);
}

void CameraManagerCamera::Open(bool deferDataStart) {
    std::unique_lock<std::mutex> lock(mLock);
    if (mDevice) return;  // open already
    std::unique_ptr<cUsbDevice> device = mBackend->Open(mPath);
    // Unlocks first, since a listener that answers the loss with Close would otherwise wait for
    // mLock on the thread that holds it.
    auto fail = [&] {
        lock.unlock();
        Lost();
    };
    if (!device) return fail();
    std::uint32_t status = device->SetConfiguration();
    if (status == kUsbAlreadyConfigured) {
        device->ResetDevice();
        status = device->SetConfiguration();
    }
    if (status != kUsbSuccess && status != kUsbAlreadyConfigured) return fail();

    std::vector<int> pipes;
    if (!device->PipeEndpoints(pipes)) return fail();
    mCommandOut = mCommandIn = mData = mSecondData = mThirdData = 0;
    mFivePipe = false;
    if (pipes.size() >= 2) {
        mCommandOut = pipes[0];
        mCommandIn = pipes[1];
    }
    if (pipes.size() >= 3) mData = pipes[2];
    // Five pipes are taken as command out, command in, second, main and third data, hence index 3
    // replaces the index 2 chosen above. With four pipes the last one is not used.
    if (pipes.size() == 5) {
        mData = pipes[3];
        mSecondData = pipes[2];
        mThirdData = pipes[4];
        mFivePipe = true;
    }
    if (mCommandOut == 0) return fail();

    auto bind = [&](int endpoint) -> std::unique_ptr<CameraUSBIOReader> {
        std::unique_ptr<cUsbPipe> pipe = device->OpenPipe(endpoint);
        if (!pipe) return nullptr;
        return std::make_unique<CameraUSBIOReader>(std::move(pipe), endpoint, this);
    };
    std::unique_ptr<CameraUSBIOReader> command = bind(mCommandIn);
    if (!command) return fail();
    std::unique_ptr<CameraUSBIOReader> data, second, third;
    if (mData && !(data = bind(mData))) return fail();
    if (mSecondData && !(second = bind(mSecondData))) return fail();
    if (mThirdData && !(third = bind(mThirdData))) return fail();

    // Moved into the members only once every pipe is bound, so an earlier failure leaves mDevice
    // null and Open can be tried again.
    mDevice = std::move(device);
    mCommandReader = std::move(command);
    mDataReader = std::move(data);
    mSecondReader = std::move(second);
    mThirdReader = std::move(third);
    if (!deferDataStart && !StartDataReaders(kLargeBufferBytes)) return fail();
    if (!mCommandReader->Start(kCommandBufferBytes)) {
        mDevice->Unconfigure();
        return fail();
    }
}

// A running reader is skipped and keeps its present buffer size; it must be stopped before another
// size takes effect.
bool CameraManagerCamera::StartDataReaders(int bufferSize) {
    for (CameraUSBIOReader* reader : {mDataReader.get(), mSecondReader.get(), mThirdReader.get()})
        if (reader && !reader->IsRunning() && !reader->Start(bufferSize)) return false;
    return true;
}

void CameraManagerCamera::StartDataPipes(bool largeBuffers) {
    std::unique_lock<std::mutex> lock(mLock);
    mLargeBuffers = largeBuffers;
    if (!mDevice) return;
    if (!StartDataReaders(largeBuffers ? kLargeBufferBytes : kSmallBufferBytes)) {
        lock.unlock();
        Lost();
    }
}

int CameraManagerCamera::Write(const unsigned char* bytes, int length) {
    std::unique_lock<std::mutex> lock(mLock);
    if (!mDevice || mCommandOut == 0) return 0;
    const std::uint32_t status = mDevice->Write(mCommandOut, bytes, length, kWriteTimeoutMs);
    if (status == kUsbSuccess) return length;
    LibraryLog("USB write to %s failed (status 0x%08X)", mPath.c_str(), status);
    mDevice->ResetPipe(mCommandOut);
    lock.unlock();
    Lost();
    return 0;
}

void CameraManagerCamera::AbortDataPipe() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mDataReader) mDataReader->Stop();
}

void CameraManagerCamera::ResetDataPipe() {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mDataReader) return;
    // Start refuses while the reader's thread is unjoined, so AbortDataPipe has to come first for
    // a real restart.
    mDataReader->ResetPipe();
    mDataReader->Start(mLargeBuffers ? kLargeBufferBytes : kSmallBufferBytes);
}

void CameraManagerCamera::EnableFramePipes(bool on) {
    if (on) {
        StartDataPipes(mLargeBuffers);
        return;
    }
    // Taken only on this path: StartDataPipes locks mLock itself, and std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(mLock);
    for (CameraUSBIOReader* reader : {mDataReader.get(), mSecondReader.get(), mThirdReader.get()})
        if (reader) reader->Stop();
}

void CameraManagerCamera::Close() {
    std::unique_ptr<cUsbDevice> device;
    std::unique_ptr<CameraUSBIOReader> readers[4];
    {
        std::lock_guard<std::mutex> lock(mLock);
        device = std::move(mDevice);
        readers[0] = std::move(mCommandReader);
        readers[1] = std::move(mDataReader);
        readers[2] = std::move(mSecondReader);
        readers[3] = std::move(mThirdReader);
    }
    // Outside the lock: a reader may be inside a listener call that writes.
    for (auto& reader : readers) reader.reset();
    // Released last, because the readers' pipes were opened from it.
    device.reset();
}

std::vector<int> CameraManagerCamera::RunningReaders() {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<int> running;
    for (CameraUSBIOReader* reader :
         {mCommandReader.get(), mDataReader.get(), mSecondReader.get(), mThirdReader.get()})
        if (reader && reader->IsRunning()) running.push_back(reader->PipeId());
    return running;
}

}  // namespace CameraLibrary
