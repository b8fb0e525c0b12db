/*
 * Emulates a storage area on top of the scripted input: Send first goes through the base, which
 * records the bytes, then applies chunk writes to the area or answers chunk reads. StoreRecord and
 * StoredPayload let a test set up and inspect the same bytes. mAreaLock is released before a reply
 * is delivered, so a listener may send its next chunk from the callback.
 */
#include "tests/support/FakeStorageInput.h"

#include <algorithm>

namespace TarvexTest {

void FakeStorageInput::StoreRecord(const Bytes& payload) {
    std::lock_guard<std::mutex> lock(mAreaLock);
    std::fill(mArea.begin(), mArea.end(), 0);
    const uint32_t size = static_cast<uint32_t>(payload.size());
    const uint32_t header[2] = {1, size};
    // Little-endian: a 300-byte payload gives the header bytes 1, 0, 0, 0, 0x2C, 1, 0, 0.
    for (int i = 0; i < 8; ++i) mArea[i] = static_cast<uint8_t>(header[i / 4] >> (8 * (i % 4)));
    std::copy(payload.begin(), payload.end(), mArea.begin() + 8);
}

Bytes FakeStorageInput::StoredPayload() const {
    std::lock_guard<std::mutex> lock(mAreaLock);
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(mArea[4 + i]) << (8 * i);
    if (size > mArea.size() - 8) return {};
    return Bytes(mArea.begin() + 8, mArea.begin() + 8 + size);
}

void FakeStorageInput::SetSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mAreaLock);
    mSilent = silent;
}

int FakeStorageInput::ChunkReads() const {
    std::lock_guard<std::mutex> lock(mAreaLock);
    return mReads;
}

int FakeStorageInput::ChunkWrites() const {
    std::lock_guard<std::mutex> lock(mAreaLock);
    return mWrites;
}

int FakeStorageInput::Send(const unsigned char* bytes, int length) {
    const int sent = FakeCameraInput::Send(bytes, length);
    if (sent == 0 || length < 1) return sent;
    Bytes reply;
    {
        std::lock_guard<std::mutex> lock(mAreaLock);
        const int address = length >= 3 ? bytes[1] << 8 | bytes[2] : 0;
        if (bytes[0] == 0x2B && length == 35) {
            ++mWrites;
            // The area has 256 spare bytes past kAreaBytes, so 32 bytes written at 0xFFFF still
            // fit.
            std::copy(bytes + 3, bytes + 35, mArea.begin() + address);
        } else if (bytes[0] == 0x2A && length == 6) {
            ++mReads;
            if (mSilent) return sent;
            reply = {0x00, 0x70, 0, 0, 0};
            // Bytes past kAreaBytes read as 0: 32 bytes from 0xFFF0 are 16 from the area and 16
            // zeros.
            for (int i = 0; i < bytes[3]; ++i)
                reply.push_back(address + i < kAreaBytes ? mArea[address + i] : 0);
        }
    }
    // Answered at once, as the reader thread of a quick device would.
    if (!reply.empty()) DeliverCommandData(reply);
    return sent;
}

}  // namespace TarvexTest
