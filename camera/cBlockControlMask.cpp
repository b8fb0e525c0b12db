/*
 * Keeps a requested grid of blocks, sends its differences to the device as 18-bit words, and
 * converts it to and from a run-length coded stored form. Rectangles, CopyFrom and Load change the
 * requested grid; SendChanges then carries it to the device, the sent grid and the filter grid
 * that IsBlocked tests, so an edit has no effect on testing before that call. Clear instead
 * empties the three grids at once. Encode keeps the stored form and its digest in step, and Load
 * uses that digest to skip a form already applied.
 */
#include "camera/cBlockControlMask.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace CameraLibrary {

namespace {
constexpr int kWordBlocks = 18;
constexpr std::uint32_t kEndMarker = 0xBEEF;
}  // namespace

cBlockControlMask::cBlockControlMask(cCameraBridge* bridge, int width, int height, int blockSize)
    : cBlockControlBase(bridge, width, height, blockSize) {
    // The empty form is not hashed here, so mDigest keeps its constructed value until Encode,
    // Clear or Load sets it.
    WriteEmptyForm();
}

void cBlockControlMask::WriteEmptyForm() {
    mSerializer.Clear();
    mSerializer.WriteByte(1);
    mSerializer.WriteInt(mBlockWidth);
    mSerializer.WriteInt(mBlockHeight);
    mSerializer.WriteInt(mBlockSize);
    mSerializer.WriteInt(0);
}

void cBlockControlMask::SetRect(int left, int top, int right, int bottom, bool on) {
    int x0, y0, x1, y1;
    BlockRange(left, top, right, bottom, x0, y0, x1, y1);
    // Clamping both ends lets a rectangle hang over the imager's edge; one wholly outside leaves
    // the loops empty.
    for (int y = std::max(y0, 0); y <= std::min(y1, mBlockHeight - 1); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, mBlockWidth - 1); ++x)
            SetRequested(x, y, on);
}

void cBlockControlMask::BlockRect(int left, int top, int right, int bottom) {
    SetRect(left, top, right, bottom, true);
}

void cBlockControlMask::UnblockRect(int left, int top, int right, int bottom) {
    SetRect(left, top, right, bottom, false);
}

bool cBlockControlMask::IsBlocked(int x, int y) {
    // Negative pixels must be refused before the division: it truncates toward zero, so with
    // 16-pixel blocks pixel -1 would land on block 0.
    if (!mEnabled || x < 0 || y < 0) return false;
    return IsFiltered(x / mBlockSize, y / mBlockSize);
}

void cBlockControlMask::SendChanges() {
    // Rows start on a fresh word: 40 blocks take (40 + 17) / 18 = 3 words, the last one carrying 4
    // blocks in bits 17 to 14. Row 2, word 1 then has index 2 * 3 + 1 = 7.
    const int wordsPerRow = (mBlockWidth + kWordBlocks - 1) / kWordBlocks;
    for (int y = 0; y < mBlockHeight; ++y) {
        for (int j = 0; j < wordsPerRow; ++j) {
            int requested = 0, sent = 0;
            for (int k = 0; k < kWordBlocks; ++k) {
                const int x = j * kWordBlocks + k;
                // Leaves the unused low bits of a row's last word 0 and keeps the sent-grid read
                // below inside its row.
                if (x >= mBlockWidth) break;
                const int bit = 1 << (kWordBlocks - 1 - k);
                if (IsRequested(x, y)) requested |= bit;
                if (GetBit(mRequestedSent.get(), y * mRowBytes + x / 8, x % 8)) sent |= bit;
            }
            if (requested != sent && mBridge) mBridge->SendMaskWord(y * wordsPerRow + j, requested);
        }
    }
    // Must follow the comparison above: it overwrites the sent grid, after which no word would
    // differ.
    TakeRequestedAsSent();
    // The widened filter grid is built aside and stored in one sweep.
    const int bytes = GridBytes();
    std::vector<unsigned char> filter(static_cast<size_t>(std::max(bytes, 0)));
    for (int i = 0; i < bytes; ++i) filter[i] = LoadByte(mRequestedSent.get(), i);
    // Border blocks are copied but not grown, which keeps x + dx and y + dy inside the grid
    // without further checks.
    for (int y = 1; y < mBlockHeight - 1; ++y)
        for (int x = 1; x < mBlockWidth - 1; ++x) {
            // Tests the sent grid, not the copy being widened; otherwise blocks just added would
            // grow in turn and spread across the mask.
            if (!GetBit(mRequestedSent.get(), y * mRowBytes + x / 8, x % 8)) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int fx = x + dx, fy = y + dy;
                    filter[fy * mRowBytes + fx / 8] |= static_cast<unsigned char>(1u << (fx % 8));
                }
        }
    StoreBytes(mObjectFilter.get(), filter.data(), bytes);
    NoteGridsChanged();
}

void cBlockControlMask::TakeRequestedAsSent() {
    const int bytes = GridBytes();
    StoreBytes(mRequestedSent.get(), mRequested.get(), bytes);
    Encode();
    StoreBytes(mObjectFilter.get(), mRequestedSent.get(), bytes);
    NoteGridsChanged();
}

bool cBlockControlMask::HasRequestedBlock() const {
    for (int y = 0; y < mBlockHeight; ++y)
        for (int x = 0; x < mBlockWidth; ++x)
            if (IsRequested(x, y)) return true;
    return false;
}

void cBlockControlMask::Clear() {
    if (mBridge) mBridge->ClearDeviceMask();
    const int bytes = GridBytes();
    FillBytes(mRequested.get(), 0, bytes);
    FillBytes(mRequestedSent.get(), 0, bytes);
    FillBytes(mObjectFilter.get(), 0, bytes);
    NoteGridsChanged();
    // The form and its digest are renewed together, so loading an identical empty form afterwards
    // reports nothing applied.
    WriteEmptyForm();
    mSerializer.Hash(mDigest);
}

void cBlockControlMask::Enable() {
    mEnabled = true;
    if (mBridge) mBridge->EnableDeviceMask();
}

void cBlockControlMask::Disable() {
    mEnabled = false;
    if (mBridge) mBridge->DisableDeviceMask();
}

void cBlockControlMask::CopyTo(unsigned char* buffer, int size) {
    if (!buffer || size != mBlockWidth * mBlockHeight) return;
    for (int y = 0; y < mBlockHeight; ++y)
        for (int x = 0; x < mBlockWidth; ++x) buffer[y * mBlockWidth + x] = IsRequested(x, y);
}

void cBlockControlMask::CopyFrom(const unsigned char* buffer, int size) {
    const bool fits = buffer && size == mBlockWidth * mBlockHeight;
    // The loop runs even when the buffer does not fit, because that is what clears the grid; the
    // buffer is then not read.
    for (int y = 0; y < mBlockHeight; ++y)
        for (int x = 0; x < mBlockWidth; ++x)
            SetRequested(x, y, fits && buffer[y * mBlockWidth + x] != 0);
}

void cBlockControlMask::Save(Core::cSerializer& serializer) {
    // Blocks edited since the last Encode are not in the saved form, as a form that already has
    // content is written unchanged.
    if (mSerializer.Size() == 0) Encode();
    serializer.WriteSerializer(mSerializer);
}

void cBlockControlMask::Encode() {
    const int n = GridBytes();
    mSerializer.Clear();
    mSerializer.WriteByte(1);
    mSerializer.WriteInt(mBlockWidth);
    mSerializer.WriteInt(mBlockHeight);
    mSerializer.WriteInt(mBlockSize);
    mSerializer.WriteInt(n);
    std::vector<unsigned char> grid(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) grid[i] = LoadByte(mRequested.get(), i);
    // Bytes 00 00 00 05 FF become 00 with run 3, then 05 alone, then FF with run 1. A single 00 or
    // FF also gets its count, since the decoder expects one after either value.
    for (int i = 0; i < n;) {
        const unsigned char b = grid[i];
        mSerializer.WriteByte(b);
        if (b != 0x00 && b != 0xFF) {
            ++i;
            continue;
        }
        int run = 1;
        while (i + run < n && grid[i + run] == b) ++run;
        mSerializer.WriteUInt(static_cast<std::uint32_t>(run));
        i += run;
    }
    mSerializer.WriteUInt(kEndMarker);
    mSerializer.Hash(mDigest);
}

bool cBlockControlMask::Load(Core::cSerializer& serializer) {
    // The digest is taken before the reads and kept for mDigest, so the same form offered again is
    // recognised.
    const Core::cSha1Digest digest = serializer.Hash();
    if (digest.Equals(mDigest)) return false;
    serializer.ReadByte();  // version
    serializer.ReadInt();   // width
    serializer.ReadInt();   // height
    serializer.ReadInt();   // block size
    const std::int32_t n = serializer.ReadInt();
    // An empty form, with N 0, also comes through here for a grid that has bytes, and so clears
    // the mask.
    if (n != GridBytes()) {
        Clear();
        return true;
    }
    // Decoded into a zeroed grid: a short stream leaves the rest free.
    std::vector<unsigned char> grid(static_cast<size_t>(n), 0);
    for (std::int64_t filled = 0; filled < n && !serializer.AtEnd();) {
        const unsigned char b = serializer.ReadByte();
        if (b != 0x00 && b != 0xFF) {
            grid[filled++] = b;
            continue;
        }
        // The run count is outside input. Held in 64 bits it cannot turn negative, and the cap at
        // n - filled stops the fill at the end of the grid: with 10 bytes left, a run of
        // 4000000000 fills 10.
        const std::int64_t run = std::min<std::int64_t>(serializer.ReadUInt(), n - filled);
        std::fill_n(grid.begin() + filled, run, b);
        filled += run;
    }
    serializer.ReadUInt();  // end marker, not checked
    // Just the requested grid changes; the device, the sent grid and the filter grid follow at the
    // next SendChanges.
    StoreBytes(mRequested.get(), grid.data(), n);
    mSerializer.Clear();
    mSerializer.WriteSerializer(serializer);
    mDigest.Assign(digest);
    return true;
}

}  // namespace CameraLibrary
