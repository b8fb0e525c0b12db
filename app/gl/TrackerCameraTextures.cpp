// TrackerCamera: the OpenGL textures of the images the camera keeps for the
// views. The images are laid out as the textures' upload buffers: the first
// upload makes the texture's storage from the whole buffer (glTexImage2D),
// each later one replaces the rows the image's bitmap can draw into (its
// height, at the texture's width) in that storage (glTexSubImage2D). An image
// keeps its size and its texture for its lifetime (a new size is a new image).

#include "app/cameras/CameraImage.h"
#include "app/cameras/TrackerCamera.h"

#include <GL/gl.h>

#include <stdexcept>

namespace {

void DeleteTexture(unsigned name) { glDeleteTextures(1, &name); }

// format: GL_LUMINANCE (grey image), GL_ALPHA (mask: blocked blocks opaque)
// or GL_RGBA (four channels).
unsigned ImageTexture(CameraImage& image, GLenum format) {
    unsigned name = image.TextureName();
    const bool first = name == 0;
    if (first) {
        CameraImage::SetTextureReleaser(&DeleteTexture);
        glGenTextures(1, &name);
        if (name == 0) throw std::runtime_error("Unable to gen OpenGL texture");
        image.SetTextureName(name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, format == GL_ALPHA ? GL_NEAREST : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (first || image.Dirty()) {
        glBindTexture(GL_TEXTURE_2D, name);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (first) {
            const GLint internal = format == GL_RGBA ? GL_RGBA8 : static_cast<GLint>(format);
            glTexImage2D(GL_TEXTURE_2D, 0, internal, image.TextureWidth(), image.TextureHeight(), 0, format,
                         GL_UNSIGNED_BYTE, image.Buffer());
        } else {
            // The rows below the image stay as the first upload made them.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.TextureWidth(), image.Height(), format,
                            GL_UNSIGNED_BYTE, image.Buffer());
        }
        glPopClientAttrib();
        image.ClearDirty();
    }
    return name;
}

}  // namespace

unsigned TrackerCamera::FrameTexture() {
    ++mTextureUseCount;
    return mViewImage ? ImageTexture(*mViewImage, GL_LUMINANCE) : 0;
}

unsigned TrackerCamera::MaskTexture() {
    if (!mMaskImage) LoadMaskFromCamera();
    return mMaskImage ? ImageTexture(*mMaskImage, GL_ALPHA) : 0;
}

unsigned TrackerCamera::LabelTexture() {
    RenderLabelIfStale();
    return mLabelImage ? ImageTexture(*mLabelImage, GL_RGBA) : 0;
}
