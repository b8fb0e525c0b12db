#pragma once

// "Production Tools": the hub frame-rate test of the production line. After
// "Start Test" it counts the reconstructed frames, measures the frame rate
// over the test length and reports success when the rate lies within
// [low rate, high rate], with a beep pattern for each outcome. The three
// settings travel with the project (24 bytes: three doubles).
//
// Threads: OnFrame runs on the frame-processing thread; StartTest, the
// settings and the status text on the user-interface thread. The flag, the
// count and the settings are atomics ("Start Test" zeroes the count before it
// sets the flag); the status text is guarded by mStatusLock. Beeps go to the
// tone player, whose implementation plays them off the frame thread.

#include "app/core/cApplicationModule.h"
#include "modules/ModulePane.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Plays beep patterns. Play returns at once; the implementation plays the
// tones in order on a thread of its own (never the caller's).
class cTonePlayer {
public:
    struct Tone {
        int frequency_hz;
        int duration_ms;
        bool operator==(const Tone&) const = default;
    };
    virtual ~cTonePlayer() = default;
    virtual void Play(const std::vector<Tone>& pattern) = 0;
};

class cModuleProductionTools : public cApplicationModule {
public:
    // Seconds on a steady clock.
    using Clock = std::function<double()>;
    using PaneFactory = cModulePaneFactory<cModuleProductionTools>;
    // The pane's operation the module calls when settings were loaded.
    class Pane : public cModulePaneView {
    public:
        // The module's settings copied into the pane, grid rebuilt.
        virtual void ReloadSettings() = 0;
    };

    // clock empty: the steady clock. tones null: the default player (below),
    // silent without one.
    explicit cModuleProductionTools(Clock clock = {}, std::shared_ptr<cTonePlayer> tones = {});
    // The player of the modules made from now on without one of their own.
    // Set on the user-interface thread before the core makes its modules.
    static void SetDefaultTonePlayer(std::shared_ptr<cTonePlayer> tones);

    const char* Name() override { return "Production Tools"; }
    int ModuleType() override { return 9; }
    void OnFrame(double frameTime, int frameNumber, cFrameMarkerList& markers) override;
    void SaveSettings(Core::cSerializer& serializer) override;
    // Missing bytes read as 0. The pane, when it exists, shows the values.
    void LoadSettings(Core::cSerializer& serializer) override;
    // The pane ("KalvHub" test): host's default size, not shown at start-up.
    bool HasPane() override { return true; }
    void* CreatePaneWindow(void* parent) override;
    void UpdateUI() override;

    // "Start Test": a new test from the next frame on.
    void StartTest();
    bool IsTesting() const { return mRunning.load(); }
    std::string StatusText() const;

    double TestLength() const { return mTestLength_s.load(); }
    double LowRate() const { return mLowRate.load(); }
    double HighRate() const { return mHighRate.load(); }
    void SetSettings(double testLength_s, double lowRate, double highRate);

    // The two beep patterns.
    static std::vector<cTonePlayer::Tone> SuccessPattern();
    static std::vector<cTonePlayer::Tone> FailurePattern();

private:
    double Now() const;
    void SetStatus(std::string text);

    Clock mClock;
    std::shared_ptr<cTonePlayer> mTones;
    std::atomic<double> mTestLength_s{60.0};
    std::atomic<double> mLowRate{99.95};
    std::atomic<double> mHighRate{100.05};
    std::atomic<bool> mRunning{false};
    std::atomic<int> mFrameCount{0};
    double mStart = 0;  // frame thread
    mutable std::mutex mStatusLock;
    std::string mStatus = "Status: Ready";  // guarded by mStatusLock
    std::unique_ptr<cModulePaneView> mPane;  // user-interface thread
};
