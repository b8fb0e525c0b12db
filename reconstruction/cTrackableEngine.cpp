/*
 * Finds rigid bodies in one frame's markers by trying assignments of markers to template
 * positions, and owns the bodies it solves. The live solve takes bodies in list order. It first
 * retries last frame's labels, then searches marker groups through CandidateSearch,
 * SearchCombinations and SearchPermutations, which hand complete assignments to the body for
 * judging. The stages share member arrays of marker indices, so they are not reentrant, and
 * markers reserved by one body are hidden from those after it. The labelled solve skips the search
 * and trusts the numbers decoded from the labels.
 */
#include "reconstruction/cTrackableEngine.h"

#include "camera/cCameraManagerServices.h"
#include "core/cTimer.h"

#include <algorithm>

namespace {

float DistanceSqTo(const TrackableFrameMarker& a, float x, float y, float z) {
    const float dx = a.x - x;
    const float dy = a.y - y;
    const float dz = a.z - z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

cTrackableEngine::cTrackableEngine() = default;

cTrackableEngine::~cTrackableEngine() { DeleteAllTrackables(); }

cTrackable* cTrackableEngine::Trackable(int index) const {
    if (index < 0 || index >= mCount) return nullptr;
    return mTrackables[index];
}

int cTrackableEngine::IndexOf(const cTrackable* trackable) const {
    for (int i = 0; i < mCount; ++i)
        if (mTrackables[i] == trackable) return i;
    return -1;
}

cTrackable* cTrackableEngine::FindTrackable(int assetID) const {
    for (int i = 0; i < mCount; ++i)
        if (mTrackables[i]->ID() == assetID) return mTrackables[i];
    return nullptr;
}

bool cTrackableEngine::AddTrackable(cTrackable* trackable, bool replace) {
    if (mCount >= kMaxTrackables || trackable == nullptr) return false;
    // The replace path calls this while the old body is still allocated, so an observer holding
    // the old pointer can still let go of it before the delete.
    const auto notify = [this] { ForEachObserver([this](IRigidBodySolverObserver* o) { o->OnRigidBodiesChanged(this); }); };
    if (replace) {
        for (int i = 0; i < mCount; ++i) {
            if (mTrackables[i]->ID() != trackable->ID()) continue;
            cTrackable* old = mTrackables[i];
            mTrackables[i] = trackable;
            notify();
            delete old;
            return true;
        }
    }
    // Without replace the asset ID is not compared, so two bodies may share one; FindTrackable
    // then returns the earlier.
    mTrackables[mCount++] = trackable;
    notify();
    return true;
}

void cTrackableEngine::RemoveTrackable(int index) {
    if (index < 0 || index >= mCount) return;
    delete mTrackables[index];
    // Later bodies move down one index, so indices kept from before the call go stale. Order is
    // preserved, and it matters because SolveFrame gives earlier bodies first choice of markers.
    for (int i = index; i + 1 < mCount; ++i) mTrackables[i] = mTrackables[i + 1];
    mTrackables[--mCount] = nullptr;
    ForEachObserver([this](IRigidBodySolverObserver* o) { o->OnRigidBodiesChanged(this); });
}

void cTrackableEngine::DeleteAllTrackables() {
    for (int i = 0; i < mCount; ++i) {
        delete mTrackables[i];
        mTrackables[i] = nullptr;
    }
    mCount = 0;
}

void cTrackableEngine::ClearHistories() {
    for (int i = 0; i < mCount; ++i) mTrackables[i]->ClearHistory();
}

void cTrackableEngine::AddFrameMarker(const TrackableFrameMarker& marker) {
    if (mMarkerCount >= kMaxFrameMarkers) return;
    mMarkers[mMarkerCount++] = marker;
}

// Compares with the deadline SolveFrame sets for the body in hand, so it has meaning only during
// that body's search.
bool cTrackableEngine::PastDeadline() const {
    return CameraLibrary::CameraManagerTimeStamp() > mDeadline;
}

// count must be above zero, since a remainder by zero is undefined; callers test the marker count
// or n first. Each call advances the generator.
int cTrackableEngine::RandomBelow(int count) {
    return static_cast<int>(mRandom() % static_cast<std::uint32_t>(count));
}

// candidate[k] is the index in mMarkers proposed for template marker k, or -1 for none. The body
// keeps the outcome, which callers read through IsSolved and Assignment.
void cTrackableEngine::Evaluate(cTrackable& body, const int* candidate) {
    body.EvaluateCandidate(candidate, mMarkers);
}

void cTrackableEngine::SolveFrame() {
    const Core::cTimer timer;
    std::fill(mUsed, mUsed + mMarkerCount, false);

    for (int i = 0; i < mCount; ++i) {
        cTrackable& body = *mTrackables[i];
        const TrackableSettings& st = body.Settings();
        cTrackableFrameState& state = body.CurrentState();
        mEvaluationCount = 0;
        // calculationTime is divided by 1000 to match the clock, so 5 gives 0.005. The budget
        // starts at this body's turn, so time spent on earlier bodies is not charged to it.
        mDeadline = CameraLibrary::CameraManagerTimeStamp() + st.calculationTime / 1000.0;

        const int n = body.TemplateCount();
        // A disabled body reserves no markers, but its history is still pushed for this frame.
        if (!st.enabled) {
            state.tracked = false;
            body.PushHistory();
            continue;
        }
        body.BeginSearch();
        if (n >= 1) {
            // Starting from the reserved markers keeps them from becoming search centres; the
            // searches below then add the groups they have covered.
            std::copy(mUsed, mUsed + mMarkerCount, mSeeded);
            // An untracked body is searched on a fraction of frames to save time. With
            // acquisitionDelay 10 the gate opens when framesSinceSolved is 10, 20 and so on; a
            // delay below 1 opens it on every frame.
            const bool gateOpen = state.tracked || st.acquisitionDelay < 1 ||
                                  state.framesSinceSolved % st.acquisitionDelay == 0;

            // Quick re-acquisition by the labels the body took last frame.
            if (state.tracked) {
                int candidate[cTrackable::kMaxMarkers];
                bool incomplete = false;
                for (int k = 0; k < n; ++k) {
                    candidate[k] = -1;
                    if (state.found[k]) {
                        for (int m = 0; m < mMarkerCount; ++m) {
                            if (!mUsed[m] && mMarkers[m].label == state.outputMarkers[k].label) {
                                candidate[k] = m;
                                break;
                            }
                        }
                    }
                    if (candidate[k] < 0) incomplete = true;
                }
                // This evaluation and the one below bypass SearchPermutations, so they do not
                // count towards kMaxEvaluations.
                Evaluate(body, candidate);
                if (incomplete && mMarkerCount > 0) {
                    // One extra marker is tried per frame for one template position. The random
                    // starts vary which position and which marker come first from frame to frame.
                    const int start = RandomBelow(n);
                    int h = 0;
                    for (int step = 0; step < n; ++step) {
                        const int k = (start + step) % n;
                        if (!state.found[k]) {
                            h = k;
                            break;
                        }
                    }
                    const TrackableFrameMarker& predicted = state.outputMarkers[h];
                    const int markerStart = RandomBelow(mMarkerCount);
                    for (int step = 0; step < mMarkerCount; ++step) {
                        const int m = (markerStart + step) % mMarkerCount;
                        if (mUsed[m]) continue;
                        if (DistanceSqTo(mMarkers[m], predicted.x, predicted.y, predicted.z) >=
                            body.MaxPairDistanceSq())
                            continue;
                        // A marker already assigned to another template position must not be used
                        // twice in one candidate.
                        if (std::find(candidate, candidate + n, m) != candidate + n) continue;
                        candidate[h] = m;
                        Evaluate(body, candidate);
                        break;
                    }
                }
            }

            if (!body.IsSolved() || st.forceExhaustive) {
                // Labelled-group search around the markers labelled for this
                // list position.
                if (gateOpen) {
                    // The labelled markers supply just a centre. The candidates are then the free
                    // markers around it, whatever their labels, so a few wrong labels need not
                    // spoil the search.
                    double sx = 0.0, sy = 0.0, sz = 0.0;
                    int labelled = 0;
                    for (int m = 0; m < mMarkerCount; ++m) {
                        std::uint32_t upper = 0, lower = 0;
                        if (MoCapCore::DecodeLegacyIDNumbers(mMarkers[m].label, upper, lower) &&
                            upper == static_cast<std::uint32_t>(i)) {
                            sx += mMarkers[m].x;
                            sy += mMarkers[m].y;
                            sz += mMarkers[m].z;
                            ++labelled;
                        }
                    }
                    if (labelled > 0) {
                        const float ax = static_cast<float>(sx / labelled);
                        const float ay = static_cast<float>(sy / labelled);
                        const float az = static_cast<float>(sz / labelled);
                        mCandidateCount = 0;
                        for (int m = 0; m < mMarkerCount; ++m)
                            if (!mUsed[m] && DistanceSqTo(mMarkers[m], ax, ay, az) < body.SearchRadiusSq())
                                mCandidates[mCandidateCount++] = m;
                        // CandidateSearch may pad the list with -1 and raise mCandidateCount. The
                        // count is kept from before, so the loop below does not index mSeeded with
                        // -1.
                        const int found = mCandidateCount;
                        CandidateSearch(body);
                        for (int c = 0; c < found; ++c) mSeeded[mCandidates[c]] = true;
                    }
                }
                // Seeded search.
                if (gateOpen && (!body.IsSolved() || st.forceExhaustive) && mMarkerCount > 0) {
                    // The random start keeps a short budget from being spent on the same first
                    // markers each frame. The loop does not stop at a solution or at the deadline,
                    // but after the deadline SearchCombinations returns at once, leaving just the
                    // gathering.
                    const int start = RandomBelow(mMarkerCount);
                    for (int step = 0; step < mMarkerCount; ++step) {
                        const int s = (start + step) % mMarkerCount;
                        if (mSeeded[s]) continue;
                        const TrackableFrameMarker& seed = mMarkers[s];
                        mCandidateCount = 0;
                        for (int m = 0; m < mMarkerCount; ++m)
                            if (!mUsed[m] && DistanceSqTo(mMarkers[m], seed.x, seed.y, seed.z) < body.SearchRadiusSq())
                                mCandidates[mCandidateCount++] = m;
                        const int found = mCandidateCount;
                        CandidateSearch(body);
                        // The whole neighbourhood counts as covered, so its members do not become
                        // seeds and repeat nearly the same search.
                        for (int c = 0; c < found; ++c) mSeeded[mCandidates[c]] = true;
                    }
                }
            }

            // Reservation of the accepted markers.
            if (body.IsSolved() && !st.shareMarkers) {
                const int* assignment = body.Assignment();
                for (int k = 0; k < n; ++k)
                    if (assignment[k] >= 0) mUsed[assignment[k]] = true;
            }
        }
        body.CopyCurrentToPrevious();
        body.FinishFrame();
        body.PushHistory();
    }
    // An exponential average with 4 percent weight on the new value: from 0, a first solve of 10
    // ms gives 0.4 ms.
    solveTime = static_cast<float>(0.04 * timer.Elapsed() + 0.96 * solveTime);
}

// Fills a short list up to the template size with -1, so a body with hidden markers can still be
// tried. With 5 template markers, a minimum of 3 and 4 candidates, one -1 is added; with 2
// candidates nothing is searched.
void cTrackableEngine::CandidateSearch(cTrackable& body) {
    const int n = body.TemplateCount();
    if (mCandidateCount >= body.Settings().minMarkerCount && mCandidateCount < n) {
        while (mCandidateCount < n) mCandidates[mCandidateCount++] = -1;
    }
    if (mCandidateCount >= n) SearchCombinations(body);
}

// Walks the n-element subsets of the candidates in ascending index order and permutes each. Stops
// at the last subset, the deadline or the evaluation limit.
void cTrackableEngine::SearchCombinations(cTrackable& body) {
    if (PastDeadline()) return;
    const int n = body.TemplateCount();
    for (int k = 0; k < n; ++k) mCombination[k] = k;
    mPermutationLength = n;
    while (mEvaluationCount < kMaxEvaluations) {
        for (int k = 0; k < n; ++k) mPermutation[k] = mCandidates[mCombination[k]];
        SearchPermutations(body, 0);
        bool done = false;
        mCombination[n - 1] += 1;
        if (mCombination[n - 1] >= mCandidateCount) {
            if (n == 1) {
                done = true;
            } else {
                // NextCombination: the rightmost index that can still grow.
                int k = n - 2;
                while (k >= 0 && mCombination[k] + 1 >= mCandidateCount - n + k + 1) --k;
                if (k < 0) {
                    done = true;
                } else {
                    mCombination[k] += 1;
                    // The indices to the right restart as close as possible. With n 3 and 5
                    // candidates, 0 1 4 is followed by 0 2 3, and 0 3 4 by 1 2 3; after 2 3 4 no
                    // index can grow and the search ends.
                    for (int m = k + 1; m < n; ++m) mCombination[m] = mCombination[m - 1] + 1;
                }
            }
        }
        if (done || PastDeadline()) return;
    }
}

// Fixes position depth by swapping in each later element in turn and recurses for the rest. The
// second swap restores the order, which the next pass of the caller's loop relies on.
void cTrackableEngine::SearchPermutations(cTrackable& body, int depth) {
    const int n = mPermutationLength;
    if (depth >= n - 1) {
        ++mEvaluationCount;
        Evaluate(body, mPermutation);
        return;
    }
    for (int j = depth; j < n && mEvaluationCount < kMaxEvaluations; ++j) {
        std::swap(mPermutation[depth], mPermutation[j]);
        SearchPermutations(body, depth + 1);
        std::swap(mPermutation[depth], mPermutation[j]);
        // Reading the clock at multiples of 16 evaluations keeps the check cheap. The count does
        // not change while unwinding, so the outer levels meet the same condition and stop too.
        if (mEvaluationCount % 16 == 0 && PastDeadline()) return;
    }
}

void cTrackableEngine::SolveLabeledFrame() {
    const Core::cTimer timer;
    // Matches must be cleared before the markers are handed out, or a marker absent from this
    // frame would keep its former match.
    for (int i = 0; i < mCount; ++i) mTrackables[i]->ClearMatches();
    for (int m = 0; m < mMarkerCount; ++m) {
        std::uint32_t upper = 0, lower = 0;
        if (!MoCapCore::DecodeLegacyIDNumbers(mMarkers[m].label, upper, lower)) continue;
        // Template numbers start at 1 in the label and at 0 here: 1 gives 0 and 2 gives 1. A lower
        // number of 0 is also taken as the first marker.
        const int k = lower == 0 ? 0 : static_cast<int>(lower) - 1;
        cTrackable* body = FindTrackable(static_cast<int>(upper));
        if (body == nullptr || k >= body->TemplateCount()) continue;
        body->SetMatchedMarker(k, mMarkers[m], body->Settings().minHitCount);
    }
    // Solving waits until the marker loop is done, because a body's markers may be scattered
    // through the frame.
    for (int i = 0; i < mCount; ++i) {
        cTrackable& body = *mTrackables[i];
        body.SolveFromHits();
        body.FinishFrame();
        body.CopyCurrentToPrevious();
        body.PushHistory();
    }
    solveTime = static_cast<float>(0.04 * timer.Elapsed() + 0.96 * solveTime);
}
