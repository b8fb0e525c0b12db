#pragma once

#include "camera/cBlockControlMask.h"

// The object mask of the Ethernet cameras: every send transfers the whole mask
// as runs of 16-bit little-endian words {row | 0x8000, first block, last block},
// in chunks of at most 718 words (a chunk is closed once it holds 716 words or
// more after a run; runs are never split), the last chunk flagged. A mask with
// no blocked block sends the device's clear command instead. Blocks are tested
// against the grid as last sent.

namespace CameraLibrary {

class cBlockControlRLE : public cBlockControlMask {
public:
    cBlockControlRLE(cCameraBridge* bridge, int width, int height, int blockSize)
        : cBlockControlMask(bridge, width, height, blockSize) {}

    bool IsBlocked(int x, int y) override;
    bool MayBlock() const override { return mEnabled && SentGridBlocksAny(); }
    void SendChanges() override;
};

}  // namespace CameraLibrary
