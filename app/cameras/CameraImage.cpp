/*
 * Sets up a zeroed pixel buffer with power-of-two sides and a bitmap over it, and on destruction
 * passes the texture name to a releaser shared by all images.
 */
#include "app/cameras/CameraImage.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<CameraImage::TextureReleaser> gReleaser{nullptr};

}  // namespace

int CameraImage::TextureSize(int size) {
    // 640 gives 1024 and 512 stays 512; the bound of 2^30 keeps the doubling from overflowing an
    // int.
    int value = 1;
    while (value < size && value < (1 << 30)) value *= 2;
    return value;
}

CameraImage::CameraImage(int width, int height, int channels)
    : mWidth(std::max(width, 1)),
      mHeight(std::max(height, 1)),
      mChannels(channels == 4 ? 4 : 1),
      mTextureWidth(TextureSize(mWidth)),
      mTextureHeight(TextureSize(mHeight)) {
    mBuffer.assign(static_cast<std::size_t>(mTextureWidth) * mTextureHeight * mChannels, 0);
    // Rows are spaced by the texture's width: an 8-bit image 640 wide has 1024 bytes per row. The
    // bitmap uses mBuffer's memory, so the buffer must not be resized afterwards.
    mBitmap = std::make_unique<CameraLibrary::Bitmap>(mWidth, mHeight, mTextureWidth * mChannels, mChannels * 8,
                                                      mBuffer.data());
}

CameraImage::~CameraImage() {
    if (mTexture != 0)
        if (TextureReleaser releaser = gReleaser.load()) releaser(mTexture);
}

void CameraImage::SetTextureReleaser(TextureReleaser releaser) { gReleaser = releaser; }

unsigned char CameraImage::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
    return mBuffer[static_cast<std::size_t>(y) * mTextureWidth * mChannels + static_cast<std::size_t>(x) * mChannels];
}
