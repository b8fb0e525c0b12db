/*
 * Tests the sky dome's colour function by itself, then the dome as drawn into a 200 by 200 view.
 * Look places the eye, advances and renders one frame and reads it back, so one call covers one
 * eye and direction. The expected pixels are the dome's grey times its alpha, over black.
 */
#include "render/CRSkyDome.h"

#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(CRSkyDomeColour, ClearBelowTenMetresUnderTheEyeOpaqueMidGreyAtTheTop) {
    struct Case {
        float y;
        int grey, alpha;  // 0..255
    };
    // Alpha rises linearly from 0 at y = -10 to 1 at y = 20 and grey is half of it, both cut down
    // to whole steps of 1/255. At y = 5, halfway, 127.5 and 63.75 become 127 and 63. The 0.5 added
    // in the checks just absorbs float error.
    const Case cases[] = {{20, 127, 255}, {10, 85, 170}, {0, 42, 85}, {-10, 0, 0}, {-20, 0, 0}, {5, 63, 127}};
    for (const Case& c : cases) {
        float rgba[4];
        CRSkyDome::DomeColour(c.y, rgba);
        EXPECT_EQ(c.grey, static_cast<int>(rgba[0] * 255.0f + 0.5f)) << c.y;
        EXPECT_EQ(rgba[0], rgba[1]) << c.y;
        EXPECT_EQ(rgba[0], rgba[2]) << c.y;
        EXPECT_EQ(c.alpha, static_cast<int>(rgba[3] * 255.0f + 0.5f)) << c.y;
    }
}

class CRSkyDomeTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        app.renderables.push_back([this] {
            auto* d = new CRSkyDome;
            EXPECT_TRUE(d->Create());
            return dome = d;
        });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        view = AddView(0, 0, 200, 200, false);
    }

    QImage Look(std::array<float, 3> eye, std::array<float, 3> direction, std::array<float, 3> up, const QString& name) {
        const std::array<float, 3> target{eye[0] + direction[0], eye[1] + direction[1], eye[2] + direction[2]};
        view->SetLookAt(eye.data(), target.data(), up.data());
        engine->OnFrameMove(0);
        engine->Render();
        EXPECT_TRUE(NoGLErrors());
        QImage frame = view->ReadFrame();
        SaveFrame(frame, name);
        return frame;
    }

    CRSkyDome* dome = nullptr;
    CDXView* view = nullptr;
};

TEST_F(CRSkyDomeTest, FogGreysTheSkyAboveTheEyeWhereverTheEyeIsAndNothingWhenOff) {
    // Looking straight up or down is parallel to the usual up vector and would leave the view's
    // roll undefined, so those looks use +z instead.
    const std::array<float, 3> up{0, 1, 0}, north{0, 0, 1};
    QImage frame = Look({0, 0.5f, 0}, {0, 1, 0}, north, "dome-off");
    EXPECT_TRUE(ColourNear(frame, 100, 100, {0, 0, 0, 255}));

    app.fog = true;
    // The second eye is far from the origin; the same greys there show that the dome moves with
    // the eye.
    for (std::array<float, 3> eye : {std::array<float, 3>{0, 0.5f, 0}, std::array<float, 3>{40, 25, -60}}) {
        // Straight up: the dome's top, mid grey over the black background.
        frame = Look(eye, {0, 1, 0}, north, "dome-up");
        EXPECT_TRUE(ColourNear(frame, 100, 100, {127, 127, 127, 255}, 4)) << eye[0];
        // Straight down: clear.
        frame = Look(eye, {0, -1, 0}, north, "dome-down");
        EXPECT_TRUE(ColourNear(frame, 100, 100, {0, 0, 0, 255})) << eye[0];
        // Level: the horizon grey of h = 1/3 over black (0.167 x 0.333 x 255),
        // brighter above the horizon than below it.
        frame = Look(eye, {0, 0, 1}, up, "dome-level");
        EXPECT_TRUE(ColourNear(frame, 100, 100, {14, 14, 14, 255}, 3)) << eye[0];
        EXPECT_GT(PixelAt(frame, 100, 10).r, PixelAt(frame, 100, 100).r) << eye[0];
        EXPECT_LT(PixelAt(frame, 100, 190).r, PixelAt(frame, 100, 100).r) << eye[0];
    }
}

}  // namespace
