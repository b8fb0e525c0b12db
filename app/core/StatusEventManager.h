#pragma once

// The application's log of status events. It receives the health events of
// every camera and camera group (it is their health monitors' listener),
// accepts events that other parts of the core post (streaming clients, device
// warnings, settings files), merges repeats of an event into one entry with a
// count, keeps the conditions that hold now in an active list and everything in
// a bounded history (newest first, at most 1000 entries), and tells its
// listeners about conditions that start.
//
// Two events are the same event when category and message agree and, in
// category 0 (devices) only, the source too.
//
// Threads: any. One lock guards both lists, the sequence counter and the
// listener list; listeners are called after it is released, on the posting
// thread, so that a listener may call the copy operations.

#include "camera/HealthMonitor.h"
#include "core/cLock.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace Fennick {

struct StatusEvent {
    // Categories.
    static constexpr int kDevice = 0;
    static constexpr int kHealth = 1;
    static constexpr int kStreamingClient = 4;
    static constexpr int kGeneral = 5;

    std::int32_t sequence = 0;
    std::string message;
    std::string detail;
    double time = 0.0;  // camera-manager seconds
    std::int32_t category = kGeneral;
    std::int32_t severity = 0;  // 0..4
    std::int32_t count = 1;
    std::int32_t source = 0;  // device id, 0 for none
    bool stateful = false;
    bool active = false;
};

class StatusEventManager;

class IStatusEventListener {
public:
    virtual void OnStatusEvent(StatusEventManager* manager, const StatusEvent& event) = 0;

protected:
    ~IStatusEventListener() = default;
};

class StatusEventManager final : public CameraLibrary::cHealthMonitorListener {
public:
    static constexpr std::size_t kMaxHistory = 1000;

    // clock gives the time in camera-manager seconds; null uses the camera
    // manager's clock (0 while no camera manager exists).
    explicit StatusEventManager(std::function<double()> clock = nullptr);
    ~StatusEventManager();
    StatusEventManager(const StatusEventManager&) = delete;
    StatusEventManager& operator=(const StatusEventManager&) = delete;

    // Records event; afterwards it holds the stored form (its number, and the
    // count and fields taken over from a merged entry). A starting stateful
    // event is announced to the listeners unless notifications are suppressed.
    void PostEvent(StatusEvent& event);
    // Health monitor listener: a condition of a camera or camera group starts
    // or ends.
    void OnHealthEvent(int code, const CameraLibrary::HealthEvent& event, bool active,
                       const char* text) override;
    // Appends a listener unless registered. Listeners stay for the manager's life.
    void AddListener(IStatusEventListener* listener);
    // Unregisters a listener (a call already under way on another thread
    // still completes).
    void RemoveListener(IStatusEventListener* listener);

    // The newest active event of the category (and the source when it is not
    // 0), else the newest such history entry no older than the history window.
    bool FindEvent(int category, StatusEvent& out, int source);
    // True while an active entry carries the event's sequence number.
    bool FirstActiveEvent(const StatusEvent& event);
    // Appends the active events, then the history entries of the history
    // window that are not active stateful ones.
    void CopyCurrentEvents(std::vector<StatusEvent>& out);
    // Appends all active events, then all history entries.
    void CopyAllEvents(std::vector<StatusEvent>& out);

    // Set around bulk operations: events are recorded but not announced.
    void SetSuppressNotifications(bool suppress) { mSuppressNotifications = suppress; }
    bool SuppressNotifications() const { return mSuppressNotifications; }
    float HistoryWindow() const { return mHistoryWindow; }

    // Category and severity of a health code.
    static void HealthCategory(int code, int& category, int& severity);

private:
    static bool SameEvent(const StatusEvent& a, const StatusEvent& b);
    double Now() const;

    std::function<double()> mClock;
    Core::cLock mLock;
    std::deque<StatusEvent> mHistory;                  // guarded by mLock; newest first
    std::deque<StatusEvent> mActive;                   // guarded by mLock; newest first
    std::vector<IStatusEventListener*> mListeners;     // guarded by mLock
    std::int32_t mNextSequence = 0;                    // guarded by mLock
    std::atomic<bool> mSuppressNotifications{false};
    float mHistoryWindow = 2.0f;
};

}  // namespace Fennick
