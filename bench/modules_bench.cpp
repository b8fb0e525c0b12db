// The ball finder's FindCircles on a 640 x 480 frame whose 100 x 100 search
// window holds two balls and a marker-sized spot, with and without RANSAC.
// The reference in the same run is OpenCV's Canny plus its contour search on
// the same window: the edge and contour stage that the finder's own sub-pixel
// detector, tests and fits are built around. "ratio" = finder / reference.

#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "modules/balltracker/BallFinder.h"
#include "tools/synthetic_scene/BallImage.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::vector<std::uint8_t> Frame() {
    SyntheticScene::BallImageOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.blurSigma_px = 0.7;
    options.noiseSigma = 1.5;
    return SyntheticScene::RenderBallImage(
        {{160.4, 221.7, 6.0, 210.0}, {197.2, 255.3, 5.0, 190.0}, {150.0, 270.0, 2.0, 255.0}}, options);
}

void FindCircles(benchmark::State& state, bool ransac) {
    TarvexBench::KeepFreedMemory();
    const std::vector<std::uint8_t> source = Frame();
    std::vector<std::uint8_t> image(source.size());
    BallTracker::BallFinder finder;
    finder.SeedRandom(7);
    finder.EditSettings([&](BallTracker::BallFinderSettings& s) { s.useRansac = ransac ? 1 : 0; });
    cv::Mat edges(kHeight, kWidth, CV_8UC1);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    const cv::Rect window(130, 190, 100, 100);

    TarvexBench::SideBySide timer;
    int circles = 0, referenceContours = 0;
    for (auto _ : state) {
        // The finder works in place: every call gets the untouched frame.
        std::memcpy(image.data(), source.data(), source.size());
        timer.Measure([&] { circles += finder.FindCircles(image.data(), kWidth, kHeight, 8, nullptr); });
        std::memcpy(image.data(), source.data(), source.size());
        timer.MeasureReference([&] {
            cv::Mat frame(kHeight, kWidth, CV_8UC1, image.data());
            cv::Canny(frame(window), edges(window), 200, 400, 3);
            cv::findContours(edges(window), contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
            referenceContours += static_cast<int>(contours.size());
        });
        timer.EndIteration(state);
    }
    timer.Report(state);
    // Both balls in every frame; the reference saw their edges too.
    const double iterations = static_cast<double>(state.iterations());
    if (TarvexBench::RequireWork(state, "circles", circles, 2 * iterations))
        TarvexBench::RequireWork(state, "reference contours", referenceContours, 2 * iterations);
}

void BM_FindCircles(benchmark::State& state) { FindCircles(state, false); }
void BM_FindCirclesRansac(benchmark::State& state) { FindCircles(state, true); }

BENCHMARK(BM_FindCircles)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindCirclesRansac)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
