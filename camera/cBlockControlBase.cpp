/*
 * Keeps three bit grids over an image divided into square blocks: requested, sent and filtered,
 * one bit per block with each row starting on a new byte. Setters change single bits atomically,
 * and two summary flags record whether the sent and filter grids hold any set bit. The bridge
 * methods turn mask operations into commands queued on the camera.
 */
#include "camera/cBlockControlBase.h"

#include "camera/Camera.h"
#include "camera/cCameraCommand.h"

#include <algorithm>
#include <cstring>

namespace CameraLibrary {

void cCameraLibraryBridge::SendMaskWord(int wordIndex, int bits) {
    mCamera->QueueCommand(new cCommand_SetBlockingMaskChunk(wordIndex, bits));
}
void cCameraLibraryBridge::ClearDeviceMask() {
    mCamera->QueueCommand(new cCommand_ClearBlockingMask());
}
void cCameraLibraryBridge::EnableDeviceMask() {
    mCamera->QueueCommand(new cCommand_EnableBlockingMask());
}
void cCameraLibraryBridge::DisableDeviceMask() {
    mCamera->QueueCommand(new cCommand_DisableBlockingMask());
}
void cCameraLibraryBridge::SendMaskUpdateChunk(int chunkIndex, const unsigned char* bytes,
                                               int length, int lastChunkValue) {
    mCamera->QueueCommand(
        new cCommand_SendBlockingUpdateChunk(chunkIndex, bytes, length, lastChunkValue));
}

// Adds one when the exact quotient exceeds the truncated one: 100 / 16 gives 7, 96 / 16 gives 6. A
// zero divisor gives 0.
int cBlockControlBase::DivideRoundUp(int value, int divisor) {
    if (divisor == 0) return 0;
    const int quotient = value / divisor;
    const float exact = static_cast<float>(value) / static_cast<float>(divisor);
    return exact > static_cast<float>(quotient) ? quotient + 1 : quotient;
}

// A block size below 1 becomes 1, so later divisions by it are valid; a negative width or height
// yields an empty grid.
cBlockControlBase::cBlockControlBase(cCameraBridge* bridge, int width, int height, int blockSize)
    : mBridge(bridge), mWidth(width), mHeight(height), mBlockSize(blockSize > 0 ? blockSize : 1) {
    mBlockWidth = std::max(DivideRoundUp(mWidth, mBlockSize), 0);
    mBlockHeight = std::max(DivideRoundUp(mHeight, mBlockSize), 0);
    // Rounds up to whole bytes: 40 blocks take 5 bytes, 41 take 6.
    mRowBytes = mBlockWidth * 0.125 > mBlockWidth / 8 ? mBlockWidth / 8 + 1 : mBlockWidth / 8;
    const int bytes = GridBytes();
    // The trailing parentheses zero the arrays, so every grid starts clear; an empty grid still
    // gets one byte.
    mRequestedSent.reset(new unsigned char[bytes > 0 ? bytes : 1]());
    mRequested.reset(new unsigned char[bytes > 0 ? bytes : 1]());
    mObjectFilter.reset(new unsigned char[bytes > 0 ? bytes : 1]());
}

cBlockControlBase::~cBlockControlBase() = default;

// The start is rounded down and the end up, so partly covered blocks count: with blocks of 16,
// left 10 and right 33 give x0 = 0 and x1 = 3, one past the last block. The results are not
// clipped to the grid.
void cBlockControlBase::BlockRange(int left, int top, int right, int bottom, int& x0, int& y0,
                                   int& x1, int& y1) const {
    x0 = left / mBlockSize;
    y0 = top / mBlockSize;
    x1 = DivideRoundUp(right, mBlockSize);
    y1 = DivideRoundUp(bottom, mBlockSize);
}

bool cBlockControlBase::IsRequested(int x, int y) const {
    if (!InGrid(x, y)) return false;
    return GetBit(mRequested.get(), y * mRowBytes + x / 8, x % 8);
}

bool cBlockControlBase::IsSent(int x, int y) const {
    if (x < 0 || x > mBlockWidth) return false;
    const long long i = static_cast<long long>(y) * mRowBytes + x / 8;
    // A byte index outside the grid counts as sent, whereas IsRequested and IsFiltered answer
    // false outside it.
    if (i < 0 || i >= GridBytes()) return true;
    return GetBit(mRequestedSent.get(), static_cast<int>(i), x % 8);
}

bool cBlockControlBase::IsFiltered(int x, int y) const {
    if (!InGrid(x, y)) return false;
    return GetBit(mObjectFilter.get(), y * mRowBytes + x / 8, x % 8);
}

namespace {
void SetGridBit(unsigned char* grid, int byteIndex, int bit, bool on) {
    // Eight blocks share a byte, so a plain read and write could lose a neighbour's bit set by
    // another thread at the same moment. Relaxed order protects the byte itself but orders nothing
    // else.
    std::atomic_ref<unsigned char> byte(grid[byteIndex]);
    if (on) {
        byte.fetch_or(static_cast<unsigned char>(1u << bit), std::memory_order_relaxed);
    } else {
        byte.fetch_and(static_cast<unsigned char>(~(1u << bit)), std::memory_order_relaxed);
    }
}
}  // namespace

// The summary flags do not cover the requested grid, so they need no update here.
void cBlockControlBase::SetRequested(int x, int y, bool on) {
    if (!InGrid(x, y)) return;
    SetGridBit(mRequested.get(), y * mRowBytes + x / 8, x % 8, on);
}

void cBlockControlBase::SetFiltered(int x, int y, bool on) {
    if (!InGrid(x, y)) return;
    SetGridBit(mObjectFilter.get(), y * mRowBytes + x / 8, x % 8, on);
    NoteGridsChanged();
}

void cBlockControlBase::SetSent(int x, int y, bool on) {
    if (!InGrid(x, y)) return;
    SetGridBit(mRequestedSent.get(), y * mRowBytes + x / 8, x % 8, on);
    NoteGridsChanged();
}

// Rescans both grids, because clearing one bit does not tell whether others remain set. Each scan
// stops at the first nonzero byte.
void cBlockControlBase::NoteGridsChanged() {
    auto any = [n = GridBytes()](const unsigned char* grid) {
        for (int i = 0; i < n; ++i)
            if (LoadByte(grid, i) != 0) return true;
        return false;
    };
    mSentBlocksAny.store(any(mRequestedSent.get()), std::memory_order_relaxed);
    mFilterBlocksAny.store(any(mObjectFilter.get()), std::memory_order_relaxed);
}

}  // namespace CameraLibrary
