/*
 * Runs ball finders on camera images and turns their findings into a result table, text in the
 * image, timings and a camera overlay. OnFrameGroup lets the run state decide whether a group is
 * idle, skipped, analysed or the end of the run; the analysis fills the back table and a swap
 * publishes it. Groups are analysed only after StartRun or with raw tracking on. A camera's finder
 * is created at its first usable frame as a copy of the default one. Where locks nest, mStateLock
 * is taken first, and calls into the window are made with none of the module's locks held.
 */
#include "modules/balltracker/cModuleBallTracker.h"

#include "app/core/cModuleFactory.h"
#include "app/core/cModuleInterface.h"
#include "app/gl/GLToolkit.h"
#include "camera/Bitmap.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "core/cLensDistortion.h"
#include "core/cTimer.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

namespace {

using BallTracker::BallFinder;
using BallTracker::BallFinderResults;

constexpr int kGrayscaleFrame = 1;
constexpr int kMJPEGFrame = 6;
constexpr double kTargetRadius_m = 0.5;

std::mutex sFactoryLock;
cModuleBallTracker::WindowFactory sWindowFactory;  // guarded by sFactoryLock

class cModuleSourcecModuleBallTracker : public cModuleSource {
public:
    cModuleSourcecModuleBallTracker() : cModuleSource("cModuleBallTracker") {}
    cApplicationModule* CreateModule() override { return new cModuleBallTracker(); }
};

// The factory owns the source.
[[maybe_unused]] const cModuleSource* const kSource = new cModuleSourcecModuleBallTracker();

// A world point (metres) into the camera's image (pixels of a frame
// frameHeight high). False when the camera has no calibration (its position's
// third coordinate is 0) or the point lies in the camera's own plane.
bool Project(CameraLibrary::Camera& camera, int frameHeight, double px, double py, double pz, double& u,
             double& v) {
    Core::cLensDistortion lens;
    float position[3] = {0, 0, 0};
    float orientation[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!cModuleInterface::Instance()->GetCameraCalibration(&camera, lens, position, orientation)) return false;
    if (position[2] == 0.0f) return false;
    if (camera.ImageHeight() <= 0) return false;
    // The point relative to the camera is turned into camera axes with the transpose of the
    // row-major orientation: c[i] sums column i of the matrix times d.
    const double d[3] = {px - position[0], py - position[1], pz - position[2]};
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = orientation[0 + i] * d[0] + orientation[3 + i] * d[1] + orientation[6 + i] * d[2];
    if (c[2] == 0.0) return false;
    // The focal length is scaled from the calibrated image height to the frame's: fy = 800 for an
    // image 1000 high becomes 400 in a frame 500 high. The sign of fy is dropped.
    const double f = std::abs(lens.fy) * frameHeight / camera.ImageHeight();
    u = lens.cx + f * c[0] / c[2];
    v = lens.cy + f * c[1] / c[2];
    return true;
}

double Milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

void cModuleBallTracker::SetWindowFactory(WindowFactory factory) {
    std::lock_guard<std::mutex> guard(sFactoryLock);
    sWindowFactory = std::move(factory);
}

cModuleBallTracker::cModuleBallTracker() {
    mDefaultFinder = std::make_unique<BallFinder>();
    mDefaultFinder->SetCameraSerial(BallTracker::kDefaultFinderSerial);
    // The marker tells unused slots from real times, which lets the average stop at the first
    // unused one.
    for (double& entry : mHistory) entry = kEmptyHistory;
    mTables[0] = std::make_unique<BallTrackerResultTable>();
    mTables[1] = std::make_unique<BallTrackerResultTable>();
    mFrontTable = mTables[0].get();
    mBackTable = mTables[1].get();
}

cModuleBallTracker::~cModuleBallTracker() {
    // The pointer the frame thread loads is cleared before the window it points to is destroyed.
    mView = nullptr;
    mWindow.reset();
    std::lock_guard<std::mutex> guard(mFindersLock);
    mFinders.clear();
}

void* cModuleBallTracker::CreatePaneWindow(void* parent) {
    if (!mWindow) {
        WindowFactory factory;
        {
            std::lock_guard<std::mutex> guard(sFactoryLock);
            // The factory is copied under the lock and called after its release, so building a
            // window does not hold up or deadlock a call to SetWindowFactory.
            factory = sWindowFactory;
        }
        if (factory) mWindow = factory(*this, parent);
        mView = mWindow.get();
    }
    return mWindow ? mWindow->NativeWindow() : nullptr;
}

// The default finder is not part of mFinders, so it is returned without a lock and does not appear
// in Finders().
BallFinder* cModuleBallTracker::FinderForCamera(int serial, bool create) {
    if (serial == BallTracker::kDefaultFinderSerial) return mDefaultFinder.get();
    BallFinder* added = nullptr;
    {
        // The search and the insertion share one hold of the lock; otherwise two callers could
        // both miss a serial and add it twice.
        std::lock_guard<std::mutex> guard(mFindersLock);
        for (const auto& finder : mFinders)
            if (finder->CameraSerial() == serial) return finder.get();
        if (!create) return nullptr;
        auto finder = std::make_unique<BallFinder>(*mDefaultFinder);
        finder->SetCameraSerial(serial);
        added = finder.get();
        mFinders.push_back(std::move(finder));
    }
    // The window is told after the lock is released, because a view that answers by calling
    // Finders() would otherwise deadlock on mFindersLock.
    if (cBallTrackerView* view = mView.load()) view->RefreshCameraList();
    return added;
}

// Returns a snapshot, so the caller can walk it while the frame thread adds finders; one added
// later is not in it.
std::vector<BallFinder*> cModuleBallTracker::Finders() const {
    std::lock_guard<std::mutex> guard(mFindersLock);
    std::vector<BallFinder*> finders;
    for (const auto& finder : mFinders) finders.push_back(finder.get());
    return finders;
}

bool cModuleBallTracker::StartRun(int frames) {
    // Held for the whole reset, so the frame thread cannot count a group against a half-reset run.
    // Finders() takes mFindersLock inside it, so code holding mFindersLock must not take
    // mStateLock.
    std::lock_guard<std::mutex> guard(mStateLock);
    mRunActive = true;
    mRunFinished = false;
    mRunEnd = frames + kSkipCount;
    mCounter = 0;
    mFailureReported = false;
    for (BallFinder* finder : Finders()) finder->ResetForRun();
    for (double& entry : mHistory) entry = kEmptyHistory;
    mHistoryNext = 0;
    mStartReading = {};
    mEndReading = {};
    return true;
}

bool cModuleBallTracker::RunFinished() const {
    std::lock_guard<std::mutex> guard(mStateLock);
    return mRunFinished;
}

int cModuleBallTracker::FrameCounter() const {
    std::lock_guard<std::mutex> guard(mStateLock);
    return mCounter;
}

void cModuleBallTracker::PublishResults() {
    std::lock_guard<std::mutex> guard(mResultsLock);
    // Only the pointers are exchanged, so the lock is held briefly and a reader sees either the
    // old table or the complete new one.
    std::swap(mFrontTable, mBackTable);
}

void cModuleBallTracker::RefreshWindow() {
    cBallTrackerView* view = mView.load();
    if (view != nullptr && view->IsVisible()) view->RefreshResults();
}

void cModuleBallTracker::OnFrameGroup(int frameID, int groupIndex, int frameCount, CameraLibrary::Frame** frames) {
    // The back table is filled without mResultsLock, since readers are only given the front one
    // and the swap happens on this same thread.
    BallTrackerResultTable& table = *mBackTable;
    table.count = 0;
    {
        std::lock_guard<std::mutex> guard(mResultsLock);
        // The average is carried over, so that a group without analysis publishes an empty table
        // but keeps the last timing.
        table.averageProcessingTime_ms = mFrontTable->averageProcessingTime_ms;
    }

    bool process = false;
    {
        std::lock_guard<std::mutex> guard(mStateLock);
        // Raw tracking analyses groups with or without a run, but the counter still has to pass
        // the skipped groups first.
        process = (mRunActive && mCounter < mRunEnd) || mRawTracking;
        if (process) {
            mStartReading = std::chrono::steady_clock::now();
            ++mCounter;
            if (mCounter <= kSkipCount) {
                // PublishResults takes mResultsLock while mStateLock is held; a reader of the
                // results must therefore not ask for the run state from inside its callback.
                PublishResults();
                return;
            }
            // After StartRun(100) mRunEnd is 105: groups 6 to 104 are analysed and group 105 only
            // marks the end. The counter then stays at 105, so the test above treats later groups
            // as idle.
            if (mCounter >= mRunEnd && !mRawTracking) {
                mRunFinished = true;
                PublishResults();
                return;
            }
        }
    }
    if (!process) {
        PublishResults();
        RefreshWindow();
        return;
    }

    Core::cTimer timer;
    for (int i = 0; i < frameCount && frames != nullptr; ++i) {
        CameraLibrary::Frame* frame = frames[i];
        if (frame == nullptr) continue;
        if (frame->FrameType() != kGrayscaleFrame && frame->FrameType() != kMJPEGFrame) continue;
        CameraLibrary::Camera* camera = frame->Camera();
        if (camera == nullptr) continue;
        const int serial = camera->Serial();
        unsigned char* image = frame->DecompressImage();
        const int imageSize = frame->ImageDataSize();
        if (image == nullptr || imageSize <= 0) continue;
        BallFinder* finder = FinderForCamera(serial, true);
        if (finder == nullptr) continue;
        // This is a copy, so edits made to the finder below do not show in it until it is read
        // again.
        BallTracker::BallFinderSettings settings = finder->Settings();
        if (settings.enabled == 0) continue;
        // Applied on each frame of such a camera, so a threshold set elsewhere for it is
        // overwritten. The cast keeps the float's value, about 0.60000002, instead of the double
        // 0.6.
        if (camera->Revision() == 11)
            finder->EditSettings([](BallTracker::BallFinderSettings& s) {
                s.ransacConsensusThreshold = static_cast<double>(0.6f);
            });
        const int width = camera->Width(), height = camera->Height();
        // The finder reads width x height pixels: a frame whose image is
        // smaller than the camera's window is not processed.
        if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > imageSize) continue;
        if (imageSize != mLastImageSize) {
            finder->SetPlacementPending(true);
            mLastImageSize = imageSize;
        }
        // The window is placed before the search that uses it, and clearing the flag leaves it
        // where it is until a placement is requested again.
        if (finder->PlacementPending()) {
            PlaceSearchWindow(*finder, *camera, width, height);
            finder->SetPlacementPending(false);
        }

        // Comparing the count before and after the search shows whether this very call failed,
        // whatever happened in earlier frames.
        const int failuresBefore = finder->FailureCount();
        const BallTracker::FoundCircle* circles = nullptr;
        const int found = finder->FindCircles(image, width, height, 8, &circles);
        double fitErrors[BallTracker::kMaxCircles] = {};
        finder->ReadResults([&](const BallFinderResults& r) {
            // circleCandidate[k] is the index of the candidate circle k came from; the fit error
            // is stored there and not with the circle.
            for (int k = 0; k < r.circleCount; ++k) fitErrors[k] = r.candidates[r.circleCandidate[k]].fitError;
        });
        // Circles beyond the table's capacity are dropped from the table but still appear in the
        // report below.
        for (int k = 0; k < found && table.count < BallTrackerResultTable::kCapacity; ++k)
            table.records[table.count++] = {static_cast<double>(serial), circles[k].x, circles[k].y,
                                            circles[k].radius, fitErrors[k]};
        if (finder->FailureCount() != failuresBefore) {
            bool first = false;
            {
                // The flag is tested and set in one step and stays set until StartRun clears it,
                // so the window hears of one failure per run, not one per frame.
                std::lock_guard<std::mutex> guard(mStateLock);
                first = !mFailureReported;
                mFailureReported = true;
            }
            cBallTrackerView* view = mView.load();
            if (first && view != nullptr) view->ShowFailure(finder->LastFailureMessage());
        }

        // The report, written into the image below the search window.
        settings = finder->Settings();
        CameraLibrary::Bitmap bitmap(width, height, 0, 8, image);
        char line[160];
        std::snprintf(line, sizeof(line), "Circles Found : %d", found);
        const int top = settings.roiTop + settings.roiHeight + 5;
        bitmap.DrawTextSmall(settings.roiLeft, top, line, 0xFFFFFF);
        for (int k = 0; k < found; ++k) {
            std::snprintf(line, sizeof(line), "Circle %d [ Center=(%3.2lf,%3.2lf), Radius=%3.2lf, RMS=%3.2lf ]", k,
                          circles[k].x, circles[k].y, circles[k].radius, fitErrors[k]);
            // Lines are 10 pixels apart: with roiTop = 100 and roiHeight = 50 the count stands at
            // 155, circle 0 at 165 and circle 1 at 175.
            bitmap.DrawTextSmall(settings.roiLeft, top + 10 * (k + 1), line, 0xFFFFFF);
        }
    }

    mProcessingTime = timer.Elapsed();
    {
        std::lock_guard<std::mutex> guard(mStateLock);
        mEndReading = std::chrono::steady_clock::now();
        // Measured from the moment the group was accepted for analysis, so it also covers the
        // steps before the timer above was started.
        mHistory[mHistoryNext] = Milliseconds(mEndReading - mStartReading);
        // The history is a ring: after slot 99 the next time goes to slot 0 and replaces the
        // oldest.
        mHistoryNext = (mHistoryNext + 1) % kHistorySize;
        double sum = 0.0;
        int count = 0;
        for (double entry : mHistory) {
            // Slots fill from 0 upwards after a reset, so the first empty one ends the used part.
            // With 2 and 4 stored the average is 6 / 2 = 3.
            if (entry == kEmptyHistory) break;
            sum += entry;
            ++count;
        }
        table.averageProcessingTime_ms = count > 0 ? sum / count : 0.0;
    }
    PublishResults();
    RefreshWindow();
}

// Centres the search window on the projected world origin and sizes it to hold a circle of
// kTargetRadius_m around that point, sampled at eight places. When the origin cannot be projected,
// it takes a quarter of the image size in the middle of the image.
void cModuleBallTracker::PlaceSearchWindow(BallFinder& finder, CameraLibrary::Camera& camera, int width,
                                           int height) {
    double cx = 0.0, cy = 0.0;
    int roiWidth = 0, roiHeight = 0;
    if (Project(camera, height, 0.0, 0.0, 0.0, cx, cy)) {
        // The diagonal samples lie on the same circle as the axis ones: 0.5 * cos(45 degrees) is
        // about 0.354 on each axis.
        const double w = kTargetRadius_m * std::cos(M_PI / 4.0);
        const double offsets[8][2] = {{kTargetRadius_m, 0}, {-kTargetRadius_m, 0}, {0, kTargetRadius_m},
                                      {0, -kTargetRadius_m}, {w, w}, {-w, -w}, {w, -w}, {-w, w}};
        double mx = 0.0, my = 0.0;
        for (const auto& offset : offsets) {
            double u = 0.0, v = 0.0;
            // In the plane of the first and third world axes.
            if (!Project(camera, height, offset[0], 0.0, offset[1], u, v)) continue;
            // The largest distance on either side is kept, so the window stays symmetric about the
            // centre even when perspective makes one side longer.
            mx = std::max(mx, std::abs(u - cx));
            my = std::max(my, std::abs(v - cy));
        }
        // With the centre at (320, 240), mx = 40 and my = 30 the window is 80 x 60 and starts at
        // (280, 210).
        roiWidth = static_cast<int>(2 * mx);
        roiHeight = static_cast<int>(2 * my);
    } else {
        cx = width / 2;
        cy = height / 2;
        // For a 640 x 480 image this gives a 160 x 120 window starting at (240, 180).
        roiWidth = width / 4;
        roiHeight = height / 4;
    }
    const int left = static_cast<int>(cx - roiWidth / 2);
    const int top = static_cast<int>(cy - roiHeight / 2);
    finder.EditSettings([&](BallTracker::BallFinderSettings& s) {
        s.roiLeft = left;
        s.roiTop = top;
        s.roiWidth = roiWidth;
        s.roiHeight = roiHeight;
    });
    finder.SetWindowCentre(cx, cy);
}

// Builds the overlay as a plain list without touching OpenGL; the order of the list is the drawing
// order, so later entries cover earlier ones.
std::vector<BallOverlayPrimitive> cModuleBallTracker::OverlayFor(int serial) const {
    std::vector<BallOverlayPrimitive> out;
    if (RunFinished()) return out;
    // The cast is needed because FinderForCamera can add a finder; with create false it only looks
    // one up, so the module is not changed.
    BallFinder* finder = const_cast<cModuleBallTracker*>(this)->FinderForCamera(serial, false);
    if (finder == nullptr || finder->Settings().enabled == 0) return out;

    auto line = [&](float x0, float y0, float x1, float y1, float r, float g, float b, float a, float width) {
        BallOverlayPrimitive p;
        p.kind = BallOverlayPrimitive::kLine;
        p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
        p.red = r, p.green = g, p.blue = b, p.alpha = a, p.width = width;
        out.push_back(p);
    };
    auto point = [&](float x, float y, float r, float g, float b) {
        BallOverlayPrimitive p;
        p.kind = BallOverlayPrimitive::kPoint;
        p.x0 = x, p.y0 = y;
        p.red = r, p.green = g, p.blue = b, p.width = 2;
        out.push_back(p);
    };
    auto text = [&](float x, float y, std::string label, float r, float g, float b) {
        BallOverlayPrimitive p;
        p.kind = BallOverlayPrimitive::kText;
        p.x0 = x, p.y0 = y;
        p.red = r, p.green = g, p.blue = b;
        p.text = std::move(label);
        out.push_back(p);
    };

    // The list is filled inside the finder's read callback, so all marks come from the same set of
    // results.
    finder->ReadResults([&](const BallFinderResults& r) {
        // The window centre: a blue cross.
        const float wx = static_cast<float>(r.windowCentreX), wy = static_cast<float>(r.windowCentreY);
        line(wx - 2, wy, wx + 2, wy, 0, 0, 1, 0.5f, 1);
        line(wx, wy - 2, wx, wy + 2, 0, 0, 1, 0.5f, 1);
        // Rejections: red crosses with their reason (full-image pixels).
        for (int i = 0; i < r.rejectionCount; ++i) {
            const float x = static_cast<float>(r.rejections[i].x), y = static_cast<float>(r.rejections[i].y);
            line(x - 3, y - 3, x + 3, y + 3, 1, 0, 0, 1, 2);
            line(x - 3, y + 3, x + 3, y - 3, 1, 0, 0, 1, 2);
            char label[64];
            std::snprintf(label, sizeof(label), BallTracker::RejectReasonLabel(r.rejections[i].reason), i);
            text(x + 3, y + 3, label, 1, 0, 0);
        }
        // Candidate points count from the search window's corner, while circles and rejections are
        // already in full-image pixels. The 0.5 moves a mark to the pixel's centre: point (10, 4)
        // in a window at (280, 210) is drawn at (290.5, 214.5).
        const float ox = static_cast<float>(r.windowLeft) + 0.5f, oy = static_cast<float>(r.windowTop) + 0.5f;
        // Candidates: their points, labelled at their largest corner.
        for (int i = 0; i < r.candidateCount; ++i) {
            const BallTracker::BallCandidate& c = r.candidates[i];
            float maxX = 0, maxY = 0;
            for (int k = 0; k < c.pointCount; ++k) {
                const float x = static_cast<float>(c.points[k].x) + ox, y = static_cast<float>(c.points[k].y) + oy;
                point(x, y, 0.8f, 0.8f, 1);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
            text(maxX - 1, maxY - 1, "Contour " + std::to_string(i), 1, 1, 1);
        }
        // Accepted circles: points red, inliers green, a yellow cross and circle.
        for (int i = 0; i < r.circleCount; ++i) {
            const BallTracker::BallCandidate& c = r.candidates[r.circleCandidate[i]];
            for (int k = 0; k < c.pointCount; ++k)
                point(static_cast<float>(c.points[k].x) + ox, static_cast<float>(c.points[k].y) + oy, 1, 0, 0);
            // Inliers come after the red points and cover them, so the points that stay red are
            // those the fit left out.
            for (int k = 0; k < c.inlierCount; ++k)
                point(static_cast<float>(c.inliers[k].x) + ox, static_cast<float>(c.inliers[k].y) + oy, 0, 1, 0);
            const float cx = static_cast<float>(r.circles[i].x), cy = static_cast<float>(r.circles[i].y);
            const float radius = static_cast<float>(r.circles[i].radius);
            // Each arm reaches one radius and 2 pixels beyond the circle: radius 10 gives an arm
            // of 22.
            const float arm = 2 * radius + 2;
            line(cx - arm, cy, cx + arm, cy, 1, 1, 0, 1, 1);
            line(cx, cy - arm, cx, cy + arm, 1, 1, 0, 1, 1);
            // The circle is 36 chords of 10 degrees each; the last one ends at a full turn and
            // closes it.
            for (int k = 0; k < 36; ++k) {
                const double a0 = 2 * M_PI * k / 36, a1 = 2 * M_PI * (k + 1) / 36;
                line(cx + radius * static_cast<float>(std::cos(a0)), cy + radius * static_cast<float>(std::sin(a0)),
                     cx + radius * static_cast<float>(std::cos(a1)), cy + radius * static_cast<float>(std::sin(a1)),
                     1, 1, 0, 1, 1);
            }
        }
    });
    return out;
}

void cModuleBallTracker::DrawCameraView(CameraLibrary::Camera* camera, CameraLibrary::Frame* frame) {
    if (camera == nullptr) return;
    // The list is complete before any drawing starts, so the finder's results are not held during
    // the OpenGL calls.
    const std::vector<BallOverlayPrimitive> overlay = OverlayFor(camera->Serial());
    if (overlay.empty()) return;
    // Each bit covers something changed below: the enables, the line width, the point size, the
    // current colour and the blend function. The caller gets them back from glPopAttrib.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Each primitive has its own glBegin and glEnd, since OpenGL does not allow a width or point
    // size to change between the two.
    for (const BallOverlayPrimitive& p : overlay) {
        glColor4f(p.red, p.green, p.blue, p.alpha);
        if (p.kind == BallOverlayPrimitive::kLine) {
            glLineWidth(p.width);
            glBegin(GL_LINES);
            glVertex3f(p.x0, p.y0, 0.0f);
            glVertex3f(p.x1, p.y1, 0.0f);
            glEnd();
        } else if (p.kind == BallOverlayPrimitive::kPoint) {
            glPointSize(p.width);
            glBegin(GL_POINTS);
            glVertex3f(p.x0, p.y0, 0.0f);
            glEnd();
        } else {
            // The label is passed as an argument to "%s", so a percent sign in it is printed and
            // not read as a format.
            DrawTextGL(LargeBitmapFont(), p.x0, p.y0, kTextKeepYUp, 4.0f, "%s", p.text.c_str());
        }
    }
    glLineWidth(1.0f);
    glPointSize(1.0f);
    glPopAttrib();
}
