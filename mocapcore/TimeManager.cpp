/*
 * Runs the clock of a frame timeline: commands change mode, frame, ranges and speed, and the
 * worker's Run turns elapsed time into the current frame. Commands and ticks hold mCommandLock,
 * which they take again when they call each other, and they keep it while observers are notified.
 * Fields that getters read are written under mStateLock as well, so code holding the command lock
 * may read them without it, and getters never wait for a command to finish. The state lock is
 * released before observers are called. Playing and going live rebase the play time and restart
 * the stopwatch, which ticks depend on.
 */
#include "mocapcore/TimeManager.h"

#include <algorithm>

namespace MoCapCore {

namespace {

// Entering either mode from outside the pair saves the current frame in mReturnFrame; switching
// between the two keeps the saved one.
bool IsLiveOrRecording(std::int32_t mode) {
    return mode == TimeManager::kModeLive || mode == TimeManager::kModeRecording;
}

std::int32_t ClampTo(std::int32_t frame, const FrameRange& range) {
    return std::min(std::max(frame, range.first), range.last);
}

}  // namespace

TimeManager::TimeManager(bool liveEnabled)
    : mMode(liveEnabled ? kModeLive : kModePaused), mLiveEnabled(liveEnabled) {
    UpdateThreadPeriod();
}

TimeManager::~TimeManager() {
    // Joined here, while the members that Run uses still exist; the base destructor would be too
    // late.
    Thread::Stop();
}

void TimeManager::Start() {
    Lock lock(mCommandLock);
    // Restarted before the thread exists, so the first tick doesn't count the time since
    // construction. Without live mode the thread is first created by a play command.
    mTickStopwatch.Restart();
    if (mLiveEnabled) StartThread();
}

void TimeManager::StartThread() {
    // Callers hold the command lock, so a start either comes before Shutdown sets the flag, and is
    // then joined by it, or sees the flag and does nothing.
    if (!mShutDown) Thread::Start();
}

bool TimeManager::AddObserverLocked(ITimeManagerObserver* observer) {
    Lock lock(mCommandLock);
    return AddObserver(observer, true);
}

bool TimeManager::RemoveObserverLocked(ITimeManagerObserver* observer) {
    Lock lock(mCommandLock);
    return RemoveObserver(observer);
}

void TimeManager::Stop() {
    // Waits for the worker, whose tick takes the command lock, so a caller holding that lock would
    // deadlock. Unlike after Shutdown, a later play command can start the thread again.
    Thread::Stop();
}

void TimeManager::Shutdown() {
    {
        Lock lock(mCommandLock);
        mShutDown = true;
    }
    // A request that started the thread before the flag was set: the thread
    // takes the command lock in its tick, so it is joined outside of it.
    Thread::Stop();
}

void TimeManager::SetLooping(bool looping) {
    Lock lock(mCommandLock);
    StateLock state(mStateLock);
    mLooping = looping;
}

bool TimeManager::IsLooping() const {
    StateLock state(mStateLock);
    return mLooping;
}

TimeManager::Mode TimeManager::GetMode() const {
    StateLock state(mStateLock);
    return mMode;
}

std::int32_t TimeManager::CurrentFrame() const {
    StateLock state(mStateLock);
    return mCurrentFrame;
}

double TimeManager::FramePeriod() const {
    StateLock state(mStateLock);
    return mFramePeriod;
}

double TimeManager::PlaybackSpeed() const {
    StateLock state(mStateLock);
    return mSpeed;
}

double TimeManager::FrameRate() const {
    StateLock state(mStateLock);
    return mFramePeriod > 0.0 ? 1.0 / mFramePeriod : 0.0;
}

FrameRange TimeManager::FrameBounds() const {
    StateLock state(mStateLock);
    return mBounds;
}

FrameRange TimeManager::PlaybackRange() const {
    StateLock state(mStateLock);
    return mPlayback;
}

FrameRange TimeManager::SelectionRange() const {
    StateLock state(mStateLock);
    return mSelection;
}

std::int32_t TimeManager::ReturnFrame() const {
    StateLock state(mStateLock);
    return mReturnFrame;
}

double TimeManager::RecordingStartTime() const {
    StateLock state(mStateLock);
    return mRecordingStartTime;
}

double TimeManager::PlayTime() const {
    StateLock state(mStateLock);
    return mPlayTime;
}

FrameRangeList TimeManager::SelectedRanges() const {
    StateLock state(mStateLock);
    return mHighlighted;
}

double TimeManager::CurrentFraction() const {
    StateLock state(mStateLock);
    return static_cast<double>(mCurrentFrame - mBounds.first) /
           static_cast<double>(mBounds.Length());
}

// Four ticks per frame at the current speed, in whole milliseconds. Called with
// the command lock held (or from the constructor).
void TimeManager::UpdateThreadPeriod() {
    // With a frame period of 0.01 s and speed 1 this is 10 / 4 = 2.5, cut to 2 ms. At speed 100 it
    // is 0.025, cut to 0, which the thread loop raises to 1 ms.
    SetPeriod(static_cast<std::int32_t>(mFramePeriod * 1000.0 / (mSpeed * 4.0)));
}

void TimeManager::SetPlaybackSpeed(double speed) {
    Lock lock(mCommandLock);
    // Clamped before the comparison, so asking for 500 when the speed is already 100 changes
    // nothing. The lower limit also keeps the division in UpdateThreadPeriod away from zero.
    speed = std::min(std::max(speed, 0.01), 100.0);
    if (speed == mSpeed) return;
    {
        StateLock state(mStateLock);
        mSpeed = speed;
    }
    UpdateThreadPeriod();
}

bool TimeManager::SetFramePeriod(double seconds) {
    Lock lock(mCommandLock);
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    // An unchanged period also returns false and notifies nobody.
    if (!(seconds > 0.0) || seconds == mFramePeriod) return false;
    {
        StateLock state(mStateLock);
        mFramePeriod = seconds;
    }
    UpdateThreadPeriod();
    ForEachObserver([this](ITimeManagerObserver* o) { o->OnFrameRateChanged(this); });
    return true;
}

void TimeManager::ApplyCurrentFrame(std::int32_t frame) {
    StateLock state(mStateLock);
    mCurrentFrame = frame;
}

void TimeManager::SetMode(Mode mode) {
    StateLock state(mStateLock);
    mMode = mode;
}

void TimeManager::NotifyCurrentFrameChanged() {
    ForEachObserver([this](ITimeManagerObserver* o) { o->OnCurrentFrameChanged(this); });
}

void TimeManager::NotifyModeChanged(std::int32_t previousMode) {
    ForEachObserver(
        [this, previousMode](ITimeManagerObserver* o) { o->OnModeChanged(this, previousMode); });
}

void TimeManager::StopPlayback() {
    // Calls Pause without the jump to the start, because callers are about to set a frame of their
    // own. Live and recording modes are left running.
    if (mMode == kModePlayingForward || mMode == kModePlayingReverse) Pause(false);
}

void TimeManager::SetCurrentFrame(std::int32_t frame, bool clampToPlayback) {
    Lock lock(mCommandLock);
    if (clampToPlayback) frame = ClampTo(frame, mPlayback);
    if (frame == mCurrentFrame) return;
    // Playback ends before the frame moves, so observers hear of the mode change first. Run writes
    // mCurrentFrame directly instead of calling this method, otherwise each tick that moves the
    // frame would pause its own playback.
    StopPlayback();
    ApplyCurrentFrame(frame);
    NotifyCurrentFrameChanged();
}

void TimeManager::SeekToFraction(double fraction, bool clampToPlayback) {
    Lock lock(mCommandLock);
    // Adding 0.5 before the cut rounds to the nearest frame for positive offsets: with first 10, a
    // length of 100 and fraction 0.25, 25.5 becomes 25 and the target is 35.
    std::int32_t target =
        mBounds.first + static_cast<std::int32_t>(mBounds.Length() * fraction + 0.5);
    if (clampToPlayback) target = ClampTo(target, mPlayback);
    SetCurrentFrame(target, false);
}

void TimeManager::StepForward(std::int32_t n) {
    Lock lock(mCommandLock);
    std::int32_t target = mCurrentFrame + n;
    // A wrap lands on the first frame and drops the overshoot. In a range 0 to 99, five steps from
    // 98 give 103 and so frame 0, not 4; without looping the clamp below gives 99.
    if (mLooping && target > mPlayback.last) target = mPlayback.first;
    SetCurrentFrame(ClampTo(target, mPlayback), false);
}

void TimeManager::StepBackward(std::int32_t n) {
    Lock lock(mCommandLock);
    std::int32_t target = mCurrentFrame - n;
    // The mirror case: going below the first frame lands on the last one, however far the step
    // went.
    if (mLooping && target < mPlayback.first) target = mPlayback.last;
    SetCurrentFrame(ClampTo(target, mPlayback), false);
}

void TimeManager::GoToStart() {
    Lock lock(mCommandLock);
    SetCurrentFrame(mPlayback.first, true);
}

void TimeManager::GoToEnd() {
    Lock lock(mCommandLock);
    SetCurrentFrame(mPlayback.last, true);
}

// An empty range is replaced by the default one. The playback range and the selection are then
// reset to the same range, each with its own notification. The result tells only whether the
// bounds changed, so it can be false although one of the other two did.
bool TimeManager::SetFrameBounds(const FrameRange& range, bool clampCurrent) {
    Lock lock(mCommandLock);
    FrameRange r = range.IsEmpty() ? kDefaultRange : range;
    bool changed = false;
    if (r != mBounds) {
        const FrameRange previousPlayback = mPlayback;
        {
            StateLock state(mStateLock);
            mBounds = r;
        }
        // A frame outside the new bounds moves to the nearer edge: with playback 0 to 99 and new
        // bounds 0 to 49, frame 80 becomes 49. Observers get the frame change before the bounds
        // change.
        if (clampCurrent && (mCurrentFrame < r.first || mCurrentFrame > r.last)) {
            const std::int32_t target =
                ClampTo(mCurrentFrame < r.first ? r.first : r.last, previousPlayback);
            if (target != mCurrentFrame) {
                StopPlayback();
                ApplyCurrentFrame(target);
                NotifyCurrentFrameChanged();
            }
        }
        ForEachObserver([this](ITimeManagerObserver* o) { o->OnFrameBoundsChanged(this); });
        changed = true;
    }
    if (r != mPlayback) {
        {
            StateLock state(mStateLock);
            mPlayback = r;
        }
        ForEachObserver([this](ITimeManagerObserver* o) { o->OnPlaybackRangeChanged(this); });
    }
    if (!Intersection(r, mBounds).IsEmpty() && r != mSelection) {
        {
            StateLock state(mStateLock);
            mSelection = r;
        }
        ForEachObserver([this](ITimeManagerObserver* o) { o->OnSelectionRangeChanged(this); });
    }
    return changed;
}

void TimeManager::SetSelectionRange(const FrameRange& range) {
    Lock lock(mCommandLock);
    const FrameRange inside = Intersection(range, mBounds);
    if (inside.IsEmpty() || inside == mSelection) return;
    {
        StateLock state(mStateLock);
        mSelection = range;
    }
    ForEachObserver([this](ITimeManagerObserver* o) { o->OnSelectionRangeChanged(this); });
}

void TimeManager::SetFrameRateAndBounds(double period, const FrameRange& range) {
    Lock lock(mCommandLock);
    SetFramePeriod(period);
    SetFrameBounds(range, true);
    if (mCurrentFrame == range.first) {
        // SetCurrentFrame stays silent when the frame number is unchanged, so the notification is
        // sent directly here; the frame's time may differ under the new period.
        NotifyCurrentFrameChanged();
    } else {
        GoToStart();
    }
}

void TimeManager::StartPlaying(Mode mode) {
    Lock lock(mCommandLock);
    if (mMode == mode) return;
    // Leaving live or recording first restores the frame saved on entry, clamped to the playback
    // range, or goes to its start when INT_MIN says none was saved. The old mode is still set at
    // this point, so SetCurrentFrame finds no playback to stop.
    if (IsLiveOrRecording(mMode)) {
        if (mReturnFrame != INT_MIN) {
            SetCurrentFrame(mReturnFrame, true);
        } else {
            GoToStart();
        }
    }
    const Mode previous = mMode;
    {
        StateLock state(mStateLock);
        mMode = mode;
        // The play time is rebuilt from the frame, since frames set while paused don't update it:
        // frame 50 at 0.01 s gives 0.5 s. Restarting the stopwatch keeps the time spent paused out
        // of the first tick.
        mPlayTime = mCurrentFrame * mFramePeriod;
    }
    mTickStopwatch.Restart();
    NotifyModeChanged(previous);
    StartThread();
}

void TimeManager::PlayForward() {
    StartPlaying(kModePlayingForward);
}

void TimeManager::PlayReverse() {
    StartPlaying(kModePlayingReverse);
}

// Does nothing when already paused, except for the optional jump to the start. Coming from live or
// recording, the saved frame is restored before the mode changes; without one, the jump to the
// start happens after observers have heard of the pause.
void TimeManager::Pause(bool goToStart) {
    Lock lock(mCommandLock);
    if (mMode != kModePaused) {
        Deactivate();
        const Mode previous = mMode;
        if (IsLiveOrRecording(previous)) {
            if (mReturnFrame != INT_MIN) {
                SetCurrentFrame(mReturnFrame, true);
            } else {
                goToStart = true;
            }
        }
        SetMode(kModePaused);
        NotifyModeChanged(previous);
    }
    if (goToStart) GoToStart();
}

void TimeManager::GoLive() {
    Lock lock(mCommandLock);
    if (mMode == kModeLive || !mLiveEnabled) return;
    const Mode previous = mMode;
    {
        StateLock state(mStateLock);
        // Saved only when coming from a paused or playing mode; coming from recording, the frame
        // to return to is the one already stored.
        if (!IsLiveOrRecording(previous)) mReturnFrame = mCurrentFrame;
        mMode = kModeLive;
        mPlayTime = mCurrentFrame * mFramePeriod;
    }
    mTickStopwatch.Restart();
    NotifyModeChanged(previous);
    StartThread();
}

void TimeManager::StartRecording() {
    Lock lock(mCommandLock);
    if (mMode == kModeRecording || !mLiveEnabled) return;
    // Recording has no ticks of its own here: the worker goes quiet, and Run ignores a late wake
    // because of the mode.
    Deactivate();
    const Mode previous = mMode;
    {
        StateLock state(mStateLock);
        if (!IsLiveOrRecording(previous)) mReturnFrame = mCurrentFrame;
        mMode = kModeRecording;
        // Taken from the frame reached so far, so it has to be computed before GoToStart moves
        // that frame.
        mRecordingStartTime = mCurrentFrame * mFramePeriod;
    }
    // Called after the mode is set: with a playing mode still in place, SetCurrentFrame would
    // pause and send an extra mode change.
    GoToStart();
    NotifyModeChanged(previous);
}

void TimeManager::SelectRange(const FrameRange& range, bool replace) {
    Lock lock(mCommandLock);
    const FrameRange r = Intersection(range, mBounds);
    // The request is cut to the bounds first, and a list that already equals the result sends no
    // notification.
    if (RangeListEquals(mHighlighted, r)) return;
    bool changed = false;
    {
        StateLock state(mStateLock);
        if (replace && !mHighlighted.empty()) {
            mHighlighted.clear();
            changed = true;
        }
        if (UniteRange(mHighlighted, r)) changed = true;
    }
    if (changed) {
        ForEachObserver([this](ITimeManagerObserver* o) { o->OnSelectedRangesChanged(this); });
    }
}

void TimeManager::ClearSelectedRanges() {
    Lock lock(mCommandLock);
    if (mHighlighted.empty()) return;
    {
        StateLock state(mStateLock);
        mHighlighted.clear();
    }
    ForEachObserver([this](ITimeManagerObserver* o) { o->OnSelectedRangesChanged(this); });
}

// One clock tick on the worker thread. It adds the scaled time since the last tick to mPlayTime
// and derives the frame from that, so fractions of a frame carry over between ticks.
void TimeManager::Run() {
    Lock lock(mCommandLock);
    const Mode mode = mMode;
    // Only live and playing modes advance the clock. A wake that arrives after a
    // pause or the start of a recording must not move the frame, since the play
    // time is not kept in step with frames set while the clock stands.
    if (mode != kModeLive && mode != kModePlayingForward && mode != kModePlayingReverse) return;

    // Live mode runs in real time whatever the playback speed, and the end checks below don't
    // apply to it.
    const double factor = mode == kModeLive ? 1.0 : mSpeed;
    const double dt = mTickStopwatch.Lap() * factor;
    double playTime = mode == kModePlayingReverse ? mPlayTime - dt : mPlayTime + dt;
    // Rounds to the nearest frame: 0.126 s at 0.01 s per frame gives 12.6 + 0.5, cut to 13.
    std::int32_t frame = static_cast<std::int32_t>(playTime / mFramePeriod + 0.5);
    bool ended = false;
    // The end is tested on the time, not the rounded frame, so the last frame of 0 to 99 shows
    // from about 0.985 s and playback ends or wraps only past 0.99 s. The play time is then set to
    // the chosen frame's exact time, dropping any overshoot.
    if (mode == kModePlayingForward && playTime > mPlayback.last * mFramePeriod) {
        if (mLooping) {
            frame = mPlayback.first;
        } else {
            frame = mPlayback.last;
            ended = true;
        }
        playTime = frame * mFramePeriod;
    } else if (mode == kModePlayingReverse && playTime < mPlayback.first * mFramePeriod) {
        if (mLooping) {
            frame = mPlayback.last;
        } else {
            frame = mPlayback.first;
            ended = true;
        }
        playTime = frame * mFramePeriod;
    }
    const bool moved = frame != mCurrentFrame;
    {
        StateLock state(mStateLock);
        mPlayTime = playTime;
        if (moved) mCurrentFrame = frame;
    }
    if (moved) NotifyCurrentFrameChanged();
    // Comes last, so observers get the final frame before the change to paused. Pause only
    // deactivates the worker and doesn't join it, which makes it usable from this thread.
    if (ended) Pause(false);
}

}  // namespace MoCapCore
