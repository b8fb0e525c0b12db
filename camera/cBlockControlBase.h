#pragma once

#include "core/cSerializer.h"

#include <atomic>
#include <memory>

// The object mask of a camera: a grid of square blocks over the imager, held
// in three bit grids (what the user asked for, what the device was last sent,
// and the grid 2D objects are tested against), and the bridge through which
// mask words reach the device. The mask variants implement the virtual
// operations; this base provides the grids, the stored-form serializer and
// the digest of the stored form last applied.

namespace CameraLibrary {

class Camera;

// How a mask reaches its camera. All operations do nothing in the base.
class cCameraBridge {
public:
    virtual void SendMaskWord(int wordIndex, int bits) {}
    virtual void ClearDeviceMask() {}
    virtual void EnableDeviceMask() {}
    virtual void DisableDeviceMask() {}
    virtual void SendMaskUpdateChunk(int chunkIndex, const unsigned char* bytes, int length,
                                     int lastChunkValue) {}
    virtual ~cCameraBridge() = default;
};

// The bridge of one camera: each operation queues the matching mask command.
class cCameraLibraryBridge : public cCameraBridge {
public:
    explicit cCameraLibraryBridge(Camera* camera) : mCamera(camera) {}
    void SendMaskWord(int wordIndex, int bits) override;
    void ClearDeviceMask() override;
    void EnableDeviceMask() override;
    void DisableDeviceMask() override;
    void SendMaskUpdateChunk(int chunkIndex, const unsigned char* bytes, int length,
                             int lastChunkValue) override;

private:
    Camera* mCamera;
};

class cBlockControlBase {
public:
    // Takes ownership of bridge (may be null). Grids all zero, enabled.
    cBlockControlBase(cCameraBridge* bridge, int width, int height, int blockSize);
    cBlockControlBase(const cBlockControlBase&) = delete;
    cBlockControlBase& operator=(const cBlockControlBase&) = delete;
    virtual ~cBlockControlBase();

    // Blocks or unblocks every block that the pixel rectangle reaches.
    virtual void BlockRect(int left, int top, int right, int bottom) {}
    virtual void UnblockRect(int left, int top, int right, int bottom) {}
    // Sets or clears block (x, y) of the requested grid; outside: nothing.
    virtual void SetBlock(int x, int y, bool on) { SetRequested(x, y, on); }
    // Pixel (x, y) lies on a blocked block and the mask is enabled.
    virtual bool IsBlocked(int x, int y) { return false; }
    // False when IsBlocked is false for every pixel (the mask is disabled, or the
    // grid it tests holds no blocked block): a frame asks once before testing
    // each of its objects. True unless the variant knows better.
    virtual bool MayBlock() const { return true; }
    virtual void SendChanges() {}
    virtual void Clear() {}
    virtual void Enable() { mEnabled = true; }
    virtual void Disable() { mEnabled = false; }
    // One byte per block of the requested grid (size must be W x H).
    virtual void CopyTo(unsigned char* buffer, int size) {}
    virtual void CopyFrom(const unsigned char* buffer, int size) {}
    virtual void Save(Core::cSerializer& serializer) {}
    virtual bool Load(Core::cSerializer& serializer) { return false; }
    virtual void Encode() {}

    int BlockWidth() const { return mBlockWidth; }
    int BlockHeight() const { return mBlockHeight; }
    int RowBytes() const { return mRowBytes; }
    int GridBytes() const { return mBlockHeight * mRowBytes; }
    int BlockSize() const { return mBlockSize; }
    bool IsEnabled() const { return mEnabled; }

    // Block rectangle of a pixel rectangle: starts divided down, ends divided
    // and rounded up.
    void BlockRange(int left, int top, int right, int bottom, int& x0, int& y0, int& x1,
                    int& y1) const;
    bool IsRequested(int x, int y) const;
    // A position beyond the grid counts as sent.
    bool IsSent(int x, int y) const;
    bool IsFiltered(int x, int y) const;
    void SetRequested(int x, int y, bool on);
    void SetFiltered(int x, int y, bool on);
    void SetSent(int x, int y, bool on);

protected:
    // Integer quotient, plus 1 when the single-precision quotient is larger.
    static int DivideRoundUp(int value, int divisor);
    bool InGrid(int x, int y) const {
        return x >= 0 && y >= 0 && x < mBlockWidth && y < mBlockHeight;
    }
    // Every byte of the grids is read and written through these: the camera's
    // reader thread tests objects against the sent and filter grids (IsBlocked)
    // while the application edits them. A reader may see a grid half way
    // through an update for one frame, never a torn byte.
    static unsigned char LoadByte(const unsigned char* grid, int byteIndex) {
        return std::atomic_ref<unsigned char>(const_cast<unsigned char&>(grid[byteIndex]))
            .load(std::memory_order_relaxed);
    }
    static void StoreByte(unsigned char* grid, int byteIndex, unsigned char value) {
        std::atomic_ref<unsigned char>(grid[byteIndex]).store(value, std::memory_order_relaxed);
    }
    static void StoreBytes(unsigned char* grid, const unsigned char* from, int n) {
        for (int i = 0; i < n; ++i) StoreByte(grid, i, LoadByte(from, i));
    }
    static void FillBytes(unsigned char* grid, unsigned char value, int n) {
        for (int i = 0; i < n; ++i) StoreByte(grid, i, value);
    }
    static bool GetBit(const unsigned char* grid, int byteIndex, int bit) {
        return (LoadByte(grid, byteIndex) >> bit) & 1;
    }
    // Notes, after the sent or the filter grid was written, whether each holds a
    // blocked block.
    void NoteGridsChanged();
    bool SentGridBlocksAny() const { return mSentBlocksAny.load(std::memory_order_relaxed); }
    bool FilterGridBlocksAny() const { return mFilterBlocksAny.load(std::memory_order_relaxed); }

    // The three grids, W/8 rounded up bytes per row; see LoadByte.
    std::unique_ptr<unsigned char[]> mRequestedSent;
    std::unique_ptr<unsigned char[]> mRequested;
    std::unique_ptr<unsigned char[]> mObjectFilter;
    std::unique_ptr<cCameraBridge> mBridge;
    Core::cSerializer mSerializer{16};
    Core::cSha1Digest mDigest;
    int mWidth = 0;
    int mHeight = 0;
    int mBlockSize = 1;
    // Atomic: the application enables and disables a mask while a camera's
    // reader thread asks it which pixels are blocked.
    std::atomic<bool> mEnabled{true};
    // Whether the sent and the filter grid hold a set bit (NoteGridsChanged).
    std::atomic<bool> mSentBlocksAny{false};
    std::atomic<bool> mFilterBlocksAny{false};
    int mBlockWidth = 0;
    int mBlockHeight = 0;
    int mRowBytes = 0;
};

}  // namespace CameraLibrary
