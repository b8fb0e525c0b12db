// The frame delivery chart of a camera view cell, drawn into a 400 x 300
// camera image (top-down pixels) and probed at computed places.

#include "app/core/cAppCore.h"
#include "app/gl/CameraViewOverlays.h"
#include "camera/modules/cModuleSync.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/gl/GLContextFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

class FrameDeliveryChartTest : public GLContextFixture {
protected:
    // Whether a pixel near (x, y) has the colour.
    static bool Around(const QImage& image, float x, float y, int radius, int r, int g, int b) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const QPoint p(static_cast<int>(x) + dx, static_cast<int>(y) + dy);
                if (!image.rect().contains(p)) continue;
                const QRgb c = image.pixel(p);
                if (std::abs(qRed(c) - r) <= 40 && std::abs(qGreen(c) - g) <= 40 && std::abs(qBlue(c) - b) <= 40)
                    return true;
            }
        return false;
    }
    static int Lit(const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != qRgb(0, 0, 0);
        return count;
    }

    std::unique_ptr<cAppCore> core{new cAppCore()};
};

TEST_F(FrameDeliveryChartTest, RecordsByTimeAndSyncIndexWithLateFramesMarked) {
    const float W = kWidth, H = kHeight;
    // The newest first: group 10 from sync indices 1 and 3, then group 9,
    // whose frame from index 2 came after group 10's first frame.
    const std::vector<CameraLibrary::FrameDelivery> log = {
        {10, 1000.0, 1}, {10, 995.0, 3}, {9, 996.0, 2}, {9, 980.0, 1}, {8, 890.0, 2}};
    PixelProjection(true);
    DrawFrameDeliveryChart(*core, 3, log, W, H);
    const QImage picture = Picture();
    Save(picture, "camera-view-frame-delivery.png");
    // 1 ms is 0.006 W to the left of 0.8 W; sync indices 1 .. 3 from 0.8 H up
    // to 0.25 H.
    auto X = [&](double time) { return 0.8f * W + static_cast<float>(time - 1000.0) * 0.006f * W; };
    auto Y = [&](int index) { return 0.8f * H - (index - 1) / 2.0f * 0.55f * H; };
    EXPECT_TRUE(Around(picture, X(995), Y(3), 2, 255, 153, 0)) << "this camera's frame in orange";
    EXPECT_TRUE(Around(picture, X(1000), Y(1), 2, 255, 255, 255));
    EXPECT_TRUE(Around(picture, X(980), Y(1), 2, 255, 255, 255));
    EXPECT_FALSE(Around(picture, X(980), Y(1), 2, 255, 153, 0));
    // The late frame's red line, halfway up the chart.
    EXPECT_TRUE(Around(picture, X(996), 0.6f * H, 1, 255, 0, 0));
    // No red line at the group's timely frame.
    EXPECT_FALSE(Around(picture, X(980), 0.5f * H, 1, 255, 0, 0));
    // The frames of one group are joined: group 9's line passes its middle.
    EXPECT_TRUE(Around(picture, (X(996) + X(980)) / 2, (Y(2) + Y(1)) / 2, 1, 255, 255, 255));
    // The axis tick of -50 ms.
    EXPECT_TRUE(Around(picture, 0.8f * W - 0.3f * W, 0.795f * H, 1, 178, 178, 178));
    // The frame of 110 ms ago lies left of the chart (inside the image): not
    // drawn.
    ASSERT_GT(X(890), 0);
    EXPECT_FALSE(Around(picture, X(890), Y(2), 3, 255, 255, 255));
}

TEST_F(FrameDeliveryChartTest, FewerThanTwoRecordsDrawNothing) {
    PixelProjection(true);
    DrawFrameDeliveryChart(*core, 1, {}, kWidth, kHeight);
    DrawFrameDeliveryChart(*core, 1, {{5, 100.0, 1}}, kWidth, kHeight);
    EXPECT_EQ(Lit(Picture()), 0);
}

}  // namespace
