#pragma once

#include "core/cLock.h"

#include <mutex>
#include <vector>

// The timed status events of one camera or one frame synchroniser. A reporter
// raises an event with a hold time; the event counts as active while its hold
// runs (inverted events: while an expected report is overdue). Listeners hear
// about every change of state when the monitor is updated.

namespace CameraLibrary {

class Bitmap;

// Event codes raised by the camera library.
enum HealthEventCode {
    kHealthAlive = 0,
    kHealthReceivingFrameData = 1,
    kHealthInvalidPacket = 2,
    kHealthHeaderCRCFail = 3,
    kHealthFooterCRCFail = 4,
    kHealthGrayscaleSizeFail = 5,
    kHealthSegmentOverflow = 6,
    kHealthObjectOverflow = 7,
    kHealthAggregationOverflow = 8,
    kHealthFrameQueueOverflow = 9,
    kHealthLargeCommandQueue = 10,
    kHealthFrameGroupQueueOverflow = 11,
    kHealthDroppedFrame = 12,
    kHealthCameraStalled = 13,
    kHealthPartialFrameGroup = 14,
    kHealthOutOfBandFrameID = 17,
    kHealthHostControllerError = 18,
    kHealthSynchronizerQueueOverflow = 21,
    kHealthMissingSyncTelemetry = 22,
};

struct HealthEvent {
    double lastReportTime = 0;  // seconds on the camera manager's clock
    double holdTime = 0;        // seconds
    bool inverted = false;
    char text[40] = {};
    bool active = false;  // the state last told to listeners
    int reportCount = 0;
    int code = 0;
    int cameraUID = 0;
    // Overflow events only: when the current run of back-to-back reports began.
    double runStartTime = 0;
};

class cHealthMonitorListener {
public:
    // An event's active state changed. Called on the thread that runs
    // HealthMonitor::Update (the drawing thread), with the monitor's listener
    // lock held; event is a copy of the record.
    virtual void OnHealthEvent(int code, const HealthEvent& event, bool active,
                               const char* text) = 0;

protected:
    ~cHealthMonitorListener() = default;
};

class HealthMonitor {
public:
    static constexpr int kEventCount = 23;
    // How long a queue overflow (codes 9, 11, 21) must go on before it shows.
    static constexpr double kOverflowStartDelay = 5.0;

    HealthMonitor();
    ~HealthMonitor();
    HealthMonitor(const HealthMonitor&) = delete;
    HealthMonitor& operator=(const HealthMonitor&) = delete;

    void SetCameraUID(int uid) { mCameraUID = uid; }
    int CameraUID() const { return mCameraUID; }

    // Raises event code for hold seconds. An inverted event's text becomes
    // "Not " + text and its count stays; a normal event's text becomes text
    // and its count rises. Codes outside 0..22 are ignored. Any thread; takes
    // the short events lock (the command thread and the input's readers
    // report the same events).
    void Report(int code, double hold, const char* text);
    // Marks an event inverted with its text, time and hold 0. Codes outside
    // 0..22 are ignored.
    void SetInverted(int code, const char* text);

    // The activity test (may reset the report count of an inactive event).
    bool IsActive(HealthEvent& event);
    bool IsEventActive(int code);

    // Recomputes every event's state and tells the listeners about changes,
    // under the listener lock, with copies of the changed records.
    void Update();
    // Update, then writes the active texts into the bitmap, bottom up.
    void Draw(Bitmap& bitmap);

    // The record of code (clamped to 0..22). Read it on the thread that
    // reports the event, or accept that it may be updated while it is read.
    const HealthEvent& Event(int code) const;
    const char* EventText(int code) const { return Event(code).text; }

    // Appends a listener unless present. Takes the monitor's lock.
    void AddListener(cHealthMonitorListener* listener);

private:
    bool ComputeActive(HealthEvent& event, double now);

    int mCameraUID = 0;
    std::mutex mEventsMutex;  // guards the fields of every event
    HealthEvent mEvents[kEventCount];
    Core::cLock mLock;
    std::vector<cHealthMonitorListener*> mListeners;  // guarded by mLock
};

}  // namespace CameraLibrary
