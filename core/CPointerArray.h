#pragma once

// CPointerArray<T*>: the growable array of pointers that may own the objects it
// points to.
//
// Fields: data (null when nothing is allocated), size (slots in use), capacity
// (slots allocated), grow by (0 = automatic) and owns items (true on
// construction). When the array owns its items, every operation that drops a
// slot (shrinking, clearing, removing, replacing, destroying) deletes the non-null
// object in it; when it does not, objects are only forgotten.
//
// Growth rule: when a resize needs more than the capacity, the new capacity is
// max(requested size, capacity + step), where step is grow by when it is not 0,
// else size / 8 clamped to 4 .. 1024. The first allocation of an empty array is
// exactly the requested size. Slots between the old and the new size are null;
// storage never shrinks except when the array is emptied or compacted.
//
// Indices are not checked by operator[] and GetAt: 0 <= index < GetSize(). No
// lock: an array is used by one thread at a time.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace Core::ArrayDetail {

// The growth rule shared by CPointerArray and CTypeArray: the capacity a resize
// to requested slots allocates when the current capacity is too small.
inline int GrownCapacity(int size, int capacity, int growBy, int requested) {
    int step = growBy;
    if (step == 0) {
        step = std::clamp(size / 8, 4, 1024);
    }
    const std::int64_t grown = static_cast<std::int64_t>(capacity) + step;
    return static_cast<int>(
        std::min<std::int64_t>(std::max<std::int64_t>(requested, grown), INT32_MAX));
}

// malloc that throws std::bad_alloc instead of returning null.
inline void* AllocateSlots(std::size_t count, std::size_t slotSize) {
    void* block = std::malloc(count * slotSize);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace Core::ArrayDetail

// kMayOwn false makes an array that never owns what it points to: it never
// deletes, so its item type may stay incomplete wherever it is used (an owning
// array's destructor would delete an incomplete type, skipping its destructor).
template <typename P, bool kMayOwn = true>
class CPointerArray;

// CBorrowedPointerArray<T*>: the same array, never owning its items.
template <typename P>
using CBorrowedPointerArray = CPointerArray<P, false>;

template <typename T, bool kMayOwn>
class CPointerArray<T*, kMayOwn> {
public:
    explicit CPointerArray(bool ownsItems = true, int growBy = 0)
        requires kMayOwn
        : mGrowBy(growBy), mOwnsItems(ownsItems) {}
    explicit CPointerArray(int growBy = 0)
        requires(!kMayOwn)
        : mGrowBy(growBy), mOwnsItems(false) {}

    // Removes everything (as RemoveAll).
    virtual ~CPointerArray() {
        if (mSize > 0 || mData != nullptr) {
            RemoveAll();
        }
    }

    CPointerArray(const CPointerArray&) = delete;
    CPointerArray& operator=(const CPointerArray&) = delete;

    int GetSize() const { return mSize; }
    int GetCapacity() const { return mCapacity; }
    int GetGrowBy() const { return mGrowBy; }
    bool IsEmpty() const { return mSize == 0; }
    bool OwnsItems() const { return mOwnsItems; }
    void SetOwnsItems(bool ownsItems)
        requires kMayOwn
    {
        mOwnsItems = ownsItems;
    }
    // The slot storage; null when nothing is allocated.
    T** GetData() { return mData; }
    T* const* GetData() const { return mData; }
    T* GetAt(int index) const { return mData[index]; }
    T*& operator[](int index) { return mData[index]; }
    T* operator[](int index) const { return mData[index]; }
    // The last pointer; null when the array is empty.
    T* Last() const { return mSize > 0 ? mData[mSize - 1] : nullptr; }

    // Makes the array hold n slots. A growBy other than -1 replaces the stored
    // step first. n <= 0 deletes the owned items and frees the storage. Growing
    // keeps the pointers and nulls the new slots; shrinking keeps the storage and
    // deletes the owned items of the dropped slots. Throws std::bad_alloc (array
    // unchanged) when storage can't be had.
    void SetSize(int n, int growBy = -1) {
        if (growBy != -1) {
            mGrowBy = growBy;
        }
        if (n <= 0) {
            DeleteOwned(0, mSize);
            FreeStorage();
            return;
        }
        if (mData == nullptr) {
            mData = static_cast<T**>(Core::ArrayDetail::AllocateSlots(n, sizeof(T*)));
            std::memset(static_cast<void*>(mData), 0, n * sizeof(T*));
            mCapacity = n;
        } else if (n <= mCapacity) {
            if (n < mSize) {
                DeleteOwned(n, mSize);
                std::memset(static_cast<void*>(mData + n), 0, (mSize - n) * sizeof(T*));
            } else {
                std::memset(static_cast<void*>(mData + mSize), 0, (n - mSize) * sizeof(T*));
            }
        } else {
            const int capacity = Core::ArrayDetail::GrownCapacity(mSize, mCapacity, mGrowBy, n);
            T** data = static_cast<T**>(Core::ArrayDetail::AllocateSlots(capacity, sizeof(T*)));
            std::memcpy(static_cast<void*>(data), mData, mSize * sizeof(T*));
            std::memset(static_cast<void*>(data + mSize), 0, (n - mSize) * sizeof(T*));
            std::free(mData);
            mData = data;
            mCapacity = capacity;
        }
        mSize = n;
    }

    // Deletes the owned non-null items and frees the storage; size and capacity
    // 0. The owns-items flag is kept.
    void RemoveAll() {
        if (mData == nullptr && mSize == 0) {
            return;
        }
        DeleteOwned(0, mSize);
        FreeStorage();
    }

    // As RemoveAll, but the storage is kept for the next fill (capacity
    // unchanged): for arrays emptied and refilled every frame.
    void RemoveAllKeepingStorage() {
        DeleteOwned(0, mSize);
        mSize = 0;
    }

    // Makes room for capacity slots, keeping size and pointers, so that the
    // array fills up to there without allocating. Nothing when it has the
    // room already. Throws std::bad_alloc (array unchanged) when storage can't
    // be had.
    void Reserve(int capacity) {
        if (capacity <= mCapacity) {
            return;
        }
        T** data = static_cast<T**>(Core::ArrayDetail::AllocateSlots(capacity, sizeof(T*)));
        if (mSize > 0) {
            std::memcpy(static_cast<void*>(data), mData, mSize * sizeof(T*));
        }
        std::free(mData);
        mData = data;
        mCapacity = capacity;
    }

    // Appends item; returns its index.
    int Add(T* item) {
        SetSize(mSize + 1);
        mData[mSize - 1] = item;
        return mSize - 1;
    }

    // Stores item at index, growing to index + 1 slots when index is past the
    // end. An owned object in the slot that differs from item is deleted. A
    // negative index does nothing.
    void SetAtGrow(int index, T* item) {
        if (index < 0) {
            return;
        }
        if (index >= mSize) {
            SetSize(index + 1);
        }
        Replace(index, item);
    }

    // Stores item at index inside the array; nothing for an index outside
    // 0 .. size - 1. An owned object in the slot that differs from item is deleted.
    void SetAt(int index, T* item) {
        if (index < 0 || index >= mSize) {
            return;
        }
        Replace(index, item);
    }

    // Inside the array: grows by one slot, moves the slots from index on up by one
    // and stores item at index. At or past the end: grows to index + 1 slots and
    // stores item at index. A negative index does nothing.
    void InsertAt(int index, T* item) {
        if (index < 0) {
            return;
        }
        if (index < mSize) {
            const int oldSize = mSize;
            SetSize(oldSize + 1);
            std::memmove(static_cast<void*>(mData + index + 1), mData + index,
                         (oldSize - index) * sizeof(T*));
        } else {
            SetSize(index + 1);
        }
        mData[index] = item;
    }

    // Appends all of other's pointers in order (the objects are shared, not
    // copied); returns the new size. other may be this array.
    int Append(const CPointerArray& other) {
        const int count = other.mSize;
        if (count > 0) {
            const int oldSize = mSize;
            SetSize(oldSize + count);
            std::memcpy(static_cast<void*>(mData + oldSize), other.mData, count * sizeof(T*));
        }
        return mSize;
    }

    // Clears the owns-items flag, then makes this array exactly the pointers
    // other[start .. start + count - 1]; a negative count means to other's end,
    // and the range is cut at other's end. A null other, a start outside other, or
    // an empty range leaves the contents as they were. other may be this array.
    void AssignRange(const CPointerArray* other, int start, int count) {
        mOwnsItems = false;
        if (other == nullptr || start < 0 || start >= other->mSize) {
            return;
        }
        const int available = other->mSize - start;
        if (count < 0 || count > available) {
            count = available;
        }
        if (count == 0) {
            return;
        }
        if (other == this) {
            std::memmove(static_cast<void*>(mData), mData + start, count * sizeof(T*));
            SetSize(count);
        } else {
            SetSize(count);
            std::memcpy(static_cast<void*>(mData), other->mData + start, count * sizeof(T*));
        }
    }

    // Removes the first slot holding item and closes the gap; the object is
    // deleted when the array owns its items and deleteItem is true. Nothing when
    // item is not held.
    void Remove(T* item, bool deleteItem) {
        for (int i = 0; i < mSize; ++i) {
            if (mData[i] == item) {
                if (mOwnsItems && deleteItem) {
                    DeleteItem(item);
                }
                CloseGap(i, 1);
                return;
            }
        }
    }

    // Removes count slots from index and closes the gap, deleting the owned
    // items. Nothing for an index outside 0 .. size - 1 or a count <= 0; the count
    // is cut at the end.
    void RemoveAt(int index, int count = 1) {
        if (index < 0 || index >= mSize || count <= 0) {
            return;
        }
        count = std::min(count, mSize - index);
        DeleteOwned(index, index + count);
        CloseGap(index, count);
    }

    // Nulls (without deleting) every slot whose pointer also occurs in other,
    // then compacts.
    void RemoveItemsIn(const CPointerArray& other) {
        int nulled = 0;
        for (int i = 0; i < mSize; ++i) {
            if (mData[i] != nullptr && other.Contains(mData[i])) {
                mData[i] = nullptr;
                ++nulled;
            }
        }
        Compact(nulled);
    }

    // Drops the null slots, keeping the order. When any slot is kept, the new
    // storage holds exactly the kept slots (size and capacity both become their
    // number); otherwise the storage is freed. Nothing changes when no slot is
    // null. removed is the caller's count of null slots; the slots are counted
    // here anyway, so a wrong count can never overrun the new storage.
    void Compact(int removed) {
        (void)removed;
        int kept = 0;
        for (int i = 0; i < mSize; ++i) {
            if (mData[i] != nullptr) {
                ++kept;
            }
        }
        if (kept == mSize) {
            return;
        }
        if (kept > 0) {
            T** data = static_cast<T**>(Core::ArrayDetail::AllocateSlots(kept, sizeof(T*)));
            int next = 0;
            for (int i = 0; i < mSize; ++i) {
                if (mData[i] != nullptr) {
                    data[next++] = mData[i];
                }
            }
            std::free(mData);
            mData = data;
            mSize = kept;
            mCapacity = kept;
        } else {
            FreeStorage();
        }
    }

    // As Compact, but the null slots are dropped in place: the storage and its
    // capacity are kept, so an array compacted and regrown every frame does
    // not allocate again.
    void CompactKeepingStorage() {
        int kept = 0;
        for (int i = 0; i < mSize; ++i) {
            if (mData[i] != nullptr) {
                mData[kept++] = mData[i];
            }
        }
        if (kept < mSize) {
            std::memset(static_cast<void*>(mData + kept), 0, (mSize - kept) * sizeof(T*));
        }
        mSize = kept;
    }

private:
    bool Contains(const T* item) const {
        for (int i = 0; i < mSize; ++i) {
            if (mData[i] == item) {
                return true;
            }
        }
        return false;
    }

    void Replace(int index, T* item) {
        T* old = mData[index];
        if (mOwnsItems && old != nullptr && old != item) {
            DeleteItem(old);
        }
        mData[index] = item;
    }

    void CloseGap(int index, int count) {
        std::memmove(static_cast<void*>(mData + index), mData + index + count,
                     (mSize - index - count) * sizeof(T*));
        mSize -= count;
        std::memset(static_cast<void*>(mData + mSize), 0, count * sizeof(T*));
    }

    void DeleteOwned(int begin, int end) {
        if (!mOwnsItems) {
            return;
        }
        for (int i = begin; i < end; ++i) {
            if (mData[i] != nullptr) {
                T* item = mData[i];
                mData[i] = nullptr;
                DeleteItem(item);
            }
        }
    }

    static void DeleteItem(T* item) {
        // Item types with a virtual destructor are destroyed through it; untyped
        // items only have their memory released. A borrowing array has no
        // owned item to delete.
        if constexpr (!kMayOwn) {
            (void)item;
        } else if constexpr (std::is_void_v<T>) {
            ::operator delete(item);
        } else {
            delete item;
        }
    }

    void FreeStorage() {
        std::free(mData);
        mData = nullptr;
        mSize = 0;
        mCapacity = 0;
    }

protected:
    T** mData = nullptr;
    int mSize = 0;
    int mCapacity = 0;
    int mGrowBy = 0;
    bool mOwnsItems = true;
};
