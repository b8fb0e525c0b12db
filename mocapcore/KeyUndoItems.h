#pragma once

// The undo items of key edits. Each Undo swaps the state the item stores with
// the channel's (or flips its direction), so Redo is a second Undo. Items refer
// to their channel by pointer; the undo stack is cleared whenever the current
// take changes, so items never outlive the channels they edit.

#include "mocapcore/Channel.h"
#include "mocapcore/UndoStack.h"

#include <utility>

namespace MoCapCore {

// Restores the value of one key at its frame.
template <class T>
class SetKeyUndoItem : public IUndoItem {
public:
    SetKeyUndoItem(Channel<T>* channel, const Key<T>& key) : mChannel(channel), mKey(key) {}

    void Undo() override {
        bool exact = false;
        T live = mChannel->ValueAtFrame(mKey.frame, exact);
        mChannel->SetKey(mKey);
        mKey.value = live;
    }
    void Redo() override { Undo(); }
    std::int64_t Size() const override { return sizeof(T) == 12 ? 24 : 40; }

    const Key<T>& StoredKey() const { return mKey; }

private:
    Channel<T>* mChannel;
    Key<T> mKey;
};

// Restores the keys of a frame span (their values before an edit).
template <class T>
class SetKeysUndoItem : public IUndoItem {
public:
    SetKeysUndoItem(Channel<T>* channel, typename Channel<T>::KeyArray keys)
        : mChannel(channel), mKeys(std::move(keys)) {}

    void Undo() override {
        if (mKeys.empty()) return;
        typename Channel<T>::KeyArray live;
        mChannel->CopyKeysInRange(FrameRange(mKeys.front().frame, mKeys.back().frame), live);
        mChannel->SetKeys(mKeys, false);
        mKeys.swap(live);
    }
    void Redo() override { Undo(); }
    std::int64_t Size() const override {
        return static_cast<std::int64_t>(mKeys.size()) * (sizeof(T) == 12 ? 16 : 32);
    }

private:
    Channel<T>* mChannel;
    typename Channel<T>::KeyArray mKeys;
};

// Removes keys that an edit added, or puts back keys that it removed. Removing
// takes every key inside the stored keys' frame span.
template <class T>
class AddRemoveKeysUndoItem : public IUndoItem {
public:
    AddRemoveKeysUndoItem(Channel<T>* channel, typename Channel<T>::KeyArray keys, bool added)
        : mChannel(channel), mKeys(std::move(keys)), mAdded(added) {}

    void Undo() override {
        if (mAdded) {
            if (!mKeys.empty())
                mChannel->DeleteKeys(FrameRange(mKeys.front().frame, mKeys.back().frame));
        } else {
            mChannel->SetKeys(mKeys, false);
        }
        mAdded = !mAdded;
    }
    void Redo() override { Undo(); }
    std::int64_t Size() const override {
        return static_cast<std::int64_t>(mKeys.size()) * (sizeof(T) == 12 ? 16 : 32);
    }

    bool Added() const { return mAdded; }

private:
    Channel<T>* mChannel;
    typename Channel<T>::KeyArray mKeys;
    bool mAdded;
};

}  // namespace MoCapCore
