/*
 * Rasterises discs into 8-bit grey images. Both entry points visit the pixels a disc touches
 * through one shared loop, which clips a bounding box and passes on each pixel's coverage.
 * Rendering a whole image works in doubles through discs, then blur, then noise, and rounds once
 * at the end. Drawing into an existing image blends and rounds in place.
 */
#include "tools/synthetic_scene/BallImage.h"

#include "tools/synthetic_scene/SyntheticScene.h"

#include <algorithm>
#include <cmath>

namespace SyntheticScene {

void BallDiscBounds(int width, int height, const BallDisc& disc, int& x0, int& x1, int& y0, int& y1) {
    // The one-pixel margin exceeds the 0.75 that Coverage looks beyond the radius, so no touched
    // pixel is lost. For x = 10.25 and radius 5 the columns are 4 to 17. A disc wholly off the
    // image gives an empty range.
    x0 = std::max(0, static_cast<int>(std::floor(disc.x - disc.radius - 1)));
    x1 = std::min(width - 1, static_cast<int>(std::ceil(disc.x + disc.radius + 1)));
    y0 = std::max(0, static_cast<int>(std::floor(disc.y - disc.radius - 1)));
    y1 = std::min(height - 1, static_cast<int>(std::ceil(disc.y + disc.radius + 1)));
}

namespace {

// The fraction of pixel (i, j) inside the disc, by sampling its area on an
// n x n grid (exact 0 or 1 away from the edge).
double Coverage(const BallDisc& disc, int i, int j, int n) {
    const double dx = i - disc.x, dy = j - disc.y;
    // A pixel's corner lies at most 0.707 from its centre, so beyond 0.75 either side of the edge
    // the pixel is wholly outside or inside and needs no sampling.
    const double far = disc.radius + 0.75, near = disc.radius - 0.75;
    const double d2 = dx * dx + dy * dy;
    if (d2 >= far * far) return 0.0;
    // Without the sign test, a radius below 0.75 would give a negative near whose square could
    // pass as full coverage.
    if (near > 0.0 && d2 <= near * near) return 1.0;
    int inside = 0;
    const double r2 = disc.radius * disc.radius;
    for (int a = 0; a < n; ++a) {
        // Samples sit at the middles of the grid cells: for n = 2, at -0.25 and +0.25 from the
        // pixel centre.
        const double sy = dy - 0.5 + (a + 0.5) / n;
        for (int b = 0; b < n; ++b) {
            const double sx = dx - 0.5 + (b + 0.5) / n;
            if (sx * sx + sy * sy <= r2) ++inside;
        }
    }
    return static_cast<double>(inside) / (n * n);
}

void ForEachCoveredPixel(int width, int height, const BallDisc& disc, int n,
                         const auto& visit) {
    int x0, x1, y0, y1;
    BallDiscBounds(width, height, disc, x0, x1, y0, y1);
    for (int j = y0; j <= y1; ++j)
        for (int i = x0; i <= x1; ++i) {
            const double c = Coverage(disc, i, j, n);
            if (c > 0.0) visit(i, j, c);
        }
}

std::vector<double> GaussianKernel(double sigma) {
    const int half = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<double> kernel(static_cast<std::size_t>(2 * half + 1));
    double sum = 0.0;
    for (int k = -half; k <= half; ++k) {
        kernel[static_cast<std::size_t>(k + half)] = std::exp(-0.5 * k * k / (sigma * sigma));
        sum += kernel[static_cast<std::size_t>(k + half)];
    }
    // Weights summing to 1 keep uniform areas at their level despite the cut at three sigma.
    for (double& value : kernel) value /= sum;
    return kernel;
}

// Separable blur with the border pixels repeated.
void Blur(std::vector<double>& image, int width, int height, double sigma) {
    const std::vector<double> kernel = GaussianKernel(sigma);
    const int half = static_cast<int>(kernel.size() / 2);
    // The second pass needs the finished rows of the first; writing in place would feed blurred
    // pixels back into the sums.
    std::vector<double> pass(image.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0.0;
            for (int k = -half; k <= half; ++k) {
                const int xx = std::clamp(x + k, 0, width - 1);
                sum += kernel[static_cast<std::size_t>(k + half)] * image[static_cast<std::size_t>(y * width + xx)];
            }
            pass[static_cast<std::size_t>(y * width + x)] = sum;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0.0;
            for (int k = -half; k <= half; ++k) {
                const int yy = std::clamp(y + k, 0, height - 1);
                sum += kernel[static_cast<std::size_t>(k + half)] * pass[static_cast<std::size_t>(yy * width + x)];
            }
            image[static_cast<std::size_t>(y * width + x)] = sum;
        }
}

std::uint8_t ToByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

std::vector<std::uint8_t> RenderBallImage(const std::vector<BallDisc>& discs,
                                          const BallImageOptions& options) {
    const int width = std::max(0, options.width), height = std::max(0, options.height);
    std::vector<double> image(static_cast<std::size_t>(width) * height, options.background);
    for (const BallDisc& disc : discs)
        ForEachCoveredPixel(width, height, disc, options.supersampling, [&](int i, int j, double c) {
            double& pixel = image[static_cast<std::size_t>(j * width + i)];
            // Taking the maximum makes the result independent of disc order. On background 0, a
            // disc of brightness 200 covering half a pixel gives 100, and a later one giving 50
            // leaves it. A disc darker than the background leaves no trace.
            pixel = std::max(pixel, options.background + c * (disc.brightness - options.background));
        });
    if (options.blurSigma_px > 0.0 && width > 0 && height > 0) Blur(image, width, height, options.blurSigma_px);
    std::vector<std::uint8_t> bytes(image.size());
    Random random(options.seed);
    for (std::size_t k = 0; k < image.size(); ++k) {
        // Noise comes after the blur, so it stays independent from pixel to pixel.
        const double noise = options.noiseSigma > 0.0 ? random.Gaussian(options.noiseSigma) : 0.0;
        bytes[k] = ToByte(image[k] + noise);
    }
    return bytes;
}

void DrawBallDisc(std::uint8_t* image, int width, int height, const BallDisc& disc, int supersampling) {
    ForEachCoveredPixel(width, height, disc, supersampling, [&](int i, int j, double c) {
        std::uint8_t& pixel = image[static_cast<std::size_t>(j) * width + i];
        // Unlike RenderBallImage, this can also darken, and the order of overlapping discs
        // matters: 100 mixed with brightness 200 at coverage 0.25 becomes 125.
        pixel = ToByte(pixel + c * (disc.brightness - pixel));
    });
}

}  // namespace SyntheticScene
