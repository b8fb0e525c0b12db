// The offline pass of CSkeletonSolver over a recorded set of trajectory
// frames: solve the frames forwards from their labels and backwards as live
// frames, link the points of all frames into trajectories and number them.

#include "skeleton/CSkeletonSolver.h"

#include "skeleton/CKDTree.h"
#include "skeleton/ScopedLock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

namespace SkeletonSolver {

namespace {

// A skeleton or rigid-body marker: an asset id in the high 16 bits.
bool IsLabelled(const CTrajectoryPoint& p) { return (static_cast<std::uint32_t>(p.label) >> 16) != 0; }

// Accumulates the pass's progress in units of the whole pass's weight and
// tells the listener after every step.
class PassProgress {
public:
    PassProgress(CTrajectoryProgressListener* listener, double weight) : mListener(listener), mWeight(weight) {}
    void Advance(double units) {
        mProgress += units / mWeight;
        if (mListener != nullptr) mListener->OnProgress(static_cast<float>(mProgress));
    }

private:
    CTrajectoryProgressListener* mListener;
    double mWeight;
    double mProgress = 0.0;
};

// The unlabelled points of a frame without a next link (forward) or without a
// previous link. Their stale predictions are dropped: a point takes part in a
// match at its own position unless this match predicts it.
void CollectOpenEnds(CTrajectoryFrame& frame, bool withoutNext, C3DPointSet<CTrajectoryPoint>& out) {
    out.RemoveAll();
    for (int i = 0; i < frame.GetSize(); ++i) {
        CTrajectoryPoint* p = frame.GetAt(i);
        if (IsLabelled(*p)) continue;
        if ((withoutNext ? p->next : p->previous) != nullptr) continue;
        p->predictedValid = false;
        out.Add(p);
    }
}

// Links the earlier points to the later ones that the tree match pairs them
// with, within radius of their plain positions.
void MatchAcrossGap(C3DPointSet<CTrajectoryPoint>& earlier, C3DPointSet<CTrajectoryPoint>& later, float gap,
                    bool ignoreVerticalGaps, float radius) {
    CKDTree<CTrajectoryPoint> tree;
    tree.Build(later, gap, ignoreVerticalGaps);
    tree.MatchNearest(earlier, radius * radius, false);
}

// Whether two trajectories, given by the ascending frames in which they have a
// point, may carry one number: never in one frame, and each point of one lies
// more than maxGap frames after the other's last point.
bool KeepApart(const std::vector<int>& a, const std::vector<int>& b, int maxGap) {
    int lastA = -1 - maxGap;
    int lastB = -1 - maxGap;
    std::size_t ia = 0, ib = 0;
    while (ia < a.size() || ib < b.size()) {
        const int fa = ia < a.size() ? a[ia] : INT32_MAX;
        const int fb = ib < b.size() ? b[ib] : INT32_MAX;
        if (fa == fb) return false;
        if (fa < fb) {
            if (fa - lastB <= maxGap) return false;
            lastA = fa;
            ++ia;
        } else {
            if (fb - lastA <= maxGap) return false;
            lastB = fb;
            ++ib;
        }
    }
    return true;
}

}  // namespace

void CSkeletonSolver::RebuildTrajectoryFrame(CTrajectoryFrame& frame, int index, const CSkeletonSet& working) {
    static thread_local CMarker frameCopy[kMaxMarkers];
    int frameCount = 0;
    {
        ScopedLock guard(frameLock);
        std::copy(currentFrame, currentFrame + currentCount, frameCopy);
        frameCount = currentCount;
    }
    frame.RemoveAll();
    frame.IdMap().SetSize(0);
    for (int i = 0; i < working.GetSize(); ++i) {
        CSkeleton& skeleton = *working[i];
        ScopedLock skeletonGuard(skeleton.skeletonLock);
        frame.AddTrackMarkers(skeleton.trackMarkers, frameCopy, frameCount);
    }
    frame.AddMarkers(residualCount, residualBuffer);
    frame.AddMarkers(frameCount, frameCopy);
    for (int i = 0; i < frame.GetSize(); ++i) frame.GetAt(i)->frameIndex = index;
}

void CSkeletonSolver::SolveTrajectoryFrames(bool useSkeletons, int maxGap, float radius, bool mergeTrajectories) {
    // The pass runs live steps under solverLock: it takes the live step's lock
    // first, as a live step does, so that a live step on the solve thread
    // cannot hold one lock and wait for the other.
    std::lock_guard<std::recursive_mutex> liveStep(liveStepMutex);
    ScopedLock guard(solverLock);
    const int n = offlineFrames.GetSize();
    if (n == 0 || offlineFrames.recording) return;
    const bool wasThreaded = threaded.exchange(false);
    offlineFrames.passRunning = true;
    const double weight = 2.0 + 10.0 + 5.0 + (useSkeletons ? 20.0 : 0.0) + (mergeTrajectories ? 20.0 : 0.0);
    PassProgress progress(progressListener, weight);
    const double perFrame = 1.0 / n;
    CSkeletonSet working(false);
    working.CollectTrackable(skeletons);

    if (useSkeletons) {
        // Forward: how well each frame's recorded labels pose the skeletons.
        std::vector<int> score(static_cast<std::size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            SolveFromTrajectoryFrame(offlineFrames[i]);
            score[static_cast<std::size_t>(i)] = SolveQuality();
            progress.Advance(0.2 * perFrame * 20.0);
        }
        // Backward, as live frames: where the live step does better, its
        // assignments replace the frame's points.
        for (int i = n - 1; i >= 0; --i) {
            progress.Advance(0.8 * perFrame * 20.0);
            if (!LoadTrajectoryFrame(i, true)) continue;
            Solve(true);
            if (score[static_cast<std::size_t>(i)] < SolveQuality()) {
                RebuildTrajectoryFrame(*offlineFrames[i], i, working);
            }
        }
    }

    // Labelled points follow their labels into the next frame.
    for (int i = 0; i + 1 < n; ++i) {
        CTrajectoryFrame& a = *offlineFrames[i];
        CTrajectoryFrame& b = *offlineFrames[i + 1];
        for (int k = 0; k < a.GetSize(); ++k) {
            CTrajectoryPoint* p = a.GetAt(k);
            if (!IsLabelled(*p)) continue;
            for (int m = 0; m < b.GetSize(); ++m) {
                CTrajectoryPoint* q = b.GetAt(m);
                if (q->label != p->label) continue;
                // A label twice in one frame: the first point keeps the link.
                if (q->previous == nullptr) {
                    p->next = q;
                    q->previous = p;
                }
                break;
            }
        }
        progress.Advance(2.0 * perFrame);
    }

    // Unlabelled points bridge gaps of up to maxGap frames, shortest first.
    const int steps = std::max(maxGap, -1) + 1;
    C3DPointSet<CTrajectoryPoint> open(false), reopened(false);
    for (int s = 1; s <= steps; ++s) {
        for (int i = 0; i + 1 < n; ++i) {
            progress.Advance(10.0 / (static_cast<double>(n) * steps));
            if (i + s >= n) continue;
            CTrajectoryFrame& a = *offlineFrames[i];
            CTrajectoryFrame& b = *offlineFrames[i + s];
            CollectOpenEnds(a, true, open);
            if (open.GetSize() == 0) continue;
            CollectOpenEnds(b, false, reopened);
            if (reopened.GetSize() == 0) continue;
            const float timeA = i >= 1 ? offlineFrames[i - 1]->time : 0.0f;
            const float timeB = i >= 2 ? offlineFrames[i - 2]->time : 0.0f;
            if (timeA != 0.0f && timeB != 0.0f) {
                const float step = std::fabs(b.time - a.time);
                for (int k = 0; k < open.GetSize(); ++k) {
                    CTrajectoryPoint& p = *open[k];
                    a.ComputeVelocity(p, timeA, timeB);
                    if (!p.velocityValid) continue;
                    p.predicted = CVector3(p.position.x + step * p.velocity.x, p.position.y + step * p.velocity.y,
                                           p.position.z + step * p.velocity.z);
                    p.predictedValid = true;
                }
            }
            MatchAcrossGap(open, reopened, settings.MarkerGroupGap, settings.MarkerGroupSplit, radius);
            // Points that lost a leaf to a nearer one try again among the rest.
            C3DPointSet<CTrajectoryPoint> earlier(false), later(false);
            for (int k = 0; k < open.GetSize(); ++k) {
                if (open[k]->next == nullptr) earlier.Add(open[k]);
            }
            for (int k = 0; k < reopened.GetSize(); ++k) {
                if (reopened[k]->previous == nullptr) {
                    reopened[k]->predictedValid = false;
                    later.Add(reopened[k]);
                }
            }
            if (earlier.GetSize() > 0 && later.GetSize() > 0) {
                MatchAcrossGap(earlier, later, settings.MarkerGroupGap, settings.MarkerGroupSplit, radius);
            }
        }
    }

    // Numbering: every chain of links from its first point is one trajectory.
    for (int i = 0; i < n; ++i) {
        CTrajectoryFrame& frame = *offlineFrames[i];
        for (int k = 0; k < frame.GetSize(); ++k) frame.GetAt(k)->number = 0;
        progress.Advance(0.5 * perFrame * 5.0);
    }
    std::uint32_t nextNumber = 1;
    for (int i = 0; i < n; ++i) {
        CTrajectoryFrame& frame = *offlineFrames[i];
        for (int k = 0; k < frame.GetSize(); ++k) {
            CTrajectoryPoint* p = frame.GetAt(k);
            p->predictedValid = false;
            if (p->previous != nullptr) continue;
            for (CTrajectoryPoint* q = p; q != nullptr; q = q->next) q->number = nextNumber;
            ++nextNumber;
        }
        progress.Advance(0.5 * perFrame * 5.0);
    }

    if (mergeTrajectories) {
        // Only unlabelled trajectories take part: a labelled one's number stays
        // its own.
        const std::size_t count = nextNumber;
        std::vector<std::vector<int>> framesOf(count);
        std::vector<std::vector<CTrajectoryPoint*>> pointsOf(count);
        for (int i = 0; i < n; ++i) {
            CTrajectoryFrame& frame = *offlineFrames[i];
            for (int k = 0; k < frame.GetSize(); ++k) {
                CTrajectoryPoint* p = frame.GetAt(k);
                if (IsLabelled(*p) || p->number == 0 || p->number >= count) continue;
                framesOf[p->number].push_back(i);
                pointsOf[p->number].push_back(p);
            }
            progress.Advance(perFrame * 0.2 * 20.0);
        }
        std::vector<bool> merged(count, false);
        const double perTrajectory = 1.0 / static_cast<double>(count);
        for (std::size_t i = 1; i + 1 < count; ++i) {
            progress.Advance(perTrajectory * 0.8 * 20.0);
            if (merged[i] || framesOf[i].empty()) continue;
            for (std::size_t j = i + 1; j < count; ++j) {
                if (merged[j] || framesOf[j].empty() || !KeepApart(framesOf[i], framesOf[j], maxGap)) continue;
                merged[j] = true;
                for (CTrajectoryPoint* p : pointsOf[j]) p->number = static_cast<std::uint32_t>(i);
                std::vector<int> frames;
                std::merge(framesOf[i].begin(), framesOf[i].end(), framesOf[j].begin(), framesOf[j].end(),
                           std::back_inserter(frames));
                framesOf[i] = std::move(frames);
                framesOf[j].clear();
                pointsOf[i].insert(pointsOf[i].end(), pointsOf[j].begin(), pointsOf[j].end());
                pointsOf[j].clear();
            }
        }
    }

    offlineFrames.passRunning = false;
    threaded.store(wasThreaded);
}

}  // namespace SkeletonSolver
