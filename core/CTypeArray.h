#pragma once

// CTypeArray<T>: the growable array of plain values (int, float, bool, pointers,
// points, vertices: any trivially copyable T).
//
// Fields: data (null when nothing is allocated), size, capacity and grow by
// (0 = automatic), with the growth rule of CPointerArray: when a resize needs
// more than the capacity, the new capacity is max(requested size, capacity +
// step), step = grow by when it is not 0, else size / 8 clamped to 4 .. 1024; the
// first allocation is exactly the requested size. Elements between the old and
// the new size are zeroed (all bytes 0); shrinking keeps the storage.
//
// Indices are not checked by operator[]: 0 <= index < GetSize(). No lock.

#include "core/CPointerArray.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename T>
class CTypeArray {
    static_assert(std::is_trivially_copyable_v<T>, "CTypeArray holds plain values only");

public:
    explicit CTypeArray(int growBy = 0) : mGrowBy(growBy) {}

    // SetSize(0).
    virtual ~CTypeArray() { CTypeArray::SetSize(0); }

    CTypeArray(const CTypeArray&) = delete;
    CTypeArray& operator=(const CTypeArray&) = delete;

    // Makes the array hold n elements. A growBy other than -1 replaces the stored
    // step first. n <= 0 frees the storage (size and capacity 0). Growing keeps
    // the values and zeroes the new elements; shrinking keeps the storage. Throws
    // std::bad_alloc (array unchanged) when storage can't be had.
    virtual void SetSize(int n, int growBy = -1) {
        if (growBy != -1) {
            mGrowBy = growBy;
        }
        if (n <= 0) {
            std::free(mData);
            mData = nullptr;
            mSize = 0;
            mCapacity = 0;
            return;
        }
        if (mData == nullptr) {
            mData = static_cast<T*>(Core::ArrayDetail::AllocateSlots(n, sizeof(T)));
            std::memset(static_cast<void*>(mData), 0, n * sizeof(T));
            mCapacity = n;
        } else if (n <= mCapacity) {
            if (n > mSize) {
                std::memset(static_cast<void*>(mData + mSize), 0, (n - mSize) * sizeof(T));
            }
        } else {
            const int capacity = Core::ArrayDetail::GrownCapacity(mSize, mCapacity, mGrowBy, n);
            T* data = static_cast<T*>(Core::ArrayDetail::AllocateSlots(capacity, sizeof(T)));
            std::memcpy(static_cast<void*>(data), mData, mSize * sizeof(T));
            std::memset(static_cast<void*>(data + mSize), 0, (n - mSize) * sizeof(T));
            std::free(mData);
            mData = data;
            mCapacity = capacity;
        }
        mSize = n;
    }

    // Stores value at index, growing to index + 1 elements (through the virtual
    // SetSize) when index is past the end. A negative index does nothing.
    void SetAtGrow(int index, const T& value) {
        if (index < 0) {
            return;
        }
        const T copy = value;  // value may live in the storage that growing frees
        if (index >= mSize) {
            SetSize(index + 1);
        }
        mData[index] = copy;
    }

    int GetSize() const { return mSize; }
    int GetCapacity() const { return mCapacity; }
    int GetGrowBy() const { return mGrowBy; }
    // The element storage; null when nothing is allocated.
    T* GetData() { return mData; }
    const T* GetData() const { return mData; }
    T& operator[](int index) { return mData[index]; }
    const T& operator[](int index) const { return mData[index]; }

protected:
    T* mData = nullptr;
    int mSize = 0;
    int mCapacity = 0;
    int mGrowBy = 0;
};
