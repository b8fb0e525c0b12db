#pragma once

#include "camera/cDeviceDataStorageBase.h"

namespace CameraLibrary {

class Camera;

// The storage area of a multi-imager USB camera as one record: a version
// (written as 1, not checked), the payload length and the payload, read in
// 128-byte chunks and written in 32-byte chunks through the camera's storage
// chunk commands. Capacity (payload bytes) is the camera's
// DeviceStorageSize.
//
// Reading blocks the calling thread while the camera's command thread runs
// the read commands: never call it on that thread.
class cDeviceDataStorageUSB : public cDeviceDataStorageBase {
public:
    static constexpr int kReadChunk = 128;
    static constexpr int kWriteChunk = 32;
    static constexpr int kHeaderBytes = 8;
    // How long one chunk read may take before the read gives up (the device
    // data is outside input: a device that never answers must not hold the
    // caller forever).
    static constexpr int kDefaultChunkTimeLimitMs = 4000;

    explicit cDeviceDataStorageUSB(Camera* camera, int chunkTimeLimitMs = kDefaultChunkTimeLimitMs);

    // Appends the stored payload, at most the stored length and at most the
    // capacity (a negative length reads as 0). A chunk that the device does
    // not answer (within the time limit here, or within the command thread's
    // own time-out) ends the read with what was appended so far; false then.
    bool ReadRecord(Core::cSerializer& out);
    void Read(Core::cSerializer& out) override { ReadRecord(out); }
    // Queues the record of the serializer's unread bytes in 32-byte chunks
    // (the last one filled up with zeros) and returns true; false, and
    // nothing queued, when they exceed the capacity.
    bool WriteRecord(Core::cSerializer& in);
    void Write(Core::cSerializer& in) override { WriteRecord(in); }
    int Capacity() override;

private:
    Camera* mCamera;  // not owned
    int mChunkTimeLimitMs;
};

}  // namespace CameraLibrary
