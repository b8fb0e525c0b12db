#pragma once

// A CPU-side image that a camera keeps for the views (its latest frame, its
// blocking mask, its label), laid out as the upload buffer of an OpenGL
// texture: the buffer is a power of two wide and high, at least the image, and
// the image sits in its top-left corner with the texture's width as row stride.
// Drawing through Bitmap() and calling SetDirty() is all an update takes; the
// GL library (app/gl) makes the texture and uploads a dirty buffer.
//
// Threads: the GUI thread only (the images and their textures are the views').

#include "camera/Bitmap.h"

#include <cstddef>
#include <memory>
#include <vector>

class CameraImage {
public:
    // channels: 1 (8-bit bitmap) or 4 (32-bit bitmap). Sizes below 1 become 1.
    CameraImage(int width, int height, int channels);
    // Gives the texture back through the releaser the GL library installed.
    ~CameraImage();
    CameraImage(const CameraImage&) = delete;
    CameraImage& operator=(const CameraImage&) = delete;

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int TextureWidth() const { return mTextureWidth; }
    int TextureHeight() const { return mTextureHeight; }
    int Channels() const { return mChannels; }
    CameraLibrary::Bitmap& Bitmap() { return *mBitmap; }
    const CameraLibrary::Bitmap& Bitmap() const { return *mBitmap; }
    unsigned char* Buffer() { return mBuffer.data(); }
    const unsigned char* Buffer() const { return mBuffer.data(); }
    std::size_t BufferSize() const { return mBuffer.size(); }
    // The image's byte at (x, y) of channel 0; 0 outside the image.
    unsigned char At(int x, int y) const;

    void SetDirty() { mDirty = true; }
    bool Dirty() const { return mDirty; }
    void ClearDirty() { mDirty = false; }

    // The texture name the GL library made for this image (0: none yet).
    unsigned TextureName() const { return mTexture; }
    void SetTextureName(unsigned name) { mTexture = name; }
    // Installed by the GL library when it makes its first texture: deletes a
    // texture name (the context group's context must be current).
    using TextureReleaser = void (*)(unsigned);
    static void SetTextureReleaser(TextureReleaser releaser);

    // The smallest power of two not below size (1 for sizes below 2).
    static int TextureSize(int size);

private:
    int mWidth;
    int mHeight;
    int mChannels;
    int mTextureWidth;
    int mTextureHeight;
    std::vector<unsigned char> mBuffer;
    std::unique_ptr<CameraLibrary::Bitmap> mBitmap;
    bool mDirty = true;
    unsigned mTexture = 0;
};
