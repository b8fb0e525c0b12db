/*
 * Checks circle detection on synthetic 8-bit grey images whose disc positions are known, so that
 * results can be compared to a fraction of a pixel. A test renders an image, makes a finder with
 * edited settings, runs FindCircles and then copies the outcome out through ReadResults.
 * FindCircles also draws into the image it is given, so a test that searches twice renders the
 * image again in between. Most discs lie near (180, 240), which the default search window covers;
 * tests that place them elsewhere switch the window off. The last tests call the point-spread and
 * edge-detector helpers directly and read back the log file.
 */
#include "modules/balltracker/BallFinder.h"

#include "core/cPersistentSettings.h"
#include "tests/app/AppTestEnvironment.h"
#include "tools/synthetic_scene/BallImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using BallTracker::BallFinder;
using BallTracker::BallFinderResults;
using BallTracker::BallFinderSettings;
using BallTracker::FoundCircle;
using SyntheticScene::BallDisc;
using SyntheticScene::BallImageOptions;

// The debug log goes to the user's data folder: a temporary one here.
const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A disc is given as x, y, radius and grey value. The default of 16 for supersampling gives graded
// edge pixels, which sub-pixel positions depend on; the "Marker" case passes 1 to get a hard edge.
std::vector<std::uint8_t> Image(const std::vector<BallDisc>& discs, double blur = 0.0, double noise = 0.0,
                                int supersampling = 16) {
    BallImageOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.blurSigma_px = blur;
    options.noiseSigma = noise;
    options.supersampling = supersampling;
    return SyntheticScene::RenderBallImage(discs, options);
}

// A bright rectangle (x0, y0 inclusive, x1, y1 exclusive) on black.
std::vector<std::uint8_t> Rectangle(int x0, int y0, int x1, int y1, std::uint8_t value = 200) {
    std::vector<std::uint8_t> image(kWidth * kHeight, 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) image[y * kWidth + x] = value;
    return image;
}

std::unique_ptr<BallFinder> Finder(const std::function<void(BallFinderSettings&)>& edit = {}) {
    auto finder = std::make_unique<BallFinder>();
    // The fixed seed makes random choices repeat from run to run. An empty edit is skipped,
    // because calling an empty std::function throws.
    finder->SeedRandom(2024);
    if (edit) finder->EditSettings(edit);
    return finder;
}

BallFinderResults Results(const BallFinder& finder) {
    // The copy is made inside the callback, so no reference to the finder's own results is used
    // after ReadResults returns.
    auto copy = std::make_unique<BallFinderResults>();
    finder.ReadResults([&](const BallFinderResults& r) { *copy = r; });
    return *copy;
}

// Lists the reasons in the order they were recorded. An empty list means that nothing was turned
// down with a mark.
std::vector<int> Reasons(const BallFinder& finder) {
    std::vector<int> reasons;
    finder.ReadResults([&](const BallFinderResults& r) {
        for (int i = 0; i < r.rejectionCount; ++i) reasons.push_back(r.rejections[i].reason);
    });
    return reasons;
}

// ---- finding discs ----

struct DiscCase {
    const char* name;
    std::vector<BallDisc> discs;
    double blur;
    double noise;
    // Applies to the centre in x and y; the radius is allowed twice as much.
    double tolerance_px;
};

class FindDiscs : public testing::TestWithParam<DiscCase> {};

TEST_P(FindDiscs, DefaultFinderFindsEachDiscWithinAFractionOfAPixel) {
    const DiscCase& c = GetParam();
    std::vector<std::uint8_t> image = Image(c.discs, c.blur, c.noise);
    auto finder = Finder();
    const FoundCircle* circles = nullptr;
    const int count = finder->FindCircles(image.data(), kWidth, kHeight, 8, &circles);
    // Must be an assertion that stops the test: every case has at least one disc, so past this
    // line the search below has a circle to return and best can be dereferenced.
    ASSERT_EQ(count, static_cast<int>(c.discs.size()));
    for (const BallDisc& disc : c.discs) {
        // Matches each disc to the nearest circle, so the order in which the finder reports them
        // does not matter.
        const FoundCircle* best = std::min_element(circles, circles + count, [&](const FoundCircle& a, const FoundCircle& b) {
            return std::hypot(a.x - disc.x, a.y - disc.y) < std::hypot(b.x - disc.x, b.y - disc.y);
        });
        EXPECT_NEAR(best->x, disc.x, c.tolerance_px) << disc.x << "," << disc.y;
        EXPECT_NEAR(best->y, disc.y, c.tolerance_px) << disc.x << "," << disc.y;
        EXPECT_NEAR(best->radius, disc.radius, 2 * c.tolerance_px);
    }
    // A found disc must not leave a rejection mark as well, from a second contour for instance.
    EXPECT_TRUE(Reasons(*finder).empty());
}

// The close pair has centres about 28.7 pixels apart, which leaves some 18.7 pixels of black
// between the discs. Noise widens the tolerance to 0.25, and so to 0.5 for the radius.
INSTANTIATE_TEST_SUITE_P(
    Images, FindDiscs,
    testing::Values(DiscCase{"UniformDisc", {{180.0, 240.0, 5.0, 200.0}}, 0.0, 0.0, 0.15},
                    DiscCase{"SubPixelCentre", {{171.37, 236.81, 5.0, 200.0}}, 0.0, 0.0, 0.15},
                    DiscCase{"LargerDisc", {{185.6, 244.2, 8.0, 200.0}}, 0.0, 0.0, 0.15},
                    DiscCase{"Blurred", {{178.25, 241.6, 6.0, 220.0}}, 1.0, 0.0, 0.15},
                    DiscCase{"BlurredAndNoisy", {{182.7, 238.3, 6.0, 220.0}}, 0.8, 2.0, 0.25},
                    DiscCase{"ClosePair", {{165.4, 240.2, 5.0, 200.0}, {194.1, 241.7, 5.0, 200.0}}, 0.0, 0.0, 0.15}),
    [](const testing::TestParamInfo<DiscCase>& info) { return info.param.name; });

TEST(BallFinder, FindsTheSameDiscWithRansac) {
    std::vector<std::uint8_t> image = Image({{176.3, 243.9, 6.0, 200.0}});
    auto finder = Finder([](BallFinderSettings& s) { s.useRansac = 1; });
    const FoundCircle* circles = nullptr;
    ASSERT_EQ(finder->FindCircles(image.data(), kWidth, kHeight, 8, &circles), 1);
    EXPECT_NEAR(circles[0].x, 176.3, 0.15);
    EXPECT_NEAR(circles[0].y, 243.9, 0.15);
    EXPECT_NEAR(circles[0].radius, 6.0, 0.3);
    const BallFinderResults results = Results(*finder);
    // circleCandidate leads from a circle back to the candidate it was fitted to, which holds the
    // counts of edge points and inliers.
    const BallTracker::BallCandidate& candidate = results.candidates[results.circleCandidate[0]];
    EXPECT_GE(candidate.inlierCount, 8);
    EXPECT_LE(candidate.inlierCount, candidate.pointCount);
}

// ---- rejections ----

struct RejectCase {
    const char* name;
    // A function rather than a finished image, so that each image is rendered only when its own
    // test runs.
    std::function<std::vector<std::uint8_t>()> image;
    std::function<void(BallFinderSettings&)> settings;
    int reason;
};

class Rejections : public testing::TestWithParam<RejectCase> {};

TEST_P(Rejections, CraftedImageIsTurnedDownForItsReason) {
    const RejectCase& c = GetParam();
    std::vector<std::uint8_t> image = c.image();
    auto finder = Finder(c.settings);
    EXPECT_EQ(finder->FindCircles(image.data(), kWidth, kHeight, 8, nullptr), 0);
    const std::vector<int> reasons = Reasons(*finder);
    // Asks only that the expected reason is among those recorded; an image may be turned down for
    // others too.
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), c.reason), reasons.end())
        << "expected " << BallTracker::RejectReasonLabel(c.reason) << ", got " << testing::PrintToString(reasons);
}

// Each image or setting aims at one check. "Small" has an area of about 79 against a minimum of
// 200. The bar expected as kRejectTall is 26 pixels in x and 6 in y, and the one for kRejectWide
// is 6 by 26. "Aspect" shortens the long side to 16, a ratio of about 2.7. "Marker" has the size
// and place of a disc that is found at grey 200, but at 255 and with a hard edge. "CircleSpread"
// keeps only the upper points, which leaves both lower quadrants empty.
INSTANTIATE_TEST_SUITE_P(
    Reasons, Rejections,
    testing::Values(
        RejectCase{"Large", [] { return Image({{180, 240, 12, 200}}); }, {}, BallTracker::kRejectLarge},
        RejectCase{"Small", [] { return Image({{180, 240, 5, 200}}); },
                   [](BallFinderSettings& s) { s.minContourArea = 200; }, BallTracker::kRejectSmall},
        RejectCase{"Tall", [] { return Rectangle(165, 236, 191, 242); }, {}, BallTracker::kRejectTall},
        RejectCase{"Wide", [] { return Rectangle(175, 226, 181, 252); }, {}, BallTracker::kRejectWide},
        RejectCase{"Aspect", [] { return Rectangle(175, 232, 181, 248); }, {}, BallTracker::kRejectAspect},
        RejectCase{"Merged",
                   [] {
                       std::vector<std::uint8_t> image = Image({{180, 240, 9, 200}});
                       // Cuts a black hole out of the disc, off centre by 3 pixels. It ends at x =
                       // 187 and the disc at 189, so a closed ring remains, only 2 pixels thick on
                       // its right side.
                       SyntheticScene::DrawBallDisc(image.data(), kWidth, kHeight, {183, 240, 4, 0});
                       return image;
                   },
                   {}, BallTracker::kRejectMerged},
        RejectCase{"Marker", [] { return Image({{180, 240, 5, 255}}, 0.0, 0.0, 1); }, {}, BallTracker::kRejectMarker},
        RejectCase{"CircleRadius", [] { return Image({{180, 240, 5, 200}}); },
                   [](BallFinderSettings& s) { s.maxCircleRadius = 4; }, BallTracker::kRejectCircleRadius},
        RejectCase{"CircleRms", [] { return Image({{180, 240, 6, 200}}, 0.8, 3.0); },
                   [](BallFinderSettings& s) { s.circleRmsThreshold = 0.001; }, BallTracker::kRejectCircleRms},
        RejectCase{"CircleMinPoints", [] { return Image({{180.3, 240.2, 1.9, 200}}); },
                   [](BallFinderSettings& s) {
                       // The area and radius minimums are lowered so that this tiny disc gets as
                       // far as the circle stage. There the upper half of its few edge points is
                       // too little for a fit.
                       s.minContourArea = 0;
                       s.minCircleRadius = 0.5;
                       s.topHalfPointsOnly = 1;
                   },
                   BallTracker::kRejectCircleMinPoints},
        RejectCase{"CircleSpread", [] { return Image({{180.3, 240.2, 6, 200}}); },
                   [](BallFinderSettings& s) { s.topHalfPointsOnly = 1; }, BallTracker::kRejectCircleSpread}),
    [](const testing::TestParamInfo<RejectCase>& info) { return info.param.name; });

TEST(BallFinder, RejectionMarksStandInFullImagePixels) {
    std::vector<std::uint8_t> image = Image({{180, 240, 12, 200}});
    auto finder = Finder();
    finder->FindCircles(image.data(), kWidth, kHeight, 8, nullptr);
    const BallFinderResults results = Results(*finder);
    ASSERT_EQ(results.rejectionCount, 1);
    // The finder works inside its search window, so the window's offset must have been added back
    // for the mark to land on the disc.
    EXPECT_NEAR(results.rejections[0].x, 180.0, 1.0);
    EXPECT_NEAR(results.rejections[0].y, 240.0, 1.0);
    EXPECT_STREQ(BallTracker::RejectReasonLabel(results.rejections[0].reason), "Large");
}

TEST(BallFinder, ContourOfMoreThanAHundredPointsIsSkippedWithoutAMark) {
    std::vector<std::uint8_t> image = Image({{180, 240, 20, 200}});
    // The disc's area is about 1257, so the raised limit keeps it from being rejected as too
    // large. Its outline of roughly 126 pixels then runs into the limit on points instead.
    auto finder = Finder([](BallFinderSettings& s) { s.maxContourArea = 5000; });
    EXPECT_EQ(finder->FindCircles(image.data(), kWidth, kHeight, 8, nullptr), 0);
    const BallFinderResults results = Results(*finder);
    EXPECT_EQ(results.rejectionCount, 0);
    EXPECT_EQ(results.candidateCount, 0);
}

// ---- the search window ----

TEST(BallFinder, WindowIsClampedToTheFrameAndTheSettingsShowIt) {
    std::vector<std::uint8_t> image = Image({});
    auto finder = Finder([](BallFinderSettings& s) {
        s.roiLeft = 630;
        s.roiTop = -5;
    });
    finder->FindCircles(image.data(), kWidth, kHeight, 8, nullptr);
    // Read back after the call, because FindCircles writes the clamped window into the settings.
    const BallFinderSettings s = finder->Settings();
    // The left edge is held at 620 so that 20 columns remain, and the width is then cut to 640 -
    // 620 = 20. At the top, -5 becomes 0 and the height keeps its 100.
    EXPECT_EQ(s.roiLeft, 620);
    EXPECT_EQ(s.roiWidth, 20);
    EXPECT_EQ(s.roiTop, 0);
    EXPECT_EQ(s.roiHeight, 100);
    // The window's outline is drawn into the image at the clamped place.
    EXPECT_EQ(image[0 * kWidth + 625], 255);
    EXPECT_EQ(image[50 * kWidth + 620], 255);
    // One column left of the outline, so the drawing must not spill out of the window.
    EXPECT_EQ(image[50 * kWidth + 619], 0);
}

TEST(BallFinder, WholeFrameWithoutAWindowGivesPlainImageCoordinates) {
    std::vector<std::uint8_t> image = Image({{401.3, 52.6, 5.0, 200.0}});
    // A width of zero means no window, and the whole frame is searched. The disc lies far from the
    // place the other tests use.
    auto finder = Finder([](BallFinderSettings& s) { s.roiWidth = 0; });
    const FoundCircle* circles = nullptr;
    ASSERT_EQ(finder->FindCircles(image.data(), kWidth, kHeight, 8, &circles), 1);
    EXPECT_NEAR(circles[0].x, 401.3, 0.15);
    EXPECT_NEAR(circles[0].y, 52.6, 0.15);
    const BallFinderResults results = Results(*finder);
    EXPECT_EQ(results.windowLeft, 0);
    EXPECT_EQ(results.windowTop, 0);
}

TEST(BallFinder, ImagesAreMadeAgainWhenTheFrameGrowsInHeight) {
    auto finder = Finder([](BallFinderSettings& s) { s.roiWidth = 0; });
    std::vector<std::uint8_t> small = Image({{100, 100, 5, 200}});
    // Only the first 200 rows of the image are passed. The finder sees a 640 x 200 frame, and its
    // working images are made for that size.
    ASSERT_EQ(finder->FindCircles(small.data(), kWidth, 200, 8, nullptr), 1);
    // Same width, taller: a disc below the first frame's height is found.
    BallImageOptions options;
    options.width = kWidth;
    options.height = 700;
    std::vector<std::uint8_t> tall = SyntheticScene::RenderBallImage({{300.4, 650.2, 5, 200}}, options);
    const FoundCircle* circles = nullptr;
    // The width is unchanged, so a size check on width alone would keep images of 200 rows, and
    // the disc at row 650 would be out of reach.
    ASSERT_EQ(finder->FindCircles(tall.data(), kWidth, 700, 8, &circles), 1);
    EXPECT_NEAR(circles[0].y, 650.2, 0.15);
}

// ---- detector and circle-stage switches ----

TEST(BallFinder, EvenApertureIsRefusedBySubpixelDetector) {
    std::vector<std::uint8_t> image = Image({{180.5, 240.5, 5.0, 200.0}});
    auto finder = Finder([](BallFinderSettings& s) { s.param3 = 4; });
    // The refusal ends the frame quietly: the result is no circles and no candidates, although the
    // disc itself is an ordinary one.
    EXPECT_EQ(finder->FindCircles(image.data(), kWidth, kHeight, 8, nullptr), 0);
    const BallFinderResults results = Results(*finder);
    EXPECT_EQ(results.candidateCount, 0);
    EXPECT_EQ(results.circleCount, 0);
}

TEST(BallFinder, TopHalfRuleKeepsTheUpperHalfOfTheEdgePoints) {
    const std::vector<BallDisc> disc = {{180.3, 240.2, 6.0, 200.0}};
    std::vector<std::uint8_t> image = Image(disc);
    auto all = Finder([](BallFinderSettings& s) { s.enableCircleFinder = 0; });
    all->FindCircles(image.data(), kWidth, kHeight, 8, nullptr);
    const BallFinderResults every = Results(*all);

    // The first search has drawn into the image, so the second finder gets a fresh one with the
    // same edge.
    image = Image(disc);
    auto upper = Finder([](BallFinderSettings& s) {
        s.enableCircleFinder = 0;
        s.topHalfPointsOnly = 1;
    });
    upper->FindCircles(image.data(), kWidth, kHeight, 8, nullptr);
    const BallFinderResults half = Results(*upper);

    ASSERT_EQ(every.candidateCount, 1);
    ASSERT_EQ(half.candidateCount, 1);
    const BallTracker::BallCandidate& a = every.candidates[0];
    const BallTracker::BallCandidate& b = half.candidates[0];
    ASSERT_LT(a.pointCount, 100);
    // Integer division, so an odd count drops the middle point: 31 points would leave 15.
    EXPECT_EQ(b.pointCount, a.pointCount / 2);
    std::vector<double> ys;
    for (int i = 0; i < a.pointCount; ++i) ys.push_back(a.points[i].y);
    std::sort(ys.begin(), ys.end());
    // Image rows grow downwards, so the upper half has the smallest y. Comparing with the last y
    // that belongs to the half allows for points that share a row, whichever of them were kept.
    for (int i = 0; i < b.pointCount; ++i) EXPECT_LE(b.points[i].y, ys[b.pointCount - 1]);
}

TEST(BallFinder, CircleFinderOffStillRecordsCandidatesAndContourRejections) {
    std::vector<std::uint8_t> image = Image({{160, 240, 5, 200}, {200, 240, 12, 200}});
    auto finder = Finder([](BallFinderSettings& s) { s.enableCircleFinder = 0; });
    EXPECT_EQ(finder->FindCircles(image.data(), kWidth, kHeight, 8, nullptr), 0);
    const BallFinderResults results = Results(*finder);
    // The disc of radius 5 becomes a candidate and the one of radius 12 is turned down by its
    // contour, so both happen ahead of the circle stage that is switched off.
    EXPECT_EQ(results.candidateCount, 1);
    EXPECT_EQ(results.circleCount, 0);
    EXPECT_EQ(Reasons(*finder), std::vector<int>{BallTracker::kRejectLarge});
}

TEST(BallFinder, FailingImageOperationCountsAndTheCallGoesOn) {
    std::vector<std::uint8_t> image = Image({{180, 240, 5, 200}});
    // The adaptive threshold takes only odd block sizes, and the default
    // Param1 (200) is even.
    auto finder = Finder([](BallFinderSettings& s) { s.detectorMode = 2; });
    EXPECT_EQ(finder->FindCircles(image.data(), kWidth, kHeight, 8, nullptr), 0);
    EXPECT_EQ(finder->FailureCount(), 1);
    EXPECT_EQ(finder->LastFailureMessage(), BallFinder::kFailureMessage);
    // The copy back still runs: the window shows the edge image the failed
    // threshold left untouched (still empty), so the disc is gone.
    EXPECT_EQ(image[240 * kWidth + 180], 0);
    // The next frame runs again.
    finder->EditSettings([](BallFinderSettings& s) { s.detectorMode = 0; });
    // The failed frame has wiped the disc from the image, so it has to be rendered again.
    image = Image({{180, 240, 5, 200}});
    EXPECT_EQ(finder->FindCircles(image.data(), kWidth, kHeight, 8, nullptr), 1);
    // A frame that succeeds neither adds to the failure count nor resets it.
    EXPECT_EQ(finder->FailureCount(), 1);
}

TEST(BallFinder, CopyTakesEverySettingButTheLogSwitch) {
    BallFinder source;
    source.EditSettings([](BallFinderSettings& s) {
        s.maxCircleRadius = 20;
        s.drawContours = 1;
        s.logOutputs = 1;
        s.roiLeft = 17;
    });
    // Serial and placement flag are set away from the values a new finder has, -1 and true, so the
    // checks below would notice if the copy took them over.
    source.SetCameraSerial(999);
    source.SetPlacementPending(false);
    BallFinder copy(source);
    const BallFinderSettings s = copy.Settings();
    EXPECT_EQ(s.maxCircleRadius, 20);
    EXPECT_EQ(s.drawContours, 1);
    EXPECT_EQ(s.roiLeft, 17);
    // LogPath is static, so a copy that kept logging on would write to the same file as its
    // source.
    EXPECT_EQ(s.logOutputs, 0);
    EXPECT_EQ(copy.CameraSerial(), -1);
    EXPECT_TRUE(copy.PlacementPending());
}

// ---- helpers ----

TEST(CheckPointSpread, PassesWithAtMostOneEmptyQuadrant) {
    // These fill three of the four quadrants about (0, 0) and leave one empty, which still passes.
    // The next set leaves two empty and fails.
    const BallTracker::BallPoint three[] = {{1, 1}, {-1, 1}, {-1, -1}};
    const BallTracker::BallPoint two[] = {{1, 1}, {-1, 1}};
    const BallTracker::BallPoint onAxis[] = {{0, 0}, {1, 1}, {-1, 1}};  // (0, 0) counts as not greater
    // Called without its namespace: the compiler finds the function through the namespace of
    // BallPoint, the type of its argument. The point (0, 0) in the last set counts for the
    // quadrant that is not greater in x or y, so again only one is empty.
    EXPECT_TRUE(CheckPointSpread(three, 3, 0, 0));
    EXPECT_FALSE(CheckPointSpread(two, 2, 0, 0));
    EXPECT_TRUE(CheckPointSpread(onAxis, 3, 0, 0));
}

TEST(SubpixelCanny, RefusesMismatchedImagesAndBadApertures) {
    // The outputs are filled with 7, a value that an untouched image keeps. This shows that a
    // refused call returns before it writes anything.
    cv::Mat window(20, 20, CV_8UC1, cv::Scalar(0)), edges(20, 20, CV_8UC1, cv::Scalar(7));
    cv::Mat smaller(10, 20, CV_8UC1, cv::Scalar(7));
    std::vector<BallTracker::BallPoint> points;
    BallTracker::SubpixelCannyWork work;
    // Covers even sizes, one that is too small and one that is too large; the calls elsewhere in
    // these tests use 3.
    for (int aperture : {1, 2, 4, 9})
        EXPECT_FALSE(BallTracker::SubpixelCanny(window, edges, 10, 20, aperture, points, work)) << aperture;
    EXPECT_FALSE(BallTracker::SubpixelCanny(window, smaller, 10, 20, 3, points, work));
    EXPECT_EQ(edges.at<std::uint8_t>(5, 5), 7);
    EXPECT_TRUE(points.empty());
    cv::Mat empty;
    bool sizeError = false;
    EXPECT_FALSE(BallTracker::SubpixelCanny(empty, empty, 10, 20, 3, points, work, &sizeError));
}

TEST(SubpixelCanny, VerticalEdgePointsLieOnTheEdge) {
    // A step between columns 9 and 10 softened over one pixel: value 100 at
    // column 10 puts the edge at 9.5 + a little.
    cv::Mat window(20, 20, CV_8UC1, cv::Scalar(0));
    // Columns 0 to 9 stay at 0, column 10 gets 100 and the rest 200, the same in every row.
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 20; ++x) window.at<std::uint8_t>(y, x) = x == 10 ? 100 : 200;
    cv::Mat edges(20, 20, CV_8UC1);
    std::vector<BallTracker::BallPoint> points;
    BallTracker::SubpixelCannyWork work;
    ASSERT_TRUE(BallTracker::SubpixelCanny(window, edges, 100, 300, 3, points, work));
    ASSERT_FALSE(points.empty());
    for (const BallTracker::BallPoint& p : points) {
        EXPECT_NEAR(p.x, 10.0, 0.5);
        // The outermost rows, 0 and 19, give no points.
        EXPECT_GE(p.y, 1.0);
        EXPECT_LE(p.y, 18.0);
        EXPECT_EQ(p.y, std::floor(p.y));  // a vertical edge moves points in x only
    }
    // The edge image was created without a fill value, so this zero far from the step has to come
    // from the detector itself.
    EXPECT_EQ(edges.at<std::uint8_t>(5, 0), 0);
}

TEST(BallFinder, LogOutputsWritesEdgeAndSubpixelPointsOfEveryFrame) {
    // Creates the folder up front, so that the log file can be opened in it.
    std::filesystem::create_directories(Core::cPersistentSettings::Instance()->FolderPath());
    EXPECT_EQ(BallFinder::LogPath(), Core::cPersistentSettings::Instance()->FolderPath() + "/circletracker.log");
    {
        // The finder lives only in this inner block and is destroyed before the file is read, so
        // nothing it wrote is still waiting in a buffer.
        auto finder = Finder([](BallFinderSettings& s) { s.logOutputs = 1; });
        for (int frame = 0; frame < 2; ++frame) {
            std::vector<std::uint8_t> image = Image({{180.3, 240.2, 5.0, 200.0}});
            finder->FindCircles(image.data(), kWidth, kHeight, 8, nullptr);
        }
    }
    std::ifstream file(BallFinder::LogPath());
    std::stringstream text;
    text << file.rdbuf();
    const std::string log = text.str();
    // Two frames, each with both sections; edge rows and columns relative to
    // the window (the disc's edge lies about 45 to 55 pixels into it).
    EXPECT_EQ(log.rfind("[canny output]\ny\tx\n", 0), 0u);
    std::size_t sections = 0;
    // Counts the headings by searching again from one character past the last hit. Two of them
    // show that the second frame was appended and did not replace the first.
    for (std::size_t at = log.find("[subpixel output]"); at != std::string::npos; at = log.find("[subpixel output]", at + 1))
        ++sections;
    EXPECT_EQ(sections, 2u);
    // Looks for a row that begins with 50, about the height of the disc's centre inside the
    // window, where its left and right edges lie.
    EXPECT_NE(log.find("\n50\t"), std::string::npos);
    EXPECT_NE(log.find("count : "), std::string::npos);
}

}  // namespace
