#include "app/cameras/CameraImage.h"
#include "app/core/cAppCore.h"
#include "camera/Frame.h"
#include "tests/app/gl/PerspectiveFixture.h"

#include <GL/gl.h>

#include <memory>
#include <vector>

namespace {

class FirstCameraImageTest : public TarvexTest::PerspectiveFixture {
protected:
    void TearDown() override {
        if (mContext) mContext->makeCurrent(mSurface);
        core.reset();  // the cameras' textures go while the context is current
        frames.clear();
        PerspectiveFixture::TearDown();
    }
    // A camera of the given imager whose view image has been refreshed once.
    TrackerCamera* CameraWithImage(int width, int height) {
        TrackerCamera* camera =
            core->AddCameraDevice(new TarvexTest::AppTestCamera(600, 11, false, width, height), true);
        frames.push_back(std::make_unique<CameraLibrary::Frame>());
        CameraLibrary::Frame* frame = frames.back().get();
        frame->SetFrameType(1);
        frame->SetCorrupt(false);
        frame->AddRef();
        camera->ProcessFrame(frame);
        camera->UpdateViewBitmap();
        return camera;
    }
    // Window position and texture coordinate of every vertex the call emits.
    struct TexturedVertex {
        float x, y, s, t;
    };
    static std::vector<TexturedVertex> Emitted(cAppCore& core, int width, int height) {
        std::vector<float> buffer(4096);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
        glRenderMode(GL_FEEDBACK);
        core.DrawFirstCameraImage(width, height);
        const int used = glRenderMode(GL_RENDER);
        std::vector<TexturedVertex> out;
        for (int at = 0; at < used;) {
            const int token = static_cast<int>(buffer[at++]);
            if (token != GL_POLYGON_TOKEN) {
                ADD_FAILURE() << "token " << token;
                break;
            }
            const int n = static_cast<int>(buffer[at++]);
            for (int i = 0; i < n; ++i, at += 11)  // x y z, r g b a, s t r q
                out.push_back({buffer[at], buffer[at + 1], buffer[at + 7], buffer[at + 8]});
        }
        return out;
    }
    std::vector<std::unique_ptr<CameraLibrary::Frame>> frames;
};

TEST_F(FirstCameraImageTest, ShowsTheImagePartOfItsTextureAtTheImagesAspect) {
    EXPECT_TRUE(Emitted(*core, kWidth, kHeight).empty());  // no camera, nothing
    TrackerCamera* camera = CameraWithImage(1280, 1024);
    ASSERT_NE(camera->ViewImage(), nullptr);
    ASSERT_EQ(camera->ViewImage()->TextureWidth(), 2048);
    const auto vertices = Emitted(*core, kWidth, kHeight);
    ASSERT_FALSE(vertices.empty());
    // 1280 x 1024 (5:4) in 400 x 300: full height, 375 pixels wide, centred.
    for (const TexturedVertex& v : vertices) {
        EXPECT_TRUE(std::abs(v.x - 12.5f) < 0.01f || std::abs(v.x - 387.5f) < 0.01f) << v.x;
        EXPECT_TRUE(std::abs(v.y) < 0.01f || std::abs(v.y - 300) < 0.01f) << v.y;
        // The left edge shows image column 0, the right column 1280 of 2048;
        // the top (window y 300, rows counted up) the first row.
        EXPECT_NEAR(v.s, v.x < 200 ? 0.0f : 1280.0f / 2048.0f, 1e-5f);
        EXPECT_NEAR(v.t, v.y > 150 ? 0.0f : 1024.0f / 1024.0f, 1e-5f);
    }
    // A tall window: full width, the height at the image's aspect.
    for (const TexturedVertex& v : Emitted(*core, 200, 400)) {
        EXPECT_TRUE(std::abs(v.x) < 0.01f || std::abs(v.x - 200) < 0.01f) << v.x;
        EXPECT_TRUE(std::abs(v.y - (200 - 80)) < 0.01f || std::abs(v.y - (200 + 80)) < 0.01f) << v.y;
    }
}

}  // namespace
