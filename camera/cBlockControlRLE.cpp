/*
 * Sends the whole mask as a list of block runs, or a clear command when nothing is requested, and
 * then takes the requested grid as sent. IsBlocked reads that sent grid, so edits count only after
 * SendChanges.
 */
#include "camera/cBlockControlRLE.h"

#include <cstdint>
#include <vector>

namespace CameraLibrary {

namespace {
constexpr size_t kChunkWords = 716;
}

bool cBlockControlRLE::IsBlocked(int x, int y) {
    if (!mEnabled || x < 0 || y < 0) return false;
    const int bx = x / mBlockSize, by = y / mBlockSize;
    if (!InGrid(bx, by)) return false;
    return GetBit(mRequestedSent.get(), by * mRowBytes + bx / 8, bx % 8);
}

void cBlockControlRLE::SendChanges() {
    if (!HasRequestedBlock()) {
        if (mBridge) mBridge->ClearDeviceMask();
    } else {
        std::vector<unsigned char> chunk;
        int chunkIndex = 0;
        auto put = [&chunk](int word) {
            chunk.push_back(static_cast<unsigned char>(word & 0xFF));
            chunk.push_back(static_cast<unsigned char>((word >> 8) & 0xFF));
        };
        auto send = [&](bool last) {
            if (mBridge)
                mBridge->SendMaskUpdateChunk(chunkIndex, chunk.data(),
                                             static_cast<int>(chunk.size()), last ? 1 : 0);
            ++chunkIndex;
            chunk.clear();
        };
        ForEachRequestedRun([&](int row, int first, int last) {
            put(row | 0x8000);
            put(first);
            put(last);
            // A run is 3 words, so a chunk closes at 239 runs: 717 words or 1434 bytes, within the
            // 1452 bytes a chunk command keeps.
            if (chunk.size() / 2 >= kChunkWords) send(false);
        });
        // Sent even if the last run just closed a chunk; the empty chunk then carries the last
        // flag.
        send(true);
    }
    TakeRequestedAsSent();
}

}  // namespace CameraLibrary
