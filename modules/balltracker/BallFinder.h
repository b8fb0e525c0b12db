#pragma once

// BallFinder: finds bright round objects (balls) in one camera's 8-bit
// grayscale image, inside a rectangular search window. As its settings ask it
// smooths the window over time, stretches its gain and applies a custom
// filter; then an edge or threshold detector, a contour search, tests that
// turn down contours that cannot be a ball (too large, too small, too long,
// too close to another candidate, saturated like a retro-reflective marker),
// a circle fit per remaining candidate and the acceptance tests of the fitted
// circles. It works in place on the caller's pixels: the pre-filters and the
// marks it draws change the image.
//
// Threads: FindCircles runs on one thread at a time (the frame thread). The
// settings are shared: the user interface writes them (SetSettings,
// EditSettings) and FindCircles takes a copy under a short lock at its start.
// The results are double-buffered: FindCircles fills the back buffer and
// publishes it at its end; ReadResults shows the last published call under the
// same short lock. No call allocates once the working images exist, except
// that growing lists keep the largest capacity they needed.

#include "modules/balltracker/LMFitter.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace BallTracker {

struct FoundCircle {
    double x = 0.0;  // centre, full-image pixels
    double y = 0.0;
    double radius = 0.0;
};

enum RejectReason : int {
    kRejectLarge = 0,
    kRejectSmall = 1,
    kRejectTall = 2,
    kRejectWide = 3,
    kRejectAspect = 4,
    kRejectMerged = 5,
    kRejectMarker = 6,
    kRejectCircleRadius = 7,
    kRejectCircleRms = 8,
    kRejectCircleMinPoints = 9,
    kRejectCircleSpread = 10,
};

// The label drawn next to a rejection mark: "Large", "Small", "Tall", "Wide",
// "Aspect", "Merged", "Marker %d" (a format taking the record's index),
// "CRadius", "CRMS", "CMinPts", "CSpread"; "" for an unknown reason.
const char* RejectReasonLabel(int reason);

struct RejectedCandidate {
    double x = 0.0;  // full-image pixels
    double y = 0.0;
    int reason = 0;
};

// The settings a user edits; the defaults are the finder's.
struct BallFinderSettings {
    int enabled = 1;
    int enableCircleFinder = 1;
    int roiTop = 190;
    int roiLeft = 130;
    int roiWidth = 100;   // 0 or less: the whole image
    int roiHeight = 100;  // 0 or less: the whole image
    int customFilter = 0;
    int noiseReducer = 0;
    int noiseReducerWeight = 5;  // percent
    int autoGain = 0;
    int customSetting = 1;
    int customOperation = 0;
    int topHalfPointsOnly = 0;
    int detectorMode = 0;  // 0 Canny, 1 threshold to zero, 2 adaptive threshold
    double param1 = 200.0;
    double param2 = 400.0;
    double param3 = 3.0;  // Sobel aperture
    double maxContourArea = 500.0;
    double minContourArea = 20.0;
    double contourCenterDistanceMinimum = 4.0;
    double minCircleRadius = 2.0;
    double maxCircleRadius = 15.0;
    double circleRmsThreshold = static_cast<double>(0.7f);
    int gradientFilter = 1;
    int useRansac = 0;
    int ransacIterations = 300;
    double ransacInlierThreshold = static_cast<double>(0.3f);
    double ransacConsensusThreshold = static_cast<double>(0.7f);
    int drawContours = 0;
    int drawEllipses = 0;
    int logOutputs = 0;
    int enableSubpixel = 1;
};

// One setting by its caption (the text the tracker window shows): exactly one
// of the two fields is set. perFinder: a change made for all finders leaves
// this one alone ("Draw Contours", "Draw Ellipses", "Log Outputs").
struct BallFinderSettingInfo {
    const char* caption;
    int BallFinderSettings::*intField;
    double BallFinderSettings::*doubleField;
    bool perFinder;
};
// Every setting, in the window's order.
const std::vector<BallFinderSettingInfo>& BallFinderSettingTable();
// The setting of that caption, null when none has it.
const BallFinderSettingInfo* FindBallFinderSetting(const char* caption);

inline constexpr int kMaxCircles = 20;
inline constexpr int kMaxCandidates = 40;
inline constexpr int kMaxCandidatePoints = 100;
inline constexpr int kMaxRejections = 1000;
inline constexpr int kDefaultFinderSerial = 999;

struct BallCandidate {
    BallPoint centre;  // bounding-box centre, window coordinates
    int pointCount = 0;
    BallPoint points[kMaxCandidatePoints];  // window coordinates
    int inlierCount = 0;
    BallPoint inliers[kMaxCandidatePoints];
    double fitError = 0.0;
};

// What one FindCircles call found, for the camera-view overlay and the
// module's result table.
struct BallFinderResults {
    int circleCount = 0;
    FoundCircle circles[kMaxCircles];
    int circleCandidate[kMaxCircles] = {};  // the candidate each circle came from
    int candidateCount = 0;
    BallCandidate candidates[kMaxCandidates];
    int rejectionCount = 0;
    RejectedCandidate rejections[kMaxRejections];
    // The search window the window coordinates are relative to (0, 0 for the
    // whole frame) and the window centre the module placed.
    int windowLeft = 0;
    int windowTop = 0;
    double windowCentreX = 0.0;
    double windowCentreY = 0.0;
};

// Reusable buffers of the sub-pixel Canny detector.
struct SubpixelCannyWork {
    cv::Mat dx, dy;                 // first derivatives, 16-bit signed
    std::vector<int> magnitude;     // |dx| + |dy| with a one-pixel frame
    std::vector<std::uint8_t> map;  // 0 not an edge, 1 may be one, 2 edge
    std::vector<int> stack;
};

// Canny edges of window into edges (255 on edges, 0 elsewhere) with the
// smaller threshold as the low and the larger as the high one and the Sobel
// aperture, and one sub-pixel point per edge pixel off the one-pixel border,
// appended to points (window coordinates). False, nothing changed, when the
// images are not 8-bit single-channel images of one size or the aperture is
// not 3, 5 or 7; false with *sizeError set when the window is empty.
bool SubpixelCanny(const cv::Mat& window, cv::Mat& edges, double threshold1, double threshold2,
                   int aperture, std::vector<BallPoint>& points, SubpixelCannyWork& work,
                   bool* sizeError = nullptr);

// True when at most one of the four quadrants around (cx, cy) holds none of
// the points (a point on the centre's x or y counts as not greater).
bool CheckPointSpread(const BallPoint* points, int count, double cx, double cy);

class BallFinder {
public:
    static constexpr const char* kFailureMessage = "BallFinder internal cv error occurred";
    static constexpr const char* kCannySizeMessage = "CannyGetSize alloc error.";

    // Default settings, camera serial -1, window placement pending, random
    // generator seeded from the clock.
    BallFinder();
    // Every setting of other but "Log Outputs" (off); serial -1, placement
    // pending, no images, no results.
    BallFinder(const BallFinder& other);
    BallFinder& operator=(const BallFinder&) = delete;
    // Closes the log.
    ~BallFinder();

    // Finds the balls in the width x height image (depth must be 8: other
    // depths find nothing). Returns the number of accepted circles and points
    // circles at them (valid until the next call on this finder). Never throws:
    // a failing image operation counts (FailureCount) and the call goes on.
    int FindCircles(unsigned char* pixels, int width, int height, int depth,
                    const FoundCircle** circles);

    // A circle through the points (Use RANSAC: random sample consensus refined
    // by least squares; otherwise one least-squares fit of all), starting from
    // (cx, cy) and r. inliers receives up to count points. Returns the status,
    // negative on failure. Frame thread.
    int FitCircle(const BallPoint* points, int count, double& cx, double& cy, double& r,
                  BallPoint* inliers, int& inlierCount, double& error);

    // ---- settings (any thread) ----
    BallFinderSettings Settings() const;
    void SetSettings(const BallFinderSettings& settings);
    // Runs edit(settings&) under the settings lock.
    template <class Edit>
    void EditSettings(Edit&& edit) {
        std::lock_guard<std::mutex> guard(mSettingsLock);
        edit(mSettings);
    }

    // ---- identity and state ----
    int CameraSerial() const { return mCameraSerial; }
    void SetCameraSerial(int serial) { mCameraSerial = serial; }
    // Frame thread: the module places the window when this is set.
    bool PlacementPending() const { return mPlacementPending; }
    void SetPlacementPending(bool pending) { mPlacementPending = pending; }
    void SetWindowCentre(double x, double y);
    // A new run: the noise reducer starts again from the next image and the
    // published results show no circle. Any thread.
    void ResetForRun();
    // The random generator of the RANSAC fits (tests fix it).
    void SeedRandom(std::uint32_t seed) { mRandom.seed(seed); }

    // ---- results (any thread) ----
    // Runs read(const BallFinderResults&) on the last published results under
    // the results lock; keep it short.
    template <class Read>
    void ReadResults(Read&& read) const {
        std::lock_guard<std::mutex> guard(mResultsLock);
        read(*mFront);
    }
    // Failed image operations since construction, and the message of the last.
    int FailureCount() const { return mFailures.load(); }
    std::string LastFailureMessage() const;
    // The path of the debug log ("circletracker.log" in the user's data folder).
    static std::string LogPath();

private:
    void Prepare(int width, int height);
    void Fail(const char* message);
    void PreFilter(cv::Mat& window, cv::Mat& edge, cv::Mat& accumulator, cv::Mat& background,
                   const BallFinderSettings& s);
    void Detect(cv::Mat& window, cv::Mat& edge, const BallFinderSettings& s);
    void Classify(cv::Mat& frame, cv::Mat& window, const cv::Rect& roi, const BallFinderSettings& s,
                  BallFinderResults& out);
    bool SharpMarker(cv::Mat& frame, cv::Mat& window, const cv::Rect& roi, const cv::Rect& box,
                     double cx, double cy, const BallFinderSettings& s);
    void FitCandidates(cv::Mat& window, const cv::Rect& roi, const BallFinderSettings& s,
                       BallFinderResults& out);
    void Reject(BallFinderResults& out, double x, double y, int reason);
    void WriteLog(const cv::Mat& edge);
    void Publish();

    mutable std::mutex mSettingsLock;
    BallFinderSettings mSettings;  // guarded by mSettingsLock

    int mCameraSerial = -1;
    bool mPlacementPending = true;
    std::atomic<double> mWindowCentreX{0.0};
    std::atomic<double> mWindowCentreY{0.0};
    std::atomic<bool> mNoiseSeeded{false};
    bool mBackgroundSeeded = false;

    // Working images at the frame's size (frame thread only).
    int mWidth = 0;
    int mHeight = 0;
    cv::Mat mEdge;          // 8-bit
    cv::Mat mAccumulator;   // 32-bit float
    cv::Mat mBackground;    // 32-bit float; also the logarithm filter's work image
    cv::Mat mSecondX, mSecondY;  // 50 x 50 16-bit second derivatives
    SubpixelCannyWork mCanny;
    std::vector<BallPoint> mSubpixelPoints;
    std::vector<BallPoint> mSelected;
    std::vector<std::vector<cv::Point>> mContours;
    std::vector<cv::Vec4i> mHierarchy;
    std::vector<BallPoint> mInlierWork;

    std::mt19937 mRandom;
    std::FILE* mLog = nullptr;

    // Double-buffered results: the frame thread fills *mBack and swaps.
    mutable std::mutex mResultsLock;
    std::unique_ptr<BallFinderResults> mBuffers[2];
    BallFinderResults* mFront;  // guarded by mResultsLock
    BallFinderResults* mBack;   // frame thread only

    std::atomic<int> mFailures{0};
    mutable std::mutex mFailureLock;
    std::string mLastFailure;  // guarded by mFailureLock
};

}  // namespace BallTracker
