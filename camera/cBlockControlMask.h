#pragma once

#include "camera/cBlockControlBase.h"

// The register-written object mask of the older USB cameras, and the grid
// operations the other mask variants share: rectangles, the stored form (a
// run-length coded grid with its SHA-1 digest), loading and copying.
//
// Stored form, little-endian: version byte 1; width, height (in blocks), block
// size (pixels) and N = grid bytes, 32 bits each; then, unless N is 0 (the
// empty form), the N grid bytes of the requested grid as tokens (0x00 or 0xFF
// followed by a 32-bit run length, any other byte stands for itself) and the
// end marker 0xBEEF as 32 bits.
//
// No lock: a mask is used on the thread that owns its camera's settings; the
// commands go through the bridge into the camera's locked queue.

namespace CameraLibrary {

class cBlockControlMask : public cBlockControlBase {
public:
    // Takes ownership of bridge (may be null). Writes the empty stored form.
    cBlockControlMask(cCameraBridge* bridge, int width, int height, int blockSize);

    // Block or unblock every block from (left / size, top / size) to the
    // rounded-up block of (right, bottom), both inclusive; outside: skipped.
    void BlockRect(int left, int top, int right, int bottom) override;
    void UnblockRect(int left, int top, int right, int bottom) override;
    // Enabled and the object-filter grid has the pixel's block.
    bool IsBlocked(int x, int y) override;
    bool MayBlock() const override { return mEnabled && FilterGridBlocksAny(); }
    // Sends each changed 18-block word (block 18j is bit 17), then takes the
    // grid as sent, rebuilds the stored form and grows the filter grid by one
    // block around every sent block off the border.
    void SendChanges() override;
    // Clears the device mask and all three grids; the stored form becomes the
    // empty form.
    void Clear() override;
    void Enable() override;
    void Disable() override;
    // One byte per block (1 blocked) when size is width x height in blocks;
    // otherwise nothing.
    void CopyTo(unsigned char* buffer, int size) override;
    // Sets the requested grid from one byte per block; a wrong size clears it.
    void CopyFrom(const unsigned char* buffer, int size) override;
    // Appends the stored form (rebuilt first when it is empty).
    void Save(Core::cSerializer& serializer) override;
    // Applies a stored form (outside input) whose digest differs from the
    // stored one: a form of another grid size clears the mask; otherwise its
    // tokens fill the requested grid, stopping at N bytes or at the end of the
    // stream (missing bytes are free). An applied form becomes the stored form
    // and digest. True when applied.
    bool Load(Core::cSerializer& serializer) override;
    // Rebuilds the stored form from the requested grid and its digest.
    void Encode() override;

protected:
    // The grid as sent, the stored form rebuilt, and the filter grid := sent.
    void TakeRequestedAsSent();
    // Calls run(row, first, last) for every run of requested blocks, row by
    // row, left to right.
    template <typename Run>
    void ForEachRequestedRun(Run run) const;
    bool HasRequestedBlock() const;
    void WriteEmptyForm();
    void SetRect(int left, int top, int right, int bottom, bool on);
};

template <typename Run>
void cBlockControlMask::ForEachRequestedRun(Run run) const {
    for (int y = 0; y < mBlockHeight; ++y) {
        int x = 0;
        while (x < mBlockWidth) {
            if (!IsRequested(x, y)) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < mBlockWidth && IsRequested(x, y)) ++x;
            run(y, first, x - 1);
        }
    }
}

}  // namespace CameraLibrary
