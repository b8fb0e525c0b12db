/*
 * Finds circles in an 8-bit grey image. FindCircles runs the stages in a fixed order on a search
 * window: PreFilter cleans the pixels, Detect makes an edge image, OpenCV extracts contours,
 * Classify turns them into candidates and FitCandidates fits and checks circles. Results are built
 * in a back buffer and swapped to the front by Publish, while settings, results and the failure
 * text have a lock each. The noise and background averages carry over from image to image until a
 * seeding flag is cleared. The stages work directly in the caller's pixels, so the image comes
 * back filtered and drawn on.
 */
#include "modules/balltracker/BallFinder.h"

#include "core/cPersistentSettings.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace BallTracker {

namespace {

// Contours outside 8 to 100 boundary points are passed over by Classify without a rejection
// record.
constexpr int kMinContourPoints = 8;
constexpr int kMaxContourPoints = 100;
// Side of the second-derivative images made once in the constructor; SharpMarker caps its box to
// this size so that its views fit.
constexpr int kGradientBox = 50;
constexpr int kMinInliers = 8;
// Error reported by FitCircle when no RANSAC iteration produced an accepted circle; a real fit has
// to come in below it to be taken.
constexpr double kNoFitError = 999999.0;

using S = BallFinderSettings;

// Each row sets exactly one of the two member pointers and leaves the other null, so code that
// uses a row must test which one is there. The captions are the lookup keys of
// FindBallFinderSetting, so changing one breaks callers that search for it.
const std::vector<BallFinderSettingInfo> kSettingTable = {
    {"Enabled", &S::enabled, nullptr, false},
    {"Enable Circle Finder", &S::enableCircleFinder, nullptr, false},
    {"ROILeft", &S::roiLeft, nullptr, false},
    {"ROITop", &S::roiTop, nullptr, false},
    {"ROIWidth", &S::roiWidth, nullptr, false},
    {"ROIHeight", &S::roiHeight, nullptr, false},
    {"Noise Reducer", &S::noiseReducer, nullptr, false},
    {"Noise Reducer Weight", &S::noiseReducerWeight, nullptr, false},
    {"Auto Gain", &S::autoGain, nullptr, false},
    {"Custom Filter", &S::customFilter, nullptr, false},
    {"Custom Operation", &S::customOperation, nullptr, false},
    {"Custom Setting", &S::customSetting, nullptr, false},
    {"Detector Mode", &S::detectorMode, nullptr, false},
    {"Param1", nullptr, &S::param1, false},
    {"Param2", nullptr, &S::param2, false},
    {"Param3", nullptr, &S::param3, false},
    {"Min Contour Area", nullptr, &S::minContourArea, false},
    {"Max Contour Area", nullptr, &S::maxContourArea, false},
    {"Contour Center Distance Minimum", nullptr, &S::contourCenterDistanceMinimum, false},
    {"Enable Subpixel", &S::enableSubpixel, nullptr, false},
    {"Gradient Filter", &S::gradientFilter, nullptr, false},
    {"Use RANSAC", &S::useRansac, nullptr, false},
    {"Ransac Iterations", &S::ransacIterations, nullptr, false},
    {"Ransac Inlier Threshold (pixels)", nullptr, &S::ransacInlierThreshold, false},
    {"Ransac Consensus Threshold", nullptr, &S::ransacConsensusThreshold, false},
    {"Min Circle Radius", nullptr, &S::minCircleRadius, false},
    {"Max Circle Radius", nullptr, &S::maxCircleRadius, false},
    {"Circle RMS Threshold", nullptr, &S::circleRmsThreshold, false},
    {"Top-Half Points Only", &S::topHalfPointsOnly, nullptr, false},
    {"Draw Contours", &S::drawContours, nullptr, true},
    {"Draw Ellipses", &S::drawEllipses, nullptr, true},
    {"Log Outputs", &S::logOutputs, nullptr, true},
};

// Sector of the gradient (dx, dy): 0 near the x axis, 2 near the y axis, 1 on
// the diagonal where both have the same sign, 3 where they differ.
int Sector(int dx, int dy) {
    // Slopes are compared by cross-multiplication, without dividing by a zero dx: 1697/4096 is
    // about 0.414 and 9889/4096 about 2.414, the tangents of 22.5 and 67.5 degrees. For (100, 30),
    // 122880 < 169700 gives sector 0; for (100, -60), 245760 lies between 169700 and 988900 and
    // the signs differ, giving 3.
    const long ax = std::abs(dx), ay = std::abs(dy);
    if (ay * 4096 < ax * 1697) return 0;
    if (ay * 4096 > ax * 9889) return 2;
    return ((dx < 0) == (dy < 0)) ? 1 : 3;
}

double Magnitude(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

}  // namespace

// The label for reason 6 contains a %d that the caller has to fill in. A number outside 0 to 10
// gives an empty string, not null; the limit must grow with the list.
const char* RejectReasonLabel(int reason) {
    static const char* const kLabels[] = {"Large", "Small",   "Tall", "Wide",    "Aspect", "Merged",
                                          "Marker %d", "CRadius", "CRMS", "CMinPts", "CSpread"};
    if (reason < 0 || reason > 10) return "";
    return kLabels[reason];
}

const std::vector<BallFinderSettingInfo>& BallFinderSettingTable() { return kSettingTable; }

// The comparison is exact, including case and spaces. The result points into the static table, so
// it needs no freeing; null means no such caption.
const BallFinderSettingInfo* FindBallFinderSetting(const char* caption) {
    if (caption == nullptr) return nullptr;
    for (const BallFinderSettingInfo& info : kSettingTable)
        if (std::strcmp(info.caption, caption) == 0) return &info;
    return nullptr;
}

// Tells whether the points surround the centre: at least three of the four quadrants must hold
// one. Around (10, 10), the points (12, 8), (8, 8) and (8, 12) fall into quadrants 1, 0 and 2,
// which passes. A point exactly on a centre line counts towards the smaller coordinate, and an
// empty list fails.
bool CheckPointSpread(const BallPoint* points, int count, double cx, double cy) {
    bool occupied[4] = {false, false, false, false};
    for (int i = 0; i < count; ++i) {
        const int quadrant = (points[i].x > cx ? 1 : 0) + (points[i].y > cy ? 2 : 0);
        occupied[quadrant] = true;
    }
    int empty = 0;
    for (bool o : occupied) empty += o ? 0 : 1;
    return empty <= 1;
}

// Canny edge detection that also yields sub-pixel positions. It appends to points and never clears
// it, so the caller must do so. Both images must already be 8-bit, single-channel and of equal
// size. Points are in window coordinates.
bool SubpixelCanny(const cv::Mat& window, cv::Mat& edges, double threshold1, double threshold2,
                   int aperture, std::vector<BallPoint>& points, SubpixelCannyWork& work,
                   bool* sizeError) {
    // Cleared first, so the flag is valid on whichever path returns. It is raised just for a
    // window without both width and height; other refused input returns false alone.
    if (sizeError != nullptr) *sizeError = false;
    if (window.type() != CV_8UC1 || edges.type() != CV_8UC1 || window.size() != edges.size())
        return false;
    if (aperture < 3 || aperture > 7 || aperture % 2 == 0) return false;
    const int w = window.cols, h = window.rows;
    if (w <= 0 && h <= 0) {
        if (sizeError != nullptr) *sizeError = true;
        return false;
    }
    if (w <= 0 || h <= 0) return false;

    // The two thresholds may be given in either order.
    const double low = std::min(threshold1, threshold2);
    const double high = std::max(threshold1, threshold2);

    // Derivatives into views of the reusable images (grown, never shrunk).
    if (work.dx.rows < h || work.dx.cols < w) {
        // Taking the larger of old and new per dimension avoids reallocating when windows
        // alternate in shape: a 40 x 100 image asked for 60 x 50 becomes 60 x 100.
        work.dx.create(std::max(h, work.dx.rows), std::max(w, work.dx.cols), CV_16SC1);
        work.dy.create(work.dx.size(), CV_16SC1);
    }
    // The views have exactly the size and type that Sobel produces, so it writes into the reused
    // memory and does not allocate.
    cv::Mat dx = work.dx(cv::Rect(0, 0, w, h));
    cv::Mat dy = work.dy(cv::Rect(0, 0, w, h));
    cv::Sobel(window, dx, CV_16S, 1, 0, aperture);
    cv::Sobel(window, dy, CV_16S, 0, 1, aperture);

    // Magnitudes and the map with a one-pixel frame, so that neighbours of
    // border pixels exist.
    const int stride = w + 2;
    const std::size_t cells = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h + 2);
    if (work.magnitude.size() < cells) work.magnitude.resize(cells);
    if (work.map.size() < cells) work.map.resize(cells);
    // The buffers keep values from earlier calls, and the stride changes with the window width, so
    // the used part is zeroed each time. A leftover value in the frame would otherwise act as a
    // neighbour.
    std::fill(work.magnitude.begin(), work.magnitude.begin() + static_cast<long>(cells), 0);
    std::fill(work.map.begin(), work.map.begin() + static_cast<long>(cells), std::uint8_t{0});
    // Index 0 is pixel (0, 0), one row and one column into the buffer. With w = 10 the stride is
    // 12 and the pointer starts at cell 13, so offsets of -1 or -stride stay inside the
    // allocation.
    int* mag = work.magnitude.data() + stride + 1;
    std::uint8_t* map = work.map.data() + stride + 1;
    for (int y = 0; y < h; ++y) {
        const short* rx = dx.ptr<short>(y);
        const short* ry = dy.ptr<short>(y);
        // The thresholds apply to |dx| + |dy|; the sub-pixel step further down uses the Euclidean
        // length instead.
        for (int x = 0; x < w; ++x) mag[y * stride + x] = std::abs(rx[x]) + std::abs(ry[x]);
    }

    // Non-maximum suppression along the gradient's sector, then hysteresis.
    work.stack.clear();
    for (int y = 0; y < h; ++y) {
        const short* rx = dx.ptr<short>(y);
        const short* ry = dy.ptr<short>(y);
        for (int x = 0; x < w; ++x) {
            const int i = y * stride + x;
            const int m = mag[i];
            if (m <= low) continue;
            int before = 0, after = 0;
            switch (Sector(rx[x], ry[x])) {
                case 0: before = mag[i - 1]; after = mag[i + 1]; break;
                case 2: before = mag[i - stride]; after = mag[i + stride]; break;
                case 1: before = mag[i - stride - 1]; after = mag[i + stride + 1]; break;
                default: before = mag[i - stride + 1]; after = mag[i + stride - 1]; break;
            }
            // Strict on one side and not on the other, so that a plateau keeps a single pixel: in
            // 5 9 9 5 the first 9 passes (9 > 5, 9 >= 9) and the second fails (9 > 9).
            if (!(m > before && m >= after)) continue;
            // In the map 2 is an edge, 1 a weak maximum that still needs a link to an edge, and 0
            // nothing. Strong pixels also seed the stack.
            if (m > high) {
                map[i] = 2;
                work.stack.push_back(i);
            } else {
                map[i] = 1;
            }
        }
    }
    const int neighbours[8] = {-stride - 1, -stride, -stride + 1, -1, 1, stride - 1, stride, stride + 1};
    // Spreads from strong pixels to connected weak ones. A pixel is marked 2 before it is pushed,
    // so it enters the stack once and the loop ends. The zero frame stops the walk at the border
    // without range checks.
    while (!work.stack.empty()) {
        const int i = work.stack.back();
        work.stack.pop_back();
        for (int d : neighbours) {
            if (map[i + d] == 1) {
                map[i + d] = 2;
                work.stack.push_back(i + d);
            }
        }
    }

    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = edges.ptr<std::uint8_t>(y);
        for (int x = 0; x < w; ++x) row[x] = map[y * stride + x] == 2 ? 255 : 0;
    }

    // A sub-pixel point per edge pixel off the border: the peak of a Gaussian
    // through the gradient magnitudes along the sector's axis.
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            if (map[y * stride + x] != 2) continue;
            const int gx0 = dx.at<short>(y, x), gy0 = dy.at<short>(y, x);
            const int sector = Sector(gx0, gy0);
            // The forward step points along the gradient, towards brighter pixels. On a diagonal
            // the sign of dx is enough: sector 1 steps the same way in y, sector 3 the opposite
            // way.
            const int sx = gx0 > 0 ? 1 : -1;
            const int sy = gy0 > 0 ? 1 : -1;
            int fx = 0, fy = 0;  // forward step
            switch (sector) {
                case 0: fx = sx; break;
                case 2: fy = sy; break;
                case 1: fx = sx; fy = sx; break;
                default: fx = sx; fy = -sx; break;
            }
            const double m0 = Magnitude(gx0, gy0);
            double mF, mB;
            // On the straight sectors just the dominant derivative is read from the neighbours and
            // the other is held at the centre's value; on the diagonals both come from the
            // neighbour.
            if (sector == 0) {
                mF = Magnitude(dx.at<short>(y, x + fx), gy0);
                mB = Magnitude(dx.at<short>(y, x - fx), gy0);
            } else if (sector == 2) {
                mF = Magnitude(gx0, dy.at<short>(y + fy, x));
                mB = Magnitude(gx0, dy.at<short>(y - fy, x));
            } else {
                mF = Magnitude(dx.at<short>(y + fy, x + fx), dy.at<short>(y + fy, x + fx));
                mB = Magnitude(dx.at<short>(y - fy, x - fx), dy.at<short>(y - fy, x - fx));
            }
            double delta = 0.0;
            // A zero neighbour would make a logarithm infinite, and three equal magnitudes have no
            // peak. In both cases the point stays on the pixel centre.
            if (mB != 0.0 && mF != 0.0 && !(mF == m0 && m0 == mB)) {
                // Peak of a Gaussian through three samples. With mB = 50, m0 = 100 and mF = 80 the
                // denominator is 0.223 + 0.693 = 0.916 and delta is 0.5 * 0.470 / 0.916, about
                // 0.26 pixel towards the stronger neighbour.
                const double denominator = std::log(m0 / mF) + std::log(m0 / mB);
                // A flat or dipping profile has no peak between the neighbours.
                if (denominator != 0.0) delta = 0.5 * std::log(mF / mB) / denominator;
            }
            // The offset is kept on the axis with the larger derivative. For a gradient of (30,
            // 20), a diagonal sector, the point moves in x alone; with equal sizes it moves in
            // both.
            double gx = delta * sx, gy = delta * sy;
            if (std::abs(gy0) < std::abs(gx0)) gy = 0.0;
            if (std::abs(gx0) < std::abs(gy0)) gx = 0.0;
            points.push_back({x + gx, y + gy});
        }
    }
    return true;
}

// The random generator is seeded from the clock, so RANSAC may choose other points in another run
// on the same images. The reserved capacities spare allocations while images are processed.
BallFinder::BallFinder()
    : mRandom(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {
    mBuffers[0] = std::make_unique<BallFinderResults>();
    mBuffers[1] = std::make_unique<BallFinderResults>();
    mFront = mBuffers[0].get();
    mBack = mBuffers[1].get();
    mSecondX.create(kGradientBox, kGradientBox, CV_16SC1);
    mSecondY.create(kGradientBox, kGradientBox, CV_16SC1);
    mSubpixelPoints.reserve(4096);
    mSelected.reserve(4096);
    mInlierWork.reserve(kMaxCandidatePoints);
}

// Takes over the settings and nothing else: averages, results and failure text start fresh.
// Logging is switched off in the copy because LogPath is the same for both objects and opening the
// file with "w" empties it.
BallFinder::BallFinder(const BallFinder& other) : BallFinder() {
    BallFinderSettings settings = other.Settings();
    settings.logOutputs = 0;
    mSettings = settings;
}

BallFinder::~BallFinder() {
    if (mLog != nullptr) std::fclose(mLog);
}

BallFinderSettings BallFinder::Settings() const {
    std::lock_guard<std::mutex> guard(mSettingsLock);
    return mSettings;
}

// Replaces the whole structure, so a change another thread makes between Settings() and this call
// is lost.
void BallFinder::SetSettings(const BallFinderSettings& settings) {
    std::lock_guard<std::mutex> guard(mSettingsLock);
    mSettings = settings;
}

void BallFinder::SetWindowCentre(double x, double y) {
    mWindowCentreX = x;
    mWindowCentreY = y;
}

// Makes the next image start a new noise average, and empties the published circle list so that
// readers don't see the previous run's circles. The background average is not touched.
void BallFinder::ResetForRun() {
    mNoiseSeeded = false;
    std::lock_guard<std::mutex> guard(mResultsLock);
    mFront->circleCount = 0;
}

std::string BallFinder::LastFailureMessage() const {
    std::lock_guard<std::mutex> guard(mFailureLock);
    return mLastFailure;
}

std::string BallFinder::LogPath() {
    return Core::cPersistentSettings::Instance()->FolderPath() + "/circletracker.log";
}

// Keeps the latest message, so several failures in one image leave one text but raise the counter
// each time.
void BallFinder::Fail(const char* message) {
    {
        std::lock_guard<std::mutex> guard(mFailureLock);
        mLastFailure = message;
    }
    ++mFailures;
}

void BallFinder::Prepare(int width, int height) {
    if (width == mWidth && height == mHeight && !mEdge.empty()) return;
    // Made again whenever the frame's size changes, its height included.
    mWidth = width;
    mHeight = height;
    mEdge.create(height, width, CV_8UC1);
    // Starts blank because a detector mode without a case in Detect leaves the edge image as it
    // is, and the contour search reads it regardless.
    mEdge.setTo(0);
    mAccumulator.create(height, width, CV_32FC1);
    mBackground.create(height, width, CV_32FC1);
    mCanny.dx.create(height, width, CV_16SC1);
    mCanny.dy.create(height, width, CV_16SC1);
    // The new images hold no usable values, so both averages must be seeded from the next image
    // before anything is blended into them.
    mNoiseSeeded = false;
    mBackgroundSeeded = false;
}

// The coordinates are full-image ones; callers add the window's origin. Once the list is full,
// further rejections are dropped silently.
void BallFinder::Reject(BallFinderResults& out, double x, double y, int reason) {
    if (out.rejectionCount >= kMaxRejections) return;
    out.rejections[out.rejectionCount++] = {x, y, reason};
}

// Returns the number of circles and, if circles is not null, points it at the published array.
// That array is left alone by the next call and refilled by the one after it, so copy what must
// last longer.
int BallFinder::FindCircles(unsigned char* pixels, int width, int height, int depth,
                            const FoundCircle** circles) {
    BallFinderResults& out = *mBack;
    out.circleCount = 0;
    out.candidateCount = 0;
    out.rejectionCount = 0;
    out.windowLeft = 0;
    out.windowTop = 0;
    // Refused input still publishes, with counts of zero, so that readers don't go on seeing the
    // previous image's circles.
    if (pixels == nullptr || width <= 0 || height <= 0 || depth != 8) {
        Publish();
        if (circles != nullptr) *circles = mFront->circles;
        return 0;
    }

    BallFinderSettings s = Settings();
    try {
        Prepare(width, height);
    } catch (const std::exception&) {
        Fail(kFailureMessage);
        Publish();
        if (circles != nullptr) *circles = mFront->circles;
        return 0;
    }
    // A header over the caller's memory, without a copy: filters and drawings below change the
    // caller's image.
    cv::Mat frame(height, width, CV_8UC1, pixels);

    // The search window, clamped to the frame; the clamped values go back into
    // the settings.
    cv::Rect roi(0, 0, width, height);
    // A zero width or height means the whole image. In an image 640 wide, a left edge of 630 with
    // width 100 becomes 620 with width 20.
    if (s.roiWidth > 0 && s.roiHeight > 0) {
        const BallFinderSettings asked = s;
        s.roiLeft = std::max(s.roiLeft, 0);
        s.roiTop = std::max(s.roiTop, 0);
        s.roiLeft = std::min(s.roiLeft, width - 20);
        s.roiTop = std::min(s.roiTop, height - 20);
        if (s.roiLeft + s.roiWidth > width) s.roiWidth = width - s.roiLeft;
        if (s.roiTop + s.roiHeight > height) s.roiHeight = height - s.roiTop;
        EditSettings([&](BallFinderSettings& stored) {
            // Only what the clamp changed, so that an edit made meanwhile stays.
            if (s.roiLeft != asked.roiLeft) stored.roiLeft = s.roiLeft;
            if (s.roiTop != asked.roiTop) stored.roiTop = s.roiTop;
            if (s.roiWidth != asked.roiWidth) stored.roiWidth = s.roiWidth;
            if (s.roiHeight != asked.roiHeight) stored.roiHeight = s.roiHeight;
        });
        // A frame narrower or lower than 20 pixels leaves a negative origin:
        // the window is what remains of it inside the frame.
        roi = cv::Rect(s.roiLeft, s.roiTop, s.roiWidth, s.roiHeight) & cv::Rect(0, 0, width, height);
    }
    out.windowLeft = roi.x;
    out.windowTop = roi.y;
    out.windowCentreX = mWindowCentreX;
    out.windowCentreY = mWindowCentreY;

    if (roi.width > 0 && roi.height > 0) {
        cv::Mat window = frame(roi);
        // The views cover the same region, so contours, points and fits are in window coordinates
        // until roi.x and roi.y are added.
        cv::Mat edge = mEdge(roi);
        cv::Mat accumulator = mAccumulator(roi);
        cv::Mat background = mBackground(roi);

        PreFilter(window, edge, accumulator, background, s);
        Detect(window, edge, s);

        try {
            // RETR_CCOMP gives outer outlines a parent index of -1 and holes a parent of 0 or
            // more, which Classify tests. CHAIN_APPROX_NONE keeps each boundary pixel, so the
            // point limits measure the outline's length.
            cv::findContours(edge, mContours, mHierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
        } catch (const std::exception&) {
            Fail(kFailureMessage);
            // Both lists are emptied together, since the hierarchy is indexed by contour number.
            mContours.clear();
            mHierarchy.clear();
        }
        Classify(frame, window, roi, s, out);
        if (s.enableCircleFinder != 0 && out.candidateCount >= 1) FitCandidates(window, roi, s, out);

        if (s.drawContours != 0) {
            try {
                for (std::size_t i = 0; i < mContours.size(); ++i)
                    if (mHierarchy[i][3] < 0) cv::drawContours(window, mContours, static_cast<int>(i), cv::Scalar(255));
            } catch (const std::exception&) {
                Fail(kFailureMessage);
            }
        }
    }

    // The search window's outline in the full image.
    try {
        // Drawn after the stages have run, so that the outline is not picked up as an edge in this
        // image.
        cv::rectangle(frame, cv::Point(roi.x, roi.y), cv::Point(roi.x + roi.width, roi.y + roi.height),
                      cv::Scalar(255));
    } catch (const std::exception&) {
        Fail(kFailureMessage);
    }

    // Read before Publish: afterwards this buffer is the front one, and ResetForRun on another
    // thread may set its count to 0.
    const int count = out.circleCount;
    Publish();
    if (circles != nullptr) *circles = mFront->circles;
    return count;
}

// Swaps two pointers and copies no results, so the lock is held briefly. The new back buffer still
// holds older results until FindCircles resets its counts.
void BallFinder::Publish() {
    std::lock_guard<std::mutex> guard(mResultsLock);
    std::swap(mFront, mBack);
}

void BallFinder::PreFilter(cv::Mat& window, cv::Mat& edge, cv::Mat& accumulator, cv::Mat& background,
                           const BallFinderSettings& s) {
    // The setting is a percentage: 20 gives 0.2. It serves both the noise average and the
    // background average of custom operation 0.
    const double weight = s.noiseReducerWeight / 100.0;
    if (s.noiseReducer != 0) {
        try {
            if (!mNoiseSeeded) {
                window.convertTo(accumulator, CV_32F);
                mNoiseSeeded = true;
            } else {
                // New average = (1 - weight) * old + weight * window: at 0.2, an old value of 100
                // and a new pixel of 200 give 120. The result replaces the window, so later steps
                // see the smoothed image.
                cv::accumulateWeighted(window, accumulator, weight);
                accumulator.convertTo(window, CV_8U);
            }
        } catch (const std::exception&) {
            Fail(kFailureMessage);
        }
    }

    if (s.autoGain != 0) {
        try {
            double minimum = 0.0, maximum = 0.0;
            cv::minMaxLoc(window, &minimum, &maximum);
            // Stretches the image so that its brightest pixel becomes 255: a maximum of 100 gives
            // a factor of 2.55, turning 40 into 102. A black image is skipped, as the factor would
            // divide by zero.
            if (maximum > 0.0) window.convertTo(window, -1, 255.0 / maximum);
        } catch (const std::exception&) {
            Fail(kFailureMessage);
        }
    }

    if (s.customFilter == 0) {
        // Switching the filter off discards the background, so switching it on again starts from
        // the image of that moment.
        mBackgroundSeeded = false;
        return;
    }
    const int setting = s.customSetting;
    const cv::Mat element;  // the default 3 x 3 rectangle
    try {
        switch (s.customOperation) {
            case 0:
                if (!mBackgroundSeeded) {
                    window.convertTo(background, CV_32F);
                    mBackgroundSeeded = true;
                } else {
                    cv::accumulateWeighted(window, background, weight);
                    // |window - background| thresholded at the setting, in the
                    // edge image; the detector overwrites it.
                    background.convertTo(edge, CV_8U);
                    cv::absdiff(window, edge, edge);
                    cv::threshold(edge, edge, setting, 255, cv::THRESH_BINARY);
                }
                break;
            case 1: cv::morphologyEx(window, window, cv::MORPH_OPEN, element, {-1, -1}, setting); break;
            case 2: cv::morphologyEx(window, window, cv::MORPH_CLOSE, element, {-1, -1}, setting); break;
            case 3:
                // The order matters: the gradient turns shapes into outlines, and the closing then
                // bridges small gaps in them.
                cv::morphologyEx(window, window, cv::MORPH_GRADIENT, element, {-1, -1}, setting);
                cv::morphologyEx(window, window, cv::MORPH_CLOSE, element, {-1, -1}, setting);
                break;
            case 4:
                if (setting == 0) {
                    cv::GaussianBlur(window, window, cv::Size(3, 3), 0);
                } else if (setting == 1) {
                    // A 3 x 3 neighbourhood (diameter 3), colour sigma 3 and
                    // space sigma 0, which OpenCV takes as 1.
                    cv::bilateralFilter(window, edge, 3, 3.0, 0.0);
                    // bilateralFilter cannot work in place, so the edge image serves as scratch
                    // space; Detect fills it afterwards.
                    edge.copyTo(window);
                } else if (setting == 2) {
                    cv::medianBlur(window, edge, 3);
                    edge.copyTo(window);
                }
                break;
            case 5:
                for (int i = 0; i < setting; ++i) cv::GaussianBlur(window, window, cv::Size(3, 3), 0);
                break;
            case 6: cv::erode(window, window, element, {-1, -1}, setting); break;
            case 7:
                for (int i = 0; i < setting; ++i) cv::GaussianBlur(window, window, cv::Size(3, 3), 0);
                window.convertTo(background, CV_32F);
                // Raises the logarithm to the fourth power, which lifts dark tones strongly: 20
                // becomes about 81, 50 about 234, and 100 would be about 450 and saturates at 255.
                cv::log(background, background);
                cv::pow(background, 4.0, background);
                background.convertTo(window, CV_8U);
                break;
            default: break;
        }
    } catch (const std::exception&) {
        Fail(kFailureMessage);
    }
}

void BallFinder::Detect(cv::Mat& window, cv::Mat& edge, const BallFinderSettings& s) {
    // Each image operation fails on its own: a failing one leaves its output
    // as it was and the operations after it still run (mode 2's copy back).
    const auto guarded = [this](auto&& operation) {
        try {
            operation();
        } catch (const std::exception&) {
            Fail(kFailureMessage);
        }
    };
    switch (s.detectorMode) {
        case 0:
            if (s.enableSubpixel != 0) {
                // SubpixelCanny appends, so without this the points of earlier images would pile
                // up and be handed to new candidates.
                mSubpixelPoints.clear();
                bool sizeError = false;
                guarded([&] {
                    SubpixelCanny(window, edge, s.param1, s.param2, static_cast<int>(s.param3),
                                  mSubpixelPoints, mCanny, &sizeError);
                });
                if (sizeError) Fail(kCannySizeMessage);
                if (s.logOutputs != 0) guarded([&] { WriteLog(edge); });
            } else {
                guarded([&] { cv::Canny(window, edge, s.param1, s.param2, static_cast<int>(s.param3)); });
            }
            break;
        case 1:
            // Pixels above param1 keep their value and the rest become 0. The contour search
            // treats any nonzero pixel as set, so a copy serves as edge image.
            guarded([&] { cv::threshold(window, window, s.param1, 0, cv::THRESH_TOZERO); });
            guarded([&] { window.copyTo(edge); });
            break;
        case 2:
            guarded([&] {
                // param1 is the neighbourhood size, which OpenCV requires to be odd and above 1,
                // and param2 is subtracted from the local mean. A refused size throws and is
                // recorded by guarded.
                cv::adaptiveThreshold(window, edge, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                                      static_cast<int>(s.param1), static_cast<int>(s.param2));
            });
            guarded([&] { edge.copyTo(window); });
            break;
        default: break;
    }
}

void BallFinder::Classify(cv::Mat& frame, cv::Mat& window, const cv::Rect& roi,
                          const BallFinderSettings& s, BallFinderResults& out) {
    // Longest permitted box side: a maximum area of 400 gives 20, so a 10 x 30 box passes the area
    // test with 300 but fails on its side of 30.
    const int side = static_cast<int>(std::sqrt(s.maxContourArea));
    for (std::size_t c = 0; c < mContours.size() && out.candidateCount < kMaxCandidates; ++c) {
        if (mHierarchy[c][3] >= 0) continue;  // a hole
        const std::vector<cv::Point>& contour = mContours[c];
        const int n = static_cast<int>(contour.size());
        if (n < kMinContourPoints || n > kMaxContourPoints) continue;
        const cv::Rect box = cv::boundingRect(contour);
        const double cx = box.x + 0.5 * box.width, cy = box.y + 0.5 * box.height;
        const double area = static_cast<double>(box.width) * box.height;
        // The tests run from cheap to costly and the first that applies is the one recorded; -1
        // means none did.
        int reason = -1;
        if (area > s.maxContourArea) reason = kRejectLarge;
        else if (area < s.minContourArea) reason = kRejectSmall;
        else if (box.width > side) reason = kRejectTall;
        else if (box.height > side) reason = kRejectWide;
        else if (static_cast<double>(box.height) / box.width > 2.0) reason = kRejectAspect;
        else {
            // Compares with the candidates accepted so far, so of two close contours the earlier
            // one stays and the later is rejected.
            for (int k = 0; k < out.candidateCount; ++k) {
                const BallPoint& other = out.candidates[k].centre;
                if (std::hypot(cx - other.x, cy - other.y) < s.contourCenterDistanceMinimum) {
                    reason = kRejectMerged;
                    break;
                }
            }
        }
        if (reason >= 0) {
            Reject(out, cx + roi.x, cy + roi.y, reason);
            continue;
        }
        // Comes last because it computes derivatives and also draws into the window, which should
        // not happen for contours already turned down.
        if (s.gradientFilter != 0 && SharpMarker(frame, window, roi, box, cx, cy, s)) {
            Reject(out, cx + roi.x, cy + roi.y, kRejectMarker);
            continue;
        }

        BallCandidate& candidate = out.candidates[out.candidateCount];
        candidate.centre = {cx, cy};
        candidate.inlierCount = 0;
        candidate.fitError = 0.0;
        int count = 0;
        if (s.enableSubpixel != 0) {
            mSelected.clear();
            // The box is widened by a pixel at the left and top, because a sub-pixel point may lie
            // slightly outside the contour's pixels. The whole list is scanned per candidate, so
            // overlapping boxes can share points.
            for (const BallPoint& p : mSubpixelPoints)
                if (p.x >= box.x - 1 && p.x <= box.x + box.width && p.y >= box.y - 1 &&
                    p.y <= box.y + box.height)
                    mSelected.push_back(p);
            if (s.topHalfPointsOnly != 0) {
                // y grows downwards, so the first half after sorting is the upper one; 31 points
                // leave 15. The stable sort keeps points of equal y in list order.
                std::stable_sort(mSelected.begin(), mSelected.end(),
                                 [](const BallPoint& a, const BallPoint& b) { return a.y < b.y; });
                mSelected.resize(mSelected.size() / 2);
            }
            // The first points in list order when more fall into the box.
            count = std::min(static_cast<int>(mSelected.size()), kMaxCandidatePoints);
            std::copy(mSelected.begin(), mSelected.begin() + count, candidate.points);
        } else {
            // Without sub-pixel points the contour's own pixels are used; the top-half setting has
            // no effect on this path.
            count = std::min(n, kMaxCandidatePoints);
            for (int i = 0; i < count; ++i) candidate.points[i] = {double(contour[i].x), double(contour[i].y)};
        }
        candidate.pointCount = count;
        // Raised after the slot is filled, so the rejections above leave the slot free for the
        // next contour.
        ++out.candidateCount;
    }
}

// True for a contour that has many strong second derivatives and a very bright patch near its
// centre; both conditions must hold. It also draws black rectangles into the window, even when the
// answer is false.
bool BallFinder::SharpMarker(cv::Mat& frame, cv::Mat& window, const cv::Rect& roi, const cv::Rect& box,
                             double cx, double cy, const BallFinderSettings& s) {
    // Adds a pixel of margin on each side, within the size of the preallocated derivative images.
    const int boxWidth = std::min(box.width + 2, kGradientBox);
    const int boxHeight = std::min(box.height + 2, kGradientBox);
    bool sharp = false;
    try {
        // The box around the contour, in the full image (it may reach a pixel
        // past the window, never past the frame).
        const cv::Rect area = cv::Rect(roi.x + box.x - 1, roi.y + box.y - 1, boxWidth, boxHeight) &
                              cv::Rect(0, 0, frame.cols, frame.rows);
        if (area.width > 0 && area.height > 0) {
            cv::Mat pixels = frame(area);
            const int aperture = static_cast<int>(s.param3);
            cv::Mat d2x = mSecondX(cv::Rect(0, 0, area.width, area.height));
            cv::Mat d2y = mSecondY(cv::Rect(0, 0, area.width, area.height));
            cv::Sobel(pixels, d2x, CV_16S, 2, 0, aperture);
            cv::Sobel(pixels, d2y, CV_16S, 0, 2, aperture);
            double minimum = 0.0, maximum = 0.0;
            cv::minMaxLoc(pixels, &minimum, &maximum);
            // The brightest pixel of the box sets the limit, so the test adapts to the contrast of
            // the image.
            const int limit = static_cast<int>(maximum);
            int count = 0;
            for (int y = 0; y < area.height; ++y) {
                const short* rx = d2x.ptr<short>(y);
                const short* ry = d2y.ptr<short>(y);
                for (int x = 0; x < area.width; ++x) {
                    if (std::abs(rx[x]) > limit) ++count;
                    if (std::abs(ry[x]) > limit) ++count;
                }
            }
            // A pixel can count twice, once per direction, so the percentage may reach 200. In a
            // 10 x 10 area 26 responses are enough and 25 are not.
            sharp = 100.0 * count / (static_cast<double>(area.width) * area.height) > 25.0;
        }
    } catch (const std::exception&) {
        Fail(kFailureMessage);
    }
    try {
        cv::rectangle(window, cv::Point(box.x - 2, box.y - 2),
                      cv::Point(box.x + boxWidth, box.y + boxHeight), cv::Scalar(0));
        if (!sharp) return false;
        // An eighth of the box width, but at least 1 so that the patch is never empty by size
        // alone: a width of 24 gives 3.
        const double half = std::max(1.0, 0.125 * box.width);
        const int a = static_cast<int>(cx - half), b = static_cast<int>(cy - half);
        const int side = static_cast<int>(half);
        const cv::Rect square = cv::Rect(a, b, side, side) & cv::Rect(0, 0, window.cols, window.rows);
        // Stays 0 when the patch lies outside the window, which makes the brightness test fail.
        double mean = 0.0;
        if (square.width > 0 && square.height > 0) mean = cv::mean(window(square))[0];
        const int t = static_cast<int>(2 * half);
        cv::rectangle(window, cv::Point(a - 1, b - 1), cv::Point(a + t + 1, b + t + 1), cv::Scalar(0));
        return mean > 235.0;
    } catch (const std::exception&) {
        Fail(kFailureMessage);
        return false;
    }
}

// Turns candidates into circles. The checks run in the order radius, error, inlier count, spread,
// and the first failure is recorded. The rejection is placed at the candidate's first point and
// not at the fitted centre.
void BallFinder::FitCandidates(cv::Mat& window, const cv::Rect& roi, const BallFinderSettings& s,
                               BallFinderResults& out) {
    for (int i = 0; i < out.candidateCount; ++i) {
        BallCandidate& candidate = out.candidates[i];
        if (s.useRansac != 0) {
            // With RANSAC on, a plain fit over the candidate's points acts as a gate: a shape too
            // far from a circle skips the costly sampling, without a rejection record.
            LMFitter check;
            double cx = 0.0, cy = 0.0, r = 1.0;
            check.Fit(candidate.points, candidate.pointCount, cx, cy, r);
            if (check.Error() > s.circleRmsThreshold) continue;
        }
        if (candidate.pointCount < 3) continue;

        // The first point with radius 1 is just the starting guess; FitCircle overwrites the three
        // values.
        double cx = candidate.points[0].x, cy = candidate.points[0].y, r = 1.0;
        int inliers = 0;
        double error = 0.0;
        const int status = FitCircle(candidate.points, candidate.pointCount, cx, cy, r, candidate.inliers,
                                     inliers, error);
        candidate.inlierCount = inliers;
        candidate.fitError = error;
        if (status < 0) continue;

        const double firstX = candidate.points[0].x + roi.x, firstY = candidate.points[0].y + roi.y;
        if (r > s.maxCircleRadius || r < s.minCircleRadius) {
            Reject(out, firstX, firstY, kRejectCircleRadius);
            continue;
        }
        if (error > s.circleRmsThreshold) {
            Reject(out, firstX, firstY, kRejectCircleRms);
            continue;
        }
        if (inliers < kMinInliers) {
            Reject(out, firstX, firstY, kRejectCircleMinPoints);
            continue;
        }
        if (!CheckPointSpread(candidate.inliers, inliers, cx, cy)) {
            Reject(out, firstX, firstY, kRejectCircleSpread);
            continue;
        }
        // The circle list is full: further circles of this image are dropped.
        if (out.circleCount >= kMaxCircles) continue;
        // Circles are stored in full-image coordinates. circleCandidate links the circle to its
        // candidate, whose points remain relative to the window.
        out.circles[out.circleCount] = {roi.x + cx, roi.y + cy, r};
        out.circleCandidate[out.circleCount] = i;
        ++out.circleCount;
        if (s.drawEllipses != 0) {
            try {
                cv::circle(window, cv::Point(static_cast<int>(cx + 0.5), static_cast<int>(cy + 0.5)),
                           static_cast<int>(r + 0.5), cv::Scalar(255));
                auto dot = [&](double x, double y) {
                    const int px = static_cast<int>(x + 0.5), py = static_cast<int>(y + 0.5);
                    // cv::circle clips to the image by itself, but at() writes directly to memory,
                    // so dots outside the window must be skipped here.
                    if (px >= 0 && py >= 0 && px < window.cols && py < window.rows)
                        window.at<std::uint8_t>(py, px) = 0;
                };
                dot(cx, cy);
                for (int k = 0; k < inliers; ++k) dot(candidate.inliers[k].x, candidate.inliers[k].y);
            } catch (const std::exception&) {
                Fail(kFailureMessage);
            }
        }
    }
}

// Fits a circle to count points. Without RANSAC it uses the whole list and reports the points as
// inliers. With it, circles through three random points are tried and the refined one with the
// smallest error wins. On entry cx, cy and r are the starting guess for the plain fit.
int BallFinder::FitCircle(const BallPoint* points, int count, double& cx, double& cy, double& r,
                          BallPoint* inliers, int& inlierCount, double& error) {
    const BallFinderSettings s = Settings();
    if (s.useRansac == 0) {
        LMFitter fitter;
        const int status = fitter.Fit(points, count, cx, cy, r);
        const int kept = std::min(count, kMaxCandidatePoints);
        for (int i = 0; i < kept; ++i) inliers[i] = points[i];
        inlierCount = kept;
        error = fitter.Error();
        return status;
    }

    double bestError = kNoFitError, bestX = 0.0, bestY = 0.0, bestR = 0.0;
    int result = 0;
    // Must come before the sampling: with fewer than three points the loops that look for distinct
    // indices would never end.
    if (count < 3) {
        cx = bestX; cy = bestY; r = bestR; error = bestError;
        return result;
    }
    mInlierWork.resize(static_cast<std::size_t>(std::min(count, kMaxCandidatePoints)));
    const auto pick = [&] { return static_cast<int>(mRandom() % static_cast<std::uint32_t>(count)); };
    for (int iteration = 0; iteration < s.ransacIterations; ++iteration) {
        const int i1 = pick();
        int i2 = pick();
        while (i2 == i1) i2 = pick();
        int i3 = pick();
        while (i3 == i1 || i3 == i2) i3 = pick();
        const double x1 = points[i1].x, y1 = points[i1].y;
        const double x2 = points[i2].x, y2 = points[i2].y;
        const double x3 = points[i3].x, y3 = points[i3].y;
        // Cross product of the sides from point 1 to 2 and from 2 to 3. It is 0 for points on one
        // line, such as (0,0), (1,1), (2,2), which have no circle; such a draw uses up an
        // iteration.
        const double d = (y2 - y1) * (x3 - x2) - (y3 - y2) * (x2 - x1);
        if (std::abs(d) < 1e-10) continue;
        const double s1 = x1 * x1 + y1 * y1, s2 = x2 * x2 + y2 * y2, s3 = x3 * x3 + y3 * y3;
        // Centre of the circle through the three points. For (0,0), (2,0) and (0,2), d is -4, sx
        // is -8 / -8 = 1, sy is 1 and the radius is 1.414.
        double sx = ((y1 - y3) * s2 + (y3 - y2) * s1 + (y2 - y1) * s3) / (2.0 * d);
        double sy = -((x1 - x3) * s2 + (x3 - x2) * s1 + (x2 - x1) * s3) / (2.0 * d);
        double sr = std::hypot(x1 - sx, y1 - sy);

        int agree = 0;
        const int capacity = static_cast<int>(mInlierWork.size());
        const auto add = [&](const BallPoint& p) {
            // agree goes on counting when the buffer is full, so the consensus test sees the true
            // number while the fit uses what was stored.
            if (agree < capacity) mInlierWork[static_cast<std::size_t>(agree)] = p;
            ++agree;
        };
        // The three drawn points lie on the circle by construction, so they are entered untested
        // and skipped in the loop below.
        add(points[i1]);
        add(points[i2]);
        add(points[i3]);
        for (int k = 0; k < count; ++k) {
            if (k == i1 || k == i2 || k == i3) continue;
            if (std::abs(std::hypot(points[k].x - sx, points[k].y - sy) - sr) < s.ransacInlierThreshold)
                add(points[k]);
        }
        // The share must be exceeded, not just met: with 40 points and a threshold of 0.5, 20 are
        // too few and 21 suffice.
        if (!(agree > count * s.ransacConsensusThreshold)) continue;
        const int kept = std::min(agree, capacity);
        LMFitter fitter;
        result = fitter.Fit(mInlierWork.data(), kept, sx, sy, sr);
        // The smallest error decides, not the number of inliers. The inliers are copied out at
        // once because the next iteration overwrites the work buffer.
        if (result >= 0 && fitter.Error() < bestError) {
            bestError = fitter.Error();
            bestX = sx;
            bestY = sy;
            bestR = sr;
            inlierCount = kept;
            std::copy(mInlierWork.begin(), mInlierWork.begin() + kept, inliers);
        }
    }
    // If no draw was accepted, these are zeros with the error 999999, and the inlier count keeps
    // the 0 set by FitCandidates, which falls below the required 8.
    cx = bestX;
    cy = bestY;
    r = bestR;
    error = bestError;
    return result;
}

// Appends one image's edge pixels and sub-pixel points, both in window coordinates with y first.
// The file is emptied when first opened and stays open until the destructor closes it. If it
// cannot be opened, nothing is written and the next call tries again.
void BallFinder::WriteLog(const cv::Mat& edge) {
    if (mLog == nullptr) {
        mLog = std::fopen(LogPath().c_str(), "w");
        if (mLog == nullptr) return;
    }
    std::fputs("[canny output]\ny\tx\n", mLog);
    int count = 0;
    for (int y = 0; y < edge.rows; ++y) {
        const std::uint8_t* row = edge.ptr<std::uint8_t>(y);
        for (int x = 0; x < edge.cols; ++x) {
            if (row[x] == 0) continue;
            std::fprintf(mLog, "%d\t%d\n", y, x);
            ++count;
        }
    }
    std::fprintf(mLog, "count : %d\n", count);
    std::fputs("[subpixel output]\ny\tx\n", mLog);
    for (const BallPoint& p : mSubpixelPoints) std::fprintf(mLog, "%3.2f\t%3.2f\n", p.y, p.x);
    std::fprintf(mLog, "count : %d\n", static_cast<int>(mSubpixelPoints.size()));
}

}  // namespace BallTracker
