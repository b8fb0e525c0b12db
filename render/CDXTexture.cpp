/*
 * Creates two-dimensional GL textures, fills their levels from QImages and reads them back.
 * Creation allocates storage for the whole chain of levels; an image then goes into level 0, from
 * which GL derives the smaller ones. Creating, writing and reading first make the engine's device
 * current, and report failure by a null pointer, false or a null image. Textures are reference
 * counted and delete themselves at the last release.
 */
#include "render/CDXTexture.h"

#include "render/CDXEngine.h"
#include "render/GL.h"

#include <algorithm>
#include <cmath>

namespace {

// Counts the levels down to 1 x 1, with odd sizes rounded down: 5 x 3, 2 x 1, 1 x 1 makes 3, and
// 256 x 64 makes 9.
int FullChain(int width, int height) {
    int levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        ++levels;
    }
    return levels;
}

}  // namespace

// A level count of 0 or less asks for the full chain, and a larger one than that is cut to it. The
// contents are undefined until a level is written.
CDXTexture* CDXTexture::Create(int width, int height, int levels, Format format) {
    if (width <= 0 || height <= 0) return nullptr;
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr || !engine->MakeDeviceCurrent()) return nullptr;
    auto* texture = new CDXTexture;
    texture->mWidth = width;
    texture->mHeight = height;
    texture->mFormat = format;
    texture->mLevels = levels <= 0 ? FullChain(width, height) : std::min(levels, FullChain(width, height));
    glGenTextures(1, &texture->mId);
    glBindTexture(GL_TEXTURE_2D, texture->mId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL would otherwise expect levels down to 1 x 1 and treat a shorter chain as incomplete when
    // sampling with mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, texture->mLevels - 1);
    GLenum internal = GL_RGBA8, pixelFormat = GL_RGBA, type = GL_UNSIGNED_BYTE;
    if (format == Format::L8) {
        internal = GL_R8, pixelFormat = GL_RED;
        // Only red is stored; the swizzle makes shaders read the grey value in red, green and
        // blue, with alpha 1.
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (format == Format::R32F) {
        internal = GL_R32F, pixelFormat = GL_RED, type = GL_FLOAT;
    }
    for (int level = 0; level < texture->mLevels; ++level)
        glTexImage2D(GL_TEXTURE_2D, level, internal, texture->LevelWidth(level), texture->LevelHeight(level), 0,
                     pixelFormat, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

CDXTexture* CDXTexture::FromImage(const QImage& image, int levels) {
    if (image.isNull()) return nullptr;
    CDXTexture* texture = Create(image.width(), image.height(), levels, Format::RGBA8);
    // If the upload fails the new texture is released here, so the caller never gets one without
    // contents.
    if (texture && !texture->WriteLevel(0, image)) {
        texture->Release();
        return nullptr;
    }
    return texture;
}

CDXTexture::~CDXTexture() {
    CDXEngine* engine = CDXEngine::Instance();
    // The name can be deleted only while a context is current; without an engine or device it is
    // dropped.
    if (mId != 0 && engine != nullptr && engine->MakeDeviceCurrent()) glDeleteTextures(1, &mId);
}

unsigned long CDXTexture::Release() {
    const unsigned long left = --mReferences;
    if (left == 0) delete this;
    return left;
}

int CDXTexture::LevelWidth(int level) const { return std::max(1, mWidth >> level); }
int CDXTexture::LevelHeight(int level) const { return std::max(1, mHeight >> level); }

// The image must have exactly the size of the level, as nothing is scaled. A mismatch returns
// false before any GL call.
bool CDXTexture::WriteLevel(int level, const QImage& image) {
    if (level < 0 || level >= mLevels || image.width() != LevelWidth(level) || image.height() != LevelHeight(level))
        return false;
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr || !engine->MakeDeviceCurrent()) return false;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, mId);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row 0 of a texture is the image's top row (v = 0 at the top).
    if (mFormat == Format::RGBA8) {
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        // Goes row by row because QImage may pad its scan lines: a grey row 5 wide takes 8 bytes
        // in memory, of which only 5 are sent.
        for (int y = 0; y < rgba.height(); ++y)
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, y, rgba.width(), 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.constScanLine(y));
    } else {
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < grey.height(); ++y) {
            if (mFormat == Format::L8) {
                glTexSubImage2D(GL_TEXTURE_2D, level, 0, y, grey.width(), 1, GL_RED, GL_UNSIGNED_BYTE, grey.constScanLine(y));
            } else {
                std::vector<float> row(grey.width());
                // Bytes become 0 to 1, so 51 is stored as 0.2 and 255 as 1.
                for (int x = 0; x < grey.width(); ++x) row[x] = grey.constScanLine(y)[x] / 255.0f;
                glTexSubImage2D(GL_TEXTURE_2D, level, 0, y, grey.width(), 1, GL_RED, GL_FLOAT, row.data());
            }
        }
    }
    // This overwrites all smaller levels, so levels with contents of their own must be written
    // after level 0.
    if (level == 0 && mLevels > 1) glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, previous);
    return true;
}

QImage CDXTexture::ReadLevel(int level) const {
    if (level < 0 || level >= mLevels) return {};
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr || !engine->MakeDeviceCurrent()) return {};
    QImage image(LevelWidth(level), LevelHeight(level), QImage::Format_RGBA8888);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, mId);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Rows of 4-byte pixels need no padding, so GL's layout matches the image's. The swizzle does
    // not apply to reading back: an L8 level returns its value in red, with green and blue 0.
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    glBindTexture(GL_TEXTURE_2D, previous);
    return image;
}
