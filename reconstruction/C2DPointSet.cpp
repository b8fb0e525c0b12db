/*
 * Handles the 2D points seen by a camera and keeps its recent frames in a fixed ring. The queue's
 * storage sets own the preallocated points, while its views, like the sets made by CopyRange and
 * Partition, borrow them. The input side calls BeginFrame, fills the view it gets and then calls
 * Publish, which makes that frame the latest; lookups walk back from there and return ring
 * positions for At. The queue's lock covers a single call, not the later use of a returned view.
 */
#include "reconstruction/C2DPointSet.h"

#include <algorithm>
#include <cmath>
#include <vector>

bool C2DPointSet::SetPoint(int index, int id, float x, float y, float area) {
    if (index < 0 || index >= GetSize() || GetAt(index) == nullptr) return false;
    C2DPoint* point = GetAt(index);
    point->id = id;
    point->x = x;
    point->y = y;
    point->area = area;
    return true;
}

void C2DPointSet::ClearLabels() {
    for (int i = 0; i < GetSize(); ++i) {
        if (GetAt(i) != nullptr) GetAt(i)->ClearLabel();
    }
}

void MiddlePivotOrder(const float* key, int count, int* order, std::vector<KeyedIndex>& scratch) {
    const int n = std::max(count, 0);
    scratch.resize(std::size_t(n));
    auto fill = [&] {
        for (int i = 0; i < n; ++i) scratch[std::size_t(i)] = {key[i], i};
    };
    fill();
    bool distinct = true;
    // A NaN key would break the ordering that std::sort demands, so such input goes straight to
    // the quicksort.
    for (int i = 0; i < n && distinct; ++i) distinct = !std::isnan(key[i]);
    if (distinct) {
        std::sort(scratch.begin(), scratch.end(),
                  [](const KeyedIndex& a, const KeyedIndex& b) { return a.key < b.key; });
        // After sorting, equal keys are neighbours, so one pass over adjacent pairs finds a tie.
        for (int i = 0; i + 1 < n && distinct; ++i) distinct = scratch[std::size_t(i)].key < scratch[std::size_t(i + 1)].key;
    }
    if (!distinct) {
        // The first attempt may have reordered scratch, and the quicksort's order of ties depends
        // on the starting order, so the pairs are laid out afresh.
        fill();
        MiddlePivotQuickSort(scratch.data(), n, [](const KeyedIndex& k) { return k.key; });
    }
    for (int i = 0; i < n; ++i) order[i] = scratch[std::size_t(i)].index;
}

void C2DPointSet::CopyRange(const C2DPointSet& source, int start, int count) {
    SetOwnsItems(false);
    if (start < 0 || start >= source.GetSize()) {
        SetSize(0);
        return;
    }
    // Ten points with start 7 leave 3, so a count of 5 becomes 3.
    const int available = source.GetSize() - start;
    if (count < 0 || count > available) count = available;
    SetSize(count);
    for (int i = 0; i < count; ++i) mData[i] = source.GetAt(start + i);
}

// No slot may be empty: the key reads through the pointer, as Gap and LastNotAbove do.
void C2DPointSet::Sort(int axis) {
    MiddlePivotQuickSort(mData, GetSize(), [axis](const C2DPoint* p) { return Coordinate(*p, axis); });
}

int C2DPointSet::LargestGap(int axis) const {
    const int n = GetSize();
    int best = 0;
    float bestGap = -1.0f;
    for (int i = 0; i + 1 < n; ++i) {
        const float gap = Gap(axis, i);
        // Coordinates 1, 2, 5, 8 have gaps 1, 3, 3, and the strict comparison keeps index 1.
        if (gap > bestGap) {
            bestGap = gap;
            best = i;
        }
    }
    return n <= 2 ? 0 : best;
}

float C2DPointSet::Gap(int axis, int i) const {
    if (i < 0 || i >= GetSize() - 1) return 0.0f;
    return std::fabs(Coordinate(*GetAt(i), axis) - Coordinate(*GetAt(i + 1), axis));
}

int C2DPointSet::LastNotAbove(int axis, float value) const {
    for (int i = 0; i < GetSize(); ++i) {
        // For coordinates 1, 3, 3, 7 and value 3, the 7 at index 3 stops the search and the result
        // is 2.
        if (Coordinate(*GetAt(i), axis) > value) return i - 1;
    }
    return GetSize() - 1;
}

void C2DPointSet::Partition(const C2DPointSet& list, const C2DPointSet& subset, C2DPointSet& members,
                            C2DPointSet& rest) {
    members.SetOwnsItems(false);
    rest.SetOwnsItems(false);
    members.SetSize(0);
    rest.SetSize(0);
    const int n = list.GetSize();
    if (subset.GetSize() == 0) {
        rest.CopyRange(list, 0, -1);
        return;
    }
    // Equal sizes are taken to mean the whole list, without comparing numbers, so subset must be
    // drawn from list.
    if (subset.GetSize() == n) {
        members.CopyRange(list, 0, -1);
        return;
    }
    // Object numbers of the subset, sorted for lookup.
    std::vector<int> numbers;
    numbers.reserve(subset.GetSize());
    for (int i = 0; i < subset.GetSize(); ++i) numbers.push_back(subset.GetAt(i)->ObjectNumber());
    std::sort(numbers.begin(), numbers.end());
    members.SetSize(n);
    rest.SetSize(n);
    int inMembers = 0, inRest = 0;
    for (int i = 0; i < n; ++i) {
        C2DPoint* point = list.GetAt(i);
        if (std::binary_search(numbers.begin(), numbers.end(), point->ObjectNumber())) {
            members[inMembers++] = point;
        } else {
            rest[inRest++] = point;
        }
    }
    members.SetSize(inMembers);
    rest.SetSize(inRest);
}

int C2DPointSet::Preallocate(int n) {
    const int old = GetSize();
    if (n > old) {
        SetSize(n);
        for (int i = old; i < n; ++i) mData[i] = new C2DPoint();
    }
    return GetSize();
}

// At least one slot keeps the modulo arithmetic valid. The queue owns the views, but the views do
// not own their points.
C2DPointSetQueue::C2DPointSetQueue(int ringLength, int cameraSerial, int pointsPerFrame)
    : mRingLength(std::max(ringLength, 1)),
      mPointsPerFrame(pointsPerFrame),
      mViews(true),
      mStorage(new C2DPointSet[std::max(ringLength, 1)]) {
    for (int i = 0; i < mRingLength; ++i) {
        mStorage[i].Preallocate(pointsPerFrame);
        mStorage[i].cameraSerial = cameraSerial;
        auto* view = new C2DPointSet(false);
        view->cameraSerial = cameraSerial;
        mViews.Add(view);
    }
}

C2DPointSet* C2DPointSetQueue::BeginFrame(int count) {
    std::lock_guard<std::mutex> guard(mLock);
    const int p = (mLatest + 1) % mRingLength;
    // A count equal to the storage size is refused too: with 100 points per frame, 99 is the
    // largest accepted.
    if (count >= mStorage[p].GetSize()) return nullptr;
    C2DPointSet* view = mViews[p];
    if (count < 1) {
        view->SetSize(0);
    } else {
        // Grown to the whole storage at once: a camera seeing more markers than
        // in any frame before then needs no new storage.
        if (view->GetCapacity() < count) {
            view->SetOwnsItems(false);
            view->SetSize(mStorage[p].GetSize());
        }
        view->CopyRange(mStorage[p], 0, count);
        // Recycled point objects must not carry the age of an earlier frame's point.
        for (int i = 0; i < count; ++i) view->GetAt(i)->age = 0;
    }
    // Refilling the oldest slot retires its frame: in a ring of 4 with latest 3 and oldest 0, slot
    // 0 is taken and oldest becomes 1.
    if (p == mOldest) mOldest = (p + 1) % mRingLength;
    mFilling = p;
    return view;
}

void C2DPointSetQueue::Publish(float& requestedTime, int& requestedFrameId) {
    std::lock_guard<std::mutex> guard(mLock);
    // No BeginFrame has handed out a view since the last Publish, so the requests stay as they
    // are.
    if (mFilling < 0) return;
    const C2DPointSet* v = mViews[mFilling];
    // Passing the same variables through several queues leaves the smallest values: a frame
    // request of -1 becomes 12 after frame 12, then 11 after frame 11.
    if (requestedTime < 0.0f || requestedTime > v->timeStamp) requestedTime = v->timeStamp;
    if (requestedFrameId < 0 || requestedFrameId > v->frameId) requestedFrameId = v->frameId;
    mLatest = mFilling;
    mFilling = -1;
    mPublished = true;
}

bool C2DPointSetQueue::HasPublished() {
    std::lock_guard<std::mutex> guard(mLock);
    return mPublished;
}

C2DPointSet* C2DPointSetQueue::At(int position) {
    std::lock_guard<std::mutex> guard(mLock);
    if (position < 0 || position >= mRingLength) return nullptr;
    return mViews[position];
}

int C2DPointSetQueue::Latest() {
    std::lock_guard<std::mutex> guard(mLock);
    return mLatest;
}

int C2DPointSetQueue::Oldest() {
    std::lock_guard<std::mutex> guard(mLock);
    return mOldest;
}

int C2DPointSetQueue::FindByTime(float t, float tolerance) {
    std::lock_guard<std::mutex> guard(mLock);
    const int n = mRingLength;
    // A single slot is returned whatever its time; the tolerance is not applied.
    if (n == 1) return mLatest;
    auto time = [this](int i) { return mViews[i]->timeStamp; };
    if (t >= time(mLatest)) return std::fabs(time(mLatest) - t) <= tolerance ? mLatest : -1;
    if (t <= time(mOldest)) return std::fabs(time(mOldest) - t) < tolerance ? mOldest : -1;
    int newer = mLatest, older = (mLatest - 1 + n) % n;
    int steps = 0;
    // Walks back until t lies after older and not after newer; the step count ends the walk if the
    // times do not rise along the ring.
    while (!(t <= time(newer) && t > time(older))) {
        if (++steps >= n) return -1;
        newer = older;
        older = (older - 1 + n) % n;
    }
    const float e = std::fabs(time(newer) - t), a = std::fabs(time(older) - t);
    // The nearer frame within tolerance wins, and a tie goes to the newer. With frames at 2.0 and
    // 3.0, t 2.25 and tolerance 0.5, the newer is 0.75 away, so the older is returned.
    if (e > tolerance) return a <= tolerance ? older : -1;
    return (a > tolerance || e <= a) ? newer : older;
}

int C2DPointSetQueue::FindByFrameID(int frameId) {
    std::lock_guard<std::mutex> guard(mLock);
    const int n = mRingLength;
    if (mViews[mLatest]->frameId == frameId) return mLatest;
    if (mLatest == mOldest) return -1;
    if (mViews[mOldest]->frameId == frameId) return mOldest;
    int position = mLatest;
    for (int step = 0; step < n; ++step) {
        position = (position - 1 + n) % n;
        if (mViews[position]->frameId == frameId) return position;
        // The slot beyond the oldest may be the one being refilled, so the search ends here.
        if (position == mOldest) break;
    }
    return -1;
}
