#pragma once

// The application module "Ball Tracker". While a tracking run is active (or
// raw tracking is on) it runs each camera's BallFinder on that camera's
// grayscale or MJPEG image of every frame group, writes a short report of the
// circles into the image, gathers the circles of all cameras into one result
// table and times its work. Over each camera view it draws what that camera's
// finder saw. Its pane is the tracker window, which the user interface builds
// through SetWindowFactory and reaches the module through the calls below.
//
// Threads: OnFrameGroup runs on the frame thread; StartRun, SetRawTracking,
// the finder list, the result table, DrawCameraView and the window on the user
// interface thread. Shared state:
// - the finder list grows on the frame thread under mFindersLock; finders
//   live until the module is destroyed, so a pointer to one stays valid;
// - each finder guards its own settings and results (BallFinder.h);
// - the run state and the timing history are guarded by mStateLock;
// - the result table is double-buffered under mResultsLock;
// - the window is told from the frame thread through cBallTrackerView, whose
//   implementation must queue the work to its own thread and never block.

#include "app/core/cApplicationModule.h"
#include "modules/balltracker/BallFinder.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace CameraLibrary {
class Camera;
class Frame;
}  // namespace CameraLibrary

class cModuleBallTracker;

// One accepted circle of a frame group.
struct BallTrackerResult {
    double cameraSerial = 0.0;
    double x = 0.0;  // centre, image pixels of that camera
    double y = 0.0;
    double radius = 0.0;
    double fitError = 0.0;  // pixels
};

// The circles of the last frame group, in frame order and within a frame in
// the finder's order, with the average processing time.
struct BallTrackerResultTable {
    static constexpr int kCapacity = BallTracker::kMaxCircles * 256;
    int count = 0;
    BallTrackerResult records[kCapacity];
    double averageProcessingTime_ms = 0.0;
};

// What the module asks of its window. Every call but IsVisible may come from
// the frame thread: the window queues the work to the user interface thread.
class cBallTrackerView {
public:
    virtual ~cBallTrackerView() = default;
    // True while the window is shown (read from the frame thread).
    virtual bool IsVisible() const = 0;
    // The result table changed.
    virtual void RefreshResults() = 0;
    // A finder was added.
    virtual void RefreshCameraList() = 0;
    // An image operation of a finder failed for the first time in this run.
    virtual void ShowFailure(const std::string& message) = 0;
    // The native window the pane holds.
    virtual void* NativeWindow() = 0;
};

// One primitive of the camera-view overlay, in the camera's image pixels.
struct BallOverlayPrimitive {
    enum Kind { kLine, kPoint, kText };
    Kind kind = kLine;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float red = 1, green = 1, blue = 1, alpha = 1;
    float width = 1;  // line width or point size
    std::string text;
};

class cModuleBallTracker : public cApplicationModule {
public:
    static constexpr int kSkipCount = 5;
    static constexpr int kHistorySize = 100;
    static constexpr double kEmptyHistory = -99999.0;

    // Builds the module's window with the pane's parent window; installed by
    // the user interface at start-up. Without one the module has no pane window.
    using WindowFactory = std::function<std::unique_ptr<cBallTrackerView>(cModuleBallTracker&, void* parent)>;
    static void SetWindowFactory(WindowFactory factory);

    cModuleBallTracker();
    ~cModuleBallTracker() override;

    const char* Name() override { return "Ball Tracker"; }
    int ModuleType() override { return 4; }
    void OnFrameGroup(int frameID, int groupIndex, int frameCount, CameraLibrary::Frame** frames) override;
    // Draws the overlay of the camera's finder in legacy OpenGL, in the
    // camera's image pixels (the caller's projection); labels wait for the
    // application's bitmap-font text.
    void DrawCameraView(CameraLibrary::Camera* camera, CameraLibrary::Frame* frame) override;
    double ProcessingTime() override { return mProcessingTime.load(); }
    bool HasPane() override { return true; }
    // The window, built once by the factory with that parent; null without one.
    void* CreatePaneWindow(void* parent) override;

    // The finder of that serial (999: the default finder); with create, a new
    // finder copied from the default one is added for an unknown serial and the
    // window's camera list is refreshed. Null when there is none.
    BallTracker::BallFinder* FinderForCamera(int serial, bool create);
    // The per-camera finders, in the order their cameras were first seen.
    std::vector<BallTracker::BallFinder*> Finders() const;
    BallTracker::BallFinder& DefaultFinder() { return *mDefaultFinder; }

    // A run of frames frame groups after the skipped ones: frame groups 1 to 5
    // are ignored, 6 to frames + 4 processed, frames + 5 ends the run (with raw
    // tracking off). Returns true.
    bool StartRun(int frames);
    void SetRawTracking(bool on) { mRawTracking = on; }
    bool RawTracking() const { return mRawTracking; }
    bool RunFinished() const;
    // Frame groups counted since the run started (the skipped ones included;
    // it stops at the run's end unless raw tracking is on).
    int FrameCounter() const;

    // Runs read(const BallTrackerResultTable&) on the last frame group's table
    // under the results lock; keep it short.
    template <class Read>
    void ReadResults(Read&& read) const {
        std::lock_guard<std::mutex> guard(mResultsLock);
        read(*mFrontTable);
    }

    // The overlay DrawCameraView draws for the camera of that serial (empty when
    // nothing is drawn). User interface thread.
    std::vector<BallOverlayPrimitive> OverlayFor(int serial) const;

    cBallTrackerView* Window() const { return mWindow.get(); }

private:
    void PlaceSearchWindow(BallTracker::BallFinder& finder, CameraLibrary::Camera& camera, int width,
                           int height);
    void PublishResults();
    void RefreshWindow();

    mutable std::mutex mFindersLock;
    std::vector<std::unique_ptr<BallTracker::BallFinder>> mFinders;  // guarded by mFindersLock
    std::unique_ptr<BallTracker::BallFinder> mDefaultFinder;
    std::unique_ptr<cBallTrackerView> mWindow;  // user-interface thread
    std::atomic<cBallTrackerView*> mView{nullptr};  // mWindow, for the frame thread

    std::atomic<bool> mRawTracking{false};
    mutable std::mutex mStateLock;
    bool mRunActive = false;    // guarded by mStateLock
    bool mRunFinished = false;  // guarded by mStateLock
    int mCounter = 0;           // guarded by mStateLock
    int mRunEnd = 0;            // guarded by mStateLock
    bool mFailureReported = false;  // guarded by mStateLock
    double mHistory[kHistorySize];  // guarded by mStateLock
    int mHistoryNext = 0;           // guarded by mStateLock
    std::chrono::steady_clock::time_point mStartReading{}, mEndReading{};  // guarded by mStateLock

    int mLastImageSize = 0;  // frame thread
    std::atomic<double> mProcessingTime{0.0};

    mutable std::mutex mResultsLock;
    std::unique_ptr<BallTrackerResultTable> mTables[2];
    BallTrackerResultTable* mFrontTable;  // guarded by mResultsLock
    BallTrackerResultTable* mBackTable;   // frame thread
};
