#pragma once

// Grey images of balls as a camera sees them: uniform bright discs with an
// exactly anti-aliased edge (each pixel holds the disc's area in it), then an
// optional Gaussian blur and Gaussian pixel noise. Pixel (i, j) has its centre
// at (i, j), so a disc centred on (10.25, 7.5) is centred there in the
// finders' pixel coordinates.
//
// Part of the synthetic scene; test and benchmark infrastructure only.

#include <cstdint>
#include <vector>

namespace SyntheticScene {

struct BallDisc {
    double x = 0.0;  // centre, pixels
    double y = 0.0;
    double radius = 5.0;
    double brightness = 200.0;  // inside the disc, 0..255
};

struct BallImageOptions {
    int width = 640;
    int height = 480;
    double background = 0.0;
    double blurSigma_px = 0.0;  // 0: no blur
    double noiseSigma = 0.0;    // grey levels; 0: no noise
    std::uint64_t seed = 1;
    int supersampling = 16;     // samples per pixel side for the edge
};

// The width x height image (row-major, one byte per pixel) of the discs over
// the background; overlapping discs take the brighter value.
std::vector<std::uint8_t> RenderBallImage(const std::vector<BallDisc>& discs,
                                          const BallImageOptions& options);

// Draws one disc into an existing image (no blur, no noise): every pixel
// becomes the mix of its value and the disc's brightness by the disc's
// coverage of it.
// The pixels DrawBallDisc may change: columns x0..x1 and rows y0..y1 (empty
// when x0 > x1 or y0 > y1).
void BallDiscBounds(int width, int height, const BallDisc& disc, int& x0, int& x1, int& y0, int& y1);

void DrawBallDisc(std::uint8_t* image, int width, int height, const BallDisc& disc,
                  int supersampling = 16);

}  // namespace SyntheticScene
