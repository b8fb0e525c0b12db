/*
 * Keeps two newest-first lists of status events, the conditions that hold now and a bounded
 * history, and merges a repeat into the entry already there. PostEvent is the way in; camera
 * health reports reach it through OnHealthEvent, which first turns them into stateful events. It
 * updates both lists under mLock, then calls a copy of the listener list after the release. The
 * find and copy methods read the lists under the same lock and rely on the newest-first order to
 * stop at the first history entry that is too old.
 */
#include "app/core/StatusEventManager.h"

#include "app/core/LockScope.h"
#include "camera/CameraManager.h"

#include <algorithm>

namespace Fennick {

namespace {

// Source 0 in the query matches events of any source.
bool Matches(const StatusEvent& event, int category, int source) {
    return event.category == category && (source == 0 || event.source == source);
}

}  // namespace

StatusEventManager::StatusEventManager(std::function<double()> clock) : mClock(std::move(clock)) {}

StatusEventManager::~StatusEventManager() = default;

double StatusEventManager::Now() const {
    if (mClock) return mClock();
    // ExistingInstance is used so that asking for the time does not create a camera manager.
    CameraLibrary::CameraManager* manager = CameraLibrary::CameraManager::ExistingInstance();
    return manager ? manager->TimeStamp() : 0.0;
}

bool StatusEventManager::SameEvent(const StatusEvent& a, const StatusEvent& b) {
    if (a.category != b.category || a.message != b.message) return false;
    return a.category != StatusEvent::kDevice || a.source == b.source;
}

void StatusEventManager::PostEvent(StatusEvent& event) {
    std::vector<IStatusEventListener*> listeners;
    {
        cLockScope guard(mLock);
        // Drawn for each post, ends of conditions included. A merge below puts the earlier entry's
        // number back, so the numbers in the lists can have gaps.
        event.sequence = mNextSequence++;
        if (event.stateful) {
            auto found = mActive.begin();
            while (found != mActive.end() && !SameEvent(*found, event)) ++found;
            if (event.active) {
                if (found != mActive.end()) {
                    const double time = event.time;
                    const std::int32_t count = found->count + 1;
                    // The earlier entry supplies the number, detail, severity and the rest; time,
                    // count and active are set again from this post. Erasing it and pushing to the
                    // front keeps the list newest first.
                    event = *found;
                    event.time = time;
                    event.count = count;
                    event.active = true;
                    mActive.erase(found);
                }
                mActive.push_front(event);
            } else if (found != mActive.end()) {
                mActive.erase(found);
            }
        }
        // The end of a condition leaves the history alone. The two lists count separately: start,
        // repeat, end, start gives an active entry with count 1 but a history entry with count 3,
        // and event leaves with the history's count.
        if (!event.stateful || event.active) {
            auto found = mHistory.begin();
            while (found != mHistory.end() && !SameEvent(*found, event)) ++found;
            if (found != mHistory.end()) {
                const double time = event.time;
                const std::int32_t count = found->count + 1;
                const bool active = event.active;
                event = *found;
                event.time = time;
                event.count = count;
                event.active = active;
                mHistory.erase(found);
            }
            mHistory.push_front(event);
            while (mHistory.size() > kMaxHistory) mHistory.pop_back();
        }
        if (event.stateful && event.active && !mSuppressNotifications) listeners = mListeners;
    }
    for (IStatusEventListener* listener : listeners) listener->OnStatusEvent(this, event);
}

// Codes outside the three groups stay in the device category with severity 0. The category also
// decides merging: the same text from cameras 7 and 9 makes two entries for code 12 but one for
// code 13, because SameEvent compares sources for devices only.
void StatusEventManager::HealthCategory(int code, int& category, int& severity) {
    category = StatusEvent::kDevice;
    severity = 0;
    if ((code >= 1 && code <= 10) || code == 16) {
        severity = 2;
    } else if (code == 12 || code == 14) {
        severity = 3;
    } else if (code == 11 || code == 13 || code == 15 || code == 17 || code == 18 || code == 19) {
        category = StatusEvent::kHealth;
        severity = 4;
    }
}

void StatusEventManager::OnHealthEvent(int code, const CameraLibrary::HealthEvent& healthEvent,
                                       bool active, const char* text) {
    StatusEvent event;
    // The end of a condition must come with the same text as its start, or SameEvent does not find
    // the active entry to erase.
    event.message = text ? text : "";
    event.time = healthEvent.lastReportTime;
    event.source = healthEvent.cameraUID;
    event.stateful = true;
    event.active = active;
    HealthCategory(code, event.category, event.severity);
    PostEvent(event);
}

void StatusEventManager::RemoveListener(IStatusEventListener* listener) {
    cLockScope guard(mLock);
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

void StatusEventManager::AddListener(IStatusEventListener* listener) {
    if (listener == nullptr) return;
    cLockScope guard(mLock);
    for (IStatusEventListener* known : mListeners) {
        if (known == listener) return;
    }
    mListeners.push_back(listener);
}

bool StatusEventManager::FindEvent(int category, StatusEvent& out, int source) {
    // Read before the lock is taken, so that mLock is not held while the clock function runs.
    const double now = Now();
    cLockScope guard(mLock);
    for (const StatusEvent& event : mActive) {
        if (Matches(event, category, source)) {
            out = event;
            return true;
        }
    }
    for (const StatusEvent& event : mHistory) {
        // With a window of 2 seconds and now at 10, an entry of time 8 still counts and one of
        // time 7.9 ends the search.
        if (now - event.time > mHistoryWindow) break;
        if (Matches(event, category, source)) {
            out = event;
            return true;
        }
    }
    return false;
}

bool StatusEventManager::FirstActiveEvent(const StatusEvent& event) {
    cLockScope guard(mLock);
    for (const StatusEvent& active : mActive) {
        if (active.sequence == event.sequence) return true;
    }
    return false;
}

void StatusEventManager::CopyCurrentEvents(std::vector<StatusEvent>& out) {
    const double now = Now();
    cLockScope guard(mLock);
    out.insert(out.end(), mActive.begin(), mActive.end());
    for (const StatusEvent& event : mHistory) {
        if (now - event.time > mHistoryWindow) break;
        // Stateful events enter the history with active set, so this leaves the stateless ones;
        // running conditions were copied from mActive above.
        if (event.stateful && event.active) continue;
        out.push_back(event);
    }
}

void StatusEventManager::CopyAllEvents(std::vector<StatusEvent>& out) {
    cLockScope guard(mLock);
    // A running condition can appear twice in the result, once from each list.
    out.insert(out.end(), mActive.begin(), mActive.end());
    out.insert(out.end(), mHistory.begin(), mHistory.end());
}

}  // namespace Fennick
