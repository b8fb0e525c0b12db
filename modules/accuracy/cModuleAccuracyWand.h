#pragma once

// "Volume Accuracy Tool": while its pane is shown, tracks the calibration wand
// (three markers on a line) as a rigid body with an engine of its own, keeps
// the end-marker positions of the latest 250 frames in which the wand was
// tracked, shows the smoothed measured length and its error against the
// nominal length, and draws each kept wand position as a line in the OpenGL
// 3D view: translucent blue within the calibration's wand-error limit, red
// beyond it. The wand follows the wand calibration's settings (module type 7),
// compared once a second. Samples are dropped when the pane is hidden or the
// wand has not been tracked for more than 5 s.
//
// Threads: OnFrame runs on the frame-processing thread: it solves and writes
// the samples and the wand's solve state under mLock. UpdateUI and DrawGL3D
// run on the user-interface thread and copy what they read under mLock; the
// pane's visibility reaches the frame thread through an atomic set by
// UpdateUI (the frame thread never touches a widget).

#include "app/core/cApplicationModule.h"
#include "modules/ModulePane.h"
#include "reconstruction/TrackableFrameMarker.h"
#include "reconstruction/cTrackableFrameState.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class cTrackable;
class cTrackableEngine;

class cModuleAccuracyWand : public cApplicationModule {
public:
    using PaneFactory = cModulePaneFactory<cModuleAccuracyWand>;
    // Seconds on some steady clock.
    using Clock = std::function<double()>;
    static constexpr int kSamples = 250;

    // What the pane shows (UpdateUI).
    struct Display {
        bool tracked = false;  // captions and error shown
        std::string lengthHtml;
        std::string errorHtml;
    };
    // One kept wand position: its two end markers and whether it was within
    // the limit (blue) or not (red).
    struct Sample {
        TrackableFrameMarker a, b;
        bool withinLimit = false;
    };

    // clock: the timers' clock (tests); empty: the steady clock.
    explicit cModuleAccuracyWand(Clock clock = {});
    ~cModuleAccuracyWand() override;

    const char* Name() override { return "Volume Accuracy Tool"; }
    int ModuleType() override { return 15; }
    void OnFrame(double frameTime, int frameNumber, cFrameMarkerList& markers) override;
    void DrawGL3D() override;
    bool HasPane() override { return true; }
    void* CreatePaneWindow(void* parent) override;
    int PaneWidth() override { return 200; }
    int PaneHeight() override { return 200; }
    void UpdateUI() override;

    // The pane's visibility as the frame thread sees it (set by UpdateUI).
    bool PaneVisible() const { return mPaneVisible.load(); }
    Display CurrentDisplay() const;
    // The kept samples, oldest ring position first (any thread).
    std::vector<Sample> Samples() const;
    int SampleCount() const;
    // Frames solved so far (tests: nothing is solved while the pane is hidden).
    int SolvedFrames() const { return mSolvedFrames.load(); }
    float NominalLength() const;
    float ErrorLimit() const;
    float SmoothedLength() const;

private:
    double Now() const;
    void UpdateWand();

    Clock mClock;
    std::unique_ptr<cTrackableEngine> mEngine;  // frame thread
    cTrackable* mWand = nullptr;                 // owned by mEngine; frame thread
    double mSettingsStart = 0;                   // frame thread
    double mLostStart = 0;                       // frame thread
    std::unique_ptr<cModulePaneView> mPane;      // user-interface thread
    std::atomic<bool> mPaneVisible{false};
    std::atomic<int> mSolvedFrames{0};

    mutable std::mutex mLock;
    // Guarded by mLock.
    float mErrorLimit_m = 1.0f;
    float mNominalLength_m = 1.0f;
    std::array<TrackableFrameMarker, kSamples> mRingA{};
    std::array<TrackableFrameMarker, kSamples> mRingB{};
    int mSampleCount = 0;
    int mNextIndex = 0;
    bool mHasWand = false;
    cTrackableFrameState mState;
    Display mDisplay;
    float mSmoothedLength_m = 0.0f;
};
