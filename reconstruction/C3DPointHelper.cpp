/*
 * Groups the rays of several cameras into 3D points and hands the work out to a pool of workers. A
 * pass stores its inputs in shared members, then runs modes one after another; in each, the
 * workers draw sets, labels, seeds or points from a counter until none is left. Rays that end up
 * in a point have their slot in the working set nulled, so positions recorded earlier stay valid
 * until the compacting mode, which therefore comes last. StartWorkers has to succeed before any
 * pass, because the passes index the per-worker scratch it creates.
 */
#include "reconstruction/C3DPointHelper.h"

#include "reconstruction/CPointCloud.h"

#include <algorithm>
#include <cmath>

CPointCloudThread::~CPointCloudThread() { StopThread(); }

// The thread captures this, so the worker must stay at its address until StopThread has joined it.
// A thread the system refuses to create gives false rather than an exception.
bool CPointCloudThread::Launch() {
    try {
        mThread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CPointCloudThread::ThreadMain() {
    SetCurrentThreadHighestPriority();
    for (;;) {
        startEvent.Wait();
        // The flag is read after the wake-up and before Work. A stop raised during a run leaves
        // the start event set, so the next Wait returns at once and the loop ends here.
        if (mStop.load(std::memory_order_acquire)) break;
        Work();
        doneEvent.Set();
    }
}

void CPointCloudThread::StopThread() {
    // True for the pool's first worker, which is never launched, and for a second call after the
    // join.
    if (!mThread.joinable()) return;
    // The flag goes up before the event: in the other order the thread could wake, miss the flag
    // and start Work again.
    mStop.store(true, std::memory_order_release);
    startEvent.Set();
    mThread.join();
}

CPointCloudThreadManager::~CPointCloudThreadManager() { mWorkers.RemoveAll(); }

bool CPointCloudThreadManager::StartWorkers(CPointCloud* owner, int count) {
    mOwner = owner;
    mWorkers.RemoveAll();
    for (int i = 0; i < count; ++i) {
        CPointCloudThread* worker = NewWorker();
        // 1-based, so the passes subtract one to reach the worker's scratch: index 1 uses
        // mScratch[0].
        worker->index = i + 1;
        mWorkers.Add(worker);
        // The first worker runs on the caller of RunMode, which waits anyway.
        if (i > 0 && !worker->Launch()) return false;
    }
    return true;
}

void CPointCloudThreadManager::RunMode(int m) {
    const int count = mWorkers.GetSize();
    for (int i = 1; i < count; ++i) {
        // A plain int needs no lock here, because the worker reads it only after the start event
        // set on the next line.
        mWorkers[i]->mode = m;
        mWorkers[i]->startEvent.Set();
    }
    if (count > 0) {
        // The caller takes its own share only after waking the others, so that all of them run at
        // the same time.
        mWorkers[0]->mode = m;
        mWorkers[0]->Work();
    }
    // Each wait uses up one done event, which leaves the events clear for the next run. Until the
    // last one arrives, the members the workers read must not change.
    for (int i = 1; i < count; ++i) mWorkers[i]->doneEvent.Wait();
}

void C3DPointThread::Work() { mHelper.RunWorker(mode, index); }

C3DPointHelper::~C3DPointHelper() {
    // The workers refer to this helper: stop them before its members go.
    mWorkers.RemoveAll();
}

bool C3DPointHelper::StartWorkers(CPointCloud* owner, int count) {
    if (!CPointCloudThreadManager::StartWorkers(owner, count)) return false;
    mCameraLocks.clear();
    // Reached only when every thread has started. A null owner just means no locks yet; BeginPass
    // adds those that are needed.
    EnsureCameraLocks(owner != nullptr ? owner->CameraCount() : 0);
    mScratch.clear();
    mScratch.resize(std::size_t(std::max(count, 0)));
    return true;
}

CPointCloudThread* C3DPointHelper::NewWorker() { return new C3DPointThread(*this); }

// Only ever adds locks, so existing ones stay valid. They are held by pointer because a mutex
// cannot be moved when the vector grows.
void C3DPointHelper::EnsureCameraLocks(int cameras) {
    while (int(mCameraLocks.size()) < cameras) mCameraLocks.push_back(std::make_unique<std::mutex>());
}

namespace {

// Modes of a run.
enum {
    // RunMode carries these numbers to RunWorker, whose switch must have a case for each of them.
    kModeSort = 1,
    kModeLabels = 2,
    kModePairCandidates = 3,
    kModeCompact = 4,
    kModeLeftoverCandidates = 5
};

}  // namespace

// Keeps pointers to points and working, so both must outlive the pass. It has to run before the
// first RunMode, since the workers find their input only through these members.
void C3DPointHelper::BeginPass(C3DPointSet& points, CRaySetArray& working, const RayLimits& limits,
                               int minimumRays) {
    mTarget = &points;
    mWorking = &working;
    mLimits = limits;
    mMinimumRays = minimumRays;
    // With one worker everything runs on the calling thread, and MaybeLock then skips the mutexes.
    mShared = WorkerCount() > 1;
    EnsureCameraLocks(working.GetSize());
}

// Sorts each set by label, builds at most one point per label, appends the points and closes the
// emptied slots. The count returned covers the whole of points, including what it held before the
// call.
int C3DPointHelper::BuildFromLabels(C3DPointSet& points, CRaySetArray& working,
                                    const RayLimits& limits, int minimumRays) {
    BeginPass(points, working, limits, minimumRays);
    mRaySetCounter = 0;
    RunMode(kModeSort);
    int longest = 0;
    for (int c = 0; c < working.GetSize(); ++c) {
        if (working.GetAt(c) != nullptr) longest = std::max(longest, working.GetAt(c)->GetSize());
    }
    // A label doubles as a position, so the largest usable one is the last position of the longest
    // set. With a longest set of 5 the workers try labels 1 to 4; with empty sets the limit is -1
    // and they return at once.
    mLabelLimit = longest - 1;
    mLabelCounter = 0;
    mLabelPoints.assign(std::max(longest, 1), nullptr);
    RunMode(kModeLabels);
    // Appended in label order, whichever worker finished first.
    for (C3DPoint* point : mLabelPoints) {
        if (point != nullptr) AddPoint(point);
    }
    mLabelPoints.clear();
    // The sort mode ran this counter to its end; without the reset NextRaySet would return null at
    // once and nothing would be compacted.
    mRaySetCounter = 0;
    RunMode(kModeCompact);
    return points.GetSize();
}

// Lists the seeds, lets the workers find each seed's candidate rays on unchanged sets, then
// settles the seeds in order on this thread.
int C3DPointHelper::BuildFromPairs(C3DPointSet& points, CRaySetArray& working,
                                   const RayLimits& limits, int minimumRays) {
    BeginPass(points, working, limits, minimumRays);
    // Seeds: every ray of every camera but the last, camera by camera.
    mSeeds.clear();
    // The last camera gives no seeds because Grow looks for partners only in later cameras: with 4
    // cameras, seeds come from indexes 0, 1 and 2.
    for (int c = 0; c + 1 < working.GetSize(); ++c) {
        const CRaySet* set = working.GetAt(c);
        for (int i = 0; set != nullptr && i < set->GetSize(); ++i) {
            if (set->GetAt(i) != nullptr) mSeeds.push_back({c, i});
        }
    }
    // Resized, not made anew: each seed's list keeps its storage from earlier
    // frames, room for a ray of every camera, so filling it allocates nothing.
    if (mCandidates.size() < mSeeds.size()) mCandidates.resize(mSeeds.size());
    // Grow records at most one ray per camera and stops at kMaximumPointRays, so no list outgrows
    // this.
    const std::size_t most = std::size_t(std::min(working.GetSize(), kMaximumPointRays));
    for (std::size_t s = 0; s < mSeeds.size(); ++s) {
        if (mCandidates[s].capacity() < most) mCandidates[s].reserve(most);
    }
    IndexSets();
    mSeedCounter = 0;
    RunMode(kModePairCandidates);
    // Has to come before compacting: the seeds, candidates and indexes all name rays by position.
    SettlePairs();
    mRaySetCounter = 0;
    RunMode(kModeCompact);
    return points.GetSize();
}

void C3DPointHelper::AssignLeftoverRays(C3DPointSet& points, CRaySetArray& working,
                                        const RayLimits& limits) {
    // Without points or rays there is nothing to assign, and the members of the previous pass stay
    // as they are.
    if (points.GetSize() == 0 || working.RayCount() == 0) return;
    BeginPass(points, working, limits, mMinimumRays);
    mPointCounter = 0;
    // One row per point, one column per camera: with 3 cameras the row of point 2 starts at entry
    // 6. Entries begin at -1, so a worker need not write the cameras where no ray joined.
    mLeftoverChoices.assign(std::size_t(points.GetSize()) * std::size_t(working.GetSize()), -1);
    IndexSets();
    RunMode(kModeLeftoverCandidates);
    SettleLeftovers();
    mRaySetCounter = 0;
    RunMode(kModeCompact);
}

// Runs on every worker at once. An unknown mode does nothing and the run still ends normally.
void C3DPointHelper::RunWorker(int mode, int workerIndex) {
    switch (mode) {
        case kModeSort: SortSets(); break;
        case kModeLabels: LabelsWorker(workerIndex); break;
        case kModePairCandidates: PairCandidatesWorker(workerIndex); break;
        case kModeCompact: CompactSets(); break;
        case kModeLeftoverCandidates: LeftoverCandidatesWorker(workerIndex); break;
        default: break;
    }
}

void C3DPointHelper::IndexSets() {
    const int cameras = mWorking->GetSize();
    if (int(mIndexes.size()) < cameras) mIndexes.resize(std::size_t(cameras));
    // Forgets the indexes of the last pass first, so that a set left out below, or exhaustive
    // search, falls back to the walk in FirstJoining.
    mIndexedSize.assign(std::size_t(cameras), -1);
    if (mExhaustive) return;
    for (int c = 0; c < cameras; ++c) {
        const CRaySet* set = mWorking->GetAt(c);
        if (set == nullptr || set->GetSize() < kIndexedFrom) continue;
        // The size is noted only when Build succeeds; a set whose index could not be built is
        // walked.
        if (mIndexes[std::size_t(c)].Build(*set)) mIndexedSize[std::size_t(c)] = set->GetSize();
    }
}

int C3DPointHelper::FirstJoining(int camera, int from, const float X[3], float& t, std::int16_t* near) const {
    const CRaySet* set = mWorking->GetAt(camera);
    if (set == nullptr) return -1;
    // Taking a ray nulls its slot but keeps the size, so the index still holds while points are
    // being settled; rays taken since then are caught by the null test below. A set whose size has
    // changed is walked instead.
    const bool indexed = camera < int(mIndexedSize.size()) && mIndexedSize[std::size_t(camera)] == set->GetSize();
    if (indexed) {
        // The join test's reach (twice the distance) with a margin for rounding.
        const float reach = 2.0f * mLimits.distance * 1.001f + 1e-6f;
        // The index only narrows the choice; RayJoins still decides. A meet distance of 0.01 gives
        // a reach of 0.020021.
        const int n = mIndexes[std::size_t(camera)].Candidates(X, reach, near);
        for (int k = 0; k < n; ++k) {
            const int i = near[k];
            if (i < from) continue;
            const CRay* ray = set->GetAt(i);
            if (ray != nullptr && RayJoins(*ray, X, mLimits, t)) return i;
        }
        return -1;
    }
    for (int i = std::max(from, 0); i < set->GetSize(); ++i) {
        const CRay* ray = set->GetAt(i);
        if (ray != nullptr && RayJoins(*ray, X, mLimits, t)) return i;
    }
    return -1;
}

namespace {

// Holds the lock while it lives when shared is true; no lock otherwise.
class MaybeLock {
public:
    // The choice is made once, at construction, so the destructor unlocks exactly what was locked.
    // Copies are deleted because two guards would unlock the same mutex twice.
    MaybeLock(std::mutex& lock, bool shared) : mLock(shared ? &lock : nullptr) {
        if (mLock != nullptr) mLock->lock();
    }
    MaybeLock(const MaybeLock&) = delete;
    MaybeLock& operator=(const MaybeLock&) = delete;
    ~MaybeLock() {
        if (mLock != nullptr) mLock->unlock();
    }

private:
    std::mutex* mLock;
};

// False only when the two rays' lines pass so far apart that RaysMeet must
// refuse them: their distance (in double) exceeds twice the meet distance by a
// margin far above the rounding of RaysMeet's float closest points. Pairs close
// to parallel (|d_r x d_s|^2 below 0.01), whose float closest points round
// worst, are always passed on.
bool RaysMayMeet(const CRay& r, const CRay& s, float distance) {
    // The cross product of the directions is perpendicular to both lines; its squared length v
    // shrinks towards zero as they become parallel.
    const double c0 = double(r.direction[1]) * s.direction[2] - double(r.direction[2]) * s.direction[1];
    const double c1 = double(r.direction[2]) * s.direction[0] - double(r.direction[0]) * s.direction[2];
    const double c2 = double(r.direction[0]) * s.direction[1] - double(r.direction[1]) * s.direction[0];
    const double v = c0 * c0 + c1 * c1 + c2 * c2;
    if (v < 0.01) return true;
    const double w0 = double(s.origin[0]) - r.origin[0];
    const double w1 = double(s.origin[1]) - r.origin[1];
    const double w2 = double(s.origin[2]) - r.origin[2];
    const double along = w0 * c0 + w1 * c1 + w2 * c2;  // the lines' distance times |c|
    const double reach = 2.0 * double(distance) + 1e-3 * (1.0 + std::sqrt(w0 * w0 + w1 * w1 + w2 * w2));
    // Both sides are squared and multiplied by v, which avoids a root and a division. For
    // directions along x and y, origins 0.5 apart in z and a distance of 0.01, along is 0.5 and
    // reach 0.0215: 0.25 exceeds 0.00046, so the pair is refused.
    return along * along <= reach * reach * v;
}

}  // namespace

// Gives each set to one worker only, which is why sorting and compacting take no camera lock. Null
// sets are skipped, so a null result means that none are left and ends the callers' loops.
CRaySet* C3DPointHelper::NextRaySet() {
    MaybeLock guard(mCounterLock, mShared);
    while (mRaySetCounter < mWorking->GetSize()) {
        CRaySet* set = mWorking->GetAt(mRaySetCounter++);
        if (set != nullptr) return set;
    }
    return nullptr;
}

// The lock covers reading the slot, not later use of the ray. A missing set or a position past its
// end gives null, as an emptied slot does.
CRay* C3DPointHelper::RayAt(int camera, int i) {
    MaybeLock guard(*mCameraLocks[camera], mShared);
    CRaySet* set = mWorking->GetAt(camera);
    return set != nullptr && i >= 0 && i < set->GetSize() ? set->GetAt(i) : nullptr;
}

// Takes no lock itself: LabelsWorker holds the camera's lock around it, and the settling steps run
// on one thread. The slot is nulled rather than removed, so the other positions do not shift.
bool C3DPointHelper::TakeRay(int camera, int i, const CRay* ray) {
    CRaySet* set = mWorking->GetAt(camera);
    if (set == nullptr || i < 0 || i >= set->GetSize() || set->GetAt(i) == nullptr) return false;
    if (ray != nullptr && set->GetAt(i) != ray) return false;
    (*set)[i] = nullptr;
    return true;
}

void C3DPointHelper::AddPoint(C3DPoint* point) {
    MaybeLock guard(mOutputLock, mShared);
    // Set under the same lock as the append, so the id is always the position plus one: the third
    // point gets id 3.
    point->id = mTarget->GetSize() + 1;
    mTarget->Add(point);
}

bool C3DPointHelper::Keeps(const C3DPoint& point) const {
    // The cheap count comes first. A point that passes it needs mOwner, so the pool must have been
    // started with a cloud.
    if (point.RayCount() < mMinimumRays) return false;
    const ReconstructionSettings& settings = mOwner->Settings();
    if (!settings.smallMarkerFilter) return true;
    const float threshold = settings.smallMarkerThreshold;
    // The threshold is squared for the comparison: a setting of 3 asks for a measure of at least
    // 9.
    return point.SizeMeasure(mOwner->Cameras()) >= threshold * threshold;
}

// Run on the reconstructing thread while the workers are idle, hence without camera locks. The
// last triangulation takes in the rays added after the third.
void C3DPointHelper::Settle(C3DPoint* point, const std::vector<Recorded>& recorded) {
    for (const Recorded& r : recorded) TakeRay(r.camera, r.position, nullptr);
    point->Triangulate(mLimits.distance, mLimits.minimumAngle);
}

void C3DPointHelper::SortSets() {
    while (CRaySet* set = NextRaySet()) set->SortByLabel();
}

void C3DPointHelper::CompactSets() {
    while (CRaySet* set = NextRaySet()) set->CompactKeepingStorage();
}

// Draws labels until the limit. For each, it looks for the first pair of rays that meet, lets the
// later cameras join that point, and then either drops it or takes its rays.
void C3DPointHelper::LabelsWorker(int workerIndex) {
    const int cameras = mWorking->GetSize();
    std::vector<Recorded>& recorded = mScratch[std::size_t(workerIndex - 1)].recorded;
    for (;;) {
        int label;
        {
            MaybeLock guard(mCounterLock, mShared);
            if (mLabelCounter >= mLabelLimit) return;
            // Incremented before use, so the first label drawn is 1 and slot 0 is not visited.
            label = ++mLabelCounter;
        }
        // The rays of a label stand at the same position in every set: no other
        // worker touches them.
        auto candidate = [&](int camera) -> CRay* {
            CRay* ray = RayAt(camera, label);
            // A set that lacks this label may hold another label's ray at the position; the
            // comparison turns it away.
            return ray != nullptr && ray->Label() == label ? ray : nullptr;
        };
        recorded.clear();
        C3DPoint* point = nullptr;
        int camera = 0;
        while (camera < cameras && point == nullptr) {
            CRay* seed = candidate(camera);
            if (seed != nullptr) {
                for (int k = camera + 1; k < cameras; ++k) {
                    CRay* partner = candidate(k);
                    float midpoint[3], tr, ts;
                    if (partner == nullptr || !RaysMeet(*seed, *partner, mLimits, midpoint, tr, ts)) continue;
                    seed->distance = tr;
                    partner->distance = ts;
                    point = new C3DPoint(0, midpoint, seed, partner);
                    recorded.push_back({camera, label});
                    recorded.push_back({k, label});
                    // Ends the search for a pair. The increment after the inner loop then makes
                    // joining start at k + 1: a seed in camera 1 with a partner in camera 3 goes
                    // on with camera 4.
                    camera = k;
                    break;
                }
            }
            ++camera;
        }
        if (point == nullptr) continue;
        for (; camera < cameras && int(recorded.size()) < kMaximumPointRays; ++camera) {
            CRay* ray = candidate(camera);
            float t;
            if (ray == nullptr || !RayJoins(*ray, point->position, mLimits, t)) continue;
            ray->distance = t;
            point->AddRay(ray);
            recorded.push_back({camera, label});
            // From the third ray on, a triangulated position replaces the midpoint of the first
            // two, and later cameras are tested against it.
            if (point->RayCount() == 3) point->Triangulate(mLimits.distance, mLimits.minimumAngle);
        }
        if (!Keeps(*point)) {
            // Nothing has been taken from the sets yet, so the rays of a dropped point remain
            // there for a later pass.
            delete point;
            continue;
        }
        for (const Recorded& r : recorded) {
            // Other workers may be reading other slots of the same camera at this moment.
            MaybeLock guard(*mCameraLocks[r.camera], mShared);
            TakeRay(r.camera, r.position, nullptr);
        }
        point->Triangulate(mLimits.distance, mLimits.minimumAngle);
        // Needs no lock: each label is drawn once, and the vector was sized before the run.
        mLabelPoints[label] = point;
    }
}

// One walk serves three callers: workers searching over copies, SettlePairs replaying a chosen
// list, and SettlePairs searching afresh among the rays left. The sets' slots are not changed
// here, and the caller owns the point returned. The first entry of recorded is the seed.
C3DPoint* C3DPointHelper::Grow(int seedCamera, int seedPosition, const std::vector<int>* chosen,
                               std::vector<CRay>* scratch, std::vector<Recorded>& recorded, std::int16_t* near) {
    const int cameras = mWorking->GetSize();
    recorded.clear();
    const CRaySet* seedSet = mWorking->GetAt(seedCamera);
    CRay* seed = seedSet != nullptr ? seedSet->GetAt(seedPosition) : nullptr;
    if (seed == nullptr) return nullptr;
    if (scratch != nullptr) {
        scratch->clear();
        scratch->reserve(std::size_t(cameras) + 1);  // no reallocation: the point keeps pointers
    }
    // Chooses between the working ray and a copy. The distances written below go to whichever it
    // returns, so with scratch the shared rays stay untouched.
    auto use = [scratch](CRay* ray) -> CRay* {
        if (scratch == nullptr) return ray;
        scratch->push_back(*ray);
        return &scratch->back();
    };
    CRay* seedRay = use(seed);
    recorded.push_back({seedCamera, seedPosition});
    C3DPoint* point = nullptr;
    for (int camera = seedCamera + 1; camera < cameras && int(recorded.size()) < kMaximumPointRays; ++camera) {
        const CRaySet* set = mWorking->GetAt(camera);
        if (set == nullptr) continue;
        // Once there is a point, a free search can use the index. The first partner has to meet a
        // ray rather than join a point, so it is looked for in the loop below.
        if (point != nullptr && chosen == nullptr) {
            float t;
            const int i = FirstJoining(camera, 0, point->position, t, near);
            if (i < 0) continue;
            CRay* joining = use(set->GetAt(i));
            joining->distance = t;
            point->AddRay(joining);
            if (point->RayCount() == 3) point->Triangulate(mLimits.distance, mLimits.minimumAngle);
            recorded.push_back({camera, i});
            continue;
        }
        int first = 0, end = set->GetSize();
        if (chosen != nullptr) {
            // Narrows the loop to one slot: a chosen position of 7 tries only 7, and -1 skips the
            // camera.
            first = (*chosen)[camera];
            if (first < 0 || first >= end) continue;
            end = first + 1;
        }
        for (int i = first; i < end; ++i) {
            CRay* ray = set->GetAt(i);
            if (ray == nullptr) continue;
            if (point == nullptr) {
                float midpoint[3], tr, ts;
                // A cheap refusal before the full test; the pairs it lets through are still judged
                // by RaysMeet.
                if (!mExhaustive && !RaysMayMeet(*seedRay, *ray, mLimits.distance)) continue;
                if (!RaysMeet(*seedRay, *ray, mLimits, midpoint, tr, ts)) continue;
                CRay* partner = use(ray);
                seedRay->distance = tr;
                partner->distance = ts;
                point = new C3DPoint(0, midpoint, seedRay, partner);
            } else {
                float t;
                if (!RayJoins(*ray, point->position, mLimits, t)) continue;
                CRay* joining = use(ray);
                joining->distance = t;
                point->AddRay(joining);
                if (point->RayCount() == 3) point->Triangulate(mLimits.distance, mLimits.minimumAngle);
            }
            recorded.push_back({camera, i});
            // At most one ray per camera, the first that fits.
            break;
        }
    }
    // An empty list tells SettlePairs that the seed found no partner.
    if (point == nullptr) recorded.clear();
    return point;
}

void C3DPointHelper::PairCandidatesWorker(int workerIndex) {
    std::vector<CRay>& scratch = mScratch[std::size_t(workerIndex - 1)].rays;
    std::vector<Recorded>& recorded = mScratch[std::size_t(workerIndex - 1)].recorded;
    std::int16_t* near = mScratch[std::size_t(workerIndex - 1)].near.data();
    for (;;) {
        std::size_t seed;
        {
            MaybeLock guard(mCounterLock, mShared);
            if (mSeedCounter >= int(mSeeds.size())) return;
            seed = std::size_t(mSeedCounter++);
        }
        // Built over copies: the working rays are only read while workers run.
        C3DPoint* point = Grow(mSeeds[seed].camera, mSeeds[seed].position, nullptr, &scratch, recorded, near);
        // Only the positions matter from here on. The point goes before the next Grow clears the
        // scratch rays it refers to.
        delete point;
        // Overwrites what an earlier frame left, within the storage already reserved. Each seed is
        // drawn by one worker, so its list needs no lock.
        mCandidates[seed].assign(recorded.begin(), recorded.end());
    }
}

// Settles the seeds in order. Rays only leave the sets during this step, so a candidate list that
// is still complete is what a new search would find, and only broken lists are searched again.
void C3DPointHelper::SettlePairs() {
    const int cameras = mWorking->GetSize();
    std::vector<int>& chosen = mChosen;
    chosen.assign(std::size_t(std::max(cameras, 0)), -1);
    std::vector<Recorded>& recorded = mSettleRecorded;
    for (std::size_t s = 0; s < mSeeds.size(); ++s) {
        const Recorded seed = mSeeds[s];
        if (mWorking->GetAt(seed.camera)->GetAt(seed.position) == nullptr) continue;  // taken
        const std::vector<Recorded>& candidate = mCandidates[s];
        bool intact = true;
        for (const Recorded& r : candidate) {
            // The list starts with the seed itself; an empty list counts as intact and is dealt
            // with just below.
            intact = intact && mWorking->GetAt(r.camera)->GetAt(r.position) != nullptr;
        }
        C3DPoint* point = nullptr;
        if (intact) {
            if (candidate.empty()) continue;  // no partner then, none now
            std::fill(chosen.begin(), chosen.end(), -1);
            // Starts at 1 because entry 0 is the seed, which Grow is given separately. A candidate
            // at camera 2, position 5 becomes chosen[2] = 5.
            for (std::size_t r = 1; r < candidate.size(); ++r) chosen[candidate[r].camera] = candidate[r].position;
            // Builds the point again, this time over the working rays themselves, since the
            // worker's version used copies.
            point = Grow(seed.camera, seed.position, &chosen, nullptr, recorded, mSettleNear.data());
        } else {
            // An earlier point took one of its rays: search again among those left.
            point = Grow(seed.camera, seed.position, nullptr, nullptr, recorded, mSettleNear.data());
        }
        if (point == nullptr) continue;
        if (!Keeps(*point)) {
            // The rays stay in their sets, so a later seed may still use them.
            delete point;
            continue;
        }
        Settle(point, recorded);
        AddPoint(point);
    }
    mSeeds.clear();
}

void C3DPointHelper::LeftoverCandidatesWorker(int workerIndex) {
    const int cameras = mWorking->GetSize();
    WorkerScratch& scratch = mScratch[std::size_t(workerIndex - 1)];
    std::int16_t* near = scratch.near.data();
    std::vector<unsigned char>& held = scratch.held;
    for (;;) {
        int index;
        {
            // The output lock guards the point counter. No points are appended during this mode,
            // so the size stays fixed.
            MaybeLock guard(mOutputLock, mShared);
            if (mPointCounter >= mTarget->GetSize()) return;
            index = mPointCounter++;
        }
        const C3DPoint* point = mTarget->GetAt(index);
        // Each point has its own row, so workers write to the table without a lock.
        int* choices = &mLeftoverChoices[std::size_t(index) * std::size_t(cameras)];
        if (point == nullptr) {
            std::fill(choices, choices + cameras, -2);
            continue;
        }
        // The cameras the point holds a ray of, marked once.
        held.assign(std::size_t(cameras), 0);
        for (int r = 0; r < point->RayCount(); ++r) {
            const CRay* ray = point->RayAt(r);
            // Camera numbers start at 1: number 3 marks held[2]. A null ray gives -1 and marks
            // nothing.
            const int camera = ray != nullptr ? ray->CameraNumber() - 1 : -1;
            if (camera >= 0 && camera < cameras) held[std::size_t(camera)] = 1;
        }
        for (int camera = 0; camera < cameras; ++camera) {
            if (held[std::size_t(camera)] != 0) {
                choices[camera] = -2;
                continue;
            }
            float t;
            const int i = FirstJoining(camera, 0, point->position, t, near);
            // When no ray joins, the entry keeps the -1 it was given before the run.
            if (i >= 0) choices[camera] = i;
        }
    }
}

// Goes through the points in order, so when two chose the same ray the earlier point gets it and
// the later one searches on.
void C3DPointHelper::SettleLeftovers() {
    const int cameras = mWorking->GetSize();
    for (int index = 0; index < mTarget->GetSize(); ++index) {
        C3DPoint* point = mTarget->GetAt(index);
        if (point == nullptr) continue;
        const int* choices = &mLeftoverChoices[std::size_t(index) * std::size_t(cameras)];
        bool gained = false;
        for (int camera = 0; camera < cameras; ++camera) {
            if (choices[camera] < 0) continue;  // held already, or no ray joined
            CRaySet* set = mWorking->GetAt(camera);
            // The chosen ray, or when an earlier point took it, the next that joins.
            float t;
            // Starts at the choice because the worker already ruled out the positions before it.
            // If slot 4 was taken meanwhile, the search goes on from 5.
            const int i = FirstJoining(camera, choices[camera], point->position, t, mSettleNear.data());
            if (i < 0) continue;
            // A position of 0 or more implies that the set exists. The ray is fetched before
            // TakeRay nulls its slot.
            CRay* ray = set->GetAt(i);
            TakeRay(camera, i, ray);
            // The label is the point's position plus one, the same numbering AddPoint uses for
            // ids.
            ray->point.SetLabel(index + 1);
            ray->distance = t;
            point->AddRay(ray);
            gained = true;
        }
        // Waits until all cameras have been tried, so that triangulating does not move the
        // position between tests that the workers made against a single one.
        if (gained) point->Triangulate(mLimits.distance, mLimits.minimumAngle);
    }
    mLeftoverChoices.clear();
}
