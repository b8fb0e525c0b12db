#pragma once

// The subject and observer templates of the data model.
//
// A subject (Observed<I,T>) keeps an ordered list of its observers; an observer
// (Observer<T,I>) keeps the list of the subjects it watches. The link is kept on
// both sides, and whichever side is destroyed first unlinks itself from the
// other, so neither is left with a dangling pointer:
//   - destroying the subject unlinks it silently (observers are not told);
//   - destroying the observer removes it from each subject through
//     RemoveObserver, so each subject's OnObserverRemoved hook runs.
//
// A listening class inherits the interface I and Observer<T,I> as two separate
// bases, once per kind of subject it listens to:
//
//   class Node : public IChannelObserver, public Observer<IChannel, IChannelObserver>
//
// Only observers that derive from Observer<T,I> can be registered: the subject
// must be able to reach the observer's side of the link to keep it in step.
//
// Threads: no lock is taken. Registration, removal and notification of one
// subject happen on one thread at a time. An observer must not add or remove
// observers of the same subject from inside a notification.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace MoCapCore {

template <class T, class I>
class Observer;

template <class I, class T>
class Observed {
public:
    Observed() = default;
    // Unlinks the subject from all its observers (RemoveAllObservers), without
    // notifying them.
    virtual ~Observed() { RemoveAllObservers(); }

    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    // Registers observer. False, with nothing changed, when it is already
    // registered or when it does not derive from Observer<T,I>. Otherwise it is
    // appended to the list, or put ahead of all earlier observers when append is
    // false; the subject is appended to the observer's subject list unless it is
    // already there; then OnObserverAdded(observer) runs. True.
    bool AddObserver(I* observer, bool append = true);

    // Unregisters observer: false when it is not registered. Otherwise it leaves
    // the list (the others keep their order), the first occurrence of this
    // subject leaves the observer's subject list, and OnObserverRemoved(observer)
    // runs. True.
    bool RemoveObserver(I* observer);

    // Unlinks every observer without calling any hook or notification.
    void RemoveAllObservers();

    // The observers in notification order.
    std::size_t ObserverCount() const { return mObservers.size(); }
    I* ObserverAt(std::size_t i) const { return mObservers[i].observer; }
    bool HasObserver(const I* observer) const { return Find(observer) != mObservers.end(); }

protected:
    // Called after an observer was added or removed; nothing by default. When
    // the removal comes from the observer's destructor, the observer is partly
    // destroyed: the hook must not call it.
    virtual void OnObserverAdded(I* observer) {}
    virtual void OnObserverRemoved(I* observer) {}

    // Calls fn(I*) on every observer from first to last, on the calling thread.
    template <class Fn>
    void ForEachObserver(Fn&& fn) const {
        // Indexed so that a list that changes under a misbehaving observer never
        // walks freed memory.
        for (std::size_t i = 0; i < mObservers.size(); ++i) fn(mObservers[i].observer);
    }

private:
    friend class Observer<T, I>;

    struct Link {
        I* observer;
        Observer<T, I>* side;
    };

    typename std::vector<Link>::const_iterator Find(const I* observer) const {
        return std::find_if(mObservers.begin(), mObservers.end(),
                            [observer](const Link& l) { return l.observer == observer; });
    }

    // Used by the observer's DetachAll: finds the link by the observer's side,
    // which stays valid while the observer's derived part is being destroyed.
    bool RemoveObserverSide(Observer<T, I>* side);

    // The subject's T view, taken while the subject is whole (a cast made during
    // its destruction would no longer point at a T).
    T* Self() {
        if (mSelf == nullptr) mSelf = static_cast<T*>(this);
        return mSelf;
    }

    std::vector<Link> mObservers;
    T* mSelf = nullptr;
};

template <class T, class I>
class Observer {
public:
    Observer() = default;
    // Detaches from every subject (DetachAll).
    virtual ~Observer() { DetachAll(); }

    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    // While the subject list is not empty, unregisters this observer from its
    // first subject (so each subject's OnObserverRemoved runs), then empties the
    // list.
    void DetachAll() {
        while (!mSubjects.empty()) {
            T* subject = mSubjects.front();
            if (!subject->RemoveObserverSide(this)) {
                // The subject did not know this observer: drop the stale entry.
                mSubjects.erase(mSubjects.begin());
            }
        }
    }

    // The subjects this observer is registered with, in registration order.
    const std::vector<T*>& Subjects() const { return mSubjects; }

private:
    template <class, class>
    friend class Observed;

    void LinkSubject(T* subject) {
        if (std::find(mSubjects.begin(), mSubjects.end(), subject) == mSubjects.end())
            mSubjects.push_back(subject);
    }
    void UnlinkSubject(T* subject) {
        auto it = std::find(mSubjects.begin(), mSubjects.end(), subject);
        if (it != mSubjects.end()) mSubjects.erase(it);
    }

    std::vector<T*> mSubjects;
};

template <class I, class T>
bool Observed<I, T>::AddObserver(I* observer, bool append) {
    if (observer == nullptr || HasObserver(observer)) return false;
    auto* side = dynamic_cast<Observer<T, I>*>(observer);
    if (side == nullptr) return false;
    mObservers.push_back({observer, side});
    if (!append) std::rotate(mObservers.begin(), mObservers.end() - 1, mObservers.end());
    side->LinkSubject(Self());
    OnObserverAdded(observer);
    return true;
}

template <class I, class T>
bool Observed<I, T>::RemoveObserver(I* observer) {
    auto it = Find(observer);
    if (it == mObservers.end()) return false;
    Observer<T, I>* side = it->side;
    mObservers.erase(it);
    side->UnlinkSubject(Self());
    OnObserverRemoved(observer);
    return true;
}

template <class I, class T>
bool Observed<I, T>::RemoveObserverSide(Observer<T, I>* side) {
    auto it = std::find_if(mObservers.begin(), mObservers.end(),
                           [side](const Link& l) { return l.side == side; });
    if (it == mObservers.end()) return false;
    I* observer = it->observer;
    mObservers.erase(it);
    side->UnlinkSubject(Self());
    OnObserverRemoved(observer);
    return true;
}

template <class I, class T>
void Observed<I, T>::RemoveAllObservers() {
    std::vector<Link> copy;
    copy.swap(mObservers);
    // Every link was made by AddObserver, which set mSelf.
    for (const Link& l : copy) l.side->UnlinkSubject(mSelf);
}

}  // namespace MoCapCore
