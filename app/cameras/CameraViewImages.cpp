// TrackerCamera: the images the camera views draw (the latest frame with the
// focus meter, the blocking mask one pixel per block, the name and sync role)
// and the blocking mask's painting, clearing and enabling.

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/Frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The view image is 8-bit, so Grey reduces these to their low bytes: the scale is drawn at 0xB4
// (180) and the marker at 0x8C (140).
constexpr std::uint32_t kFocusScale = 0x6E82B4;
constexpr std::uint32_t kFocusMarker = 0xDC8C8C;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr int kLabelWidth = 512;
constexpr int kLabelHeight = 64;

// The image, made anew when it is missing or of another size.
CameraImage& ImageOfSize(std::unique_ptr<CameraImage>& image, int width, int height, int channels) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The channel count is not compared, so each image has to be requested with the same one every
    // time. A change of size destroys the old image, and references to it or its bitmap with it.
    if (!image || image->Width() != width || image->Height() != height) {
        image = std::make_unique<CameraImage>(width, height, channels);
    }
    return *image;
}

// An 8-bit bitmap takes the colour's low byte.
std::uint32_t Grey(std::uint32_t colour) { return colour & 0xFF; }

}  // namespace

bool TrackerCamera::UpdateViewBitmap() {
    // The flag is cleared before the frame is fetched, so one set again during drawing is picked
    // up by the next call.
    if (!mNewFrame.exchange(false)) return false;
    mTextureUseCount = 0;
    if (mViewImage) mViewImage->SetDirty();
    mViewRefreshMeter.AddCount(1);
    CameraLibrary::Frame* frame = AcquireLatestFrame();
    // Still true without a frame: the flag has been used up and an existing image is already
    // marked for upload.
    if (frame == nullptr) return true;
    const int width = mDevice ? mDevice->Width() : frame->ImageWidth();
    const int height = mDevice ? mDevice->Height() : frame->ImageHeight();
    CameraImage& image = ImageOfSize(mViewImage, width, height, 1);
    image.SetDirty();
    CameraLibrary::Bitmap& bitmap = image.Bitmap();
    frame->DrawInfo(bitmap);
    // The frame's own size is kept separately because the image takes the device's size, which may
    // differ.
    mRenderedWidth = frame->ImageWidth();
    mRenderedHeight = frame->ImageHeight();

    if (mFocusMode) {
        const int w = bitmap.Width(), h = bitmap.Height();
        static const char kTitle[] = "Focus Meter";
        const int length = static_cast<int>(sizeof(kTitle) - 1);
        bitmap.DrawText(w - 70 - 4 * length, 140, kTitle, Grey(kWhite));
        const double sharpness = frame->Sharpness();
        // The peak only rises here, so the marker shows sharpness relative to the best seen. With
        // h = 480 the scale runs from 440 up to 170, and half the peak puts the marker at 440 -
        // 0.5 * 270 = 305. A peak of zero leaves it at the bottom.
        mFocusPeak = std::max(mFocusPeak, sharpness);
        const double bottom = h - 40, top = 170;
        const double ratio = mFocusPeak > 0 ? sharpness / mFocusPeak : 0;
        const int marker = static_cast<int>(bottom - ratio * (bottom - top));
        bitmap.DrawLine(w - 70, 170, w - 70, h - 40, Grey(kFocusScale));
        bitmap.DrawLine(w - 80, 170, w - 60, 170, Grey(kFocusScale));
        bitmap.DrawLine(w - 80, h - 40, w - 60, h - 40, Grey(kFocusScale));
        bitmap.FillCircle(w - 70, marker, 10, Grey(kFocusMarker));
        bitmap.DrawCircle(w - 70, marker, 10, Grey(kWhite));
    }
    // Gives back the frame from AcquireLatestFrame, so nothing may use it after this; the early
    // return above has no frame to give back.
    frame->Release();
    return true;
}

void TrackerCamera::RenderLabelIfStale() {
    // Cleared before drawing, so a change that arrives meanwhile leaves the label stale for the
    // next call.
    if (mLabelStale.exchange(false)) RenderLabelBitmap();
}

void TrackerCamera::RenderLabelBitmap() {
    CameraImage& image = ImageOfSize(mLabelImage, kLabelWidth, kLabelHeight, 4);
    CameraLibrary::Bitmap& bitmap = image.Bitmap();
    bitmap.Clear(0);
    image.SetDirty();
    const char* name = mDevice ? mDevice->Name() : "";
    bitmap.DrawTextLarge(0, 0, name, kWhite);
    // Read once, so that the number and the role describe the same index even if it changes during
    // drawing.
    const int index = mSyncIndex.load();
    char number[16] = "";
    char role[32];
    if (index >= 0) std::snprintf(number, sizeof(number), "%d", index);
    // The order of the tests matters: an Ethernet camera with index 1 shows "#1", while another
    // camera with that index shows "Master (#1)". A negative index leaves the number empty.
    if (index < 0) {
        std::snprintf(role, sizeof(role), "No Sync");
    } else if (mDevice && mDevice->IsEthernet()) {
        std::snprintf(role, sizeof(role), "#%d", index);
    } else if (index == 1) {
        std::snprintf(role, sizeof(role), "Master (#%d)", index);
    } else {
        std::snprintf(role, sizeof(role), "Slave (#%d)", index);
    }
    bitmap.DrawTextLarge(64, 32, number, kWhite);
    bitmap.DrawTextLarge(128, 32, role, kWhite);
    // The widths are reckoned at 10 per character, not measured: "No Sync" counts as 70.
    mLabelWidths[0] = 10 * static_cast<int>(std::strlen(name));
    mLabelWidths[1] = 10 * static_cast<int>(std::strlen(number));
    mLabelWidths[2] = 10 * static_cast<int>(std::strlen(role));
}

void TrackerCamera::LoadMaskFromCamera() {
    if (!mDevice) return;
    const int width = mDevice->BlockingMaskWidth(), height = mDevice->BlockingMaskHeight();
    if (width <= 0 || height <= 0) return;
    Core::cSerializer serialised(16);
    std::vector<unsigned char> blocks(static_cast<std::size_t>(width) * height, 0);
    {
        // The frame thread loads a finished "Block Visible Markers" mask into
        // the device under the same lock.
        std::lock_guard<std::mutex> guard(mBlockVisibleMutex);
        // The serialised mask and the block bytes are read under one lock, so that the digest and
        // the image describe the same mask.
        mDevice->SaveBlockingMask(serialised);
        mDevice->GetBlockingMask(blocks.data(), static_cast<int>(blocks.size()));
    }
    const Core::cSha1Digest digest = serialised.Hash();
    if (!digest.Equals(mMaskDigest)) mMaskDigest.Assign(digest);
    CameraImage& image = ImageOfSize(mMaskImage, width, height, 1);
    CameraLibrary::Bitmap& bitmap = image.Bitmap();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, blocks[static_cast<std::size_t>(y) * width + x] != 0 ? Grey(kWhite) : 0);
    image.SetDirty();
}

namespace {

// The mask block under a view point (0..1 of the window), or false when the
// camera has no mask.
bool BlockUnder(CameraLibrary::Camera& device, float x, float y, int& column, int& row) {
    // Scales the point to device pixels, then divides by the block size: 0.5 of a width of 640 is
    // pixel 320, which is column 20 with blocks of 16. A coordinate of 1.0 gives column 40, one
    // past the last of 40, so callers must allow for an index outside the mask.
    const int size = device.BlockingMaskGridSize();
    if (size <= 0) return false;
    column = static_cast<int>(device.Width() * x) / size;
    row = static_cast<int>(device.Height() * y) / size;
    return true;
}

}  // namespace

bool TrackerCamera::IsMaskPixelSet(float x, float y) const {
    int column = 0, row = 0;
    if (!mDevice || !mMaskImage || !BlockUnder(*mDevice, x, y, column, row)) return false;
    return mMaskImage->At(column, row) != 0;
}

void TrackerCamera::PaintBlockingMask(float x, float y, bool set) {
    // BlockUnder accounts for neither rotation nor decimation, so with either in effect the point
    // would map to the wrong block.
    if (!mDevice || mViewRotation != 0.0f || mDevice->GrayscaleDecimation() != 0) return;
    // Loading can leave the image null when the device reports no mask size, hence the second test
    // below.
    if (!mMaskImage) LoadMaskFromCamera();
    int column = 0, row = 0;
    if (!mMaskImage || !BlockUnder(*mDevice, x, y, column, row)) return;
    if (column < 0 || row < 0 || column >= mMaskImage->Width() || row >= mMaskImage->Height()) return;
    // Dragging within one block changes it once; later calls find it in the wanted state and do
    // not mark the mask changed.
    if ((mMaskImage->At(column, row) != 0) == set) return;
    {
        std::lock_guard<std::mutex> guard(mBlockVisibleMutex);
        mDevice->SetBlockingBlock(column, row, set);
    }
    CameraImage& image = *mMaskImage;
    image.Bitmap().SetPixel(column, row, set ? Grey(kWhite) : 0);
    image.SetDirty();
    // Only notes the change; CommitBlockingMask calls UpdateBlockingMask once for all blocks
    // painted since the last commit.
    mMaskChanged = true;
}

void TrackerCamera::CommitBlockingMask() {
    if (!mMaskChanged || !mDevice) return;
    mMaskChanged = false;
    std::lock_guard<std::mutex> guard(mBlockVisibleMutex);
    mDevice->UpdateBlockingMask();
}

void TrackerCamera::ClearBlockingMask() {
    if (!mDevice) return;
    {
        std::lock_guard<std::mutex> guard(mBlockVisibleMutex);
        mDevice->ClearBlockingMask();
    }
    // Called after the lock is released because it locks mBlockVisibleMutex itself and would
    // deadlock inside the block above. It brings the digest and the mask image into line with the
    // cleared mask.
    LoadMaskFromCamera();
}

bool TrackerCamera::BlockingMaskEnabled() const {
    if (!mDevice) return false;
    const int type = mDevice->VideoType();
    // Video types 6 and 1 share one flag and the other types share the second, so the answer can
    // change with the video type although nobody switched the mask.
    return type == 6 || type == 1 ? mImageMaskFlag : mObjectMaskFlag;
}

void TrackerCamera::SetBlockingMaskEnabled(bool on) {
    if (!mDevice) return;
    // Must choose the flag by the same test as BlockingMaskEnabled, or a setting would be stored
    // in one flag and read from the other. The flag of the other group of video types keeps its
    // value.
    const int type = mDevice->VideoType();
    (type == 6 || type == 1 ? mImageMaskFlag : mObjectMaskFlag) = on;
    mDevice->EnableBlockingMask(on);
}
