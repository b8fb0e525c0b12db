/*
 * Clears the device mask, then streams the requested runs as packed records in chunks of up to 508
 * bytes, and finally takes the grid as sent. The clear comes first, so an empty mask needs no
 * chunk at all.
 */
#include "camera/cBlockControlUSBBurst.h"

#include <cstdint>
#include <vector>

namespace CameraLibrary {

namespace {
constexpr size_t kChunkRecords = 127;
}

void cBlockControlUSBBurst::SendChanges() {
    if (mBridge) mBridge->ClearDeviceMask();
    std::vector<unsigned char> chunk;
    int chunkIndex = 0;
    auto send = [&](bool last) {
        if (mBridge)
            mBridge->SendMaskUpdateChunk(chunkIndex, chunk.data(), static_cast<int>(chunk.size()),
                                         last ? 1 : 0);
        ++chunkIndex;
        chunk.clear();
    };
    ForEachRequestedRun([&](int row, int first, int last) {
        // Row 1, blocks 2 to 3 give 0x00401003, sent as 00 40 10 03.
        const std::uint32_t record = (static_cast<std::uint32_t>(row) << 22) |
                                     (static_cast<std::uint32_t>(first) << 11) |
                                     static_cast<std::uint32_t>(last);
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<unsigned char>((record >> shift) & 0xFF));
        if (chunk.size() / 4 == kChunkRecords) send(false);
    });
    // After a full chunk an empty one may follow, because full chunks go out unflagged.
    if (chunkIndex > 0 || !chunk.empty()) send(true);
    TakeRequestedAsSent();
}

}  // namespace CameraLibrary
