/*
 * Keeps a fixed table of timed events and derives each one's state from the time of its last
 * report and its hold. Report only records; Update compares the states with those last told and
 * calls the listeners, and Draw runs Update before it writes the active texts. The events mutex
 * and the listener lock are taken one after the other, never nested here, so a listener may call
 * Report.
 */
#include "camera/HealthMonitor.h"

#include "camera/Bitmap.h"
#include "camera/cCameraManagerServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace CameraLibrary {

namespace {

bool IsOverflowCode(int code) {
    return code == kHealthFrameQueueOverflow || code == kHealthFrameGroupQueueOverflow ||
           code == kHealthSynchronizerQueueOverflow;
}

// out = prefix + at most maxText characters of text, cut to fit out. Runs on
// every packet, so it must not allocate.
void CopyText(char (&out)[40], const char* prefix, const char* text, size_t maxText) {
    // A null text leaves just the prefix. One byte is kept for the terminator, so after "Not " 35
    // characters fit.
    size_t n = 0;
    for (; *prefix && n < sizeof(out) - 1; ++prefix) out[n++] = *prefix;
    for (size_t i = 0; text && text[i] && i < maxText && n < sizeof(out) - 1; ++i)
        out[n++] = text[i];
    out[n] = '\0';
}

}  // namespace

HealthMonitor::HealthMonitor() {
    // The activity test picks out overflow events by the stored code, so it must be right before
    // the first report.
    for (int code = 0; code < kEventCount; ++code) mEvents[code].code = code;
}

HealthMonitor::~HealthMonitor() {
    mLock.Lock();
    mListeners.clear();
    mLock.Unlock();
}

void HealthMonitor::Report(int code, double hold, const char* text) {
    if (code < 0 || code >= kEventCount) return;
    const double now = CameraManagerTimeStamp();
    std::lock_guard<std::mutex> lock(mEventsMutex);
    HealthEvent& event = mEvents[code];
    // Must run before the previous time and hold are overwritten below. Reports every 0.5 s with
    // hold 1 from second 20 on keep the run start at 20, so the event shows after second 25.
    if (IsOverflowCode(code) &&
        !(event.lastReportTime < now && now <= event.lastReportTime + event.holdTime)) {
        // A report outside the hold of the previous one starts a new run.
        event.runStartTime = now;
    }
    event.holdTime = hold;
    event.lastReportTime = now;
    event.code = code;
    event.cameraUID = mCameraUID;
    if (event.inverted) {
        CopyText(event.text, "Not ", text, 36);
    } else {
        CopyText(event.text, "", text, 39);
        ++event.reportCount;
    }
}

void HealthMonitor::SetInverted(int code, const char* text) {
    if (code < 0 || code >= kEventCount) return;
    std::lock_guard<std::mutex> lock(mEventsMutex);
    HealthEvent& event = mEvents[code];
    event.inverted = true;
    event.lastReportTime = 0;
    // Hold 0 keeps the event inactive until its first report, so nothing counts as overdue before
    // it was ever seen.
    event.holdTime = 0;
    CopyText(event.text, "", text, 39);
}

bool HealthMonitor::ComputeActive(HealthEvent& event, double now) {
    if (event.holdTime <= 0) return false;
    // With a report at second 100 and hold 2, an inverted event turns active after 102, while a
    // normal one is active up to and including 102.
    if (event.inverted) return now > event.lastReportTime + event.holdTime;
    bool active = event.lastReportTime < now && now <= event.lastReportTime + event.holdTime;
    // Queue overflows show only once they have gone on for a while: a single
    // burst is normal under load.
    if (active && IsOverflowCode(event.code))
        active = now > event.runStartTime + kOverflowStartDelay;
    // This also clears the count of an overflow that is still within its start delay.
    if (!active) event.reportCount = 0;
    return active;
}

bool HealthMonitor::IsActive(HealthEvent& event) {
    const double now = CameraManagerTimeStamp();
    std::lock_guard<std::mutex> lock(mEventsMutex);
    return ComputeActive(event, now);
}

bool HealthMonitor::IsEventActive(int code) {
    if (code < 0 || code >= kEventCount) return false;
    return IsActive(mEvents[code]);
}

void HealthMonitor::Update() {
    const double now = CameraManagerTimeStamp();
    // The changes are found under the events lock and told with copies of the
    // records, so that a listener never holds up the reporting threads.
    HealthEvent changed[kEventCount];
    // An event changes at most once per pass, so one slot per code is enough.
    bool states[kEventCount];
    int changes = 0;
    {
        std::lock_guard<std::mutex> lock(mEventsMutex);
        for (int code = 0; code < kEventCount; ++code) {
            HealthEvent& event = mEvents[code];
            const bool active = ComputeActive(event, now);
            if (active == event.active) continue;
            // Set before the copy, so the listener's record already shows the new state.
            event.active = active;
            changed[changes] = event;
            states[changes++] = active;
        }
    }
    mLock.Lock();
    for (int i = 0; i < changes; ++i)
        for (cHealthMonitorListener* listener : mListeners)
            listener->OnHealthEvent(changed[i].code, changed[i], states[i], changed[i].text);
    mLock.Unlock();
}

void HealthMonitor::Draw(Bitmap& bitmap) {
    Update();
    const double now = CameraManagerTimeStamp();
    char texts[kEventCount][sizeof(HealthEvent::text)];
    int count = 0;
    {
        // States are tested again at the current time, and the texts are copied so that drawing
        // happens outside the lock.
        std::lock_guard<std::mutex> lock(mEventsMutex);
        for (int code = 0; code < kEventCount; ++code)
            if (ComputeActive(mEvents[code], now))
                std::memcpy(texts[count++], mEvents[code].text, sizeof(HealthEvent::text));
    }
    // In a bitmap 480 high the lines start at 455, 444, 433 and so on, lowest code at the bottom.
    int y = bitmap.Height() - 25;
    for (int i = 0; i < count; ++i, y -= 11) bitmap.DrawText(15, y, texts[i], 0xFFFFFFFF);
}

const HealthEvent& HealthMonitor::Event(int code) const {
    return mEvents[std::clamp(code, 0, kEventCount - 1)];
}

// The monitor keeps the bare pointer and offers no call to remove it, so the listener must live as
// long as Update or Draw can run.
void HealthMonitor::AddListener(cHealthMonitorListener* listener) {
    mLock.Lock();
    if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back(listener);
    mLock.Unlock();
}

}  // namespace CameraLibrary
