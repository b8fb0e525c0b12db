/*
 * Moves one length-prefixed record between a serializer and the camera's storage by way of the
 * camera's command queue. Reading is synchronous: it queues one chunk command at a time and polls
 * it until it is answered or time runs out, and the first chunk's header tells how much more to
 * fetch. Writing is asynchronous: it builds the whole padded record in memory, queues its chunks
 * in ascending order and returns without waiting for them.
 */
#include "camera/cDeviceDataStorageUSB.h"

#include "camera/Camera.h"
#include "camera/LibraryLog.h"
#include "camera/cCameraCommand.h"
#include "core/cSerializer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace CameraLibrary {

namespace {

int32_t LittleEndian32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

void PutLittleEndian32(unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

cDeviceDataStorageUSB::cDeviceDataStorageUSB(Camera* camera, int chunkTimeLimitMs)
    : cDeviceDataStorageBase(1), mCamera(camera), mChunkTimeLimitMs(chunkTimeLimitMs) {}

int cDeviceDataStorageUSB::Capacity() {
    // A negative size from the camera counts as 0, and so does a missing camera.
    return mCamera ? std::max(mCamera->DeviceStorageSize(), 0) : 0;
}

bool cDeviceDataStorageUSB::ReadRecord(Core::cSerializer& out) {
    if (!mCamera) return false;
    int limit = Capacity();
    int appended = 0;
    for (int chunk = 0; appended < limit; ++chunk) {
        auto* command = new cCommand_StorageReadChunk(chunk * kReadChunk, kReadChunk);
        command->AddRef();  // our own reference while we poll
        mCamera->QueueCommand(command);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(mChunkTimeLimitMs);
        while (!command->Done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Done without an answer: the command thread gave up on the device
        // (or its reply was for a later command); the chunk holds nothing read.
        if (!command->Done() || !command->Answered()) {
            command->Release();
            LibraryLog("%s: a storage read got no answer; read %d bytes", mCamera->Name(),
                       appended);
            return false;
        }
        const unsigned char* data = command->Data();
        int offset = 0;
        if (chunk == 0) {
            // The stored length comes from the device, so it can only lower the limit set by the
            // capacity. With 200 bytes stored and room for them, chunk 0 yields 128 - 8 = 120
            // bytes and chunk 1 the last 80.
            limit = std::min(limit, std::max(LittleEndian32(data + 4), 0));
            offset = kHeaderBytes;
        }
        const int n = std::min(kReadChunk - offset, limit - appended);
        if (n > 0) out.WriteBytes(data + offset, n);
        appended += std::max(n, 0);
        command->Release();
    }
    return true;
}

bool cDeviceDataStorageUSB::WriteRecord(Core::cSerializer& in) {
    if (!mCamera) return false;
    const int size = in.Remaining();
    if (size > Capacity()) {
        LibraryLog("%s: %d bytes do not fit the device storage of %d bytes", mCamera->Name(), size,
                   Capacity());
        return false;
    }
    const int total = kHeaderBytes + size;
    // Rounds up to whole 32-byte chunks: 50 payload bytes make 58 with the header, hence 64 bytes
    // in two chunks. An empty payload still writes one chunk, whose length field is 0.
    std::vector<unsigned char> record((total + kWriteChunk - 1) / kWriteChunk * kWriteChunk, 0);
    PutLittleEndian32(record.data(), 1);
    PutLittleEndian32(record.data() + 4, static_cast<uint32_t>(size));
    in.ReadBytes(record.data() + kHeaderBytes, size);
    for (size_t offset = 0; offset < record.size(); offset += kWriteChunk)
        mCamera->QueueCommand(new cCommand_StorageWriteChunk(
            static_cast<int>(offset), record.data() + offset, kWriteChunk));
    return true;
}

}  // namespace CameraLibrary
