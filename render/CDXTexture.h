#pragma once

// CDXTexture: a 2D texture of the renderer's share group with a reference
// count. Whoever hands a texture out adds a reference; the holder releases it.
// The texture's GL object is deleted with the last reference, on a context of
// the renderer's share group (CDXEngine::MakeDeviceCurrent). GUI thread only.

#include <QImage>

class CDXTexture {
public:
    enum class Format {
        RGBA8,  // 8 bits per channel, alpha kept
        L8,     // one 8-bit channel, read as grey (r, r, r, 1)
        R32F,   // one float channel
    };

    // A texture with one reference and undefined contents. levels 0 makes the
    // full chain down to 1 x 1. Null when no context of the share group can be
    // made current or the size is not positive.
    static CDXTexture* Create(int width, int height, int levels, Format format);
    // A texture of the image's size and contents (RGBA8), mipmapped with
    // levels as for Create. Null for a null image.
    static CDXTexture* FromImage(const QImage& image, int levels = 0);

    CDXTexture(const CDXTexture&) = delete;
    CDXTexture& operator=(const CDXTexture&) = delete;

    unsigned long AddRef() { return ++mReferences; }
    unsigned long Release();
    unsigned long References() const { return mReferences; }

    unsigned Id() const { return mId; }
    Format TextureFormat() const { return mFormat; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int Levels() const { return mLevels; }
    int LevelWidth(int level) const;
    int LevelHeight(int level) const;

    // Replaces a level's texels with the image (scaled to nothing: the image
    // must have the level's size). Lower levels are regenerated from level 0
    // when level 0 is written. False for a wrong size or level.
    bool WriteLevel(int level, const QImage& image);
    // The texels of a level as an RGBA8888 image (L8 and R32F as grey).
    QImage ReadLevel(int level) const;

private:
    CDXTexture() = default;
    ~CDXTexture();

    unsigned mId = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mLevels = 1;
    Format mFormat = Format::RGBA8;
    unsigned long mReferences = 1;
};
