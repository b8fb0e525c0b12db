#include "app/cameras/CameraImage.h"
#include "app/cameras/TrackerCamera.h"
#include "camera/Frame.h"
#include "tests/app/gl/PerspectiveFixture.h"

#include <GL/gl.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The camera's image in the 3-D view: on the glyph's face in display mode 2.
class CameraImageDrawTest : public TarvexTest::PerspectiveFixture {
protected:
    void TearDown() override {
        if (mContext) mContext->makeCurrent(mSurface);
        core.reset();  // the cameras' textures go while the context is current
        frames.clear();
        PerspectiveFixture::TearDown();
    }
    // A camera (640 x 480) whose view image has been refreshed once.
    TrackerCamera* CameraWithImage() {
        TrackerCamera* camera = AddCamera({0, 0, 0}, Eigen::Matrix3f::Identity());
        frames.push_back(std::make_unique<CameraLibrary::Frame>());
        CameraLibrary::Frame* frame = frames.back().get();
        frame->SetFrameType(1);
        frame->SetCorrupt(false);
        frame->AddRef();
        camera->ProcessFrame(frame);
        camera->UpdateViewBitmap();
        return camera;
    }
    // Texture coordinates of the textured vertices the call emits, by the
    // vertex's object x and y (identity matrices, 2 x 2 viewport).
    struct TexturedVertex {
        float x, y, s, t;
    };
    template <typename Fn>
    static std::vector<TexturedVertex> Textured(Fn&& fn) {
        std::vector<float> buffer(1 << 16);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
        glRenderMode(GL_FEEDBACK);
        FeedbackFrame(1.0f);
        fn();
        const int used = glRenderMode(GL_RENDER);
        std::vector<TexturedVertex> out;
        for (int at = 0; at < used;) {
            const int token = static_cast<int>(buffer[at++]);
            int n = 0;
            if (token == GL_POLYGON_TOKEN)
                n = static_cast<int>(buffer[at++]);
            else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
                n = 2;
            else if (token == GL_POINT_TOKEN)
                n = 1;
            else
                break;
            for (int i = 0; i < n; ++i, at += 11)  // x y z, r g b a, s t r q
                if (token == GL_POLYGON_TOKEN)
                    out.push_back({buffer[at] - 1, buffer[at + 1] - 1, buffer[at + 7], buffer[at + 8]});
        }
        return out;
    }
    std::vector<std::unique_ptr<CameraLibrary::Frame>> frames;
};

TEST_F(CameraImageDrawTest, FaceShowsTheImagePartOfTheFrameTexture) {
    core->DisplaySettings().CameraDisplayMode = 2;
    core->DisplaySettings().SolidCameras = 0;
    TrackerCamera* camera = CameraWithImage();
    ASSERT_NE(camera->ViewImage(), nullptr);
    ASSERT_EQ(camera->ViewImage()->TextureWidth(), 1024);
    ASSERT_EQ(camera->ViewImage()->TextureHeight(), 512);
    const auto vertices = Textured([&] { camera->Draw3D(1, 1, 1); });
    // The face's corners (0.07 x 0.0525 after the glyph's scale): top left
    // the image's first texel, bottom right column 640 of 1024, row 480 of 512.
    int corners = 0;
    for (const TexturedVertex& v : vertices) {
        if (std::abs(std::abs(v.x) - 0.07f) > 1e-4f || std::abs(std::abs(v.y) - 0.0525f) > 1e-4f) continue;
        ++corners;
        EXPECT_NEAR(v.s, v.x < 0 ? 0.0f : 640.0f / 1024.0f, 1e-5f) << v.x << "," << v.y;
        EXPECT_NEAR(v.t, v.y > 0 ? 0.0f : 480.0f / 512.0f, 1e-5f) << v.x << "," << v.y;
    }
    EXPECT_GE(corners, 4);
    // Other display modes put no image on the face.
    core->DisplaySettings().CameraDisplayMode = 0;
    core->DisplaySettings().SolidCameras = 1;
    glTexCoord4f(0, 0, 0, 1);
    int textured = 0;
    for (const TexturedVertex& v : Textured([&] { camera->Draw3D(1, 1, 1); })) textured += v.s != 0 || v.t != 0;
    EXPECT_EQ(textured, 0);
}

// Each new frame's image reaches the camera's frame texture: the first upload
// makes the texture, later ones replace its contents in the same texture,
// whose texels (the rows and columns beyond the image included) then match
// the image's buffer.
TEST_F(CameraImageDrawTest, FrameTextureFollowsEachNewImageInTheSameTexture) {
    TrackerCamera* camera = AddCamera({0, 0, 0}, Eigen::Matrix3f::Identity());
    auto textureTexels = [](unsigned name) {
        std::vector<unsigned char> texels(1024 * 512, 1);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    };
    unsigned name = 0;
    std::vector<unsigned char> previous;
    for (const auto& [period, level] : {std::pair{2, 200}, std::pair{16, 90}, std::pair{5, 255}}) {
        SCOPED_TRACE(testing::Message() << "stripes of " << period << " at " << level);
        frames.push_back(TarvexTest::StripedFrame(camera->Device(), period, static_cast<unsigned char>(level)));
        camera->ProcessFrame(frames.back().get());
        ASSERT_TRUE(camera->UpdateViewBitmap());
        const CameraImage* image = camera->ViewImage();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->BufferSize(), 1024u * 512u);
        const unsigned texture = camera->FrameTexture();
        ASSERT_NE(texture, 0u);
        if (name != 0) EXPECT_EQ(texture, name);
        name = texture;
        const std::vector<unsigned char> texels = textureTexels(texture);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(std::equal(texels.begin(), texels.end(), image->Buffer()));
        EXPECT_EQ(texels[2 * 1024 + period], level);  // row 2's first lit stripe
        EXPECT_NE(texels, previous);
        previous = texels;
    }
}

}  // namespace
