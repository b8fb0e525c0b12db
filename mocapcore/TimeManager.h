#pragma once

// The application's clock: the current frame and the time mode (live,
// recording, paused, playing forward, playing in reverse), the frame period and
// the bounds of the current take, the playback and selection ranges, a list of
// highlighted ranges, the playback speed and the loop flag. Its thread moves the
// current frame while a take plays and counts it on in real time while live.
// Every change is announced to ITimeManagerObserver's, on the thread that made it
// (the playback thread for the frame changes of the tick).
//
// Threads: every changing call and the tick run one at a time under the
// manager's command lock (recursive, held while observers are called, so an
// observer may call back into the manager on the same thread). The fields
// themselves are guarded by a small state lock that is never held while
// observers run, so the getters may be called from any thread at any time, also
// while another thread is inside a notification. Observers registered on the
// manager are added before the thread starts.

#include "mocapcore/FrameRange.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/Stopwatch.h"
#include "mocapcore/Thread.h"

#include <cstdint>
#include <mutex>

namespace MoCapCore {

class TimeManager : public Observed<ITimeManagerObserver, TimeManager>, public Thread {
public:
    enum Mode : std::int32_t {
        kModeLive = 0,
        kModeRecording = 1,
        kModePaused = 2,
        kModePlayingForward = 3,
        kModePlayingReverse = 4,
    };

    static constexpr FrameRange kDefaultRange{0, 1200};

    // Mode 0 when live is enabled, else 2; frame 0; period 1/120 s; speed 1;
    // bounds, playback and selection {0, 1200}; looping; no return frame. No
    // thread runs until Start (or a play or live request).
    explicit TimeManager(bool liveEnabled);
    // Stops the thread.
    ~TimeManager() override;

    // Restarts the tick stopwatch; with live enabled starts the thread.
    void Start();
    // Stops the thread.
    void Stop();
    // Stops the thread once and for all: no later Start, play, live or record
    // request starts it again (a closing program's clock, whose observers are
    // about to go).
    void Shutdown();

    void SetLooping(bool looping);
    bool IsLooping() const;
    bool IsLiveEnabled() const { return mLiveEnabled; }

    Mode GetMode() const;
    std::int32_t CurrentFrame() const;
    double FramePeriod() const;
    double PlaybackSpeed() const;
    // 1 / period, or 0 when the period is not positive.
    double FrameRate() const;
    FrameRange FrameBounds() const;
    FrameRange PlaybackRange() const;
    FrameRange SelectionRange() const;
    // INT_MIN when there is none.
    std::int32_t ReturnFrame() const;
    double RecordingStartTime() const;
    double PlayTime() const;
    FrameRangeList SelectedRanges() const;
    // (current - bounds.first) / number of frames in the bounds.
    double CurrentFraction() const;

    // Clamped to [0.01, 100]; sets the thread period when it changes. No
    // notification.
    void SetPlaybackSpeed(double speed);
    // False for a non-positive or unchanged period; otherwise stores it, sets the
    // thread period and sends OnFrameRateChanged.
    bool SetFramePeriod(double seconds);
    // Optionally clamped to the playback range; when it differs from the current
    // frame, stops playback, stores it and sends OnCurrentFrameChanged.
    void SetCurrentFrame(std::int32_t frame, bool clampToPlayback);
    void SeekToFraction(double fraction, bool clampToPlayback);
    void StepForward(std::int32_t n);
    void StepBackward(std::int32_t n);
    void GoToStart();
    void GoToEnd();
    // The bounds (an empty range becomes {0, 1200}), then the playback range and
    // the selection follow; true when the bounds changed.
    bool SetFrameBounds(const FrameRange& range, bool clampCurrent);
    void SetSelectionRange(const FrameRange& range);
    void SetFrameRateAndBounds(double period, const FrameRange& range);

    void PlayForward();
    void PlayReverse();
    void Pause(bool goToStart);
    void GoLive();
    void StartRecording();

    // Highlights range (within the bounds), replacing the list when replace is
    // set; OnSelectedRangesChanged when the list changed.
    void SelectRange(const FrameRange& range, bool replace);
    void ClearSelectedRanges();
    void NotifyModeChanged(std::int32_t previousMode);

    // Register and unregister an observer under the command lock, so that it
    // may join or leave while the manager's thread is notifying.
    bool AddObserverLocked(ITimeManagerObserver* observer);
    bool RemoveObserverLocked(ITimeManagerObserver* observer);

protected:
    // The playback tick, on the manager's thread.
    void Run() override;

private:
    using Lock = std::lock_guard<std::recursive_mutex>;
    using StateLock = std::lock_guard<std::mutex>;

    void UpdateThreadPeriod();
    void ApplyCurrentFrame(std::int32_t frame);
    void StopPlayback();
    void StartPlaying(Mode mode);
    // Starts the thread unless the manager was shut down. Under the command lock.
    void StartThread();
    void SetMode(Mode mode);
    void NotifyCurrentFrameChanged();

    // Serialises the changing calls and the tick; recursive.
    mutable std::recursive_mutex mCommandLock;
    // Guards every field below; never held while observers run.
    mutable std::mutex mStateLock;

    Mode mMode;
    std::int32_t mCurrentFrame = 0;
    double mFramePeriod = 1.0 / 120.0;
    double mSpeed = 1.0;
    double mPlayTime = 0.0;
    std::int32_t mReturnFrame = INT_MIN;
    double mRecordingStartTime = 0.0;
    FrameRange mBounds = kDefaultRange;
    FrameRange mPlayback = kDefaultRange;
    FrameRange mSelection = kDefaultRange;
    bool mLooping = true;
    const bool mLiveEnabled;
    Stopwatch mTickStopwatch;  // used under the command lock only
    bool mShutDown = false;    // used under the command lock only
    FrameRangeList mHighlighted;
};

}  // namespace MoCapCore
