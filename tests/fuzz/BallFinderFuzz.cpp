// libFuzzer target: the ball finder on arbitrary 8-bit images with arbitrary
// settings.
//
// Input: 24 bytes of settings (window, pre-filters, detector and its
// parameters, contour and circle tests, RANSAC, drawing), then the image's
// width and height (one byte each, 1 to 256 pixels), then its pixels (missing
// ones are 0). Every call must return a count within the circle list with
// every circle inside the image, and must stay inside the image's buffer.

#include "modules/balltracker/BallFinder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kSettingBytes = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < kSettingBytes + 2) return 0;
    const std::uint8_t* s = bytes;
    const int width = bytes[kSettingBytes] + 1;
    const int height = bytes[kSettingBytes + 1] + 1;
    // An exact-size buffer, so that the sanitizer sees every read past it.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height, 0);
    const std::size_t given = std::min(image.size(), size - kSettingBytes - 2);
    if (given > 0) std::memcpy(image.data(), bytes + kSettingBytes + 2, given);

    BallTracker::BallFinder finder;
    finder.SeedRandom(1);
    finder.EditSettings([&](BallTracker::BallFinderSettings& f) {
        f.roiLeft = static_cast<std::int8_t>(s[0]) * 2;
        f.roiTop = static_cast<std::int8_t>(s[1]) * 2;
        f.roiWidth = static_cast<std::int8_t>(s[2]) * 2;
        f.roiHeight = static_cast<std::int8_t>(s[3]) * 2;
        f.noiseReducer = s[4] & 1;
        f.autoGain = (s[4] >> 1) & 1;
        f.customFilter = (s[4] >> 2) & 1;
        f.enableSubpixel = (s[4] >> 3) & 1;
        f.topHalfPointsOnly = (s[4] >> 4) & 1;
        f.gradientFilter = (s[4] >> 5) & 1;
        f.enableCircleFinder = (s[4] >> 6) & 1;
        f.useRansac = (s[4] >> 7) & 1;
        f.noiseReducerWeight = s[5] % 101;
        f.customOperation = s[6] % 9;
        f.customSetting = s[7] % 4;  // iterations of the custom filters: kept small
        f.detectorMode = s[8] % 4;
        f.param1 = static_cast<std::int8_t>(s[9]) * 4.0;
        f.param2 = static_cast<std::int8_t>(s[10]) * 4.0;
        f.param3 = s[11] % 9;
        f.maxContourArea = s[12] * 4.0;
        f.minContourArea = s[13];
        f.contourCenterDistanceMinimum = s[14] / 8.0;
        f.minCircleRadius = s[15] / 8.0;
        f.maxCircleRadius = s[16] / 4.0;
        f.circleRmsThreshold = s[17] / 64.0;
        f.ransacIterations = s[18] % 40;
        f.ransacInlierThreshold = s[19] / 64.0;
        f.ransacConsensusThreshold = s[20] / 255.0;
        f.drawContours = s[21] & 1;
        f.drawEllipses = (s[21] >> 1) & 1;
    });

    // Twice, so that the temporal filters run on their seeded state too.
    for (int pass = 0; pass < 2; ++pass) {
        const BallTracker::FoundCircle* circles = nullptr;
        const int count = finder.FindCircles(image.data(), width, height, 8, &circles);
        if (count < 0 || count > BallTracker::kMaxCircles) std::abort();
        for (int i = 0; i < count; ++i)
            if (!(circles[i].x >= -1.0 && circles[i].x <= width + 1.0 && circles[i].y >= -1.0 &&
                  circles[i].y <= height + 1.0))
                std::abort();
    }
    return 0;
}
