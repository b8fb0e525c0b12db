/*
 * Checks how balls are drawn as discs with partly covered edge pixels, by measuring the images and
 * not by comparing them with stored ones. Small gives a 64 by 48 image with blur and noise off
 * unless asked for, so that a test can look at one effect at a time. Moments then reduces the
 * image to a centre and a total brightness, which are held against the disc's own numbers.
 */
#include "tools/synthetic_scene/BallImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

using SyntheticScene::BallDisc;
using SyntheticScene::BallImageOptions;

BallImageOptions Small(double blur = 0.0, double noise = 0.0) {
    BallImageOptions options;
    options.width = 64;
    options.height = 48;
    options.blurSigma_px = blur;
    options.noiseSigma = noise;
    return options;
}

// The image's brightness-weighted centre and its total brightness.
void Moments(const std::vector<std::uint8_t>& image, int width, double& x, double& y, double& total) {
    x = y = total = 0.0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        const double v = image[i];
        // Pixel centres lie at whole coordinates: index 1300 at a width of 64 is column 20, row
        // 20.
        x += v * static_cast<double>(i % width);
        y += v * static_cast<double>(i / width);
        total += v;
    }
    // A black image has a total of zero and gives NaN for the centre, which fails an EXPECT_NEAR.
    x /= total;
    y /= total;
}

TEST(BallImage, DiscHoldsItsAreaAtItsSubPixelCentre) {
    for (const BallDisc disc : {BallDisc{20.0, 20.0, 5.0, 200.0}, BallDisc{31.37, 22.81, 6.5, 180.0}}) {
        const std::vector<std::uint8_t> image = SyntheticScene::RenderBallImage({disc}, Small());
        double x, y, total;
        Moments(image, 64, x, y, total);
        EXPECT_NEAR(x, disc.x, 0.01);
        EXPECT_NEAR(y, disc.y, 0.01);
        // Each pixel holds the disc's area in it (rounded to a grey level).
        EXPECT_NEAR(total / disc.brightness, M_PI * disc.radius * disc.radius, 0.5);
        EXPECT_EQ(image[static_cast<int>(disc.y) * 64 + static_cast<int>(disc.x)], disc.brightness);
        EXPECT_EQ(image[0], 0);
    }
}

TEST(BallImage, BlurKeepsTheCentreAndNoiseFollowsTheSeed) {
    const BallDisc disc{30.25, 21.5, 5.0, 200.0};
    const std::vector<std::uint8_t> sharp = SyntheticScene::RenderBallImage({disc}, Small());
    const std::vector<std::uint8_t> blurred = SyntheticScene::RenderBallImage({disc}, Small(1.2));
    double x, y, total, sharpTotal;
    Moments(blurred, 64, x, y, total);
    Moments(sharp, 64, x, y, sharpTotal);
    // The call for the sharp image overwrote x and y, so the blurred image is measured last.
    Moments(blurred, 64, x, y, total);
    EXPECT_NEAR(x, disc.x, 0.02);
    EXPECT_NEAR(y, disc.y, 0.02);
    // The disc lies far enough from the borders for the blur to lose nothing noticeable over them.
    EXPECT_NEAR(total, sharpTotal, sharpTotal * 0.01);
    EXPECT_LT(blurred[21 * 64 + 35], sharp[21 * 64 + 35]);  // the edge spread out

    BallImageOptions noisy = Small(0.0, 3.0);
    const std::vector<std::uint8_t> a = SyntheticScene::RenderBallImage({disc}, noisy);
    const std::vector<std::uint8_t> b = SyntheticScene::RenderBallImage({disc}, noisy);
    noisy.seed = 2;
    const std::vector<std::uint8_t> c = SyntheticScene::RenderBallImage({disc}, noisy);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(BallImage, DrawnDiscMixesWithTheImageAndStaysInside) {
    std::vector<std::uint8_t> image(64 * 48, 100);
    // Mostly outside the image: only its inside part is drawn.
    SyntheticScene::DrawBallDisc(image.data(), 64, 48, {62.0, 1.0, 4.0, 0.0});
    // The disc reaches from column 58 to 66 and from row -3 to 5, past the right and upper
    // borders. Its brightness of zero shows that it replaces the grey of 100 and does not add to
    // it.
    EXPECT_EQ(image[1 * 64 + 62], 0);
    EXPECT_EQ(image[20 * 64 + 20], 100);
    // A pixel half covered by the edge is half way between.
    std::vector<std::uint8_t> half(64 * 48, 100);
    SyntheticScene::DrawBallDisc(half.data(), 64, 48, {20.0, 20.0, 5.0, 200.0});
    // Pixel 25 spans 24.5 to 25.5 and the edge lies at 25, so half of 200 and half of 100 make
    // 150.
    EXPECT_NEAR(half[20 * 64 + 25], 150, 4);
}

}  // namespace
