#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PNG image files for tests: golden images kept in the tree, and pictures for
// a person to look at.

namespace TarvexTest {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3, row by row
};

// Writes an 8-bit RGB PNG (rows unfiltered).
bool WritePng(const std::string& path, const RgbImage& image);
// Reads the PNGs that WritePng writes: 8-bit RGB, not interlaced, every row
// unfiltered. False for a missing file or any other form.
bool ReadPng(const std::string& path, RgbImage& image);

}  // namespace TarvexTest
