#pragma once

#include "tests/support/FakeCameraInput.h"

#include <mutex>
#include <vector>

namespace TarvexTest {

// The input of a multi-imager camera bar with its storage area: storage chunk
// writes (0x2B, address high, address low, 32 bytes) change the area, and
// chunk reads (0x2A, address high, address low, count, address high, address
// low) are answered on the command pipe with the area's bytes (0x00, 0x70,
// three spare bytes, then count bytes). Like the device, it answers the
// camera id request (0x1F, 0x07) with kCameraID: a request left unanswered
// holds the bar's command thread until its time-out, which then takes the bar
// for gone. Everything else as FakeCameraInput.
class FakeStorageInput : public FakeCameraInput {
public:
    static constexpr int kAreaBytes = 0x10000;
    static constexpr int kCameraID = 1;

    FakeStorageInput() : mArea(kAreaBytes + 256, 0) {
        AddReply({0x1F, 0x07}, {0x00, 0x20, 0x00, 0x00, 0x00, kCameraID});
    }

    // The area holding the record {1, payload size, payload}.
    void StoreRecord(const Bytes& payload);
    // The record's payload as the area holds it now ({} when its length is
    // outside the area).
    Bytes StoredPayload() const;
    // A device that never answers storage reads.
    void SetSilent(bool silent);
    int ChunkReads() const;
    int ChunkWrites() const;

    int Send(const unsigned char* bytes, int length) override;

private:
    mutable std::mutex mAreaLock;
    Bytes mArea;  // guarded by mAreaLock
    bool mSilent = false;
    int mReads = 0, mWrites = 0;
};

}  // namespace TarvexTest
