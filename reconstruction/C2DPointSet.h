#pragma once

// The 2D image points of a camera frame (C2DPoint, C2DPointSet) and the ring of
// incoming frames of one camera with its frame selection (C2DPointSetQueue).
//
// A point's id carries the object number in its frame in the low 16 bits and the
// label, the 1-based number of the 3D point that took its ray, in the high 16
// bits (0 = no label).

#include "core/CPointerArray.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class C2DPoint {
public:
    C2DPoint() = default;
    C2DPoint(int id_, float x_, float y_, int age_) : id(id_), x(x_), y(y_), age(age_) {}
    C2DPoint(const C2DPoint&) = default;
    C2DPoint& operator=(const C2DPoint&) = default;
    virtual ~C2DPoint() = default;

    // The low 16 bits of both ids are equal.
    virtual bool HasSameID(const C2DPoint& other) const {
        return (id & 0xFFFF) == (other.id & 0xFFFF);
    }

    int Label() const { return int(unsigned(id) >> 16); }
    int ObjectNumber() const { return id & 0xFFFF; }
    void SetLabel(int label) { id = int((unsigned(label) << 16) | (unsigned(id) & 0xFFFF)); }
    void ClearLabel() { id &= 0xFFFF; }

    int id = 0;
    float x = 0.0f, y = 0.0f;  // pixels
    int age = 0;               // consecutive frames tracked
    float area = 0.0f;         // pixels
};

// Ascending quicksort of count items by key(item), the middle element as pivot;
// equal keys end in no particular order (but always the same one for the same
// input).
template <typename Item, typename Key>
void MiddlePivotQuickSort(Item* data, int count, Key key) {
    int low = 0, high = count - 1;
    while (low < high) {
        const float pivot = key(data[(low + high) / 2]);
        int i = low, j = high;
        while (i <= j) {
            while (key(data[i]) < pivot) ++i;
            while (key(data[j]) > pivot) --j;
            if (i <= j) std::swap(data[i++], data[j--]);
        }
        // Recurse into the smaller side to bound the stack depth.
        if (j - low < high - i) {
            MiddlePivotQuickSort(data + low, j - low + 1, key);
            low = i;
        } else {
            MiddlePivotQuickSort(data + i, high - i + 1, key);
            high = j;
        }
    }
}

struct KeyedIndex {
    float key;
    int index;
};

// order[0 .. count - 1] = the indices 0 .. count - 1 in the order that
// MiddlePivotQuickSort puts them in by key[index]. Without equal (or NaN) keys
// an ascending order is unique, and a quicker sort finds it; with them the
// quicksort itself orders the equal ones, sorting (key, index) pairs, which
// takes the very steps it takes over the indices. scratch is working space.
void MiddlePivotOrder(const float* key, int count, int* order, std::vector<KeyedIndex>& scratch);

class C2DPointSet : public CPointerArray<C2DPoint*> {
public:
    enum Axis { kAxisX = 1, kAxisY = 2 };

    explicit C2DPointSet(bool ownsPoints = true) : CPointerArray<C2DPoint*>(ownsPoints) {}

    // Writes id, x, y and area into the existing point at index (the age is kept);
    // false, writing nothing, when index is outside the set or the slot is empty.
    bool SetPoint(int index, int id, float x, float y, float area);

    // Every point keeps only the low 16 bits of its id.
    void ClearLabels();

    // Makes the set a non-owning window onto count points of source from start
    // (count < 0: to the end; clamped to source; a start outside gives an empty set).
    void CopyRange(const C2DPointSet& source, int start, int count);

    // Ascending by x (kAxisX) or y (kAxisY); quicksort with the middle element as
    // pivot, equal values in no particular order.
    void Sort(int axis);

    // On a set sorted by axis: the index i (0 .. n - 2) of the largest gap
    // |v[i] - v[i + 1]|, the first of equal ones; 0 for two points or fewer.
    int LargestGap(int axis) const;
    // |v[i] - v[i + 1]|; 0 when i is not below n - 1.
    float Gap(int axis, int i) const;
    // On a sorted set: the index just before the first point whose coordinate is
    // above value (-1 when the first already is, n - 1 when none is).
    int LastNotAbove(int axis, float value) const;

    // Splits list into the points whose object numbers occur in subset (members)
    // and the others (rest), both non-owning and in list order.
    static void Partition(const C2DPointSet& list, const C2DPointSet& subset, C2DPointSet& members,
                          C2DPointSet& rest);

    // Grows the set to n entries, filling new entries with new points; returns the count.
    int Preallocate(int n);

    static float Coordinate(const C2DPoint& point, int axis) { return axis == kAxisX ? point.x : point.y; }

    int cameraSerial = 0;
    float timeStamp = 0.0f;  // seconds
    int frameId = -1;
};

// The ring of incoming frames of one camera. The frame input (BeginFrame,
// Publish) and the frame selection (FindByTime, FindByFrameID, At) run on
// different threads but never at the same time (the manager's lock); the queue's
// own lock guards oldest, latest and filling and the reads of the views.
class C2DPointSetQueue {
public:
    // ringLength storage frames of pointsPerFrame preallocated points each, and
    // ringLength views carrying the serial. The queue always owns its frames.
    C2DPointSetQueue(int ringLength, int cameraSerial, int pointsPerFrame);
    C2DPointSetQueue(const C2DPointSetQueue&) = delete;
    C2DPointSetQueue& operator=(const C2DPointSetQueue&) = delete;

    // The view to fill with count points, or null when count is not below the
    // points per frame. The handed-out points start untracked (age 0).
    C2DPointSet* BeginFrame(int count);

    // Publishes the frame being filled; lowers requestedTime and requestedFrameId
    // to the frame's (a negative request takes the frame's value).
    void Publish(float& requestedTime, int& requestedFrameId);

    C2DPointSet* At(int position);
    // Ring positions or -1.
    int FindByTime(float time, float tolerance);
    int FindByFrameID(int frameId);

    int RingLength() const { return mRingLength; }
    // False until the first frame is published: the ring then holds no frame.
    bool HasPublished();
    int Latest();
    int Oldest();
    std::mutex& Lock() { return mLock; }

    int publishStamp = 0;  // the owning cloud's frame counter at the last publish

private:
    int mRingLength;
    int mPointsPerFrame;
    CPointerArray<C2DPointSet*> mViews;
    std::unique_ptr<C2DPointSet[]> mStorage;
    std::mutex mLock;
    int mOldest = 0;    // guarded by mLock
    int mLatest = 0;    // guarded by mLock
    int mFilling = -1;  // guarded by mLock
    bool mPublished = false;  // guarded by mLock
};
