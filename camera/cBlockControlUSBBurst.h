#pragma once

#include "camera/cBlockControlMask.h"

// The object mask of the newer USB cameras: every send clears the device mask,
// then transfers each run of blocked blocks as a 4-byte big-endian record
// row << 22 | first block << 11 | last block, 127 records per chunk, the last
// chunk flagged. The host never tests pixels against it.

namespace CameraLibrary {

class cBlockControlUSBBurst : public cBlockControlMask {
public:
    cBlockControlUSBBurst(cCameraBridge* bridge, int width, int height, int blockSize)
        : cBlockControlMask(bridge, width, height, blockSize) {}

    bool IsBlocked(int x, int y) override { return false; }
    bool MayBlock() const override { return false; }
    void SendChanges() override;
};

}  // namespace CameraLibrary
